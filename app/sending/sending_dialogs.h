#pragma once
// The small dialogs of sending and invitation editing: the Questionnaire Location dialog shown
// after publishing without mail, the print choice and the form properties.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QPushButton;
class QRadioButton;
class TZqSurvey4;

// "Questionnaire Location": the published questionnaire's address, with a copy button.
class TfrmNoInvite : public QDialog {
public:
    // `openWithShell` opens the address when the label is clicked (default OpenWithShell).
    explicit TfrmNoInvite(QWidget *parent = nullptr,
                          std::function<void(const std::string &)> openWithShell = {});

    void SetAddress(const std::string &address);

    void btnCopyLinkClick();
    void lblAddressClick();

    QLabel *lblAddress = nullptr;
    QPushButton *btnCopyLink = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void(const std::string &)> m_open;
};

// "Print": the invitation or the questionnaire, and the printer set-up (it changes the program's
// printer, which the print that follows starts from).
class TfrmPrintSelection : public QDialog {
public:
    explicit TfrmPrintSelection(QWidget *parent = nullptr);
    void Button1Click();  // printer set-up

    // The set-up dialog over the program's printer; default AskForPageSetup.
    std::function<bool(QWidget *parent, QPrinter &printer)> setUpPrinter;
    QRadioButton *rbInvitation = nullptr;
    QRadioButton *rbSurvey = nullptr;
};

// "Form Properties": submit button label, "Select One" in pull-down lists, the cookie.
class TfrmFormProperties : public QDialog {
public:
    explicit TfrmFormProperties(QWidget *parent = nullptr);

    // Fills the boxes from the document / writes them back to it.
    void LoadFrom(TZqSurvey4 &survey);
    void SaveTo(TZqSurvey4 &survey) const;

    QLineEdit *eSubmitButton = nullptr;
    QCheckBox *cbSelectOne = nullptr;
    QCheckBox *cbSetCookie = nullptr;
};

// aFormPropertiesExecute: shows the dialog over the document; true when OK wrote the values
// back (the caller then refreshes its preview).
bool RunFormProperties(TZqSurvey4 &survey, QWidget *parent);

// aMakeDefaultExecute / aRevertDefaultExecute over the invitation editor: each asks first
// (default No) and returns true when it saved / loaded the default invitation file.
class IEditorHtmlDocument;
bool MakeDefaultInvitation(IEditorHtmlDocument &editor, const std::string &templatesFolder);
bool RevertDefaultInvitation(IEditorHtmlDocument &editor, const std::string &templatesFolder);

// ---- adapters over the platform widgets -------------------------------------------------------

class HtmlEditor;
class SpellChecker;
class IInvitationPrintTarget;
class QPrinter;

// The invitation editor as a print target; `print` prints the editor's document (default: to
// the system's default printer).
std::unique_ptr<IInvitationPrintTarget> MakeInvitationPrintTarget(
    HtmlEditor &editor, std::function<void(HtmlEditor &)> print = {});

// The spell checker's string check in the form SpellCheckHtml takes.
std::function<int(std::u16string &, bool &)> SpellCheckerText(SpellChecker &checker);
