/*
 * Builds the survey's summary report as an HTML page and saves it beside the survey file.
 * BuildSummaryReportLines collects the page as a list of lines. The lines are a heading with the
 * survey's title, sent date and response count, then one table per question in survey order, then
 * a closing credit line. Choice tables use each response's stored count, and text tables use one
 * pass over the answers table. BuildSummaryReport joins those lines with CRLF, writes them as
 * UTF-16 little-endian text with a byte-order mark, and returns the file's path.
 */
#include "app/answers/summary_report.h"

#include "app/answers/answer_dates.h"
#include "app/answers/tallies.h"
#include "app/core/common_routines.h"
#include "foundation/utf8.h"
#include "foundation/xml_dom.h"
#include "platform/answers_table.h"
#include "questionnaire/answer_fields.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"

#include <algorithm>
#include <map>

namespace {

// An inline style sheet placed in the page head, so the saved report carries its own look with no
// separate file.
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

// The link targets of the report's closing credit line.
const char *const kProductSite = "https://www.tavlo.example/";
const char *const kMakerSite = "https://www.talquist.example/";

using Lines = std::vector<std::string>;

void addHeading(Lines &lines, TZqSurvey4 &survey)
{
    // The style sheet goes inside the head element, and every later line belongs to the body.
    lines.push_back(std::string("<html><head>\r\n<style>") + kStyleRules + "</style></head><body>");
    // The title is survey text placed into markup, so it is escaped first.
    lines.push_back("<h1>" + HTMLEncode(survey.GetLanguageString(spTitle)) + "</h1>");
    const TDateTime sent = survey.GetDateTime(spPublishedDate);
    lines.push_back("Sent on " + FormatLongDate(sent) + " at " + FormatTime12(sent) + "<br>");
    const int total = survey.GetInteger(spTotalResponseCount);
    // Only a count of exactly one takes the singular wording; zero and every other count take the
    // plural.
    lines.push_back("At this time <strong>" + std::to_string(total) +
                    (total == 1 ? "</strong> response has been received.<br>"
                                : "</strong> responses have been received.<br>"));
    lines.push_back("<hr>");
}

// Appends one bordered table for a choice question: one row per choice with its stored count and
// that count as a percentage of Total, the survey's response count.
void addChoiceTable(Lines &lines, TZqQuestion4 &question, int total, bool sortByCount)
{
    // Any style other than single-select gets the "all that apply" caption and no Total row; only
    // the two choice styles are passed here.
    const bool single = question.GetStyle() == qsSingleSelect;
    std::vector<TReportElement> rows;
    int32_t sum = 0;
    TZqResponseList4 *responses = question.GetResponses();
    for (int i = 0; i < responses->GetCount(); ++i) {
        TZqResponse4 *response = responses->GetResponse(i);
        TReportElement row;
        row.Text = response->GetAnalysisText();
        row.Count = response->GetInteger(rpCount);
        // The percentage is taken against Total, not against the sum of the choice counts.
        row.Percent = Percent(row.Count, total);
        sum += row.Count;
        rows.push_back(std::move(row));
    }
    // stable_sort keeps the question's own choice order among equal counts: counts 3, 5, 3 become
    // 5, 3, 3, with the two 3s in their first order.
    if (sortByCount)
        std::stable_sort(rows.begin(), rows.end(),
                         [](const TReportElement &a, const TReportElement &b) { return a.Count > b.Count; });

    lines.push_back("<table border=1>");
    lines.push_back("<tr><th>" + question.GetAnalysisText() +
                    (single ? "<br><small>(Select only one)</small>" : "<br><small>(Select all that apply)</small>") +
                    "</th><th>Total<br>Count</th><th>% of<br>Total</th></tr>");
    for (const TReportElement &row : rows)
        lines.push_back("<tr><td>" + row.Text + "</td><td align=\"right\">" + std::to_string(row.Count) +
                        "</td><td align=\"right\">" + std::to_string(row.Percent) + "%</td></tr>");
    // Only single-select tables end with a Total row; there each respondent picks one choice, so
    // the summed counts can stand beside the response count.
    if (single)
        lines.push_back("<tr><th>Total</th><th class=\"right\">" + std::to_string(sum) + "</th><th class=\"right\">" +
                        std::to_string(Percent(sum, total)) + "%</th></tr>");
    lines.push_back("</table><br>");
}

// The answer lines of every text question, gathered in one pass over the table. Respondents
// write these texts, so they are escaped like any other untrusted text.
std::map<int, Lines> collectTextAnswers(AnswersTable &table, TZqSurvey4 &survey)
{
    std::map<int, Lines> answers;
    std::vector<std::pair<int, int>> columns; // question id, column (-1: the table lacks it)
    TZqQuestionList4 *questions = survey.GetQuestions();
    for (int i = 0; i < questions->GetCount(); ++i) {
        TZqQuestion4 *q = questions->GetQuestion(i);
        if (q->GetStyle() != qsText)
            continue;
        // A text answer lives in a column named "zqb" plus the question id. FindField gives a
        // negative index when the table lacks that column, and the question's cells then come out
        // empty.
        columns.emplace_back(q->GetID(), table.FindField("zqb" + std::to_string(q->GetID())));
        // Creates the entry even when the table has no rows, so every text question has its list,
        // possibly empty, when the report is assembled.
        answers[q->GetID()];
    }
    // With no text question, the table is never scanned.
    if (columns.empty())
        return answers;
    const int uniqueId = table.FindField("uniqueid");
    for (table.First(); !table.Eof(); table.Next()) {
        // The recipient is read once per row from the uniqueid column and shared by every text
        // question; without that column the cell stays empty.
        const std::string recipient = uniqueId < 0 ? std::string() : HTMLEncode(table.AsString(uniqueId));
        for (const auto &[id, column] : columns) {
            const std::string text = column < 0 ? std::string() : HTMLEncode(table.AsString(column));
            // Every row adds one line to every text question, empty answers included, so each text
            // table lists every respondent in table order.
            answers[id].push_back("<tr><td>" + recipient + "</td><td>" + text + "</td></tr>");
        }
    }
    return answers;
}

// Answers is non-const because its lines are moved into the report, which leaves it holding
// moved-from strings.
void addTextTable(Lines &lines, TZqQuestion4 &question, Lines &answers)
{
    lines.push_back("<table border=\"1\">");
    lines.push_back("<tr><th colspan=\"2\">" + question.GetAnalysisText() + "<br><small>(Text input)</small></th></tr>");
    lines.push_back("<tr><th>Recipient</th><th>Response</th></tr>");
    for (std::string &line : answers)
        lines.push_back(std::move(line));
    lines.push_back("</table><br>");
}

// Encodes the page as UTF-16 little-endian. A byte-order mark comes first, then each line is
// decoded from UTF-8 and ended with CRLF.
std::string encodeReport(const Lines &lines)
{
    std::u16string text = u"\uFEFF";
    for (const std::string &line : lines) {
        text += DecodeUTF8(line);
        text += u"\r\n";
    }
    std::string bytes(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        // Each 16-bit unit becomes two bytes, low byte first: U+00E9 becomes E9 then 00.
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return bytes;
}

} // namespace

std::vector<std::string> BuildSummaryReportLines(AnswersTable &Table, TZqSurvey4 &Survey, bool SortByCount)
{
    Lines lines;
    addHeading(lines, Survey);
    std::map<int, Lines> textAnswers = collectTextAnswers(Table, Survey);
    // The response count is read once and shared by every choice table as its percentage base.
    const int total = Survey.GetInteger(spTotalResponseCount);
    TZqQuestionList4 *questions = Survey.GetQuestions();
    for (int i = 0; i < questions->GetCount(); ++i) {
        TZqQuestion4 *q = questions->GetQuestion(i);
        switch (q->GetStyle()) {
        case qsSingleSelect:
        case qsMultipleSelect: addChoiceTable(lines, *q, total, SortByCount); break;
        // collectTextAnswers created an entry for each text question, so this lookup finds the
        // gathered lines rather than adding an empty list.
        case qsText: addTextTable(lines, *q, textAnswers[q->GetID()]); break;
        // Questions of any other style add nothing to the report.
        default: break;
        }
    }
    lines.push_back("<br>");
    // Both links name the same target window, so following either reuses one browser window.
    lines.push_back(std::string("<hr>This report was created with <a href=\"") + kProductSite +
                    "\" target=\"NewReportWindow\">TAVLO</a> by <a href=\"" + kMakerSite +
                    "\" target=\"NewReportWindow\">Talquist Corporation</a>.<br><br>");
    return lines;
}

std::string BuildSummaryReport(AnswersTable &Table, TZqSurvey4 &Survey, bool SortByCount)
{
    // The report's name is derived from the survey file's name, and it is rewritten on every
    // build; the e-mail action in the answers window derives the same name.
    const std::string path = CompanionFileName(Survey.FileName(), "rpt.htm");
    SaveFileAtomically(path, encodeReport(BuildSummaryReportLines(Table, Survey, SortByCount)));
    return path;
}
