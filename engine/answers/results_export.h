#pragma once
// The answers as text for other programs: every row as a comma-separated file, or chosen rows
// as tab-separated text for the clipboard. Both hold the respondent, the receipt time, the
// address and one cell under every column title of every question (all but HTML headers), the
// titles and cells coming from the same walk over the question's answer columns. The author's
// export settings in the document are left as they are.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class AnswersTable;
class TZqSurvey4;

// Told how many of how many rows are done, now and then during a long copy or export.
using TRowProgress = std::function<void(int done, int total)>;

// The header line ("Recipient", "DateReceived", "IPAddress", then every question's column
// titles), each title followed by Delimiter; no line end.
std::string BuildResultsHeaderLine(TZqSurvey4 &Survey, const std::string &Delimiter);
// The cells of the table's current row, each followed by Delimiter; no line end.
std::string BuildResultsAnswerLine(AnswersTable &Table, TZqSurvey4 &Survey, const std::string &Delimiter);

// The copy text: the header line and one line per selected row (bookmarks, in the order
// given: the grid's selection, in table order), every line ended by CR LF. The table stays on the last selected row; selected rows
// that no longer exist are left out.
std::string BuildResultsCopyText(AnswersTable &Table, TZqSurvey4 &Survey, const std::vector<int64_t> &Selected,
                                 const TRowProgress &Progress = {});

// The file an export to FileName writes: FileName with its extension changed to ".csv".
std::string CSVExportPath(const std::string &FileName);

// Writes every row to FileName with its extension changed to ".csv" (UTF-8 without a
// byte-order mark, lines ended by CR LF), replacing any file there only once the whole export
// is written. Returns the path written. Raises EFileError when the file cannot be written.
std::string ExportResultsToCSV(AnswersTable &Table, TZqSurvey4 &Survey, const std::string &FileName,
                               const TRowProgress &Progress = {});

// The file an export offers first: Folder + "/" + the questionnaire's Title (UTF-8) + ".csv",
// with the characters that file names cannot hold, here or on the systems the file may travel
// to, replaced by "_"; "answers.csv" for an empty title.
std::string SuggestedExportFile(const std::string &Folder, const std::string &Title);
