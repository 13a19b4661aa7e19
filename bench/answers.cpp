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
// ratio lrr_s peak_mb, where load_vs_floor = load_s / (parse_s + floor_s), lrr_s = load_s +
// tally_s + report_s, total_s = lrr_s + export_s and ratio = total_s / parse_s. The line before it
// ("cpu ...") gives the same steps in processor time, steadier on a busy machine.
//
// With --download the answers come through the program's own download instead, from a server on
// the loopback interface that streams the document file: the last line is then answers=N
// download_s (fetch, load, recount and save) report_s peak_mb, the peak showing that the reply
// is never held whole.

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
#include <sys/resource.h>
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

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of this thread, which a busy machine disturbs far less than the wall clock.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

TZqQuestion4 *addQuestion(TZqQuestionList4 *list, TZqQStyle style, const std::string &title)
{
    auto proto = TZqQuestion4::CreateNew();
    proto->SetStyle(style);
    proto->SetString(qpAnalysisText, title);
    return list->GetQuestion(list->Add(*proto));
}

void addResponses(TZqQuestion4 *q, int count)
{
    for (int i = 0; i < count; ++i) {
        auto proto = TZqResponse4::CreateNew();
        proto->SetLanguageString(rpHtmlText, "Choice " + std::to_string(i + 1));
        q->GetResponses()->Add(*proto);
    }
}

TZqQuestion4 *addMatrix(TZqQuestionList4 *list, bool multiple, int rows, int choices, const std::string &title)
{
    TZqQuestion4 *m = addQuestion(list, qsMatrix, title);
    m->SetValue("matrix_type[1]", multiple ? "mtMultipleSelect" : "mtSingleSelect", true, true);
    addResponses(m, choices);
    for (int r = 0; r < rows; ++r) {
        TZqQuestion4 *row = addQuestion(m->GetSubQuestions(), qsSingleSelect, "Row " + std::to_string(r + 1));
        addResponses(row, choices);
    }
    return m;
}

// 25 questions: choice questions, texts, dates, numbers, a hidden field, matrices, a data
// block, rank orders and an HTML header.
std::unique_ptr<TZqSurvey4> makeSurvey()
{
    auto survey = TZqSurvey4::CreateNew();
    survey->SetLanguageString(spTitle, "Benchmark");
    TZqQuestionList4 *qs = survey->GetQuestions();
    for (int i = 0; i < 6; ++i) {
        TZqQuestion4 *q = addQuestion(qs, qsSingleSelect, "Single " + std::to_string(i));
        addResponses(q, 4);
        if (i % 2 == 0) {
            q->SetBoolean(qpIncludeOther, true);
            q->SetInteger(qpOtherLength, 50);
        }
    }
    for (int i = 0; i < 4; ++i) {
        TZqQuestion4 *q = addQuestion(qs, qsMultipleSelect, "Multi " + std::to_string(i));
        addResponses(q, 4);
        if (i == 0) {
            q->SetBoolean(qpIncludeOther, true);
            q->SetInteger(qpOtherLength, 50);
        }
    }
    for (int i = 0; i < 4; ++i)
        addQuestion(qs, qsText, "Text " + std::to_string(i))->SetInteger(qpLength, i % 2 ? 80 : 0);
    for (int i = 0; i < 2; ++i)
        addQuestion(qs, qsDate, "Date " + std::to_string(i));
    for (int i = 0; i < 2; ++i)
        addQuestion(qs, qsNumeric, "Number " + std::to_string(i));
    addQuestion(qs, qsHidden, "Hidden")->SetString(qpDataName, "Source");
    addMatrix(qs, false, 3, 4, "Matrix");
    addMatrix(qs, true, 2, 3, "Grid");
    TZqQuestion4 *block = addQuestion(qs, qsDataBlock, "Block");
    addQuestion(block->GetSubQuestions(), qsText, "City")->SetInteger(qpLength, 40);
    addQuestion(block->GetSubQuestions(), qsDate, "Since");
    for (int i = 0; i < 2; ++i) {
        TZqQuestion4 *q = addQuestion(qs, qsRankOrder, "Rank " + std::to_string(i));
        addResponses(q, 4);
        q->SetInteger(qpLength, 3);
    }
    addQuestion(qs, qsHtmlHeader, "Header");
    return survey;
}

std::string id(TZqXMLObject *o)
{
    return std::to_string(o->GetID());
}

void value(std::string &xml, const std::string &name, const std::string &text)
{
    xml += "<v n=\"";
    xml += name;
    xml += "\">";
    xml += text;
    xml += "</v>";
}

// One answer: every question answered, the picks varying with the answer's number.
void answer(std::string &xml, TZqSurvey4 &survey, int n)
{
    xml += "<r s=\"20240305140709\" k=\"" + std::to_string(n + 1) + "\">";
    value(xml, "remoteaddr", "10." + std::to_string(n >> 16 & 255) + "." + std::to_string(n >> 8 & 255) + "." +
                                 std::to_string(n & 255));
    value(xml, "uniqueid", "respondent" + std::to_string(n) + "@example.com");
    value(xml, "renderlang", "eng");
    TZqQuestionList4 *qs = survey.GetQuestions();
    for (int i = 0; i < qs->GetCount(); ++i) {
        TZqQuestion4 *q = qs->GetQuestion(i);
        const std::string f = "zqb" + id(q);
        TZqResponseList4 *rs = q->GetResponses();
        const int pick = (n + i) % 5;
        switch (q->GetStyle()) {
        case qsSingleSelect:
            if (pick == 4 && q->GetBoolean(qpIncludeOther)) {
                value(xml, f, "Other");
                value(xml, f + "other", "something else");
            } else {
                value(xml, f, id(rs->GetResponse(pick % 4)));
            }
            break;
        case qsMultipleSelect:
            for (int r = 0; r < rs->GetCount(); ++r)
                value(xml, f + "_" + id(rs->GetResponse(r)), (n + r + i) % 3 == 0 ? "1" : "0");
            break;
        case qsText: value(xml, f, "Answer number " + std::to_string(n) + " to question " + std::to_string(i)); break;
        case qsDate: value(xml, f, "2023-0" + std::to_string(1 + pick) + "-1" + std::to_string(pick)); break;
        case qsNumeric: value(xml, f, std::to_string(n % 100) + ".5"); break;
        case qsHidden: value(xml, f, "mail"); break;
        case qsMatrix: {
            TZqQuestionList4 *rows = q->GetSubQuestions();
            const bool multiple = q->GetMatrixType() == mtMultipleSelect;
            for (int s = 0; s < rows->GetCount(); ++s) {
                const std::string rowField = f + "_" + id(rows->GetQuestion(s));
                if (!multiple) {
                    value(xml, rowField, id(rs->GetResponse((pick + s) % rs->GetCount())));
                    continue;
                }
                for (int r = 0; r < rs->GetCount(); ++r)
                    value(xml, rowField + "_" + id(rs->GetResponse(r)), (n + s + r) % 2 ? "1" : "0");
            }
            break;
        }
        case qsDataBlock: {
            TZqQuestionList4 *fields = q->GetSubQuestions();
            value(xml, f + "_" + id(fields->GetQuestion(0)), "Town " + std::to_string(n % 50));
            value(xml, f + "_" + id(fields->GetQuestion(1)), "2020-01-0" + std::to_string(1 + pick));
            break;
        }
        case qsRankOrder:
            for (int pos = 0; pos < 3; ++pos)
                value(xml, f + "_" + std::to_string(pos), id(rs->GetResponse((pick + pos) % rs->GetCount())));
            break;
        default: break;
        }
    }
    xml += "</r>";
}

// Writes the answers document to Path a piece at a time, so the benchmark never holds it whole;
// returns its size in bytes.
size_t writeAnswersDocument(const std::filesystem::path &Path, TZqSurvey4 &survey, int answers)
{
    std::FILE *file = std::fopen(Path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot write the answers document");
    size_t size = 0;
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<results><status_code>0</status_code>"
                      "<lastupdate>20240305140709</lastupdate><result_count>" +
                      std::to_string(answers) + "</result_count>";
    auto flush = [&] {
        if (std::fwrite(xml.data(), 1, xml.size(), file) != xml.size()) {
            std::fclose(file);
            throw std::runtime_error("cannot write the answers document");
        }
        size += xml.size();
        xml.clear();
    };
    for (int n = 0; n < answers; ++n) {
        answer(xml, survey, n);
        if (xml.size() >= (1u << 20))
            flush();
    }
    xml += "</results>";
    flush();
    if (std::fclose(file) != 0)
        throw std::runtime_error("cannot write the answers document");
    return size;
}

// Reads a file in the pieces both parses are fed with, handing each to Consume.
template <typename F>
void readInChunks(const std::filesystem::path &Path, F &&Consume)
{
    std::FILE *file = std::fopen(Path.c_str(), "rb");
    if (!file)
        throw std::runtime_error("cannot read the answers document");
    std::vector<char> chunk(1 << 16);
    size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0)
        Consume(chunk.data(), got);
    const bool failed = std::ferror(file);
    std::fclose(file);
    if (failed)
        throw std::runtime_error("cannot read the answers document");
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

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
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

// A private folder for the run's files, removed at the end.
struct WorkFolder {
    std::filesystem::path path;
    WorkFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavlo-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        path = pattern;
    }
    ~WorkFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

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
    BuildSummaryReport(table, *survey, true);
    const double report = secondsSince(start);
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
    BuildSummaryReport(table, *survey, true);
    const double report = secondsSince(start);
    const double reportCpu = cpuSeconds() - cpuStart;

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
                "export_s=%.3f total_s=%.3f ratio=%.2f lrr_s=%.3f peak_mb=%.1f\n",
                answers, parse, load, floor, parse + floor > 0 ? load / (parse + floor) : 0.0, tally, report,
                exported, total, parse > 0 ? total / parse : 0.0, lrr, peakMegabytes());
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
