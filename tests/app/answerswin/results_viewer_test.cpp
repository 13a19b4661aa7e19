// The answers window over a real table and document, with a stand-in report view and an
// unreachable answers server.

#include <filesystem>
#include <fstream>

#include <QtTest/QTest>
#include <QStatusBar>
#include <QMenuBar>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QPrinter>
#include <QCheckBox>
#include <QProgressBar>
#include <QTabWidget>
#include <QHeaderView>
#include <QTableView>

#include <gtest/gtest.h>

#include "engine/answers/results_table.h"
#include "app/answerswin/results_viewer.h"
#include "engine/questionnaires/local_files.h"
#include "engine/service/data_module.h"
#include "engine/settings/main_settings.h"
#include "foundation/date_stamps.h"
#include "foundation/scrambler.h"
#include "platform/answers_table.h"
#include "platform/settings.h"
#include "tests/support/accessibility_checks.h"
#include "tests/engine/answers/answers_fixture.h"
#include "tests/engine/answers/results_fixture.h"
#include "tests/support/service_double.h"
#include "tests/support/keyboard_checks.h"
#include "tests/support/text_fits.h"
#include "tests/platform/qt/fake_prompter.h"
#include "tests/support/temp_dir.h"
#include "tests/support/qt_app.h"
#include "tests/support/wait_for.h"

namespace {

// Report view double: it records each file shown and, when given a list, the output file name of
// each print.
class FakeReportView : public IReportView {
public:
    // printed may be null, and then prints are not recorded.
    explicit FakeReportView(std::vector<std::string> &shown, std::vector<std::string> *printed = nullptr)
        : m_shown(shown), m_printed(printed) {}
    QWidget *Widget() override { return m_widget; }
    void ShowFile(const std::string &fileName) override { m_shown.push_back(fileName); }
    void SelectAll() override {}
    void Copy() override {}
    // Returns printOk, so a test can make printing fail after the print dialog has been accepted.
    bool Print(QPrinter &printer) override
    {
        if (m_printed)
            m_printed->push_back(printer.outputFileName().toStdString());
        return printOk;
    }
    bool printOk = true;

private:
    // A plain widget stands in for the report area inside the window.
    QWidget *m_widget = new QWidget;
    std::vector<std::string> &m_shown;
    std::vector<std::string> *m_printed;
};

class FakeHost : public IResultsViewerHost {
public:
    // Starts as SMTP; the actions test switches it to manual to see Send as email disabled.
    int transport = mtSmtp;
    std::vector<std::string> closed;
    int refreshes = 0;
    int MailTransport() const override { return transport; }
    // Counts how often the window asks the host to refresh its local lists.
    void RefreshLocalLists() override { ++refreshes; }
    // Records the survey file of each viewer reported as closed.
    void ViewerClosed(const std::string &fileName) override { closed.push_back(fileName); }
    void ShowAbout() override {}
    // The last export folder lives in the host, which every window in a test shares, so it carries
    // from one window to the next.
    std::string LastExportFolder() const override { return exportFolder; }
    void SetLastExportFolder(const std::string &folder) override { exportFolder = folder; }
    std::string exportFolder;
};

class ResultsViewerTest : public AnswersTest {
protected:
    FakePrompter prompter;
    FakeHost host;
    MemorySettingsStore settings;
    TdmMain dm;
    std::vector<std::string> shown;
    std::vector<std::string> printed;
    FakeReportView *reportView = nullptr;
    // By default the print dialog is cancelled.
    std::function<bool(QPrinter &)> askPrinter = [](QPrinter &) { return false; };
    TZqQuestion4 *colour = nullptr;
    // Left empty, the window falls back to its own save dialog, which the two dialog tests drive.
    std::function<std::string(QWidget *, const std::string &)> askExportFile;

    void SetUp() override
    {
        TestApplication();
        // A single-select question "Colour" with the choices Red and Green.
        colour = AddChoiceQuestion(Questions(), qsSingleSelect, "Colour", {"Red", "Green"});
        // Survey ID 5; the scripted answers in the scrolling test are keyed by this ID.
        m_survey->SetID(5);
        // Because nothing listens there, each Open's download fails and shows an error prompt.
        // Tests that count prompts clear them after Open.
        m_survey->SetString(spServerUrl, "http://127.0.0.1:1/");  // nothing listens there
        MakeTable();
        // The table stores a choice by its response ID, so Green's ID is written as text.
        const std::string green = std::to_string(colour->GetResponses()->GetResponse(1)->GetID());
        // The first row is written field by field so it also gets a received date, which the date
        // column test reads.
        m_table.Append();
        m_table.SetAsString(m_table.FieldByName("uniqueid"), "ann@example.org");
        m_table.SetAsDateTime(m_table.FieldByName("datercvd"), EncodeDateTime({2024, 12, 31, 23, 59, 58, 0}));
        m_table.SetAsString(m_table.FieldByName(Field(colour)), green);
        m_table.Post();
        AddRow({{"uniqueid", "bob@example.org"}, {Field(colour), green}});
        m_table.Close();
        // The table is closed and the survey saved before any window opens it.
        m_survey->SaveToFile(m_survey->FileName());
    }

    // Builds a viewer with fresh dependencies and a new report view, loads the survey and
    // activates the window.
    std::unique_ptr<TfrmResultsViewer> Open()
    {
        TResultsViewerDeps deps;
        deps.host = &host;
        deps.dataModule = &dm;
        deps.settings = &settings;
        auto view = std::make_unique<FakeReportView>(shown, &printed);
        // A raw pointer is kept so a test can set printOk; the window owns the view.
        reportView = view.get();
        deps.reportView = std::move(view);
        deps.runReportMail = [](const std::string &, const std::string &, TZqSurvey4 &) {};
        deps.askExportFile = askExportFile;
        // askPrinter is read only when the window calls it, so a test may change it at any time
        // before printing.
        deps.askPrinter = [this](QWidget *, QPrinter &printer) { return askPrinter(printer); };
        auto w = std::make_unique<TfrmResultsViewer>(std::move(deps));
        // The unique_ptr owns the window, so closing it must not delete it as well.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->LoadSurveyFile(m_survey->FileName());
        // After loading and activation the tests find the failed download's prompt, the grid rows
        // and the shown report.
        w->FormActivate();
        return w;
    }

    // Reads the grid's display text at the given row, in the column of the table field with that
    // name.
    QString Cell(TfrmResultsViewer &w, int row, const std::string &field)
    {
        QAbstractItemModel *model = w.dbgMain->model();
        const int column = w.Table().FindField(field);
        return model->data(model->index(row, column)).toString();
    }
};

// A screen reader hears a name for the grid, the menu bar and the status bar, and for every
// control of both pages.
TEST_F(ResultsViewerTest, EveryControlHasAName)
{
    auto w = Open();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // Each page is made current before it is checked, so the controls of both pages are checked.
    for (QWidget *page : {w->tsDetailedResponses, w->tsSummary}) {
        w->pcMain->setCurrentWidget(page);
        EXPECT_EQ(UnnamedControls(w.get()), QStringList()) << page->objectName().toStdString();
    }
    EXPECT_FALSE(w->menuBar()->accessibleName().isEmpty());
    EXPECT_FALSE(w->statusBar()->accessibleName().isEmpty());
}

// Print always asks for the printer (a PDF file is one of the choices), and says when it failed.
TEST_F(ResultsViewerTest, PrintGoesThroughThePrintDialogAndReportsFailures)
{
    struct Case {
        const char *name;
        std::function<bool(QPrinter &)> ask;
        bool viewPrints;
        std::vector<std::string> printed;
        // An empty text means no prompt is expected.
        std::u16string error;  // empty: none
    };
    // Cancelled prints nothing and says nothing; PdfFile prints to the chosen file. NoFileName is
    // reported before the view prints anything. ViewFails reaches the view, which returns false,
    // and that failure is reported.
    const Case cases[] = {
        {"Cancelled", [](QPrinter &) { return false; }, true, {}, u""},
        {"PdfFile",
         [](QPrinter &p) {
             p.setOutputFormat(QPrinter::PdfFormat);
             p.setOutputFileName("/tmp/report.pdf");
             return true;
         },
         true, {"/tmp/report.pdf"}, u""},
        {"NoFileName",
         [](QPrinter &p) {
             p.setOutputFormat(QPrinter::PdfFormat);
             p.setOutputFileName("");
             return true;
         },
         true, {}, u"No file name was given for the PDF file."},
        {"ViewFails",
         [](QPrinter &p) {
             p.setOutputFormat(QPrinter::PdfFormat);
             p.setOutputFileName("/tmp/report.pdf");
             return true;
         },
         false, {"/tmp/report.pdf"}, u"The report could not be printed."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        printed.clear();
        askPrinter = c.ask;
        auto w = Open();
        // Opening shows the failed download's prompt, which is not part of what this case checks.
        prompter.calls.clear();  // the download that fails on opening has had its say
        // Set after Open, since each Open makes a new report view.
        reportView->printOk = c.viewPrints;
        w->aPrintExecute();
        EXPECT_EQ(printed, c.printed);
        if (c.error.empty()) {
            EXPECT_TRUE(prompter.calls.empty());
        } else {
            ASSERT_EQ(prompter.calls.size(), 1u);
            // Only the start of the message is compared.
            EXPECT_EQ(prompter.calls[0].text.rfind(c.error, 0), 0u);
        }
    }
}

TEST_F(ResultsViewerTest, AFailedDownloadStillShowsTheGridAndTheReport)
{
    auto w = Open();
    ASSERT_FALSE(prompter.calls.empty());
    EXPECT_EQ(prompter.calls[0].caption, u"Error");
    // The prompt text starts with this lead, followed by the error from the server.
    EXPECT_EQ(prompter.calls[0].text.rfind(u"The following error message was returned:\r\n\r\n", 0), 0u);
    // Both rows from SetUp are shown although the download failed.
    EXPECT_EQ(w->dbgMain->model()->rowCount(), 2);
    // The stored response ID is shown as the choice text.
    EXPECT_EQ(Cell(*w, 0, Field(colour)), "Green");
    EXPECT_EQ(Cell(*w, 1, "uniqueid"), "bob@example.org");
    ASSERT_EQ(shown.size(), 1u);
    // The report shown is the survey's companion file ending in "rpt.htm".
    EXPECT_NE(shown[0].find("rpt.htm"), std::string::npos);
    EXPECT_TRUE(w->Ready());
    EXPECT_FALSE(w->Busy());
    // The local lists are refreshed once even after a failed download.
    EXPECT_EQ(host.refreshes, 1);
    // The page control stays enabled after the failed download.
    EXPECT_TRUE(w->pcMain->isEnabled());
}

// The grid keeps the rows it has converted; rows a download adds while the window is open, and
// rows far down a long table, must still show their own values.
TEST_F(ResultsViewerTest, GridShowsEachRowsOwnValuesAfterScrollingAndDownloads)
{
    m_table.Open(ResultsTablePath(*m_survey));
    m_table.StartTransaction();
    // With the two SetUp rows the table holds 1502 rows, the first two being ann and bob.
    for (int i = 0; i < 1500; ++i)
        AddRow({{"uniqueid", "user" + std::to_string(i)}});
    m_table.Commit();
    m_table.Close();
    const std::string red = std::to_string(colour->GetResponses()->GetResponse(0)->GetID());
    ServiceDouble service;
    const ServiceDouble::Account account = service.AddAccount("owner@example.org", "secret");
    m_survey->SetString(spServerUrl, service.BaseUrl());
    m_survey->SetString(spUserId, account.Email);
    // The password is stored in the scrambled form the survey keeps.
    m_survey->SetString(spUserPassword, ScrambleText(account.Password, "qk8"));
    m_survey->SaveToFile(m_survey->FileName());
    // The first scripted document, fetched at Open, adds nothing. The second, fetched by Refresh,
    // adds one row answering Red.
    service.ScriptAnswers(5, {AnswersDocument({}, "20250101120000"),
                              AnswersDocument({SimpleRow(7, "10.0.0.7", {{Field(colour), red}})}, "20250102120000")});
    auto w = Open();
    w->resize(800, 600);
    w->show();
    // 2 SetUp rows plus 1500 added; the empty first download adds none.
    ASSERT_EQ(w->dbgMain->model()->rowCount(), 1502);
    EXPECT_EQ(Cell(*w, 0, "uniqueid"), "ann@example.org");
    w->dbgMain->scrollToBottom();
    QApplication::processEvents();
    EXPECT_EQ(Cell(*w, 1501, "uniqueid"), "user1499");
    // The added rows have no colour answer, so their cell is empty.
    EXPECT_EQ(Cell(*w, 1501, Field(colour)), "");
    // Every row read once, from the bottom up: more than the grid keeps converted.
    for (int row = 1501; row >= 2; --row)
        ASSERT_EQ(Cell(*w, row, "uniqueid"), QString("user%1").arg(row - 2)) << row;
    // After every row has been read from the bottom, the first rows still show their own values.
    EXPECT_EQ(Cell(*w, 0, Field(colour)), "Green");
    EXPECT_EQ(Cell(*w, 1, "uniqueid"), "bob@example.org");

    w->aRefresh->trigger();
    ASSERT_EQ(w->dbgMain->model()->rowCount(), 1503);
    // The downloaded row is appended at the end, at index 1502.
    EXPECT_EQ(Cell(*w, 1502, "uniqueid"), "user7@example.org");
    EXPECT_EQ(Cell(*w, 1502, Field(colour)), "Red");
    EXPECT_EQ(Cell(*w, 1501, "uniqueid"), "user1499");

    // A deleted row's place is taken by the row after it, also where the grid had shown it.
    EXPECT_EQ(Cell(*w, 2, "uniqueid"), "user0");
    // Row 2 holds user0. Deleting it with Yes moves user1 up into row 2, and the downloaded row
    // moves from 1502 to 1501.
    w->dbgMain->setCurrentIndex(w->dbgMain->model()->index(2, 0));
    prompter.answer = idYes;
    w->aDeleteResponseExecute();
    ASSERT_EQ(w->dbgMain->model()->rowCount(), 1502);
    EXPECT_EQ(Cell(*w, 2, "uniqueid"), "user1");
    EXPECT_EQ(Cell(*w, 1501, Field(colour)), "Red");
}

// Rows that were deleted leave holes in the table's row numbering; the grid finds its rows from
// either end and must still show every remaining row once, in the order they came.
TEST_F(ResultsViewerTest, GridShowsTheRowsAroundDeletedOnesInOrder)
{
    m_table.Open(ResultsTablePath(*m_survey));
    m_table.StartTransaction();
    for (int i = 0; i < 3000; ++i)
        AddRow({{"uniqueid", "user" + std::to_string(i)}});
    m_table.Commit();
    std::vector<QString> expected = {"ann@example.org", "bob@example.org"};
    for (int i = 0; i < 3000; ++i) {
        // Deletes user0, the ten rows user1500 to user1509 and user2999. That leaves 2 + 3000 - 12
        // = 2990 rows, so count is 2990.
        const bool deleted = i == 0 || (i >= 1500 && i < 1510) || i == 2999;
        if (!deleted) {
            expected.push_back(QString("user%1").arg(i));
            continue;
        }
        ASSERT_TRUE(m_table.Locate("uniqueid", "user" + std::to_string(i), false));
        m_table.Delete();
    }
    m_table.Close();

    const int count = static_cast<int>(expected.size());
    // With count 2990, grid row k for 2 ≤ k ≤ 1500 shows user(k-1), and later rows show user(k+9).
    // The third order therefore reads row 1500, user1499, the last row before the deleted run.
    const std::vector<int> readOrders[] = {
        {count - 1, 0, count / 2, count - 2, 1},  // from the end first
        {count / 2, 0, count - 1},               // from the middle first
        {1, 1498, 1499, 1500, count - 1},         // across the deleted run
    };
    for (const std::vector<int> &order : readOrders) {
        // Each read order gets a new window, so no rows are already converted when it starts.
        auto w = Open();
        ASSERT_EQ(w->dbgMain->model()->rowCount(), count);
        for (int row : order)
            EXPECT_EQ(Cell(*w, row, "uniqueid"), expected[static_cast<size_t>(row)]) << row;
        for (int row = 0; row < count; ++row)
            ASSERT_EQ(Cell(*w, row, "uniqueid"), expected[static_cast<size_t>(row)]) << row;
        // The window is not deleted on close; the unique_ptr frees it at the end of the iteration.
        w->close();
    }

    // Deleting a response below the holes removes that response and no other.
    auto w = Open();
    // Row count-3 = 2987 shows user2996. Deleting it must shift only the two rows below it up by
    // one.
    w->dbgMain->setCurrentIndex(w->dbgMain->model()->index(count - 3, 0));
    prompter.answer = idYes;
    w->aDeleteResponseExecute();
    expected.erase(expected.begin() + (count - 3));
    ASSERT_EQ(w->dbgMain->model()->rowCount(), count - 1);
    // Checked bottom-up, the direction that reaches the holes last.
    for (int row = count - 2; row >= 0; --row)
        ASSERT_EQ(Cell(*w, row, "uniqueid"), expected[static_cast<size_t>(row)]) << row;
}

TEST_F(ResultsViewerTest, ActionsFollowThePageTheSelectionAndTheTransport)
{
    auto w = Open();
    // On the details page with nothing selected, copy, delete and print are disabled.
    w->dbgMain->clearSelection();
    w->UpdateActions();
    EXPECT_FALSE(w->aCopy->isEnabled());
    EXPECT_FALSE(w->aDeleteResponse->isEnabled());
    EXPECT_FALSE(w->aPrint->isEnabled());
    // Selecting a row enables copy and delete.
    w->dbgMain->selectRow(1);
    EXPECT_TRUE(w->aCopy->isEnabled());
    EXPECT_TRUE(w->aDeleteResponse->isEnabled());

    // On the summary page, copy, print and send are enabled whatever the grid selection.
    w->aSummaryResultsExecute();
    w->UpdateActions();
    EXPECT_TRUE(w->aSummaryResults->isChecked());
    EXPECT_TRUE(w->aCopy->isEnabled());
    EXPECT_TRUE(w->aPrint->isEnabled());
    EXPECT_TRUE(w->aSendAsEmail->isEnabled());
    // With the manual mail transport there is no sending by email.
    host.transport = mtManual;
    w->UpdateActions();
    EXPECT_FALSE(w->aSendAsEmail->isEnabled());
}

TEST_F(ResultsViewerTest, DeleteRemovesTheCurrentRowAndRecounts)
{
    auto w = Open();
    w->dbgMain->selectRow(0);
    prompter.answer = idYes;
    // The fake prompter answers Yes to the delete question.
    w->aDeleteResponseExecute();
    EXPECT_EQ(w->dbgMain->model()->rowCount(), 1);
    EXPECT_EQ(Cell(*w, 0, "uniqueid"), "bob@example.org");
    // Ann's row is gone. Both rows answered Green, so the survey's total and Green's count each
    // drop from 2 to 1.
    EXPECT_EQ(w->Survey().GetInteger(spTotalResponseCount), 1);
    EXPECT_EQ(ChoiceCount(w->Survey().GetQuestions()->GetQuestion(0), 1), 1);
}

TEST_F(ResultsViewerTest, ALongExportShowsTheBusyPointerAndItsProgress)
{
    m_table.Open(ResultsTablePath(*m_survey));
    m_table.StartTransaction();
    // 1200 added rows plus the two from SetUp give the 1202 the progress bar counts to.
    for (int i = 0; i < 1200; ++i)
        AddRow({{"uniqueid", "user" + std::to_string(i)}});
    m_table.Commit();
    m_table.Close();
    const std::string target = m_dir.file("answers.csv");
    // The export file is given directly, so no save dialog opens.
    askExportFile = [&](QWidget *, const std::string &) { return target; };
    auto w = Open();
    // Clears the failed download's prompt, so an empty list afterwards means the export itself
    // raised nothing.
    prompter.calls.clear();

    struct Seen {
        int value;
        bool busyPointer;
        bool barShown;
    };
    std::vector<Seen> seen;
    auto *bar = w->findChild<QProgressBar *>();
    ASSERT_NE(bar, nullptr);
    // Notes at every progress change whether the busy pointer is set and the bar is visible.
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        const QCursor *cursor = QApplication::overrideCursor();
        seen.push_back({value, cursor && cursor->shape() == Qt::BusyCursor, bar->isVisibleTo(w.get())});
    });
    w->aExportToCSVFile->trigger();

    EXPECT_TRUE(prompter.calls.empty());
    EXPECT_TRUE(std::filesystem::exists(target));
    // At least three updates show progress is reported during the export, not only at its end.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.back().value, 1202);
    EXPECT_EQ(bar->maximum(), 1202);
    for (const Seen &s : seen) {
        EXPECT_TRUE(s.busyPointer) << s.value;
        EXPECT_TRUE(s.barShown) << s.value;
    }
    // Afterwards the pointer and the bar are back as they were.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(bar->isVisibleTo(w.get()));
}

TEST_F(ResultsViewerTest, SortChoiceSurvivesReopening)
{
    {
        auto w = Open();
        EXPECT_FALSE(w->cbSortResponses->isChecked());
        w->cbSortResponses->setChecked(true);
        // Closing does not yet tell the host; it is told when the window is destroyed at the end
        // of this scope.
        w->close();
        EXPECT_EQ(host.closed.size(), 0u);
    }
    EXPECT_EQ(host.closed.size(), 1u);
    auto again = Open();
    // Both windows share the fixture's host and settings store, through which the sort choice
    // survives.
    EXPECT_TRUE(again->cbSortResponses->isChecked());
}

TEST_F(ResultsViewerTest, NewReportDeletesTheEditedOneResendKeepsIt)
{
    auto w = Open();
    // The edited report is the survey's companion file ending in "erpt.htm".
    const std::string edited = CompanionFileName(w->SurveyFileName(), "erpt.htm");
    struct Case {
        int answer;
        bool kept;
        bool mailed;
    };
    // Resend keeps the edited report and mails; Rejected keeps it and does not mail; Accepted
    // deletes it and mails.
    for (const Case c : {Case{TfrmConfirmReport::kResend, true, true}, Case{QDialog::Rejected, true, false},
                         Case{QDialog::Accepted, false, true}}) {
        { std::ofstream(edited) << "x"; }
        bool mailed = false;
        TResultsViewerDeps deps;
        deps.host = &host;
        deps.dataModule = &dm;
        deps.settings = &settings;
        deps.reportView = std::make_unique<FakeReportView>(shown);
        deps.confirmReport = [&](QWidget *) { return c.answer; };
        // The mail step gets the generated report and the edited file's name.
        deps.runReportMail = [&](const std::string &report, const std::string &e, TZqSurvey4 &) {
            mailed = true;
            EXPECT_EQ(e, edited);
            EXPECT_NE(report.find("rpt.htm"), std::string::npos);
        };
        // A window on the stack with its own dependencies, so each case has its own confirmReport
        // answer.
        TfrmResultsViewer v(std::move(deps));
        v.setAttribute(Qt::WA_DeleteOnClose, false);
        v.LoadSurveyFile(m_survey->FileName());
        v.aSendAsEmailExecute();
        EXPECT_EQ(std::filesystem::exists(edited), c.kept) << c.answer;
        EXPECT_EQ(mailed, c.mailed) << c.answer;
    }
}

}  // namespace

namespace {

TEST_F(ResultsViewerTest, GridTitlesShowTheirStartAndDatesStayOnOneLine)
{
    // The question editor stores a paragraph and a line end.
    TZqQuestion4 *rate = AddChoiceQuestion(Questions(), qsMultipleSelect, "", {"Food", "Music"});
    // The title drops the paragraph tags and the line end and puts the choice text in front.
    rate->SetLanguageString(qpHtmlText, "<p>How would you rate Summer Fair this year?</p>\n");
    m_survey->SaveToFile(m_survey->FileName());
    std::filesystem::remove(ChangeFileExt(m_survey->FileName(), ".cds"));
    auto w = Open();
    QAbstractItemModel *model = w->dbgMain->model();
    // A multiple-select question has one column per choice, named by the question's field, "_" and
    // the choice's ID.
    const int food = w->Table().FindField(Field(rate) + "_" +
                                          std::to_string(rate->GetResponses()->GetResponse(0)->GetID()));
    ASSERT_GE(food, 0);
    const QString title = model->headerData(food, Qt::Horizontal).toString();
    EXPECT_EQ(title, "Food: How would you rate Summer Fair this year?");
    EXPECT_EQ(model->headerData(food, Qt::Horizontal, Qt::ToolTipRole).toString(), title);
    // Titles are left aligned; the mask ignores the vertical part of the alignment.
    EXPECT_EQ(model->headerData(food, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() &
                  Qt::AlignHorizontal_Mask,
              Qt::AlignLeft);
    // A long title is cut at the right in the header, while its tooltip keeps the full text.
    EXPECT_EQ(w->dbgMain->horizontalHeader()->textElideMode(), Qt::ElideRight);

    EXPECT_FALSE(w->dbgMain->wordWrap());
}

TEST_F(ResultsViewerTest, DateColumnIsWideEnoughForItsDates)
{
    auto w = Open();
    const int column = w->Table().FindField("datercvd");
    const QString date = Cell(*w, 0, "datercvd");
    ASSERT_FALSE(date.isEmpty());
    // The column is at least as wide as the date text drawn in the grid's font.
    EXPECT_GE(w->dbgMain->columnWidth(column), w->dbgMain->fontMetrics().horizontalAdvance(date));
}

TEST_F(ResultsViewerTest, EveryTextFitsAtBothFontSizes)
{
    for (double scale : {1.0, 1.5}) {
        // The scaled font lasts only for this iteration.
        ScaledAppFont font(scale);
        auto w = Open();
        w->show();
        QApplication::processEvents();
        // Every tab page is made current in turn, so each page is laid out and checked.
        for (int i = 0; i < w->pcMain->count(); ++i) {
            w->pcMain->setCurrentIndex(i);
            QApplication::processEvents();
            EXPECT_EQ(ClippedTexts(w.get()), QStringList()) << "scale " << scale << ", page " << i;
        }
    }
}

TEST_F(ResultsViewerTest, EveryMenuCommandHasAnAccessKey)
{
    auto w = Open();
    EXPECT_EQ(MenuEntriesWithoutAccessKeys(w->menuBar()), QStringList());
}

// The save dialog itself opens where the user keeps files: at home the first time, then in the
// folder the last export of the session went to, whichever answers window it came from; never in
// the folder the program was started from.
TEST_F(ResultsViewerTest, ExportDialogOpensAtHomeThenInTheLastExportFolder)
{
    // Non-native dialogs make the save dialog a QFileDialog widget that the test can find and fill
    // in.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    m_survey->SetLanguageString(spTitle, "Summer Fair");
    m_survey->SaveToFile(m_survey->FileName());
    TempDir home;
    const QByteArray savedHome = qgetenv("HOME");
    // HOME points at a temporary folder for this test and is restored at its end.
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    std::filesystem::create_directories(home.path() / "exports");
    const std::string first = (home.path() / "exports" / "first.csv").string();
    const std::string second = (home.path() / "exports" / "second.csv").string();

    // Answers the save dialog with `target`, noting the folder and the name it opened with.
    struct Seen {
        QString folder;
        QString name;
    };
    // The zero timer fires inside the modal loop that the export's dialog starts. It then notes
    // the folder and suggested name, selects the target and accepts.
    const auto exportThroughTheDialog = [](TfrmResultsViewer &w, const std::string &target) {
        Seen seen;
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(WaitFor([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()); }));
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            seen.folder = dialog->directory().absolutePath();
            if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit"))
                seen.name = name->text();
            dialog->selectFile(QString::fromStdString(target));
            static_cast<QDialog *>(dialog)->accept();  // the file dialog's own accept, as OK does
        });
        w.aExportToCSVFile->trigger();
        return seen;
    };
    {
        auto w = Open();
        const Seen seen = exportThroughTheDialog(*w, first);
        // The first export opens at home, suggesting the survey title with ".csv".
        EXPECT_EQ(seen.folder.toStdString(), home.path().string());
        EXPECT_EQ(seen.name, "Summer Fair.csv");
    }
    EXPECT_TRUE(std::filesystem::exists(first));
    {
        auto w = Open();
        const Seen seen = exportThroughTheDialog(*w, second);
        // A new window opens in the folder of the previous export, remembered through the shared
        // host.
        EXPECT_EQ(seen.folder.toStdString(), (home.path() / "exports").string());
    }
    EXPECT_TRUE(std::filesystem::exists(second));
    qputenv("HOME", savedHome);
}

// The export writes the ".csv" file of whatever name the user typed, so the question whether to
// replace a file must be about that file, though the save dialog saw none under the typed name.
TEST_F(ResultsViewerTest, ExportAsksBeforeReplacingTheCsvFileOfTheTypedName)
{
    struct Case {
        const char *typed;
        int answer;     // to our question, when it comes
        bool asked;     // by the window (the dialog asks itself about the name as typed)
        bool replaced;
    };
    // "x" and "x.txt" both make the window ask about x.csv. "x.csv" is asked about by the dialog
    // itself instead, so the window does not ask and the file is replaced. "y" matches nothing, so
    // nothing is asked and y.csv is created.
    const Case cases[] = {
        {"x", idNo, true, false},  {"x.txt", idNo, true, false}, {"x", idYes, true, true},
        {"x.csv", idNo, false, true}, {"y", idNo, false, false},
    };
    const std::string folder = m_dir.file("exports");
    std::filesystem::create_directories(folder);
    const std::string existing = folder + "/x.csv";
    auto w = Open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // The existing file is reset for each case.
        WriteFileBytes(existing, "keep me");
        prompter.calls.clear();
        prompter.answer = c.answer;
        // Each save dialog gets the typed name, and after a No the next one is cancelled; the
        // dialog's own question about the name as typed is answered Yes.
        std::vector<QString> names{QString::fromStdString(folder + "/" + c.typed), QString()};
        // Remembers the modal already handled, so each dialog is answered only once; QPointer
        // becomes null when that dialog is deleted.
        QPointer<QWidget> answered;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || modal == answered)
                return;
            answered = modal;
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                // A message box seen here is the file dialog's own question; the window's question
                // goes through the fake prompter.
                box->button(QMessageBox::Yes)->click();
            } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                const QString name = names.empty() ? QString() : names.front();
                if (!names.empty())
                    names.erase(names.begin());
                // An empty name cancels the dialog that reopens after a No.
                if (name.isEmpty()) {
                    dialog->reject();
                    return;
                }
                auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit");
                edit->setText(name);
                // Later, so that the dialog's own question does not open inside this timer's call.
                QTimer::singleShot(0, edit, [edit] { QTest::keyClick(edit, Qt::Key_Return); });
            }
        });
        // Polls every 20 ms; the timer keeps firing inside the modal loops the export starts.
        poll.start(20);
        w->aExportToCSVFile->trigger();
        poll.stop();

        // The window asks at most once per export.
        ASSERT_EQ(prompter.calls.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_NE(prompter.calls[0].text.find(u"x.csv\" already exists."), std::u16string::npos);
            // The second button is the default, so pressing Enter does not replace the file.
            EXPECT_TRUE(prompter.calls[0].flags & mbDefButton2);
        }
        EXPECT_EQ(ReadFileBytes(existing) == "keep me", !c.replaced);
        // y.csv exists only after the "y" case.
        EXPECT_EQ(std::filesystem::exists(folder + "/y.csv"), std::string(c.typed) == "y");
    }
}

}  // namespace
