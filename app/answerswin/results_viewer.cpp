/*
 * Runs the answers window for one survey, a tab of the response grid and a tab of the summary
 * report. Collaborators come in TResultsViewerDeps, and the constructor fills any it was not given
 * with defaults. On its first activation the window opens the answers table, sets up the grid, and
 * downloads new answers, which also rebuilds the report. While a download runs, the window is
 * busy: the grid model detaches from the table, most actions are disabled, and a close request
 * waits until the download returns. Every menu handler goes through RunHandler, which shows a
 * thrown error and then refreshes the actions' enabled state.
 */
#include "app/answerswin/results_viewer.h"

#include <algorithm>
#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QPrinter>
#include <QProgressBar>
#include <QProxyStyle>
#include <QStyleOptionHeader>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include "engine/answers/results_download.h"
#include "engine/answers/results_export.h"
#include "engine/answers/results_table.h"
#include "engine/answers/summary_report.h"
#include "engine/answers/tallies.h"
#include "app/dialogs/dialog_helpers.h"
#include "app/dialogs/status_strip.h"
#include "engine/mail/mail_transport.h"
#include "engine/questionnaires/local_files.h"
#include "engine/service/data_module.h"
#include "engine/settings/main_settings.h"
#include "foundation/failure_text.h"
#include "app/answerswin/results_grid_model.h"
#include "app/mainwindow/main_window.h"
#include "platform/qt/form_position.h"
#include "platform/qt/message_boxes.h"
#include "platform/qt/qt_strings.h"
#include "platform/qt/shell.h"
#include "platform/answers_table.h"
#include "platform/webengine/html_view.h"
#include "platform/qt/printing.h"
#include "platform/settings.h"
#include "questionnaire/survey.h"

namespace {

const char *const kReadyText = " Ready";
const char *const kDownloadingText = " Downloading/processing results...";

class HtmlReportView : public IReportView {
public:
    // The report has no title of its own; a screen reader names it as its page is named.
    HtmlReportView() : m_view(new HtmlView) { m_view->SetDocumentName("Summary Results"); }
    // The report view hands out its widget for the summary tab's layout to take.
    QWidget *Widget() override { return m_view; }
    void ShowFile(const std::string &fileName) override
    {
        // An empty name blanks the view rather than loading a file; reset and a failed report
        // build rely on this.
        if (fileName.empty())
            m_view->Navigate(QUrl("about:blank"));
        else
            m_view->LoadFile(fileName);
    }
    void SelectAll() override { m_view->SelectAll(); }
    void Copy() override { m_view->Copy(); }
    bool Print(QPrinter &printer) override { return m_view->PrintTo(printer); }

private:
    HtmlView *m_view;  // owned by the window it is placed in
};

// The main window as the answers window sees it.
class MainWindowHost : public IResultsViewerHost {
public:
    // Forwards each host request to the main window; it holds a reference, so the main window must
    // outlive it.
    explicit MainWindowHost(TfrmMain &main) : m_main(main) {}
    int MailTransport() const override { return m_main.Settings.MailTransport; }
    void RefreshLocalLists() override { m_main.RefreshLocalLists(); }
    void ViewerClosed(const std::string &fileName) override { m_main.ViewerClosed(fileName); }
    void ShowAbout() override { m_main.aHelpAboutExecute(); }
    std::string LastExportFolder() const override { return m_main.LastExportFolder; }
    void SetLastExportFolder(const std::string &folder) override { m_main.LastExportFolder = folder; }

private:
    TfrmMain &m_main;
};

}  // namespace

std::unique_ptr<IReportView> CreateHtmlReportView()
{
    return std::make_unique<HtmlReportView>();
}

// The grid's titles are long questions. The desktop styles clip a title at its column's edge;
// this one ends a cut title with "..." so the reader knows there is more (shown in its tooltip).
class ElidingHeaderStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        // Only header labels are shortened; the header's other parts and every other control draw
        // as the base style does.
        if (element == CE_HeaderLabel) {
            if (const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option)) {
                QStyleOptionHeader cut(*header);
                // Eliding a copy of the option leaves the header's own text whole, and that full
                // text is what the tooltip shows.
                cut.text = header->fontMetrics.elidedText(header->text, Qt::ElideRight, header->rect.width());
                QProxyStyle::drawControl(element, &cut, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// ---- the window ---------------------------------------------------------------------------------

TfrmResultsViewer::TfrmResultsViewer(TResultsViewerDeps deps, QWidget *parent)
    : QMainWindow(parent), m_deps(std::move(deps))
{
    // An owned host takes precedence over a given host pointer, and host then points into it for
    // the window's lifetime.
    if (m_deps.ownedHost)
        m_deps.host = m_deps.ownedHost.get();
    // A window without a host or settings cannot run, so construction stops here rather than
    // failing later.
    if (!m_deps.host || !m_deps.settings)
        throw Exception("The answers window needs its main window and settings.");
    // Each missing collaborator gets its real default here, so a caller only passes what it wants
    // to replace.
    if (!m_deps.reportView)
        m_deps.reportView = CreateHtmlReportView();
    if (!m_deps.showHelp)
        m_deps.showHelp = [](const std::string &topic) { ShowHelp(topic); };
    if (!m_deps.askPrinter)
        m_deps.askPrinter = AskForPrinter;
    if (!m_deps.askExportFile) {
        m_deps.askExportFile = [](QWidget *parent, const std::string &suggested) {
            return Utf8FromQString(QFileDialog::getSaveFileName(parent, "Export results to CSV file",
                                                                QStringFromUtf8(suggested), "*.csv"));
        };
    }
    // The confirmation box's exec result is used as it is: Accepted for New, Rejected for Cancel,
    // kResend for Resend.
    if (!m_deps.confirmReport)
        m_deps.confirmReport = [](QWidget *parent) { return TfrmConfirmReport(parent).exec(); };

    setObjectName("frmResultsViewer");
    setWindowTitle("tavlo Answer Viewer");
    // The window deletes itself once closed, so callers must not keep its pointer past a close.
    setAttribute(Qt::WA_DeleteOnClose);
    m_survey = std::make_unique<TZqSurvey4>();
    m_table = std::make_unique<AnswersTable>();
    // Actions must exist before the menus and toolbar that list them, and the status strip from
    // SetupCentral before m_progress, which takes its bar and padlock.
    SetupActions();
    SetupCentral();
    SetupMenus();
    m_progress = std::make_unique<ProgressBarDisplay>(*pbMain, *imgSecure);
    resize(760, 520);
    // Moves the window back onto the screen when its size would spill past it.
    KeepOnScreen(*this); // a small screen must still show the whole window
}

TfrmResultsViewer::~TfrmResultsViewer()
{
    try {
        // A discarded window skips the closing notice to the main window.
        if (!m_discarded)
            m_deps.host->ViewerClosed(SurveyFileName());
    } catch (const std::exception &) {
        // The main window may already be gone at program exit.
    }
    delete m_model;  // before the table it reads
    m_model = nullptr;
}

std::string TfrmResultsViewer::SurveyFileName() const
{
    return m_survey->FileName();
}

void TfrmResultsViewer::LoadSurveyFile(const std::string &fileName)
{
    m_survey->LoadFromFile(fileName);
}

void TfrmResultsViewer::ShowWindow()
{
    show();
    raise();
    activateWindow();
}

void TfrmResultsViewer::Discard()
{
    // The flag must be set before the deferred delete runs the destructor.
    m_discarded = true;
    deleteLater();
}

void TfrmResultsViewer::SetupActions()
{
    // Builds one action, sets its hint as both status tip and tooltip, and routes a non-null
    // handler through RunHandler.
    auto make = [this](QAction *&action, const char *name, const char *caption, const char *hint,
                       void (TfrmResultsViewer::*handler)()) {
        action = new QAction(caption, this);
        action->setObjectName(name);
        action->setStatusTip(hint);
        action->setToolTip(hint);
        if (handler)
            connect(action, &QAction::triggered, this, [this, handler] { RunHandler(handler); });
    };
    make(aSummaryResults, "aSummaryResults", "&Summary Results", "View the Summary Results report",
         &TfrmResultsViewer::aSummaryResultsExecute);
    make(aDetailedResponses, "aDetailedResponses", "&Detailed Responses", "View the Detailed Responses report",
         &TfrmResultsViewer::aDetailedResponsesExecute);
    aSummaryResults->setCheckable(true);
    aDetailedResponses->setCheckable(true);
    make(aSendAsEmail, "aSendAsEmail", "&Send as e-mail", "Send this report as an e-mail",
         &TfrmResultsViewer::aSendAsEmailExecute);
    // Close, Options and About pass no handler: Close is wired straight to close, About is wired
    // below, and Options stays hidden.
    make(aClose, "aClose", "&Close", "Close this window", nullptr);
    // Escape closes the window as well as Alt+F4.
    aClose->setShortcuts({QKeySequence("Alt+F4"), QKeySequence(Qt::Key_Escape)});
    connect(aClose, &QAction::triggered, this, &QWidget::close);
    make(aPrint, "aPrint", "&Print...", "Print this view", &TfrmResultsViewer::aPrintExecute);
    make(aExportToCSVFile, "aExportToCSVFile", "&Export to CSV file",
         "Export this result set to a Comma Separated Value file", &TfrmResultsViewer::aExportToCSVFileExecute);
    make(aRefresh, "aRefresh", "&Refresh", "Refresh the results from the server", &TfrmResultsViewer::aRefreshExecute);
    aRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    make(aSelectAll, "aSelectAll", "Select &All", "Select all of the items in the current view",
         &TfrmResultsViewer::aSelectAllExecute);
    aSelectAll->setShortcut(QKeySequence("Ctrl+A"));
    make(aCopy, "aCopy", "&Copy", "Copy the selection to the clipboard", &TfrmResultsViewer::aCopyExecute);
    aCopy->setShortcut(QKeySequence("Ctrl+C"));
    make(aOptions, "aOptions", "&Options...", "Set options for the reports", nullptr);
    aOptions->setVisible(false);
    make(aHelp, "aHelp", "tavlo &Help", "Get help on working with results", &TfrmResultsViewer::aHelpExecute);
    aHelp->setShortcut(QKeySequence(Qt::Key_F1));
    make(aAbout, "aAbout", "&About", "", nullptr);
    connect(aAbout, &QAction::triggered, this, [this] { RunShowingError([this] { m_deps.host->ShowAbout(); }); });
    make(aResetResults, "aResetResults", "R&eset results...", "Reset the local copy of the results",
         &TfrmResultsViewer::aResetResultsExecute);
    make(aDeleteResponse, "aDeleteResponse", "&Delete Response", "Delete the current response",
         &TfrmResultsViewer::aDeleteResponseExecute);
    aDeleteResponse->setShortcut(QKeySequence(Qt::Key_Delete));
    // These actions are added to the window itself, so their shortcuts fire from anywhere in it,
    // not only through the menus.
    for (QAction *a : {aClose, aRefresh, aSelectAll, aCopy, aHelp, aDeleteResponse})
        addAction(a);
}

void TfrmResultsViewer::SetupCentral()
{
    pcMain = new QTabWidget;
    pcMain->setObjectName("pcMain");
    pcMain->setAccessibleName("Answers Pages");
    tsDetailedResponses = new QWidget;
    tsDetailedResponses->setObjectName("tsDetailedResponses");
    dbgMain = new QTableView;
    dbgMain->setObjectName("dbgMain");
    dbgMain->setAccessibleName("Responses");
    SetupResultsGridView(*dbgMain);
    auto *headerStyle = new ElidingHeaderStyle;
    // setStyle does not take ownership, so the style is parented to the header and deleted with
    // it.
    headerStyle->setParent(dbgMain->horizontalHeader());
    dbgMain->horizontalHeader()->setStyle(headerStyle);
    // The model has no Qt parent; the destructor deletes it before the table it reads.
    m_model = new TResultsTableModel(*m_table, *m_survey, nullptr);
    dbgMain->setModel(m_model);
    // A change of selection can enable or disable Delete and Copy.
    connect(dbgMain->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
    auto *gridLayout = new QVBoxLayout(tsDetailedResponses);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->addWidget(dbgMain);
    // The grid is the first tab; FormActivate shows it on first activation.
    pcMain->addTab(tsDetailedResponses, "Detailed Responses");

    tsSummary = new QWidget;
    tsSummary->setObjectName("tsSummary");
    auto *summaryLayout = new QVBoxLayout(tsSummary);
    summaryLayout->setContentsMargins(0, 0, 0, 0);
    summaryLayout->addWidget(m_deps.reportView->Widget(), 1);
    cbSortResponses = new QCheckBox("S&ort the responses by most popular");
    cbSortResponses->setObjectName("cbSortResponses");
    // A click, unlike setChecked, signals here, so restoring the saved setting does not rebuild
    // the report.
    connect(cbSortResponses, &QCheckBox::clicked, this,
            [this] { RunHandler(&TfrmResultsViewer::cbSortResponsesClick); });
    summaryLayout->addWidget(cbSortResponses);
    pcMain->addTab(tsSummary, "Summary Results");
    // Switching tabs changes which actions apply: Print and e-mail only on the report, Delete only
    // on the grid.
    connect(pcMain, &QTabWidget::currentChanged, this, [this] { UpdateActions(); });
    setCentralWidget(pcMain);

    auto *strip = new TStatusStrip("btnStop", "Stop...", 300);
    strip->setObjectName("sbResults");
    setStatusBar(strip);
    sbResultsText = strip->StateText();
    sbResultsText->setText(kReadyText);
    pbMain = strip->ProgressBar();
    btnStop = strip->StopButton();
    imgSecure = strip->Padlock();
    // Stop only asks the data module to cancel, and the download loop returns on its own.
    connect(btnStop, &QPushButton::clicked, this, [this] { RunHandler(&TfrmResultsViewer::btnStopClick); });
}

void TfrmResultsViewer::SetupMenus()
{
    menuBar()->setAccessibleName("Answers Menu");
    QMenu *file = menuBar()->addMenu("&File");
    file->addActions({aExportToCSVFile, aSendAsEmail, aOptions, aPrint});
    file->addSeparator();
    file->addAction(aClose);
    QMenu *edit = menuBar()->addMenu("&Edit");
    edit->addActions({aSelectAll, aCopy});
    edit->addSeparator();
    edit->addAction(aDeleteResponse);
    QMenu *view = menuBar()->addMenu("&View");
    view->addActions({aSummaryResults, aDetailedResponses});
    view->addSeparator();
    view->addActions({aResetResults, aRefresh});
    QMenu *help = menuBar()->addMenu("&Help");
    help->addActions({aHelp, aAbout});
    NameMenusByTitle(menuBar());
    QToolBar *tools = addToolBar("Tools");
    tools->setObjectName("tbResults");
    tools->addActions({aSendAsEmail, aOptions, aPrint, aRefresh, aHelp});
}

void TfrmResultsViewer::RunHandler(void (TfrmResultsViewer::*handler)())
{
    // Errors thrown by the handler are shown rather than passed on, and the actions are refreshed
    // even after a failure.
    RunShowingError(handler, this);
    UpdateActions();
}

bool TfrmResultsViewer::event(QEvent *e)
{
    // Every activation calls FormActivate, which does its loading only the first time.
    if (e->type() == QEvent::WindowActivate)
        RunHandler(&TfrmResultsViewer::FormActivate);
    return QMainWindow::event(e);
}

void TfrmResultsViewer::closeEvent(QCloseEvent *e)
{
    // Download progress pumps events, so a close can arrive mid-download; it is remembered and
    // carried out by aRefreshExecute once the download returns.
    if (m_busy) {
        // The download still uses the table and the document: close once it has returned.
        m_closePending = true;
        e->ignore();
        return;
    }
    RunShowingError([this] {
        // The sort choice is saved on each close that is accepted.
        m_deps.settings->WriteBool(kTavloDataKey, kSortResponsesValue, cbSortResponses->isChecked());
        m_deps.settings->Flush();
    });
    // FormActivate checks this flag after its first refresh, since that refresh may have closed
    // the window.
    m_closed = true;
    e->accept();
}

bool TfrmResultsViewer::SummaryShown() const
{
    return pcMain->currentWidget() == tsSummary;
}

bool TfrmResultsViewer::HasSelectedRows() const
{
    // The row count matters because a selection can remain after the model was reset to no rows.
    return dbgMain->selectionModel() && dbgMain->selectionModel()->hasSelection() && m_model->rowCount() > 0;
}

void TfrmResultsViewer::UpdateActions()
{
    const bool summary = SummaryShown();
    aSummaryResults->setChecked(summary);
    aDetailedResponses->setChecked(!summary);
    const bool idle = !m_busy;
    // While busy, all of these are off; only Stop stays on, so nothing else touches the table
    // mid-download.
    for (QAction *a : {aSummaryResults, aDetailedResponses, aClose, aExportToCSVFile, aRefresh, aSelectAll,
                       aHelp, aAbout, aResetResults})
        a->setEnabled(idle);
    aPrint->setEnabled(idle && summary);
    // E-mail also needs a mail transport that sends and a mail runner given at construction.
    aSendAsEmail->setEnabled(idle && summary && !SendsNoMail(m_deps.host->MailTransport()) &&
                             static_cast<bool>(m_deps.runReportMail));
    aDeleteResponse->setEnabled(idle && !summary && HasSelectedRows());
    aCopy->setEnabled(idle && (summary || HasSelectedRows()));
    cbSortResponses->setEnabled(idle);
    pcMain->setEnabled(idle);
    btnStop->setEnabled(m_busy);
}

void TfrmResultsViewer::FormActivate()
{
    // An activation arriving while a download pumps events is ignored.
    if (m_busy)
        return;
    // The flag is cleared before loading, so a failed open is not retried on later activations,
    // and m_ready stays false.
    if (m_firstActivation) {
        m_firstActivation = false;
        cbSortResponses->setChecked(m_deps.settings->ReadBool(kTavloDataKey, kSortResponsesValue, false));
        pcMain->setCurrentWidget(tsDetailedResponses);
        if (!OpenResultsTable(*m_table, *m_survey, [](const std::string &m) { ShowError(m); }))
            return;
        // The grid is set up from the opened table before the download, then set up again when the
        // download ends.
        SetupFields();
        aRefreshExecute();
        if (m_closed)
            return;
    }
    UpdateActions();
    // From here on, the sort box rebuilds the report.
    m_ready = true;
}

void TfrmResultsViewer::SetupFields()
{
    m_model->Reload();
    // Reload supplies the columns that the fit reads, so it must come first.
    FitResultsGridColumns(*dbgMain, m_model->Columns());
}

void TfrmResultsViewer::SetBusy(bool busy)
{
    m_busy = busy;
    // Detaches the model while busy so the grid never reads the table as it fills; reattaching
    // reloads it.
    m_model->SetAttached(!busy);
    if (!busy)
        SetupFields();
    pbMain->setVisible(busy);
    btnStop->setVisible(busy);
    if (!busy)
        imgSecure->hide();
    sbResultsText->setText(busy ? kDownloadingText : kReadyText);
    UpdateActions();
}

namespace {

// Shows the progress bar for the length of a copy or export.
class ProgressShown {
public:
    // Starts the bar at zero for each copy or export and hides it when the work ends, also on an
    // exception.
    explicit ProgressShown(QProgressBar &bar) : m_bar(bar)
    {
        m_bar.setVisible(true);
        m_bar.setValue(0);
    }
    ~ProgressShown() { m_bar.setVisible(false); }
    ProgressShown(const ProgressShown &) = delete;
    ProgressShown &operator=(const ProgressShown &) = delete;

private:
    QProgressBar &m_bar;
};

} // namespace

TRowProgress TfrmResultsViewer::RowProgress()
{
    // The callback sets the maximum on every call, so it follows the caller's total.
    return [this](int done, int total) {
        pbMain->setMaximum(total);
        pbMain->setValue(done);
        // Painted at once: the work runs on without letting other events in.
        pbMain->repaint();
    };
}

void TfrmResultsViewer::aRefreshExecute()
{
    if (m_busy)
        return;
    BusyCursor cursor;
    // The page shown is remembered and shown again after a successful refresh.
    QWidget *page = pcMain->currentWidget();
    if (!m_deps.dataModule)
        throw Exception("No data module to download the answers with.");
    SetBusy(true);
    // On failure the busy state is still undone and a pending close carried out, then the error
    // goes on for RunHandler to show.
    try {
        DownloadAndReport();
    } catch (...) {
        SetBusy(false);
        if (m_closePending)
            close();
        throw;
    }
    SetBusy(false);
    // The main window's lists are only refreshed after a download that did not throw.
    m_deps.host->RefreshLocalLists();
    pcMain->setCurrentWidget(page);
    if (m_closePending)
        close();
}

void TfrmResultsViewer::DownloadAndReport()
{
    TransferLease lease;
    lease.display = m_progress.get();
    // Pumping events keeps Stop clickable during a transfer; it is also why busy checks guard
    // close and activation.
    lease.pump = [] { QCoreApplication::processEvents(); };
    int32_t resultCode = 0;
    std::string errorText;
    if (!DownloadResults(*m_table, *m_survey, *m_deps.dataModule, lease, resultCode, errorText,
                         [](const std::string &m) { ShowError(m); })) {
        // A host that cannot be found gets a note about the network instead of the server's error
        // text.
        if (resultCode == TransferResult::HostNotFound)
            ShowInformation("A network connection is required to update a tavlo Q & A results.");
        else
            ShowError(FailureText({.preamble = TErrorPreamble::ErrorMessageReturned}, errorText));
    }
    // The report is rebuilt even after a failed download, from what the table already holds.
    RebuildReport();
}

void TfrmResultsViewer::RebuildReport()
{
    std::string reportPath;
    // On a failed build the error is shown, reportPath stays empty, and the view goes blank
    // instead of showing an old report.
    RunShowingFailure({.whatFailed = "Could not generate your report.  ", .advice = ""},
                      [&] { reportPath = BuildSummaryReport(*m_table, *m_survey, cbSortResponses->isChecked()); });
    m_deps.reportView->ShowFile(reportPath);
}

void TfrmResultsViewer::btnStopClick()
{
    if (m_deps.dataModule)
        m_deps.dataModule->CancelTransfer();
}

void TfrmResultsViewer::cbSortResponsesClick()
{
    // Ignored before the first load and during a download; after either, the report is built with
    // the current sort choice.
    if (m_ready && !m_busy)
        RebuildReport();
}

void TfrmResultsViewer::aSummaryResultsExecute()
{
    pcMain->setCurrentWidget(tsSummary);
}

void TfrmResultsViewer::aDetailedResponsesExecute()
{
    pcMain->setCurrentWidget(tsDetailedResponses);
}

void TfrmResultsViewer::aHelpExecute()
{
    m_deps.showHelp("viewresults.htm");
}

void TfrmResultsViewer::aPrintExecute()
{
    QPrinter &printer = ProgramPrinter();
    // A cancelled printer choice ends here without a message.
    if (!m_deps.askPrinter(this, printer))
        return;
    // The printer is checked before printing, and again after a failed print for a more specific
    // reason, before the fallback text.
    QString problem = PrinterProblem(printer);
    if (problem.isEmpty() && !m_deps.reportView->Print(printer)) {
        problem = PrinterProblem(printer);
        if (problem.isEmpty())
            problem = "The report could not be printed.";
    }
    if (!problem.isEmpty())
        ShowError(Utf8FromQString(problem));
}

void TfrmResultsViewer::aResetResultsExecute()
{
    if (!AskYesNo("Are you sure you want to reset the local results file?\r\n\r\n"
                  "Please note that clicking Yes will completely erase your local copy of your data\r\n"
                  "and require that it be retrieved from the server.",
                  false, "Confirm Reset"))
        return;
    // After the reset the report is blanked and the grid reloaded from the emptied table.
    ResetResultsTable(*m_table, *m_survey, [](const std::string &m) { ShowError(m); });
    m_deps.reportView->ShowFile({});
    SetupFields();
}

void TfrmResultsViewer::aDeleteResponseExecute()
{
    // Delete is reachable from the summary tab by its shortcut, so the grid is shown first.
    pcMain->setCurrentWidget(tsDetailedResponses);
    const int row = dbgMain->currentIndex().row();
    if (row < 0 || row >= m_model->rowCount())
        return;
    if (!AskYesNo("Are you sure you want to delete the selected response?", false, "Confirm Delete"))
        return;
    // The row's bookmark positions the table on that record; if it cannot be reached, nothing is
    // deleted.
    if (!m_table->GotoBookmark(m_model->BookmarkOf(row)))
        return;
    m_table->Delete();
    // The total response count follows the table, then tallies are recounted, so the rebuilt
    // report's counts and percentages match the remaining rows.
    m_survey->SetInteger(spTotalResponseCount, m_table->RecordCount());
    RecountTallies(*m_table, *m_survey, m_progress.get());
    SetupFields();
    RebuildReport();
}

void TfrmResultsViewer::aSelectAllExecute()
{
    if (SummaryShown()) {
        m_deps.reportView->SelectAll();
        return;
    }
    const QModelIndex current = dbgMain->currentIndex();
    dbgMain->selectAll();
    // Keeps the current row where it was after selecting all, so Delete still acts on that row.
    if (current.isValid())
        dbgMain->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
}

void TfrmResultsViewer::aCopyExecute()
{
    if (SummaryShown()) {
        m_deps.reportView->Copy();
        return;
    }
    QModelIndexList rows = dbgMain->selectionModel()->selectedRows();
    // selectedRows comes in selection order; sorting copies the rows in grid order, e.g. rows 5
    // then 2 are copied as 2, 5.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    std::vector<int64_t> selected;
    for (const QModelIndex &i : rows)
        selected.push_back(m_model->BookmarkOf(i.row()));
    if (selected.empty())
        return;
    BusyCursor cursor;
    ProgressShown shown(*pbMain);
    const std::string text = BuildResultsCopyText(*m_table, *m_survey, selected, RowProgress());
    QApplication::clipboard()->setText(QStringFromUtf8(text));
}

// The save dialog asks before replacing the name as typed, but the export writes that name's
// ".csv" file: when that is another file that exists, ask about it, and on No offer the dialog
// again.
std::string TfrmResultsViewer::AskExportFile()
{
    // Where the user keeps files: the folder of this session's last export while it is there,
    // else home. A folder that does not exist would leave the dialog wherever the program was
    // started from.
    std::string folder = m_deps.host->LastExportFolder();
    std::error_code folderError;
    // A failed check gives an error code rather than a throw, and that case also falls back to
    // home.
    if (folder.empty() || !std::filesystem::is_directory(folder, folderError))
        folder = Utf8FromQString(QDir::homePath());
    std::string offered = SuggestedExportFile(folder, m_survey->GetLanguageString(spTitle));
    for (;;) {
        const std::string chosen = m_deps.askExportFile(this, offered);
        if (chosen.empty())
            return {};
        const std::string path = CSVExportPath(chosen);
        std::error_code ec;
        // A path equal to the chosen name was already confirmed by the dialog. Otherwise, for
        // example, typing "march" when "march.csv" exists asks before replacing it.
        if (path == chosen || !std::filesystem::exists(path, ec) ||
            AskYesNo("\"" + path + "\" already exists.\r\n\r\nDo you want to replace it?", false,
                     "Export results to CSV file")) {
            // The next export starts in the folder of the file actually written.
            m_deps.host->SetLastExportFolder(std::filesystem::path(path).parent_path().string());
            return path;
        }
        // On No, the dialog opens again with the ".csv" name, so the user sees the file in
        // question.
        offered = path;
    }
}

void TfrmResultsViewer::aExportToCSVFileExecute()
{
    const std::string fileName = AskExportFile();
    if (fileName.empty())
        return;
    BusyCursor cursor;
    ProgressShown shown(*pbMain);
    ExportResultsToCSV(*m_table, *m_survey, fileName, RowProgress());
}

void TfrmResultsViewer::aSendAsEmailExecute()
{
    if (!m_deps.runReportMail)
        return;
    const std::string reportFile = CompanionFileName(m_survey->FileName(), "rpt.htm");
    const std::string editedFile = CompanionFileName(m_survey->FileName(), "erpt.htm");
    std::error_code ec;
    // An edited copy of the report exists only after a report was sent before, so the box asks
    // whether to start fresh or resend.
    if (std::filesystem::exists(editedFile, ec)) {
        const int answer = m_deps.confirmReport(this);
        if (answer == QDialog::Rejected)
            return;
        // New deletes the edited copy, so the mail starts from the report just built; Resend keeps
        // it.
        if (answer == QDialog::Accepted)
            std::filesystem::remove(editedFile, ec);
    }
    m_deps.runReportMail(reportFile, editedFile, *m_survey);
}

// ---- the confirmation box -----------------------------------------------------------------------

TfrmConfirmReport::TfrmConfirmReport(QWidget *parent) : QDialog(parent)
{
    setObjectName("frmConfirmReport");
    setWindowTitle("New Report Confirmation");
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(
        "You have previously sent this report as an email. Would you like to send a new copy of this report "
        "with updated results, or would you like to resend the previously sent report, with any changes you "
        "made to it?");
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *buttons = new QHBoxLayout;
    auto *btnNew = new QPushButton("&New");
    btnNew->setObjectName("btnNew");
    auto *btnResend = new QPushButton("&Resend");
    btnResend->setObjectName("btnResend");
    auto *btnCancel = new QPushButton("Cancel");
    btnCancel->setObjectName("btnCancel");
    buttons->addStretch(1);
    buttons->addWidget(btnNew);
    buttons->addWidget(btnResend);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnNew, &QPushButton::clicked, this, &QDialog::accept);
    // Resend closes with its own result code, which is neither Accepted nor Rejected.
    connect(btnResend, &QPushButton::clicked, this, [this] { done(kResend); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The box is fixed at its layout's size with the wrapped text.
    setFixedSize(sizeHint());
}

// ---- the factory's entry ------------------------------------------------------------------------

IResultsViewerWindow *CreateResultsViewerWindow(TfrmMain &main, TdmMain *dm, SettingsStore &settings,
                                                TRunReportMail runReportMail)
{
    TResultsViewerDeps deps;
    // The window owns its host adapter, which refers to the main window.
    deps.ownedHost = std::make_unique<MainWindowHost>(main);
    deps.dataModule = dm;
    deps.settings = &settings;
    deps.runReportMail = std::move(runReportMail);
    // The window has no parent, so it opens as its own top-level window, and it deletes itself
    // when closed.
    return new TfrmResultsViewer(std::move(deps));
}
