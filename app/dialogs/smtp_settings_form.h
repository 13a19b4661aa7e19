#pragma once
// The SMTP settings as a form: sender, server, authentication, secure connection and the trusted
// CA file. The SMTP settings dialog and the notification set-up wizard both show it, each in its
// own arrangement; filling it from SmtpSettings and taking the values back happen here only.

#include <functional>
#include <initializer_list>
#include <vector>

#include <QString>
#include <QWidget>

#include "engine/settings/smtp_settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class SmtpSettingsForm : public QWidget {
    Q_OBJECT
public:
    enum class Arrangement {
        // Three headed sections (sender, server, authentication), the secure connection and the
        // trusted CA file; the account boxes stay editable without authentication.
        Sections,
        // One list in the set-up wizard's order, without the CA file; the account boxes are
        // disabled without authentication.
        WizardPage,
    };

    explicit SmtpSettingsForm(Arrangement arrangement, QWidget *parent = nullptr);

    // Shows `smtp`; no secure-connection button is checked for an SSL mode the form does not know.
    void Fill(const SmtpSettings &smtp);
    // Takes what the form shows over `smtp`; the values of fields it does not show stay as they
    // were. The port and the SSL mode follow SmtpPortFromText and SmtpSslModeFromButtons.
    void Take(SmtpSettings &smtp) const;

    // The account name and password matter only with authentication: their labels are enabled
    // and their boxes drawn as active exactly when cbAuthentication is ticked.
    void UpdateAuthControls();

    QLineEdit *eSMTPFullName = nullptr;
    QLineEdit *eSMTPEmailAddress = nullptr;
    QLineEdit *eSMTPServer = nullptr;
    QLineEdit *eSMTPPort = nullptr;
    QCheckBox *cbAuthentication = nullptr;
    QLabel *lblSMTPAccountName = nullptr;
    QLineEdit *eSMTPAccountName = nullptr;
    QLabel *lblSMTPPassword = nullptr;
    QLineEdit *eSMTPPassword = nullptr;
    QRadioButton *rbNone = nullptr;  // "rbNoSSL" in the wizard
    QRadioButton *rbTLS = nullptr;
    QRadioButton *rbSSL = nullptr;
    // A private CA's certificate file, for a server whose certificate the system does not trust.
    QLineEdit *eSMTPCaFile = nullptr;
    QPushButton *btnBrowseCaFile = nullptr;
    // Offers the certificate files, starting at the one in eSMTPCaFile, and puts the chosen one there.
    void btnBrowseCaFileClick();
    // The open-file dialog (parent, title, start file, filter); empty when cancelled.
    std::function<QString(QWidget *, const QString &, const QString &, const QString &)> chooseFile;

private:
    void MakeFields();
    void ArrangeInSections();
    void ArrangeAsWizardPage();
    // The secure-connection button checked (a TSmtpSslMode), or -1.
    int CheckedSslButton() const;
    // Notes the fields an arrangement lays out, in the order Tab visits them, and hides every
    // other one. Take reads back these only, so a field an arrangement does not place keeps
    // its value.
    void ShowInTabOrder(std::initializer_list<QWidget *> fields);
    bool Shows(const QWidget *field) const;

    Arrangement m_arrangement;
    std::vector<const QWidget *> m_shown;
};
