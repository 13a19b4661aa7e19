#pragma once
// The answers window: the answers of one sent questionnaire as a grid and as the summary report.
// Opening it downloads the new answers; from it the user refreshes, resets, deletes, copies,
// exports, prints and e-mails the report. While a download runs the window is busy: only Stop
// works, and closing waits until the download has returned.

#include <functional>
#include <memory>
#include <string>

#include <QDialog>
#include <QMainWindow>

#include "engine/answers/results_export.h"
#include "app/mainwindow/window_factory.h"

class AnswersTable;
class QAction;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;
class SettingsStore;
class QPrinter;
class TdmMain;
class TfrmMain;
class TResultsTableModel;
class TZqSurvey4;

// The summary report's view. The program uses a web view with scripts off; tests a stand-in.
class IReportView {
public:
    virtual ~IReportView() = default;
    virtual QWidget *Widget() = 0;
    // Shows a report file; an empty name shows a blank page.
    virtual void ShowFile(const std::string &fileName) = 0;
    virtual void SelectAll() = 0;
    virtual void Copy() = 0;
    // Prints the report shown on `printer`; false when nothing could be printed.
    virtual bool Print(QPrinter &printer) = 0;
};

// A report view over the program's web view, with scripts off.
std::unique_ptr<IReportView> CreateHtmlReportView();

// What the answers window needs of the main window.
class IResultsViewerHost {
public:
    virtual ~IResultsViewerHost() = default;
    virtual int MailTransport() const = 0;
    virtual void RefreshLocalLists() = 0;
    virtual void ViewerClosed(const std::string &fileName) = 0;
    virtual void ShowAbout() = 0;
    // The folder this session's last CSV export went to; empty before the first.
    virtual std::string LastExportFolder() const = 0;
    virtual void SetLastExportFolder(const std::string &folder) = 0;
};

// The report e-mail step, as the answers window starts it (ReportFile, EditedFile, document).
using TRunReportMail = std::function<void(const std::string &reportFile, const std::string &editedFile,
                                          TZqSurvey4 &survey)>;

struct TResultsViewerDeps {
    IResultsViewerHost *host = nullptr;  // required
    TdmMain *dataModule = nullptr;       // required for downloads
    SettingsStore *settings = nullptr;   // required ("Sort Responses")
    std::unique_ptr<IReportView> reportView;  // default CreateHtmlReportView()
    TRunReportMail runReportMail;        // empty: "Send as e-mail" stays disabled
    // Asks for the CSV file name, offering Suggested; empty when cancelled. Default: the save
    // dialog.
    std::function<std::string(QWidget *parent, const std::string &suggested)> askExportFile;
    // The "New Report Confirmation" box: QDialog::Accepted (New), Rejected (Cancel), 2 (Resend).
    std::function<int(QWidget *parent)> confirmReport;
    std::function<void(const std::string &)> showHelp;  // default ShowHelp
    // The print dialog over the program's printer; false when cancelled. Default AskForPrinter.
    std::function<bool(QWidget *parent, QPrinter &printer)> askPrinter;
    std::unique_ptr<IResultsViewerHost> ownedHost;  // kept alive with the window when set
};

class TfrmResultsViewer : public QMainWindow, public IResultsViewerWindow {
    Q_OBJECT

public:
    explicit TfrmResultsViewer(TResultsViewerDeps deps, QWidget *parent = nullptr);
    ~TfrmResultsViewer() override;

    // IResultsViewerWindow
    std::string SurveyFileName() const override;
    void LoadSurveyFile(const std::string &fileName) override;
    void ShowWindow() override;
    void Discard() override;

    TZqSurvey4 &Survey() { return *m_survey; }
    AnswersTable &Table() { return *m_table; }
    bool Ready() const { return m_ready; }
    bool Busy() const { return m_busy; }

    void FormActivate();
    void UpdateActions();
    void SetupFields();
    void aSummaryResultsExecute();
    void aDetailedResponsesExecute();
    void aSendAsEmailExecute();
    void aPrintExecute();
    void aExportToCSVFileExecute();
    void aRefreshExecute();
    void aCopyExecute();
    void aHelpExecute();
    void aResetResultsExecute();
    void aSelectAllExecute();
    void aDeleteResponseExecute();
    void btnStopClick();
    void cbSortResponsesClick();

    // ---- form components ------------------------------------------------------------------------
    QTabWidget *pcMain = nullptr;
    QWidget *tsDetailedResponses = nullptr;
    QWidget *tsSummary = nullptr;
    QTableView *dbgMain = nullptr;
    QCheckBox *cbSortResponses = nullptr;
    QLabel *sbResultsText = nullptr;  // status panel 0
    QProgressBar *pbMain = nullptr;
    QPushButton *btnStop = nullptr;
    QLabel *imgSecure = nullptr;
    QAction *aSummaryResults = nullptr;
    QAction *aDetailedResponses = nullptr;
    QAction *aSendAsEmail = nullptr;
    QAction *aClose = nullptr;
    QAction *aPrint = nullptr;
    QAction *aExportToCSVFile = nullptr;
    QAction *aRefresh = nullptr;
    QAction *aSelectAll = nullptr;
    QAction *aCopy = nullptr;
    QAction *aOptions = nullptr;
    QAction *aHelp = nullptr;
    QAction *aAbout = nullptr;
    QAction *aResetResults = nullptr;
    QAction *aDeleteResponse = nullptr;

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void SetupActions();
    void SetupCentral();
    void SetupMenus();
    void SetBusy(bool busy);
    // Runs a command (an error is shown) and brings the actions up to date after it.
    void RunHandler(void (TfrmResultsViewer::*handler)());
    void RebuildReport();
    void DownloadAndReport();
    // Progress for a long copy or export: the busy pointer and the status bar's progress bar,
    // moved on as rows are done.
    TRowProgress RowProgress();
    // The CSV file the user chose (asking again before replacing a file), empty when cancelled.
    std::string AskExportFile();
    bool SummaryShown() const;
    bool HasSelectedRows() const;

    TResultsViewerDeps m_deps;
    std::unique_ptr<TZqSurvey4> m_survey;
    std::unique_ptr<AnswersTable> m_table;
    std::unique_ptr<class ProgressBarDisplay> m_progress;
    TResultsTableModel *m_model = nullptr;
    bool m_firstActivation = true;
    bool m_ready = false;
    bool m_busy = false;
    bool m_closePending = false;
    bool m_closed = false;
    bool m_discarded = false;  // never listed by the main window, so it is not told of the close
};

// The box asking whether to send a new report or the one edited before.
class TfrmConfirmReport : public QDialog {
    Q_OBJECT
public:
    // Result codes: QDialog::Accepted for New, QDialog::Rejected for Cancel, kResend for Resend.
    static constexpr int kResend = 2;
    explicit TfrmConfirmReport(QWidget *parent = nullptr);
};

// The answers window for the main window's factory: borrows the main window's settings, its
// data module and its mail transport; the report e-mail window runs through runReportMail.
IResultsViewerWindow *CreateResultsViewerWindow(TfrmMain &main, TdmMain *dm, SettingsStore &settings,
                                                TRunReportMail runReportMail = {});
