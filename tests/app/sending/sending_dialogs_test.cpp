// The sending dialogs and the adapters over the invitation editor.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QComboBox>
#include <QTest>

#include "engine/htmlfiles/editor_html_files.h"
#include "engine/invitations/invitation_editing.h"
#include "engine/invitations/invitation_text.h"
#include "app/sending/invitation_format_bar.h"
#include "app/sending/sending_dialogs.h"
#include "platform/qt/html_editor.h"
#include "questionnaire/survey.h"
#include "tests/platform/qt/fake_prompter.h"
#include "tests/support/fake_html_document.h"
#include "tests/support/temp_dir.h"
#include "tests/support/qt_app.h"

namespace {

TEST(NoInviteDialog, CopiesAndOpensTheAddress)
{
    TestApplication();
    std::vector<std::string> opened;
    // The second constructor argument receives each address the dialog opens; the lambda records
    // every target so the click can be checked at the end.
    TfrmNoInvite dialog(nullptr, [&](const std::string &target) { opened.push_back(target); });
    // The angle brackets would be read as markup by a rich-text label, so the plain-text format
    // and the exact clipboard text together show the address is kept literally.
    dialog.SetAddress("http://svc.example/zqb.dll/sub/<b>x</b>.htm");
    EXPECT_EQ(dialog.lblAddress->textFormat(), Qt::PlainText);

    dialog.btnCopyLink->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "http://svc.example/zqb.dll/sub/<b>x</b>.htm");

    // Enter and Leave are sent straight to the label, so the underline toggle is checked without a
    // real pointer.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(dialog.lblAddress, &enter);
    EXPECT_TRUE(dialog.lblAddress->font().underline());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(dialog.lblAddress, &leave);
    EXPECT_FALSE(dialog.lblAddress->font().underline());

    // The click handler is called directly; one call must hand exactly one address, unchanged, to
    // the open callback.
    dialog.lblAddressClick();
    EXPECT_EQ(opened, std::vector<std::string>{"http://svc.example/zqb.dll/sub/<b>x</b>.htm"});
}

// The white panel at the top carries the product's picture, 150 by 50, beside the greeting.
TEST(NoInviteDialog, TopPanelShowsThePicture)
{
    TestApplication();
    TfrmNoInvite dialog;
    auto *picture = dialog.findChild<QLabel *>("imgTop");
    ASSERT_NE(picture, nullptr);
    const QPixmap shown = picture->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(150, 50));
    const QImage image = shown.toImage();
    // The scan stops at the first pixel that is not white; a picture drawn all in white, the same
    // colour as the panel, would count as blank.
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; ++y)
        for (int x = 0; x < image.width() && !drawn; ++x)
            drawn = image.pixelColor(x, y) != QColor(Qt::white);
    EXPECT_TRUE(drawn) << "the picture is blank";
    // The panel is taken as the label's parent widget, so placing the label in another container
    // changes what this checks.
    QWidget *panel = picture->parentWidget();
    EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(Qt::white));
}

TEST(FormPropertiesDialog, RoundTripsTheDocument)
{
    TestApplication();
    // Each of the three controls is loaded with one value and then saved with the opposite one, so
    // a LoadFrom or SaveTo that skipped any control fails.
    auto survey = TZqSurvey4::CreateNew();
    // The UTF-8 bytes beyond ASCII check that the text survives the trip through QString::fromUtf8
    // and back without loss.
    survey->SetLanguageString(spSubmitSurvey, "Envoyer \xc3\xa0");
    survey->SetBoolean(spInsertSelectOneText, true);
    survey->SetBoolean(spOneResponsePerCookie, false);

    TfrmFormProperties dialog;
    dialog.LoadFrom(*survey);
    EXPECT_EQ(dialog.eSubmitButton->text(), QString::fromUtf8("Envoyer \xc3\xa0"));
    EXPECT_TRUE(dialog.cbSelectOne->isChecked());
    EXPECT_FALSE(dialog.cbSetCookie->isChecked());

    dialog.eSubmitButton->setText(QString::fromUtf8("Fertig \xc3\xbc"));
    dialog.cbSelectOne->setChecked(false);
    dialog.cbSetCookie->setChecked(true);
    dialog.SaveTo(*survey);
    EXPECT_EQ(survey->GetLanguageString(spSubmitSurvey), "Fertig \xc3\xbc");
    EXPECT_FALSE(survey->GetBoolean(spInsertSelectOneText));
    EXPECT_TRUE(survey->GetBoolean(spOneResponsePerCookie));
}

TEST(DefaultInvitation, MakeAndRevertAskFirst)
{
    TempDir dir;
    const std::string folder = dir.path().string();
    FakePrompter prompter;
    FakeHtmlDocument editor;
    editor.html = u"<p>mine</p>";

    // Each confirmation is answered No first and then Yes: No must leave the folder and the editor
    // untouched, and Yes must act.
    prompter.answer = idNo;
    EXPECT_FALSE(MakeDefaultInvitation(editor, folder));
    EXPECT_FALSE(std::filesystem::exists(DefaultInvitationFile(folder)));
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].caption, u"Confirm New Default");
    // The flags must make the second button the default, so pressing Enter declines.
    EXPECT_TRUE(prompter.calls[0].flags & mbDefButton2);

    prompter.answer = idYes;
    EXPECT_TRUE(MakeDefaultInvitation(editor, folder));
    // Saving the editor's HTML as the default clears its modified flag.
    EXPECT_FALSE(editor.modified);

    editor.html = u"<p>changed</p>";
    prompter.answer = idNo;
    // Revert asks before overwriting the editor; with No the changed HTML stays as it is.
    EXPECT_FALSE(RevertDefaultInvitation(editor, folder));
    EXPECT_EQ(editor.html, u"<p>changed</p>");
    prompter.answer = idYes;
    EXPECT_TRUE(RevertDefaultInvitation(editor, folder));
    // With Yes the editor is reloaded from the default saved above, which held "mine".
    EXPECT_NE(editor.html.find(u"mine"), std::u16string::npos);
    EXPECT_EQ(prompter.calls.back().caption, u"Confirm Invitation Change");
}

TEST(InvitationPrintTarget, RealEditorPrintsHeaderAndIsRestored)
{
    TestApplication();
    HtmlEditor editor;
    editor.SetDocumentHtml(u"<html><body><p>Dear friend</p></body></html>");
    editor.SetCaretOffset(5);
    editor.SetModified(true);
    const std::u16string before = editor.DocumentHtml();

    QString printed;
    // The callback copies the editor's plain text at print time, the only moment the header is in
    // the document; afterwards HTML, caret offset 5 and the modified flag must be back as they
    // were.
    auto target = MakeInvitationPrintTarget(editor, [&](HtmlEditor &e) { printed = e.toPlainText(); });
    PrintInvitation(*target, InvitationPrintHeader(u"tavlo", u"ann@example.org", u"Hello"));

    EXPECT_TRUE(printed.contains("ann@example.org")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Dear friend"));
    EXPECT_EQ(editor.DocumentHtml(), before);
    EXPECT_EQ(editor.CaretOffset(), 5);
    EXPECT_TRUE(editor.Modified());
}

TEST(InvitationFormatBar, QuestionnaireLinkSurvivesTheEditor)
{
    TestApplication();
    HtmlEditor editor;
    editor.SetDocumentHtml(u"<html><body><p>Hi</p></body></html>");
    TInvitationFormatBar bar(editor);
    // The marker is searched in DocumentHtml, ignoring case, so it has to survive the editor's own
    // serialisation of its HTML.
    bar.aInsertSurveyHyperlink->trigger();
    // The Send command looks for the marker in the HTML the editor gives back.
    EXPECT_TRUE(ContainsTextNoCase(editor.DocumentHtml(), kFeedbackFormMarker));
    // With false, both the formatting commands and the survey-link action are disabled.
    bar.UpdateStates(false);
    EXPECT_FALSE(bar.CommandAction(HtmlCommand::Bold)->isEnabled());
    EXPECT_FALSE(bar.aInsertSurveyHyperlink->isEnabled());
}

// The hyperlink button shows, by its check mark, whether the caret stands in a link.
TEST(InvitationFormatBar, HyperlinkIsCheckedInsideALink)
{
    TestApplication();
    HtmlEditor editor;
    editor.SetDocumentHtml(u"<html><body><p>Go <a href=\"http://example.org/\">there</a> now</p></body></html>");
    TInvitationFormatBar bar(editor);
    // In "Go there now" the link text covers offsets 3 to 8: offset 5 falls between "h" and "e" of
    // "there", offset 1 inside "Go", and offset 11 inside "now".
    for (const auto &[offset, inLink] : {std::pair{5, true}, std::pair{1, false}, std::pair{11, false}}) {
        editor.SetCaretOffset(offset);
        bar.UpdateStates(true);
        EXPECT_EQ(bar.CommandAction(HtmlCommand::Hyperlink)->isChecked(), inLink) << "caret at " << offset;
    }
}

TEST(HtmlFormatBar, SizeTextGivesItsNumberOrTen)
{
    // Blanks around a number are trimmed (" 5 " gives 5); empty text or text that is not a number
    // gives 10.
    const std::pair<const char *, int> cases[] = {{"4", 4}, {" 5 ", 5}, {"big", 10}, {"", 10}, {"x", 10}};
    for (const auto &[text, size] : cases)
        EXPECT_EQ(HtmlFontSizeFromText(text), size) << '"' << text << '"';
}

// The size typed into the invitation's size box, blanks around it or not, applies to the selection.
TEST(InvitationFormatBar, SizeBoxSetsTheTypedSize)
{
    TestApplication();
    HtmlEditor editor;
    TInvitationFormatBar bar(editor);
    QLineEdit *typed = bar.fontSizeBox->lineEdit();
    // Text that is no number means 10, which the editor caps at its largest size.
    const std::pair<const char *, int> cases[] = {{"2", 2}, {" 5 ", 5}, {"x", 7}};
    for (const auto &[text, size] : cases) {
        // The document is reset and fully selected in every case, so each typed size applies to
        // fresh text.
        editor.SetDocumentHtml(u"<html><body><p>Hello</p></body></html>");
        editor.selectAll();
        // The box's own text is selected first so the typed keys replace it; Return then applies
        // the size to the document's selection.
        typed->selectAll();
        QTest::keyClicks(typed, text);
        QTest::keyClick(typed, Qt::Key_Return);
        EXPECT_EQ(editor.HtmlFontSize(), size) << '"' << text << '"';
    }
}

}  // namespace
