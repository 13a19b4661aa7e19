// Lists benchmark: the main window over N local drafts and N published questionnaires (N = 100,
// 500 and 2,000, or --sizes A,B,...), and the answers grid's own open over a table of 10,000 and
// 1,000,000 rows (or --grid-rows SMALL,LARGE), on the offscreen platform. The account's list
// comes from an in-memory stand-in for the web service, so the network is not measured.
//
// Per N: the start (window made and shown until both lists hold their entries, the start's
// half-second timer included), every sort command and Refresh, each with the events it leaves
// handled. Per table size: the grid's model, column fits and first paint over a freshly opened
// table, which has lost one row near its start, as a table does when a response is deleted.
// Every time is the median of three. The last lines give each ratio between the largest and the
// smallest size, with its target and PASS or FAIL.
//
// Refresh is timed three ways. "refresh" asks the in-memory stand-in, so it is the program's own
// work alone, as every other figure here: the folder looked at (nothing in it changed, which its
// watch tells at once), the account's list merged, both lists ordered and refilled; its ratio is
// the one the PASS line takes. "refresh_after_a_change" is the same after one draft's time moved
// on, so that every file is looked at again and that one read. "refresh_via_service" asks the
// loopback service double the tests use (a real HTTP exchange, its reply of N questionnaires read
// as the program reads any reply), as a Refresh does in use; reading that reply grows with N as
// well. These two are printed beside the first, not judged. Built without the tests
// (TAVLO_TESTS=OFF) there is no service double.

#include "bench/answers_data.h"
#include "bench/measure.h"
#include "app/answerswin/results_grid_model.h"
#include "app/mainwindow/main_window.h"
#include "app/mainwindow/questionnaire_lists.h"
#include "engine/answers/results_table.h"
#include "engine/service/tavlo_service.h"
#include "engine/settings/main_settings.h"
#include "foundation/date_stamps.h"
#include "platform/answers_table.h"
#include "platform/settings.h"
#include "tests/support/null_service.h"
#ifdef TAVLO_BENCH_SERVICE_DOUBLE
#include "tests/support/service_client.h"
#include "tests/support/service_double.h"
#endif

#include <QAction>
#include <QApplication>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using namespace bench;

// The account's list, as the service would send it, without the network.
class ListService : public NullTavloService {
public:
    explicit ListService(const ZqPerson &person) : m_person(person) {}
    ZqPerson ZqAccountList() override { return m_person; }

private:
    const ZqPerson &m_person;
};

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double medianOfThree(const std::function<void()> &step)
{
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        step();
        times.push_back(secondsSince(start));
    }
    return median(times);
}

// The events a command leaves, and those they post in turn (a relayout posts the repaint), all
// handled inside the command's own time: one pass would leave the repaint to the next command.
void settle()
{
    for (int pass = 0; pass < 4; ++pass)
        QApplication::processEvents();
}

// N drafts of a few questions each in the surveys folder below AppData, and the account's N
// published questionnaires.
ZqPerson makeSurveys(const std::filesystem::path &appData, int n)
{
    const std::string folder = SurveysFolderFor(appData.string());
    std::filesystem::create_directories(folder);
    auto doc = TZqSurvey4::CreateNew();
    TZqQuestionList4 *qs = doc->GetQuestions();
    for (int q = 0; q < 6; ++q)
        addResponses(addQuestion(qs, qsSingleSelect, "Question " + std::to_string(q)), 4);
    for (int i = 0; i < n; ++i) {
        doc->SetLanguageString(spTitle, "Draft " + std::to_string((i * 7919) % n));
        doc->SaveToFile(folder + "/draft" + std::to_string(i) + ".zqx");
    }
    ZqPerson person;
    person.TavloQuestionLimit = 25;
    ZqSubAccount sub;
    sub.SubAccountId = "bench";
    sub.SAIdent = 1;
    for (int i = 0; i < n; ++i) {
        ZqSurveyInfo info;
        info.SurveyId = 1000 + i;
        info.Title = "Published " + std::to_string((i * 7919) % n);
        char date[32];
        std::snprintf(date, sizeof date, "20%02d-%02d-%02dT10:00:00", 10 + i % 14, 1 + i % 12, 1 + i % 28);
        info.DateCreated = date;
        info.ResponseCount = (i * 31) % 500;
        info.SurveyUrl = "http://127.0.0.1/s/" + std::to_string(info.SurveyId) + ".htm";
        sub.SurveyInfoList.push_back(info);
    }
    person.SubAccountList.push_back(sub);
    return person;
}

using Results = std::map<std::string, double>;

#ifdef TAVLO_BENCH_SERVICE_DOUBLE
// The account's list held by a service double, the same questionnaires as `person` holds.
void fillService(ServiceDouble &service, const std::string &email, const ZqPerson &person)
{
    service.AddAccount(email, "");
    for (const ZqSurveyInfo &info : person.SubAccountList.front().SurveyInfoList) {
        ServiceDouble::Published published;
        published.Id = info.SurveyId;
        published.OwnerEmail = email;
        published.Title = info.Title;
        published.SurveyUrl = info.SurveyUrl;
        published.DateCreated = info.DateCreated;
        published.ResponseCount = info.ResponseCount;
        service.AddPublished(published);
    }
}
#endif

Results runLists(int n)
{
    WorkFolder folder;
    const ZqPerson person = makeSurveys(folder.path / "data", n);
    MemorySettingsStore store;
    store.WriteString(kTavloDataKey, "Email", "bench@example.com");
    auto makeDeps = [&] {
        TMainWindowDeps deps;
        deps.settings = &store;
        deps.appDataFolder = (folder.path / "data").string();
        deps.programFolder = folder.path.string();
        deps.installedVersion = "1.0.0";
        deps.createService = [&](const TavloSvcSettings &) { return std::make_unique<ListService>(person); };
        deps.checkForUpdate = [](const std::string &, const TavloSvcSettings &) { return TavloUpdateInfo{}; };
        deps.fetchTips = [](const std::string &, std::string &) { return false; };
        deps.openWithShell = [](const std::string &) {};
        deps.terminate = [] {};
        deps.mailSessionCanSend = [] { return true; };
        deps.isAddInRegistered = [] { return false; };
        deps.registerAddIn = [](bool) {};
        return deps;
    };

    Results results;
    std::unique_ptr<TfrmMain> window;
    results["start"] = medianOfThree([&] {
        window.reset();
        window = std::make_unique<TfrmMain>(makeDeps());
        window->resize(1000, 700);
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        const auto start = Clock::now();
        while (window->lbDrafts->count() != n || window->lbSent->count() != n) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (secondsSince(start) > 120)
                throw std::runtime_error("the lists did not show within two minutes");
        }
        settle();
    });

    TfrmMain &w = *window;
    const std::pair<const char *, QAction *> commands[] = {
        {"sort_drafts_title", w.aSortDraftsTitle},       {"sort_drafts_date_saved", w.aSortDraftsDateSaved},
        {"sort_drafts_ascending", w.aSortDraftsAscending}, {"sort_sent_title", w.aSortSentTitle},
        {"sort_sent_date_sent", w.aSortSentDateSent},     {"sort_sent_replies", w.aSortSentReplies},
        {"sort_sent_ascending", w.aSortSentAscending},     {"refresh", w.aRefreshLiveView},
    };
    for (const auto &[name, action] : commands) {
        results[name] = medianOfThree([&] {
            action->trigger();
            settle();
        });
        if (w.lbDrafts->count() != n || w.lbSent->count() != n)
            throw std::runtime_error(std::string(name) + " left the lists short");
    }
    const std::string changed = SurveysFolderFor((folder.path / "data").string()) + "/draft0.zqx";
    int seconds = 0;
    results["refresh_after_a_change"] = medianOfThree([&] {
        const timespec times[2] = {{0, UTIME_OMIT}, {1700000000 + ++seconds, 0}};
        if (::utimensat(AT_FDCWD, changed.c_str(), times, 0) != 0)
            throw std::runtime_error("cannot change " + changed);
        w.aRefreshLiveView->trigger();
        settle();
    });
    window.reset();

#ifdef TAVLO_BENCH_SERVICE_DOUBLE
    // The same lists, the account's list coming over HTTP from the service double.
    ServiceDouble service;
    fillService(service, "bench@example.com", person);
    StoreServiceAddress(store, service.BaseUrl());
    {
        TMainWindowDeps deps = makeDeps();
        deps.createService = nullptr; // the program's own client
        TfrmMain viaService(std::move(deps));
        viaService.resize(1000, 700);
        viaService.show();
        viaService.aRefreshLiveView->trigger();
        settle();
        if (viaService.lbDrafts->count() != n || viaService.lbSent->count() != n)
            throw std::runtime_error("the lists did not fill from the service double");
        results["refresh_via_service"] = medianOfThree([&] {
            viaService.aRefreshLiveView->trigger();
            settle();
        });
        if (viaService.lbDrafts->count() != n || viaService.lbSent->count() != n)
            throw std::runtime_error("refresh_via_service left the lists short");
    }
#endif
    return results;
}

// A table of Rows answers of the benchmarks' questionnaire, less the second row.
void fillTable(TZqSurvey4 &survey, int rows)
{
    AnswersTable table;
    if (!OpenResultsTable(table, survey, [](const std::string &m) { std::fprintf(stderr, "%s\n", m.c_str()); }))
        throw std::runtime_error("cannot make the answers table");
    const std::vector<TDBFieldDef> &fields = table.Fields();
    table.StartTransaction();
    table.DeferIndexes();
    const TDateTime day = EncodeDate(2024, 3, 4);
    for (int r = 0; r < rows; ++r) {
        table.Append();
        for (const TDBFieldDef &f : fields) {
            switch (f.DataType) {
            case ftString:
            case ftMemo:
                table.SetAsString(f.Index, std::to_string(1 + (r + f.Index) % 4));
                break;
            case ftInteger:
            case ftFloat:
                table.SetAsInteger(f.Index, (r * 7 + f.Index) % 100);
                break;
            case ftDate:
            case ftDateTime:
                table.SetAsDateTime(f.Index, day + r % 365);
                break;
            case ftUnknown: // no column of an answers table has it
                break;
            }
        }
        table.Post();
    }
    table.Commit();
    if (rows > 1 && table.GotoBookmark(2))
        table.Delete();
}

double gridOpen(TZqSurvey4 &survey)
{
    AnswersTable table;
    if (!OpenResultsTable(table, survey))
        throw std::runtime_error("cannot open the answers table");
    return medianOfThree([&] {
        QTableView view;
        SetupResultsGridView(view);
        view.resize(1280, 800);
        TResultsTableModel model(table, survey, nullptr);
        view.setModel(&model);
        model.Reload();
        FitResultsGridColumns(view, model.Columns());
        view.show();
        const QPixmap shot = view.grab();
        if (shot.isNull() || model.rowCount() != table.RecordCount())
            throw std::runtime_error("the grid did not show the table");
    });
}

Results runGrid(int rows)
{
    WorkFolder folder;
    auto survey = makeSurvey();
    survey->SaveToFile((folder.path / "bench.zqx").string());
    fillTable(*survey, rows);
    return {{"grid_open", gridOpen(*survey)}};
}

std::vector<int> parseSizes(const char *text)
{
    std::vector<int> sizes;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        sizes.push_back(std::max(1, std::atoi(item.c_str())));
    return sizes;
}

void printLine(const char *what, int size, const Results &results)
{
    std::printf("%s=%d", what, size);
    for (const auto &[name, seconds] : results)
        std::printf(" %s_s=%.4f", name.c_str(), seconds);
    std::printf(" peak_mb=%.1f\n", peakMegabytes());
    std::fflush(stdout);
}

// One ratio line; a figure not judged says so in place of PASS or FAIL.
bool printRatio(const std::string &name, const Results &small, const Results &large, int smallSize, int largeSize,
                double target, bool judged = true)
{
    const double ratio = large.at(name) / std::max(small.at(name), 1e-9);
    const bool pass = ratio <= target;
    std::printf("%s %d/%d=%.2fx target<=%.1fx %s\n", name.c_str(), largeSize, smallSize, ratio, target,
                judged ? (pass ? "PASS" : "FAIL") : (pass ? "(not judged: within)" : "(not judged: over)"));
    return pass;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<int> sizes = {100, 500, 2000};
    std::vector<int> gridRows = {10000, 1000000};
    for (int i = 1; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (std::strcmp(argv[i], "--sizes") == 0 && valued) {
            sizes = parseSizes(argv[++i]);
        } else if (std::strcmp(argv[i], "--grid-rows") == 0 && valued) {
            gridRows = parseSizes(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--sizes N,N,...] [--grid-rows SMALL,LARGE]\n", argv[0]);
            return 2;
        }
    }
    QApplication app(argc, argv);
    try {
        std::vector<Results> lists, grids;
        for (int n : sizes) {
            lists.push_back(runLists(n));
            printLine("lists", n, lists.back());
        }
        for (int rows : gridRows) {
            grids.push_back(runGrid(rows));
            printLine("grid_rows", rows, grids.back());
        }
        bool pass = true;
        if (sizes.size() > 1) {
            // See the top of this file for which of the Refresh figures is judged.
            for (const auto &[name, seconds] : lists.front()) {
                (void)seconds;
                const bool judged = name != "refresh_via_service" && name != "refresh_after_a_change";
                const bool ok = printRatio(name, lists.front(), lists.back(), sizes.front(), sizes.back(),
                                           name == "start" ? 3.0 : 4.0, judged);
                pass &= ok || !judged;
            }
        }
        if (gridRows.size() > 1)
            pass &= printRatio("grid_open", grids.front(), grids.back(), gridRows.front(), gridRows.back(), 1.5);
        std::printf("%s\n", pass ? "PASS" : "FAIL");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
