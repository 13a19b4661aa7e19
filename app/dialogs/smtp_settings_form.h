#pragma once
// The SMTP settings as a form: sender, server, authentication, secure connection and the trusted
// CA file. The SMTP settings dialog and the notification set-up wizard both show it, each in its
// own arrangement of the same fields and captions; filling it from SmtpSettings and taking the
// values back happen here only. A new text setting gets its box and caption from its row in
// SmtpTextSettings(); each arrangement says where it goes.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

#include "engine/settings/smtp_settings.h"

class QCheckBox;
class QFormLayout;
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

    // The box of a text setting, one of SmtpTextSettings(); std::logic_error for any other field.
    QLineEdit *TextBox(std::string SmtpSettings::*field) const;

    // The fields by the names the dialog and the wizard have always given them.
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
    // Makes every field with its caption; the arrangements only place them, so that both show
    // the same words.
    void MakeFields();
    void MakeCaption(const char *text, QWidget *field);
    QLabel *CaptionOf(const QWidget *field) const;
    void ArrangeInSections();
    void ArrangeAsWizardPage();
    // Places `field` under its caption as the next row of `form`.
    void AddRow(QFormLayout *form, QWidget *field);
    // Notes that the arrangement shows `field`, next in the order Tab visits.
    void Place(QWidget *field);
    // Puts the placed fields in Tab order and hides every field and caption not placed. Take
    // reads back placed fields only, so a field an arrangement does not place keeps its value.
    void ShowOnlyPlaced();
    bool Shows(const QWidget *field) const;
    // The secure-connection button checked (a TSmtpSslMode), or -1.
    int CheckedSslButton() const;

    Arrangement m_arrangement;
    std::vector<QLineEdit *> m_textBoxes;  // in the order of SmtpTextSettings()
    std::vector<std::pair<const QWidget *, QLabel *>> m_captions;
    std::vector<QWidget *> m_shown;        // in Tab order
};
