#pragma once
// The SMTP settings dialog: sender, server, authentication and secure connection. The options
// dialog fills it and takes the values back on OK.

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfrmSMTPProps : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSMTPProps(QWidget *parent = nullptr);

    // The account name and password matter only with authentication: their labels are enabled
    // and their boxes drawn as active exactly when cbAuthentication is ticked.
    void UpdateAuthControls();

    void cbAuthenticationClick();
    void FormActivate();

    QLineEdit *eSMTPFullName = nullptr;
    QLineEdit *eSMTPEmailAddress = nullptr;
    QLineEdit *eSMTPServer = nullptr;
    QLineEdit *eSMTPPort = nullptr;
    QCheckBox *cbAuthentication = nullptr;
    QLabel *lblSMTPAccountName = nullptr;
    QLineEdit *eSMTPAccountName = nullptr;
    QLabel *lblSMTPPassword = nullptr;
    QLineEdit *eSMTPPassword = nullptr;
    QRadioButton *rbNone = nullptr;
    QRadioButton *rbTLS = nullptr;
    QRadioButton *rbSSL = nullptr;
    // A private CA's certificate file, for a server whose certificate the system does not trust.
    QLineEdit *eSMTPCaFile = nullptr;
    QPushButton *btnBrowseCaFile = nullptr;
    // Offers the certificate files, starting at the one in eSMTPCaFile, and puts the chosen one there.
    void btnBrowseCaFileClick();
    // The open-file dialog (parent, title, start file, filter); empty when cancelled.
    std::function<QString(QWidget *, const QString &, const QString &, const QString &)> chooseFile;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};
