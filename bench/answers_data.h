/*
 * Builds the benchmarks' questionnaire in memory and writes a generated answers XML document for
 * it, then hands that file back in fixed-size pieces. makeSurvey relies on the add helpers, which
 * add each question or choice to a list and return what the list holds. answer walks the top-level
 * questions and writes one v element per field, named through QuestionFieldName, SubFieldName or
 * OtherFieldName. Which choice it picks depends only on the answer number and the question index,
 * so the same count always gives the same document. writeAnswersDocument gathers answers in a
 * string and writes it out in about 1 MiB pieces, and WorkFolder owns a temporary folder for the
 * whole run.
 */
#pragma once
// The benchmarks' questionnaire and answers: 25 questions of mixed styles (a 59-column answers
// table) and an answers document of as many answers as asked, written to a file a piece at a
// time, plus a private folder for a run's files.

#include "questionnaire/answer_fields.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"

#include <cstdio>
#include <cstdlib>
#include <stdlib.h>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

// Returns the question at the index that Add reports, so callers set further properties on the
// element the list holds.
inline TZqQuestion4 *addQuestion(TZqQuestionList4 *list, TZqQStyle style, const std::string &title)
{
    auto proto = TZqQuestion4::CreateNew();
    proto->SetStyle(style);
    proto->SetString(qpAnalysisText, title);
    return list->GetQuestion(list->Add(*proto));
}

// Choices are numbered from 1, so a count of 4 gives Choice 1 to Choice 4; answer later picks them
// by this order of adding.
inline void addResponses(TZqQuestion4 *q, int count)
{
    for (int i = 0; i < count; ++i) {
        auto proto = TZqResponse4::CreateNew();
        proto->SetLanguageString(rpHtmlText, "Choice " + std::to_string(i + 1));
        q->GetResponses()->Add(*proto);
    }
}

// The matrix's own responses are the column choices, and each row is a single-select subquestion;
// answer reads the columns from the matrix and the rows from its subquestions.
inline TZqQuestion4 *addMatrix(TZqQuestionList4 *list, bool multiple, int rows, int choices, const std::string &title)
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
inline std::unique_ptr<TZqSurvey4> makeSurvey()
{
    auto survey = TZqSurvey4::CreateNew();
    survey->SetLanguageString(spTitle, "Benchmark");
    TZqQuestionList4 *qs = survey->GetQuestions();
    // Only even i (0, 2, 4) allow Other, so three of the six single selects can take answer's
    // Other branch.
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
    // Odd i get a length of 80 and even i get 0.
    for (int i = 0; i < 4; ++i)
        addQuestion(qs, qsText, "Text " + std::to_string(i))->SetInteger(qpLength, i % 2 ? 80 : 0);
    for (int i = 0; i < 2; ++i)
        addQuestion(qs, qsDate, "Date " + std::to_string(i));
    for (int i = 0; i < 2; ++i)
        addQuestion(qs, qsNumeric, "Number " + std::to_string(i));
    addQuestion(qs, qsHidden, "Hidden")->SetString(qpDataName, "Source");
    addMatrix(qs, false, 3, 4, "Matrix");
    addMatrix(qs, true, 2, 3, "Grid");
    // The block's fields are added as text then date, because answer reads them by index 0 and 1.
    TZqQuestion4 *block = addQuestion(qs, qsDataBlock, "Block");
    addQuestion(block->GetSubQuestions(), qsText, "City")->SetInteger(qpLength, 40);
    addQuestion(block->GetSubQuestions(), qsDate, "Since");
    // A length of 3 matches the three rank positions that answer writes.
    for (int i = 0; i < 2; ++i) {
        TZqQuestion4 *q = addQuestion(qs, qsRankOrder, "Rank " + std::to_string(i));
        addResponses(q, 4);
        q->SetInteger(qpLength, 3);
    }
    addQuestion(qs, qsHtmlHeader, "Header");
    return survey;
}

inline std::string id(TZqXMLObject *o)
{
    return std::to_string(o->GetID());
}

inline void value(std::string &xml, const std::string &name, const std::string &text)
{
    xml += "<v n=\"";
    xml += name;
    xml += "\">";
    xml += text;
    xml += "</v>";
}

// One answer: every question answered, the picks varying with the answer's number.
inline void answer(std::string &xml, TZqSurvey4 &survey, int n)
{
    // k counts answers from 1, while n counts from 0.
    xml += "<r s=\"20240305140709\" k=\"" + std::to_string(n + 1) + "\">";
    // The address is built from n's low three bytes; for example n = 70000 gives 10.1.17.112.
    value(xml, "remoteaddr", "10." + std::to_string(n >> 16 & 255) + "." + std::to_string(n >> 8 & 255) + "." +
                                 std::to_string(n & 255));
    value(xml, "uniqueid", "respondent" + std::to_string(n) + "@example.com");
    value(xml, "renderlang", "eng");
    TZqQuestionList4 *qs = survey.GetQuestions();
    for (int i = 0; i < qs->GetCount(); ++i) {
        TZqQuestion4 *q = qs->GetQuestion(i);
        const std::string f = QuestionFieldName(q->GetID());
        TZqResponseList4 *rs = q->GetResponses();
        // pick runs from 0 to 4; for example n = 7 and i = 3 give 10 % 5 = 0.
        const int pick = (n + i) % 5;
        switch (q->GetStyle()) {
        case qsSingleSelect:
            // When pick is 4 on a question without Other, pick % 4 falls back to the first choice.
            if (pick == 4 && q->GetBoolean(qpIncludeOther)) {
                value(xml, f, "Other");
                value(xml, OtherFieldName(f), "something else");
            } else {
                value(xml, f, id(rs->GetResponse(pick % 4)));
            }
            break;
        case qsMultipleSelect:
            for (int r = 0; r < rs->GetCount(); ++r)
                value(xml, SubFieldName(f, rs->GetResponse(r)->GetID()), (n + r + i) % 3 == 0 ? "1" : "0");
            break;
        case qsText: value(xml, f, "Answer number " + std::to_string(n) + " to question " + std::to_string(i)); break;
        // The month is 1 + pick and the day is 10 + pick, so every pick gives a well-formed date.
        case qsDate: value(xml, f, "2023-0" + std::to_string(1 + pick) + "-1" + std::to_string(pick)); break;
        case qsNumeric: value(xml, f, std::to_string(n % 100) + ".5"); break;
        case qsHidden: value(xml, f, "mail"); break;
        case qsMatrix: {
            TZqQuestionList4 *rows = q->GetSubQuestions();
            const bool multiple = q->GetMatrixType() == mtMultipleSelect;
            for (int s = 0; s < rows->GetCount(); ++s) {
                const std::string rowField = SubFieldName(f, rows->GetQuestion(s)->GetID());
                if (!multiple) {
                    // Adding the row index s shifts the chosen column from row to row, so the rows
                    // of a single-select matrix differ.
                    value(xml, rowField, id(rs->GetResponse((pick + s) % rs->GetCount())));
                    continue;
                }
                for (int r = 0; r < rs->GetCount(); ++r)
                    value(xml, SubFieldName(rowField, rs->GetResponse(r)->GetID()), (n + s + r) % 2 ? "1" : "0");
            }
            break;
        }
        case qsDataBlock: {
            TZqQuestionList4 *fields = q->GetSubQuestions();
            // Index 0 is the City text and index 1 is the Since date, in the order makeSurvey adds
            // them.
            value(xml, SubFieldName(f, fields->GetQuestion(0)->GetID()), "Town " + std::to_string(n % 50));
            value(xml, SubFieldName(f, fields->GetQuestion(1)->GetID()), "2020-01-0" + std::to_string(1 + pick));
            break;
        }
        case qsRankOrder:
            // The offsets 0, 1 and 2 modulo four choices give three different choices for each
            // answer.
            for (int pos = 0; pos < 3; ++pos)
                value(xml, SubFieldName(f, pos), id(rs->GetResponse((pick + pos) % rs->GetCount())));
            break;
        case qsHtmlHeader:
        case qsPageBreak: break; // they ask nothing
        case qsContainer: break; // makeSurvey adds none
        }
    }
    xml += "</r>";
}

// Writes the answers document to Path a piece at a time, so the benchmark never holds it whole;
// returns its size in bytes.
inline size_t writeAnswersDocument(const std::filesystem::path &Path, TZqSurvey4 &survey, int answers)
{
    std::FILE *file = std::fopen(Path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot write the answers document");
    size_t size = 0;
    // result_count is written before any answer, which is why the total number of answers is
    // passed in up front.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<results><status_code>0</status_code>"
                      "<lastupdate>20240305140709</lastupdate><result_count>" +
                      std::to_string(answers) + "</result_count>";
    // flush writes the buffer, adds its length to size and empties it; on a short write it closes
    // the file before throwing.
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
        // Writing once the buffer reaches 1 << 20 = 1,048,576 bytes keeps memory near that size
        // plus one answer.
        if (xml.size() >= (1u << 20))
            flush();
    }
    xml += "</results>";
    // The last flush writes the remainder and the closing tag, so size then equals every byte
    // written.
    flush();
    // Buffered data is written out at close, so a failing fclose is also a failed write.
    if (std::fclose(file) != 0)
        throw std::runtime_error("cannot write the answers document");
    return size;
}

// Reads a file in the pieces both parses are fed with, handing each to Consume.
template <typename F>
inline void readInChunks(const std::filesystem::path &Path, F &&Consume)
{
    std::FILE *file = std::fopen(Path.c_str(), "rb");
    if (!file)
        throw std::runtime_error("cannot read the answers document");
    // The one 65,536-byte buffer is reused, so the pointer that Consume gets is overwritten by the
    // next read.
    std::vector<char> chunk(1 << 16);
    size_t got;
    // fread returns 0 both at the end of the file and on an error; ferror tells the two apart
    // afterwards.
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0)
        Consume(chunk.data(), got);
    const bool failed = std::ferror(file);
    // The file is closed before the error is thrown, so it is closed on both paths.
    std::fclose(file);
    if (failed)
        throw std::runtime_error("cannot read the answers document");
}

// A private folder for the run's files, removed at the end.
struct WorkFolder {
    std::filesystem::path path;
    WorkFolder()
    {
        // mkdtemp replaces the six trailing X characters in place, which needs the writable buffer
        // from data().
        std::string pattern = (std::filesystem::temp_directory_path() / "tavlo-bench-XXXXXX").string();
        // mkdtemp returns null on failure, and the folder is then never made.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        path = pattern;
    }
    ~WorkFolder()
    {
        // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

} // namespace bench
