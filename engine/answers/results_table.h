#pragma once
// The local answers table of a questionnaire: its file beside the document (".cds"), its column
// schema (fixed columns around one group per top-level question), and the routines that open,
// make and reset it. The table also remembers the last-answer date of the download that filled
// it, so a document that missed its save can be brought back in line with its table.

#include "foundation/date_stamps.h"
#include "foundation/db_fields.h"

#include <functional>
#include <string>
#include <vector>

class AnswersTable;
class TZqQuestion4;
class TZqSurvey4;

// Shows a failure to the user (the window passes its error box); may be empty.
using TErrorBox = std::function<void(const std::string &message)>;

// Sizes of the fixed text columns, in bytes.
constexpr int kUniqueIdSize = 50;
constexpr int kRemoteIpSize = 45; // the longest IPv6 text form
constexpr int kLanguageSize = 25;
constexpr int kEmailSize = 250;   // what the form's e-mail box accepts

// Metadata key of the table's last-answer date (a "yyyymmddhhnnss" stamp, "0" for none).
extern const char *const kLastResponseDateKey;

// The document's file name with the extension ".cds".
std::string ResultsTablePath(const TZqSurvey4 &Survey);

// Appends the columns of one question to Defs (text, long text for a length of 0, date, float
// or integer, by the question's style) and returns how many it appended. Questions inside a
// container and data-block fields without an answer column add nothing.
int AddResultFields(std::vector<TDBFieldDef> &Defs, TZqQuestion4 &Question);

// The whole schema: uniqueid, datercvd, the question columns in document order, remoteip,
// language, submissionkey, email.
std::vector<TDBFieldDef> ResultTableFields(TZqSurvey4 &Survey);

// Number of answer columns the document's questions ask for (the fixed columns not counted).
int AnswerFieldCount(TZqSurvey4 &Survey);
// The most answer columns a table can hold next to its fixed columns.
int MaxAnswerFieldCount();

// Opens the document's table, making a new one when there is no file. Columns of questions
// added since the table was made are appended, and a document whose last-answer date differs
// from its table's takes the table's date and recounts. Failures are shown through ShowError;
// true when the table is open.
bool OpenResultsTable(AnswersTable &Table, TZqSurvey4 &Survey, const TErrorBox &ShowError = {});

// Replaces the table file by a new empty one. Only once that worked are the document's answer
// counters and dates zeroed and the document saved; true when all of it worked. On a failure the
// previous table (when there was one) is opened again and the document is left alone; when only
// the document's save failed, the new table stays open.
bool CreateResultsTable(AnswersTable &Table, TZqSurvey4 &Survey, const TErrorBox &ShowError = {});

// The "Reset results..." command: CreateResultsTable, with its result.
bool ResetResultsTable(AnswersTable &Table, TZqSurvey4 &Survey, const TErrorBox &ShowError = {});

// The last-answer date stored in the table; 0 when none is stored or it cannot be read.
TDateTime TableLastResponseDate(const AnswersTable &Table);
// The questionnaire's own last-answer date, 0 when it has none or it cannot be read: the next
// download then asks for every answer.
TDateTime DocumentLastResponseDate(const TZqSurvey4 &Survey);
// True when the table stores a last-answer date at all.
bool TableHasLastResponseDate(const AnswersTable &Table);
// Stores the last-answer date in the table (inside a running transaction, with it).
void SetTableLastResponseDate(AnswersTable &Table, TDateTime Value);
