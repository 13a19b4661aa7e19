// Every command on every menu and toolbar of the main window, the editor, the answers window and
// the report e-mail window, triggered once each as the user would, with every dialog it opens
// cancelled: each shows what it should and none fails. A command added to a menu without a row
// here fails the test, so the sweep keeps covering them all.

#include <algorithm>
#include <filesystem>
#include <map>

#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QScrollArea>
#include <QToolButton>

#include <gmock/gmock.h>

#include "app/answerswin/send_report.h"
#include "app/editor/question_dialog.h"
#include "platform/qt/html_editor.h"
#include "questionnaire/survey.h"
#include "tests/engine/answers/results_fixture.h"
#include "tests/app/scenario/scenario_fixture.h"

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// What a command must show: the dialogs it opens and the message boxes (by caption), and any
// other check of what the user sees afterwards.
struct Expected {
    // Titles of the dialogs the command opens, in the order they appear. The match is exact, so an
    // extra, missing or reordered dialog fails the row; `boxes` holds message box captions under
    // the same rule.
    std::vector<std::string> dialogs;
    std::vector<std::string> boxes;
    // Runs after the command and its dialogs are done; a null check skips this step, so such a row
    // tests only what was shown.
    std::function<void()> check;
    // Runs before the enabled check. Commands such as Undo, Redo or the formatting ones need
    // focus, a selection or an edit first, so they would be disabled or act on nothing without it.
    std::function<void()> prepare = {};  // puts the window into the state the command needs
};

// Each test builds a table of expected outcomes keyed by command name and hands it to Sweep or
// SweepCommands. Every row is used up as its command runs, so rows left over and commands without
// a row both show up as failures.
class EveryCommand : public ScenarioTest {
protected:
    // Runs every menu and toolbar command of `window` once, `last` ones at the end, against the
    // table; every command must have its row.
    // `tried` names commands a test has already tried on its own.
    void Sweep(QWidget &window, std::map<std::string, Expected> table, const std::vector<std::string> &last = {},
               QWidget *keep = nullptr, const std::vector<std::string> &tried = {})
    {
        // The table is moved in and consumed, so one Sweep call cannot see rows used by an earlier
        // call.
        SweepCommands(MenuAndToolbarCommands(window), std::move(table), last, keep, tried);
    }

    // Sweep over a list of commands (a popup menu's, say); a command without an object name is
    // known by its caption.
    void SweepCommands(std::vector<QAction *> commands, std::map<std::string, Expected> table,
                       const std::vector<std::string> &last = {}, QWidget *keep = nullptr,
                       const std::vector<std::string> &tried = {})
    {
        // Commands a test has already tried by hand are dropped by object name. Without this, they
        // would need rows here and would run a second time in a state the test no longer controls.
        commands.erase(std::remove_if(commands.begin(), commands.end(),
                                      [&tried](QAction *a) {
                                          return std::find(tried.begin(), tried.end(),
                                                           a->objectName().toStdString()) != tried.end();
                                      }),
                       commands.end());
        // Moves the commands named in `last` behind all others and keeps menu order within both
        // groups. For example, with last = {aSendSurvey, aClose} both still run in their menu
        // order, after every other command. Close must come late because it hides or ends the
        // window.
        std::stable_partition(commands.begin(), commands.end(), [&last](QAction *a) {
            return std::find(last.begin(), last.end(), a->objectName().toStdString()) == last.end();
        });
        for (QAction *a : commands) {
            // A row's key is the action's object name. If the action has none, the key is its
            // caption with the '&' mnemonic markers removed, so "&Bold" becomes "Bold"; response
            // library entries are found this way by file stem.
            const std::string name =
                (a->objectName().isEmpty() ? a->text().remove('&') : a->objectName()).toStdString();
            SCOPED_TRACE(name + " \"" + a->text().toStdString() + "\"");
            const auto row = table.find(name);
            // A command without a row is still triggered so the failure can report what it
            // actually opened, in the same shape as a table row, together with whether it was
            // enabled.
            if (row == table.end()) {
                const CommandOutcome seen = TriggerCancellingDialogs(a, boxes, keep);
                std::string d, b;
                for (auto &x : seen.dialogs) d += "\"" + x + "\" ";
                for (auto &x : seen.boxes) b += "\"" + x + "\" ";
                ADD_FAILURE() << "no expectation for this command; saw {" << name << ", {" << d << "}, {" << b << "}} enabled=" << a->isEnabled() << "\n" << boxes.All();
                continue;
            }
            // Prepare comes before the enabled check, because many commands only become enabled
            // once prepare has focused or changed something.
            if (row->second.prepare)
                row->second.prepare();
            // Every command with a row must be enabled at its turn. A disabled one still gets
            // triggered, so its dialog expectations usually fail as well.
            EXPECT_TRUE(a->isEnabled());
            const CommandOutcome seen = TriggerCancellingDialogs(a, boxes, keep);
            EXPECT_THAT(seen.dialogs, ElementsAreArray(row->second.dialogs));
            EXPECT_THAT(seen.boxes, ElementsAreArray(row->second.boxes)) << boxes.All();
            if (row->second.check)
                row->second.check();
            // Erasing the row makes any leftover rows mean commands that were never found. It also
            // means a name met twice in the list fails on its second appearance as having no
            // expectation.
            table.erase(row);
        }
        // Rows that are still here name commands that appear on no menu or toolbar of this window,
        // which keeps the table and the menus in step.
        for (const auto &[name, row] : table)
            ADD_FAILURE() << name << " is in the table but on no menu or toolbar";
    }

    // Every command of the report e-mail window but Send (the answers road sends).
    void SweepReportMail(TfrmSendReport &w)
    {
        // The subject is taken before any command runs, so the Undo and Cut checks compare against
        // the text the window opened with.
        const std::string subject = w.eSubject->text().toStdString();
        // The report body's HTML as UTF-8, read fresh on each call so the value before and after a
        // command can be compared.
        const auto report = [&w] { return QString::fromStdU16String(w.profEditor->DocumentHtml()).toStdString(); };
        // The commands follow the focused box, which the window has only while it is the active
        // one: under a bare X server a box closed over it may leave no window active.
        const auto focus = [&w](QWidget *box) {
            // Activating first matters: setFocus on a widget of a window that is not active does
            // not give it focus, and the commands act on the focused box.
            Activate(&w);
            box->setFocus();
            // Polls until the focus has really arrived. On failure it returns from this lambda
            // only, after recording the failure.
            QTRY_VERIFY(box->hasFocus());
        };
        // Shared by the formatting rows: each row's prepare stores the HTML just before its own
        // command, and its check compares against that, so earlier commands do not blur the
        // comparison.
        std::string before;
        const auto selectReport = [&] {
            focus(w.profEditor);
            w.profEditor->selectAll();
            before = report();
        };
        // `shows` is captured by value because the returned check runs later. With an empty
        // `shows`, as for the indent rows, HasSubstr always matches, so the check effectively
        // tests only that the HTML changed.
        const auto changes = [&](const char *shows) -> Expected {
            return {{}, {}, [&, shows] {
                        const std::string after = report();
                        EXPECT_NE(after, before);
                        EXPECT_THAT(after, HasSubstr(shows));
                    }, selectReport};
        };
        // The table pairs left, centre and right with 1, 2 and 3. The check reads the editor's
        // justification after the command, with the whole report selected by prepare.
        const auto aligns = [&w, &selectReport](int justification) -> Expected {
            return {{}, {}, [&w, justification] { EXPECT_EQ(w.profEditor->Justification(), justification); },
                    selectReport};
        };
        // Used by Cut and Paste. Cut moves the whole subject to the clipboard; Paste expects the
        // recipient address, so it relies on the Copy row having run between them in menu order.
        const auto inSubject = [&w, &focus] {
            focus(w.eSubject);
            w.eSubject->selectAll();
        };
        // Close runs last because it hides the window. Send and the address book are left out, as
        // `tried`, because the answers road does the sending.
        Sweep(w,
              {
                  {"aSave", {{}, {}, [&w] { EXPECT_FALSE(ReadFileBytes(w.ErptFileName).empty()); }}},
                  {"aRevertToOriginal", {{}, {"Confirm"}, nullptr}},
                  {"aUndo", {{}, {}, [&w, subject] { EXPECT_EQ(w.eSubject->text().toStdString(), subject); }, [&w, &focus] {
                                 // Typing " draft" gives Undo something to take back; the check
                                 // then expects exactly the subject captured at the start.
                                 focus(w.eSubject);
                                 w.eSubject->end(false);
                                 QTest::keyClicks(w.eSubject, " draft");
                             }}},
                  {"aRedo", {{}, {}, [&w] { EXPECT_TRUE(w.profEditor->toPlainText().endsWith(" Z")); }, [&w, &focus] {
                                 // Typing " Z" and undoing it at once leaves one Redo step, and
                                 // the check expects the text to end with " Z" again.
                                 focus(w.profEditor);
                                 w.profEditor->moveCursor(QTextCursor::End);
                                 QTest::keyClicks(w.profEditor, " Z");
                                 w.profEditor->undo();
                                 // Moving focus away and back makes the Edit commands re-read the
                                 // focused box, so Redo is enabled for the report editor.
                                 w.eSubject->setFocus();  // the commands follow the focus
                                 w.profEditor->setFocus();
                             }}},
                  {"aCut", {{}, {}, [&w, subject] {
                                // After Cut the subject is empty and the clipboard holds the whole
                                // original subject, because inSubject selected all of it.
                                EXPECT_EQ(w.eSubject->text(), "");
                                EXPECT_EQ(QApplication::clipboard()->text().toStdString(), subject);
                            }, inSubject}},
                  {"aCopy", {{}, {}, [] { EXPECT_EQ(QApplication::clipboard()->text().trimmed(), "amy@example.org"); }, [&w, &focus] {
                                 // Copy reads the recipient list, which holds the single address
                                 // chosen when the window opened, so trimming the clipboard yields
                                 // just that address.
                                 focus(w.memToList);
                                 w.memToList->selectAll();
                             }}},
                  {"aPaste", {{}, {}, [&w] { EXPECT_EQ(w.eSubject->text().trimmed(), "amy@example.org"); }, inSubject}},
                  {"aSelectAll", {{}, {}, [&w] { EXPECT_EQ(w.eSubject->selectedText(), w.eSubject->text()); },
                                  [&w, &focus] { focus(w.eSubject); }}},
                  {"aFind", {{"Find"}, {}, nullptr}},
                  {"aFont", {{"Select Font"}, {}, nullptr, selectReport}},
                  {"aBackgroundColor", {{"Select Color"}, {}, nullptr}},
                  {"aHelp", {{}, {"Error"}, nullptr}},
                  {"aAbout", {{"About tavlo"}, {}, nullptr}},
                  {"aFontColor", {{"Select Color"}, {}, nullptr, selectReport}},
                  {"aBold", changes("<b>")},
                  {"aItalics", changes("<i>")},
                  {"aUnderline", changes("<u>")},
                  {"aAlignLeft", aligns(1)},
                  {"aAlignCenter", aligns(2)},
                  {"aAlignRight", aligns(3)},
                  {"aBullets", changes("<ul")},
                  {"aNumbering", changes("<ol")},
                  {"aIncreaseIndent", changes("")},
                  {"aDecreaseIndent", changes("")},
                  {"aHorizontalLine", changes("<hr")},
                  {"aHyperlink", {{"Hyperlink"}, {}, nullptr, selectReport}},
                  // The report was edited: closing offers to save it (No).
                  {"aClose", {{}, {"Save before closing"}, [&w] { EXPECT_FALSE(w.isVisible()); }}},
              },
              {"aClose"}, &w, {"aSend", "aAddressBook"});
    }

    // A draft closed in its editor, listed in the main window.
    void MakeDraft(const std::string &templateName, const std::string &field, const std::string &value)
    {
        // Closing the editor without any dialog shows that the new draft already counts as saved,
        // so it gets listed under Drafts.
        TfrmSurveyEditor *editor = NewFromTemplate(templateName, {{field, value}});
        ASSERT_NE(editor, nullptr);
        editor->close();
        // Polls because the editor window goes away after close returns. A failed ASSERT here
        // leaves only this helper, not the calling test.
        ASSERT_TRUE(WaitFor([] { return Windows<TfrmSurveyEditor>().empty(); }));
    }
};

TEST_F(EveryCommand, MainWindow)
{
    // The served feed has a single item, "Use templates", which the Tips and Tricks row later
    // looks for among the shown labels.
    service.SetTipsFeed(
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Tips</title>"
        "<item><title>Use templates</title><link>http://127.0.0.1/tip1</link></item></channel></rss>");
    StartProgram();
    // Two drafts give the sort commands something to reorder.
    MakeDraft("Event Feedback", "Event Name", "Harvest Fair");
    MakeDraft("Customer Satisfaction", "Company Name", "Acme");
    TfrmMain &w = Main();
    const auto drafts = [&w] { return Titles(*w.DraftsList()); };
    // The order the title sort must give: "Harvest…" before "Acme…", which is descending by title.
    const std::vector<std::string> byTitleDown = {"Harvest Fair Feedback", "Acme Customer Survey"};
    // Counts the service requests whose SOAP action names ZqAccountList, so the Refresh row can
    // show that refreshing asked the service again.
    const auto accountListCalls = [this] {
        int n = 0;
        for (const auto &r : service.Requests())
            n += r.SoapAction.find("ZqAccountList") != std::string::npos;
        return n;
    };
    // The baseline is taken before the sweep, so any increase comes from a command in it, which
    // the Refresh row checks.
    const int listCallsBefore = accountListCalls();

    // Close goes last: it hides the main window and must ask for termination exactly once.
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
                    const QList<QLabel *> tips = w.sbTipsAndTricks->widget()->findChildren<QLabel *>();
                    EXPECT_TRUE(std::any_of(tips.begin(), tips.end(),
                                            [](QLabel *tip) { return tip->text() == "Use templates"; }));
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
    // Each toolbar button is paired with the dialogs its click must open; Refresh and Help open
    // none.
    const std::pair<const char *, std::vector<std::string>> buttons[] = {
        {"lmdNew", {"Getting Started"}}, {"lmdRefresh", {}}, {"lmdOptions", {"tavlo Options"}}, {"lmdHelp", {}}};
    for (const auto &[name, dialogs] : buttons) {
        SCOPED_TRACE(name);
        auto *button = w.findChild<QToolButton *>(name);
        ASSERT_NE(button, nullptr);
        // These buttons are clicked rather than triggered, so the run goes through
        // RunCancellingDialogs with a click instead of an action.
        const CommandOutcome seen =
            RunCancellingDialogs([button] { QTest::mouseClick(button, Qt::LeftButton); }, boxes);
        EXPECT_THAT(seen.dialogs, ElementsAreArray(dialogs));
        EXPECT_THAT(seen.boxes, IsEmpty()) << boxes.All();
    }
    // The Help menu command in the sweep and the Help toolbar button each add one help page.
    EXPECT_EQ(helpShown.size(), 2u);
}

TEST_F(EveryCommand, Editor)
{
    StartProgram();
    // The Event Feedback template, with its event name filled in, becomes this editor's draft.
    TfrmSurveyEditor *e = NewFromTemplate("Event Feedback", {{"Event Name", "Harvest Fair"}});
    ASSERT_NE(e, nullptr);
    const std::string file = e->SurveyFileName();
    Activate(e);
    // The question count before the sweep, so the cancelled Add Question row can show that nothing
    // was added.
    const int questions = e->Survey().GetQuestions()->GetCount();

    // The Edit menu works on the focused box: here the invitation's subject.
    e->pcMain->setCurrentWidget(e->tsInvitation);
    e->eSubject->setFocus();
    e->eSubject->clear();
    QTest::keyClicks(e->eSubject, "Hello fair");
    // Each Edit command must finish without any message box.
    const auto edit = [this](QAction *a) { EXPECT_THAT(TriggerCancellingDialogs(a, boxes).boxes, IsEmpty()); };
    edit(e->aSelectAll);
    EXPECT_EQ(e->eSubject->selectedText(), "Hello fair");
    edit(e->aCopy);
    EXPECT_EQ(QApplication::clipboard()->text(), "Hello fair");
    edit(e->aCut);
    EXPECT_EQ(e->eSubject->text(), "");
    ASSERT_TRUE(e->aPaste->isEnabled());
    edit(e->aPaste);
    EXPECT_EQ(e->eSubject->text(), "Hello fair");
    ASSERT_TRUE(e->aUndo->isEnabled());
    edit(e->aUndo);
    EXPECT_EQ(e->eSubject->text(), "");
    // Redo belongs to the invitation text.
    e->profEditor->setFocus();
    // " Thnks" also serves later: the spell checker stops on it, which the Spelling row relies on.
    e->profEditor->moveCursor(QTextCursor::End);
    QTest::keyClicks(e->profEditor, " Thnks");
    ASSERT_TRUE(e->aUndo->isEnabled());
    // Undo followed by Redo on the invitation text shows Redo working in the rich text editor, not
    // only in the line edit.
    edit(e->aUndo);
    EXPECT_FALSE(e->profEditor->toPlainText().endsWith(" Thnks"));
    ASSERT_TRUE(e->aRedo->isEnabled());
    edit(e->aRedo);
    EXPECT_TRUE(e->profEditor->toPlainText().endsWith(" Thnks"));

    // A new title, so that there is something to save.
    e->pcMain->setCurrentWidget(e->tsQuestions);
    // Select all makes the typed text replace the title instead of adding to it.
    e->eFormTitle->selectAll();
    QTest::keyClicks(e->eFormTitle, "Fair survey");
    // Polls because the typed title may reach the document after the keystrokes, and Save only
    // counts once HasChanges is true.
    ASSERT_TRUE(WaitFor([e] { return e->HasChanges(); }));

    // The formatting commands act on the whole invitation text, each changing what it shows.
    const auto invitation = [e] { return QString::fromStdU16String(e->profEditor->DocumentHtml()).toStdString(); };
    // Each formatting row's prepare stores the invitation HTML here, just before its own command
    // runs.
    std::string before;
    const auto selectInvitation = [&] {
        e->pcMain->setCurrentWidget(e->tsInvitation);
        e->profEditor->setFocus();
        e->profEditor->selectAll();
        before = invitation();
    };
    // The `*shows` test skips the tag check for the indent rows, which only have to change the
    // HTML.
    const auto changes = [&](const char *shows) -> Expected {
        return {{}, {}, [&, shows] {
                    const std::string after = invitation();
                    EXPECT_NE(after, before);
                    if (*shows) {
                        EXPECT_THAT(after, HasSubstr(shows));
                    }
                }, selectInvitation};
    };
    // The whole invitation is selected before each alignment command, and the check reads the
    // resulting justification.
    const auto aligns = [&](int justification) -> Expected {
        return {{}, {}, [e, justification] { EXPECT_EQ(e->profEditor->Justification(), justification); },
                selectInvitation};
    };
    // Commands that act on the invitation page need that tab shown first.
    const auto showInvitation = [e] { e->pcMain->setCurrentWidget(e->tsInvitation); };

    // Sending and closing come last, sending before closing. The Edit commands tried above are
    // left out, together with the address book.
    Sweep(*e,
          {
              {"aSaveSurvey", {{}, {}, [&] {
                                   EXPECT_FALSE(e->HasChanges());
                                   auto saved = TZqSurvey4::CreateNew();
                                   saved->LoadFromFile(file);
                                   EXPECT_EQ(saved->GetLanguageString(spTitle), "Fair survey");
                               }}},
              {"aPrint", {{"Print"}, {}, nullptr}},
              {"aFind", {{"Find"}, {}, nullptr, showInvitation}},
              {"aShowEditControls", {{}, {}, [e] { EXPECT_FALSE(e->cbShowEditControls->isChecked()); }}},
              {"aAddQuestion", {{"Question Editor"}, {}, [&] {
                                    // The Question Editor is cancelled, so the question count must
                                    // stay as before the sweep.
                                    EXPECT_EQ(e->Survey().GetQuestions()->GetCount(), questions) << "cancelled";
                                }}},
              // The checker stops at " Thnks" typed into the invitation above; Escape there
              // cancels the check, and the box says so.
              {"aSpelling", {{"Spelling"}, {"Information"}, [this] {
                                 // The last box must report that the check was cancelled, since
                                 // Escape is sent to the spelling dialog.
                                 EXPECT_EQ(boxes.shown.back().text, "Spell check cancelled.");
                             }, showInvitation}},
              {"aFormProperties", {{"Form Properties"}, {}, nullptr}},
              {"aMakeDefault", {{}, {"Confirm New Default"}, nullptr, showInvitation}},
              {"aRevertDefault", {{}, {"Confirm Invitation Change"}, nullptr, showInvitation}},
              {"aHelp", {{}, {"Error"}, [this] {
                             // No help pages lie beside the test program, so Help must fail with
                             // this exact box.
                             EXPECT_EQ(boxes.shown.back().text, "Unable to load the help system") << "no help pages beside the test program";
                         }}},
              {"aAbout", {{"About tavlo"}, {}, nullptr}},
              {"tbxColorPallete", {{"Font Color"}, {}, nullptr, selectInvitation}},
              {"aBold", changes("<b>")},
              {"aItalics", changes("<i>")},
              {"aUnderline", changes("<u>")},
              {"aAlignLeft", aligns(1)},
              {"aAlignCenter", aligns(2)},
              {"aAlignRight", aligns(3)},
              {"aBullets", changes("<ul")},
              {"aNumbering", changes("<ol")},
              {"aIncreaseIndent", changes("")},
              {"aDecreaseIndent", changes("")},
              {"aInsertHorizontalLine", changes("<hr")},
              {"aInsertHyperlink", {{"Hyperlink"}, {}, nullptr, selectInvitation}},
              {"aInsertSurveyHyperlink", changes("FEEDBACK FORM URL")},
              // No recipients yet: Send says so and stays on the invitation.
              {"aSendSurvey", {{}, {"Error"}, [&] {
                                   // Without recipients no questionnaire may be published, and the
                                   // editor stays on the invitation tab.
                                   EXPECT_THAT(boxes.shown.back().text, HasSubstr("do not have any recipients"));
                                   EXPECT_EQ(e->pcMain->currentWidget(), e->tsInvitation);
                                   EXPECT_TRUE(service.PublishedIds().empty());
                               }}},
              // The formatting left changes: closing asks, and No leaves the saved draft alone.
              {"aClose", {{}, {"Confirm changes"}, [&] {
                              // Polls because the editor window disappears after the Confirm
                              // changes box is answered.
                              EXPECT_TRUE(WaitFor([] { return Windows<TfrmSurveyEditor>().empty(); }));
                          }}},
          },
          {"aSendSurvey", "aClose"}, nullptr,
          {"aUndo", "aRedo", "aCut", "aCopy", "aPaste", "aSelectAll", "aAddressBook"});
}

TEST_F(EveryCommand, AnswersAndReportMail)
{
    StartProgram();
    TfrmSurveyEditor *editor = NewFromTemplate("Event Feedback", {{"Event Name", "Harvest Fair"}});
    ASSERT_NE(editor, nullptr);
    // Sending publishes the draft once and moves it to the Sent list, where the results can be
    // viewed.
    SendFromEditor(editor, "amy@example.org");
    ASSERT_EQ(service.PublishedIds().size(), 1u);
    ASSERT_TRUE(Select(*Main().SentList(), "Harvest Fair Feedback"));
    auto survey = TZqSurvey4::CreateNew();
    survey->LoadFromFile(Main().SentList()->SelectedEntry()->FileName);
    // The answer field is "zqb" followed by the first question's ID; the scripted answer picks
    // that question's second response by its ID.
    const std::string rating = "zqb" + std::to_string(survey->GetQuestions()->GetQuestion(0)->GetID());
    const std::string good = std::to_string(survey->GetQuestions()->GetQuestion(0)->GetResponses()->GetResponse(1)->GetID());
    // One scripted answer row from the single recipient, so the results grid must show exactly one
    // row.
    service.ScriptAnswers(service.PublishedIds()[0],
                          {AnswersDocument({AnswerRow("20250301120000", "1",
                                                      {{"uniqueid", "amy@example.org"}, {"remoteaddr", "10.0.0.1"}, {rating, good}})},
                                           "20250301120000")});
    // Cleared so that boxes seen while viewing results are counted from here on.
    boxes.shown.clear();
    Main().aViewResults->trigger();
    ASSERT_EQ(Windows<TfrmResultsViewer>().size(), 1u);
    TfrmResultsViewer &v = *Windows<TfrmResultsViewer>().front();
    Activate(&v);
    // Polls until the viewer has loaded and is idle, so the row count is final.
    ASSERT_TRUE(WaitFor([&] { return v.Ready() && !v.Busy(); }));
    ASSERT_EQ(v.dbgMain->model()->rowCount(), 1);

    // Send as e-mail opens the report e-mail window; every command of it is tried there.
    modals.Answer<QDialog>([](QDialog &d) {
        ASSERT_EQ(d.objectName(), "frmAddRecipients");
        QTest::mouseClick(d.findChild<QRadioButton *>("rbToList"), Qt::LeftButton);
        QMetaObject::invokeMethod(&d, "accept");
    });
    modals.Answer<TfrmSendReport>([&](TfrmSendReport &w) { SweepReportMail(w); });
    v.pcMain->setCurrentWidget(v.tsSummary);
    ASSERT_TRUE(v.aSendAsEmail->isEnabled());
    v.aSendAsEmail->trigger();
    EXPECT_TRUE(modals.Done());
    // The one message is from the earlier send, which shows the report window closed without
    // sending.
    EXPECT_EQ(smtp->Messages().size(), 1u) << "closed without sending";
    // Returns a prepare step that shows the given tab of the results window.
    const auto page = [&v](QWidget *shown) { return [&v, shown] { v.pcMain->setCurrentWidget(shown); }; };
    // Commands on the detailed grid need that tab shown, the grid focused and a current cell at
    // row 0.
    const auto onGrid = [&v] {
        v.pcMain->setCurrentWidget(v.tsDetailedResponses);
        v.dbgMain->setFocus();
        v.dbgMain->setCurrentIndex(v.dbgMain->model()->index(0, 0));
    };
    const auto rows = [&v] { return v.dbgMain->model()->rowCount(); };
    // Send as e-mail was tried above through the modal handler, so it is left out; Close goes
    // last.
    Sweep(v,
          {
              {"aExportToCSVFile", {{"Export results to CSV file"}, {}, nullptr, onGrid}},
              {"aPrint", {{"Print"}, {}, nullptr, page(v.tsSummary)}},
              {"aSelectAll", {{}, {}, [&v] { EXPECT_EQ(v.dbgMain->selectionModel()->selectedRows().size(), 1); },
                              onGrid}},
              {"aCopy", {{}, {}, [] {
                             EXPECT_TRUE(QApplication::clipboard()->text().contains("amy@example.org"));
                         }}},
              {"aDeleteResponse", {{}, {"Confirm Delete"}, [&] { EXPECT_EQ(rows(), 1) << "answered No"; }, onGrid}},
              {"aSummaryResults", {{}, {}, [&v] { EXPECT_EQ(v.pcMain->currentWidget(), v.tsSummary); }}},
              {"aDetailedResponses",
               {{}, {}, [&v] { EXPECT_EQ(v.pcMain->currentWidget(), v.tsDetailedResponses); }}},
              {"aResetResults", {{}, {"Confirm Reset"}, [&] { EXPECT_EQ(rows(), 1) << "answered No"; }}},
              {"aRefresh", {{}, {}, [&v] { EXPECT_FALSE(v.Busy()); }}},
              {"aHelp", {{}, {"Error"}, [this] {
                             EXPECT_EQ(boxes.shown.back().text, "Unable to load the help system") << "no help pages beside the test program";
                         }}},
              {"aAbout", {{"About tavlo"}, {}, nullptr}},
              {"aClose", {{}, {}, [this] {
                              // The viewer must both close and drop out of the main window's list
                              // of open viewers.
                              EXPECT_TRUE(WaitFor([] { return Windows<TfrmResultsViewer>().empty(); }));
                              EXPECT_TRUE(Main().OpenViewers.empty());
                          }}},
          },
          {"aClose"}, nullptr, {"aSendAsEmail"});
}

// The commands the lists' links start: Resend opens the sent questionnaire in an editor that
// sends it again without publishing it anew; Delete removes a draft, and a sent questionnaire
// from the service as well.
TEST_F(EveryCommand, ListLinks)
{
    StartProgram();
    TfrmSurveyEditor *editor = NewFromTemplate("Event Feedback", {{"Event Name", "Harvest Fair"}});
    ASSERT_NE(editor, nullptr);
    // The sent questionnaire gives Resend and the Sent list's Delete something to act on.
    SendFromEditor(editor, "amy@example.org");
    MakeDraft("Customer Satisfaction", "Company Name", "Acme");
    TfrmMain &w = Main();
    boxes.shown.clear();

    ASSERT_TRUE(Select(*w.SentList(), "Harvest Fair Feedback"));
    ASSERT_TRUE(w.aResendInvite->isEnabled());
    w.aResendInvite->trigger();
    TfrmSurveyEditor *resend = OnlyEditor();
    ASSERT_NE(resend, nullptr);
    // The editor opens in resend mode with the earlier title and recipients already filled in.
    EXPECT_TRUE(resend->ResendMode);
    EXPECT_EQ(resend->eFormTitle->text(), "Harvest Fair Feedback");
    EXPECT_EQ(resend->memAddresses->toPlainText().trimmed(), "amy@example.org") << "the earlier recipients";
    // The resend editor must be tracked like any other, so closing the program reaches it.
    EXPECT_EQ(w.OpenEditors.size(), 1u) << "closing the program must reach this editor too";
    SendFromEditor(resend, "cy@example.org");
    // Resending goes out as a second message to the new address without publishing the
    // questionnaire again.
    EXPECT_EQ(service.PublishedIds().size(), 1u) << "sent again, not published again";
    ASSERT_EQ(smtp->Messages().size(), 2u) << boxes.All();
    EXPECT_EQ(smtp->Messages().back().recipients, std::vector<std::string>{"cy@example.org"});

    // One case per list: the expected confirmation text, and how many published questionnaires
    // remain after Yes.
    struct Case {
        TSurveyListBox *list;
        const char *title;
        const char *question;
        size_t publishedAfter;
    };
    // Deleting a draft leaves the published count at 1; deleting the sent questionnaire also
    // removes it from the service, leaving 0.
    const Case cases[] = {
        {w.DraftsList(), "Acme Customer Survey", "delete the draft form titled", 1},
        {w.SentList(), "Harvest Fair Feedback", "delete all responses from the server too", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(Select(*c.list, c.title));
        boxes.shown.clear();
        boxes.answers = {idYes};
        w.aDeleteSurvey->trigger();
        ASSERT_EQ(boxes.shown.size(), 1u) << boxes.All();
        EXPECT_EQ(boxes.shown[0].caption, "Confirm Delete");
        EXPECT_THAT(boxes.shown[0].text, HasSubstr(c.question));
        EXPECT_THAT(Titles(*c.list), ::testing::Not(::testing::Contains(std::string(c.title))));
        EXPECT_EQ(service.PublishedIds().size(), c.publishedAfter);
    }
    // With no sent questionnaire left, the main window shows its first page.
    EXPECT_EQ(w.nbMain->currentIndex(), 0) << "the \"no Q&A's yet\" page";
}

// The question dialog's formatting menu and response library.
TEST_F(EveryCommand, QuestionDialogMenus)
{
    StartProgram();
    TfrmSurveyEditor *editor = NewFromTemplate("Event Feedback", {{"Event Name", "Harvest Fair"}});
    ASSERT_NE(editor, nullptr);
    // Everything happens while the Question Editor is modal. The dialog is rejected at the end, so
    // nothing is added to the draft.
    modals.Answer<TfrmQuestionEditor>([&](TfrmQuestionEditor &d) {
        QTest::mouseClick(d.peQuestionText->viewport(), Qt::LeftButton);
        QTest::keyClicks(d.peQuestionText, "Pick one");
        // The library menu is filled by hand because the menu is never opened here.
        d.FillResponseLibraryMenu();  // as the menu does when it opens
        std::vector<QAction *> commands;
        // Only visible, non-separator actions of both popup menus are swept, so hidden entries
        // need no row.
        for (QMenu *menu : {d.popFormatting, d.popResponses})
            for (QAction *a : menu->actions())
                if (!a->isSeparator() && a->isVisible())
                    commands.push_back(a);
        const auto text = [&d] { return QString::fromStdU16String(d.peQuestionText->DocumentHtml()).toStdString(); };
        const auto selectText = [&d] {
            d.peQuestionText->setFocus();
            d.peQuestionText->selectAll();
        };
        // Each formatting row selects the question text first and then looks for its tag in the
        // resulting HTML.
        const auto shows = [&](const char *tag) -> Expected {
            return {{}, {}, [&, tag] { EXPECT_THAT(text(), HasSubstr(tag)); }, selectText};
        };
        std::map<std::string, Expected> table = {
            {"aBold", shows("<b>")},
            {"aItalics", shows("<i>")},
            {"aUnderline", shows("<u>")},
            {"aFont", {{"Select Font"}, {}, nullptr, selectText}},
            {"aInsertHyperlink", {{"Hyperlink"}, {}, nullptr, selectText}},
            {"aInsertPicture", {{"Insert Picture"}, {}, nullptr, selectText}},
            {"aViewNormal", {{}, {}, [&d] { EXPECT_EQ(d.nbEditor->currentIndex(), 0); }}},
            {"aViewSource", {{}, {}, [&d] {
                                 EXPECT_EQ(d.nbEditor->currentIndex(), 1);
                                 EXPECT_TRUE(d.memQuestionText->toPlainText().contains("Pick one"));
                             }}},
        };
        // Each list of the response library fills the choices with its lines.
        const std::string responses = std::string(std::getenv("TAVLO_SOURCE_DIR")) + "/Templates/Responses/";
        // Each file in the response library gets a row keyed by its file stem, which must match
        // its menu entry's name or caption.
        for (const std::filesystem::directory_entry &f : std::filesystem::directory_iterator(responses)) {
            const std::string lines = ReadFileBytes(f.path().string());
            // Prepare clears the choices, so the check sees only the lines this entry filled in,
            // compared after trimming.
            table[f.path().stem().string()] = {
                {}, {}, [&d, lines] {
                    EXPECT_EQ(d.memResponses->toPlainText().trimmed().toStdString(),
                              QString::fromStdString(lines).trimmed().toStdString());
                },
                [&d] { d.memResponses->clear(); }};
        }
        // The dialog is passed as the window to keep, and no command is moved to the end.
        SweepCommands(commands, std::move(table), {}, &d);
        // Rejecting closes the dialog after the sweep, which lets modals.Done below succeed.
        QMetaObject::invokeMethod(&d, "reject");
    });
    Activate(editor);
    // Ctrl+Q opens the Question Editor, which starts the handler above.
    QTest::keyClick(editor, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(modals.Done());
}

}  // namespace
