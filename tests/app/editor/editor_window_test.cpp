/*
 * Drives the questionnaire editor window and its question dialog through fakes. FakeHost supplies
 * settings, folders and a shared question clipboard, and records saves and closes. FakePreview
 * records the pages and links the preview was told to show, and FakeDialog answers the question
 * dialog as a test scripts it. Make() builds a new editor from these fakes and from the fixture
 * fields as they stand at that moment, so tests set those fields before calling it. Tests then act
 * through actions, slots and keys, and check the files written in a temporary surveys folder, the
 * prompter's messages and widget states. A closed editor frees itself, so tests that close it
 * release the owning pointer instead of resetting it.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextCursor>
#include <QSignalSpy>
#include <QTimer>
#include <QToolBar>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "engine/htmlfiles/editor_html_files.h"
#include "engine/questionnaires/local_files.h"
#include "engine/questionnaires/preview_commands.h"
#include "engine/settings/main_settings.h"
#include "foundation/exceptions.h"
#include "app/editor/editor_window.h"
#include "app/editor/question_dialog.h"
#include "app/editor/question_editing.h"
#include "app/sending/sending_dialogs.h"
#include "platform/mail_session.h"
#include "platform/settings.h"
#include "platform/qt/html_editor.h"
#include "platform/qt/spell_checker.h"
#include "questionnaire/survey.h"
#include "tests/engine/invitations/sending_fixture.h"
#include "tests/platform/qt/fake_prompter.h"
#include "tests/support/accessibility_checks.h"
#include "tests/support/keyboard_checks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_fits.h"
#include "tests/support/qt_app.h"
#include "tests/support/screen_reader.h"

namespace {

// Creates <folder>/Surveys up front so that saves have a place to go. The clipboard is one empty
// survey per host, which every editor made by the same fixture shares.
class FakeHost : public IEditorHost {
public:
    explicit FakeHost(const std::string &folder) : surveys(folder + "/Surveys")
    {
        std::filesystem::create_directories(surveys);
        // The templates delivered with the program, from the source tree (wherever the test
        // runs from).
        const char *source = std::getenv("TAVLO_SOURCE_DIR");
        // Without TAVLO_SOURCE_DIR this is ./Templates, relative to the working directory.
        templates = std::string(source ? source : ".") + "/Templates";
        clipboard = TZqSurvey4::CreateNew();
    }
    const TMainSettings &Settings() const override { return settings; }
    std::string SurveysFolder() const override { return surveys; }
    std::string TemplatesFolder() const override { return templates; }
    TZqSurvey4 &QuestionClipboard() override { return *clipboard; }
    // Counted per call, so two saves give 2.
    void SurveySaved() override { ++saves; }
    // Appends the file name the editor reports on closing; tests check both how many closes there
    // were and the name.
    void EditorClosed(const std::string &fileName) override { closed.push_back(fileName); }
    // Null unless a test supplies a store, as the maximised-window test does.
    SettingsStore *Store() override { return store; }

    TMainSettings settings;
    std::string surveys;
    std::string templates;
    std::unique_ptr<TZqSurvey4> clipboard;
    SettingsStore *store = nullptr;
    int saves = 0;
    std::vector<std::string> closed;
};

// The widget is created as a child of the parent the editor passes, so Qt frees it with the
// editor. ShowFile records "file#anchor", and FocusLink gives the widget the keyboard and records
// the link. Tests set busy to delay showing.
class FakePreview : public IPreviewPane {
public:
    explicit FakePreview(QWidget *parent) : widget(new QWidget(parent)) {}
    QWidget *Widget() override { return widget; }
    void ShowFile(const std::string &fileName, const std::string &anchor) override
    {
        shown.push_back(fileName + "#" + anchor);
    }
    bool IsBusy() const override { return busy; }
    void FocusLink(const std::string &href) override
    {
        widget->setFocus();
        focused.push_back(href);
    }

    QWidget *widget;
    std::vector<std::string> shown;
    std::vector<std::string> focused;  // the links the keyboard was put on, in order
    bool busy = false;
};

// Answers the question dialog as a script says.
class FakeDialog : public IQuestionDialog {
public:
    // Counts every run and copies the data as the editor offered it before any scripted edit.
    // Returning false acts as Cancel, and edit is then never applied.
    bool Execute(TQuestionDialogData &data) override
    {
        ++runs;
        seen = data;
        if (!ok)
            return false;
        if (edit)
            edit(data);
        return true;
    }
    bool ok = true;
    int runs = 0;
    TQuestionDialogData seen;
    std::function<void(TQuestionDialogData &)> edit;
};

class EditorWindowTest : public ::testing::Test {
protected:
    // dir is declared before host, so the temporary folder exists when host uses its path. The
    // default transport is SMTP unless a test changes it.
    EditorWindowTest() : host(dir.path().string())
    {
        TestApplication();
        host.settings.MailTransport = mtSmtp;
    }

    // The mail session, dictionary folders, service settings and service factory are copied into
    // deps now, so later changes to them do not reach this window. The printer callbacks call
    // through this, so a test can swap printerAsked after Make. preview is set when the window
    // asks for its pane.
    TfrmSurveyEditor &Make()
    {
        TSurveyEditorDeps deps;
        deps.host = &host;
        deps.questionDialog = &dialog;
        deps.createPreview = [this](QWidget *parent) {
            auto pane = std::make_unique<FakePreview>(parent);
            preview = pane.get();
            return pane;
        };
        deps.mail = mail;
        deps.dictionaryFolders = dictionaryFolders;
        deps.serviceSettings = serviceSettings;
        deps.createService = createService;
        deps.askPrinter = [this](QWidget *parent, QPrinter &p) { return printerAsked(parent, p); };
        deps.setUpPrinter = [this](QWidget *parent, QPrinter &p) { return printerSetUp(parent, p); };
        window.reset(new TfrmSurveyEditor(std::move(deps)));
        return *window;
    }

    // Returns the ID the list gave the added question, looked up through the index Add returns.
    int AddQuestion(TfrmSurveyEditor &w, TZqQStyle style = qsText)
    {
        auto q = TZqQuestion4::CreateNew();
        q->SetStyle(style);
        TZqQuestionList4 *list = w.Survey().GetQuestions();
        return list->GetQuestion(list->Add(*q))->GetID();
    }

    // A signed-in owner who sends no mail: Send only publishes, through `service`.
    void PublishOnlyThrough(FakePublishService &service)
    {
        host.settings.MailTransport = mtManual;
        host.settings.Account = {"owner@example.org", "pw", "", "", "sub1", 12};
        createService = [&service](const TavloSvcSettings &) -> std::unique_ptr<TavloSvcSoap> {
            return std::make_unique<ForwardingService>(service);
        };
    }

    // Declared first: members are built in declaration order, and host's constructor reads
    // dir.path().
    TempDir dir;
    FakeHost host;
    FakeDialog dialog;
    FakePrompter prompter;
    FakePreview *preview = nullptr;
    MailSession *mail = nullptr;
    std::vector<std::string> dictionaryFolders;  // empty: the system's
    std::function<TavloSvcSettings()> serviceSettings;
    // By default both printer callbacks report that the user cancelled.
    std::function<bool(QWidget *, QPrinter &)> printerAsked = [](QWidget *, QPrinter &) { return false; };
    std::function<bool(QWidget *, QPrinter &)> printerSetUp = [](QWidget *, QPrinter &) { return false; };
    TServiceFactory createService;
    std::unique_ptr<TfrmSurveyEditor> window;
};

TEST_F(EditorWindowTest, FirstSaveNamesFilesByStampAndReusesThem)
{
    TfrmSurveyEditor &w = Make();
    w.memAddresses->setPlainText("a@example.com");
    w.SaveSurvey();
    const std::string file = w.SurveyFileName();
    const std::string base = std::filesystem::path(file).stem().string();
    EXPECT_EQ(base.size(), 17u);
    EXPECT_EQ(std::filesystem::path(file).parent_path().string(), host.surveys);
    EXPECT_TRUE(std::filesystem::exists(host.surveys + "/" + base + ".htm"));
    EXPECT_TRUE(std::filesystem::exists(host.surveys + "/" + base + ".adr"));
    w.SaveSurvey();
    EXPECT_EQ(w.SurveyFileName(), file);
    EXPECT_EQ(host.saves, 2);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(host.surveys),
                            std::filesystem::directory_iterator()),
              3);
}

// With manual transport only the document is written, and the invitation area shows its page 1.
TEST_F(EditorWindowTest, ManualTransportWritesOnlyTheDocument)
{
    host.settings.MailTransport = mtManual;
    TfrmSurveyEditor &w = Make();
    w.SaveSurvey();
    const std::string file = w.SurveyFileName();
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(ChangeFileExt(file, ".htm")));
    EXPECT_FALSE(std::filesystem::exists(ChangeFileExt(file, ".adr")));
    w.UpdateControls();
    EXPECT_EQ(w.nbInvitation->currentIndex(), 1);
}

// window.reset() frees the first editor before a second one loads the saved file. Loading fills
// the boxes without counting as an edit. A template that is not installed leaves the box
// unselected (-1).
TEST_F(EditorWindowTest, LoadFromSurveyFillsBoxesWithoutMarkingChanges)
{
    TfrmSurveyEditor &w = Make();
    w.Survey().SetLanguageString(spTitle, "Picnic");
    w.Survey().SetLanguageString(spComments, "Come along");
    w.Survey().SetLanguageString(spDisplayTemplateFilename, "missing_template");
    w.memAddresses->setPlainText("x@y.z\nq@r.s");
    w.SaveSurvey();
    const std::string file = w.SurveyFileName();
    window.reset();

    TfrmSurveyEditor &again = Make();
    again.LoadSurveyFile(file);
    again.LoadFromSurvey();
    EXPECT_EQ(again.eFormTitle->text(), "Picnic");
    EXPECT_EQ(again.eSubject->text(), "Come along");
    EXPECT_EQ(again.memAddresses->toPlainText(), "x@y.z\nq@r.s");
    EXPECT_EQ(again.cmbDisplayTemplates->currentIndex(), -1);
    EXPECT_FALSE(again.HasChanges());
}

// The recipient box grows with its lines as they are shown, wrapped ones included, then scrolls.
TEST_F(EditorWindowTest, AddressBoxGrowsWithItsLinesThenScrolls)
{
    // processEvents lets the layout settle before each height is read. Heights go 33, 43, 57 for
    // one to three lines, then stop at 71 with the scroll bar on from four lines. A single long
    // line wrapped many times also stops at 71, and emptying the box returns it to 33.
    TfrmSurveyEditor &w = Make();
    w.resize(700, 600);
    w.show();
    w.pcMain->setCurrentWidget(w.tsInvitation);
    QPlainTextEdit *box = w.memAddresses;
    struct Case {
        QString text;
        int height;
        bool scrolls;
    };
    QString many;
    for (int i = 0; i < 40; ++i)
        many += QString("guest%1@example.org; ").arg(i);
    const Case cases[] = {{"a@example.org", 33, false},
                          {"a@example.org\nb@example.org", 43, false},
                          {"a@example.org\nb@example.org\nc@example.org", 57, false},
                          {"a\nb\nc\nd", 71, true},
                          {many, 71, true},  // one long line, wrapped many times
                          {"", 33, false}};
    for (const Case &c : cases) {
        box->setPlainText(c.text);
        QApplication::processEvents();
        EXPECT_EQ(box->height(), c.height) << c.text.toStdString();
        EXPECT_EQ(box->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn, c.scrolls) << c.text.toStdString();
    }
}

// Printer Setup changes the printer the print dialog then starts from; the invitation goes to
// the printer or PDF file chosen there, and a printer that cannot print is said.
TEST_F(EditorWindowTest, PrintUsesThePrinterSetUpAndSaysWhenItCannotPrint)
{
    // Printer Setup turns the page to landscape. The print dialog records whether it started from
    // that orientation, then sends the output to a PDF in the temporary folder.
    printerSetUp = [](QWidget *, QPrinter &p) {
        p.setPageOrientation(QPageLayout::Landscape);
        return true;
    };
    const std::string pdf = dir.file("invitation.pdf");
    bool landscapeInDialog = false;
    printerAsked = [&](QWidget *, QPrinter &p) {
        landscapeInDialog = p.pageLayout().orientation() == QPageLayout::Landscape;
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(pdf));
        return true;
    };
    TfrmSurveyEditor &w = Make();
    w.pcMain->setCurrentWidget(w.tsInvitation);
    // A zero-delay timer fires only once the print-choice dialog's modal loop is running, because
    // trigger() blocks until that dialog closes. It checks that the invitation is preselected
    // while the invitation page is current, then clicks Button1 and accepts.
    auto answerChoice = [] {
        QTimer::singleShot(0, [] {
            auto *dlg = dynamic_cast<TfrmPrintSelection *>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            EXPECT_TRUE(dlg->rbInvitation->isChecked());
            dlg->findChild<QPushButton *>("Button1")->click();
            dlg->accept();
        });
    };
    answerChoice();
    w.aPrint->trigger();
    EXPECT_TRUE(landscapeInDialog);
    EXPECT_GT(std::filesystem::file_size(pdf), 0u);
    EXPECT_TRUE(prompter.calls.empty());

    // A PDF path in a folder that does not exist gives exactly one message, which quotes the path.
    printerAsked = [](QWidget *, QPrinter &p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName("/nonexistent-folder/invitation.pdf");
        return true;
    };
    answerChoice();
    w.aPrint->trigger();
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].text, u"The PDF file \"/nonexistent-folder/invitation.pdf\" could not be written.");
}

// Each block builds its own editor. With nothing modified ConfirmSave asks nothing. With only the
// invitation modified it asks once with Yes, No and Cancel, and Yes is the default because neither
// the second- nor third-button default flag is set. Answering No returns true and leaves the
// document unsaved.
TEST_F(EditorWindowTest, ClosePromptsOnlyOnChanges)
{
    {
        TfrmSurveyEditor &w = Make();
        w.Survey().SetModified(false);
        w.profEditor->SetModified(false);
        EXPECT_TRUE(w.ConfirmSave());
        EXPECT_TRUE(prompter.calls.empty());
    }
    {
        TfrmSurveyEditor &w = Make();
        w.Survey().SetModified(false);
        w.profEditor->SetModified(true);
        prompter.answer = idNo;
        EXPECT_TRUE(w.ConfirmSave());
        ASSERT_EQ(prompter.calls.size(), 1u);
        EXPECT_EQ(prompter.calls[0].caption, u"Confirm changes");
        EXPECT_EQ(prompter.calls[0].text, u"Would you like to save the changes to:\r\r(Untitled)?");
        EXPECT_EQ(prompter.calls[0].flags & 0xFu, unsigned(mbYesNoCancel));
        EXPECT_EQ(prompter.calls[0].flags & (mbDefButton2 | mbDefButton3), 0u);  // Yes is the default
        EXPECT_TRUE(w.SurveyFileName().empty());
    }
}

// Escape closes the editor, and a second Escape meant for the question must not throw the change
// away: the real box offers Cancel, which Escape chooses, and the editor stays with the change.
TEST_F(EditorWindowTest, EscapeOnTheCloseQuestionKeepsTheEditorAndTheChange)
{
    // Uses the real message box, as a user sees it, instead of the prompter.
    SetMessagePrompter(nullptr);  // the real box, as the user gets it
    TfrmSurveyEditor &w = Make();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.eFormTitle->setFocus();
    QTest::keyClicks(w.eFormTitle, "Kept");
    QStringList buttons;
    QString text;
    int boxes = 0;
    // Queued before the key press, so it runs inside the box's own modal loop. It records the text
    // and the button labels with '&' removed and sorted, then answers with Escape. If no box is
    // open, nothing is counted.
    auto answerWithEscape = [&] {
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            ++boxes;
            text = box->text();
            buttons.clear();
            for (QAbstractButton *b : box->buttons())
                buttons << b->text().remove('&');
            buttons.sort();
            QTest::keyClick(box, Qt::Key_Escape);
        });
    };
    // Two rounds: each Escape in the editor asks the question again, and Escape on the box must
    // leave the editor open each time.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        answerWithEscape();
        QTest::keyClick(w.eFormTitle, Qt::Key_Escape);  // the editor's Close
        ASSERT_EQ(boxes, round + 1);
        EXPECT_EQ(buttons, QStringList({"Cancel", "No", "Yes"}));
        EXPECT_EQ(text, "Would you like to save the changes to:\n\nKept?");
        if (!w.isVisible()) {
            // A closed editor frees itself later, so the pointer is released to avoid deleting it
            // twice.
            window.release()->deleteLater();  // closed, it frees itself
            FAIL() << "the editor closed in round " << round;
        }
    }
    EXPECT_EQ(w.eFormTitle->text(), "Kept");
    EXPECT_TRUE(w.HasChanges());
    EXPECT_TRUE(w.SurveyFileName().empty());
    SetMessagePrompter(&prompter);
}

// A screen reader hears a name for every control of both pages, the menu bar and the status bar.
TEST_F(EditorWindowTest, EveryControlHasAName)
{
    TfrmSurveyEditor &w = Make();
    // At 400 wide the formatting bar shows its extension button, which then also has to be named.
    w.resize(400, 500);  // narrow: the formatting bar shows its button for the rest
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (QWidget *page : {w.tsQuestions, w.tsInvitation}) {
        w.pcMain->setCurrentWidget(page);
        EXPECT_EQ(UnnamedControls(&w), QStringList()) << page->objectName().toStdString();
    }
    EXPECT_FALSE(w.statusBar()->accessibleName().isEmpty());
}

// The recipients are a list, not a document: Tab goes on to the subject. The invitation is a
// document and keeps Tab, but Ctrl+Tab leaves it (and Ctrl+Shift+Tab goes back).
TEST_F(EditorWindowTest, TabLeavesTheRecipientsAndCtrlTabTheInvitation)
{
    // Tab in the recipients moves on to the subject and types no tab character. Tab in the
    // invitation types a tab and keeps the keyboard. Ctrl+Tab and Ctrl+Shift+Tab move focus out
    // without changing the text or the page.
    TfrmSurveyEditor &w = Make();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.pcMain->setCurrentWidget(w.tsInvitation);
    w.memAddresses->setFocus();
    QTest::keyClick(w.memAddresses, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w.eSubject);
    EXPECT_FALSE(w.memAddresses->toPlainText().contains('\t'));

    w.profEditor->setFocus();
    QTest::keyClick(w.profEditor, Qt::Key_Tab);
    EXPECT_TRUE(w.profEditor->toPlainText().contains('\t'));
    EXPECT_EQ(QApplication::focusWidget(), w.profEditor);
    const QString before = w.profEditor->toPlainText();
    QTest::keyClick(w.profEditor, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_NE(QApplication::focusWidget(), w.profEditor);
    EXPECT_EQ(w.pcMain->currentWidget(), w.tsInvitation);  // the focus moved, not the page
    w.profEditor->setFocus();
    QTest::keyClick(w.profEditor, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NE(QApplication::focusWidget(), w.profEditor);
    EXPECT_EQ(w.profEditor->toPlainText(), before);
}

// Reverting to the default invitation replaces the user's invitation, so it is a change like any
// other: closing offers it for saving, and saving puts the default text into the invitation file.
TEST_F(EditorWindowTest, RevertToDefaultInvitationIsOfferedForSaving)
{
    // Starts from a saved editor with its own invitation. Answering Yes to the revert question
    // counts as a change: Save becomes enabled and Close asks about saving. The saved .htm is read
    // into a separate editor to check that it holds the default text and not the user's words.
    TfrmSurveyEditor &w = Make();
    w.profEditor->SetDocumentHtml(u"<html><body><p>My own words</p></body></html>");
    w.SaveSurvey();
    ASSERT_FALSE(w.HasChanges());
    w.pcMain->setCurrentWidget(w.tsInvitation);
    w.UpdateControls();
    ASSERT_TRUE(w.aRevertDefault->isEnabled());
    prompter.answer = idYes;
    w.aRevertDefault->trigger();
    EXPECT_EQ(prompter.calls.back().caption, u"Confirm Invitation Change");

    EXPECT_TRUE(w.aSaveSurvey->isEnabled());
    EXPECT_TRUE(w.ConfirmSave());
    EXPECT_EQ(prompter.calls.back().caption, u"Confirm changes");
    HtmlEditor saved;
    HtmlEditorDocument<IEditorHtmlDocument> doc(saved);
    LoadEditorHtml(doc, ChangeFileExt(w.SurveyFileName(), ".htm"));
    EXPECT_NE(saved.toPlainText().indexOf("take a few minutes"), -1);
    EXPECT_EQ(saved.toPlainText().indexOf("My own words"), -1);
}

// The surveys folder does not exist, so the save chosen with Yes fails. The second message is an
// error, and ConfirmSave returns false so the window stays open.
TEST_F(EditorWindowTest, FailedSaveOnCloseKeepsTheWindow)
{
    host.surveys = dir.file("no/such/folder");
    TfrmSurveyEditor &w = Make();
    w.Survey().SetModified(true);
    prompter.answer = idYes;
    EXPECT_FALSE(w.ConfirmSave());
    ASSERT_EQ(prompter.calls.size(), 2u);
    EXPECT_EQ(prompter.calls[1].caption, u"Error");
}

TEST_F(EditorWindowTest, SessionEndKeepsUnsavedChangesInTheDraftWithoutAsking)
{
    // The title is typed but its timer never fires, and the invitation and recipients are edited
    // too. CloseKeepingChanges must save all of this without asking, even with a prompter ready to
    // answer No.
    TfrmSurveyEditor &w = Make();
    w.show();
    w.FormActivate();
    w.eFormTitle->setText("Staff lunch");  // closed before the title timer went off
    w.memAddresses->setPlainText("a@example.com");
    w.profEditor->moveCursor(QTextCursor::End);
    w.profEditor->insertPlainText("See you at noon");  // an invitation edit
    w.Survey().SetModified(true);
    prompter.answer = idNo;  // a box that nobody answers at log-out must not decide

    EXPECT_TRUE(w.CloseKeepingChanges());
    EXPECT_TRUE(prompter.calls.empty());
    ASSERT_EQ(host.closed.size(), 1u);
    const std::string file = host.closed[0];
    ASSERT_FALSE(file.empty()) << "the changes went to a new draft";
    auto saved = TZqSurvey4::CreateNew();
    saved->LoadFromFile(file);
    EXPECT_EQ(saved->GetLanguageString(spTitle), "Staff lunch");
    EXPECT_TRUE(std::filesystem::exists(ChangeFileExt(file, ".adr")));
    // The invitation is stored as UTF-16 beside the document.
    const std::string htm = ReadFileBytes(ChangeFileExt(file, ".htm"));
    // The .htm bytes are read as char16_t in the machine's own byte order; size / 2 gives the
    // number of UTF-16 units.
    const std::u16string invitation(reinterpret_cast<const char16_t *>(htm.data()), htm.size() / 2);
    EXPECT_NE(invitation.find(u"See you at noon"), std::u16string::npos);
    // Released rather than reset because the closed editor frees itself.
    window.release();  // it frees itself
}

TEST_F(EditorWindowTest, MaximizedEditorOpensMaximizedAgain)
{
    // The first editor is closed maximised with No answered to any save question. sendPostedEvents
    // then runs its deferred deletion before a second editor, reading the same store, is shown.
    MemorySettingsStore store;
    host.store = &store;
    {
        TfrmSurveyEditor &w = Make();
        prompter.answer = idNo;
        w.showMaximized();
        ASSERT_TRUE(w.close());
        window.release();  // it frees itself
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TfrmSurveyEditor &again = Make();
    again.ShowWindow();
    EXPECT_TRUE(again.isMaximized());
}

TEST_F(EditorWindowTest, QuestionLimitAndResendMode)
{
    TfrmSurveyEditor &w = Make();
    // At limit 5, five text questions plus an HTML header disable Add and show the questions page
    // (index 1). Deleting one text question leaves four plus the header, and Add is enabled again.
    host.settings.QuestionLimit = 5;
    for (int i = 0; i < 5; ++i)
        AddQuestion(w);
    AddQuestion(w, qsHtmlHeader);
    w.UpdateControls();
    EXPECT_FALSE(w.aAddQuestion->isEnabled());
    EXPECT_EQ(w.nbQuestions->currentIndex(), 1);
    w.Survey().GetQuestions()->Delete(0);
    w.UpdateControls();
    EXPECT_TRUE(w.aAddQuestion->isEnabled());

    // Sent again, the questions are fixed: greyed out, but not for the limit.
    AddQuestion(w);
    // In resend mode, raising the limit to 50 still leaves adding disabled, without the limit's
    // tooltip and with the status bar at " Ready". Edit controls, title and template box are off
    // as well.
    w.ResendMode = true;
    w.UpdateControls();
    host.settings.QuestionLimit = 50;
    w.QuestionLimitChanged();
    EXPECT_FALSE(w.aAddQuestion->isEnabled());
    EXPECT_FALSE(w.btnAddQuestion->isEnabled());
    EXPECT_TRUE(w.btnAddQuestion->toolTip().isEmpty());
    EXPECT_EQ(w.sbMainText->text(), " Ready");
    EXPECT_FALSE(w.aShowEditControls->isChecked());
    EXPECT_FALSE(w.eFormTitle->isEnabled());
    EXPECT_FALSE(w.cmbDisplayTemplates->isEnabled());
}

TEST_F(EditorWindowTest, EmptyDocumentShowsTheEmptyPage)
{
    // With no questions the notebook shows page 0.
    TfrmSurveyEditor &w = Make();
    w.UpdateControls();
    EXPECT_EQ(w.nbQuestions->currentIndex(), 0);
}

// The preview is written to preview.html in the surveys folder and shown at the anchor
// "Question<id>".
TEST_F(EditorWindowTest, PreviewIsWrittenAndShownWithAnchor)
{
    TfrmSurveyEditor &w = Make();
    const int id = AddQuestion(w);
    w.RefreshPreview("Question" + std::to_string(id));
    ASSERT_FALSE(preview->shown.empty());
    EXPECT_EQ(preview->shown.back(), host.surveys + "/preview.html#Question" + std::to_string(id));
    EXPECT_TRUE(std::filesystem::exists(host.surveys + "/preview.html"));
}

// While the pane is busy nothing is shown. Once its load finishes the pending page is shown
// exactly once, with its anchor.
TEST_F(EditorWindowTest, BusyPreviewShowsTheNewPageWhenLoaded)
{
    TfrmSurveyEditor &w = Make();
    preview->busy = true;
    w.RefreshPreview("Question0");
    EXPECT_TRUE(preview->shown.empty());
    preview->busy = false;
    preview->OnLoadFinished();
    ASSERT_EQ(preview->shown.size(), 1u);
    EXPECT_EQ(preview->shown[0], host.surveys + "/preview.html#Question0");
}

TEST_F(EditorWindowTest, FailedPreviewArmsOneRetryAndKeepsTheTemplateName)
{
    // A templates folder without the question stylesheet makes every preview fail; a missing
    // display template alone would only fall back to the built-in page.
    host.templates = (dir.path() / "NoTemplates").string();
    std::filesystem::create_directories(host.templates + "/Display");
    TfrmSurveyEditor &w = Make();
    w.Survey().SetLanguageString(spDisplayTemplateFilename, "not_installed");
    w.LoadDisplayTemplates();
    // The failed preview arms tmrPreview. Running its handler once leaves it stopped, so there is
    // a single retry, and the document keeps the template name it had.
    w.RefreshPreview();
    EXPECT_TRUE(w.tmrPreview->isActive());
    w.tmrPreviewTimer();
    EXPECT_FALSE(w.tmrPreview->isActive());
    EXPECT_EQ(w.Survey().GetLanguageString(spDisplayTemplateFilename), "not_installed");
}

TEST_F(EditorWindowTest, EveryMenuCommandHasAnAccessKey)
{
    TfrmSurveyEditor &w = Make();
    // Lists every menu entry without an access key; an empty list passes.
    EXPECT_EQ(MenuEntriesWithoutAccessKeys(w.menuBar()), QStringList());
}

// A screen reader names the menu bar the way the toolbar beside it is named.
TEST_F(EditorWindowTest, MenuBarCarriesItsName)
{
    TfrmSurveyEditor &w = Make();
    EXPECT_EQ(w.menuBar()->accessibleName(), "Questionnaire Editor Menu");
}

// Without a dictionary, Spelling says which one is missing and every place it was looked for,
// and the questionnaire stays as it was.
TEST_F(EditorWindowTest, SpellingWithoutADictionarySaysWhichAndWhereItLooked)
{
    // The first folder holds only the .aff half of en_US and the second does not exist. The
    // message must name the language, both folders and the hunspell-en-us package, and the
    // misspelled title stays unchanged.
    const std::string first = (dir.path() / "dictionaries").string();
    const std::string second = (dir.path() / "more-dictionaries").string();
    std::filesystem::create_directories(first);
    // Half a dictionary is no dictionary.
    std::ofstream(first + "/en_US.aff") << "SET UTF-8\n";
    dictionaryFolders = {first, second};
    TfrmSurveyEditor &w = Make();
    w.FormActivate();
    w.eFormTitle->setText("Lunhc");
    // Runs the title timer by hand so the typed title is in the document before spelling starts.
    w.tmrTitleTimer();
    prompter.calls.clear();
    w.aSpelling->trigger();
    ASSERT_EQ(prompter.calls.size(), 1u);
    const std::string text(prompter.calls[0].text.begin(), prompter.calls[0].text.end());
    EXPECT_EQ(prompter.calls[0].caption, u"Information");
    EXPECT_NE(text.find("en_US"), std::string::npos) << text;
    EXPECT_NE(text.find(first), std::string::npos) << text;
    EXPECT_NE(text.find(second), std::string::npos) << text;
    EXPECT_NE(text.find("hunspell-en-us"), std::string::npos) << text;
    EXPECT_EQ(w.eFormTitle->text(), "Lunhc");
}

// Spelling of the invitation ends saying how it ended: run to its end it is complete, left with
// Escape it is cancelled, not told as a success.
TEST_F(EditorWindowTest, InvitationSpellingSaysWhetherItWasCancelled)
{
    // Skips on machines without an en_US dictionary, since the checker needs a real one.
    if (SpellChecker::FindDictionary().empty())
        GTEST_SKIP() << "no en_US dictionary installed";
    const struct {
        const char *how;
        std::function<void(QWidget &spelling)> answer;
        const char16_t *said;
    } cases[] = {
        {"Ignore",
         [](QWidget &spelling) {
             for (QPushButton *button : spelling.findChildren<QPushButton *>())
                 if (button->text() == "&Ignore")
                     button->click();
         },
         u"Spell check complete."},
        {"Escape", [](QWidget &spelling) { QTest::keyClick(&spelling, Qt::Key_Escape); }, u"Spell check cancelled."},
    };
    for (const auto &c : cases) {
        TfrmSurveyEditor &w = Make();
        w.pcMain->setCurrentWidget(w.tsInvitation);
        w.profEditor->setPlainText("Thnks for coming");
        prompter.calls.clear();
        bool asked = false;
        // Runs inside the spelling dialog's modal loop. If the scripted answer leaves the dialog
        // open, it is closed so the test fails instead of hanging.
        QTimer::singleShot(0, [&] {
            QWidget *spelling = QApplication::activeModalWidget();
            ASSERT_NE(spelling, nullptr);
            asked = true;
            c.answer(*spelling);
            if (QApplication::activeModalWidget() == spelling)
                spelling->close();  // not answered: the test fails, and must not hang
        });
        w.aSpelling->trigger();
        EXPECT_TRUE(asked) << c.how;
        ASSERT_EQ(prompter.calls.size(), 1u) << c.how;
        EXPECT_EQ(prompter.calls[0].text, c.said) << c.how;
    }
}

// Choosing a listed template stores its shown text. A template that is not installed leaves the
// box at -1, and the next change handler then stores "".
TEST_F(EditorWindowTest, TemplateBoxStoresWhatItShows)
{
    TfrmSurveyEditor &w = Make();
    w.LoadDisplayTemplates();
    ASSERT_GT(w.cmbDisplayTemplates->count(), 0);
    const QString first = w.cmbDisplayTemplates->itemText(0);
    w.cmbDisplayTemplates->setCurrentIndex(0);
    w.cmbDisplayTemplatesChange();
    EXPECT_EQ(w.Survey().GetLanguageString(spDisplayTemplateFilename), first.toStdString());

    // A template that is not installed here leaves the box unselected; the document follows it.
    w.Survey().SetLanguageString(spDisplayTemplateFilename, "not_installed");
    w.LoadDisplayTemplates();
    EXPECT_EQ(w.cmbDisplayTemplates->currentIndex(), -1);
    w.cmbDisplayTemplatesChange();
    EXPECT_EQ(w.Survey().GetLanguageString(spDisplayTemplateFilename), "");
}

TEST_F(EditorWindowTest, UnreadableTemplateFolderIsReported)
{
    // A missing templates folder gives an empty box silently. A file named Display where the
    // folder belongs gives one message that starts with the fixed error text.
    const struct {
        const char *name;
        bool displayIsFile;
        size_t messages;
    } cases[] = {{"missing folder", false, 0}, {"a file where the folder belongs", true, 1}};
    for (const auto &c : cases) {
        host.templates = (dir.path() / c.name).string();
        std::filesystem::create_directories(host.templates);
        if (c.displayIsFile)
            std::ofstream(host.templates + "/Display") << "not a folder";
        TfrmSurveyEditor &w = Make();
        prompter.calls.clear();
        w.LoadDisplayTemplates();
        EXPECT_EQ(w.cmbDisplayTemplates->count(), 0) << c.name;
        ASSERT_EQ(prompter.calls.size(), c.messages) << c.name;
        if (c.messages) {
            EXPECT_EQ(prompter.calls[0].text.find(u"Could not load the display templates.  The "
                                                  u"following error was returned:\r\r"),
                      0u);
        }
    }
}

// The filter returns false for every link it handles or refuses and true only for an ordinary web
// address. A preview.asp link gives an information message. Command links take the form
// tavlo-edit:\Cmd\<command>\<id>. MoveUp on the second question puts it first, and an unknown ID
// is reported. Delete asks with No as the default, and answering No keeps both questions.
TEST_F(EditorWindowTest, NavigationFilterRunsCommands)
{
    TfrmSurveyEditor &w = Make();
    const int first = AddQuestion(w);
    const int second = AddQuestion(w);

    EXPECT_FALSE(w.wbPreviewBeforeNavigate2("http://host/preview.asp"));
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].caption, u"Information");

    EXPECT_FALSE(w.wbPreviewBeforeNavigate2("tavlo-edit:\\Cmd\\MoveUp\\" + std::to_string(second)));
    EXPECT_EQ(w.Survey().GetQuestions()->GetQuestion(0)->GetID(), second);

    EXPECT_FALSE(w.wbPreviewBeforeNavigate2("tavlo-edit:\\Cmd\\Edit\\99"));
    EXPECT_EQ(prompter.calls.back().text, u"Question ID 99 could not be found.");

    prompter.answer = idNo;
    EXPECT_FALSE(w.wbPreviewBeforeNavigate2("tavlo-edit:\\Cmd\\Delete\\" + std::to_string(first)));
    EXPECT_EQ(prompter.calls.back().caption, u"Confirm Delete");
    EXPECT_NE(prompter.calls.back().flags & mbDefButton2, 0u);
    EXPECT_EQ(w.Survey().GetQuestions()->GetCount(), 2);
    prompter.answer = idYes;
    w.DeleteQuestion(first);
    EXPECT_EQ(w.Survey().GetQuestions()->GetCount(), 1);

    EXPECT_TRUE(w.wbPreviewBeforeNavigate2("http://www.example.com/"));
}

// After a question's deletion the keyboard stays where it was in the preview: on the Delete link
// of the question now in its place, else of the last one, and on the page when none is left.
TEST_F(EditorWindowTest, DeletingAQuestionLeavesTheKeyboardInItsPlace)
{
    // Questions a, b, c. Deleting a puts the keyboard on b's Delete link, since b takes a's place.
    // Deleting c, the last one, falls back to b. Deleting b leaves none, and the keyboard goes to
    // the page, recorded as an empty link. Each deletion moves the keyboard once.
    TfrmSurveyEditor &w = Make();
    std::vector<int> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(AddQuestion(w));
    prompter.answer = idYes;
    const struct {
        int deleted;
        std::string focused;
    } steps[] = {
        {ids[0], PreviewCommandLink("Delete", ids[1])},
        {ids[2], PreviewCommandLink("Delete", ids[1])},
        {ids[1], ""},
    };
    for (const auto &step : steps) {
        preview->focused.clear();
        EXPECT_FALSE(w.wbPreviewBeforeNavigate2(PreviewCommandLink("Delete", step.deleted)));
        EXPECT_EQ(preview->focused, std::vector<std::string>{step.focused}) << step.deleted;
    }
    EXPECT_EQ(w.Survey().GetQuestions()->GetCount(), 0);
}

TEST_F(EditorWindowTest, CopyInOneEditorPasteLastInAnother)
{
    TfrmSurveyEditor &w = Make();
    const int id = AddQuestion(w, qsSingleSelect);
    w.CopyQuestion(id);
    EXPECT_EQ(host.clipboard->GetQuestions()->GetCount(), 1);
    // Moving the pointer keeps the first editor alive while Make builds a second one. Both share
    // the host's clipboard, and preview now points to the second editor's pane.
    auto first = std::move(window);

    TfrmSurveyEditor &other = Make();
    const int a = AddQuestion(other);
    AddQuestion(other);
    // The pasted copy ends up last, index 2, and the preview jumps to its anchor.
    other.PasteQuestions(a);  // pasted at the end whichever link was used
    TZqQuestionList4 *list = other.Survey().GetQuestions();
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetQuestion(2)->GetStyle(), qsSingleSelect);
    EXPECT_EQ(preview->shown.back(),
              host.surveys + "/preview.html#Question" + std::to_string(list->GetQuestion(2)->GetID()));
}

TEST_F(EditorWindowTest, PasteAtLimitShowsTheMessage)
{
    TfrmSurveyEditor &w = Make();
    // With limit 1 and one question, the paste is refused: the count stays 1 and the limit message
    // is shown.
    host.settings.QuestionLimit = 1;
    const int id = AddQuestion(w);
    w.CopyQuestion(id);
    w.PasteQuestions(id);
    EXPECT_EQ(w.Survey().GetQuestions()->GetCount(), 1);
    EXPECT_EQ(prompter.calls.back().text, u"You have reached the maximum number of questions for this form");
}

TEST_F(EditorWindowTest, AddAndEditThroughTheDialog)
{
    TfrmSurveyEditor &w = Make();
    // A new question opens the dialog with the placeholder responses. The scripted answer makes it
    // a text entry limited to 20. A later Edit offers those values back, and Cancel leaves the
    // question unchanged.
    dialog.edit = [](TQuestionDialogData &d) {
        d.HtmlDocument = WrapQuestionHtml(u"Name?");
        d.TypeIndex = qtiTextEntry;
        d.TextLimit = u"20";
    };
    w.aAddQuestionExecute();
    EXPECT_EQ(dialog.seen.Responses, kResponsesPlaceholder);
    ASSERT_EQ(w.Survey().GetQuestions()->GetCount(), 1);
    TZqQuestion4 *q = w.Survey().GetQuestions()->GetQuestion(0);
    EXPECT_EQ(q->GetLanguageString(qpHtmlText), "Name?");
    EXPECT_EQ(q->GetInteger(qpLength), 20);

    dialog.ok = false;  // Cancel leaves the question as it was
    w.EditQuestion(q->GetID());
    EXPECT_EQ(dialog.seen.TextLimit, u"20");
    EXPECT_EQ(dialog.seen.TypeIndex, qtiTextEntry);
    EXPECT_EQ(q->GetStyle(), qsText);
    EXPECT_EQ(q->GetLanguageString(qpHtmlText), "Name?");
}

TEST_F(EditorWindowTest, TitleFollowsTheBoxAfterTheTimer)
{
    TfrmSurveyEditor &w = Make();
    // FormActivate comes first so the title box's timer is live. Typing only starts tmrTitle. When
    // the timer runs, the title goes into the document, the window caption and the subject, which
    // becomes "tavlo: " plus the title.
    w.FormActivate();
    w.eFormTitle->setText("Lunch");
    EXPECT_TRUE(w.tmrTitle->isActive());
    EXPECT_EQ(w.Survey().GetLanguageString(spTitle), "");
    w.tmrTitleTimer();
    EXPECT_EQ(w.Survey().GetLanguageString(spTitle), "Lunch");
    EXPECT_EQ(w.windowTitle(), "tavlo Editor - [Lunch]");
    w.pcMain->setCurrentWidget(w.tsInvitation);
    EXPECT_EQ(w.eSubject->text(), "tavlo: Lunch");
    EXPECT_EQ(w.Survey().GetLanguageString(spComments), "tavlo: Lunch");
}

// The title reaches the document on a timer, a moment after the last key press; Save stays on
// meanwhile, and whatever comes before the timer (a click on Save, File > Save, Ctrl+S, Send,
// Print, Close's question) sees the title just typed.
TEST_F(EditorWindowTest, CommandsRightAfterTypingTheTitleSeeIt)
{
    // Every command must use the title typed just before it, while the title timer has not yet
    // fired.
    FakePublishService service;
    PublishOnlyThrough(service);
    const std::string pdf = dir.file("questionnaire.pdf");
    printerAsked = [&pdf](QWidget *, QPrinter &p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(pdf));
        return true;
    };
    const auto savedTitle = [](TfrmSurveyEditor &w) {
        auto saved = TZqSurvey4::CreateNew();
        saved->LoadFromFile(w.SurveyFileName());
        return saved->GetLanguageString(spTitle);
    };
    // Answers the modal boxes a command shows: the print choice with the questionnaire, and
    // the questionnaire's address after Send.
    QTimer answer;
    // Polls every 10 ms for a modal window. The print choice is answered with the questionnaire,
    // and any other modal window, such as the address shown after Send, is closed.
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *choice = dynamic_cast<TfrmPrintSelection *>(modal)) {
            choice->rbSurvey->setChecked(true);
            choice->accept();
        } else if (modal) {
            modal->close();
        }
    });
    answer.start();

    struct Case {
        const char *command;
        std::function<void(TfrmSurveyEditor &)> run;
        // The title the command used; empty when the command closes the window.
        std::function<std::string(TfrmSurveyEditor &)> used;
        bool closes = false;
    };
    std::string closedTitle;
    const Case cases[] = {
        {"a click on Save",
         [](TfrmSurveyEditor &w) {
             for (QToolBar *bar : w.findChildren<QToolBar *>()) {
                 if (QWidget *button = bar->widgetForAction(w.aSaveSurvey))
                     QTest::mouseClick(button, Qt::LeftButton);
             }
         },
         savedTitle},
        {"File > Save",
         [](TfrmSurveyEditor &w) {
             for (QAction *menu : w.menuBar()->actions()) {
                 if (menu->text() == "&File" && menu->menu()->actions().contains(w.aSaveSurvey))
                     w.aSaveSurvey->trigger();
             }
         },
         savedTitle},
        {"Ctrl+S", [](TfrmSurveyEditor &w) { QTest::keyClick(w.eFormTitle, Qt::Key_S, Qt::ControlModifier); },
         savedTitle},
        {"Send", [](TfrmSurveyEditor &w) { w.aSendSurvey->trigger(); },
         [&service](TfrmSurveyEditor &) {
             // Returns the whole published XML when the title is missing, so a failure shows what
             // was sent.
             return service.xml.find("Staff lunch") != std::string::npos ? "Staff lunch" : service.xml;
         },
         true},
        {"Print", [](TfrmSurveyEditor &w) { w.aPrint->trigger(); },
         [this](TfrmSurveyEditor &) {
             const std::string page = ReadFileBytes(host.surveys + "/preview.html");
             return page.find("Staff lunch") != std::string::npos ? "Staff lunch" : page;
         }},
        {"Close", [](TfrmSurveyEditor &w) { w.close(); },
         [&savedTitle, this](TfrmSurveyEditor &w) {
             // Reads the saved file only if the editor reported a close; otherwise the result "not
             // closed" fails the check.
             return host.closed.empty() ? std::string("not closed") : savedTitle(w);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        TfrmSurveyEditor &w = Make();
        AddQuestion(w);
        // Saved first so Save starts disabled; typing must then enable it before the timer runs.
        w.SaveSurvey();
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        ASSERT_FALSE(w.aSaveSurvey->isEnabled()) << "just saved";
        host.closed.clear();
        // Answers Yes to Close's save question, so closing writes the file that the check reads.
        prompter.answer = idYes;

        w.eFormTitle->selectAll();
        QTest::keyClicks(w.eFormTitle, "Staff lunch");
        EXPECT_TRUE(w.aSaveSurvey->isEnabled()) << "the title waits for its timer";
        c.run(w);
        EXPECT_EQ(c.used(w), "Staff lunch");
        if (c.closes)
            window.release()->deleteLater();  // it frees itself once closed
    }
}

TEST_F(EditorWindowTest, MailSetUpFailureLeavesTheWindowNotReady)
{
    // A mail client transport whose set-up throws: the window is still built, reports that mail is
    // not ready and shows one message with the exception's text.
    host.settings.MailTransport = mtMapi;
    TSurveyEditorDeps deps;
    deps.host = &host;
    deps.questionDialog = &dialog;
    deps.createPreview = [](QWidget *parent) { return std::make_unique<FakePreview>(parent); };
    deps.setUpMail = [] { throw Exception("no mail client"); };
    TfrmSurveyEditor w(std::move(deps));
    EXPECT_FALSE(w.MailReady());
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_NE(prompter.calls[0].text.find(u"no mail client"), std::u16string::npos);
}

// ---- the Send command and the invitation's commands ----------------------------------------------

// Publishes like the fake service and lets the test act while the call is under way.
class HookedPublishService : public FakePublishService {
public:
    // Runs during before handing the publish on, so a test can act while the publish is still in
    // progress.
    int ZqPublishTavlo(const std::string &surveyXml, int subAccountIdent) override
    {
        if (during)
            during();
        return FakePublishService::ZqPublishTavlo(surveyXml, subAccountIdent);
    }
    std::function<void()> during;
};

TEST_F(EditorWindowTest, SendWithoutMailPublishesThenClosesOnceItHasReturned)
{
    HookedPublishService service;
    PublishOnlyThrough(service);
    TfrmSurveyEditor &w = Make();
    AddQuestion(w);
    w.profEditor->SetModified(false);
    prompter.answer = idNo;
    // A close asked for while publishing must wait: the send still works on the window.
    bool closedDuringPublish = true;
    // A close asked for mid-publish must not reach the host yet.
    service.during = [&] {
        w.close();
        closedDuringPublish = !host.closed.empty();
    };
    // The location dialog is modal; dismiss it once it shows.
    bool locationShown = false;
    // The location dialog is modal and blocks Send, so this timer closes whatever modal window is
    // open and notes that one appeared.
    QTimer dismiss;
    dismiss.setInterval(10);
    QObject::connect(&dismiss, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            locationShown = true;
            modal->close();
        }
    });
    dismiss.start();

    w.aSendSurvey->trigger();

    // One publish; the document takes the ID the publish returned. Exactly one close follows,
    // after the send, and the window is no longer busy.
    EXPECT_EQ(service.calls, 1);
    EXPECT_EQ(w.Survey().GetID(), 4711);
    EXPECT_TRUE(locationShown);
    EXPECT_FALSE(closedDuringPublish);
    EXPECT_EQ(host.closed.size(), 1u) << "the window closes exactly once, after the send";
    EXPECT_FALSE(w.Busy());
}

// While the questionnaire travels to the service over https, the editor's status bar shows the
// padlock as the other windows do: something to see, with its hint.
TEST_F(EditorWindowTest, PadlockShowsWhileTheQuestionnaireTravelsEncrypted)
{
    // An https service address makes the transfer encrypted, so the padlock should be visible
    // while the publish runs.
    serviceSettings = [] {
        TavloSvcSettings s;
        s.ServiceUrl = "https://service.example/";
        return s;
    };
    HookedPublishService service;
    PublishOnlyThrough(service);
    TfrmSurveyEditor &w = Make();
    AddQuestion(w);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    prompter.answer = idNo;
    bool shown = false;
    QString hint;
    QSize size;
    bool drawn = false;
    // Captured inside the publish, the only moment the padlock should show: visible, drawn as text
    // or a picture, with a non-zero width and its hint.
    service.during = [&] {
        shown = w.imgSecure->isVisible();
        hint = w.imgSecure->toolTip();
        size = w.imgSecure->size();
        drawn = !w.imgSecure->text().isEmpty() || !w.imgSecure->pixmap().isNull();
    };
    QTimer dismiss;
    dismiss.setInterval(10);
    QObject::connect(&dismiss, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    dismiss.start();
    w.aSendSurvey->trigger();

    ASSERT_EQ(service.calls, 1);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(drawn) << "an empty padlock";
    EXPECT_GT(size.width(), 0);
    EXPECT_EQ(hint, "Encrypted using SSL");
}

TEST_F(EditorWindowTest, MailClientTransportsLogTheSessionOn)
{
    struct Case {
        TMailTransport transport;
        std::string failLogon;
        bool ready;
        bool active;
    };
    // Outlook and MAPI log the session on and are ready. A MAPI logon failure leaves it inactive,
    // not ready, with one message. SMTP never logs on. mail is set before Make because deps copy
    // it, and the window is reset before the session goes out of scope.
    for (const Case &c : {Case{mtOutlook, "", true, true}, Case{mtMapi, "", true, true},
                          Case{mtMapi, "no profile", false, false}, Case{mtSmtp, "", false, false}}) {
        SCOPED_TRACE(c.transport);
        MemoryMailSession session;
        session.failLogon = c.failLogon;
        mail = &session;
        host.settings.MailTransport = c.transport;
        prompter.calls.clear();
        TfrmSurveyEditor &w = Make();
        EXPECT_EQ(w.MailReady(), c.ready);
        EXPECT_EQ(session.Active(), c.active);
        EXPECT_EQ(prompter.calls.size(), c.failLogon.empty() ? 0u : 1u);
        window.reset();
        mail = nullptr;
    }
}

TEST_F(EditorWindowTest, ChangedRecipientsAreOfferedForSaving)
{
    // Saved first so Save is off. Changing only the recipients turns it on and counts as a change.
    TfrmSurveyEditor &w = Make();
    w.SaveSurvey();
    w.UpdateControls();
    ASSERT_FALSE(w.aSaveSurvey->isEnabled());
    w.memAddresses->setPlainText("someone@example.org");
    EXPECT_TRUE(w.aSaveSurvey->isEnabled());
    EXPECT_TRUE(w.HasChanges());
}

TEST_F(EditorWindowTest, CommandStatesFollowTransportPageAndResendMode)
{
    struct Case {
        TMailTransport transport;
        bool invitationPage;
        bool resend;
        bool addressBook;
        bool find;
        bool formProperties;
    };
    // The address book and To button follow the transport: only Outlook and MAPI. Find needs the
    // invitation page and a transport other than MAPI or manual. Form properties are off only in
    // resend mode. Send is always on.
    for (const Case &c : {Case{mtOutlook, true, false, true, true, true},
                          Case{mtMapi, false, false, true, false, true},
                          Case{mtSmtp, true, false, false, true, true},
                          Case{mtManual, true, false, false, false, true},
                          Case{mtSmtp, true, true, false, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.transport << " " << c.invitationPage << " " << c.resend);
        host.settings.MailTransport = c.transport;
        TfrmSurveyEditor &w = Make();
        w.SetResendMode(c.resend);
        w.pcMain->setCurrentWidget(c.invitationPage ? w.tsInvitation : w.tsQuestions);
        w.UpdateControls();
        EXPECT_EQ(w.aAddressBook->isEnabled(), c.addressBook);
        EXPECT_EQ(w.btnTo->isEnabled(), c.addressBook);
        EXPECT_EQ(w.aFind->isEnabled(), c.find);
        EXPECT_EQ(w.aFormProperties->isEnabled(), c.formProperties);
        EXPECT_TRUE(w.aSendSurvey->isEnabled());
        window.reset();
    }
}

// ---- the question dialog ------------------------------------------------------------------------

class QuestionDialogTest : public ::testing::Test {
protected:
    // The comma expression runs TestApplication() before the dialog widget is built. dir is
    // declared before dialog, so its path already exists.
    QuestionDialogTest() : dialog((TestApplication(), dir.path().string())) {}
    TempDir dir;
    FakePrompter prompter;
    TfrmQuestionEditor dialog;
};

// Every control of the dialog has a name, in both views of the question text, and its popup
// menus carry theirs; the responses, one a line, pass Tab on.
TEST_F(QuestionDialogTest, EveryControlHasANameAndTabLeavesTheResponses)
{
    // Select One shows the responses box, so its name and Tab behaviour can be checked too.
    dialog.Prepare(NewQuestionDialogData());
    dialog.cmbQuestionType->setCurrentIndex(qtiSelectOne);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(UnnamedControls(&dialog), QStringList());
    for (QMenu *menu : dialog.findChildren<QMenu *>())
        EXPECT_FALSE(menu->accessibleName().isEmpty()) << menu->objectName().toStdString();
    QAccessibleInterface *text = QAccessible::queryAccessibleInterface(dialog.peQuestionText);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(QAccessible::Name), "Question Text");

    dialog.memResponses->setFocus();
    QTest::keyClick(dialog.memResponses, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), dialog.memResponses);
    EXPECT_FALSE(dialog.memResponses->toPlainText().contains('\t'));
}

// Round the dialog by Tab and back by Shift+Tab, every control shown is a stop, in the order it
// is seen: the question text passes Tab on to the control after it or before it, skipping none.
TEST_F(QuestionDialogTest, TabAndShiftTabStopAtEveryControlShown)
{
    const QString style = "(combo box)";
    const struct {
        int type;
        QStringList round;  // from the style box on, by Tab
    } cases[] = {
        {qtiSelectOne,
         {"Formatting (menu button)", "Question Text (text)", "Response Library (menu button)",
          "Response Options: (text)", "OK (button)", "Cancel (button)"}},
        {qtiTextEntry,
         {"Formatting (menu button)", "Question Text (text)", "Limit text to (text)", "OK (button)",
          "Cancel (button)"}},
        {qtiFormattedText, {"Formatting (menu button)", "Formatted Text (text)", "OK (button)", "Cancel (button)"}},
    };
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    ScreenReader reader;
    for (const auto &c : cases) {
        dialog.Prepare(NewQuestionDialogData());
        dialog.cmbQuestionType->setCurrentIndex(c.type);
        // Focus goes to OK first, so moving it back to the style box is a real focus change the
        // screen reader hears.
        dialog.btnOK->setFocus(Qt::TabFocusReason);
        dialog.cmbQuestionType->setFocus(Qt::TabFocusReason);
        const QString start = reader.LastHeard();
        ASSERT_TRUE(start.endsWith(style)) << start.toStdString();
        QStringList round = c.round;
        round << start;
        // The round ends back on the style box, so the Tab cycle closes with no stop skipped.
        // Shift+Tab must give the same stops in reverse.
        EXPECT_EQ(reader.TabStops(round.size()), round) << c.type;
        QStringList back = c.round;
        std::reverse(back.begin(), back.end());
        back << start;
        EXPECT_EQ(reader.TabStops(back.size(), true), back) << c.type;
    }
}

TEST_F(QuestionDialogTest, TypeSwitchesAnswerArea)
{
    dialog.Prepare(NewQuestionDialogData());
    // Formatted text hides the answer area and gives the editor 200 pixels. Text entry shows the
    // answer area's page 1 and shrinks the editor to 64.
    dialog.cmbQuestionType->setCurrentIndex(qtiFormattedText);
    EXPECT_TRUE(dialog.nbMain->isHidden());
    EXPECT_EQ(dialog.nbEditor->height(), 200);
    dialog.cmbQuestionType->setCurrentIndex(qtiTextEntry);
    EXPECT_FALSE(dialog.nbMain->isHidden());
    EXPECT_EQ(dialog.nbMain->currentIndex(), 1);
    EXPECT_EQ(dialog.nbEditor->height(), 64);
}

// Select All answers Ctrl+A anywhere in the dialog, not only inside the text boxes that know the
// key themselves.
TEST_F(QuestionDialogTest, SelectAllAnswersCtrlA)
{
    dialog.Prepare(NewQuestionDialogData());
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // Ctrl+A is pressed on the combo box, which does not handle it itself, so only the action can
    // answer it.
    QSignalSpy selectAll(dialog.aSelectAll, &QAction::triggered);
    dialog.cmbQuestionType->setFocus();
    QTest::keyClick(dialog.cmbQuestionType, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selectAll.count(), 1);
    dialog.hide();
}

TEST_F(QuestionDialogTest, SourceViewRoundTrip)
{
    TQuestionDialogData data = NewQuestionDialogData();
    data.HtmlDocument = WrapQuestionHtml(u"Hello");
    dialog.Prepare(data);
    // The source view shows only the question's inner HTML, without the html and body wrapper. OK
    // while in source view takes the edited source back into the document before accepting.
    dialog.aViewSourceExecute();
    const QString source = dialog.memQuestionText->toPlainText();
    EXPECT_TRUE(source.contains("Hello"));
    EXPECT_FALSE(source.contains("<html", Qt::CaseInsensitive));
    EXPECT_FALSE(source.contains("<body", Qt::CaseInsensitive));

    dialog.memQuestionText->setPlainText("<b>Bye</b>");
    dialog.btnOKClick();  // OK in the source view copies the source back first
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const TQuestionDialogData out = dialog.Result();
    EXPECT_FALSE(out.NormalView);
    EXPECT_EQ(out.SourceText, u"<b>Bye</b>");
    EXPECT_NE(StripQuestionWrapper(out.HtmlDocument).find(u"Bye"), std::u16string::npos);
}

// The dialog is shared by every question: what one use typed must not shape the next, and its
// text is stored as the delivered templates store theirs, so the page shows the number and the
// text on one line.
TEST_F(QuestionDialogTest, EachNewQuestionStartsPlainAndIsStoredAsInlineText)
{
    auto survey = TZqSurvey4::CreateNew();
    // Each question is prepared fresh. Bold pressed for the first one must not carry over to the
    // next. A single paragraph is stored as inline text, while two paragraphs keep their <p> tags.
    auto addTyped = [&](const QString &text, bool bold) {
        dialog.Prepare(NewQuestionDialogData());
        dialog.peQuestionText->setFocus();
        if (bold)
            dialog.aBold->trigger();
        dialog.peQuestionText->insertPlainText(text);
        dialog.btnOKClick();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        const int id = AddQuestionFromDialog(*survey, dialog.Result());
        return survey->GetQuestions()->FindByID(id)->GetLanguageString(qpHtmlText);
    };
    EXPECT_EQ(addTyped("Loud?", true), "<b>Loud?</b>");
    dialog.Prepare(NewQuestionDialogData());
    EXPECT_FALSE(dialog.aBold->isChecked()) << "bold carried over";
    EXPECT_EQ(addTyped("Quiet?", false), "Quiet?");

    // Two paragraphs stay paragraphs: only a single one is unwrapped.
    TQuestionDialogData two = NewQuestionDialogData();
    two.HtmlDocument = WrapQuestionHtml(u"<p>One</p><p>Two</p>");
    const int id = AddQuestionFromDialog(*survey, two);
    EXPECT_EQ(survey->GetQuestions()->FindByID(id)->GetLanguageString(qpHtmlText), "<p>One</p><p>Two</p>");
}

TEST_F(QuestionDialogTest, TextLimitIsCheckedOnOk)
{
    TQuestionDialogData data = NewQuestionDialogData();
    data.TypeIndex = qtiTextEntry;
    // 251 is above the 1–250 range, so OK refuses with the range message and leaves the result at
    // 0. The box itself takes at most 3 characters.
    data.TextLimit = u"251";
    dialog.Prepare(data);
    dialog.setResult(0);
    dialog.btnOKClick();
    EXPECT_EQ(dialog.result(), 0);
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].text,
              u"Entry error: You must enter a value between 1 and 250 for the text size");
    EXPECT_EQ(dialog.eTextLimit->maxLength(), 3);
}

TEST_F(QuestionDialogTest, ResponseLibraryAsksOnlyOverTypedChoices)
{
    std::filesystem::create_directories(dir.path() / "Responses");
    // Each .txt in Responses becomes a menu entry named without its extension. Choosing one over
    // the placeholder replaces it without asking. Over typed choices it warns first, and No keeps
    // the typed text while Yes replaces it.
    WriteFileBytes(dir.file("Responses/Yes No.txt"), "Yes\r\nNo\r\n");
    dialog.FillResponseLibraryMenu();
    ASSERT_EQ(dialog.popResponses->actions().size(), 1);
    EXPECT_EQ(dialog.popResponses->actions()[0]->text(), "Yes No");

    dialog.memResponses->setPlainText(QString::fromStdU16String(kResponsesPlaceholder));
    dialog.ResponseLibraryItemClick("Yes No");
    EXPECT_TRUE(prompter.calls.empty());
    EXPECT_TRUE(dialog.memResponses->toPlainText().startsWith("Yes\nNo"));

    dialog.memResponses->setPlainText("Mine");
    prompter.answer = idNo;
    dialog.ResponseLibraryItemClick("Yes No");
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].caption, u"Warning");
    EXPECT_EQ(dialog.memResponses->toPlainText(), "Mine");
    prompter.answer = idYes;
    dialog.ResponseLibraryItemClick("Yes No");
    EXPECT_TRUE(dialog.memResponses->toPlainText().startsWith("Yes\nNo"));
}

}  // namespace
namespace {

TEST_F(EditorWindowTest, EveryTextFitsAtBothFontSizes)
{
    // Each scale gets a new window built under the scaled font, which applies only while font is
    // alive. Every page is checked for clipped text, and the template box must be at least as wide
    // as it asks to be.
    for (double scale : {1.0, 1.5}) {
        ScaledAppFont font(scale);
        TfrmSurveyEditor &w = Make();
        w.show();
        QApplication::processEvents();
        for (int i = 0; i < w.pcMain->count(); ++i) {
            w.pcMain->setCurrentIndex(i);
            QApplication::processEvents();
            EXPECT_EQ(ClippedTexts(&w), QStringList()) << "scale " << scale << ", page " << i;
        }
        EXPECT_GE(w.cmbDisplayTemplates->width(), w.cmbDisplayTemplates->sizeHint().width());
        window.reset();
    }
}

}  // namespace
