/*
 * Checks TSurveyList, which gathers questionnaires from the .zqx files of a folder and from an
 * account's server list into one set of entries. ScanLocalSurveys reads a folder: published files
 * with the same id become one entry, every draft stays separate, and files that fail to load are
 * skipped with their names added to an error vector. MergeServerList then folds in the server's
 * surveys, updating matching local entries and copying account values into TMainSettings.
 * SortedSent and SortedDrafts return entries ordered by a column and a direction. The helper
 * writes real files through the questionnaire model.
 */
#include <string>

#include <gtest/gtest.h>

#include "app/core/main_settings.h"
#include "app/core/survey_list.h"
#include "app/service/tavlo_service.h"
#include "questionnaire/survey.h"
#include "tests/support/temp_dir.h"

namespace {

// Writes one questionnaire file: id -1 makes a draft, any other id a published one.
void WriteSurvey(const std::string &fileName, int id, const std::string &title, int replies = 0,
                 const std::string &url = "")
{
    auto doc = TZqSurvey4::CreateNew();
    doc->SetID(id);
    doc->SetLanguageString(spTitle, title);
    doc->SetString(spSurveyUrl, url);
    doc->SetInteger(spTotalResponseCount, replies);
    // Only published files get a sent date, so the scan can tell them from drafts by more than the
    // id.
    if (id != -1)
        doc->SetDateTime(spPublishedDate, EncodeDate(2024, 3, 4));
    doc->SaveToFile(fileName);
}

// Titles turns entries into their titles so an order can be compared in one expectation.
std::vector<std::string> Titles(const TSurveyList::Entries &entries)
{
    std::vector<std::string> titles;
    for (const auto &e : entries)
        titles.push_back(e->Title);
    return titles;
}

TEST(SurveyList, SameIdMergesDraftsStaySeparate)
{
    TempDir tmp;
    WriteSurvey(tmp.file("a.zqx"), 7, "Sent", 3, "http://x/a.htm");
    // This file has the same id 7 as a.zqx. The merged entry must report 9 replies, which is this
    // file's count.
    WriteSurvey(tmp.file("b.zqx"), 7, "Sent copy", 9, "http://x/b.htm");
    // An empty title is listed as "(Untitled)".
    WriteSurvey(tmp.file("c.zqx"), -1, "");
    WriteSurvey(tmp.file("d.zqx"), -1, "Draft");
    // A non-.zqx file is ignored. Four questionnaires give three entries: one merged entry and two
    // drafts.
    WriteFileBytes(tmp.file("notes.txt"), "not a questionnaire");

    TSurveyList list;
    std::vector<std::string> errors;
    // The flag is true for a first scan. The rescan below passes false, and there the server
    // entries survive.
    list.ScanLocalSurveys(tmp.path().string(), true, errors);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(list.Count(), 3);
    const TLocalLumSurvey &sent = list[list.IndexOfSurveyId(7)];
    EXPECT_EQ(sent.Replies, 9);
    EXPECT_NE(sent.DateSent, 0);
    EXPECT_NE(sent.DateSaved, 0);
    // Column 0 sorts by title. Ascending, "(Untitled)" comes before "Draft".
    EXPECT_EQ(Titles(list.SortedDrafts(0, true)), (std::vector<std::string>{"(Untitled)", "Draft"}));
}

TEST(SurveyList, DamagedFileIsSkippedAndReported)
{
    TempDir tmp;
    WriteSurvey(tmp.file("good.zqx"), -1, "Good");
    // The XML is left unclosed so that loading this file fails.
    WriteFileBytes(tmp.file("bad.zqx"), "<zqsurvey><unclosed>");
    TSurveyList list;
    std::vector<std::string> errors;
    list.ScanLocalSurveys(tmp.path().string(), true, errors);
    EXPECT_EQ(list.Count(), 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("bad.zqx"), std::string::npos);
}

TEST(SurveyList, LocalRescanKeepsServerEntries)
{
    TempDir tmp;
    WriteSurvey(tmp.file("d.zqx"), -1, "Draft");
    TSurveyList list;
    std::vector<std::string> errors;
    list.ScanLocalSurveys(tmp.path().string(), true, errors);

    ZqPerson person;
    // TavloQuestionLimit 25 ends up in settings.QuestionLimit.
    person.TavloQuestionLimit = 25;
    ZqSubAccount sub;
    sub.SubAccountId = "main";
    sub.SAIdent = 11;
    ZqSurveyInfo info;
    info.SurveyId = 40;
    info.Title = "Remote";
    info.DateCreated = "2024-05-06T07:08:09";
    info.ResponseCount = 4;
    info.SurveyUrl = "http://x/r.htm";
    sub.SurveyInfoList.push_back(info);
    person.SubAccountList.push_back(sub);
    TMainSettings settings;
    list.MergeServerList(person, settings);
    EXPECT_EQ(settings.SubAccount, "main");
    EXPECT_EQ(settings.SubAccountIdent, 11);
    EXPECT_EQ(settings.QuestionLimit, 25);
    ASSERT_EQ(list.Count(), 2);
    const TLocalLumSurvey &remote = list[list.IndexOfSurveyId(40)];
    // An entry known only from the server has no file name.
    EXPECT_TRUE(remote.FileName.empty());
    EXPECT_EQ(remote.Replies, 4);
    // DateSent is taken from the server's DateCreated text.
    EXPECT_NE(remote.DateSent, 0);

    list.ScanLocalSurveys(tmp.path().string(), false, errors);
    EXPECT_EQ(list.Count(), 2);
    // The sent list holds only the remote entry; the draft is not part of it.
    EXPECT_EQ(list.SortedSent(1, false).size(), 1u);
}

TEST(SurveyList, ServerDataUpdatesALocalFileButKeepsItsPath)
{
    TempDir tmp;
    WriteSurvey(tmp.file("s.zqx"), 5, "Old title", 1);
    TSurveyList list;
    std::vector<std::string> errors;
    list.ScanLocalSurveys(tmp.path().string(), true, errors);
    ZqPerson person;
    ZqSubAccount sub;
    ZqSurveyInfo info;
    info.SurveyId = 5;
    info.Title = "New title";
    info.ResponseCount = 6;
    info.DateCreated = "2024-05-06T07:08:09";
    sub.SurveyInfoList.push_back(info);
    person.SubAccountList.push_back(sub);
    TMainSettings settings;
    list.MergeServerList(person, settings);
    ASSERT_EQ(list.Count(), 1);
    // The server's title and reply count replace the file's, but the entry still points at the
    // local file.
    EXPECT_EQ(list[0].FileName, tmp.file("s.zqx"));
    EXPECT_EQ(list[0].Title, "New title");
    EXPECT_EQ(list[0].Replies, 6);
}

TEST(SurveyList, AccountWithoutSubAccountChangesNothing)
{
    TSurveyList list;
    TMainSettings settings;
    settings.SubAccount = "kept";
    list.MergeServerList(ZqPerson{}, settings);
    EXPECT_EQ(settings.SubAccount, "kept");
    // QuestionLimit keeps its default of 5 because no sub-account was given.
    EXPECT_EQ(settings.QuestionLimit, 5);
    EXPECT_EQ(list.Count(), 0);
}

TEST(SurveyList, DefaultOrderShowsNewestFirst)
{
    TSurveyList list;
    ZqPerson person;
    ZqSubAccount sub;
    for (auto [id, title, date] : {std::tuple{1, "older", "2023-01-01T00:00:00"},
                                   std::tuple{2, "newest", "2024-06-01T00:00:00"},
                                   std::tuple{3, "middle", "2024-01-01T00:00:00"}}) {
        ZqSurveyInfo info;
        info.SurveyId = id;
        info.Title = title;
        info.DateCreated = date;
        // Replies equal the id here so that sorting by column 2 can be traced. Column 2 ascending
        // gives 1, 2, 3, that is older, newest, middle. Column 1 descending sorts by date newest
        // first.
        info.ResponseCount = id;
        sub.SurveyInfoList.push_back(info);
    }
    person.SubAccountList.push_back(sub);
    TMainSettings settings;
    list.MergeServerList(person, settings);
    EXPECT_EQ(Titles(list.SortedSent(1, false)), (std::vector<std::string>{"newest", "middle", "older"}));
    EXPECT_EQ(Titles(list.SortedSent(2, true)), (std::vector<std::string>{"older", "newest", "middle"}));
    EXPECT_EQ(Titles(list.SortedSent(0, true)), (std::vector<std::string>{"middle", "newest", "older"}));
}

}  // namespace
