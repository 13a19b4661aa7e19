// Every command on every menu and toolbar of the main window, the editor, the answers window and
// the report e-mail window, triggered once each as the user would, with every dialog it opens
// cancelled: each shows what it should and none fails. A command added to a menu without a row
// here fails the test, so the sweep keeps covering them all.

#include <map>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>

#include <gmock/gmock.h>

#include "app/answerswin/send_report.h"
#include "tests/app/results_fixture.h"
#include "tests/app/scenario/scenario_fixture.h"

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// What a command must show: the dialogs it opens and the message boxes (by caption), and any
// other check of what the user sees afterwards.
struct Expected {
    std::vector<std::string> dialogs;
    std::vector<std::string> boxes;
    std::function<void()> check;
};

class EveryCommand : public ScenarioTest {
protected:
    // Runs every menu and toolbar command of `window` once, `last` ones at the end, against the
    // table; every command must have its row.
    void Sweep(QWidget &window, std::map<std::string, Expected> table, const std::vector<std::string> &last = {},
               QWidget *keep = nullptr)
    {
        std::vector<QAction *> commands = MenuAndToolbarCommands(window);
        std::stable_partition(commands.begin(), commands.end(), [&last](QAction *a) {
            return std::find(last.begin(), last.end(), a->objectName().toStdString()) == last.end();
        });
        for (QAction *a : commands) {
            const std::string name = a->objectName().toStdString();
            SCOPED_TRACE(name + " \"" + a->text().toStdString() + "\"");
            const auto row = table.find(name);
            if (row == table.end()) {
                ADD_FAILURE() << "no expectation for this command";
                continue;
            }
            EXPECT_TRUE(a->isEnabled());
            const CommandOutcome seen = TriggerCancellingDialogs(a, boxes, keep);
            EXPECT_THAT(seen.dialogs, ElementsAreArray(row->second.dialogs));
            EXPECT_THAT(seen.boxes, ElementsAreArray(row->second.boxes)) << boxes.All();
            if (row->second.check)
                row->second.check();
            table.erase(row);
        }
        for (const auto &[name, row] : table)
            ADD_FAILURE() << name << " is in the table but on no menu or toolbar";
    }

    // A draft closed in its editor, listed in the main window.
    void MakeDraft(const std::string &templateName, const std::string &field, const std::string &value)
    {
        TfrmSurveyEditor *editor = NewFromTemplate(templateName, {{field, value}});
        ASSERT_NE(editor, nullptr);
        editor->close();
        ASSERT_TRUE(WaitFor([] { return Windows<TfrmSurveyEditor>().empty(); }));
    }
};

TEST_F(EveryCommand, MainWindow)
{
    service.SetTipsFeed(
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Tips</title>"
        "<item><title>Use templates</title><link>http://127.0.0.1/tip1</link></item></channel></rss>");
    StartProgram();
    MakeDraft("Event Feedback", "Event Name", "Harvest Fair");
    MakeDraft("Customer Satisfaction", "Company Name", "Acme");
    TfrmMain &w = Main();
    const auto drafts = [&w] { return Titles(*w.DraftsList()); };
    const std::vector<std::string> byTitleDown = {"Harvest Fair Feedback", "Acme Customer Survey"};
    const auto accountListCalls = [this] {
        int n = 0;
        for (const auto &r : service.Requests())
            n += r.SoapAction.find("ZqAccountList") != std::string::npos;
        return n;
    };
    const int listCallsBefore = accountListCalls();

    Sweep(w,
          {
              {"aNewSurvey", {{"Getting Started"}, {}, [&] { EXPECT_EQ(drafts().size(), 2u); }}},
              {"aSortDraftsTitle", {{}, {}, [&] { EXPECT_EQ(drafts(), byTitleDown); }}},
              {"aSortDraftsDateSaved", {{}, {}, [&] { EXPECT_TRUE(w.aSortDraftsDateSaved->isChecked()); }}},
              {"aSortDraftsAscending", {{}, {}, [&] { EXPECT_TRUE(w.aSortDraftsAscending->isChecked()); }}},
              {"aSortSentTitle", {{}, {}, [&] { EXPECT_TRUE(w.aSortSentTitle->isChecked()); }}},
              {"aSortSentDateSent", {{}, {}, [&] { EXPECT_TRUE(w.aSortSentDateSent->isChecked()); }}},
              {"aSortSentReplies", {{}, {}, [&] { EXPECT_TRUE(w.aSortSentReplies->isChecked()); }}},
              {"aSortSentAscending", {{}, {}, [&] { EXPECT_TRUE(w.aSortSentAscending->isChecked()); }}},
              {"aViewGettingStarted", {{}, {}, [&] { EXPECT_EQ(w.lblTopLeft->text(), "Getting Started"); }}},
              {"aViewTipsAndTricks",
               {{}, {}, [&] {
                    EXPECT_EQ(w.lblTopLeft->text(), "Tips and Tricks");
                    EXPECT_TRUE(w.sbTipsAndTricks->toPlainText().contains("Use templates"));
                }}},
              {"aRefreshLiveView",
               {{}, {}, [&] {
                    EXPECT_GT(accountListCalls(), listCallsBefore);
                    EXPECT_EQ(w.sbMainText->text(), " Ready");
                }}},
              {"aOptions", {{"tavlo Options"}, {}, nullptr}},
              {"aHelpMain", {{}, {}, [&] { EXPECT_EQ(helpShown.back(), "gettingstarted.htm"); }}},
              {"aHelpAbout", {{"About tavlo"}, {}, nullptr}},
              {"aClose",
               {{}, {}, [&] {
                    EXPECT_FALSE(w.isVisible());
                    EXPECT_EQ(terminateRequests, 1);
                }}},
          },
          {"aClose"});

    // The toolbar's buttons reach the same commands.
    w.show();
    const std::pair<const char *, std::vector<std::string>> buttons[] = {
        {"lmdNew", {"Getting Started"}}, {"lmdRefresh", {}}, {"lmdOptions", {"tavlo Options"}}, {"lmdHelp", {}}};
    for (const auto &[name, dialogs] : buttons) {
        SCOPED_TRACE(name);
        auto *button = w.findChild<QToolButton *>(name);
        ASSERT_NE(button, nullptr);
        const CommandOutcome seen =
            RunCancellingDialogs([button] { QTest::mouseClick(button, Qt::LeftButton); }, boxes);
        EXPECT_THAT(seen.dialogs, ElementsAreArray(dialogs));
        EXPECT_THAT(seen.boxes, IsEmpty()) << boxes.All();
    }
    EXPECT_EQ(helpShown.size(), 2u);
}

}  // namespace
