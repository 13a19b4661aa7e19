#pragma once
// The SMTP settings dialog: the SMTP settings form with OK and Cancel. The options dialog fills
// the form and takes the values back on OK.

#include <QDialog>
#include <QString>

#include <functional>

#include "app/dialogs/smtp_settings_form.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfrmSMTPProps : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSMTPProps(QWidget *parent = nullptr);

    // The account name and password matter only with authentication (see the form).
    void UpdateAuthControls();

    void cbAuthenticationClick();
    void FormActivate();

    SmtpSettingsForm *smtpForm = nullptr;
    // The form's fields, by the names the dialog has always given them.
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
    QLineEdit *eSMTPCaFile = nullptr;
    QPushButton *btnBrowseCaFile = nullptr;
    // The form's open-file dialog for the CA file (parent, title, start file, filter).
    std::function<QString(QWidget *, const QString &, const QString &, const QString &)> &chooseFile;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
};
