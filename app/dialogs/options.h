#pragma once
// The Options window: the account, how invitations are sent, the mail-client add-in and the proxy
// details. The main window fills the fields and controls before each showing and copies them back
// on OK; the window itself stores only its placement.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "engine/settings/account_settings.h"
#include "engine/settings/proxy_settings.h"
#include "engine/settings/smtp_settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class SettingsStore;
class DialogLinkLabel;
class TfrmRegister;

// The mail-client add-in as the Options window sees it.
class IOutlookAddInControl {
public:
    virtual ~IOutlookAddInControl() = default;
    virtual bool IsOutlookInstalled() const = 0;
    virtual bool IsAddInRegistered() const = 0;
    // Registers (true) or unregisters (false) the add-in; throws on failure.
    virtual void RegisterAddIn(bool doRegister) = 0;
};

// The real add-in: state from the machine-wide settings, registration through the library
// beside the program.
class MachineOutlookAddIn : public IOutlookAddInControl {
public:
    explicit MachineOutlookAddIn(const SettingsStore &machine) : m_machine(machine) {}
    bool IsOutlookInstalled() const override;
    bool IsAddInRegistered() const override;
    void RegisterAddIn(bool doRegister) override;

private:
    const SettingsStore &m_machine;
};

// Makes the account window for the account link; the opener knows the stored account and the
// service settings it needs.
using RegisterWindowFactory = std::function<std::unique_ptr<TfrmRegister>(QWidget *parent)>;

class TfrmOptions : public QDialog {
    Q_OBJECT
public:
    // `settings` keeps the window placement (section "Options"); `addIn` and `registerWindow`
    // must outlive the window. Without a factory the account link is disabled.
    TfrmOptions(SettingsStore &settings, IOutlookAddInControl &addIn,
                RegisterWindowFactory registerWindow, QWidget *parent = nullptr);
    ~TfrmOptions() override;

    // The account shown; the account window starts from it and replaces it after a log-in.
    AccountSettings Account;
    int QuestionLimit = 0;
    SmtpSettings Smtp;

    // Shows the proxy details in their boxes.
    void FillProxy(const ProxyDetails &proxy);
    // Takes what the proxy boxes hold over `proxy`; what they do not show stays.
    void TakeProxy(ProxyDetails &proxy) const;

    // Refreshes the derived parts: account labels, the BCC box, the add-in status.
    void UpdateDisplay();

    void FormActivate();
    void rbOutlookClick();
    void lblRegistrationClick();
    void btnAddtavloClick();
    void btnSMTPClick();
    // Shows the SMTP settings dialog over the SMTP fields; true (with the fields changed) on OK.
    bool EditSmtpSettings();

    // Without a mail command the mail-session choices say so and cannot be newly chosen.
    void SetMailSessionAvailable(bool available);

    QTabWidget *pcOptions = nullptr;
    QLabel *lblName = nullptr;
    QLabel *lblEmail = nullptr;
    DialogLinkLabel *lblRegistration = nullptr;
    QRadioButton *rbOutlook = nullptr;
    QRadioButton *rbMAPI = nullptr;
    QRadioButton *rbSMTP = nullptr;
    QRadioButton *rbManually = nullptr;
    QPushButton *btnSMTP = nullptr;
    QCheckBox *cbSendIndividually = nullptr;
    QCheckBox *cbSendAsBCC = nullptr;
    QLabel *lblMSOutlookStatus = nullptr;
    QLabel *lbltavlostatus = nullptr;
    QPushButton *btnAddtavlo = nullptr;
    // The boxes of the proxy server's text settings, in the order of ProxyTextSettings() and
    // named by its BoxName ("eProxyAddress", "eProxyUserName", "eProxyPassword").
    std::vector<QLineEdit *> proxyBoxes;
    QLineEdit *eProxyAgent = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *BuildAccountTab();
    QWidget *BuildEmailTab();
    QWidget *BuildOutlookTab();
    QWidget *BuildAdvancedTab();
    void FitToTabs();

    SettingsStore &m_settings;
    IOutlookAddInControl &m_addIn;
    RegisterWindowFactory m_registerWindow;
    // 1 when the add-in button adds, 0 when it removes.
    int m_addInButtonTag = 1;
};
