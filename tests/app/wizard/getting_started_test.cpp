// The getting-started wizard: choosing blank or a template, the generated field editors, applying
// the template, and the preview page.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QtTest/QTest>

#include "engine/htmlfiles/editor_html_files.h"
#include "engine/settings/main_settings.h"
#include "app/wizard/getting_started.h"
#include "foundation/utf8.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"
#include "tests/platform/qt/fake_prompter.h"
#include "tests/support/accessibility_checks.h"
#include "tests/support/temp_dir.h"
#include "tests/support/qt_app.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// kPartyXml holds two placeholders: $!Event!$ in the title and $R!Days!R$ as a response's text.
// The R form is the one that becomes a multi-line list field.
const char *const kPartyXml =
    "<?xml version=\"1.0\"?>"
    "<zqsurvey version=\"4.0\"><language_items><language id=\"eng\"><title>$!Event!$</title></language></language_items>"
    "<language_list><language>eng=English[enc=iso-8859-1]</language></language_list>"
    "<question_items last_id=\"0\"><question id=\"0\" style=\"qsSingleSelect\">"
    "<language_items><language id=\"eng\"><html_text>Which day?</html_text></language></language_items>"
    "<response_items last_id=\"0\"><response id=\"0\"><language_items><language id=\"eng\">"
    "<html_text>$R!Days!R$</html_text></language></language_items></response></response_items>"
    "</question></question_items></zqsurvey>";

// kPlainXml is a template without any placeholder.
const char *const kPlainXml =
    "<?xml version=\"1.0\"?><zqsurvey version=\"4.0\"><language_items><language id=\"eng\">"
    "<title>Plain</title></language></language_items></zqsurvey>";

class WizardTest : public ::testing::Test {
protected:
    // Each test builds its own template tree. The shipped display files and stylesheet are copied
    // from the tree named by TAVLO_SOURCE_DIR, and the two test templates are written next to
    // them.
    WizardTest()
    {
        const fs::path templates = m_dir.path() / "Templates";
        fs::create_directories(templates / "Questionnaires");
        fs::create_directories(m_dir.path() / "Surveys");
        const fs::path shipped = fs::path(std::getenv("TAVLO_SOURCE_DIR")) / "Templates";
        fs::copy(shipped / "Display", templates / "Display", fs::copy_options::recursive);
        fs::copy(shipped / "QuestionRendering.xslt", templates / "QuestionRendering.xslt");
        Write("Party.zqx", kPartyXml);
        // The invitation adds Host and repeats event in lower case. That is how one field can come
        // from two files.
        Write("Party.htm", "<p>Join us at $!Host!$'s $!event!$</p>");
        // Only Party has a description file, so Plain's description is empty.
        Write("Party.txt", "A party.");
        Write("Plain.zqx", kPlainXml);
        Write("Plain.htm", "<p>Hello</p>");
    }

    void Write(const std::string &name, const std::string &bytes)
    {
        WriteFileBytes(m_dir.file("Templates/Questionnaires/" + name), bytes);
    }

    // A wizard shown and activated, its previews recorded.
    std::unique_ptr<TfrmGettingStarted> Make(int transport = mtSmtp, const std::string &templates = "Templates")
    {
        // The second argument becomes the file stem under Surveys, the same stem Stem() rebuilds
        // below.
        auto w = std::make_unique<TfrmGettingStarted>(nullptr, "20240305140709000", m_dir.file("Surveys"),
                                                      m_dir.file(templates), transport);
        // Previews are recorded instead of opened, so tests can check which file was shown and as
        // what.
        w->OpenPreview = [this](const std::string &file, bool questionnaire) {
            previews.push_back({file, questionnaire});
        };
        w->show();
        return w;
    }

    std::string Stem() const { return m_dir.file("Surveys/20240305140709000"); }

    // Editors of page 1 in order, as "edit:<name>" or "memo:<name>".
    static std::vector<std::string> Editors(TfrmGettingStarted &w)
    {
        std::vector<std::string> out;
        // children() lists widgets in the order they were added, so Editors reports the editors in
        // the order they were built.
        for (QObject *child : w.sbMain->widget()->children()) {
            if (auto *edit = qobject_cast<QLineEdit *>(child))
                out.push_back("edit:" + edit->toolTip().toStdString());
            else if (auto *memo = qobject_cast<QPlainTextEdit *>(child))
                out.push_back("memo:" + memo->toolTip().toStdString());
        }
        return out;
    }

    static std::vector<std::string> Labels(TfrmGettingStarted &w)
    {
        std::vector<std::string> out;
        for (QLabel *label : w.sbMain->widget()->findChildren<QLabel *>())
            out.push_back(label->text().toStdString());
        return out;
    }

    // ChooseTemplate selects the entry first and then clicks the option, as a user would.
    static void ChooseTemplate(TfrmGettingStarted &w, const QString &name)
    {
        w.cmbTemplates->setCurrentIndex(w.cmbTemplates->findText(name));
        w.rbTemplate->click();
    }

    QApplication &app = TestApplication();
    FakePrompter prompter;
    TempDir m_dir;
    std::vector<std::pair<std::string, bool>> previews;
};

TEST_F(WizardTest, StartPageButtons)
{
    auto w = Make();
    EXPECT_EQ(w->PageIndex(), TfrmGettingStarted::pgStart);
    EXPECT_TRUE(w->rbBlank->isChecked());
    EXPECT_FALSE(w->btnBack->isEnabled());
    EXPECT_TRUE(w->btnNext->isEnabled());
    EXPECT_TRUE(w->btnNext->isDefault());
    // With Blank chosen, there is no further page, so the Next button reads Finish.
    EXPECT_EQ(w->btnNext->text(), "Fi&nish");
    EXPECT_EQ(w->btnClose->text(), "Cancel");
    // Activation chose the first template and shows its description.
    EXPECT_EQ(w->SelectedTemplate(), "Party");
    // The file's line ends reach the screen reader as plain line breaks, not as raw "\r".
    EXPECT_EQ(w->lblDescription->text(), "A party.\n");
    EXPECT_EQ(w->lblDescription->textFormat(), Qt::PlainText); // template text is never markup

    w->rbTemplate->click();
    EXPECT_EQ(w->btnNext->text(), "&Next >");
    // Index 1 is Plain, which has no description file.
    w->cmbTemplates->setCurrentIndex(1);
    w->rbBlank->click();
    // Emitting activated stands for a pick from the list, unlike the programmatic setCurrentIndex
    // above.
    emit w->cmbTemplates->activated(1); // picking from the list selects the template choice
    EXPECT_TRUE(w->rbTemplate->isChecked());
    EXPECT_EQ(w->lblDescription->text(), "");
}

TEST_F(WizardTest, BlankFinishesAtOnce)
{
    auto w = Make();
    // A double click on the Blank option accepts the wizard at once.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(w->rbBlank, &dbl);
    EXPECT_EQ(w->result(), QDialog::Accepted);
    EXPECT_TRUE(w->rbBlank->isChecked());
    // Choosing Blank writes no questionnaire file.
    EXPECT_FALSE(fs::exists(Stem() + ".zqx"));
}

TEST_F(WizardTest, NoTemplatesMeansNoNext)
{
    // The folder "Empty" does not exist, so the list of templates stays empty.
    auto w = Make(mtSmtp, "Empty");
    EXPECT_EQ(w->cmbTemplates->count(), 0);
    w->rbTemplate->click();
    EXPECT_FALSE(w->btnNext->isEnabled());
    EXPECT_EQ(w->lblDescription->text(), "");
    w->btnNextClick(); // Enter on the disabled default button
    EXPECT_EQ(w->PageIndex(), TfrmGettingStarted::pgStart);
}

TEST_F(WizardTest, FieldEditorsFollowThePlaceholders)
{
    auto w = Make();
    ChooseTemplate(*w, "Party");
    w->btnNext->click();
    ASSERT_EQ(w->PageIndex(), TfrmGettingStarted::pgEnterText);
    EXPECT_TRUE(w->btnBack->isEnabled());
    EXPECT_EQ(w->btnNext->text(), "&Next >");
    // "Event" and "event" from the two files are one field.
    EXPECT_THAT(Editors(*w), ElementsAre("edit:Event", "edit:Host", "memo:Days"));
    // The editors go into a scroll area that is already on screen; they must be seen to be filled.
    for (QWidget *editor : w->sbMain->widget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(editor->isVisible()) << editor->toolTip().toStdString();
    // The scroll area's content widget itself must be shown, not only its children.
    EXPECT_TRUE(w->sbMain->widget()->isVisible());

    w->btnBack->click();
    // Plain has no fields, so the page shows only the two labels.
    ChooseTemplate(*w, "Plain");
    w->btnNext->click();
    EXPECT_THAT(Editors(*w), ElementsAre());
    EXPECT_THAT(Labels(*w), ElementsAre("This template does not have any fields to replace.",
                                        "(Click the Next button to continue)"));
    // Next from the fields page saves the filled copy at the stem, even when there was nothing to
    // fill.
    w->btnNext->click();
    EXPECT_EQ(w->PageIndex(), TfrmGettingStarted::pgPreview);
    auto saved = TZqSurvey4::CreateNew();
    saved->LoadFromFile(Stem() + ".zqx");
    EXPECT_EQ(saved->GetLanguageString(spTitle), "Plain");
}

// Each field is named by its caption, and a list (one item a line) passes Tab on.
TEST_F(WizardTest, FieldsAreNamedAndTabLeavesAList)
{
    auto w = Make();
    ChooseTemplate(*w, "Party");
    w->btnNext->click();
    ASSERT_EQ(w->PageIndex(), TfrmGettingStarted::pgEnterText);
    // Every control on the fields page must have an accessible name.
    EXPECT_EQ(UnnamedControls(w.get()), QStringList());
    QStringList names;
    for (QWidget *editor : w->sbMain->widget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (editor->focusPolicy() != Qt::NoFocus)
            names << QAccessible::queryAccessibleInterface(editor)->text(QAccessible::Name);
    EXPECT_EQ(names, QStringList({"Event", "Host", "Days"}));

    // Days is the only multi-line editor, so the first match is it.
    auto *days = w->sbMain->widget()->findChild<QPlainTextEdit *>();
    ASSERT_NE(days, nullptr);
    days->setFocus();
    QTest::keyClick(days, Qt::Key_Tab);
    EXPECT_FALSE(days->toPlainText().contains('\t'));
    EXPECT_NE(QApplication::focusWidget(), days);
}

// By keyboard alone: each page opens with the focus where its work is (the chosen option, the
// first field, and Finish on the last page), Tab goes from field to field and then to the
// buttons, and Back returns to the page's work.
TEST_F(WizardTest, EachPageOpensWithTheFocusOnItsWork)
{
    auto w = Make();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // The & is removed because the button names carry their shortcut marks.
    const auto focusName = [] {
        QWidget *f = QApplication::focusWidget();
        return f ? QAccessible::queryAccessibleInterface(f)->text(QAccessible::Name).remove('&') : QString("(none)");
    };
    w->rbTemplate->setFocus();
    QTest::keyClick(w->rbTemplate, Qt::Key_Space);
    ASSERT_TRUE(w->rbTemplate->isChecked());
    // Return on the focused option presses the default button, which turns to the fields page.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(w->PageIndex(), TfrmGettingStarted::pgEnterText);
    QStringList order{focusName()};
    // Four Tab presses from Event pass the three fields, then Back, then Next.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << focusName();
    }
    EXPECT_EQ(order, QStringList({"Event", "Host", "Days", "< Back", "Next >"}));

    // On the last page Return finishes, whatever button turned the page.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    // Two Backtab presses from Next return to Days.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(focusName(), "Days");
    // Days is given text because an empty list field is refused.
    QTest::keyClicks(QApplication::focusWidget(), "Friday");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(w->PageIndex(), TfrmGettingStarted::pgPreview);
    // On the preview page the focus is on btnNext, which now finishes.
    EXPECT_EQ(QApplication::focusWidget(), w->btnNext);

    w->btnBack->setFocus();
    QTest::keyClick(w->btnBack, Qt::Key_Space);
    ASSERT_EQ(w->PageIndex(), TfrmGettingStarted::pgEnterText);
    EXPECT_EQ(focusName(), "Event");
    w->btnBack->setFocus();
    QTest::keyClick(w->btnBack, Qt::Key_Space);
    ASSERT_EQ(w->PageIndex(), TfrmGettingStarted::pgStart);
    EXPECT_EQ(QApplication::focusWidget(), w->rbTemplate);
}

TEST_F(WizardTest, ApplyFillsTheFilesAndBackAppliesAfresh)
{
    auto w = Make();
    ChooseTemplate(*w, "Party");
    w->btnNext->click();
    auto edits = w->sbMain->widget()->findChildren<QLineEdit *>();
    ASSERT_EQ(edits.size(), 2);
    // The characters & and < are chosen to show escaping: they are written escaped into the .htm
    // but kept as typed in the questionnaire title.
    edits[0]->setText("Tea & <Cake>");
    edits[1]->setText("Ann");
    // Three lines with an empty middle one give two responses, Friday and Saturday. The empty line
    // is dropped.
    w->sbMain->widget()->findChild<QPlainTextEdit *>()->setPlainText("Friday\n\nSaturday\n");
    w->btnNext->click();

    ASSERT_EQ(w->PageIndex(), TfrmGettingStarted::pgPreview);
    EXPECT_TRUE(prompter.calls.empty());
    EXPECT_EQ(w->btnNext->text(), "Fi&nish");
    EXPECT_EQ(EncodeUTF8(DecodeEditorHtmlFile(ReadFileBytes(Stem() + ".htm"))),
              "<p>Join us at Ann's Tea &amp; &lt;Cake&gt;</p>\r\n");
    auto saved = TZqSurvey4::CreateNew();
    saved->LoadFromFile(Stem() + ".zqx");
    EXPECT_EQ(saved->GetLanguageString(spTitle), "Tea & <Cake>");
    TZqResponseList4 *responses = saved->GetQuestions()->GetQuestion(0)->GetResponses();
    ASSERT_EQ(responses->GetCount(), 2);
    EXPECT_EQ(responses->GetResponse(1)->GetLanguageString(rpHtmlText), "Saturday");
    ASSERT_EQ(w->ReplaceList.size(), 3u);
    // The stored value keeps every line, with \n turned into \r\n.
    EXPECT_EQ(w->ReplaceList[2].Value, u"Friday\r\n\r\nSaturday\r\n");

    w->btnBack->click();
    edits[0]->setText("Picnic");
    // Going back and on again applies the template afresh, so the title becomes Picnic.
    w->btnNext->click();
    saved->LoadFromFile(Stem() + ".zqx");
    EXPECT_EQ(saved->GetLanguageString(spTitle), "Picnic");

    w->btnNext->click();
    EXPECT_EQ(w->result(), QDialog::Accepted);
    // Blank stays unchecked after Finish, which tells the caller a template was used.
    EXPECT_FALSE(w->rbBlank->isChecked());
}

TEST_F(WizardTest, EmptyListFieldIsRefusedAndNamed)
{
    auto w = Make();
    ChooseTemplate(*w, "Party");
    w->btnNext->click();
    auto *memo = w->sbMain->widget()->findChild<QPlainTextEdit *>();
    // Blank and whitespace-only lines count as an empty list.
    memo->setPlainText("\n  \n");
    w->btnNext->click();
    EXPECT_EQ(w->PageIndex(), TfrmGettingStarted::pgEnterText);
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].caption, u"Error");
    // The error message names the field by its tooltip text.
    EXPECT_NE(prompter.calls[0].text.find(memo->toolTip().toStdU16String()), std::u16string::npos);
    EXPECT_FALSE(fs::exists(Stem() + ".zqx"));
}

TEST_F(WizardTest, ApplyFailureStaysOnTheFieldsPage)
{
    auto w = Make();
    ChooseTemplate(*w, "Party");
    w->btnNext->click();
    w->sbMain->widget()->findChild<QPlainTextEdit *>()->setPlainText("Friday");
    // The template is removed after the fields were built, so only the apply step fails.
    fs::remove(m_dir.file("Templates/Questionnaires/Party.zqx"));
    w->btnNext->click();
    EXPECT_EQ(w->PageIndex(), TfrmGettingStarted::pgEnterText);
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].caption, u"Error");
    EXPECT_EQ(prompter.calls[0].text.rfind(u"The following error occurred:\r\n", 0), 0u);
}

TEST_F(WizardTest, MissingInvitationIsReportedWhenBuildingFields)
{
    // Without the invitation file, the fields are not built. One message is shown, and no editors
    // appear.
    fs::remove(m_dir.file("Templates/Questionnaires/Party.htm"));
    auto w = Make();
    ChooseTemplate(*w, "Party");
    w->btnNext->click();
    EXPECT_EQ(w->PageIndex(), TfrmGettingStarted::pgEnterText);
    EXPECT_THAT(Editors(*w), ElementsAre());
    EXPECT_EQ(prompter.calls.size(), 1u);
}

TEST_F(WizardTest, PreviewsAndManualSending)
{
    for (int transport : {mtSmtp, mtManual}) {
        auto w = Make(transport);
        // The invitation preview button is hidden only for manual sending.
        EXPECT_EQ(w->btnPreviewInvitation->isHidden(), transport == mtManual);
    }
    auto w = Make();
    ChooseTemplate(*w, "Party");
    w->btnNext->click();
    // The first line edit is Event, which also sets the questionnaire's title.
    w->sbMain->widget()->findChild<QLineEdit *>()->setText("Harvest Fair");
    w->sbMain->widget()->findChild<QPlainTextEdit *>()->setPlainText("Friday");
    w->btnNext->click();
    w->btnPreviewQuestionnaire->click();
    w->btnPreviewInvitation->click();
    ASSERT_EQ(previews.size(), 2u);
    // The questionnaire preview is written to a separate preview.htm beside the stem and contains
    // the entered title. The invitation preview opens the applied .htm itself, with the flag
    // false.
    EXPECT_EQ(previews[0], std::make_pair(Stem() + "preview.htm", true));
    EXPECT_THAT(ReadFileBytes(Stem() + "preview.htm"), HasSubstr("Harvest Fair"));
    EXPECT_EQ(previews[1], std::make_pair(Stem() + ".htm", false));
}

} // namespace
