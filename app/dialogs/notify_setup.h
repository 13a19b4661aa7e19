#pragma once
// The notification set-up wizard shown once after the first log-in: how invitations are to be
// sent, what that choice means, the SMTP details when needed, and whether to add the toolbar to
// the mail client. It only collects; the opener reads its controls after it ends with Finish.

#include <functional>
#include <string>

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class DialogLinkLabel;
class SmtpSettingsForm;

class TfrmNotifySetup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmNotifySetup(QWidget *parent = nullptr);

    // Page names, in notebook order.
    static const char *const kPageNames[7];

    // Name of the page showing now.
    std::string PageName() const;
    int PageIndex() const;
    // The page that explains the current transport choice.
    std::string TransportPageName() const;
    // True when any of the five transport radio buttons is checked.
    bool TransportChosen() const;
    void UpdateButtons();

    void FormActivate();
    void btnNextClick();
    void btnBackClick();
    void rbOutlookClick();
    void lblFAQLinkClick(DialogLinkLabel *label);
    // Without a mail command the mail-session choices cannot send: they are disabled, a note
    // says why and SMTP is offered instead.
    void SetMailSessionAvailable(bool available);

    // The property of each help link that holds its web-site topic ("SMTP").
    static constexpr const char *kHelpTopicProperty = "helpTopic";

    // Opens a help page or address; OpenWithShell unless tests replace it.
    std::function<void(const std::string &)> OpenLink;
    // The delivered help page for a page name, or empty; HelpPagePath unless tests replace it.
    std::function<std::string(const std::string &)> FindHelpPage;

    QStackedWidget *nbMain = nullptr;
    QRadioButton *rbOutlook = nullptr;
    QRadioButton *rbOutlookExpress = nullptr;
    QRadioButton *rbMapi = nullptr;
    QRadioButton *rbSMTP = nullptr;
    QRadioButton *rbManually = nullptr;
    QLabel *lblNoSendmail = nullptr;  // shown when there is no mail command
    QCheckBox *cbAddToOutlook = nullptr;
    // The SMTP page's form, showing the default settings until the user changes them; its fields
    // by the names the wizard has always given them follow.
    SmtpSettingsForm *smtpForm = nullptr;
    QLineEdit *eSMTPServer = nullptr;
    QCheckBox *cbAuthentication = nullptr;
    QLabel *lblSMTPAccountName = nullptr;
    QLineEdit *eSMTPAccountName = nullptr;
    QLabel *lblSMTPPassword = nullptr;
    QLineEdit *eSMTPPassword = nullptr;
    QLineEdit *eSMTPEmailAddress = nullptr;
    QLineEdit *eSMTPPort = nullptr;
    QLineEdit *eSMTPFullName = nullptr;
    QRadioButton *rbNoSSL = nullptr;
    QRadioButton *rbTLS = nullptr;
    QRadioButton *rbSSL = nullptr;
    // The help links lbl3, lbl9, lbl12, lbl15, lbl21, lbl24, in page order.
    DialogLinkLabel *lbl3 = nullptr;
    DialogLinkLabel *lbl9 = nullptr;
    DialogLinkLabel *lbl12 = nullptr;
    DialogLinkLabel *lbl15 = nullptr;
    DialogLinkLabel *lbl21 = nullptr;
    DialogLinkLabel *lbl24 = nullptr;
    QPushButton *btnBack = nullptr;
    QPushButton *btnNext = nullptr;
    QPushButton *btnClose = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *BuildFirstPage();
    QWidget *BuildOutlookPage();
    QWidget *BuildInfoPage(const char *name, const char *heading, const char *text,
                           DialogLinkLabel *&link, const char *linkText, const char *topic);
    QWidget *BuildSmtpPage();
    QWidget *BuildFinishPage();
    DialogLinkLabel *MakeFaqLink(const char *text, const char *topic);
    void ShowPage(const std::string &name);
    // Gives the focus to the page now showing.
    void FocusPage();
};
