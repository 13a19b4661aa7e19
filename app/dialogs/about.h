#pragma once
// The About box: the program's version, the account it runs for, and links to the licence
// agreement and the product's web pages.

#include <functional>
#include <string>

#include <QDialog>

class QLabel;
class QPushButton;
class DialogLinkLabel;

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    // The account shown as the licensee (the names and e-mail of the main window's account).
    TfrmAbout(const std::string &firstName, const std::string &lastName, const std::string &email,
              QWidget *parent = nullptr);

    // "(version 1.2.3, build 4)" from the program's own version record.
    static std::string VersionCaption();

    void lblLicenseAgreementClick();
    // Bound to both web links: opens the clicked label's hint.
    void Label9Click(DialogLinkLabel *label);

    // Opens an address or file; OpenWithShell unless tests replace it.
    std::function<void(const std::string &)> OpenLink;
    // Where the licence is looked for: beside the program, else in its installed prefix.
    std::string ProgramFolder;

    QLabel *lblVersion = nullptr;
    QLabel *lblUserName = nullptr;
    QLabel *lblEmailAddress = nullptr;
    DialogLinkLabel *lblLicenseAgreement = nullptr;
    DialogLinkLabel *lblInformation = nullptr;
    DialogLinkLabel *lblSupport = nullptr;
    QPushButton *btnOK = nullptr;

private:
    void FormCreate(const std::string &firstName, const std::string &lastName,
                    const std::string &email);
};
