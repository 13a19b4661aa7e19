// Answers benchmark: a questionnaire of 25 questions of mixed styles and an answers document of
// many answers (100,000 unless --answers N), timed through the bare SAX parse, the loader into the
// table, the recount, the summary report and the CSV export. The document is written to a file
// first and both parses read it from there in the same 64 KiB pieces, so neither is helped by
// a copy in memory and the peak is the pipeline's own.
//
// The floor of the load is measured in the same run: SQLite's own bulk insert of the same rows
// into the same schema (a prepared statement in one transaction, the same settings), with the
// lookup indexes dropped before and rebuilt after the rows, as a large load itself does. With
// --rounds N the parse, the load and the floor are each run N times and the quickest counts.
//
// Last line: answers=N parse_s load_s floor_s load_vs_floor tally_s report_s export_s total_s
// ratio lrr_s load_peak_mb peak_mb, where load_vs_floor = load_s / (parse_s + floor_s), lrr_s =
// load_s + tally_s + report_s, total_s = lrr_s + export_s and ratio = total_s / parse_s.
// load_peak_mb is the process's peak once the first load has ended, before any floor step (whose
// bulk insert takes far more memory than the load); peak_mb is the peak of the whole run. The line before it
// ("cpu ...") gives the same steps in processor time, steadier on a busy machine.
//
// After the summary report is built, a line of its own gives the report file's size and the
// seconds its build took: report_bytes=B report_build_s=S.
//
// With --download the answers come through the program's own download instead, from a server on
// the loopback interface that streams the document file: the last line is then answers=N
// download_s (fetch, load, recount and save) report_s peak_mb, the peak showing that the reply
// is never held whole.

#include "bench/answers_data.h"
#include "bench/measure.h"
#include "engine/answers/results_export.h"
#include "engine/answers/results_loader.h"
#include "engine/answers/results_table.h"
#include "engine/answers/summary_report.h"
#include "engine/answers/tallies.h"
#include "platform/answers_table.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"

#include "engine/answers/results_download.h"
#include "engine/service/data_module.h"

#include <arpa/inet.h>
#include <libxml/parser.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace bench;
// Processor time of this thread, which a busy machine disturbs far less than the wall clock.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The parse alone: libxml2's SAX2 push parser with callbacks that do nothing, fed from the file
// exactly as the loader is.
void bareParse(const std::filesystem::path &Path)
{
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = [](void *, const xmlChar *, const xmlChar *, const xmlChar *, int, const xmlChar **, int, int,
                            const xmlChar **) {};
    sax.endElementNs = [](void *, const xmlChar *, const xmlChar *, const xmlChar *) {};
    sax.characters = [](void *, const xmlChar *, int) {};
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_HUGE);
    readInChunks(Path, [&](const char *data, size_t size) { xmlParseChunk(ctxt, data, static_cast<int>(size), 0); });
    xmlParseChunk(ctxt, nullptr, 0, 1);
    const bool ok = ctxt->wellFormed;
    xmlFreeParserCtxt(ctxt);
    if (!ok)
        throw std::runtime_error("the answers document does not parse");
}

struct Options {
    int answers = 100000;
    bool download = false;
    int rounds = 1;
};

Options parseOptions(int argc, char **argv)
{
    Options options;
    int &answers = options.answers;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--answers") == 0 && i + 1 < argc) {
            answers = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--download") == 0) {
            options.download = true;
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            options.rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--answers N] [--rounds N] [--download]\n", argv[0]);
            std::exit(2);
        }
    }
    if (answers < 0) {
        std::fprintf(stderr, "--answers needs a number of 0 or more\n");
        std::exit(2);
    }
    return options;
}

[[noreturn]] void sqliteFailed(sqlite3 *db, const char *what)
{
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// The rows of the loaded table, each as its cells one after another: a kind byte (0 empty,
// 1 integer, 2 real, 3 text), then 8 bytes of number or a 4-byte length and the text.
std::vector<std::string> packRows(const std::string &Path, int Columns)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(Path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        sqliteFailed(db, "cannot open the loaded table");
    std::string sql = "SELECT ";
    for (int c = 0; c < Columns; ++c)
        sql += (c ? ", c" : "c") + std::to_string(c);
    sql += " FROM answers ORDER BY id";
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        sqliteFailed(db, "cannot read the loaded table");
    std::vector<std::string> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < Columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER: {
                row += '\1';
                const sqlite3_int64 v = sqlite3_column_int64(stmt, c);
                row.append(reinterpret_cast<const char *>(&v), sizeof v);
                break;
            }
            case SQLITE_FLOAT: {
                row += '\2';
                const double v = sqlite3_column_double(stmt, c);
                row.append(reinterpret_cast<const char *>(&v), sizeof v);
                break;
            }
            case SQLITE_NULL: row += '\0'; break;
            default: {
                row += '\3';
                const uint32_t n = static_cast<uint32_t>(sqlite3_column_bytes(stmt, c));
                row.append(reinterpret_cast<const char *>(&n), sizeof n);
                row.append(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)), n);
            }
            }
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// Drops the answers' lookup indexes inside the open transaction, as a large load does; returns
// the SQL that makes them again.
std::string dropIndexes(sqlite3 *db)
{
    sqlite3_stmt *list = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'answers' "
                               "AND sql IS NOT NULL", -1, &list, nullptr) != SQLITE_OK)
        sqliteFailed(db, "cannot list the floor's indexes");
    std::string drop;
    std::string rebuild;
    while (sqlite3_step(list) == SQLITE_ROW) {
        drop += "DROP INDEX \"" + std::string(reinterpret_cast<const char *>(sqlite3_column_text(list, 0))) + "\";";
        rebuild += reinterpret_cast<const char *>(sqlite3_column_text(list, 1)) + std::string(";");
    }
    sqlite3_finalize(list);
    if (sqlite3_exec(db, drop.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        sqliteFailed(db, "cannot drop the floor's indexes");
    return rebuild;
}

// Seconds SQLite itself takes to insert the loaded table's rows into a new table of the same
// schema (the same journal, sync and cache settings), one prepared statement, one transaction,
// with the lookup indexes dropped first and rebuilt before the commit as a large load does:
// what the load cannot beat, beside the parse.
double insertFloor(AnswersTable &Loaded, const std::filesystem::path &Path, double &Cpu)
{
    const int columns = Loaded.FieldCount();
    const std::vector<std::string> rows = packRows(Loaded.FileName(), columns);
    {
        AnswersTable empty;
        empty.Create(Path.string(), Loaded.Fields());
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(Path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        sqliteFailed(db, "cannot open the floor table");
    // The collation the answers table's indexes are built with; a plain case-folding stand-in
    // does the same work per comparison.
    sqlite3_create_collation(db, "tavlo_nocase", SQLITE_UTF8, nullptr,
                             [](void *, int la, const void *a, int lb, const void *b) {
                                 const int n = la < lb ? la : lb;
                                 const int r = strncasecmp(static_cast<const char *>(a), static_cast<const char *>(b),
                                                           static_cast<size_t>(n));
                                 return r != 0 ? r : la - lb;
                             });
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA cache_size=-65536;", nullptr,
                 nullptr, nullptr);
    std::string sql = "INSERT INTO answers(";
    std::string params;
    for (int c = 0; c < columns; ++c) {
        sql += (c ? ", c" : "c") + std::to_string(c);
        params += c ? ", ?" : "?";
    }
    sql += ") VALUES(" + params + ")";
    const auto start = Clock::now();
    const double cpuStart = cpuSeconds();
    sqlite3_stmt *insert = nullptr;
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) != SQLITE_OK)
        sqliteFailed(db, "cannot start the floor insert");
    const std::string rebuild = dropIndexes(db);
    for (const std::string &row : rows) {
        const char *p = row.data();
        for (int c = 1; c <= columns; ++c) {
            const char kind = *p++;
            if (kind == 0) {
                sqlite3_bind_null(insert, c);
            } else if (kind == 1) {
                sqlite3_int64 v;
                std::memcpy(&v, p, sizeof v);
                p += sizeof v;
                sqlite3_bind_int64(insert, c, v);
            } else if (kind == 2) {
                double v;
                std::memcpy(&v, p, sizeof v);
                p += sizeof v;
                sqlite3_bind_double(insert, c, v);
            } else {
                uint32_t n;
                std::memcpy(&n, p, sizeof n);
                p += sizeof n;
                sqlite3_bind_text(insert, c, p, static_cast<int>(n), SQLITE_STATIC);
                p += n;
            }
        }
        if (sqlite3_step(insert) != SQLITE_DONE)
            sqliteFailed(db, "the floor insert failed");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    if (sqlite3_exec(db, rebuild.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        sqliteFailed(db, "cannot rebuild the floor's indexes");
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqliteFailed(db, "the floor commit failed");
    const double seconds = secondsSince(start);
    Cpu = cpuSeconds() - cpuStart;
    sqlite3_close(db);
    return seconds;
}

// Wall-clock and processor seconds of one step.
struct Timed {
    double wall = 0;
    double cpu = 0;
};

struct Timings {
    Timed parse, load, floor;
    double loadPeakMb = 0; // the peak before the first floor step: the parse's and the load's
};

template <typename F>
Timed timed(F &&step)
{
    const auto start = Clock::now();
    const double cpuStart = cpuSeconds();
    step();
    return {secondsSince(start), cpuSeconds() - cpuStart};
}

void keepBest(Timed &best, const Timed &t, int round)
{
    if (round == 0 || t.wall < best.wall)
        best = t;
}

// One load of the document into a new, empty table, as the download runs it: in a transaction,
// the rows tallied as they are stored so that the recount reads only the rows there before.
std::unique_ptr<TSAXResultsHandlerDataSet> loadOnce(TZqSurvey4 &survey, AnswersTable &table,
                                                    const std::filesystem::path &xml, Timed &took)
{
    table.Close();
    std::filesystem::remove(ResultsTablePath(survey));
    if (!OpenResultsTable(table, survey, [](const std::string &m) { std::fprintf(stderr, "%s\n", m.c_str()); }))
        return nullptr;
    std::unique_ptr<TSAXResultsHandlerDataSet> loader;
    bool ok = true;
    took = timed([&] {
        table.StartTransaction();
        loader = std::make_unique<TSAXResultsHandlerDataSet>(survey, table, nullptr);
        readInChunks(xml, [&](const char *data, size_t size) { loader->Feed(data, size); });
        ok = loader->Finish();
        if (ok)
            table.Commit();
    });
    if (!ok) {
        std::fprintf(stderr, "load failed: %s\n", loader->ErrorMessage().c_str());
        return nullptr;
    }
    return loader;
}

// The bare parse, the load and the floor, each the quickest of Rounds runs: the figures a busy
// machine disturbs least.
Timings bestOfRounds(TZqSurvey4 &survey, AnswersTable &table, const std::filesystem::path &xml,
                     const std::filesystem::path &folder, int rounds, std::unique_ptr<TSAXResultsHandlerDataSet> &loader)
{
    Timings best;
    for (int round = 0; round < rounds; ++round) {
        keepBest(best.parse, timed([&] { bareParse(xml); }), round);
        Timed load;
        loader = loadOnce(survey, table, xml, load);
        if (!loader)
            return best;
        keepBest(best.load, load, round);
        if (round == 0)
            best.loadPeakMb = peakMegabytes();
        Timed floor;
        floor.wall = insertFloor(table, folder / "floor.cds", floor.cpu);
        keepBest(best.floor, floor, round);
    }
    return best;
}

// Serves one file to every GET on 127.0.0.1, from a thread, in 64 KiB pieces: the answers
// service as far as the download can tell.
class LoopbackServer {
public:
    explicit LoopbackServer(std::filesystem::path File) : m_file(std::move(File))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 4) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on the loopback interface");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~LoopbackServer()
    {
        m_stopping = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

private:
    void Serve()
    {
        while (!m_stopping) {
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0)
                return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(got));
            }
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n"
                                     "Content-Length: " + std::to_string(std::filesystem::file_size(m_file)) +
                                     "\r\n\r\n";
            bool open = ::send(client, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
            if (open)
                readInChunks(m_file, [&](const char *data, size_t size) {
                    while (open && size > 0) {
                        const ssize_t sent = ::send(client, data, size, MSG_NOSIGNAL);
                        open = sent > 0;
                        if (open) {
                            data += sent;
                            size -= static_cast<size_t>(sent);
                        }
                    }
                });
            ::close(client);
        }
    }

    std::filesystem::path m_file;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// The summary report's size and build time, on a line of their own.
void printReportFigures(const std::string &ReportPath, double Seconds)
{
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(ReportPath, ec);
    std::printf("report_bytes=%llu report_build_s=%.3f\n", ec ? 0ULL : static_cast<unsigned long long>(bytes),
                Seconds);
}

// The answers through the program's own download from the loopback server, then the report.
int runDownload(int answers)
{
    WorkFolder folder;
    auto survey = makeSurvey();
    const std::filesystem::path xml = folder.path / "answers.xml";
    const size_t xmlBytes = writeAnswersDocument(xml, *survey, answers);
    std::printf("questions=%d document_mb=%.1f\n", survey->GetQuestions()->GetCount(), xmlBytes / 1048576.0);
    LoopbackServer server(xml);
    survey->SetID(7);
    survey->SetString(spServerUrl, server.BaseUrl());
    survey->SetString(spUserId, "bench@example.com");
    survey->SaveToFile((folder.path / "bench.zqx").string());

    AnswersTable table;
    if (!OpenResultsTable(table, *survey, [](const std::string &m) { std::fprintf(stderr, "%s\n", m.c_str()); }))
        return 1;
    TdmMain dataModule;
    int32_t code = 0;
    std::string error;
    auto start = Clock::now();
    if (!DownloadResults(table, *survey, dataModule, TransferLease{}, code, error,
                         [](const std::string &m) { std::fprintf(stderr, "%s\n", m.c_str()); })) {
        std::fprintf(stderr, "download failed: %s\n", error.c_str());
        return 1;
    }
    const double download = secondsSince(start);
    if (table.RecordCount() != answers) {
        std::fprintf(stderr, "downloaded %d rows of %d\n", table.RecordCount(), answers);
        return 1;
    }
    start = Clock::now();
    const std::string reportPath = BuildSummaryReport(table, *survey, true);
    const double report = secondsSince(start);
    printReportFigures(reportPath, report);
    std::printf("answers=%d download_s=%.3f report_s=%.3f peak_mb=%.1f\n", answers, download, report,
                peakMegabytes());
    return 0;
}

int run(int answers, int rounds)
{
    WorkFolder folder;
    auto survey = makeSurvey();
    survey->SaveToFile((folder.path / "bench.zqx").string());
    const std::filesystem::path xml = folder.path / "answers.xml";
    const size_t xmlBytes = writeAnswersDocument(xml, *survey, answers);
    std::printf("questions=%d document_mb=%.1f\n", survey->GetQuestions()->GetCount(), xmlBytes / 1048576.0);

    AnswersTable table;
    std::unique_ptr<TSAXResultsHandlerDataSet> loader;
    const Timings best = bestOfRounds(*survey, table, xml, folder.path, rounds, loader);
    if (!loader || table.RecordCount() != answers) {
        std::fprintf(stderr, "loaded %d rows of %d\n", table.Active() ? table.RecordCount() : 0, answers);
        return 1;
    }
    const double parse = best.parse.wall, parseCpu = best.parse.cpu;
    const double load = best.load.wall, loadCpu = best.load.cpu;
    const double floor = best.floor.wall, floorCpu = best.floor.cpu;
    auto start = Clock::now();
    double cpuStart = 0;

    // The store's own reading speed, for judging the steps that walk the whole table.
    start = Clock::now();
    size_t bytes = 0;
    for (table.First(); !table.Eof(); table.Next())
        for (int c = 0; c < table.FieldCount(); ++c)
            bytes += table.AsString(c).size();
    std::printf("table_scan_s=%.3f table_text_mb=%.1f\n", secondsSince(start), bytes / 1048576.0);

    start = Clock::now();
    cpuStart = cpuSeconds();
    RecountTallies(table, *survey, nullptr, loader->Tallies(), loader->LastRowBefore());
    const double tally = secondsSince(start);
    const double tallyCpu = cpuSeconds() - cpuStart;

    start = Clock::now();
    cpuStart = cpuSeconds();
    const std::string reportPath = BuildSummaryReport(table, *survey, true);
    const double report = secondsSince(start);
    const double reportCpu = cpuSeconds() - cpuStart;
    printReportFigures(reportPath, report);

    start = Clock::now();
    cpuStart = cpuSeconds();
    ExportResultsToCSV(table, *survey, (folder.path / "bench.csv").string());
    const double exported = secondsSince(start);
    const double exportCpu = cpuSeconds() - cpuStart;
    const double totalCpu = loadCpu + tallyCpu + reportCpu + exportCpu;
    std::printf("cpu parse_s=%.3f load_s=%.3f floor_s=%.3f load_vs_floor=%.2f tally_s=%.3f report_s=%.3f "
                "export_s=%.3f total_s=%.3f ratio=%.2f lrr_s=%.3f\n",
                parseCpu, loadCpu, floorCpu, parseCpu + floorCpu > 0 ? loadCpu / (parseCpu + floorCpu) : 0.0, tallyCpu,
                reportCpu, exportCpu, totalCpu, parseCpu > 0 ? totalCpu / parseCpu : 0.0,
                loadCpu + tallyCpu + reportCpu);

    // total_s is the work a user waits for after the download: load + tally + report + export.
    // ratio compares it with the bare parse of the same bytes.
    const double lrr = load + tally + report;
    const double total = lrr + exported;
    std::printf("answers=%d parse_s=%.3f load_s=%.3f floor_s=%.3f load_vs_floor=%.2f tally_s=%.3f report_s=%.3f "
                "export_s=%.3f total_s=%.3f ratio=%.2f lrr_s=%.3f load_peak_mb=%.1f peak_mb=%.1f\n",
                answers, parse, load, floor, parse + floor > 0 ? load / (parse + floor) : 0.0, tally, report,
                exported, total, parse > 0 ? total / parse : 0.0, lrr, best.loadPeakMb, peakMegabytes());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        const Options options = parseOptions(argc, argv);
        return options.download ? runDownload(options.answers) : run(options.answers, options.rounds);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
}
