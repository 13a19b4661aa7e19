// A draft's life in the editor: new from a template, one question of every kind the question
// dialog offers, saved, closed, listed in the main window and opened again unchanged.

#include <functional>

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>

#include <gmock/gmock.h>

#include "app/editor/question_dialog.h"
#include "engine/questionnaires/preview_commands.h"
#include "platform/qt/html_editor.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"
#include "tests/app/scenario/scenario_fixture.h"
#include "tests/support/html_view_driving.h"
#include "tests/support/screen_reader.h"

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using html_view_driving::ClickElement;

namespace {

struct QuestionKind {
    int typeIndex;          // the entry picked in "Question Style"
    const char *text;       // what the user types as the question
    const char *responses;  // choices typed one per line; empty for kinds without choices
    const char *limit;      // text limit typed for a text entry; empty otherwise
};

const QuestionKind kKinds[] = {
    {qtiSelectOne, "Which colour", "Red\nGreen", ""},
    {qtiPullDown, "Which city", "Oslo\nLima\nPerth", ""},
    {qtiSelectAll, "Which pets", "Cat\nDog", ""},
    {qtiTextEntry, "Your nickname", "", "25"},
    {qtiFormattedText, "Thank you for taking part", "", ""},
};

// What a user can tell apart about a question: its kind, text, choices and length.
std::string Describe(TZqQuestion4 &q)
{
    std::string out = std::to_string(q.GetStyle()) + " | " + q.GetLanguageString(qpHtmlText) + " |";
    TZqResponseList4 *responses = q.GetResponses();
    for (int r = 0; r < responses->GetCount(); ++r)
        out += " " + responses->GetResponse(r)->GetLanguageString(rpHtmlText);
    return out + " | " + q.GetString(qpLength);
}

std::vector<std::string> Describe(TZqSurvey4 &survey)
{
    std::vector<std::string> out;
    TZqQuestionList4 *questions = survey.GetQuestions();
    for (int i = 0; i < questions->GetCount(); ++i)
        out.push_back(Describe(*questions->GetQuestion(i)));
    return out;
}

class DraftRoad : public ScenarioTest {
protected:
    // Add Question (Ctrl+Q) with the dialog filled in as `kind` says, then OK.
    void AddQuestion(TfrmSurveyEditor &editor, const QuestionKind &kind)
    {
        modals.Answer<TfrmQuestionEditor>([&kind](TfrmQuestionEditor &d) {
            d.cmbQuestionType->setFocus();
            d.cmbQuestionType->setCurrentIndex(kind.typeIndex);
            QTest::mouseClick(d.peQuestionText->viewport(), Qt::LeftButton);
            QTest::keyClicks(d.peQuestionText, kind.text);
            if (*kind.responses) {
                QTest::mouseClick(d.memResponses->viewport(), Qt::LeftButton);
                QTest::keyClick(d.memResponses, Qt::Key_A, Qt::ControlModifier);
                const QStringList lines = QString(kind.responses).split('\n');
                for (int i = 0; i < lines.size(); ++i) {
                    if (i > 0)
                        QTest::keyClick(d.memResponses, Qt::Key_Return);
                    QTest::keyClicks(d.memResponses, lines[i]);
                }
            }
            if (*kind.limit) {
                d.eTextLimit->selectAll();
                QTest::keyClicks(d.eTextLimit, kind.limit);
            }
            QTest::mouseClick(d.btnOK, Qt::LeftButton);
        });
        Activate(&editor);
        QTest::keyClick(&editor, Qt::Key_Q, Qt::ControlModifier);
        ASSERT_TRUE(modals.Done());
    }
};

TEST_F(DraftRoad, EveryQuestionKindIsSavedListedAndReopenedTheSame)
{
    StartProgram();
    TfrmSurveyEditor *editor = NewFromTemplate("Event Feedback", {{"Event Name", "Harvest Fair"}});
    ASSERT_NE(editor, nullptr);
    const int templateQuestions = editor->Survey().GetQuestions()->GetCount();
    for (const QuestionKind &kind : kKinds) {
        SCOPED_TRACE(kind.text);
        AddQuestion(*editor, kind);
    }

    // Each new question is there with what was typed, and the preview shows it.
    const std::vector<std::string> before = Describe(editor->Survey());
    ASSERT_EQ(before.size(), templateQuestions + std::size(kKinds));
    for (size_t i = 0; i < std::size(kKinds); ++i) {
        const std::string &q = before[templateQuestions + i];
        SCOPED_TRACE(q);
        EXPECT_THAT(q, HasSubstr(kKinds[i].text));
        for (const QString &choice : QString(kKinds[i].responses).split('\n', Qt::SkipEmptyParts))
            EXPECT_THAT(q, HasSubstr(" " + choice.toStdString()));
        if (*kKinds[i].limit) {
            EXPECT_THAT(q, HasSubstr("| 25"));
        }
    }
    auto *preview = editor->findChild<HtmlView *>("wbPreview");
    ASSERT_NE(preview, nullptr);
    const std::string page = ShownText(*preview, kKinds[std::size(kKinds) - 1].text);
    for (const QuestionKind &kind : kKinds)
        EXPECT_THAT(page, HasSubstr(kind.text));
    EXPECT_TRUE(editor->HasChanges());
    EXPECT_THAT(editor->windowTitle().toStdString(), HasSubstr("Harvest Fair Feedback"));

    // Save, then close: nothing left to ask.
    Activate(editor);
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(editor->HasChanges());
    const std::string fileName = editor->SurveyFileName();
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([] { return Windows<TfrmSurveyEditor>().empty(); }));
    EXPECT_TRUE(boxes.shown.empty()) << boxes.All();

    // Listed among the drafts; opened again, it holds the same questions.
    EXPECT_THAT(Titles(*Main().DraftsList()), Contains(std::string("Harvest Fair Feedback")));
    ASSERT_TRUE(Select(*Main().DraftsList(), "Harvest Fair Feedback"));
    ASSERT_TRUE(Main().aEditSurvey->isEnabled());
    Main().aEditSurvey->trigger();
    TfrmSurveyEditor *again = OnlyEditor();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->SurveyFileName(), fileName);
    EXPECT_EQ(again->eFormTitle->text().toStdString(), "Harvest Fair Feedback");
    EXPECT_THAT(Describe(again->Survey()), ElementsAreArray(before));
    EXPECT_FALSE(again->HasChanges());
    auto *againPreview = again->findChild<HtmlView *>("wbPreview");
    ASSERT_NE(againPreview, nullptr);
    EXPECT_THAT(ShownText(*againPreview, kKinds[0].text), HasSubstr(kKinds[4].text));
    EXPECT_TRUE(boxes.shown.empty()) << boxes.All();
}

// After the Question Editor or the Confirm Delete question closes over the preview, the keyboard
// is back on the link that opened it (after a deletion, on the Delete link now in its place), and
// a screen reader is told of that link last, not of the view around the page.
TEST_F(DraftRoad, ClosingAQuestionsDialogPutsTheKeyboardBackOnItsLink)
{
    SetMessagePrompter(nullptr);  // the real question box, which takes the focus away as the user sees
    StartProgram();
    TfrmSurveyEditor *editor = NewFromTemplate("Event Feedback", {{"Event Name", "Harvest Fair"}});
    ASSERT_NE(editor, nullptr);
    Activate(editor);
    auto *preview = editor->findChild<HtmlView *>("wbPreview");
    ASSERT_NE(preview, nullptr);
    ShownText(*preview, "Harvest Fair");
    TZqQuestionList4 *questions = editor->Survey().GetQuestions();
    const int first = questions->GetQuestion(0)->GetID(), second = questions->GetQuestion(1)->GetID();
    // The page's link to `href`, for the page's scripts.
    const auto link = [](const std::string &href) {
        return "[...document.links].find(a=>a.getAttribute('href')==" +
               QString::fromStdString(href).replace("\\", "\\\\").prepend('\'').append('\'').toStdString() + ")";
    };

    const struct Case {
        const char *what;
        std::string opened;  // the link clicked
        std::function<void()> answer;
        const char *heard;
        int stays;  // the question whose Delete link then has the keyboard; -1: the link opened
    } cases[] = {
        {"Edit, Cancel", PreviewCommandLink("Edit", first),
         [&] { modals.Answer<TfrmQuestionEditor>([](TfrmQuestionEditor &d) { QTest::keyClick(&d, Qt::Key_Escape); }); },
         "Edit question 1 (link)", -1},
        {"Edit, OK", PreviewCommandLink("Edit", first),
         [&] { modals.Answer<TfrmQuestionEditor>([](TfrmQuestionEditor &d) { QTest::mouseClick(d.btnOK, Qt::LeftButton); }); },
         "Edit question 1 (link)", -1},
        {"Delete, No", PreviewCommandLink("Delete", first),
         [&] { modals.Answer<QMessageBox>([](QMessageBox &b) { b.button(QMessageBox::No)->click(); }); },
         "Delete question 1 (link)", -1},
        {"Delete, Yes", PreviewCommandLink("Delete", first),
         [&] { modals.Answer<QMessageBox>([](QMessageBox &b) { b.button(QMessageBox::Yes)->click(); }); },
         "Delete question 1 (link)", second},
    };
    ScreenReader reader;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.answer();
        reader.Clear();
        ASSERT_TRUE(ClickElement(*preview, link(c.opened)));
        ASSERT_TRUE(WaitFor([&] { return modals.Done(); }));
        // A window manager makes the window the box closed over the active one again; a bare X
        // server may not.
        Activate(preview->window());
        EXPECT_TRUE(WaitFor([&] { return reader.LastHeard() == c.heard; })) << reader.Heard().join(" / ").toStdString();
        QWidget *focus = preview->window()->focusWidget();
        EXPECT_TRUE(focus && preview->isAncestorOf(focus));
        const std::string has = c.stays < 0 ? c.opened : PreviewCommandLink("Delete", c.stays);
        const auto focusedOn = [&] {
            bool answered = false, onIt = false;
            preview->WebView()->page()->runJavaScript("document.activeElement==" + QString::fromStdString(link(has)),
                                                       QWebEngineScript::ApplicationWorld, [&](const QVariant &v) {
                                                           onIt = v.toBool();
                                                           answered = true;
                                                       });
            WaitFor([&] { return answered; });
            return onIt;
        };
        EXPECT_TRUE(WaitFor(focusedOn)) << has;
    }
    EXPECT_EQ(questions->GetQuestion(0)->GetID(), second);
}

// A saved draft whose only change is its title: once the title has reached the document, Save is
// offered on the toolbar and in the File menu, and Ctrl+S writes the new title.
TEST_F(DraftRoad, TitleChangeAloneIsOfferedForSavingAndSaved)
{
    StartProgram();
    TfrmSurveyEditor *editor = NewFromTemplate("Event Feedback", {{"Event Name", "Harvest Fair"}});
    ASSERT_NE(editor, nullptr);
    Activate(editor);
    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    const std::string fileName = editor->SurveyFileName();
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([] { return Windows<TfrmSurveyEditor>().empty(); }));
    ASSERT_TRUE(Select(*Main().DraftsList(), "Harvest Fair Feedback"));
    Main().aEditSurvey->trigger();
    editor = OnlyEditor();
    ASSERT_NE(editor, nullptr);
    Activate(editor);
    ASSERT_TRUE(WaitFor([editor] { return !editor->FirstActivation; }));
    auto *toolbar = editor->findChild<QToolBar *>("tbxMain");
    ASSERT_NE(toolbar, nullptr);
    QWidget *saveButton = toolbar->widgetForAction(editor->aSaveSurvey);
    ASSERT_NE(saveButton, nullptr);
    EXPECT_FALSE(saveButton->isEnabled());

    QTest::mouseClick(editor->eFormTitle, Qt::LeftButton);
    editor->eFormTitle->selectAll();
    QTest::keyClicks(editor->eFormTitle, "Winter Fair Feedback");
    ASSERT_TRUE(WaitFor([editor] { return !editor->tmrTitle->isActive(); }));
    EXPECT_THAT(editor->windowTitle().toStdString(), HasSubstr("Winter Fair Feedback"));
    EXPECT_TRUE(editor->aSaveSurvey->isEnabled());
    EXPECT_TRUE(saveButton->isEnabled());

    QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(editor->HasChanges());
    EXPECT_FALSE(saveButton->isEnabled());
    auto saved = TZqSurvey4::CreateNew();
    saved->LoadFromFile(fileName);
    EXPECT_EQ(saved->GetLanguageString(spTitle), "Winter Fair Feedback");
    EXPECT_TRUE(boxes.shown.empty()) << boxes.All();
}

// Deleting a draft whose editor is still open would leave the editor to write it back: the delete
// is refused, naming the window, until the editor is closed.
TEST_F(DraftRoad, DraftOpenInItsEditorIsDeletedOnlyOnceTheEditorIsClosed)
{
    StartProgram();
    TfrmSurveyEditor *editor = NewFromTemplate("Event Feedback", {{"Event Name", "Harvest Fair"}});
    ASSERT_NE(editor, nullptr);
    const std::string title = "Harvest Fair Feedback";
    const std::string file = editor->Survey().FileName();
    ASSERT_TRUE(Select(*Main().DraftsList(), title));
    boxes.answers = {idYes};
    Main().aDeleteSurvey->trigger();
    ASSERT_EQ(boxes.shown.size(), 1u) << boxes.All();
    EXPECT_EQ(boxes.shown[0].caption, "Information");
    EXPECT_THAT(boxes.shown[0].text, HasSubstr("\"" + title + "\" is open in the questionnaire editor"));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_THAT(Titles(*Main().DraftsList()), Contains(title));

    editor->close();
    ASSERT_TRUE(WaitFor([] { return Windows<TfrmSurveyEditor>().empty(); }));
    ASSERT_TRUE(Select(*Main().DraftsList(), title));
    boxes.shown.clear();
    boxes.answers = {idYes};
    Main().aDeleteSurvey->trigger();
    ASSERT_EQ(boxes.shown.size(), 1u) << boxes.All();
    EXPECT_EQ(boxes.shown[0].caption, "Confirm Delete");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_THAT(Titles(*Main().DraftsList()), ::testing::Not(Contains(title)));
}

}  // namespace
