// A sent questionnaire's answers: View Answers downloads them into the grid and the summary
// report; Refresh, Export CSV, Copy, Reset, Print to PDF and Send as e-mail each leave what the
// user expects.

#include <filesystem>

#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>

#include <gmock/gmock.h>

#include "app/answerswin/send_report.h"
#include "platform/answers_table.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"
#include "tests/engine/answers/results_fixture.h"
#include "tests/app/scenario/scenario_fixture.h"
#include "tests/support/screen_reader.h"

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

const char *const kTitle = "Harvest Fair Feedback";

class AnswersRoad : public ScenarioTest {
protected:
    // Sends the Event Feedback questionnaire to one person and scripts the service's answers:
    // two at first, a third on the next download, then all three again.
    void SendAndScriptAnswers()
    {
        TfrmSurveyEditor *editor = NewFromTemplate("Event Feedback", {{"Event Name", "Harvest Fair"}});
        ASSERT_NE(editor, nullptr);
        SendFromEditor(editor, "amy@example.org");
        ASSERT_EQ(service.PublishedIds().size(), 1u);
        surveyId = service.PublishedIds()[0];
        boxes.shown.clear();

        ASSERT_TRUE(Select(*Main().SentList(), kTitle));
        auto survey = TZqSurvey4::CreateNew();
        survey->LoadFromFile(Main().SentList()->SelectedEntry()->FileName);
        TZqQuestion4 *rating = survey->GetQuestions()->GetQuestion(0);
        TZqQuestion4 *better = survey->GetQuestions()->GetQuestion(3);
        const auto choice = [rating](int i) {
            return std::to_string(rating->GetResponses()->GetResponse(i)->GetID());
        };
        const auto row = [&](int key, int rated, const std::string &text) {
            return AnswerRow("2025030" + std::to_string(key) + "120000", std::to_string(key),
                             {{"uniqueid", "r" + std::to_string(key) + "@example.org"},
                              {"remoteaddr", "10.0.0." + std::to_string(key)},
                              {"zqb" + std::to_string(rating->GetID()), choice(rated)},
                              {"zqb" + std::to_string(better->GetID()), text}});
        };
        const std::string one = row(1, 0, "More food stalls"), two = row(2, 1, "Longer hours"),
                          three = row(3, 0, "Music");
        service.ScriptAnswers(surveyId, {AnswersDocument({one, two}, "20250302120000"),
                                         AnswersDocument({three}, "20250303120000"),
                                         AnswersDocument({one, two, three}, "20250303120000")});
    }

    // The grid's text, a row per line, cells separated by "|".
    static std::string GridText(TfrmResultsViewer &viewer)
    {
        std::string out;
        QAbstractItemModel *model = viewer.dbgMain->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            for (int c = 0; c < model->columnCount(); ++c)
                out += model->index(r, c).data().toString().toStdString() + "|";
            out += "\n";
        }
        return out;
    }

    HtmlView &Report(TfrmResultsViewer &viewer) { return *viewer.tsSummary->findChild<HtmlView *>(); }

    int surveyId = 0;
};

// The names of the web documents a screen reader finds below `a`. The browser engine's
// accessible objects are built without type information, which the sanitizer's check of virtual
// calls looks for: they are read without that check.
__attribute__((no_sanitize("vptr"))) QStringList DocumentNames(QAccessibleInterface *a, int depth = 0)
{
    QStringList names;
    if (!a || depth > 12)
        return names;
    if (a->role() == QAccessible::WebDocument || a->role() == QAccessible::Document)
        names << a->text(QAccessible::Name);
    for (int i = 0; i < a->childCount(); ++i)
        names << DocumentNames(a->child(i), depth + 1);
    return names;
}

// The report has no title of its own; a screen reader finds it named as its page is.
TEST_F(AnswersRoad, TheSummaryIsNamedForAScreenReader)
{
    ScreenReader reader;
    StartProgram();
    SendAndScriptAnswers();
    Main().aViewResults->trigger();
    ASSERT_EQ(Windows<TfrmResultsViewer>().size(), 1u);
    TfrmResultsViewer &viewer = *Windows<TfrmResultsViewer>().front();
    Activate(&viewer);
    ASSERT_TRUE(WaitFor([&] { return viewer.Ready() && !viewer.Busy(); }));
    viewer.aSummaryResults->trigger();
    ShownText(Report(viewer), "Excellent");
    QStringList names;
    EXPECT_TRUE(WaitFor([&] {
        names = DocumentNames(QAccessible::queryAccessibleInterface(&Report(viewer)));
        return names == QStringList{"Summary Results"};
    })) << names.join(", ").toStdString();
}

TEST_F(AnswersRoad, DownloadRefreshExportCopyResetPrintAndMail)
{
    StartProgram();
    SendAndScriptAnswers();

    // View Answers: the download fills the grid and the report.
    Main().aViewResults->trigger();
    ASSERT_EQ(Windows<TfrmResultsViewer>().size(), 1u);
    TfrmResultsViewer &viewer = *Windows<TfrmResultsViewer>().front();
    Activate(&viewer);
    ASSERT_TRUE(WaitFor([&] { return viewer.Ready() && !viewer.Busy(); }));
    EXPECT_EQ(viewer.dbgMain->model()->rowCount(), 2) << boxes.All();
    EXPECT_THAT(GridText(viewer), HasSubstr("More food stalls"));
    EXPECT_THAT(GridText(viewer), HasSubstr("Longer hours"));
    viewer.aSummaryResults->trigger();
    EXPECT_EQ(viewer.pcMain->currentWidget(), viewer.tsSummary);
    EXPECT_THAT(ShownText(Report(viewer), "Excellent"), HasSubstr(kTitle));

    // Refresh brings the third answer.
    viewer.aRefresh->trigger();
    ASSERT_TRUE(WaitFor([&] { return !viewer.Busy(); }));
    EXPECT_EQ(viewer.dbgMain->model()->rowCount(), 3);
    EXPECT_THAT(GridText(viewer), HasSubstr("Music"));

    // Export CSV through the save dialog.
    const std::string csv = home.file("answers.csv");
    modals.Answer<QFileDialog>([&csv](QFileDialog &d) {
        auto *name = d.findChild<QLineEdit *>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(csv));
        QTest::keyClick(name, Qt::Key_Return);
    });
    viewer.aExportToCSVFile->trigger();
    EXPECT_TRUE(modals.Done());
    const std::string exported = ReadFileBytes(csv);
    EXPECT_THAT(exported, HasSubstr("More food stalls"));
    EXPECT_THAT(exported, HasSubstr("Music"));

    // Copy the selected answers of the grid.
    viewer.aDetailedResponses->trigger();
    viewer.dbgMain->setFocus();
    viewer.aSelectAll->trigger();
    QApplication::clipboard()->clear();
    viewer.aCopy->trigger();
    const std::string copied = QApplication::clipboard()->text().toStdString();
    EXPECT_THAT(copied, HasSubstr("Longer hours"));
    EXPECT_THAT(copied, HasSubstr("Music"));

    // Reset empties the local answers; the next refresh fetches them all again.
    boxes.answers.push_back(idYes);
    viewer.aResetResults->trigger();
    EXPECT_EQ(boxes.shown.back().caption, "Confirm Reset");
    EXPECT_EQ(viewer.dbgMain->model()->rowCount(), 0);
    viewer.aRefresh->trigger();
    ASSERT_TRUE(WaitFor([&] { return !viewer.Busy(); }));
    EXPECT_EQ(viewer.dbgMain->model()->rowCount(), 3);

    // Print the report to a PDF file through the print dialog.
    viewer.aSummaryResults->trigger();
    ShownText(Report(viewer), "Excellent");
    const std::string pdf = home.file("report.pdf");
    modals.Answer<QPrintDialog>([&pdf](QPrintDialog &d) {
        auto *printers = d.findChild<QComboBox *>("printers");
        auto *fileName = d.findChild<QLineEdit *>("filename");
        ASSERT_TRUE(printers && fileName);
        printers->setCurrentIndex(printers->findText("PDF", Qt::MatchContains));
        fileName->setText(QString::fromStdString(pdf));
        QMetaObject::invokeMethod(&d, "accept");
    });
    ASSERT_TRUE(viewer.aPrint->isEnabled());
    viewer.aPrint->trigger();
    EXPECT_TRUE(modals.Done());
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(pdf) && std::filesystem::file_size(pdf) > 0; }));
    EXPECT_THAT(ReadFileBytes(pdf), StartsWith("%PDF"));

    // Send the report as e-mail: it arrives at the mail server.
    const size_t mailsBefore = smtp->Messages().size();
    modals.Answer<QDialog>([](QDialog &d) {
        // "Send this report to the original recipients of the invitation?" Yes, as To.
        ASSERT_EQ(d.objectName(), "frmAddRecipients");
        QTest::mouseClick(d.findChild<QRadioButton *>("rbToList"), Qt::LeftButton);
        QMetaObject::invokeMethod(&d, "accept");
    });
    modals.Answer<TfrmSendReport>([](TfrmSendReport &w) {
        EXPECT_EQ(w.memToList->toPlainText().trimmed(), "amy@example.org");
        w.eSubject->selectAll();
        QTest::keyClicks(w.eSubject, "Fair results");
        w.aSend->trigger();
    });
    ASSERT_TRUE(viewer.aSendAsEmail->isEnabled());
    viewer.aSendAsEmail->trigger();
    EXPECT_TRUE(modals.Done());
    ASSERT_TRUE(WaitFor([&] { return smtp->Messages().size() == mailsBefore + 1; })) << smtp->Log();
    const SmtpPeer::Message report = smtp->Messages().back();
    EXPECT_EQ(report.recipients, std::vector<std::string>{"amy@example.org"});
    EXPECT_THAT(report.data, HasSubstr("Subject: Fair results"));
    EXPECT_THAT(report.data, HasSubstr("Excellent"));
    EXPECT_TRUE(Windows<TfrmSendReport>().empty());

    // Nothing went wrong on the way.
    for (const ScenarioBoxes::Box &b : boxes.shown)
        EXPECT_NE(b.caption, "Error") << b.text;
}

}  // namespace
