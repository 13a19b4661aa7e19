// The report e-mail window: what it refuses to send, what it sends through the mail session,
// and reverting to the generated report.

#include <filesystem>
#include <fstream>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/answerswin/report_dialogs.h"
#include "app/answerswin/send_report.h"
#include "app/sending/html_format_bar.h"
#include "engine/questionnaires/local_files.h"
#include "engine/service/data_module.h"
#include "engine/settings/main_settings.h"
#include "platform/settings.h"
#include "platform/qt/html_editor.h"
#include "tests/platform/qt/fake_prompter.h"
#include "tests/questionnaire/model_fixture.h"
#include "tests/support/accessibility_checks.h"
#include "tests/support/mail_people.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/qt_app.h"
#include "tests/support/screen_reader.h"

namespace {

class SendReportTest : public ModelTest {
protected:
    FakePrompter prompter;
    TempDir dir;
    MemoryMailSession session{{Person("Ann Smith", "ann@example.org")}};
    std::string report, edited;

    // Each test starts from a survey titled "Lunch" and saved into the temporary directory. The
    // companion file names are computed only after the save because they are derived from
    // FileName(). The generated report is written last, so every test has one whose body contains
    // "Generated", which tests search for to tell it from an edited report.
    void SetUp() override
    {
        TestApplication();
        m_survey->SetLanguageString(spTitle, "Lunch");
        m_survey->SaveToFile(dir.file("quiz.zqx"));
        report = CompanionFileName(m_survey->FileName(), "rpt.htm");
        edited = CompanionFileName(m_survey->FileName(), "erpt.htm");
        std::ofstream(report) << "<html><body><p>Generated</p></body></html>";
    }

    // Sets up the window in the order it needs: file names and the survey are assigned before
    // LoadReport, and FormActivate runs after the report is loaded. The caller's deps are kept,
    // but transport, session and the recipients question are always overwritten.
    std::unique_ptr<TfrmSendReport> Open(int transport, TSendReportDeps deps = {})
    {
        deps.mailTransport = transport;
        deps.session = &session;
        // The question about adding the invitation's recipients always answers 2. With that answer
        // the first test finds the addresses in the Cc box while To stays empty.
        deps.askAddRecipients = [](QWidget *) { return 2; };
        auto w = std::make_unique<TfrmSendReport>(deps);
        w->RptFileName = report;
        w->ErptFileName = edited;
        w->Survey = m_survey.get();
        w->LoadReport();
        w->FormActivate();
        return w;
    }

    // Text of the most recent box, or empty when none was shown. A test that expects a box then
    // fails on the comparison instead of reading an empty vector.
    std::u16string LastBox() const { return prompter.calls.empty() ? u"" : prompter.calls.back().text; }
};

TEST_F(SendReportTest, SubjectAndInvitationRecipientsOfferedOnce)
{
    // The .adr file beside the survey holds one address per line. The window offers these as the
    // invitation's recipients.
    std::ofstream(ChangeFileExt(m_survey->FileName(), ".adr")) << "ann@example.org\nbob@example.org";
    auto w = Open(mtSmtp);
    EXPECT_EQ(w->eSubject->text(), "Results from Lunch");
    // trimmed() because the box may end in a line break after the last address.
    EXPECT_EQ(w->memCCList->toPlainText().trimmed(), "ann@example.org\nbob@example.org");
    EXPECT_TRUE(w->memToList->toPlainText().isEmpty());
    EXPECT_NE(w->profEditor->toPlainText().indexOf("Generated"), -1);
}

TEST_F(SendReportTest, InvalidSmtpAddressesStopBeforeAnythingIsSaved)
{
    auto w = Open(mtSmtp);
    // Two tokens separated by a semicolon, neither one an address. The expected message lists them
    // in reverse order, "two" before "one", with each line ending in CRLF.
    w->memToList->setPlainText("one; two");
    w->aSendExecute();
    EXPECT_EQ(LastBox(), u"The following error was returned: \r\ntwo is not a valid e-mail address.\r\n"
                         u"one is not a valid e-mail address.\r\n");
    // Addresses are checked before anything is saved, so invalid addresses leave no edited report
    // on disk.
    EXPECT_FALSE(std::filesystem::exists(edited));

    w->memToList->setPlainText("");
    w->aSendExecute();
    EXPECT_EQ(LastBox(), u"You do not have any recipients for this report!");
    // With an empty To box the recipient check comes after the save. The edited report therefore
    // exists even though nothing was sent.
    EXPECT_TRUE(std::filesystem::exists(edited));  // saved before the count is checked
}

// What the recipients' mail reader shows: the report's tables with their header colours and
// alignment, and a French and Japanese title typed over two lines as a one-line subject.
TEST_F(SendReportTest, SmtpReportArrivesAsShownAndSaysToWhom)
{
    std::ofstream(report)
        << "<html><head><style>th { background-color: Gray; color: White; text-align: left; }</style></head>"
           "<body><h1>Caf\xC3\xA9</h1><table border=1><tr><th>Question</th><th>Total<br>Count</th></tr>"
           "<tr><td>Oui</td><td align=\"right\">3</td></tr></table></body></html>";
    m_survey->SetLanguageString(spTitle, "D\xC3\xA9jeuner \xC2\xAB""caf\xC3\xA9\xC2\xBB\r\n\xE6\x98\xBC\xE9\xA3\x9F");
    SmtpPeer peer({});
    TSendReportDeps deps;
    deps.smtp.Server = "127.0.0.1";
    // The window connects to the local peer's port, so the message is captured and parsed rather
    // than delivered anywhere.
    deps.smtp.Port = peer.Port();
    deps.smtp.EmailAddress = "owner@example.org";
    deps.smtp.FullName = "Zo\xC3\xA9 \xE5\xB1\xB1\xE7\x94\xB0";
    auto w = Open(mtSmtp, deps);
    w->memToList->setPlainText("ann@example.org");
    w->memCCList->setPlainText("bob@example.org");
    w->aSendExecute();

    const auto messages = peer.Messages();
    // The peer's log is printed only on failure, to show the exchange that produced no message.
    ASSERT_EQ(messages.size(), 1u) << peer.Log();
    const SmtpPeer::Parsed &mail = messages[0].parsed;
    // The streamed defects.front() is evaluated only when the expectation fails, that is when
    // defects is not empty, so it never reads an empty vector.
    EXPECT_TRUE(mail.defects.empty()) << mail.defects.front();
    EXPECT_EQ(mail.subject, "Results from D\xC3\xA9jeuner \xC2\xAB""caf\xC3\xA9\xC2\xBB \xE6\x98\xBC\xE9\xA3\x9F");
    EXPECT_EQ(mail.fromNames, std::vector<std::string>{"Zo\xC3\xA9 \xE5\xB1\xB1\xE7\x94\xB0"});
    // Each fragment is checked separately so a failure names the fragment and prints the whole
    // body. Together they show that the border attribute gets quoted, the th style becomes
    // bgcolor, font colour and bold markup, and the line break and right alignment survive.
    for (const char *part : {"<table border=\"1\"", "<td bgcolor=\"#808080\"><font color=\"#ffffff\"><b>Question",
                             "<br>Count", "<td align=\"right\">3</td>", "Caf\xC3\xA9"})
        EXPECT_NE(mail.body.find(part), std::string::npos) << part << "\n" << mail.body;
    // The confirmation lists the To address and then the Cc address after a blank line, each
    // preceded by a CRLF.
    EXPECT_EQ(LastBox(), u"The report was sent to:\r\n\r\nann@example.org\r\nbob@example.org");
}

TEST_F(SendReportTest, MapiSendNamesWhoWasLeftOut)
{
    // Logging on before the window is built makes MapiReady true.
    // AFailedMailSessionKeepsTheWindowFromShowing covers the failed logon.
    session.Logon();
    auto w = Open(mtOutlook);
    ASSERT_TRUE(w->MapiReady());
    // Only "Ann Smith" is known to the session. One message is still sent, and the box names the
    // other person with a leading space and a trailing CRLF.
    w->memToList->setPlainText("Ann Smith; Nobody Known");
    w->aSendExecute();
    ASSERT_EQ(session.sent.size(), 1u);
    EXPECT_EQ(session.sent[0].subject, "Results from Lunch");
    EXPECT_NE(session.sent[0].htmlBody.find("Generated"), std::string::npos);
    EXPECT_EQ(LastBox(), u"The report was not sent to the following people:\r\n\r\n Nobody Known\r\n");
}

TEST_F(SendReportTest, RevertDropsTheEditedReportAndItsAddressFile)
{
    std::ofstream(edited) << "<html><body><p>Edited</p></body></html>";
    const std::string adr = ChangeFileExt(edited, ".adr");
    std::ofstream(adr) << "x";
    auto w = Open(mtSmtp);
    EXPECT_NE(w->profEditor->toPlainText().indexOf("Edited"), -1);
    // Yes confirms the revert. Both files are deleted and the editor is reloaded from the
    // generated report.
    prompter.answer = idYes;
    w->aRevertToOriginalExecute();
    EXPECT_FALSE(std::filesystem::exists(edited));
    EXPECT_FALSE(std::filesystem::exists(adr));
    EXPECT_NE(w->profEditor->toPlainText().indexOf("Generated"), -1);
}

// Escape leaves the window as the Close command does: unsaved edits are offered for saving and
// the window's placement is kept for next time.
TEST_F(SendReportTest, EscapeClosesAsTheCloseCommandDoes)
{
    // Both ways of closing run through the same loop body, so they must give identical results.
    const std::pair<const char *, std::function<void(TfrmSendReport &)>> ways[] = {
        {"Close", [](TfrmSendReport &w) { w.aClose->trigger(); }},
        {"Escape", [](TfrmSendReport &w) { QTest::keyClick(&w, Qt::Key_Escape); }},
    };
    for (const auto &[name, closeWindow] : ways) {
        // Each round starts without an edited report and without recorded boxes. This way the
        // first round's save cannot satisfy the second round's checks, and calls[0] is this
        // round's question.
        std::filesystem::remove(edited);
        prompter.calls.clear();
        MemorySettingsStore settings;
        TSendReportDeps deps;
        deps.settings = &settings;
        auto w = Open(mtSmtp, deps);
        w->show();
        // The window must be exposed for the typed keys and the Escape key to reach it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        w->profEditor->setFocus();
        w->profEditor->moveCursor(QTextCursor::End);
        QTest::keyClicks(w->profEditor, " and my note");
        // Yes to "Save before closing" makes the close write the edit to the edited report.
        prompter.answer = idYes;
        closeWindow(*w);
        EXPECT_FALSE(w->isVisible()) << name;
        ASSERT_EQ(prompter.calls.size(), 1u) << name;
        EXPECT_EQ(prompter.calls[0].caption, u"Save before closing") << name;
        // A second window on the same files loads what was saved. It uses default deps, so it does
        // not touch this round's settings store.
        EXPECT_NE(Open(mtSmtp)->profEditor->toPlainText().indexOf("and my note"), -1) << name;  // as saved
        // Placement is stored under kTavloSettingsKey joined with "ReportWriter" by a backslash.
        EXPECT_TRUE(settings.ValueExists(std::string(kTavloSettingsKey) + "\\ReportWriter", "Width")) << name;
    }
}

// A screen reader hears a name for every control (of the window and of the question that offers
// the invitation's recipients), the recipient boxes by their kind; the boxes
// hold addresses, not a document, so Tab goes on from each of them and leaves no tab in it.
TEST_F(SendReportTest, EveryControlHasANameAndTabLeavesTheRecipients)
{
    auto w = Open(mtSmtp);
    w->resize(320, 560);  // narrow: the bars show their buttons for the rest
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // UnnamedControls lists the controls without an accessible name, so an empty list means every
    // control has one.
    EXPECT_EQ(UnnamedControls(w.get()), QStringList());
    const struct {
        QPlainTextEdit *box;
        const char *name;
    } boxes[] = {{w->memToList, "To"}, {w->memCCList, "Cc"}, {w->memBCCList, "Bcc"}};
    for (const auto &b : boxes) {
        EXPECT_EQ(QAccessible::queryAccessibleInterface(b.box)->text(QAccessible::Name), b.name);
        b.box->setFocus();
        // Tab must move focus out of the box without inserting a tab character, as the next two
        // checks show.
        QTest::keyClick(b.box, Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), b.box) << b.name;
        EXPECT_FALSE(b.box->toPlainText().contains('\t')) << b.name;
    }

    // The question that offers the invitation's recipients, too.
    QStringList unnamed{"not looked at"};
    // AskAddRecipientsDialog blocks in a modal loop. This zero-delay timer fires inside that loop,
    // inspects the active modal widget and closes it so the call returns. A failed ASSERT here
    // returns only from the lambda.
    QTimer::singleShot(0, [&] {
        QWidget *question = QApplication::activeModalWidget();
        ASSERT_NE(question, nullptr);
        unnamed = UnnamedControls(question);
        question->close();
    });
    // Called directly instead of through deps.askAddRecipients, so the real question is shown and
    // checked.
    AskAddRecipientsDialog(w.get());
    EXPECT_EQ(unnamed, QStringList());
}

// The window opens on the To box, which is what a screen reader hears first: the recipients come
// before the formatting of the message.
TEST_F(SendReportTest, OpensOnTheToBox)
{
    // Created before the window opens so it hears the first focus announcement.
    ScreenReader reader;
    auto w = Open(mtSmtp);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    EXPECT_EQ(QApplication::focusWidget(), w->memToList);
    // Heard as the control's name followed by its role in parentheses.
    EXPECT_EQ(reader.LastHeard(), "To (text)");
}

// Escape closes the window, and a second Escape meant for the save question must not throw the
// edit away: the real box offers Cancel, which Escape chooses, and the window stays with the edit.
TEST_F(SendReportTest, EscapeOnTheSaveQuestionKeepsTheWindowAndTheEdit)
{
    SetMessagePrompter(nullptr);  // the real box, as the user gets it
    auto w = Open(mtSmtp);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->profEditor->setFocus();
    w->profEditor->moveCursor(QTextCursor::End);
    QTest::keyClicks(w->profEditor, " and my note");
    // Two rounds: each Escape in the editor raises the save question, and Escape on that box must
    // choose Cancel. The window stays, so the second round asks again.
    for (int round = 0; round < 2; ++round) {
        QStringList buttons;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            for (QAbstractButton *b : box->buttons())
                buttons << b->text().remove('&');
            buttons.sort();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        QTest::keyClick(w->profEditor, Qt::Key_Escape);
        EXPECT_EQ(buttons, QStringList({"Cancel", "No", "Yes"})) << round;
        EXPECT_TRUE(w->isVisible()) << round;
    }
    EXPECT_NE(w->profEditor->toPlainText().indexOf("and my note"), -1);
    // Cancel saved nothing, so no edited report was written.
    EXPECT_FALSE(std::filesystem::exists(edited));
    SetMessagePrompter(&prompter);
    // Any later question from this window is answered No.
    prompter.answer = idNo;
}

// A name the mail session cannot resolve is asked about before sending: No leaves the window open
// with nothing sent; Yes tries anyway, says why the report could not be sent, and the window goes.
TEST_F(SendReportTest, UnresolvedNameIsAskedAboutBeforeSending)
{
    // No is tried before Yes, each with a new window on the same session. session.sent stays empty
    // in both rounds.
    for (const int answer : {idNo, idYes}) {
        SCOPED_TRACE(answer == idYes ? "Yes" : "No");
        auto w = Open(mtMapi);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        // "nobody" cannot be resolved by the session, which triggers the question.
        w->memToList->setPlainText("Ann Smith; nobody");
        prompter.calls.clear();
        prompter.answer = answer;
        w->aSendExecute();
        ASSERT_FALSE(prompter.calls.empty());
        EXPECT_EQ(prompter.calls[0].caption, u"MAPI Error Reported");
        EXPECT_TRUE(session.sent.empty());
        // The window stays only after No; after Yes it closes.
        EXPECT_EQ(w->isVisible(), answer == idNo);
        if (answer == idYes) {
            ASSERT_EQ(prompter.calls.size(), 2u);
            // rfind with position 0 returning 0 checks that the text starts with this prefix.
            EXPECT_EQ(prompter.calls[1].text.rfind(
                          u"The following error message was returned while trying to send using MAPI:\r\n\r\n", 0),
                      0u);
            EXPECT_NE(prompter.calls[1].text.find(u"\r\n\r\nYour report may not have been sent."),
                      std::u16string::npos);
        }
    }
}

TEST_F(SendReportTest, AFailedMailSessionKeepsTheWindowFromShowing)
{
    // Logon fails with this message. The window is built directly, without Open, because the
    // failure already shows in the constructor.
    session.failLogon = "no profile";
    TSendReportDeps deps;
    deps.mailTransport = mtMapi;
    deps.session = &session;
    TfrmSendReport w(deps);
    EXPECT_FALSE(w.MapiReady());
    ASSERT_EQ(prompter.calls.size(), 1u);
    // The single box raised by the constructor starts with this prefix.
    EXPECT_EQ(prompter.calls[0].text.rfind(u"The following error was returned while initializing the MAPI", 0), 0u);
}

// Reads the file as bytes and drops every NUL byte. For UTF-16 text made of ASCII characters that
// leaves the plain markup, which is enough for find(); characters outside ASCII would not come
// through intact.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string ascii;  // the edited report is UTF-16; its markup is ASCII
    for (char c : bytes)
        if (c != '\0')
            ascii += c;
    return ascii;
}

TEST_F(SendReportTest, MenuBarOffersTheCommandsWithThePictureItemsHidden)
{
    auto w = Open(mtSmtp);
    ASSERT_NE(w->EmailMenu, nullptr);
    EXPECT_EQ(w->EmailMenu->accessibleName(), "Email Menu");
    struct Item {
        QAction *action;
        const char *menu;
        const char *text;
        const char *shortcut;
        bool visible;
    };
    // The two picture items are hidden. An empty shortcut string gives an empty QKeySequence,
    // meaning no shortcut.
    const Item items[] = {{w->aSave, "&File", "&Save", "Ctrl+S", true},
                          {w->aSend, "&File", "&Send", "", true},
                          {w->aRevertToOriginal, "&File", "Revert to Original Report...", "", true},
                          {w->aClose, "&File", "&Close", "", true},
                          {w->aUndo, "&Edit", "&Undo", "Ctrl+Z", true},
                          {w->aRedo, "&Edit", "&Redo", "Ctrl+Y", true},
                          {w->aCut, "&Edit", "Cu&t", "Ctrl+X", true},
                          {w->aCopy, "&Edit", "&Copy", "Ctrl+C", true},
                          {w->aPaste, "&Edit", "&Paste", "Ctrl+V", true},
                          {w->aSelectAll, "&Edit", "Select &All", "Ctrl+A", true},
                          {w->aFind, "&Edit", "&Find", "F4", true},
                          {w->aFont, "F&ormat", "&Font", "", true},
                          {w->aInsertPicture, "F&ormat", "Insert Picture...", "", false},
                          {w->aBackgroundPicture, "F&ormat", "&Background Picture...", "", false},
                          {w->aBackgroundColor, "F&ormat", "Background Color", "", true},
                          {w->aHelp, "&Help", "Help on tavlo", "F1", true},
                          {w->aAbout, "&Help", "&About", "", true}};
    for (const Item &item : items) {
        SCOPED_TRACE(item.text);
        ASSERT_NE(item.action, nullptr);
        EXPECT_EQ(item.action->text(), item.text);
        EXPECT_EQ(item.action->shortcut(), QKeySequence(item.shortcut));
        EXPECT_EQ(item.action->isVisible(), item.visible);
        QMenu *menu = nullptr;
        // Finds the submenu by its top-level text, mnemonic included. If nothing matches, menu
        // stays null and the ASSERT below stops this item.
        for (QAction *top : w->EmailMenu->actions())
            if (top->text() == item.menu)
                menu = top->menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(menu->actions().contains(item.action));
    }
    EXPECT_FALSE(w->aAbout->isEnabled());  // nobody to show it
}

// The window ends in a status line that says " Ready" and keeps a progress bar hidden in it.
TEST_F(SendReportTest, StatusLineSaysReadyWithItsProgressBarHidden)
{
    auto w = Open(mtSmtp);
    // The status bar and its progress bar are found by object name, and the status text by the
    // first QLabel child.
    auto *status = w->findChild<QStatusBar *>("sbMain");
    ASSERT_NE(status, nullptr);
    auto *text = status->findChild<QLabel *>();
    ASSERT_NE(text, nullptr);
    // The text begins with a space.
    EXPECT_EQ(text->text(), " Ready");
    auto *bar = status->findChild<QProgressBar *>("pbMain");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isHidden());
}

TEST_F(SendReportTest, EditCommandsActOnTheFocusedBox)
{
    auto w = Open(mtSmtp);
    w->show();
    w->activateWindow();
    // Makes the window active and processes events so focus changes take effect. UpdateActions is
    // then called after each focus change to recompute which commands are enabled.
    QApplication::setActiveWindow(w.get());
    QApplication::processEvents();
    w->eSubject->setFocus();
    w->eSubject->selectAll();
    w->UpdateActions();
    EXPECT_TRUE(w->aCut->isEnabled());
    EXPECT_FALSE(w->aRedo->isEnabled());  // redo belongs to the editor alone
    w->aCut->trigger();
    EXPECT_TRUE(w->eSubject->text().isEmpty());
    // Cut on the selected subject moves its whole text to the clipboard.
    EXPECT_EQ(QApplication::clipboard()->text(), "Results from Lunch");
    EXPECT_NE(w->profEditor->toPlainText().indexOf("Generated"), -1);  // the editor is untouched

    w->memCCList->setFocus();
    w->UpdateActions();
    EXPECT_TRUE(w->aPaste->isEnabled());
    EXPECT_FALSE(w->aCopy->isEnabled());  // nothing selected in the Cc box
    w->aPaste->trigger();
    EXPECT_EQ(w->memCCList->toPlainText(), "Results from Lunch");
    // Undo acts on the Cc box, where the paste went, and empties it again.
    w->aUndo->trigger();
    EXPECT_TRUE(w->memCCList->toPlainText().isEmpty());

    w->profEditor->setFocus();
    w->aSelectAll->trigger();
    w->aCopy->trigger();
    // trimmed() because a selected paragraph may copy with a trailing line break.
    EXPECT_EQ(QApplication::clipboard()->text().trimmed(), "Generated");
    w->aCut->trigger();
    EXPECT_TRUE(w->profEditor->toPlainText().isEmpty());
    w->aUndo->trigger();
    EXPECT_TRUE(w->aRedo->isEnabled());
    w->aRedo->trigger();
    EXPECT_TRUE(w->profEditor->toPlainText().isEmpty());
    // The editor's undo and redo did not reach the Cc box.
    EXPECT_EQ(w->memCCList->toPlainText(), "");
    w->hide();
}

TEST_F(SendReportTest, FontBoxesShowAndSetTheEditorsFont)
{
    // One run of Courier at size 4 follows the plain text.
    std::ofstream(report) << "<html><body><p>Plain <font face=\"Courier\" size=\"4\">Typed</font></p></body></html>";
    auto w = Open(mtSmtp);
    EXPECT_EQ(w->FormatBar->fontSizeBox->count(), 5);
    // FindNext selects "Type". Clearing the selection leaves the caret inside the Courier run, and
    // the boxes follow the caret.
    ASSERT_TRUE(w->profEditor->FindNext("Type"));
    QTextCursor c = w->profEditor->textCursor();
    c.clearSelection();
    w->profEditor->setTextCursor(c);
    EXPECT_EQ(w->FormatBar->fontNameBox->currentText(), "Courier");
    EXPECT_EQ(w->FormatBar->fontSizeBox->currentText(), "4");

    struct Case {
        const char *text;
        int size;
    };
    // Text that is no number means 10, which the editor caps at its largest size.
    const Case cases[] = {{"2", 2}, {" 5 ", 5}, {"big", 7}, {"", 7}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        // "Plain" is re-selected in each case, so each size is applied to that word.
        ASSERT_TRUE(w->profEditor->FindNext("Plain"));
        w->FormatBar->FontSizeChosen(k.text);
        EXPECT_EQ(w->profEditor->HtmlFontSize(), k.size);
    }
    ASSERT_TRUE(w->profEditor->FindNext("Plain"));
    w->FormatBar->FontNameChosen("Serif");
    EXPECT_EQ(w->profEditor->FontName(), "Serif");
    // A font change marks the editor as modified.
    EXPECT_TRUE(w->profEditor->Modified());
}

// A font or size chosen for a selection reaches all of it, also when the text at the caret has
// it already.
TEST_F(SendReportTest, ChosenFontReachesTheWholeSelection)
{
    // Each case names the combo box, the text typed into it, and a reader that returns the
    // editor's value as text for comparison.
    const struct {
        const char *box;
        const char *typed;
        QString (*shown)(HtmlEditor &);
    } cases[] = {{"cbFontSize", "4", [](HtmlEditor &e) { return QString::number(e.HtmlFontSize()); }},
                 {"cbFontName", "Courier", [](HtmlEditor &e) { return e.FontName(); }}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.box);
        std::ofstream(report) << "<html><body><p>Plain <font face=\"Courier\" size=\"4\">Typed</font></p></body></html>";
        auto w = Open(mtSmtp);
        // The selection spans both runs with the caret in the Courier size-4 run. The box
        // therefore already shows the value about to be typed, and applying it must not be skipped
        // as "no change".
        ASSERT_TRUE(w->profEditor->FindNext("Plain Ty"));  // the caret ends in "Typed"
        ASSERT_EQ(w->profEditor->HtmlFontSize(), 4);
        ASSERT_EQ(w->profEditor->FontName(), "Courier");
        auto *box = w->findChild<QComboBox *>(c.box);
        ASSERT_NE(box, nullptr);
        box->setFocus();
        // Selects the box's text, types over it, and commits with Return.
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), c.typed);
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        // "Plain" was outside the run that already had the value, so it shows whether the choice
        // reached the whole selection.
        ASSERT_TRUE(w->profEditor->FindNext("Plain"));
        EXPECT_EQ(c.shown(*w->profEditor), c.typed);
    }
}

TEST_F(SendReportTest, PageBackgroundIsKeptWithTheEditedReport)
{
    // Sentinel; the first picture question must replace it with the current picture.
    QString offered = "none yet";
    QString answer = "/pics/bg.jpg";
    bool accept = true;
    TSendReportDeps deps;
    // The colour chooser always returns #ffcc00.
    deps.chooseColor = [](QWidget *, const QColor &) { return QColor("#ffcc00"); };
    // Records the file offered and replaces it with answer only when accepting.
    deps.askBackgroundPicture = [&](QWidget *, QString &file) {
        offered = file;
        if (accept)
            file = answer;
        return accept;
    };
    auto w = Open(mtSmtp, deps);
    w->aBackgroundColor->trigger();
    w->aBackgroundPicture->trigger();
    // No picture is set yet, so the first question offers an empty file.
    EXPECT_EQ(offered, "");
    accept = false;
    w->aBackgroundPicture->trigger();
    EXPECT_EQ(offered, "/pics/bg.jpg");
    EXPECT_EQ(w->profEditor->BackgroundPicture(), "/pics/bg.jpg");  // cancel changes nothing
    w->aSave->trigger();
    const std::string saved = ReadAll(edited);
    // The saved body tag carries the colour and then the picture, in that order.
    EXPECT_NE(saved.find("<body bgcolor=\"#ffcc00\" background=\"/pics/bg.jpg\">"), std::string::npos) << saved;

    // The edited report now exists, so this window loads it instead of the generated one.
    auto again = Open(mtSmtp, deps);  // the edited report comes back with its background
    EXPECT_EQ(again->profEditor->BackgroundColor(), QColor("#ffcc00"));
    EXPECT_EQ(again->profEditor->BackgroundPicture(), "/pics/bg.jpg");
}

TEST_F(SendReportTest, BackgroundPictureDialogBrowsesFromTheTypedFile)
{
    TfrmBGPicture dlg;
    EXPECT_EQ(dlg.windowTitle(), "Background Picture");
    EXPECT_EQ(dlg.btnBrowse->text(), "&Browse...");
    // The first QLabel child is the file label, tied to the file field as its buddy.
    auto *label = qobject_cast<QLabel *>(dlg.findChildren<QLabel *>().value(0));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "&File:");
    EXPECT_EQ(label->buddy(), dlg.eFileName);

    QString title, start, filter, chosen = "/new/b.gif";
    // Replaces the file chooser, records its arguments, and returns chosen.
    dlg.chooseFile = [&](QWidget *, const QString &t, const QString &s, const QString &f) {
        title = t;
        start = s;
        filter = f;
        return chosen;
    };
    dlg.eFileName->setText("/old/a.jpg");
    dlg.btnBrowseClick();
    EXPECT_EQ(title, "Select a Background Picture");
    // Browsing starts from the file typed in the field.
    EXPECT_EQ(start, "/old/a.jpg");
    EXPECT_EQ(filter, "JPEG Images (*.jpg);;GIF Images (*.gif);;All Images (*.jpg *.gif)");
    EXPECT_EQ(dlg.eFileName->text(), "/new/b.gif");
    // An empty result stands for a cancelled choice, and the field keeps its text.
    chosen.clear();  // cancelled: the typed file stays
    dlg.btnBrowseClick();
    EXPECT_EQ(dlg.eFileName->text(), "/new/b.gif");
}

}  // namespace
