#pragma once
// The summary report: an HTML page beside the questionnaire ("<name>rpt.htm") with the counts
// and percentages of every choice question and the answers to every text question. Every
// text that comes from the document or from respondents is HTML-escaped. A text question lists
// its first 2,000 answers, with a closing row that says how many more there are and where to
// read them; up to that many answers the report shows every one.

#include <cstdint>
#include <string>
#include <vector>

class AnswersTable;
class TZqSurvey4;

// One row of a choice table.
struct TReportElement {
    std::string Text;    // the choice's label
    int32_t Count = 0;
    int32_t Percent = 0; // whole percent of all answers
};

// The lines of the report (without line ends), built from the document's counts and the
// table's text answers, one question at a time. SortByCount orders each choice table by count,
// largest first.
std::vector<std::string> BuildSummaryReportLines(AnswersTable &Table, TZqSurvey4 &Survey, bool SortByCount);

// Writes the report next to the document's file as UTF-8 with a byte-order mark (the browser's
// own encoding, which the report e-mail window reads as well), each line ended by CR LF,
// replacing any earlier report (atomically), and returns its path. Raises EFileError when it
// cannot be written.
std::string BuildSummaryReport(AnswersTable &Table, TZqSurvey4 &Survey, bool SortByCount);
