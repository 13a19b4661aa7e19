#include "engine/answers/results_download.h"

#include "engine/answers/results_loader.h"
#include "engine/answers/tallies.h"
#include "engine/service/data_module.h"
#include "foundation/date_stamps.h"
#include "foundation/exceptions.h"
#include "foundation/scrambler.h"
#include "foundation/sys_utils.h"
#include "platform/answers_table.h"
#include "questionnaire/answer_fields.h"
#include "questionnaire/survey.h"

const char *const kInvalidSurveyIdText =
    "Invalid Survey ID <= 0.  The survey might not be published or might have been migrated improperly.";
const char *const kParseFailedLead = "Error parsing returned results: ";

namespace {

constexpr int kResultsTimeout = 6000;
const char *const kPasswordKey = "qk8";

void rollbackQuietly(AnswersTable &Table)
{
    try {
        if (Table.InTransaction())
            Table.Rollback();
    } catch (const std::exception &) {
        // The file keeps its last committed state whatever happens to this connection.
    }
}

// Loads the answers document into the table inside one transaction and recounts the whole
// table. Only after the commit do the document's date and total change, so a failure anywhere
// leaves the table and the document as they were.
bool loadIntoTable(AnswersTable &Table, TZqSurvey4 &Survey, const std::string &Xml, const TransferLease &Lease,
                   std::string &ErrorText)
{
    const TDateTime previous = Survey.GetDateTime(spLastResponseDate);
    bool recounted = false;
    try {
        Table.StartTransaction();
        TSAXResultsHandlerDataSet loader(Survey, Table, Lease.display, Lease.pump);
        if (!loader.Parse(Xml)) {
            rollbackQuietly(Table);
            ErrorText = loader.ServiceFailed() ? loader.ErrorMessage() : kParseFailedLead + loader.ErrorMessage();
            return false;
        }
        // A reply without a usable date keeps the previous one: never 0, which would fetch
        // every answer again, and never "now", which would skip answers.
        const TDateTime latest = loader.HasLastUpdate() ? loader.LastUpdate() : previous;
        SetTableLastResponseDate(Table, latest);
        recounted = true;
        RecountTallies(Table, Survey, Lease.display);
        Table.Commit();
        Survey.SetDateTime(spLastResponseDate, latest);
        Survey.SetInteger(spTotalResponseCount, Table.RecordCount());
        return true;
    } catch (const std::exception &e) {
        ErrorText = e.what();
        rollbackQuietly(Table);
        if (recounted) {
            try {
                RecountTallies(Table, Survey, nullptr); // counts of the rows that stayed
            } catch (const std::exception &) {
            }
        }
        return false;
    }
}

} // namespace

std::string BuildResultsUrl(TZqSurvey4 &Survey)
{
    const TDateTime last = Survey.GetDateTime(spLastResponseDate);
    const std::string stamp = last != 0 ? DateTimeToStamp(last) : std::string();
    if (Survey.GetID() <= 0)
        throw Exception(kInvalidSurveyIdText);
    return Survey.GetString(spServerUrl) + "zqb.dll/ZqGetResults" +
           "?userid=" + HTTPEncode(Survey.GetString(spUserId)) +
           "&password=" + HTTPEncode(UnscrambleText(Survey.GetString(spUserPassword), kPasswordKey)) +
           "&surveyid=" + HTTPEncode(std::to_string(Survey.GetID())) +
           "&lastupdate=" + HTTPEncode(stamp) +
           "&GUID=" + HTTPEncode(CreateGUIDString());
}

bool FetchResultsXml(TZqSurvey4 &Survey, TdmMain &DataModule, const TransferLease &Lease, std::string &Xml,
                     int32_t &ResultCode, const TErrorBox &ShowError)
{
    Xml.clear();
    const std::string url = BuildResultsUrl(Survey);
    try {
        return DataModule.HttpGet(url, kResultsTimeout, Xml, ResultCode, Lease);
    } catch (const EIEDownloadException &e) {
        Xml.clear();
        if (ShowError)
            ShowError(std::string("Download Results Failed: ") + e.what());
        return false;
    }
}

bool DownloadResults(AnswersTable &Table, TZqSurvey4 &Survey, TdmMain &DataModule, const TransferLease &Lease,
                     int32_t &ResultCode, std::string &ErrorText, const TErrorBox &ShowError)
{
    ErrorText.clear();
    if (Table.Active() && Table.InTransaction()) {
        // A download started from the events the running one pumps must not touch its rows
        // or its counters.
        ErrorText = "The answers table is busy with another download.";
        return false;
    }
    std::string xml;
    if (!FetchResultsXml(Survey, DataModule, Lease, xml, ResultCode, ShowError)) {
        ErrorText = xml;
        return false;
    }
    if (Lease.display)
        Lease.display->SetPosition(0);
    Survey.AddResults().Reset();
    if (Table.Active() && !loadIntoTable(Table, Survey, xml, Lease, ErrorText))
        return false;
    try {
        Survey.SetDateTime(spResponseDownloadDate, Now());
        Survey.SaveToFile(Survey.FileName());
    } catch (const std::exception &e) {
        ErrorText = e.what();
        return false;
    }
    return true;
}
