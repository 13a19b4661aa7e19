// The Edit menu of the two windows that write mail, the questionnaire editor and the report
// e-mail window: each command goes to the control that has the focus, or is disabled there.

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include "app/answerswin/send_report.h"
#include "app/editor/editor_window.h"
#include "app/sending/edit_routing.h"
#include "engine/settings/main_settings.h"
#include "platform/mail_session.h"
#include "platform/qt/html_editor.h"
#include "questionnaire/survey.h"
#include "tests/platform/qt/fake_prompter.h"
#include "tests/support/mail_people.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_dir.h"

namespace {

// Host gives the editor fixed MAPI settings and a surveys folder, and a question clipboard that
// already holds one question. Saving and closing notify nothing, and there is no settings store.
class Host : public IEditorHost {
public:
    explicit Host(const std::string &folder) : surveys(folder), clipboard(TZqSurvey4::CreateNew())
    {
        settings.MailTransport = mtMapi;
        // A copied question, so that the preview's Paste links have something to paste.
        auto question = TZqQuestion4::CreateNew();
        clipboard->GetQuestions()->Add(*question);
    }
    const TMainSettings &Settings() const override { return settings; }
    std::string SurveysFolder() const override { return surveys; }
    std::string TemplatesFolder() const override
    {
        // Templates are looked up under the folder named by the environment variable, or under the
        // working directory when it is unset.
        const char *source = std::getenv("TAVLO_SOURCE_DIR");
        return std::string(source ? source : ".") + "/Templates";
    }
    TZqSurvey4 &QuestionClipboard() override { return *clipboard; }
    void SurveySaved() override {}
    void EditorClosed(const std::string &) override {}
    SettingsStore *Store() override { return nullptr; }

    TMainSettings settings;
    std::string surveys;
    std::unique_ptr<TZqSurvey4> clipboard;
};

// The preview pane is a bare QWidget named "preview", the name the first test uses to find it. It
// shows no file and is never busy, and focusing a link just focuses the widget.
class Preview : public IPreviewPane {
public:
    explicit Preview(QWidget *parent) : m_widget(new QWidget(parent)) { m_widget->setObjectName("preview"); }
    QWidget *Widget() override { return m_widget; }
    void ShowFile(const std::string &, const std::string &) override {}
    bool IsBusy() const override { return false; }
    void FocusLink(const std::string &) override { m_widget->setFocus(); }

private:
    QWidget *m_widget;
};

enum class Window { Editor, Report };

// Only line edits, plain text boxes and the HTML editor have text here; any other widget reads as
// empty, so its before and after always compare equal.
QString TextOf(QWidget *w)
{
    if (auto *line = qobject_cast<QLineEdit *>(w))
        return line->text();
    if (auto *memo = qobject_cast<QPlainTextEdit *>(w))
        return memo->toPlainText();
    if (auto *html = qobject_cast<HtmlEditor *>(w))
        return html->toPlainText();
    return {};
}

QString SelectedOf(QWidget *w)
{
    if (auto *line = qobject_cast<QLineEdit *>(w))
        return line->selectedText();
    if (auto *memo = qobject_cast<QPlainTextEdit *>(w))
        return memo->textCursor().selectedText();
    if (auto *html = qobject_cast<HtmlEditor *>(w))
        return html->textCursor().selectedText();
    return {};
}

// Every text control holds its own name and then " typed", typed in one undo step. Before Redo
// that step is undone; before Select All nothing is selected, before the rest all is.
void Prepare(QWidget *w, TEditCommand command)
{
    // Worked example for eSubject: the box holds "eSubject typed". For Undo, Cut, Copy and Paste
    // everything is selected. For Redo the box is back at "eSubject" with the typed step ready to
    // redo. For Select All the cursor sits at the end with nothing selected.
    const QString name = w->objectName();
    if (auto *line = qobject_cast<QLineEdit *>(w)) {
        line->setText(name);
        // end(false) moves the cursor to the end without selecting, so the keys append to the
        // name.
        line->end(false);
        QTest::keyClicks(line, " typed");
        if (command == TEditCommand::Redo)
            line->undo();
        if (command != TEditCommand::SelectAll)
            line->selectAll();
        else
            line->deselect();
        return;
    }
    if (auto *memo = qobject_cast<QPlainTextEdit *>(w)) {
        memo->setPlainText(name);
        memo->moveCursor(QTextCursor::End);
        QTest::keyClicks(memo, " typed");
        if (command == TEditCommand::Redo)
            memo->undo();
        if (command != TEditCommand::SelectAll)
            memo->selectAll();
        else
            memo->moveCursor(QTextCursor::End);
        return;
    }
    if (auto *html = qobject_cast<HtmlEditor *>(w)) {
        // The name is wrapped in an HTML body, so the editor's plain text is the name alone before
        // typing.
        html->SetDocumentHtml(u"<html><body>" + name.toStdU16String() + u"</body></html>");
        html->moveCursor(QTextCursor::End);
        QTest::keyClicks(html, " typed");
        if (command == TEditCommand::Redo)
            html->undo();
        if (command != TEditCommand::SelectAll)
            html->selectAll();
        else
            html->moveCursor(QTextCursor::End);
    }
}

struct Command {
    TEditCommand command;
    char letter;
    const char *name;
};
// The letters are the ones the cases' `enabled` strings use; each command is looked up by its
// letter.
const Command kCommands[] = {{TEditCommand::Undo, 'u', "Undo"},   {TEditCommand::Redo, 'r', "Redo"},
                             {TEditCommand::Cut, 'x', "Cut"},     {TEditCommand::Copy, 'c', "Copy"},
                             {TEditCommand::Paste, 'v', "Paste"}, {TEditCommand::SelectAll, 'a', "Select All"}};

class EditRoutingTest : public ::testing::Test {
protected:
    // `dir` is declared before `host`, so its path exists when the Host constructor runs.
    EditRoutingTest() : host(dir.path().string()) { TestApplication(); }

    // Builds the window, shown and active, and names its text controls and its Edit actions.
    QWidget *Open(Window window)
    {
        switch (window) {
        case Window::Editor: {
            TSurveyEditorDeps deps;
            deps.host = &host;
            deps.createPreview = [](QWidget *parent) { return std::make_unique<Preview>(parent); };
            editor = std::make_unique<TfrmSurveyEditor>(std::move(deps));
            TfrmSurveyEditor &w = *editor;
            // A question, so that the preview shows in place of the "no questions" page.
            auto question = TZqQuestion4::CreateNew();
            // The question is added before UpdateControls so that the controls reflect a
            // questionnaire with questions.
            w.Survey().GetQuestions()->Add(*question);
            w.UpdateControls();
            // `controls` are the boxes whose text every command is checked against. `actions` lets
            // a command find its Edit menu action.
            controls = {w.eFormTitle, w.eSubject, w.memAddresses, w.profEditor};
            actions = {{TEditCommand::Undo, w.aUndo}, {TEditCommand::Redo, w.aRedo},
                       {TEditCommand::Cut, w.aCut},   {TEditCommand::Copy, w.aCopy},
                       {TEditCommand::Paste, w.aPaste}, {TEditCommand::SelectAll, w.aSelectAll}};
            return editor.get();
        }
        case Window::Report: {
            TSendReportDeps deps;
            deps.mailTransport = mtMapi;
            deps.session = &session;
            report = std::make_unique<TfrmSendReport>(deps);
            TfrmSendReport &w = *report;
            controls = {w.eSubject, w.memToList, w.memCCList, w.memBCCList, w.profEditor};
            actions = {{TEditCommand::Undo, w.aUndo}, {TEditCommand::Redo, w.aRedo},
                       {TEditCommand::Cut, w.aCut},   {TEditCommand::Copy, w.aCopy},
                       {TEditCommand::Paste, w.aPaste}, {TEditCommand::SelectAll, w.aSelectAll}};
            return report.get();
        }
        }
        // No value of Window reaches this; it gives every path a return.
        return nullptr;
    }

    TempDir dir;
    Host host;
    FakePrompter prompter;
    MemoryMailSession session{{Person("Ann Smith", "ann@example.org")}};
    std::unique_ptr<TfrmSurveyEditor> editor;
    std::unique_ptr<TfrmSendReport> report;
    std::vector<QWidget *> controls;
    std::map<TEditCommand, QAction *> actions;
};

TEST_F(EditRoutingTest, EachCommandGoesToTheFocusedControlOrIsDisabled)
{
    struct Case {
        Window window;
        const char *focus;    // the object name of the control with the focus
        const char *enabled;  // the commands enabled there: u r x c v a as in kCommands
    };
    // The letters list what each control allows. The plain boxes leave Redo off even after
    // Prepare's undo, and only the rich editors turn it on. A button allows nothing.
    const Case cases[] = {
        {Window::Editor, "eFormTitle", "uxcva"},
        {Window::Editor, "eSubject", "uxcva"},
        {Window::Editor, "memAddresses", "uxcva"},
        {Window::Editor, "profEditor", "urxcva"},
        {Window::Editor, "btnTo", ""},
        // Paste stays on while the preview has the focus and questions are copied: the
        // preview's own links paste them, and the command leaves every box alone.
        {Window::Editor, "preview", "v"},
        {Window::Report, "eSubject", "uxcva"},
        {Window::Report, "memToList", "uxcva"},
        {Window::Report, "memCCList", "uxcva"},
        {Window::Report, "memBCCList", "uxcva"},
        {Window::Report, "profEditor", "urxcva"},
        {Window::Report, "btnTo", ""},
    };
    for (const Case &c : cases) {
        // Each case builds a new window, and both pointers are reset at its end. A non-null
        // `editor` therefore means this case is in the editor.
        QWidget *window = Open(c.window);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        auto *focus = window->findChild<QWidget *>(c.focus);
        ASSERT_NE(focus, nullptr) << c.focus;
        if (editor) {
            // The title and the preview are on the Questions page and the other controls on the
            // Invitation page. The control's page is made current so that it is shown and can take
            // the focus.
            const bool invitation = focus != editor->eFormTitle && focus->objectName() != "preview";
            editor->pcMain->setCurrentWidget(invitation ? editor->tsInvitation : editor->tsQuestions);
        }
        for (const Command &command : kCommands) {
            const std::string where = std::string(c.focus) + ", " + command.name;
            SCOPED_TRACE(where + (c.window == Window::Editor ? " in the editor" : " in the report window"));
            // The focus is taken away and given back before each command, and the assert checks
            // that it landed on the case's control.
            focus->clearFocus();
            focus->setFocus();
            ASSERT_EQ(window->focusWidget(), focus);
            // Every control is prepared, not just the focused one, so a command sent to the wrong
            // control changes that control's text and fails the checks below.
            for (QWidget *control : controls)
                Prepare(control, command.command);
            // "clip" on the clipboard makes a paste visible, and shows whether Cut or Copy
            // replaced it.
            QApplication::clipboard()->setText("clip");
            std::map<QWidget *, QString> before;
            for (QWidget *control : controls)
                before[control] = TextOf(control);

            QAction *action = actions.at(command.command);
            const bool enabled = std::string(c.enabled).find(command.letter) != std::string::npos;
            EXPECT_EQ(action->isEnabled(), enabled);
            // The action is triggered whether or not it is enabled, so a disabled command is also
            // shown to change nothing.
            action->trigger();

            const QString typed = QString(c.focus) + " typed";
            for (QWidget *control : controls) {
                // A control keeps its text unless it has the focus and the command is enabled. In
                // the preview case Paste is enabled, yet no box has the focus, so every box stays
                // as it was.
                if (control != focus || !enabled) {
                    EXPECT_EQ(TextOf(control), before[control]) << control->objectName().toStdString();
                    continue;
                }
                // With "eSubject" focused: Undo gives "eSubject" and Redo gives "eSubject typed".
                // Cut leaves "" because all was selected, Copy leaves the text, Paste gives
                // "clip", and Select All selects "eSubject typed".
                switch (command.command) {
                case TEditCommand::Undo: EXPECT_EQ(TextOf(control), QString(c.focus)); break;
                case TEditCommand::Redo: EXPECT_EQ(TextOf(control), typed); break;
                case TEditCommand::Cut: EXPECT_EQ(TextOf(control), ""); break;
                case TEditCommand::Copy: EXPECT_EQ(TextOf(control), typed); break;
                case TEditCommand::Paste: EXPECT_EQ(TextOf(control), "clip"); break;
                case TEditCommand::SelectAll: EXPECT_EQ(SelectedOf(control), typed); break;
                }
            }
            // Only an enabled Cut or Copy puts the focused control's text on the clipboard;
            // otherwise "clip" is still there.
            const bool copied = enabled && (command.command == TEditCommand::Cut || command.command == TEditCommand::Copy);
            EXPECT_EQ(QApplication::clipboard()->text(), copied ? typed : QString("clip"));
        }
        editor.reset();
        report.reset();
    }
}

// The box's text with the cursor at its end, nothing selected and no undo step; read-only or not.
void Fill(QWidget *box, const QString &text, bool readOnly)
{
    // setText and setPlainText both clear the box's undo history, and the cursor goes to the end,
    // so the box starts with no undo step and no selection. The read-only flag is set on every
    // call, so one case's setting does not carry into the next.
    if (auto *line = qobject_cast<QLineEdit *>(box)) {
        line->setReadOnly(readOnly);
        line->setText(text);
        line->end(false);
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(box)) {
        memo->setReadOnly(readOnly);
        memo->setPlainText(text);
        memo->moveCursor(QTextCursor::End);
    }
}

void SelectAllIn(QWidget *box)
{
    if (auto *line = qobject_cast<QLineEdit *>(box))
        line->selectAll();
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(box))
        memo->selectAll();
}

// Whatever changes while a box has the focus, its selection, its text or the clipboard, the
// Edit menu offers what the box can take at that moment.
TEST_F(EditRoutingTest, TheMenuFollowsTheFocusedBoxsState)
{
    using Change = std::function<void(QWidget *box)>;
    // Selecting all while the box has the focus is shared by two cases.
    const Change select = [](QWidget *box) { SelectAllIn(box); };
    struct Case {
        const char *what;
        const char *text;       // in the box before it takes the focus
        bool readOnly;
        const char *clipboard;  // before the box takes the focus; null: nothing on it
        Change whileFocused;
        const char *enabled;    // u r x c v a as in kCommands
    };
    // Only Paste and Select All are on with plain text and no selection. A read-only box with a
    // selection offers only Copy and Select All. A clipboard holding an empty text counts as
    // nothing to paste.
    const Case cases[] = {
        {"nothing selected", "words", false, "clip", nullptr, "va"},
        {"a selection made while focused", "words", false, "clip", select, "xcva"},
        {"the clipboard filled", "words", false, nullptr,
         [](QWidget *) { QApplication::clipboard()->setText("clip"); }, "va"},
        {"the clipboard emptied", "words", false, "clip", [](QWidget *) { QApplication::clipboard()->clear(); }, "a"},
        {"the clipboard holding an empty text", "words", false, "clip",
         [](QWidget *) { QApplication::clipboard()->setText(QString()); }, "a"},
        {"a read-only box with a selection", "words", true, "clip", select, "ca"},
        {"a box emptied by Select All and Delete", "words", false, "clip",
         [](QWidget *box) {
             SelectAllIn(box);
             QTest::keyClick(box, Qt::Key_Delete);
         },
         "uv"},
        // Undo is already on when the last character goes: only the text says the box is empty.
        {"a box emptied by Backspace", "", false, "clip",
         [](QWidget *box) {
             QTest::keyClicks(box, "x");
             QTest::keyClick(box, Qt::Key_Backspace);
         },
         "uv"},
    };
    // Unlike the first test, a single report window serves every case.
    QWidget *window = Open(Window::Report);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    for (QWidget *box : std::initializer_list<QWidget *>{report->eSubject, report->memToList}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(box->objectName().toStdString() + ": " + c.what);
            // The focus goes to a button first, so the box's text and the clipboard are set while
            // it is unfocused. The menu must then match them when the box takes the focus, and
            // again after any change made while it holds it.
            report->btnTo->setFocus();
            ASSERT_EQ(window->focusWidget(), report->btnTo);
            Fill(box, c.text, c.readOnly);
            if (c.clipboard)
                QApplication::clipboard()->setText(c.clipboard);
            else
                QApplication::clipboard()->clear();
            box->setFocus();
            ASSERT_EQ(window->focusWidget(), box);
            if (c.whileFocused)
                c.whileFocused(box);
            for (const Command &command : kCommands) {
                const bool enabled = std::string(c.enabled).find(command.letter) != std::string::npos;
                EXPECT_EQ(actions.at(command.command)->isEnabled(), enabled) << command.name;
            }
        }
        // Once its cases are done, the box is left empty and writable.
        Fill(box, "", false);
    }
}

}  // namespace
