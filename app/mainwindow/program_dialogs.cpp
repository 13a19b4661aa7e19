/*
 * Implements the main window's dialog interface with the program's own modal forms, each shown
 * over one parent widget. Each Run method fills a form from the caller's settings, runs it with
 * exec(), and writes back into those settings only when the form is accepted, returning whether it
 * did. The Options and SMTP commands share one fill/take pair, so both change the same fields. The
 * settings store and data module come in at construction and are handed to the forms; the add-in
 * object is built once from the store and lasts as long as the dialogs.
 */
#include "app/mainwindow/program_dialogs.h"

#include <QCheckBox>
#include <QRadioButton>

#include "engine/settings/main_settings.h"
#include "app/dialogs/about.h"
#include "app/dialogs/notify_setup.h"
#include "app/dialogs/options.h"
#include "app/dialogs/registration.h"
#include "app/dialogs/smtp_settings_form.h"
#include "engine/service/tavlo_service.h"
#include "platform/mail_session.h"

namespace {

class TProgramDialogs : public TMainDialogs {
public:
    TProgramDialogs(QWidget &parent, SettingsStore &store, TdmMain *dataModule)
        : m_parent(parent), m_store(store), m_dataModule(dataModule), m_addIn(store)
    {
    }

    bool RunRegister(TMainSettings &settings) override
    {
        // Only the account comes back from the registration form; every other setting is left
        // untouched.
        TfrmRegister form(MakeServiceSettings(settings, m_store), m_dataModule, {}, &m_parent);
        form.SetPageIndex(rpRegister);
        if (form.exec() != QDialog::Accepted)
            return false;
        settings.Account = form.Account;
        return true;
    }

    bool RunNotifySetup(bool addInRegistered, TNotifyChoice &choice) override
    {
        TfrmNotifySetup wizard(&m_parent);
        wizard.cbAddToOutlook->setChecked(addInRegistered);
        wizard.SetMailSessionAvailable(MailSubmissionAvailable());
        if (wizard.exec() != QDialog::Accepted)
            return false;
        // The first checked button wins, and Manual is the choice when none is checked.
        if (wizard.rbOutlook->isChecked())
            choice.Choice = TNotifyChoice::Outlook;
        else if (wizard.rbOutlookExpress->isChecked())
            choice.Choice = TNotifyChoice::OutlookExpress;
        else if (wizard.rbMapi->isChecked())
            choice.Choice = TNotifyChoice::Mapi;
        else if (wizard.rbSMTP->isChecked())
            choice.Choice = TNotifyChoice::Smtp;
        else
            choice.Choice = TNotifyChoice::Manual;
        choice.AddToOutlook = wizard.cbAddToOutlook->isChecked();
        // The SMTP account is taken from the wizard's embedded form on every accept, whatever
        // transport was chosen.
        wizard.smtpForm->Take(choice.SmtpAccount);
        return true;
    }

    bool RunOptions(TMainSettings &s) override
    {
        std::unique_ptr<TfrmOptions> form = MakeOptions(s);
        if (form->exec() != QDialog::Accepted)
            return false;
        TakeOptions(*form, s);
        return true;
    }

    bool RunSmtpSettings(TMainSettings &s) override
    {
        // The Options window's own SMTP dialog, over the Options' fields, without the Options.
        std::unique_ptr<TfrmOptions> form = MakeOptions(s);
        // A cancelled SMTP dialog returns false and leaves the settings unchanged.
        if (!form->EditSmtpSettings())
            return false;
        TakeOptions(*form, s);
        return true;
    }

    void RunAbout(const TMainSettings &s) override
    {
        TfrmAbout about(s.Account.FirstName, s.Account.LastName, s.Account.Email, &m_parent);
        about.exec();
    }

private:
    // The Options window filled from `s`, not yet shown.
    std::unique_ptr<TfrmOptions> MakeOptions(const TMainSettings &s)
    {
        // The service settings are copied into the factory lambda, so registration forms opened
        // later from Options use the settings from when this form was made.
        const TavloSvcSettings service = MakeServiceSettings(s, m_store);
        TdmMain *dataModule = m_dataModule;
        auto form = std::make_unique<TfrmOptions>(
            m_store, m_addIn,
            [service, dataModule](QWidget *parent) {
                return std::make_unique<TfrmRegister>(service, dataModule, RegistrationProxyFactory{}, parent);
            },
            &m_parent);
        FillOptions(*form, s);
        return form;
    }

    static void FillOptions(TfrmOptions &form, const TOptionsSettings &s)
    {
        form.Account = s.Account;
        QRadioButton *transport = nullptr;
        // A transport value outside these four leaves transport null, and then all four buttons
        // end up unchecked.
        switch (s.MailTransport) {
        case mtOutlook:
            transport = form.rbOutlook;
            break;
        case mtMapi:
            transport = form.rbMAPI;
            break;
        case mtSmtp:
            transport = form.rbSMTP;
            break;
        case mtManual:
            transport = form.rbManually;
            break;
        }
        for (QRadioButton *rb : {form.rbOutlook, form.rbMAPI, form.rbSMTP, form.rbManually})
            rb->setChecked(rb == transport);
        form.Smtp = s.Smtp;
        form.FillProxy(s.Proxy);
        form.cbSendIndividually->setChecked(s.SendIndividually);
        form.cbSendAsBCC->setChecked(s.SendAsBcc);
        form.QuestionLimit = s.QuestionLimit;
        form.SetMailSessionAvailable(MailSubmissionAvailable());
        form.UpdateDisplay();
    }

    static void TakeOptions(const TfrmOptions &form, TOptionsSettings &s)
    {
        s.Account = form.Account;
        // With no button checked, MailTransport keeps the value it had.
        if (form.rbManually->isChecked())
            s.MailTransport = mtManual;
        else if (form.rbSMTP->isChecked())
            s.MailTransport = mtSmtp;
        else if (form.rbMAPI->isChecked())
            s.MailTransport = mtMapi;
        else if (form.rbOutlook->isChecked())
            s.MailTransport = mtOutlook;
        s.Smtp = form.Smtp;
        form.TakeProxy(s.Proxy);
        s.SendIndividually = form.cbSendIndividually->isChecked();
        s.SendAsBcc = form.cbSendAsBCC->isChecked();
        s.QuestionLimit = form.QuestionLimit;
    }

    QWidget &m_parent;
    SettingsStore &m_store;
    TdmMain *m_dataModule;
    // Built from the store at construction and shared by every Options form these dialogs create.
    MachineOutlookAddIn m_addIn;
};

}  // namespace

std::unique_ptr<TMainDialogs> CreateProgramDialogs(QWidget &parent, SettingsStore &store, TdmMain *dataModule)
{
    // The caller owns the result; parent and store are held by reference, so both must outlive it.
    return std::make_unique<TProgramDialogs>(parent, store, dataModule);
}
