// The program's own dialogs as the main window runs them.

#include <memory>

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QWidget>

#include "app/dialogs/notify_setup.h"
#include "app/mainwindow/program_dialogs.h"
#include "app/mainwindow/window_factory.h"
#include "engine/settings/main_settings.h"
#include "platform/settings.h"
#include "tests/app/dialogs/dialogs_fakes.h"
#include "tests/support/qt_app.h"
#include "tests/support/smtp_samples.h"

namespace {


// The set-up wizard shows only some of the SMTP settings; the rest must come out as they went in.
TEST(ProgramDialogs, SetUpWizardKeepsTheSmtpSettingsItDoesNotShow)
{
    TestApplication();
    QWidget parent;
    MemorySettingsStore store;
    std::unique_ptr<TMainDialogs> dialogs = CreateProgramDialogs(parent, store, nullptr);
    TMainSettings settings;
    settings.Smtp = SmtpWithEveryFieldOtherwise();

    // The handler is registered before RunNotifySetup because the wizard runs modally and blocks
    // that call, so only the handler can drive it while it is open.
    WhenModalShown([](QWidget *modal) {
        auto *wizard = qobject_cast<TfrmNotifySetup *>(modal);
        ASSERT_NE(wizard, nullptr);
        wizard->rbSMTP->click();
        wizard->btnNext->click();
        ASSERT_EQ(wizard->PageName(), "SMTP");
        wizard->eSMTPServer->setText("mail.example.com");
        // A click toggles the box, so this turns authentication on only if it starts off; the
        // expected AuthRequired of true rests on that.
        wizard->cbAuthentication->click();
        wizard->eSMTPAccountName->setText("ann");
        wizard->eSMTPPassword->setText("smtp-pw");
        wizard->eSMTPEmailAddress->setText("ann@example.com");
        wizard->eSMTPPort->setText("587");
        wizard->eSMTPFullName->setText("Ann Example");
        // Choosing the SSL button must come out as smTls in the checks below.
        wizard->rbSSL->click();
        wizard->btnNext->click();
        wizard->btnClose->click();  // "Finish"
    });
    TNotifyChoice choice;
    // Seeding the choice with a sample whose every field is set lets the comparison catch any
    // field the wizard does not show but drops or resets.
    choice.SmtpAccount = settings.Smtp;
    ASSERT_TRUE(dialogs->RunNotifySetup(false, choice));
    // The checks below read settings, not choice, so they also cover how the choice is copied into
    // settings.
    ApplyNotifyChoice(choice, settings);

    SmtpSettings expected = SmtpWithEveryFieldOtherwise();  // what the page does not show stays
    expected.Server = "mail.example.com";
    expected.AuthRequired = true;
    expected.AccountName = "ann";
    expected.Password = "smtp-pw";
    expected.EmailAddress = "ann@example.com";
    expected.Port = 587;
    expected.FullName = "Ann Example";
    expected.SslMode = smTls;
    // Picking the SMTP button on the first page must switch the transport as well as fill the
    // account.
    EXPECT_EQ(settings.MailTransport, mtSmtp);
    EXPECT_EQ(settings.Smtp, expected);
}

} // namespace
