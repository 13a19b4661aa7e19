#pragma once
// The SMTP settings dialog: sender, server, authentication and secure connection. The options
// dialog fills it and takes the values back on OK.

#include <QDialog>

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
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};
