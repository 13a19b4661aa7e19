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

#include <cstddef>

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

// Lends the transfer only the lock icon of the window's display: while the answers stream in,
// the bar counts the rows stored, not the bytes received.
class IconOnlyDisplay : public IProgressDisplay {
public:
    explicit IconOnlyDisplay(IProgressDisplay *display) : m_display(display) {}
    int Position() const override { return 0; }
    void SetPosition(int) override {}
    int Maximum() const override { return 0; }
    void SetMaximum(int) override {}
    bool IsShowing() const override { return false; }
    void SetSecureIconVisible(bool visible) override
    {
        if (m_display)
            m_display->SetSecureIconVisible(visible);
    }

private:
    IProgressDisplay *m_display;
};

// The text of a load that stopped: the service's or the table's own message, else the parse's.
std::string loadFailureText(const TSAXResultsHandlerDataSet &loader)
{
    return loader.ServiceFailed() || loader.TableFailed() ? loader.ErrorMessage()
                                                          : kParseFailedLead + loader.ErrorMessage();
}

// Fetches the answers and loads them into the table as they arrive, inside one transaction,
// then brings the counts up to date over the whole table: the reply is never held whole,
// however large. Only after the
// commit do the document's date and total change, so a failure anywhere leaves the table and the
// document as they were.
bool streamIntoTable(AnswersTable &Table, TZqSurvey4 &Survey, TdmMain &DataModule, const std::string &Url,
                     const TransferLease &Lease, int32_t &ResultCode, std::string &ErrorText,
                     const TErrorBox &ShowError)
{
    const TDateTime previous = DocumentLastResponseDate(Survey);
    bool recounted = false;
    try {
        if (Lease.display)
            Lease.display->SetPosition(0);
        Survey.AddResults().Reset();
        Table.StartTransaction();
        TSAXResultsHandlerDataSet loader(Survey, Table, Lease.display, Lease.pump);
        const TBodySink sink = [&loader](const char *data, std::size_t length) {
            try {
                loader.Feed(data, length);
            } catch (const std::exception &e) {
                loader.Fail(e.what(), false);
            }
            return !loader.Failed();
        };
        IconOnlyDisplay icon(Lease.display);
        std::string failure;
        bool fetched = false;
        try {
            fetched = DataModule.HttpGet(Url, kResultsTimeout, failure, ResultCode, TransferLease{&icon, Lease.pump}, sink);
        } catch (const EIEDownloadException &e) {
            rollbackQuietly(Table);
            if (ShowError)
                ShowError(std::string("Download Results Failed: ") + e.what());
            return false;
        }
        if (!fetched && loader.Failed())
            ResultCode = TransferResult::Ok; // the answers arrived; what they said stopped them
        if (!fetched || !loader.Finish()) {
            rollbackQuietly(Table);
            ErrorText = loader.Failed() ? loadFailureText(loader) : failure;
            return false;
        }
        Table.StopBackgroundPosts(); // a row the writer could not store fails the download here
        // A reply without a usable date keeps the previous one: never 0, which would fetch
        // every answer again, and never "now", which would skip answers.
        const TDateTime latest = loader.HasLastUpdate() ? loader.LastUpdate() : previous;
        SetTableLastResponseDate(Table, latest);
        recounted = true;
        // The rows just stored were tallied as they came; only the earlier ones are read again.
        if (loader.TalliedEveryRow())
            RecountTallies(Table, Survey, Lease.display, loader.Tallies(), loader.LastRowBefore());
        else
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
    const TDateTime last = DocumentLastResponseDate(Survey);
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
    if (Table.Active()) {
        if (!streamIntoTable(Table, Survey, DataModule, BuildResultsUrl(Survey), Lease, ResultCode, ErrorText,
                             ShowError))
            return false;
    } else {
        // Nothing to load into: the reply only tells that the service answered.
        std::string xml;
        if (!FetchResultsXml(Survey, DataModule, Lease, xml, ResultCode, ShowError)) {
            ErrorText = xml;
            return false;
        }
        if (Lease.display)
            Lease.display->SetPosition(0);
        Survey.AddResults().Reset();
    }
    try {
        Survey.SetDateTime(spResponseDownloadDate, Now());
        Survey.SaveToFile(Survey.FileName());
    } catch (const std::exception &e) {
        ErrorText = e.what();
        return false;
    }
    return true;
}
