// The SMTP settings form both the SMTP settings dialog and the set-up wizard show: every field
// goes in and comes back, and odd stored SSL modes come back as one rule says.

#include <string>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app/dialogs/notify_setup.h"
#include "app/dialogs/options.h"
#include "app/dialogs/smtp_props.h"
#include "app/dialogs/smtp_settings_form.h"
#include "engine/settings/main_settings.h"
#include "platform/settings.h"
#include "tests/app/dialogs/dialogs_fakes.h"
#include "tests/support/keyboard_checks.h"
#include "tests/support/qt_app.h"
#include "tests/support/smtp_samples.h"

namespace {

using Arrangement = SmtpSettingsForm::Arrangement;


// The text settings the wizard's page leaves to the Options.
bool WizardLeavesOut(std::string SmtpSettings::*field)
{
    return field == &SmtpSettings::CaFile;
}

class SmtpSettingsFormTest : public ::testing::Test {
protected:
    SmtpSettingsFormTest() { TestApplication(); }
};

TEST_F(SmtpSettingsFormTest, EveryFieldGoesInAndComesBack)
{
    for (Arrangement arrangement : {Arrangement::Sections, Arrangement::WizardPage}) {
        const bool wizard = arrangement == Arrangement::WizardPage;
        SCOPED_TRACE(wizard ? "wizard page" : "sections");
        SmtpSettingsForm form(arrangement);
        form.Fill(SmtpWithEveryField());
        SmtpSettings taken = SmtpWithEveryFieldOtherwise();
        form.Take(taken);
        SmtpSettings expected = SmtpWithEveryField();
        for (const SmtpTextSetting &setting : SmtpTextSettings())
            if (wizard && WizardLeavesOut(setting.Field))  // not on the page: left as it was
                expected.*setting.Field = SmtpWithEveryFieldOtherwise().*setting.Field;
        EXPECT_EQ(taken, expected);
    }
}

// Each text setting has its box under its own caption in the SMTP settings dialog, and on the
// wizard's page unless the wizard leaves it to the Options; the box shows the setting's value and
// what is typed into it comes back as the setting.
TEST_F(SmtpSettingsFormTest, EveryTextSettingHasItsCaptionedBox)
{
    for (Arrangement arrangement : {Arrangement::Sections, Arrangement::WizardPage}) {
        const bool wizard = arrangement == Arrangement::WizardPage;
        SmtpSettingsForm form(arrangement);
        for (const SmtpTextSetting &setting : SmtpTextSettings()) {
            SCOPED_TRACE(std::string(setting.Key) + (wizard ? " on the wizard page" : " in sections"));
            const bool leftOut = wizard && WizardLeavesOut(setting.Field);
            auto *box = form.findChild<QLineEdit *>(setting.BoxName);
            ASSERT_NE(box, nullptr);
            ASSERT_EQ(box->isVisibleTo(&form), !leftOut);
            if (leftOut)
                continue;
            QString caption;
            for (const QLabel *label : form.findChildren<QLabel *>())
                if (label->buddy() == box && label->isVisibleTo(&form))
                    caption += label->text();
            EXPECT_EQ(caption, setting.Caption);
            EXPECT_EQ(box->echoMode(), setting.Secret ? QLineEdit::Password : QLineEdit::Normal);

            SmtpSettings shown;
            shown.*setting.Field = "shown";
            form.Fill(shown);
            EXPECT_EQ(box->text(), "shown");
            box->setText("typed");
            SmtpSettings taken;
            form.Take(taken);
            EXPECT_EQ(taken.*setting.Field, "typed");
        }
    }
}

// What the SMTP settings dialog makes of each stored "SMTP SSL Mode" when the user only opens it
// and presses OK.
TEST_F(SmtpSettingsFormTest, StoredSslModesComeBackByOneRule)
{
    struct Case {
        const char *stored;   // nullptr: not stored
        const char *checked;  // button checked on opening, or ""
        int afterOk;
    };
    const Case cases[] = {
        {nullptr, "rbNone", smNone},
        {"0", "rbNone", smNone},
        {"1", "rbTLS", smStartTls},
        {"2", "rbSSL", smTls},
        {" 2 ", "rbSSL", smTls},
        {"5", "rbSSL", smTls},  // unknown: read as SSL, never a plain connection
        {"-1", "rbSSL", smTls},
        {"2147483647", "rbSSL", smTls},
        {"4294967297", "rbSSL", smTls},  // beyond any int
        {"TLS", "rbSSL", smTls},         // not a number
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(not stored)");
        MemorySettingsStore store;
        if (c.stored)
            store.WriteString(kTavloDataKey, kSmtpSslModeKey, c.stored);
        SmtpSettings smtp = LoadSmtpSettings(store, kTavloDataKey);

        TfrmSMTPProps dialog;
        dialog.smtpForm->Fill(smtp);
        std::string checked;
        for (QRadioButton *rb : {dialog.rbNone, dialog.rbTLS, dialog.rbSSL})
            if (rb->isChecked())
                checked = rb->objectName().toStdString();
        EXPECT_EQ(checked, c.checked);
        dialog.smtpForm->Take(smtp);
        EXPECT_EQ(smtp.SslMode, c.afterOk);
    }
}

// Alt and a letter reaches one control, in the SMTP settings dialog and on the wizard's SMTP page.
TEST_F(SmtpSettingsFormTest, NoAccessKeyIsUsedTwice)
{
    TfrmSMTPProps dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(AccessKeysUsedTwice(&dialog), QStringList());

    TfrmNotifySetup wizard;
    wizard.show();
    wizard.rbSMTP->click();
    wizard.btnNext->click();
    ASSERT_EQ(wizard.PageName(), "SMTP");
    EXPECT_EQ(AccessKeysUsedTwice(&wizard), QStringList());
}

TEST_F(SmtpSettingsFormTest, TypedPortsFollowThePortRule)
{
    const std::pair<const char *, int> cases[] = {
        {"587", 587}, {"", 25}, {"abc", 25}, {"0", 25}, {"70000", 25}, {"65535", 65535},
    };
    for (Arrangement arrangement : {Arrangement::Sections, Arrangement::WizardPage}) {
        SmtpSettingsForm form(arrangement);
        for (const auto &[typed, port] : cases) {
            form.eSMTPPort->setText(typed);
            SmtpSettings smtp;
            smtp.Port = 2525;
            form.Take(smtp);
            EXPECT_EQ(smtp.Port, port) << typed;
        }
    }
}

} // namespace
