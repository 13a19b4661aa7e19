#pragma once
// The account window: log in to an existing account of the web service, sign up for a free one,
// ask for the password hint or for the confirmation e-mail again. It stores nothing itself; the
// opener reads the result fields after the window closes with OK.

#include <functional>
#include <memory>
#include <string>

#include <QDialog>

#include "engine/service/tavlo_service.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class TdmMain;
class DialogLinkLabel;

// Makes the web-service proxy for one request; CreateTavloSvcProxy unless tests replace it.
using RegistrationProxyFactory = std::function<std::unique_ptr<TavloSvcSoap>(
    const std::string &user, const std::string &password, const TavloSvcSettings &settings)>;

// The notebook pages, by index.
enum TRegisterPage : int {
    rpLogin = 0,
    rpRegister = 1,
    rpSendHint = 2,
    rpResendConfirmationEmail = 3,
};

class TfrmRegister : public QDialog {
    Q_OBJECT
public:
    // `settings` holds the stored account (used where no typed credentials apply) and the proxy
    // details; `dataModule` (may be null) is what Stop cancels; an empty factory means
    // CreateTavloSvcProxy.
    explicit TfrmRegister(TavloSvcSettings settings, TdmMain *dataModule = nullptr,
                          RegistrationProxyFactory factory = {}, QWidget *parent = nullptr);
    ~TfrmRegister() override;

    // Switches the notebook without moving the focus (the openers choose the first page).
    void SetPageIndex(int index);
    int PageIndex() const;
    // True while a web-service request runs; the window then refuses to close.
    bool Busy() const { return m_busy; }

    // Results, filled whole by a successful log-in or sign-up; the options dialog presets them.
    AccountSettings Account;
    int QuestionLimit = 0;

    // The requests; each shows its own failure and returns false, leaving the page as it is.
    bool LoginAccount();
    bool RegisterAccount();
    bool RequestPasswordHint();
    bool RequestConfirmationEmail();

    // Handlers.
    void btnOKClick();
    void btnStopClick();
    void lblRegisterClick();
    void lblLoginClick();
    void lblSendHintClick();
    void lblSendConfirmationClick();
    void lblTermsOfServiceClick();

    // Opens a link's address; OpenWithShell unless tests replace it.
    std::function<void(const std::string &)> OpenLink;

    // Components.
    QStackedWidget *nbMain = nullptr;
    QLineEdit *eLoginEmail = nullptr;
    QLineEdit *eLoginPassword = nullptr;
    DialogLinkLabel *lblRegister = nullptr;
    DialogLinkLabel *lblSendHint = nullptr;
    DialogLinkLabel *lblSendConfirmation = nullptr;
    QLineEdit *eRegFirstName = nullptr;
    QLineEdit *eRegLastName = nullptr;
    QLineEdit *eRegEmail = nullptr;
    QLineEdit *eRegPassword = nullptr;
    QLineEdit *eRegConfirmPassword = nullptr;
    QLineEdit *eRegPasswordHint = nullptr;
    QCheckBox *cbReadTerms = nullptr;
    DialogLinkLabel *lblTermsOfService = nullptr;
    DialogLinkLabel *lblLogin = nullptr;
    QLineEdit *eSendHintEmailAddress = nullptr;
    QLineEdit *eResendEmail = nullptr;
    QLabel *imgSecure = nullptr;
    QProgressBar *pbMain = nullptr;
    QPushButton *btnStop = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildLoginPage();
    void BuildRegisterPage();
    void BuildSendHintPage();
    void BuildResendPage();
    void BuildBottomPanel();
    DialogLinkLabel *AddFreeAccountLink(QWidget *page);
    bool ValidateSignUp();
    void TakeAccount(const ZqPerson &person);
    // Runs one request with the progress display lent and the controls set for a busy window.
    template <class Request>
    bool RunRequest(Request &&request);
    std::unique_ptr<TavloSvcSoap> MakeProxy(const std::string &user, const std::string &password);

    TavloSvcSettings m_settings;
    TdmMain *m_dataModule;
    RegistrationProxyFactory m_factory;
    bool m_busy = false;
};
