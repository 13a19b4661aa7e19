#include "engine/answers/summary_report.h"

#include "engine/answers/answer_dates.h"
#include "engine/answers/tallies.h"
#include "engine/questionnaires/common_routines.h"
#include "foundation/utf8.h"
#include "foundation/xml_dom.h"
#include "platform/answers_table.h"
#include "questionnaire/answer_fields.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string_view>

namespace {

const char *const kStyleRules =
    "body {\tfont-family: Verdana, Arial, sans-serif; font-size: 9pt; margin-left: 8px; margin-top: 5px; "
    "margin-right: 5px; margin-bottom: 5px; }"
    "td { font-family: Verdana, Arial, sans-serif; font-size: 9pt; padding: 3pt; }"
    "a { text-decoration: none; } a:hover { text-decoration: underline; } "
    "h1 { font-variant: small-caps; font-size: 16pt; font-weight: bold; }"
    "th { font-family: Verdana, Arial, sans-serif; font-size: 9pt; padding: 3pt; background-color: Gray; "
    "color: White; text-align: left;}"
    "th.right { font-family: Verdana, Arial, sans-serif; font-size: 9pt; padding: 3pt; background-color: Gray; "
    "color: White; text-align: right;}";

const char *const kProductSite = "https://www.tavlo.example/";
const char *const kMakerSite = "https://www.talquist.example/";

using Lines = std::vector<std::string>;

void addHeading(Lines &lines, TZqSurvey4 &survey)
{
    lines.push_back(std::string("<html><head>\r\n<style>") + kStyleRules + "</style></head><body>");
    lines.push_back("<h1>" + HTMLEncode(survey.GetLanguageString(spTitle)) + "</h1>");
    const TDateTime sent = survey.GetDateTime(spPublishedDate);
    lines.push_back("Sent on " + FormatLongDate(sent) + " at " + FormatTime12(sent) + "<br>");
    const int total = survey.GetInteger(spTotalResponseCount);
    lines.push_back("At this time <strong>" + std::to_string(total) +
                    (total == 1 ? "</strong> response has been received.<br>"
                                : "</strong> responses have been received.<br>"));
    lines.push_back("<hr>");
}

void addChoiceTable(Lines &lines, TZqQuestion4 &question, int total, bool sortByCount)
{
    const bool single = question.GetStyle() == qsSingleSelect;
    std::vector<TReportElement> rows;
    int32_t sum = 0;
    TZqResponseList4 *responses = question.GetResponses();
    for (int i = 0; i < responses->GetCount(); ++i) {
        TZqResponse4 *response = responses->GetResponse(i);
        TReportElement row;
        row.Text = HTMLEncode(response->GetAnalysisText());
        row.Count = response->GetInteger(rpCount);
        row.Percent = Percent(row.Count, total);
        sum += row.Count;
        rows.push_back(std::move(row));
    }
    if (sortByCount)
        std::stable_sort(rows.begin(), rows.end(),
                         [](const TReportElement &a, const TReportElement &b) { return a.Count > b.Count; });

    lines.push_back("<table border=1>");
    lines.push_back("<tr><th>" + HTMLEncode(question.GetAnalysisText()) +
                    (single ? "<br><small>(Select only one)</small>" : "<br><small>(Select all that apply)</small>") +
                    "</th><th>Total<br>Count</th><th>% of<br>Total</th></tr>");
    for (const TReportElement &row : rows)
        lines.push_back("<tr><td>" + row.Text + "</td><td align=\"right\">" + std::to_string(row.Count) +
                        "</td><td align=\"right\">" + std::to_string(row.Percent) + "%</td></tr>");
    if (single)
        lines.push_back("<tr><th>Total</th><th class=\"right\">" + std::to_string(sum) + "</th><th class=\"right\">" +
                        std::to_string(Percent(sum, total)) + "%</th></tr>");
    lines.push_back("</table><br>");
}

// The answer lines of one text question, kept end to end in one text (a line's end is its
// offset in Text): a large table gives hundreds of thousands of them.
struct TextAnswers {
    std::string Text;
    std::vector<size_t> Ends;
};

// Appends Text escaped as HTMLEncode escapes it; most answers need no escaping and are copied
// as they are.
void appendEncoded(std::string &out, const std::string &text)
{
    const bool plain = std::none_of(text.begin(), text.end(),
                                    [](char c) { return c == '&' || c == '<' || c == '>' || c == '"'; });
    if (plain)
        out += text;
    else
        out += HTMLEncode(text);
}

// Containers inside containers deeper than this are left out of the report (with a line saying
// so): documents come from files and from the service, and no real questionnaire nests so deep.
constexpr int kMaxContainerDepth = 16;

using TextQuestionVisit = std::function<void(TZqQuestion4 &, const std::string &)>;

// The text questions inside `q` (itself included), with the field each answers under, walking
// containers as the report's layout does.
void visitTextQuestions(TZqQuestion4 &q, const std::string &field, int depth, const TextQuestionVisit &visit)
{
    if (q.GetStyle() == qsText)
        visit(q, field);
    if (q.GetStyle() != qsContainer || depth >= kMaxContainerDepth)
        return;
    TZqQuestionList4 *members = q.GetSubQuestions();
    for (int k = 0; k < members->GetCount(); ++k) {
        TZqQuestion4 *m = members->GetQuestion(k);
        visitTextQuestions(*m, field + "_" + std::to_string(m->GetID()), depth + 1, visit);
    }
}

// The text questions the report lists: the top-level ones and the members of containers.
void forEachTextQuestion(TZqSurvey4 &survey, const TextQuestionVisit &visit)
{
    TZqQuestionList4 *questions = survey.GetQuestions();
    for (int i = 0; i < questions->GetCount(); ++i) {
        TZqQuestion4 *q = questions->GetQuestion(i);
        visitTextQuestions(*q, "zqb" + std::to_string(q->GetID()), 0, visit);
    }
}

// The answer lines of every text question by its field name, gathered in one pass over the
// table. Respondents write these texts, so they are escaped like any other untrusted text.
std::map<std::string, TextAnswers> collectTextAnswers(AnswersTable &table, TZqSurvey4 &survey)
{
    std::map<std::string, TextAnswers> answers;
    std::vector<std::pair<TextAnswers *, int>> columns; // lines, column (-1: the table lacks it)
    forEachTextQuestion(survey, [&](TZqQuestion4 &, const std::string &field) {
        columns.emplace_back(&answers[field], table.FindField(field));
    });
    if (columns.empty())
        return answers;
    const int uniqueId = table.FindField("uniqueid");
    std::vector<int> read; // the walk fetches only the columns the report shows
    if (uniqueId >= 0)
        read.push_back(uniqueId);
    for (const auto &column : columns)
        if (column.second >= 0)
            read.push_back(column.second);
    if (read.empty() && table.FieldCount() > 0)
        read.push_back(0); // still one line per row, whatever columns the table lacks
    std::string recipient;
    for (table.First(read); !table.Eof(); table.Next()) {
        recipient.clear();
        if (uniqueId >= 0)
            appendEncoded(recipient, table.StringRef(uniqueId));
        for (const auto &[lines, column] : columns) {
            std::string &text = lines->Text;
            text += "<tr><td>";
            text += recipient;
            text += "</td><td>";
            if (column >= 0)
                appendEncoded(text, table.StringRef(column));
            text += "</td></tr>";
            lines->Ends.push_back(text.size());
        }
    }
    return answers;
}

// Receives the report line by line; a line is never kept longer than the call.
using LineSink = std::function<void(std::string_view)>;

void emitAll(const Lines &lines, const LineSink &emit)
{
    for (const std::string &line : lines)
        emit(line);
}

void addTextTable(TZqQuestion4 &question, const TextAnswers &answers, const LineSink &emit)
{
    emit("<table border=\"1\">");
    emit("<tr><th colspan=\"2\">" + HTMLEncode(question.GetAnalysisText()) + "<br><small>(Text input)</small></th></tr>");
    emit("<tr><th>Recipient</th><th>Response</th></tr>");
    size_t begin = 0;
    for (size_t end : answers.Ends) {
        emit(std::string_view(answers.Text).substr(begin, end - begin));
        begin = end;
    }
    emit("</table><br>");
}

using TextAnswersByField = std::map<std::string, TextAnswers>;

// The report's part for one question answering under the field name Field.
void addQuestion(TZqQuestion4 &q, const std::string &field, int depth, int total, bool sortByCount,
                 const TextAnswersByField &textAnswers, const LineSink &emit)
{
    switch (q.GetStyle()) {
    case qsSingleSelect:
    case qsMultipleSelect: {
        Lines lines;
        addChoiceTable(lines, q, total, sortByCount);
        emitAll(lines, emit);
        break;
    }
    case qsText: addTextTable(q, textAnswers.at(field), emit); break;
    case qsContainer: {
        // The members' tables follow the container's own heading.
        emit("<p><strong>" + HTMLEncode(q.GetAnalysisText()) + "</strong></p>");
        if (depth >= kMaxContainerDepth) {
            emit("<p>The questions below this point are nested too deeply to be shown.</p>");
            break;
        }
        TZqQuestionList4 *members = q.GetSubQuestions();
        for (int i = 0; i < members->GetCount(); ++i) {
            TZqQuestion4 *m = members->GetQuestion(i);
            addQuestion(*m, field + "_" + std::to_string(m->GetID()), depth + 1, total, sortByCount, textAnswers,
                        emit);
        }
        break;
    }
    default: break;
    }
}

void layOut(TZqSurvey4 &survey, bool sortByCount, const TextAnswersByField &textAnswers, const LineSink &emit)
{
    Lines lines;
    addHeading(lines, survey);
    emitAll(lines, emit);
    const int total = survey.GetInteger(spTotalResponseCount);
    TZqQuestionList4 *questions = survey.GetQuestions();
    for (int i = 0; i < questions->GetCount(); ++i) {
        TZqQuestion4 *q = questions->GetQuestion(i);
        addQuestion(*q, "zqb" + std::to_string(q->GetID()), 0, total, sortByCount, textAnswers, emit);
    }
    emit("<br>");
    emit(std::string("<hr>This report was created with <a href=\"") + kProductSite +
         "\" target=\"NewReportWindow\">TAVLO</a> by <a href=\"" + kMakerSite +
         "\" target=\"NewReportWindow\">Talquist Corporation</a>.<br><br>");
}

void appendUnit(std::string &bytes, char16_t unit)
{
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
}

// Appends a line as UTF-16LE and its CR LF. A line that is not well-formed UTF-8 comes out
// empty, as DecodeUTF8 gives it.
void appendUTF16Line(std::string &bytes, std::string_view line)
{
    const bool ascii = std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        // Each ASCII byte is its own UTF-16 unit with a zero high byte.
        const size_t at = bytes.size();
        bytes.resize(at + 2 * line.size());
        char *out = bytes.data() + at;
        for (char c : line) {
            out[0] = c;
            out += 2;
        }
    } else {
        for (char16_t unit : DecodeUTF8(std::string(line)))
            appendUnit(bytes, unit);
    }
    appendUnit(bytes, u'\r');
    appendUnit(bytes, u'\n');
}

// Writes the whole report as UTF-16LE with a byte-order mark, a piece at a time, so the encoded
// text of a large table is never held whole.
void writeReport(AnswersTable &table, TZqSurvey4 &survey, bool sortByCount, AtomicFileWriter &file)
{
    const TextAnswersByField textAnswers = collectTextAnswers(table, survey);
    constexpr size_t kPiece = 256 * 1024;
    std::string bytes;
    bytes.reserve(kPiece + 4096);
    appendUnit(bytes, u'\uFEFF');
    layOut(survey, sortByCount, textAnswers, [&](std::string_view line) {
        appendUTF16Line(bytes, line);
        if (bytes.size() >= kPiece) {
            file.Write(bytes);
            bytes.clear();
        }
    });
    file.Write(bytes);
}

} // namespace

std::vector<std::string> BuildSummaryReportLines(AnswersTable &Table, TZqSurvey4 &Survey, bool SortByCount)
{
    const TextAnswersByField textAnswers = collectTextAnswers(Table, Survey);
    Lines lines;
    layOut(Survey, SortByCount, textAnswers, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

std::string BuildSummaryReport(AnswersTable &Table, TZqSurvey4 &Survey, bool SortByCount)
{
    const std::string path = CompanionFileName(Survey.FileName(), "rpt.htm");
    AtomicFileWriter file(path);
    writeReport(Table, Survey, SortByCount, file);
    file.Commit();
    return path;
}
