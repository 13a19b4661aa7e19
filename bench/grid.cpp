// Grid benchmark: the answers window's grid opened over the benchmarks' 59-column answers table
// at 10,000 and 300,000 rows (or --rows N): the model reading the table, the column fits and a
// paint of the first screen, on the offscreen platform. The table is filled through the
// program's own loader first and opened again, as the answers window finds it.
//
// One line per size: rows=N model_s fit_s paint_s grid_open_s peak_mb, where grid_open_s is the
// sum of the three steps.
//
// With --keep FOLDER --rows N --service URL --account EMAIL:PASSWORD it only leaves a sent
// questionnaire ("Benchmark.zqx", id 7) with N answers in its table in FOLDER, for trying the
// answers window by hand: put it in the program's Surveys folder and start a service double at
// URL that knows the account.

#include "bench/answers_data.h"
#include "bench/measure.h"
#include "app/answerswin/results_grid_model.h"
#include "engine/answers/results_loader.h"
#include "engine/answers/results_table.h"
#include "engine/answers/tallies.h"
#include "foundation/date_stamps.h"
#include "foundation/scrambler.h"
#include "platform/answers_table.h"

#include <QApplication>
#include <QTableView>


#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

using namespace bench;
void reportError(const std::string &message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
}

// Fills the questionnaire's table with Rows answers through the loader.
void fillTable(TZqSurvey4 &survey, const std::filesystem::path &folder, int rows)
{
    const std::filesystem::path xml = folder / "answers.xml";
    writeAnswersDocument(xml, survey, rows);
    AnswersTable table;
    if (!OpenResultsTable(table, survey, reportError))
        throw std::runtime_error("cannot make the answers table");
    table.StartTransaction();
    TSAXResultsHandlerDataSet loader(survey, table, nullptr);
    readInChunks(xml, [&](const char *data, size_t size) { loader.Feed(data, size); });
    if (!loader.Finish())
        throw std::runtime_error("load failed: " + loader.ErrorMessage());
    table.Commit();
    std::filesystem::remove(xml);
}

struct KeepOptions {
    std::string folder, service, account;
};

// Leaves a sent questionnaire and its answers in Options.folder.
int keepSurvey(const KeepOptions &options, int rows)
{
    const size_t colon = options.account.find(':');
    if (options.service.empty() || colon == std::string::npos) {
        std::fprintf(stderr, "--keep needs --service URL and --account EMAIL:PASSWORD\n");
        return 2;
    }
    std::filesystem::create_directories(options.folder);
    auto survey = makeSurvey();
    survey->SetID(7);
    survey->SetDateTime(spPublishedDate, Now());
    survey->SetString(spServerUrl, options.service);
    survey->SetString(spUserId, options.account.substr(0, colon));
    survey->SetString(spUserPassword, ScrambleText(options.account.substr(colon + 1), "qk8"));
    survey->SaveToFile((std::filesystem::path(options.folder) / "Benchmark.zqx").string());
    fillTable(*survey, options.folder, rows);
    AnswersTable table;
    if (!OpenResultsTable(table, *survey, reportError))
        return 1;
    RecountTallies(table, *survey, nullptr);
    survey->SaveToFile(survey->FileName());
    std::printf("kept %s with %d answers\n", survey->FileName().c_str(), table.RecordCount());
    return 0;
}

int runSize(int rows)
{
    WorkFolder folder;
    auto survey = makeSurvey();
    survey->SaveToFile((folder.path / "bench.zqx").string());
    fillTable(*survey, folder.path, rows);

    AnswersTable table;
    if (!OpenResultsTable(table, *survey, reportError))
        return 1;
    QTableView view;
    SetupResultsGridView(view);
    view.resize(1280, 800);
    TResultsTableModel model(table, *survey, nullptr);
    view.setModel(&model);

    auto start = Clock::now();
    model.Reload();
    const double modelSeconds = secondsSince(start);
    start = Clock::now();
    FitResultsGridColumns(view, model.Columns());
    const double fitSeconds = secondsSince(start);
    start = Clock::now();
    view.show();
    const QPixmap shot = view.grab();
    const double paintSeconds = secondsSince(start);
    if (model.rowCount() != rows || shot.isNull()) {
        std::fprintf(stderr, "the grid shows %d rows of %d\n", model.rowCount(), rows);
        return 1;
    }
    std::printf("rows=%d columns=%d model_s=%.3f fit_s=%.3f paint_s=%.3f grid_open_s=%.3f peak_mb=%.1f\n", rows,
                model.columnCount(), modelSeconds, fitSeconds, paintSeconds, modelSeconds + fitSeconds + paintSeconds,
                peakMegabytes());
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<int> sizes = {10000, 300000};
    KeepOptions keep;
    for (int i = 1; i < argc; ++i) {
        const bool valued = i + 1 < argc;
        if (std::strcmp(argv[i], "--rows") == 0 && valued && std::atoi(argv[i + 1]) >= 0) {
            sizes = {std::atoi(argv[++i])};
        } else if (std::strcmp(argv[i], "--keep") == 0 && valued) {
            keep.folder = argv[++i];
        } else if (std::strcmp(argv[i], "--service") == 0 && valued) {
            keep.service = argv[++i];
        } else if (std::strcmp(argv[i], "--account") == 0 && valued) {
            keep.account = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--rows N] [--keep FOLDER --service URL --account EMAIL:PASSWORD]\n",
                         argv[0]);
            return 2;
        }
    }
    QApplication app(argc, argv);
    try {
        if (!keep.folder.empty())
            return keepSurvey(keep, sizes.back());
        for (int rows : sizes)
            if (runSize(rows) != 0)
                return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
