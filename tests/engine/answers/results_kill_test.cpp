// A download whose process is killed (SIGKILL) in the middle of loading the answers must leave
// the table and the document as the last finished download left them, and the next download
// must add every answer exactly once.

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/answers/results_download.h"
#include "engine/answers/results_table.h"
#include "engine/service/data_module.h"
#include "foundation/scrambler.h"
#include "platform/answers_table.h"
#include "questionnaire/survey.h"
#include "tests/engine/answers/results_fixture.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_dir.h"

namespace {

const char *const kEmail = "owner@example.org";
const char *const kPassword = "secret";
const int kSurveyId = 5;
// Large enough that the child's callback sees at least 100 rows in the open transaction before the
// download finishes.
const int kLaterAnswers = 500;

// Keys run from firstKey to firstKey + count - 1. Each address comes from its key: for key 260,
// 260 / 250 = 1 and 260 % 250 = 10, which gives 10.1.1.10.
std::string AnswersFrom(int firstKey, int count, const std::string &lastUpdate)
{
    std::vector<std::string> rows;
    for (int k = firstKey; k < firstKey + count; ++k)
        rows.push_back(SimpleRow(k, "10.1." + std::to_string(k / 250) + "." + std::to_string(k % 250)));
    return AnswersDocument(rows, lastUpdate);
}

std::unique_ptr<ServiceDouble> StartService(const std::string &answers)
{
    auto service = std::make_unique<ServiceDouble>();
    service->AddAccount(kEmail, kPassword);
    // Scripts the given answers first and then an empty answers document, in that order.
    service->ScriptAnswers(kSurveyId, {answers, AnswersDocument({})});
    return service;
}

std::unique_ptr<TZqSurvey4> LoadSurvey(const std::string &file, const ServiceDouble &service)
{
    auto survey = TZqSurvey4::CreateNew();
    survey->LoadFromFile(file);
    // Points the reloaded survey at this double's base URL, so its requests reach the double.
    survey->SetString(spServerUrl, service.BaseUrl());
    return survey;
}

std::vector<int32_t> Keys(AnswersTable &table)
{
    std::vector<int32_t> keys;
    const int index = table.FieldByName("submissionkey");
    // Collects submissionkey values in the order the table returns its rows.
    for (table.First(); !table.Eof(); table.Next())
        keys.push_back(table.AsInteger(index));
    return keys;
}

std::vector<int32_t> Range(int first, int last)
{
    std::vector<int32_t> keys;
    for (int k = first; k <= last; ++k)
        keys.push_back(k);
    return keys;
}

// The child: downloads the later answers and, once a good part of them sits in the open
// transaction, tells the parent and waits to be killed. Never returns.
[[noreturn]] void RunChild(const std::string &surveyFile, const std::string &laterAnswers, int signalFd)
{
    try {
        auto service = StartService(laterAnswers);
        auto survey = LoadSurvey(surveyFile, *service);
        AnswersTable table;
        if (!OpenResultsTable(table, *survey))
            _exit(2);
        TdmMain dm;
        // Until a transaction is open with at least 100 rows, the callback just returns. It then
        // writes one byte to the pipe and pauses forever, so the kill arrives while those rows are
        // still uncommitted. If the write fails, the child exits with 3.
        const TransferLease lease{nullptr, [&] {
                                      if (!table.InTransaction() || table.RecordCount() < 100)
                                          return;
                                      const char byte = 'k';
                                      if (write(signalFd, &byte, 1) != 1)
                                          _exit(3);
                                      for (;;)
                                          pause();
                                  }};
        int32_t code = 0;
        std::string error;
        DownloadResults(table, *survey, dm, lease, code, error);
    } catch (...) {
    }
    // _exit skips atexit handlers and stdio flushing, so the child never runs the test framework's
    // exit work. Swallowing exceptions above makes sure the child always ends here.
    _exit(4); // the download ended without reaching the kill point
}

} // namespace

TEST(ResultsKillTest, KilledDownloadLeavesTableAndDocumentForACleanRetry)
{
    TempDir dir;
    const std::string surveyFile = dir.file("survey.zqx");
    {
        auto survey = TZqSurvey4::CreateNew();
        survey->SetID(kSurveyId);
        survey->SetString(spUserId, kEmail);
        survey->SetString(spUserPassword, ScrambleText(kPassword, "qk8"));
        survey->SaveToFile(surveyFile);
    }
    // A finished download of three answers.
    {
        auto service = StartService(AnswersFrom(1, 3, "20240302080000"));
        auto survey = LoadSurvey(surveyFile, *service);
        AnswersTable table;
        ASSERT_TRUE(OpenResultsTable(table, *survey));
        TdmMain dm;
        int32_t code = 0;
        std::string error;
        ASSERT_TRUE(DownloadResults(table, *survey, dm, TransferLease{}, code, error)) << error;
    }
    // The document's bytes after the finished download. After the kill they must be unchanged.
    const std::string documentBefore = ReadFileBytes(surveyFile);
    const std::string laterAnswers = AnswersFrom(4, kLaterAnswers, "20240303080000");

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        RunChild(surveyFile, laterAnswers, fds[1]);
    }
    // The parent closes its copy of the write end, so read returns 0 instead of blocking if the
    // child exits without signalling.
    close(fds[1]);
    char byte = 0;
    const ssize_t got = read(fds[0], &byte, 1);
    close(fds[0]);
    // Kills and reaps the child even if read returned 0. Then the exit status tells whether it
    // stopped with 2, 3 or 4.
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(got, 1) << "the child ended before the kill point, exit code " << WEXITSTATUS(status);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(WTERMSIG(status), SIGKILL);

    EXPECT_EQ(ReadFileBytes(surveyFile), documentBefore);
    auto service = StartService(laterAnswers);
    auto survey = LoadSurvey(surveyFile, *service);
    AnswersTable table;
    ASSERT_TRUE(OpenResultsTable(table, *survey));
    // None of the killed transaction's rows remain in the table.
    EXPECT_EQ(Keys(table), Range(1, 3));
    EXPECT_EQ(survey->GetDateTime(spLastResponseDate), StampToDateTime("20240302080000"));

    TdmMain dm;
    int32_t code = 0;
    std::string error;
    ASSERT_TRUE(DownloadResults(table, *survey, dm, TransferLease{}, code, error)) << error;
    // The retry asks for answers newer than the stamp of the last finished download.
    EXPECT_EQ(service->Requests().back().Query.at("lastupdate"), "20240302080000");
    // Keys 1 to 503, each exactly once.
    EXPECT_EQ(Keys(table), Range(1, 3 + kLaterAnswers));
    EXPECT_EQ(survey->GetInteger(spTotalResponseCount), 3 + kLaterAnswers);
}
