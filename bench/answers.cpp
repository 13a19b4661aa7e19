// Answers benchmark: a questionnaire of 25 questions of mixed styles and an answers document of
// many answers (100,000 unless --answers N), timed through the bare SAX parse, the loader into the
// table, the recount, the summary report and the CSV export. The document is written to a file
// first and both parses read it from there in the same 64 KiB pieces, so neither is helped by
// a copy in memory and the peak is the pipeline's own.
//
// Last line: answers=N parse_s load_s tally_s report_s export_s total_s ratio peak_mb, where
// total_s = load_s + tally_s + report_s + export_s and ratio = total_s / parse_s. The line before
// it ("cpu ...") gives the same steps in processor time, steadier on a busy machine.

#include "engine/answers/results_export.h"
#include "engine/answers/results_loader.h"
#include "engine/answers/results_table.h"
#include "engine/answers/summary_report.h"
#include "engine/answers/tallies.h"
#include "platform/answers_table.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"

#include <libxml/parser.h>
#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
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

int parseAnswers(int argc, char **argv)
{
    int answers = 100000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--answers") == 0 && i + 1 < argc) {
            answers = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--answers N]\n", argv[0]);
            std::exit(2);
        }
    }
    if (answers < 0) {
        std::fprintf(stderr, "--answers needs a number of 0 or more\n");
        std::exit(2);
    }
    return answers;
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

int run(int answers)
{
    WorkFolder folder;
    auto survey = makeSurvey();
    survey->SaveToFile((folder.path / "bench.zqx").string());
    const std::filesystem::path xml = folder.path / "answers.xml";
    const size_t xmlBytes = writeAnswersDocument(xml, *survey, answers);
    std::printf("questions=%d document_mb=%.1f\n", survey->GetQuestions()->GetCount(), xmlBytes / 1048576.0);

    auto start = Clock::now();
    double cpuStart = cpuSeconds();
    bareParse(xml);
    const double parse = secondsSince(start);
    const double parseCpu = cpuSeconds() - cpuStart;

    AnswersTable table;
    if (!OpenResultsTable(table, *survey, [](const std::string &m) { std::fprintf(stderr, "%s\n", m.c_str()); }))
        return 1;
    start = Clock::now();
    cpuStart = cpuSeconds();
    table.StartTransaction();
    {
        TSAXResultsHandlerDataSet loader(*survey, table, nullptr);
        readInChunks(xml, [&](const char *data, size_t size) { loader.Feed(data, size); });
        if (!loader.Finish()) {
            std::fprintf(stderr, "load failed: %s\n", loader.ErrorMessage().c_str());
            return 1;
        }
        loader.ApplyTallies();
    }
    table.Commit();
    const double load = secondsSince(start);
    const double loadCpu = cpuSeconds() - cpuStart;
    if (table.RecordCount() != answers) {
        std::fprintf(stderr, "loaded %d rows of %d\n", table.RecordCount(), answers);
        return 1;
    }

    // The store's own reading speed, for judging the steps that walk the whole table.
    start = Clock::now();
    size_t bytes = 0;
    for (table.First(); !table.Eof(); table.Next())
        for (int c = 0; c < table.FieldCount(); ++c)
            bytes += table.AsString(c).size();
    std::printf("table_scan_s=%.3f table_text_mb=%.1f\n", secondsSince(start), bytes / 1048576.0);

    start = Clock::now();
    cpuStart = cpuSeconds();
    RecountTallies(table, *survey, nullptr);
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
    std::printf("cpu parse_s=%.3f load_s=%.3f tally_s=%.3f report_s=%.3f export_s=%.3f total_s=%.3f ratio=%.2f\n",
                parseCpu, loadCpu, tallyCpu, reportCpu, exportCpu, totalCpu,
                parseCpu > 0 ? totalCpu / parseCpu : 0.0);

    // total_s is the work a user waits for after the download: load + tally + report + export.
    // ratio compares it with the bare parse of the same bytes.
    const double total = load + tally + report + exported;
    std::printf("answers=%d parse_s=%.3f load_s=%.3f tally_s=%.3f report_s=%.3f export_s=%.3f total_s=%.3f "
                "ratio=%.2f peak_mb=%.1f\n",
                answers, parse, load, tally, report, exported, total, parse > 0 ? total / parse : 0.0,
                peakMegabytes());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return run(parseAnswers(argc, argv));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
}
