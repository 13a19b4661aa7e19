/*
 * Drives DownloadResults against a local service double that replays scripted answer replies, then
 * checks what lands in the answers table, the counts and dates saved in the questionnaire file,
 * and the query of each request. The fixture registers one account, points the questionnaire at
 * the double with that account, fixes the clock so the download date is known, and opens the
 * table. Each test scripts replies under the survey id and calls Download one or more times in
 * order. Failure cases compare the questionnaire file's bytes and the table's keys before and
 * after the call. A retry then shows that the stored last-answer date decides which answers are
 * asked for next.
 */
#include "engine/answers/results_download.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "engine/answers/results_export.h"
#include "engine/answers/summary_report.h"
#include "engine/service/data_module.h"
#include "foundation/scrambler.h"
#include "tests/engine/answers/answers_fixture.h"
#include "tests/engine/answers/results_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/service_double.h"

namespace {

// The account the double accepts and the questionnaire signs in with.
const char *const kEmail = "owner@example.org";
// The space and ampersand let the request's encoding of the password be checked as p+w%261.
const char *const kPassword = "p w&1";
// The id replies are scripted under, and the surveyid every request must carry.
const int kSurveyId = 7;

// Day and hour within one fixed month, so every date in these tests reads as At(day, hour).
TDateTime At(int day, int hour)
{
    return EncodeDate(2024, 3, day) + EncodeTime(hour, 0, 0, 0);
}

// The stamp text that replies carry and that requests send back as lastupdate.
std::string Stamp(int day, int hour)
{
    return DateTimeToStamp(At(day, hour));
}

class ResultsDownloadTest : public AnswersTest {
protected:
    // Held by pointer so RestartService can swap in a fresh double with no scripted replies or
    // recorded requests.
    std::unique_ptr<ServiceDouble> m_service = std::make_unique<ServiceDouble>();
    TdmMain m_dm;
    RecordingProgress m_bar;
    TZqQuestion4 *m_question = nullptr;
    std::string m_error;
    int32_t m_code = -1;
    // Installed when the fixture is built, so every saved download date is At(20, 9). The clock it
    // replaced is kept for TearDown.
    ClockSource m_previousClock = SetClockSource([] { return At(20, 9); });

    void SetUp() override
    {
        m_service->AddAccount(kEmail, kPassword);
        // One single-select question with two choices; answers name a choice by its index through
        // Choice.
        m_question = AddChoiceQuestion(Questions(), qsSingleSelect, "S", {"a", "b"});
        m_survey->SetID(kSurveyId);
        m_survey->SetString(spServerUrl, m_service->BaseUrl());
        m_survey->SetString(spUserId, kEmail);
        // The stored password is scrambled, but the first request carries it plain, so the
        // download unscrambles it with the same key.
        m_survey->SetString(spUserPassword, ScrambleText(kPassword, "qk8"));
        // Saved before the table opens, so the file exists for the tests that compare its bytes.
        m_survey->SaveToFile(SurveyFile());
        ASSERT_TRUE(OpenResultsTable(m_table, *m_survey));
    }

    // Puts back the clock the member initializer replaced, so later tests see the real one.
    void TearDown() override { SetClockSource(m_previousClock); }

    // A new service double holding the account, with the questionnaire pointed at it.
    void RestartService()
    {
        m_service = std::make_unique<ServiceDouble>();
        m_service->AddAccount(kEmail, kPassword);
        // The new double may listen on another address, so the questionnaire is pointed at it
        // again.
        m_survey->SetString(spServerUrl, m_service->BaseUrl());
    }

    std::string SurveyFile() const { return m_dir.file("survey.zqx"); }

    // A single-select column stores the chosen response's ID as text.
    std::string Choice(int index) const
    {
        return std::to_string(m_question->GetResponses()->GetResponse(index)->GetID());
    }

    // An answer choosing choice Index from its own address.
    std::string Answer(int key, int index)
    {
        // Each key gets its own address, 10.0.0.<key>, so no answer looks like a repeat from one
        // address.
        return SimpleRow(key, "10.0.0." + std::to_string(key), {{Field(m_question), Choice(index)}});
    }

    bool Download()
    {
        // Passes the recording progress with no pump callback; the code and error are written to
        // the fixture's fields.
        return DownloadResults(m_table, *m_survey, m_dm, TransferLease{&m_bar, {}}, m_code, m_error);
    }

    std::vector<int32_t> Keys()
    {
        // Keys come back in table order, duplicates included, so tests can compare whole vectors.
        std::vector<int32_t> keys;
        const int index = m_table.FieldByName("submissionkey");
        for (m_table.First(); !m_table.Eof(); m_table.Next())
            keys.push_back(m_table.AsInteger(index));
        return keys;
    }
};

} // namespace

TEST_F(ResultsDownloadTest, RequestCarriesAccountLastDateAndAFreshGuid)
{
    // One empty reply dated day 1, hour 10, and two downloads.
    m_service->ScriptAnswers(kSurveyId, {AnswersDocument({}, Stamp(1, 10))});
    ASSERT_TRUE(Download()) << m_error;
    ASSERT_TRUE(Download()) << m_error;

    const std::vector<ServiceDouble::Request> requests = m_service->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Path, "/zqb.dll/ZqGetResults");
    // Nothing has been downloaded yet, so lastupdate is empty. The space becomes + and the
    // ampersand %26, and the GUID starts with an encoded brace.
    EXPECT_NE(requests[0].RawQuery.find("userid=owner@example.org&password=p+w%261&surveyid=7&lastupdate=&GUID=%7B"),
              std::string::npos)
        << requests[0].RawQuery;
    // The second request asks only for answers after the first reply's stamp, Stamp(1, 10).
    EXPECT_EQ(requests[1].Query.at("lastupdate"), "20240301100000");
    // 38 characters: 36 for the GUID plus its two braces, before URL encoding.
    EXPECT_EQ(requests[0].Query.at("GUID").size(), 38u);
    EXPECT_NE(requests[0].Query.at("GUID"), requests[1].Query.at("GUID"));
}

TEST_F(ResultsDownloadTest, SuccessStoresRowsCountsAndDates)
{
    // Key 1 picks choice 0, and keys 2 and 3 pick choice 1, so the expected counts are 1 and 2.
    m_service->ScriptAnswers(kSurveyId, {AnswersDocument({Answer(1, 0), Answer(2, 1), Answer(3, 1)}, Stamp(2, 8))});
    ASSERT_TRUE(Download()) << m_error;
    EXPECT_EQ(m_code, TransferResult::Ok);
    EXPECT_EQ(Keys(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(m_survey->AddResults().Added, 3);
    EXPECT_EQ(TableLastResponseDate(m_table), At(2, 8));

    // Reloading the saved file shows that the dates, total and choice counts were written to disk,
    // not only held in memory.
    auto saved = TZqSurvey4::CreateNew();
    saved->LoadFromFile(SurveyFile());
    EXPECT_EQ(saved->GetDateTime(spLastResponseDate), At(2, 8));
    EXPECT_EQ(saved->GetDateTime(spResponseDownloadDate), At(20, 9));
    EXPECT_EQ(saved->GetInteger(spTotalResponseCount), 3);
    TZqQuestion4 *q = saved->GetQuestions()->FindByID(m_question->GetID());
    EXPECT_EQ(ChoiceCount(q, 0), 1);
    EXPECT_EQ(ChoiceCount(q, 1), 2);
}

TEST_F(ResultsDownloadTest, NoRowsStillRecordsTheDownload)
{
    // A success status with no rows and no lastupdate element.
    m_service->ScriptAnswers(kSurveyId, {"<results><status_code>0</status_code></results>"});
    ASSERT_TRUE(Download()) << m_error;
    EXPECT_EQ(m_table.RecordCount(), 0);
    auto saved = TZqSurvey4::CreateNew();
    saved->LoadFromFile(SurveyFile());
    EXPECT_EQ(saved->GetDateTime(spResponseDownloadDate), At(20, 9));
    // With no reply date, the last answer date stays 0 while the download date is still recorded.
    EXPECT_EQ(saved->GetDateTime(spLastResponseDate), 0);
}

TEST_F(ResultsDownloadTest, AReplyWithoutUsableDateKeepsThePreviousOne)
{
    // The second reply has no date and the third an unparsable one. Neither may replace the first
    // reply's date.
    m_service->ScriptAnswers(kSurveyId, {AnswersDocument({Answer(1, 0)}, Stamp(2, 8)),
                                         AnswersDocument({Answer(2, 0)}),
                                         AnswersDocument({Answer(3, 0)}, "not a date")});
    ASSERT_TRUE(Download()) << m_error;
    ASSERT_TRUE(Download()) << m_error;
    EXPECT_EQ(m_survey->GetDateTime(spLastResponseDate), At(2, 8));
    ASSERT_TRUE(Download()) << m_error;
    EXPECT_EQ(m_survey->GetDateTime(spLastResponseDate), At(2, 8));
    // The third request still asks after Stamp(2, 8), yet every reply's row is stored.
    EXPECT_EQ(m_service->Requests().back().Query.at("lastupdate"), Stamp(2, 8));
    EXPECT_EQ(Keys(), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(ResultsDownloadTest, AnUnreadableLastAnswerDateFetchesEveryAnswerAndStoresEachOnce)
{
    // Taking an unreadable date for "now" would ask only for answers after it and lose the
    // ones in between; unknown means a full download, which the submission keys keep single.
    // A reply without a date of its own leaves the date unknown, so the next download asks for
    // every answer again.
    const struct {
        // The planted date text. The cases use unreadable text, an out-of-range stamp and a date
        // with no time.
        const char *text;
        bool inTable; // else in the questionnaire
        bool replyDated = true;
    } cases[] = {
        {"x", true}, {"99999999999999", true}, {"20240305", true},
        {"x", false}, {"99999999999999", false}, {"20240305", false},
        {"x", true, false}, {"x", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.inTable ? " in the table" : " in the questionnaire") +
                     (c.replyDated ? "" : ", reply without a date"));
        // Each case starts from an empty table, so the first download stores keys 1 and 2 with
        // date Stamp(2, 8).
        ASSERT_TRUE(ResetResultsTable(m_table, *m_survey));
        m_service->ScriptAnswers(kSurveyId, {AnswersDocument({Answer(1, 0), Answer(2, 1)}, Stamp(2, 8))});
        ASSERT_TRUE(Download()) << m_error;
        if (c.inTable) {
            // Reopening makes the table's unreadable date reach the questionnaire as 0, saved as
            // "0".
            m_table.SetMeta(kLastResponseDateKey, c.text);
            m_table.Close();
            ASSERT_TRUE(OpenResultsTable(m_table, *m_survey));
            EXPECT_EQ(m_survey->GetDateTime(spLastResponseDate), 0);
            auto saved = TZqSurvey4::CreateNew();
            saved->LoadFromFile(SurveyFile());
            EXPECT_EQ(saved->GetString(spLastResponseDate), "0");
        } else {
            m_survey->SetString(spLastResponseDate, c.text);
        }

        const std::string all = AnswersDocument({Answer(1, 0), Answer(2, 1), Answer(3, 0), Answer(4, 1), Answer(5, 0)},
                                                c.replyDated ? Stamp(3, 8) : "");
        // The same full reply is scripted twice: once for the full download and once for the
        // follow-up request.
        m_service->ScriptAnswers(kSurveyId, {all, all});
        ASSERT_TRUE(Download()) << m_error;
        EXPECT_EQ(m_service->Requests().back().Query.at("lastupdate"), "");
        // Keys 1 and 2, already stored, are skipped, so the full reply adds only 3, 4 and 5.
        EXPECT_EQ(Keys(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
        EXPECT_EQ(m_survey->GetInteger(spTotalResponseCount), 5);
        const TDateTime latest = c.replyDated ? At(3, 8) : 0;
        EXPECT_EQ(m_survey->GetDateTime(spLastResponseDate), latest);
        EXPECT_EQ(TableLastResponseDate(m_table), latest);
        ASSERT_TRUE(Download()) << m_error;
        // A dated reply narrows the next request to its stamp; an undated one leaves the next
        // request full again.
        EXPECT_EQ(m_service->Requests().back().Query.at("lastupdate"), c.replyDated ? Stamp(3, 8) : "");
    }
}

TEST_F(ResultsDownloadTest, AFailedDownloadChangesNothingAndTheRetryAddsEveryAnswerOnce)
{
    const std::string first = AnswersDocument({Answer(1, 0)}, Stamp(2, 8));
    const std::string later = AnswersDocument({Answer(2, 1), Answer(3, 1), Answer(4, 0)}, Stamp(3, 8));
    // The same answers, with the reply breaking off after two of them.
    const std::string cut = later.substr(0, later.find("<r s=", later.find("<r s=", later.find("<r s=") + 1) + 1));
    // Reply content that cannot be read produces errors starting with this text.
    const std::string parseLead = "Error parsing returned results: ";

    struct Case {
        const char *what;
        std::function<void(ServiceDouble &)> arrange;
        std::string errorStart;
        int32_t code;
        // How the service fails the download under test; HTTP 500 for the transport's failures.
        ServiceDouble::Failure failure = ServiceDouble::Failure::Http500;
    };
    const std::vector<Case> cases = {
        {"reply breaks off halfway", [&](ServiceDouble &s) { s.ScriptAnswers(kSurveyId, {first, cut, later}); },
         parseLead, TransferResult::Ok},
        {"service failure after some rows",
         [&](ServiceDouble &s) {
             // Cuts the later reply before its date and closes it with failure status 12 and a
             // message, so two rows precede the failure.
             s.ScriptAnswers(kSurveyId, {first, later.substr(0, later.rfind("<lastupdate>")) +
                                                    "<status_code>12</status_code><message>Over quota</message></results>",
                                         later});
         },
         "Over quota", TransferResult::Ok},
        {"failure status without message",
         [&](ServiceDouble &s) {
             // The third argument gives the reply a failure status and no message text.
             s.ScriptAnswers(kSurveyId, {first, AnswersDocument({Answer(2, 1)}, Stamp(3, 8), "12"), later});
         },
         "The answers service reported error 12 without a message.", TransferResult::Ok},
        {"a row without its key attribute",
         [&](ServiceDouble &s) {
             // The extra row has a stamp but no k attribute, so its submission key cannot be read.
             s.ScriptAnswers(kSurveyId, {first, AnswersDocument({Answer(2, 1), "<r s=\"20240301120000\"></r>"}), later});
         },
         parseLead + "Attribute 'k'", TransferResult::Ok},
        {"HTTP 500", [&](ServiceDouble &s) { s.ScriptAnswers(kSurveyId, {first, later}); }, "",
         TransferResult::DownloadFailure},
        {"one value larger than any real answer",
         [&](ServiceDouble &s) {
             // 3u << 20 is 3,145,728 bytes, three times the 1 MB bound for one value.
             const std::string huge = SimpleRow(2, "10.0.0.2", {{Field(m_question), std::string(3u << 20, '1')}});
             s.ScriptAnswers(kSurveyId, {first, AnswersDocument({Answer(3, 1), huge}, Stamp(3, 8)), later});
         },
         parseLead + "One value in the answers is larger than 1 MB", TransferResult::Ok},
        {"one answer with more values than any questionnaire asks for",
         [&](ServiceDouble &s) {
             std::string crowded = SimpleRow(2, "10.0.0.2");
             const std::string value = "<v n=\"" + Field(m_question) + "\">1</v>";
             std::string values;
             for (int i = 0; i < 10000; ++i)
                 values += value;
             // The 10,000 values are added on top of the row's own values, so the row passes the
             // count bound.
             crowded.insert(crowded.rfind("</r>"), values);
             s.ScriptAnswers(kSurveyId, {first, AnswersDocument({Answer(3, 1), crowded}, Stamp(3, 8)), later});
         },
         parseLead + "One answer in the answers holds more than 10000 values", TransferResult::Ok},
        {"one answer larger than any real answer",
         [&](ServiceDouble &s) {
             std::vector<std::pair<std::string, std::string>> values;
             for (int i = 0; i < 20; ++i)
                 values.emplace_back("zqb" + std::to_string(1000 + i), std::string(900u << 10, 'x'));
             const std::string big = SimpleRow(2, "10.0.0.2", values);
             s.ScriptAnswers(kSurveyId, {first, AnswersDocument({Answer(3, 1), big}, Stamp(3, 8)), later});
         },
         parseLead + "One answer in the answers is larger than 16 MB", TransferResult::Ok},
        {"one answer whose value names alone are larger than any real answer",
         [&](ServiceDouble &s) {
             // Names count as much as texts: 9,000 empty values under long names.
             const std::vector<AnswerValue> values(9000, {"zqb" + std::string(1900, 'n'), ""});
             // 9,000 names of 1,903 characters make 17,127,000 bytes, above 16 MiB (16,777,216
             // bytes).
             const std::string big = SimpleRow(2, "10.0.0.2", values);
             s.ScriptAnswers(kSurveyId, {first, AnswersDocument({Answer(3, 1), big}, Stamp(3, 8)), later});
         },
         parseLead + "One answer in the answers is larger than 16 MB", TransferResult::Ok},
        {"an error page that never ends", [&](ServiceDouble &s) { s.ScriptAnswers(kSurveyId, {first, later}); },
         "", TransferResult::DownloadFailure, ServiceDouble::Failure::EndlessErrorPage},
    };
    // The same cases also run against a fresh table, fresh counts and a fresh double, so one case
    // cannot leave rows or replies for the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh questionnaire with one earlier download behind it.
        m_table.Close();
        std::filesystem::remove(ResultsTablePath(*m_survey));
        m_survey->ResetResultCounts(true);
        m_survey->SaveToFile(SurveyFile());
        ASSERT_TRUE(OpenResultsTable(m_table, *m_survey));
        RestartService();
        c.arrange(*m_service);
        // The first download stores key 1, choosing choice 0, with date At(2, 8). The failing call
        // comes next.
        ASSERT_TRUE(Download()) << m_error;

        const std::string documentBefore = ReadFileBytes(SurveyFile());
        // Only the transport cases need the service to fail; the others fail on the scripted
        // reply's content.
        if (c.code == TransferResult::DownloadFailure)
            m_service->SetFailure(c.failure);
        EXPECT_FALSE(Download());
        // rfind at position 0 returning 0 means m_error starts with errorStart. An empty
        // errorStart accepts any text.
        EXPECT_EQ(m_error.rfind(c.errorStart, 0), 0u) << m_error;
        // Content failures still report Ok, because the transfer itself worked.
        EXPECT_EQ(m_code, c.code);
        // Every check below shows that nothing from the failed reply was kept, including rows read
        // before the failure.
        EXPECT_EQ(Keys(), (std::vector<int32_t>{1}));
        EXPECT_EQ(ReadFileBytes(SurveyFile()), documentBefore);
        EXPECT_EQ(m_survey->GetDateTime(spLastResponseDate), At(2, 8));
        EXPECT_EQ(ChoiceCount(m_question, 0), 1);
        EXPECT_EQ(ChoiceCount(m_question, 1), 0);

        m_service->SetFailure(ServiceDouble::Failure::None);
        ASSERT_TRUE(Download()) << m_error;
        // The retry asks again from the first reply's date, receives the later reply whole, and
        // brings choices 0 and 1 to 2 each.
        EXPECT_EQ(m_service->Requests().back().Query.at("lastupdate"), Stamp(2, 8));
        EXPECT_EQ(Keys(), (std::vector<int32_t>{1, 2, 3, 4}));
        EXPECT_EQ(ChoiceCount(m_question, 0), 2);
        EXPECT_EQ(ChoiceCount(m_question, 1), 2);
        EXPECT_EQ(m_survey->GetDateTime(spLastResponseDate), At(3, 8));
    }
}

// The bounds hold for each answer on its own: a reply may carry any number of answers that
// each come up to them.
TEST_F(ResultsDownloadTest, AnswersUpToTheBoundsOfOneAnswerAreStoredWhole)
{
    TZqQuestion4 *memo = AddQuestion(Questions(), qsText);
    memo->SetInteger(qpLength, 0);
    m_survey->SaveToFile(SurveyFile());
    ASSERT_TRUE(OpenResultsTable(m_table, *m_survey));

    // Exactly as many values as one answer may hold.
    std::vector<AnswerValue> crowdedValues = {{"remoteaddr", "10.0.0.1"}, {"uniqueid", "crowded"}};
    // The two named values plus 9,998 copies of the choice make exactly 10,000 values.
    crowdedValues.resize(10000, {Field(m_question), Choice(1)});
    const std::string crowded = AnswerRow("20240301120000", "1", crowdedValues);
    // Two answers of 9 MB each: 18 MB in one reply, each well within one answer's 16 MB.
    const std::string megabyte(1u << 20, 'x');
    auto large = [&](int key) {
        // Eight 1 MB values under a name no question has, plus 1 MB for the memo, make 9 MB per
        // row.
        std::vector<AnswerValue> values(8, {"zqb99999", megabyte});
        values.emplace_back(Field(memo), megabyte);
        return SimpleRow(key, "10.0.0." + std::to_string(key), values);
    };
    m_service->ScriptAnswers(kSurveyId, {AnswersDocument({crowded, large(2), large(3), Answer(4, 0)}, Stamp(2, 8))});

    ASSERT_TRUE(Download()) << m_error;
    EXPECT_EQ(Keys(), (std::vector<int32_t>{1, 2, 3, 4}));
    const int column = m_table.FieldByName(Field(memo));
    std::vector<size_t> sizes;
    for (m_table.First(); !m_table.Eof(); m_table.Next())
        sizes.push_back(m_table.AsString(column).size());
    // Only rows 2 and 3 set the memo column, each keeping its full megabyte.
    EXPECT_EQ(sizes, (std::vector<size_t>{0, megabyte.size(), megabyte.size(), 0}));
    // Row 1's 9,998 values for the question count as one choice; row 4 chose choice 0.
    EXPECT_EQ(ChoiceCount(m_question, 1), 1);
}

TEST_F(ResultsDownloadTest, AWriteFailureHalfwayLeavesTableAndDocumentAsTheyWere)
{
    std::vector<std::string> many;
    // Keys 2 to 2,999 make 2,998 answers alternating between the two choices.
    for (int key = 2; key < 3000; ++key)
        many.push_back(Answer(key, key % 2));
    struct Case {
        const char *what;
        bool onePerUniqueId; // the duplicate rule makes the table store the rows one by one
    };
    for (const Case c : {Case{"rows stored one by one", true}, Case{"rows stored in the background", false}}) {
        SCOPED_TRACE(c.what);
        m_table.Close();
        std::filesystem::remove(ResultsTablePath(*m_survey));
        m_survey->ResetResultCounts(true);
        m_survey->SetBoolean(spOneResponsePerUniqueId, c.onePerUniqueId);
        m_survey->SaveToFile(SurveyFile());
        ASSERT_TRUE(OpenResultsTable(m_table, *m_survey));
        RestartService();
        m_service->ScriptAnswers(kSurveyId, {AnswersDocument({Answer(1, 0)}, Stamp(2, 8)), AnswersDocument(many, Stamp(3, 8))});
        ASSERT_TRUE(Download()) << m_error;
        const std::string tableBefore = ReadFileBytes(ResultsTablePath(*m_survey));
        const std::string documentBefore = ReadFileBytes(SurveyFile());

        // The disk fills up while the answers are stored: a small cache makes the table write
        // its pages early, and the file may not grow far.
        m_table.SetCacheLimit(64 * 1024);
        // The table file may grow only 64 KiB past its size after the first download.
        FileSizeLimit limit(tableBefore.size() + 64 * 1024);
        EXPECT_FALSE(Download());
        // Lifted before the checks, so reading the files and the retry are not limited.
        limit.Lift();
        EXPECT_EQ(m_error.rfind("Could not store the row in the answers table: ", 0), 0u) << m_error;
        if (c.onePerUniqueId) {
            // One error means the download stopped at the first failed row rather than trying each
            // remaining one.
            EXPECT_EQ(m_survey->AddResults().Errors, 1) << "the download went on after the table failed";
        }
        // No transaction is left open, and the file bytes below match, so the partly written batch
        // was undone.
        EXPECT_FALSE(m_table.InTransaction());
        EXPECT_EQ(Keys(), (std::vector<int32_t>{1}));
        m_table.Close();
        EXPECT_TRUE(ReadFileBytes(ResultsTablePath(*m_survey)) == tableBefore) << "the table file changed";
        EXPECT_TRUE(ReadFileBytes(SurveyFile()) == documentBefore) << "the document changed";
        EXPECT_EQ(m_survey->GetDateTime(spLastResponseDate), At(2, 8));

        // With room again, the same answers arrive in full.
        ASSERT_TRUE(OpenResultsTable(m_table, *m_survey));
        ASSERT_TRUE(Download()) << m_error;
        EXPECT_EQ(m_service->Requests().back().Query.at("lastupdate"), Stamp(2, 8));
        // 2,999 rows: key 1 from the first download plus the 2,998 answers.
        EXPECT_EQ(m_table.RecordCount(), 2999);
        EXPECT_EQ(m_survey->GetDateTime(spLastResponseDate), At(3, 8));
    }
}

TEST_F(ResultsDownloadTest, TransportFailuresReportTheDataModuleText)
{
    struct Case {
        const char *what;
        std::function<void(ServiceDouble &)> arrange;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"wrong password", [](ServiceDouble &) {}, TransferResult::Ok},
        {"closed port", [](ServiceDouble &s) { s.Stop(); }, TransferResult::CannotConnect},
    };
    // Both cases use a wrong stored password. In the first the double runs and refuses the
    // account, so the transfer code stays Ok.
    m_survey->SetString(spUserPassword, ScrambleText("wrong", "qk8"));
    const std::string documentBefore = ReadFileBytes(SurveyFile());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange(*m_service);
        EXPECT_FALSE(Download());
        EXPECT_EQ(m_code, c.code);
        if (c.code == TransferResult::Ok)
            EXPECT_EQ(m_error, "Invalid user id or password.");
        else
            EXPECT_FALSE(m_error.empty());
        // A refused or failed connection leaves the questionnaire file byte for byte as it was.
        EXPECT_EQ(ReadFileBytes(SurveyFile()), documentBefore);
    }
}

TEST_F(ResultsDownloadTest, AnUnpublishedQuestionnaireIsRefusedBeforeAnyRequest)
{
    // Id 0 makes DownloadResults throw instead of returning false, before it sends any request.
    m_survey->SetID(0);
    try {
        Download();
        FAIL() << "no error raised";
    } catch (const Exception &e) {
        EXPECT_STREQ(e.what(), "Invalid Survey ID <= 0.  The survey might not be published or might have been "
                               "migrated improperly.");
    }
    EXPECT_TRUE(m_service->Requests().empty());
}

TEST_F(ResultsDownloadTest, WithoutAnOpenTableOnlyTheDownloadDateChanges)
{
    m_service->ScriptAnswers(kSurveyId, {AnswersDocument({Answer(1, 0)}, Stamp(2, 8))});
    // With the table closed, the answer cannot be stored; only the download date is saved, and the
    // last answer date stays 0.
    m_table.Close();
    ASSERT_TRUE(Download()) << m_error;
    auto saved = TZqSurvey4::CreateNew();
    saved->LoadFromFile(SurveyFile());
    EXPECT_EQ(saved->GetDateTime(spResponseDownloadDate), At(20, 9));
    EXPECT_EQ(saved->GetDateTime(spLastResponseDate), 0);
}

TEST_F(ResultsDownloadTest, ADocumentThatCouldNotBeSavedCatchesUpWithItsTable)
{
    m_service->ScriptAnswers(kSurveyId, {AnswersDocument({Answer(1, 0), Answer(2, 1)}, Stamp(2, 8)), AnswersDocument({})});
    const std::string documentBefore = ReadFileBytes(SurveyFile());
    // The document's file cannot be replaced: a folder stands in its place.
    std::filesystem::remove(SurveyFile());
    // A folder at the file's path makes saving fail after the table has stored keys 1 and 2.
    std::filesystem::create_directories(SurveyFile() + "/blocked");

    EXPECT_FALSE(Download());
    EXPECT_NE(m_error.find("Failed to save"), std::string::npos) << m_error;
    m_table.Close();

    std::filesystem::remove_all(SurveyFile());
    // Restores the file as it was before the download, so the document lacks the table's date,
    // total and counts.
    WriteFileBytes(SurveyFile(), documentBefore);
    auto reopened = TZqSurvey4::CreateNew();
    reopened->LoadFromFile(SurveyFile());
    // Opening the table brings the document up to date, as the checks below show: the table's
    // date, a total of 2, and one answer for choice 1.
    ASSERT_TRUE(OpenResultsTable(m_table, *reopened));
    EXPECT_EQ(reopened->GetDateTime(spLastResponseDate), At(2, 8));
    EXPECT_EQ(reopened->GetInteger(spTotalResponseCount), 2);
    EXPECT_EQ(ChoiceCount(reopened->GetQuestions()->FindByID(m_question->GetID()), 1), 1);

    // The next download asks only for what came after.
    ASSERT_TRUE(DownloadResults(m_table, *reopened, m_dm, TransferLease{}, m_code, m_error)) << m_error;
    EXPECT_EQ(m_service->Requests().back().Query.at("lastupdate"), Stamp(2, 8));
}

TEST_F(ResultsDownloadTest, ADownloadStartedWhileAnotherLoadsLeavesItAlone)
{
    m_service->ScriptAnswers(kSurveyId, {AnswersDocument({Answer(1, 0), Answer(2, 1), Answer(3, 1)}, Stamp(2, 8))});
    bool nestedResult = true;
    std::string nestedError;
    int nested = 0;
    // Called at each progress step. Only while the table is inside its transaction does it count
    // the call, and on the first such call it starts a nested download on the same table.
    const TransferLease lease{&m_bar, [&] {
                                  if (!m_table.InTransaction() || nested++ > 0)
                                      return;
                                  int32_t code = 0;
                                  nestedResult = DownloadResults(m_table, *m_survey, m_dm, TransferLease{}, code, nestedError);
                              }};
    ASSERT_TRUE(DownloadResults(m_table, *m_survey, m_dm, lease, m_code, m_error)) << m_error;
    EXPECT_EQ(nested, 3); // pumped at every progress step
    // The nested download is refused with a busy message, while the outer one stores all three
    // answers.
    EXPECT_FALSE(nestedResult);
    EXPECT_EQ(nestedError, "The answers table is busy with another download.");
    EXPECT_EQ(Keys(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(m_survey->AddResults().Added, 3);
    // The refused download never reached the service.
    EXPECT_EQ(m_service->Requests().size(), 1u);
}

TEST_F(ResultsDownloadTest, AnswersSentAgainAreStoredOnce)
{
    // Small replies are stored row by row, large ones in the background with the indexes
    // rebuilt at the end: both ways must pass over what the table holds.
    for (const int count : {3, 600}) {
        SCOPED_TRACE(count);
        ASSERT_TRUE(ResetResultsTable(m_table, *m_survey));
        ASSERT_TRUE(OpenResultsTable(m_table, *m_survey));
        std::vector<std::string> first;
        for (int key = 1; key <= count; ++key)
            first.push_back(Answer(key, key % 2));
        // The second reply repeats every answer, one of them twice, around one new answer.
        std::vector<std::string> again = first;
        again.push_back(Answer(count + 1, 0));
        again.push_back(Answer(2, 0));
        // The first reply carries its first answer twice itself.
        std::vector<std::string> firstReply = first;
        // Key 1 is repeated within the first reply, so Added is count, not count + 1.
        firstReply.push_back(Answer(1, 0));
        m_service->ScriptAnswers(kSurveyId, {AnswersDocument(firstReply, Stamp(2, 8)), AnswersDocument(again, Stamp(2, 8))});

        ASSERT_TRUE(Download()) << m_error;
        EXPECT_EQ(m_survey->AddResults().Added, count);
        ASSERT_TRUE(Download()) << m_error;
        EXPECT_EQ(m_survey->AddResults().Added, 1);
        // Resent answers count neither as address duplicates nor as errors; they are skipped
        // without a trace.
        EXPECT_EQ(m_survey->AddResults().DupIp + m_survey->AddResults().Errors, 0);

        std::vector<int32_t> expected;
        for (int key = 1; key <= count + 1; ++key)
            expected.push_back(key);
        EXPECT_EQ(Keys(), expected);
        EXPECT_EQ(m_survey->GetInteger(spTotalResponseCount), count + 1);
        // Each stored key adds exactly one choice, so the two counts sum to the number of rows.
        EXPECT_EQ(ChoiceCount(m_question, 0) + ChoiceCount(m_question, 1), count + 1);
    }
}

TEST_F(ResultsDownloadTest, TheLowestAndHighestSubmissionKeysAreStoredOnce)
{
    // The lowest key is the one the set of stored keys marks its free places with: it must be
    // told apart from them whether it comes while the set is still empty or after other keys.
    const struct {
        const char *what;
        std::vector<int32_t> sent;
        std::vector<int32_t> stored;
    } cases[] = {
        {"lowest first", {INT32_MIN, INT32_MAX}, {INT32_MIN, INT32_MAX}},
        {"highest first, each sent twice", {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ResetResultsTable(m_table, *m_survey));
        ASSERT_TRUE(OpenResultsTable(m_table, *m_survey));
        std::vector<std::string> answers;
        for (const int32_t key : c.sent)
            answers.push_back(Answer(key, 0));
        const std::string reply = AnswersDocument(answers, Stamp(2, 8));
        // The reply is sent twice; the second download must add nothing.
        m_service->ScriptAnswers(kSurveyId, {reply, reply});
        ASSERT_TRUE(Download()) << m_error;
        EXPECT_EQ(m_survey->AddResults().Added, static_cast<int>(c.stored.size()));
        ASSERT_TRUE(Download()) << m_error;
        EXPECT_EQ(m_survey->AddResults().Added, 0);
        EXPECT_EQ(Keys(), c.stored);
    }
}

TEST_F(ResultsDownloadTest, TwoProgramsDownloadingIntoOneTableStoreEachAnswerOnce)
{
    // A second program: its own document and its own connection to the same table file.
    auto otherSurvey = TZqSurvey4::CreateNew();
    // A separate document loaded from the same file, with its own connection to the table.
    otherSurvey->LoadFromFile(SurveyFile());
    AnswersTable otherTable;
    ASSERT_TRUE(OpenResultsTable(otherTable, *otherSurvey));
    const std::string reply = AnswersDocument({Answer(1, 0), Answer(2, 1), Answer(3, 1)}, Stamp(2, 8));
    // The third reply repeats key 3 and brings a new key, 4.
    m_service->ScriptAnswers(kSurveyId, {reply, reply, AnswersDocument({Answer(3, 1), Answer(4, 0)}, Stamp(2, 9))});

    ASSERT_TRUE(Download()) << m_error;
    int32_t code = 0;
    // The other program gets the second reply, which the table already holds. It adds nothing, yet
    // its total is 3, the table's rows.
    ASSERT_TRUE(DownloadResults(otherTable, *otherSurvey, m_dm, TransferLease{}, code, m_error)) << m_error;
    EXPECT_EQ(otherSurvey->AddResults().Added, 0);
    EXPECT_EQ(otherTable.RecordCount(), 3);
    EXPECT_EQ(otherSurvey->GetInteger(spTotalResponseCount), 3);

    ASSERT_TRUE(Download()) << m_error;
    // Only key 4 is new. Keys 1 and 4 chose choice 0 and keys 2 and 3 chose choice 1, giving 2 and
    // 2.
    EXPECT_EQ(m_survey->AddResults().Added, 1);
    EXPECT_EQ(Keys(), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(m_table.RecordCount(), 4);
    EXPECT_EQ(m_survey->GetInteger(spTotalResponseCount), 4);
    EXPECT_EQ(ChoiceCount(m_question, 0), 2);
    EXPECT_EQ(ChoiceCount(m_question, 1), 2);
}

TEST_F(ResultsDownloadTest, ATableThatHoldsAnAnswerTwiceStaysUsable)
{
    // As earlier versions could leave it.
    const int key = m_table.FieldByName("submissionkey");
    for (int i = 0; i < 2; ++i) {
        m_table.Append();
        // Two rows with key 5, written straight into the table.
        m_table.SetAsInteger(key, 5);
        m_table.Post();
    }
    m_table.Close();
    // Reopening must accept the duplicate; a resent key 5 is skipped and key 6 is added.
    ASSERT_TRUE(OpenResultsTable(m_table, *m_survey));
    m_service->ScriptAnswers(kSurveyId, {AnswersDocument({Answer(5, 0), Answer(6, 1)}, Stamp(2, 8))});
    ASSERT_TRUE(Download()) << m_error;
    EXPECT_EQ(Keys(), (std::vector<int32_t>{5, 5, 6}));
    // The total counts every row, both copies of key 5 included.
    EXPECT_EQ(m_survey->GetInteger(spTotalResponseCount), 3);
}

namespace {

// Counts the characters (code points) of well-formed UTF-8.
size_t Characters(const std::string &text)
{
    // UTF-8 continuation bytes have the form 10xxxxxx; every other byte starts one character.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

} // namespace

TEST_F(ResultsDownloadTest, ATextAnswerIsKeptAsTypedUpToItsLengthInCharacters)
{
    TZqQuestion4 *text = AddQuestion(Questions(), qsText);
    text->SetInteger(qpLength, 250);
    m_survey->SaveToFile(SurveyFile());
    ASSERT_TRUE(OpenResultsTable(m_table, *m_survey));
    // 250 characters in 292 bytes, as the page lets a respondent type them.
    std::string typed;
    for (int i = 0; i < 250; ++i)
        typed += i % 6 == 0 ? "\xC3\xB6" : "a";
    ASSERT_EQ(Characters(typed), 250u);
    ASSERT_EQ(std::count(typed.begin(), typed.end(), '\xB6'), 42);
    // Longer than the page allows: characters of four, two and three bytes in turn.
    auto mixed = [](int characters) {
        // Cycling 4-, 2- and 3-byte characters makes a cut on a byte count land inside a
        // character.
        const char *const kinds[] = {"\xF0\x9F\x98\x80", "\xC3\xA9", "\xE6\x97\xA5"};
        std::string out;
        for (int i = 0; i < characters; ++i)
            out += kinds[i % 3];
        return out;
    };
    // 260 characters exceed the length of 250. The stored text must be the first 250 characters:
    // 83 full cycles plus one 4-byte character, 751 bytes.
    const std::string tooLong = mixed(260), tooLongCut = mixed(250);

    m_service->ScriptAnswers(kSurveyId, {AnswersDocument({SimpleRow(1, "10.0.0.1", {{Field(text), typed}}),
                                                          SimpleRow(2, "10.0.0.2", {{Field(text), tooLong}})},
                                                         Stamp(2, 8))});
    ASSERT_TRUE(Download()) << m_error;
    const int column = m_table.FieldByName(Field(text));
    m_table.First();
    EXPECT_EQ(m_table.AsString(column), typed);
    const int64_t first = m_table.Bookmark();
    m_table.Next();
    EXPECT_EQ(m_table.AsString(column), tooLongCut);

    // Every view of the answers reads the table: the export, the copy and the report show it whole.
    const std::string csv = ReadFileBytes(ExportResultsToCSV(m_table, *m_survey, m_dir.file("answers")));
    EXPECT_NE(csv.find("," + typed + ","), std::string::npos);
    EXPECT_NE(csv.find("," + tooLongCut + ","), std::string::npos);
    EXPECT_NE(BuildResultsCopyText(m_table, *m_survey, {first}).find("\t" + typed + "\t"), std::string::npos);
    const std::string report = ReadFileBytes(BuildSummaryReport(m_table, *m_survey, false));
    EXPECT_NE(report.find(">" + typed + "<"), std::string::npos);
}

TEST_F(ResultsDownloadTest, AStoredCellOfTheWrongKindBlocksNeitherTheDownloadNorTheExport)
{
    TZqQuestion4 *date = AddQuestion(Questions(), qsDate);
    TZqQuestion4 *number = AddQuestion(Questions(), qsNumeric);
    m_survey->SaveToFile(SurveyFile());
    ASSERT_TRUE(OpenResultsTable(m_table, *m_survey));
    m_service->ScriptAnswers(kSurveyId, {AnswersDocument({Answer(1, 0), Answer(2, 1)}, Stamp(2, 8)),
                                         AnswersDocument({Answer(2, 1), Answer(3, 0)}, Stamp(2, 9))});
    ASSERT_TRUE(Download()) << m_error;

    // Text where a date or a number belongs, as a table changed by another program may hold it.
    auto physical = [this](const std::string &name) { return "c" + std::to_string(m_table.FieldByName(name)); };
    // Row 1 gets text in its received date, date and number cells; row 2 gets text as its
    // submission key.
    const std::string plant = "UPDATE answers SET " + physical("datercvd") + " = 'soon', " + physical(Field(date)) +
                              " = 'someday', " + physical(Field(number)) + " = 'many' WHERE id = 1;" +
                              "UPDATE answers SET " + physical("submissionkey") + " = 'n/a' WHERE id = 2;";
    // Closed first, so sqlite writes to the file without the table's own connection holding it.
    m_table.Close();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(ResultsTablePath(*m_survey).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, plant.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    ASSERT_TRUE(OpenResultsTable(m_table, *m_survey));

    // The row whose key cannot be read cannot keep a resent answer out; every new one is stored.
    ASSERT_TRUE(Download()) << m_error;
    // The second reply resends key 2, whose stored key can no longer be read, and brings key 3, so
    // both are added, giving 4 rows.
    EXPECT_EQ(m_survey->AddResults().Added, 2);
    EXPECT_EQ(m_table.RecordCount(), 4);

    const std::string csv = ReadFileBytes(ExportResultsToCSV(m_table, *m_survey, m_dir.file("answers")));
    // The export writes the planted text as it stands instead of failing on it.
    EXPECT_NE(csv.find(",soon,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",someday,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",many,"), std::string::npos) << csv;
}
