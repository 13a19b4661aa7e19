#include "engine/answers/results_table.h"

#include "engine/answers/tallies.h"
#include "engine/questionnaires/local_files.h"
#include "foundation/exceptions.h"
#include "foundation/failure_text.h"
#include "platform/answers_table.h"
#include "questionnaire/answer_fields.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

const char *const kLastResponseDateKey = "last_response_date";

namespace {

const TFailureWording kOpenFailed{.whatFailed = "Could not open the results table for this form. ",
                                  .reasonBreak = TReasonBreak::SpaceTwoLines};
const TFailureWording kCreateFailed{.whatFailed = "Could not create the local results table. ",
                                    .reasonBreak = TReasonBreak::SpaceTwoLines};
const TFailureWording kSaveFailed{.whatFailed = "The answers are shown, but the questionnaire could not be saved. ",
                                  .reasonBreak = TReasonBreak::SpaceTwoLines};

void showError(const TErrorBox &ShowError, const std::string &message)
{
    if (ShowError)
        ShowError(message);
}

// Tells the user that the table file carried objects of someone else's, and that they are gone.
void reportRemovedObjects(const AnswersTable &Table, const std::string &Path, const TErrorBox &ShowError)
{
    const std::vector<std::string> &removed = Table.RemovedObjects();
    if (removed.empty())
        return;
    std::string names;
    for (const std::string &name : removed)
        names += (names.empty() ? "" : ", ") + name;
    showError(ShowError, "The results table " + Path + " held objects or rules that tavlo did not make and that "
                         "could change the answers or run whenever they are read or stored (" + names + "). They "
                         "were removed before they could run; the answers are as they were.");
}

TDBFieldDef fieldDef(const std::string &name, TFieldType type, int size = 0)
{
    TDBFieldDef def;
    def.Name = name;
    def.DataType = type;
    def.Size = type == ftString ? size : 0;
    return def;
}

TFieldType fieldTypeOf(TZqAnswerColumnKind kind)
{
    switch (kind) {
    case ackText: return ftString;
    case ackMemo: return ftMemo;
    case ackDate: return ftDate;
    case ackFloat: return ftFloat;
    case ackInteger: return ftInteger;
    }
    return ftMemo;
}

std::string lowerAscii(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Appends the columns the document asks for that the table does not have yet, so a question
// added after the table was made can be stored and counted.
void addMissingFields(AnswersTable &Table, TZqSurvey4 &Survey)
{
    std::set<std::string> present;
    for (const TDBFieldDef &def : Table.Fields())
        present.insert(lowerAscii(def.Name));
    std::vector<TDBFieldDef> missing;
    for (const TDBFieldDef &def : ResultTableFields(Survey))
        if (present.insert(lowerAscii(def.Name)).second)
            missing.push_back(def);
    if (!missing.empty())
        Table.AddFields(missing);
}

std::string stampOf(TDateTime value)
{
    return value == 0 ? std::string("0") : DateTimeToStamp(value);
}

// The table holds the answers; the document's counters and last-answer date only describe
// them. A download commits the table before it saves the document, so a process that ended in
// between leaves a document behind its table: take the table's date and recount.
void reconcileWithTable(AnswersTable &Table, TZqSurvey4 &Survey, const TErrorBox &ShowError)
{
    TDateTime tableDate = 0;
    if (TableHasLastResponseDate(Table))
        tableDate = TableLastResponseDate(Table);
    else if (Table.RecordCount() > 0)
        return; // nothing known about these rows; keep what the document says
    const TDateTime documentDate = DocumentLastResponseDate(Survey);
    if (stampOf(tableDate) == stampOf(documentDate))
        return;
    RecountTallies(Table, Survey, nullptr);
    Survey.SetInteger(spTotalResponseCount, Table.RecordCount());
    Survey.SetDateTime(spLastResponseDate, tableDate);
    try {
        Survey.SaveToFile(Survey.FileName());
    } catch (const std::exception &e) {
        // A read-only questionnaire: the table is fine, and the next open tries the save again.
        showError(ShowError, FailureText(kSaveFailed, e.what()));
    }
}

} // namespace

std::string ResultsTablePath(const TZqSurvey4 &Survey)
{
    return ChangeFileExt(Survey.FileName(), ".cds");
}

int AddResultFields(std::vector<TDBFieldDef> &Defs, TZqQuestion4 &Question)
{
    int added = 0;
    for (const TZqAnswerColumn &column : GetAnswerColumns(Question, coTable)) {
        if (!column.Stored)
            continue;
        Defs.push_back(fieldDef(column.FieldName, fieldTypeOf(column.Kind), column.Size));
        ++added;
    }
    return added;
}

namespace {

// The question columns of every top-level question, in document order.
std::vector<TDBFieldDef> questionFields(TZqSurvey4 &Survey)
{
    std::vector<TDBFieldDef> defs;
    TZqQuestionList4 *questions = Survey.GetQuestions();
    for (int i = 0; i < questions->GetCount(); ++i)
        AddResultFields(defs, *questions->GetQuestion(i));
    return defs;
}

constexpr int kFixedFieldCount = 6; // uniqueid, datercvd, remoteip, language, submissionkey, email

} // namespace

int AnswerFieldCount(TZqSurvey4 &Survey)
{
    return static_cast<int>(questionFields(Survey).size());
}

int MaxAnswerFieldCount()
{
    return AnswersTable::MaxFieldCount() - kFixedFieldCount;
}

std::vector<TDBFieldDef> ResultTableFields(TZqSurvey4 &Survey)
{
    std::vector<TDBFieldDef> defs;
    defs.push_back(fieldDef("uniqueid", ftString, kUniqueIdSize));
    defs.push_back(fieldDef("datercvd", ftDateTime));
    const std::vector<TDBFieldDef> questions = questionFields(Survey);
    defs.insert(defs.end(), questions.begin(), questions.end());
    defs.push_back(fieldDef("remoteip", ftString, kRemoteIpSize));
    defs.push_back(fieldDef("language", ftString, kLanguageSize));
    defs.push_back(fieldDef("submissionkey", ftInteger));
    defs.push_back(fieldDef("email", ftString, kEmailSize));
    for (size_t i = 0; i < defs.size(); ++i)
        defs[i].Index = static_cast<int32_t>(i);
    return defs;
}

bool OpenResultsTable(AnswersTable &Table, TZqSurvey4 &Survey, const TErrorBox &ShowError)
{
    const std::string path = ResultsTablePath(Survey);
    try {
        if (std::filesystem::exists(path)) {
            Table.Open(path);
            reportRemovedObjects(Table, path, ShowError);
            addMissingFields(Table, Survey);
            reconcileWithTable(Table, Survey, ShowError);
        } else if (!CreateResultsTable(Table, Survey, ShowError) && !Table.Active()) {
            // (An open table means only the document's save failed, which was reported.)
            throw Exception("Could not create the local results table named " + path);
        }
    } catch (const std::exception &e) {
        Table.Close();
        showError(ShowError, FailureText(kOpenFailed, e.what()));
        return false;
    }
    return true;
}

bool CreateResultsTable(AnswersTable &Table, TZqSurvey4 &Survey, const TErrorBox &ShowError)
{
    const std::string path = ResultsTablePath(Survey);
    try {
        Table.Close();
        Table.Create(path, ResultTableFields(Survey));
        SetTableLastResponseDate(Table, 0);
    } catch (const std::exception &e) {
        showError(ShowError, FailureText(kCreateFailed, e.what()));
        // The store replaces a table only once the new one is complete, so the old one is
        // still there to show.
        try {
            if (!Table.Active() && std::filesystem::exists(path))
                Table.Open(path);
        } catch (const std::exception &) {
            Table.Close();
        }
        return false;
    }
    try {
        Survey.ResetResultCounts(true);
        Survey.SaveToFile(Survey.FileName());
    } catch (const std::exception &e) {
        // The empty table stands; its date (none) brings the document in line on next open.
        showError(ShowError, FailureText(kSaveFailed, e.what()));
        return false;
    }
    return true;
}

bool ResetResultsTable(AnswersTable &Table, TZqSurvey4 &Survey, const TErrorBox &ShowError)
{
    return CreateResultsTable(Table, Survey, ShowError);
}

namespace {

// An unreadable date is an unknown one, never "now": the download after it would ask only for
// later answers and lose the ones in between. Unknown fetches them all, and the submission keys
// keep each answer once.
TDateTime lastResponseDateOf(const std::string &stamp)
{
    TDateTime value = 0;
    if (stamp.empty() || stamp == "0" || !TryStampToDateTime(stamp, value))
        return 0;
    return value;
}

} // namespace

TDateTime TableLastResponseDate(const AnswersTable &Table)
{
    return lastResponseDateOf(Table.Meta(kLastResponseDateKey).value_or(std::string()));
}

TDateTime DocumentLastResponseDate(const TZqSurvey4 &Survey)
{
    return lastResponseDateOf(Survey.GetString(spLastResponseDate));
}

bool TableHasLastResponseDate(const AnswersTable &Table)
{
    return Table.Meta(kLastResponseDateKey).has_value();
}

void SetTableLastResponseDate(AnswersTable &Table, TDateTime Value)
{
    Table.SetMeta(kLastResponseDateKey, stampOf(Value));
}
