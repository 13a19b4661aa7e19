// The log-in prompt of downloads, answered as a user would.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/dialogs/login_prompt.h"
#include "tests/support/qt_app.h"
#include "tests/support/accessibility_checks.h"

namespace {

// Arms an answer to the prompt that the next call shows: fills the password (and the user
// name when given) and presses OK, or presses Cancel.
void AnswerPrompt(std::string *shownText, std::string *shownUser, const char *user, const char *password)
{
    QTimer::singleShot(0, [=] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        *shownText = dialog->findChild<QLabel *>("lblLoginText")->text().toStdString();
        auto *name = dialog->findChild<QLineEdit *>("edtUserName");
        *shownUser = name->text().toStdString();
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        if (!password) {
            buttons->button(QDialogButtonBox::Cancel)->click();
            return;
        }
        if (user)
            name->setText(user);
        dialog->findChild<QLineEdit *>("edtPassword")->setText(password);
        buttons->button(QDialogButtonBox::Ok)->click();
    });
}

TEST(LoginPromptTest, GivesWhatWasTypedOrNothingWhenCancelled)
{
    TestApplication();
    std::string text, shownUser;
    std::string user = "ann";
    std::string password = "old";
    AnswerPrompt(&text, &shownUser, nullptr, "s3cret");
    ASSERT_TRUE(AskForLogin(nullptr, false, "http://answers.example", user, password));
    EXPECT_EQ(text, "The server http://answers.example asks for a user name and password.");
    EXPECT_EQ(shownUser, "ann");
    EXPECT_EQ(user, "ann");
    EXPECT_EQ(password, "s3cret");

    AnswerPrompt(&text, &shownUser, "bob", "pw");
    ASSERT_TRUE(LoginPrompt()(true, "proxy.example:3128", user, password));
    EXPECT_EQ(text, "The proxy server proxy.example:3128 asks for a user name and password.");
    EXPECT_EQ(user, "bob");
    EXPECT_EQ(password, "pw");

    AnswerPrompt(&text, &shownUser, nullptr, nullptr);
    EXPECT_FALSE(AskForLogin(nullptr, false, "http://answers.example", user, password));
    EXPECT_EQ(user, "bob");
    EXPECT_EQ(password, "pw");
}

// A screen reader hears a name for the user name, the password and the buttons.
TEST(LoginPromptTest, EveryControlHasAName)
{
    TestApplication();
    QStringList unnamed{"not looked at"};
    QTimer::singleShot(0, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        unnamed = UnnamedControls(dialog);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    });
    std::string user, password;
    AskForLogin(nullptr, true, "proxy.example:3128", user, password);
    EXPECT_EQ(unnamed, QStringList());
}

} // namespace
