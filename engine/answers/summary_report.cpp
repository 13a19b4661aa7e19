#include "engine/answers/summary_report.h"

#include "engine/answers/answer_dates.h"
#include "engine/answers/tallies.h"
#include "engine/questionnaires/local_files.h"
#include "foundation/utf8.h"
#include "foundation/xml_dom.h"
#include "platform/answers_table.h"
#include "questionnaire/answer_fields.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"

#include <algorithm>
#include <functional>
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

// A text table lists at most this many answers. Up to this size the report is every answer; past
// it a report of hundreds of thousands of lines would take the browser minutes and gigabytes to
// show, while the grid shows every answer at once.
constexpr int kListedTextAnswers = 2000;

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

// Appends Text escaped as HTMLEncode escapes it; most answers need no escaping and are copied
// as they are.
void appendEncoded(std::string &out, std::string_view text)
{
    const bool plain = std::none_of(text.begin(), text.end(),
                                    [](char c) { return c == '&' || c == '<' || c == '>' || c == '"'; });
    if (plain)
        out += text;
    else
        out += HTMLEncode(std::string(text));
}

// Receives the report line by line; a line is never kept longer than the call.
using LineSink = std::function<void(std::string_view)>;

void emitAll(const Lines &lines, const LineSink &emit)
{
    for (const std::string &line : lines)
        emit(line);
}

// The line that stands for the answers a text table leaves out, so the reader knows they exist
// and where every one of them can be read.
std::string moreAnswersLine(int more)
{
    return "<tr><td colspan=\"2\"><em>" + std::to_string(more) +
           (more == 1 ? " more answer is" : " more answers are") +
           " not listed in this report. Every answer is shown under Detailed Responses in the answers "
           "window, and Export to CSV file saves them all.</em></td></tr>";
}

// One line per table row, in table order, with the recipient and the answer held in the column
// Field, up to kListedTextAnswers rows. Only these rows are read, straight into the sink, so
// the report's cost does not grow with the answers. Respondents write these texts, so they are
// escaped like any other untrusted text.
void addTextRows(AnswersTable &table, const std::string &field, const LineSink &emit)
{
    const int uniqueId = table.FindField("uniqueid");
    const int column = table.FindField(field);
    std::vector<int> read; // the walk fetches only the columns the table shows
    for (int c : {uniqueId, column})
        if (c >= 0)
            read.push_back(c);
    if (read.empty() && table.FieldCount() > 0)
        read.push_back(0); // still one line per row, whatever columns the table lacks
    std::string line;
    int listed = 0;
    for (table.First(read); !table.Eof() && listed < kListedTextAnswers; table.Next(), ++listed) {
        line = "<tr><td>";
        if (uniqueId >= 0)
            appendEncoded(line, table.TextView(uniqueId));
        line += "</td><td>";
        if (column >= 0)
            appendEncoded(line, table.TextView(column));
        line += "</td></tr>";
        emit(line);
    }
    if (table.RecordCount() > listed)
        emit(moreAnswersLine(table.RecordCount() - listed));
}

void addTextTable(AnswersTable &table, TZqQuestion4 &question, const std::string &field, const LineSink &emit)
{
    emit("<table border=\"1\">");
    emit("<tr><th colspan=\"2\">" + HTMLEncode(question.GetAnalysisText()) + "<br><small>(Text input)</small></th></tr>");
    emit("<tr><th>Recipient</th><th>Response</th></tr>");
    if (table.Active())
        addTextRows(table, field, emit);
    emit("</table><br>");
}

// Containers inside containers deeper than this are left out of the report (with a line saying
// so): documents come from files and from the service, and no real questionnaire nests so deep.
constexpr int kMaxContainerDepth = 16;

// The report's part for one question answering under the field name Field, built and handed
// on before the next question is looked at.
void addQuestion(AnswersTable &table, TZqQuestion4 &q, const std::string &field, int depth, int total,
                 bool sortByCount, const LineSink &emit)
{
    switch (q.GetStyle()) {
    case qsSingleSelect:
    case qsMultipleSelect: {
        Lines lines;
        addChoiceTable(lines, q, total, sortByCount);
        emitAll(lines, emit);
        break;
    }
    case qsText: addTextTable(table, q, field, emit); break;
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
            addQuestion(table, *m, SubFieldName(field, m->GetID()), depth + 1, total, sortByCount, emit);
        }
        break;
    }
    case qsDate:
    case qsNumeric:
    case qsHidden:
    case qsHtmlHeader:
    case qsMatrix:
    case qsDataBlock:
    case qsRankOrder:
    case qsPageBreak: break;
    }
}

void layOut(AnswersTable &table, TZqSurvey4 &survey, bool sortByCount, const LineSink &emit)
{
    Lines lines;
    addHeading(lines, survey);
    emitAll(lines, emit);
    const int total = survey.GetInteger(spTotalResponseCount);
    TZqQuestionList4 *questions = survey.GetQuestions();
    for (int i = 0; i < questions->GetCount(); ++i) {
        TZqQuestion4 *q = questions->GetQuestion(i);
        addQuestion(table, *q, QuestionFieldName(q->GetID()), 0, total, sortByCount, emit);
    }
    emit("<br>");
    emit(std::string("<hr>This report was created with <a href=\"") + kProductSite +
         "\" target=\"NewReportWindow\">TAVLO</a> by <a href=\"" + kMakerSite +
         "\" target=\"NewReportWindow\">Talquist Corporation</a>.<br><br>");
}

// Writes the report as UTF-8 with a byte-order mark, each line ended by CR LF, a piece at a
// time. A line that is not well-formed UTF-8 comes out empty, as a decoder would give it.
void writeReport(AnswersTable &table, TZqSurvey4 &survey, bool sortByCount, AtomicFileWriter &file)
{
    file.Write("\xEF\xBB\xBF", 3);
    layOut(table, survey, sortByCount, [&](std::string_view line) {
        if (IsValidUTF8(line))
            file.Write(line.data(), line.size());
        file.Write("\r\n", 2);
    });
}

} // namespace

std::vector<std::string> BuildSummaryReportLines(AnswersTable &Table, TZqSurvey4 &Survey, bool SortByCount)
{
    Lines lines;
    layOut(Table, Survey, SortByCount, [&](std::string_view line) { lines.emplace_back(line); });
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
