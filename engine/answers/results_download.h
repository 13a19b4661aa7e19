#pragma once
// The answers download: one HTTP GET of the answers that reached the service since the last
// download, loaded into the questionnaire's answers table. One download is one transaction: the
// new rows, the table's last-answer date and the document's counters change together, or
// nothing changes at all.

#include "engine/answers/results_table.h"

#include <cstdint>
#include <string>

class AnswersTable;
class TdmMain;
class TZqSurvey4;
struct TransferLease;

// Text of the failure raised for a questionnaire that was never published.
extern const char *const kInvalidSurveyIdText;
// Lead of the failure text of an answers document that could not be read.
extern const char *const kParseFailedLead;

// The answers address of the document: server_url + "zqb.dll/ZqGetResults" with the account,
// the plain password, the questionnaire id, the last-answer stamp (empty when there is none)
// and a new GUID, each form-encoded. Raises Exception kInvalidSurveyIdText for an id <= 0.
std::string BuildResultsUrl(TZqSurvey4 &Survey);

// Fetches the answers document. True with the body in Xml; false with the data module's error
// text in Xml and its result code in ResultCode. An unexpected download failure is shown through
// ShowError ("Download Results Failed: ...") and gives false with Xml empty.
bool FetchResultsXml(TZqSurvey4 &Survey, TdmMain &DataModule, const TransferLease &Lease, std::string &Xml,
                     int32_t &ResultCode, const TErrorBox &ShowError = {});

// The whole download into an open table (a closed one only records the download date). True on
// success, with the rows added, the counts recounted over the whole table, the dates set, the
// table committed and then the document saved. False with ErrorText otherwise; table and document
// are then as they were before, except when only the final save of the document failed: the
// table then holds the new answers and the next OpenResultsTable brings the document in line.
bool DownloadResults(AnswersTable &Table, TZqSurvey4 &Survey, TdmMain &DataModule, const TransferLease &Lease,
                     int32_t &ResultCode, std::string &ErrorText, const TErrorBox &ShowError = {});
