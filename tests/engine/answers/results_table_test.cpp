/*
 * Tests how a questionnaire's results table is built, opened, reset and repaired, and how the
 * document is kept in step with it. Each test builds questions with the fixture helpers, often
 * saves the document, then calls CreateResultsTable, OpenResultsTable or ResetResultsTable with an
 * error box that only records messages in boxes. The checks then cover the table's columns and
 * rows, the recorded messages, and the document both in memory and reloaded from SurveyFile.
 * Schema expectations are written as Col lists, so a mismatch prints every column's name, type and
 * size.
 */
#include "engine/answers/results_table.h"
#include "engine/answers/tallies.h"

#include <filesystem>
#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tests/engine/answers/answers_fixture.h"
#include "tests/support/sqlite_file.h"

namespace {

// A comparable snapshot of one column. Size stays 0 in expectations for types built without a
// size, such as dates, memos, floats and integers.
struct Col {
    std::string Name;
    TFieldType Type;
    int Size = 0;
    bool operator==(const Col &) const = default;
};

// gtest calls this to print a Col, so failed vector comparisons show each column as
// name:type:size.
void PrintTo(const Col &c, std::ostream *os)
{
    *os << c.Name << ":" << c.Type << ":" << c.Size;
}

// Keeps only name, type and size of each field definition, in order, so comparisons against
// expected Col lists check exactly these three.
std::vector<Col> Columns(const std::vector<TDBFieldDef> &defs)
{
    std::vector<Col> cols;
    for (const TDBFieldDef &d : defs)
        cols.push_back({d.Name, d.DataType, d.Size});
    return cols;
}

// Question columns sit between uniqueid/datercvd and remoteip/language/submissionkey/email.
// Expected schemas list them in this exact order, so a change to the fixed columns must be
// mirrored here.
std::vector<Col> WithFixedColumns(std::vector<Col> questionCols)
{
    std::vector<Col> all = {{"uniqueid", ftString, 50}, {"datercvd", ftDateTime}};
    all.insert(all.end(), questionCols.begin(), questionCols.end());
    all.push_back({"remoteip", ftString, 45});
    all.push_back({"language", ftString, 25});
    all.push_back({"submissionkey", ftInteger});
    all.push_back({"email", ftString, 250});
    return all;
}

// Adds a question of the given style as a sub-question of q, as data blocks use.
TZqQuestion4 *Sub(TZqQuestion4 *q, TZqQStyle style)
{
    return AddQuestion(q->GetSubQuestions(), style);
}

// name is passed to SCOPED_TRACE so a failure names the case.
struct SchemaCase {
    const char *name;
    // Adds the questions and returns the columns they must give.
    std::function<std::vector<Col>(TZqQuestionList4 *)> build;
};

// Each build runs on a fresh survey and returns the question columns in the order the table must
// hold them; WithFixedColumns wraps them.
const SchemaCase kSchemaCases[] = {
    {"no questions", [](TZqQuestionList4 *) { return std::vector<Col>{}; }},
    {"single select with comment and other",
     [](TZqQuestionList4 *l) {
         // A single-select answer becomes one string column of size 5; comment and other take
         // their lengths as sizes.
         TZqQuestion4 *q = AddChoiceQuestion(l, qsSingleSelect, "S", {"a", "b"});
         q->SetBoolean(qpIncludeComment, true);
         q->SetInteger(qpCommentLength, 200);
         q->SetBoolean(qpIncludeOther, true);
         q->SetInteger(qpOtherLength, 30);
         return std::vector<Col>{{Field(q), ftString, 5}, {Field(q, "Comment"), ftString, 200},
                                 {Field(q, "Other"), ftString, 30}};
     }},
    {"comment and other of length 0 hold any length",
     [](TZqQuestionList4 *l) {
         TZqQuestion4 *q = AddChoiceQuestion(l, qsSingleSelect, "S", {"a"});
         q->SetBoolean(qpIncludeComment, true);
         // A length of 0 switches comment and other to memo columns rather than strings of size 0.
         q->SetInteger(qpCommentLength, 0);
         q->SetBoolean(qpIncludeOther, true);
         q->SetInteger(qpOtherLength, 0);
         return std::vector<Col>{{Field(q), ftString, 5}, {Field(q, "Comment"), ftMemo}, {Field(q, "Other"), ftMemo}};
     }},
    {"multiple select: choices, comment, then other",
     [](TZqQuestionList4 *l) {
         TZqQuestion4 *q = AddChoiceQuestion(l, qsMultipleSelect, "M", {"a", "b"});
         q->SetBoolean(qpIncludeComment, true);
         q->SetInteger(qpCommentLength, 100);
         q->SetBoolean(qpIncludeOther, true);
         q->SetInteger(qpOtherLength, 40);
         TZqResponseList4 *r = q->GetResponses();
         // Order matters: one column per choice, then Comment, then a column under the question's
         // bare name, then Other.
         return std::vector<Col>{{Field(q, r->GetResponse(0)), ftString, 5}, {Field(q, r->GetResponse(1)), ftString, 5},
                                 {Field(q, "Comment"), ftString, 100}, {Field(q), ftString, 5},
                                 {Field(q, "Other"), ftString, 40}};
     }},
    {"text of length 0 and 80, date, numeric, hidden",
     [](TZqQuestionList4 *l) {
         // Text of length 0 gives a memo and length 80 a string of 80; date, numeric and hidden
         // give date, float and a 250-character string.
         TZqQuestion4 *t0 = AddQuestion(l, qsText);
         t0->SetInteger(qpLength, 0);
         TZqQuestion4 *t80 = AddQuestion(l, qsText);
         t80->SetInteger(qpLength, 80);
         TZqQuestion4 *d = AddQuestion(l, qsDate);
         TZqQuestion4 *n = AddQuestion(l, qsNumeric);
         TZqQuestion4 *h = AddQuestion(l, qsHidden);
         return std::vector<Col>{{Field(t0), ftMemo}, {Field(t80), ftString, 80}, {Field(d), ftDate},
                                 {Field(n), ftFloat}, {Field(h), ftString, 250}};
     }},
    {"rank order of length 3",
     [](TZqQuestionList4 *l) {
         TZqQuestion4 *q = AddChoiceQuestion(l, qsRankOrder, "R", {"a", "b", "c"});
         q->SetInteger(qpLength, 3);
         // Rank columns are integers named by position: _0, _1, _2.
         return std::vector<Col>{{Field(q, "_0"), ftInteger}, {Field(q, "_1"), ftInteger}, {Field(q, "_2"), ftInteger}};
     }},
    {"data block keeps text and date fields only",
     [](TZqQuestionList4 *l) {
         // Columns of a block's members are named under the block; the single-select member adds
         // nothing.
         TZqQuestion4 *b = AddQuestion(l, qsDataBlock);
         TZqQuestion4 *t = Sub(b, qsText);
         t->SetInteger(qpLength, 20);
         TZqQuestion4 *d = Sub(b, qsDate);
         Sub(b, qsSingleSelect);
         return std::vector<Col>{{Field(b, t), ftString, 20}, {Field(b, d), ftDate}};
     }},
    {"multiple-select matrix: comment, then a cell per row and choice",
     [](TZqQuestionList4 *l) {
         // Two rows by three choices give six cells after the comment, each suffixed with "_" and
         // the choice's ID, for seven columns in all.
         TZqQuestion4 *m = AddMatrix(l, mtMultipleSelect, "X", {"r1", "r2"}, {"a", "b", "c"});
         m->SetBoolean(qpIncludeComment, true);
         m->SetInteger(qpCommentLength, 10);
         std::vector<Col> cols{{Field(m, "Comment"), ftString, 10}};
         for (int i = 0; i < 2; ++i) {
             TZqQuestion4 *row = m->GetSubQuestions()->GetQuestion(i);
             for (int k = 0; k < 3; ++k)
                 cols.push_back({Field(m, row, "_" + std::to_string(m->GetResponses()->GetResponse(k)->GetID())),
                                 ftString, 5});
         }
         return cols;
     }},
    {"single-select matrix: a cell per row",
     [](TZqQuestionList4 *l) {
         // One column per row, named by matrix and row, with no per-choice cells.
         TZqQuestion4 *m = AddMatrix(l, mtSingleSelect, "X", {"r1", "r2"}, {"a", "b", "c"});
         TZqQuestionList4 *rows = m->GetSubQuestions();
         return std::vector<Col>{{Field(m, rows->GetQuestion(0)), ftString, 5}, {Field(m, rows->GetQuestion(1)), ftString, 5}};
     }},
    {"header and page break give none",
     [](TZqQuestionList4 *l) {
         AddQuestion(l, qsHtmlHeader);
         AddQuestion(l, qsPageBreak);
         return std::vector<Col>{};
     }},
    {"container members by their own style, under the container's name",
     [](TZqQuestionList4 *l) {
         // Members take columns by their own style but named under the container. A single-select
         // matrix inside a container is named by container, matrix and "_" plus the row's ID,
         // unlike the top-level form in the previous case. The numeric question after the
         // container keeps its own name.
         TZqQuestion4 *c = AddQuestion(l, qsContainer);
         TZqQuestion4 *m = AddMatrix(c->GetSubQuestions(), mtSingleSelect, "X", {"r1"}, {"a"});
         TZqQuestion4 *s = AddChoiceQuestion(c->GetSubQuestions(), qsSingleSelect, "S", {"a"});
         s->SetBoolean(qpIncludeOther, true);
         s->SetInteger(qpOtherLength, 30);
         TZqQuestion4 *t = AddQuestion(c->GetSubQuestions(), qsText);
         TZqQuestion4 *after = AddQuestion(l, qsNumeric);
         return std::vector<Col>{{Field(c, m, "_" + std::to_string(m->GetSubQuestions()->GetQuestion(0)->GetID())), ftString, 5},
                                 {Field(c, s), ftString, 5},
                                 {Field(c, s, "Other"), ftString, 30},
                                 {Field(c, t), ftMemo},
                                 {Field(after), ftFloat}};
     }},
};

class ResultsTableTest : public AnswersTest {
protected:
    // Collects every message handed to the error box; tests check both how many arrived and their
    // prefixes.
    std::vector<std::string> boxes;
    TErrorBox Box()
    {
        return [this](const std::string &m) { boxes.push_back(m); };
    }

    std::string SurveyFile() const { return m_dir.file("survey.zqx"); }

    // A document with answers counted and dates set, saved, with a table of two rows.
    TZqQuestion4 *MakeCountedSurvey()
    {
        // The counts, dates and saved file below are set by hand to agree with the two rows, so
        // later tests can detect when opening or resetting changes them.
        TZqQuestion4 *q = AddChoiceQuestion(Questions(), qsSingleSelect, "S", {"a", "b"});
        MakeTable();
        const std::string choice = std::to_string(q->GetResponses()->GetResponse(1)->GetID());
        // Both rows choose the second choice, so its count is 2 and the first choice's is 0.
        AddRow({{Field(q), choice}, {"remoteip", "10.0.0.1"}});
        AddRow({{Field(q), choice}, {"remoteip", "10.0.0.2"}});
        SetTableLastResponseDate(m_table, EncodeDate(2024, 2, 1));
        q->GetResponses()->GetResponse(1)->SetInteger(rpCount, 2);
        m_survey->SetInteger(spTotalResponseCount, 2);
        m_survey->SetDateTime(spLastResponseDate, EncodeDate(2024, 2, 1));
        // The table's last response date is Feb 1 and the document's download date Feb 2; tests
        // that reload the file see these values.
        m_survey->SetDateTime(spResponseDownloadDate, EncodeDate(2024, 2, 2));
        m_survey->SaveToFile(SurveyFile());
        return q;
    }
};

} // namespace

TEST_F(ResultsTableTest, SchemaFollowsEachQuestionStyle)
{
    // A new survey per case keeps questions from one case out of the next.
    for (const SchemaCase &c : kSchemaCases) {
        SCOPED_TRACE(c.name);
        auto survey = TZqSurvey4::CreateNew();
        const std::vector<Col> expected = WithFixedColumns(c.build(survey->GetQuestions()));
        // Checks the computed field list first, then that a created table holds the same schema.
        EXPECT_EQ(Columns(ResultTableFields(*survey)), expected);

        // The store keeps exactly that schema.
        survey->SaveToFile(m_dir.file("schema.zqx"));
        AnswersTable table;
        // On failure, the last recorded message is printed to show the store's reason.
        ASSERT_TRUE(CreateResultsTable(table, *survey, Box())) << (boxes.empty() ? "" : boxes.back());
        EXPECT_EQ(Columns(table.Fields()), expected);
    }
}

TEST_F(ResultsTableTest, OpenWithoutFileMakesEmptyTableAndZeroesTheDocument)
{
    TZqQuestion4 *q = MakeCountedSurvey();
    m_table.Close();
    // Removing the table file forces Open to create an empty one.
    std::filesystem::remove(ResultsTablePath(*m_survey));

    ASSERT_TRUE(OpenResultsTable(m_table, *m_survey, Box()));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(m_table.RecordCount(), 0);
    EXPECT_TRUE(std::filesystem::exists(ResultsTablePath(*m_survey)));

    auto saved = TZqSurvey4::CreateNew();
    saved->LoadFromFile(SurveyFile());
    // The saved document's totals, dates and per-choice count must all be zeroed to match the
    // empty table.
    EXPECT_EQ(saved->GetInteger(spTotalResponseCount), 0);
    EXPECT_EQ(saved->GetDateTime(spLastResponseDate), 0);
    EXPECT_EQ(saved->GetDateTime(spResponseDownloadDate), 0);
    EXPECT_EQ(ChoiceCount(saved->GetQuestions()->FindByID(q->GetID()), 1), 0);
}

TEST_F(ResultsTableTest, OpenAppendsColumnsOfQuestionsAddedLaterAndKeepsRows)
{
    MakeCountedSurvey();
    m_table.Close();
    // Added after the table was made, so its two choice columns are missing from the file.
    TZqQuestion4 *added = AddChoiceQuestion(Questions(), qsMultipleSelect, "M", {"x", "y"});

    ASSERT_TRUE(OpenResultsTable(m_table, *m_survey, Box()));
    EXPECT_EQ(m_table.RecordCount(), 2);
    const std::vector<TDBFieldDef> &fields = m_table.Fields();
    // The new columns are appended at the end in choice order, and the two existing rows stay.
    EXPECT_EQ(fields[fields.size() - 2].Name, Field(added, added->GetResponses()->GetResponse(0)));
    EXPECT_EQ(fields.back().Name, Field(added, added->GetResponses()->GetResponse(1)));
    EXPECT_EQ(fields.back().DataType, ftString);

    // The recount no longer stumbles over the new question.
    EXPECT_NO_THROW(RecountTallies(m_table, *m_survey, nullptr));
    EXPECT_EQ(m_survey->GetInteger(spTotalResponseCount), 2);
}

TEST_F(ResultsTableTest, OpenGivesAnOlderTableTheColumnsOfContainerMembers)
{
    TZqQuestion4 *box = AddQuestion(Questions(), qsContainer);
    TZqQuestion4 *member = AddChoiceQuestion(box->GetSubQuestions(), qsSingleSelect, "S", {"a", "b"});
    m_survey->SaveToFile(SurveyFile());
    // A table made when members had no columns: only the fixed ones.
    std::vector<TDBFieldDef> fixed;
    // A prefix test on names: every column starting with "zqb" is dropped, leaving the fixed
    // columns only.
    for (const TDBFieldDef &def : ResultTableFields(*m_survey))
        if (def.Name.rfind("zqb", 0) != 0)
            fixed.push_back(def);
    m_table.Create(ResultsTablePath(*m_survey), fixed);
    m_table.Append();
    // One row with uniqueid "old" shows that rows survive the added member column.
    m_table.SetAsString(m_table.FieldByName("uniqueid"), "old");
    m_table.Post();
    m_table.Close();

    ASSERT_TRUE(OpenResultsTable(m_table, *m_survey, Box()));
    EXPECT_EQ(m_table.RecordCount(), 1);
    EXPECT_EQ(m_table.Fields().back().Name, Field(box, member));
    EXPECT_NO_THROW(RecountTallies(m_table, *m_survey, nullptr));
}

TEST_F(ResultsTableTest, ATableHoldsAsManyAnswerFieldsAsAllowedAndNoMore)
{
    TZqQuestion4 *rank = AddQuestion(Questions(), qsRankOrder);
    // A rank question of this length uses exactly the maximum number of answer fields.
    rank->SetInteger(qpLength, MaxAnswerFieldCount());
    EXPECT_EQ(AnswerFieldCount(*m_survey), MaxAnswerFieldCount());
    m_survey->SaveToFile(SurveyFile());
    ASSERT_TRUE(CreateResultsTable(m_table, *m_survey, Box())) << (boxes.empty() ? "" : boxes.back());
    // A row written to the last-but-one limit table proves the full-width table is usable.
    AddRow({{Field(rank, "_0"), "1"}, {"uniqueid", "u"}});
    EXPECT_EQ(m_table.RecordCount(), 1);

    m_table.Close();
    // One field over the limit, and creation must fail.
    rank->SetInteger(qpLength, MaxAnswerFieldCount() + 1);
    EXPECT_FALSE(CreateResultsTable(m_table, *m_survey, Box()));
}

TEST_F(ResultsTableTest, ResetEmptiesTableThenZeroesAndSavesTheDocument)
{
    TZqQuestion4 *q = MakeCountedSurvey();
    // After reset the table stays open and empty, the in-memory choice count is 0, and the saved
    // document is zeroed.
    ASSERT_TRUE(ResetResultsTable(m_table, *m_survey, Box()));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(m_table.Active());
    EXPECT_EQ(m_table.RecordCount(), 0);
    EXPECT_EQ(ChoiceCount(q, 1), 0);

    auto saved = TZqSurvey4::CreateNew();
    saved->LoadFromFile(SurveyFile());
    EXPECT_EQ(saved->GetInteger(spTotalResponseCount), 0);
    EXPECT_EQ(saved->GetDateTime(spLastResponseDate), 0);
}

TEST_F(ResultsTableTest, FailedResetReportsFailureAndLeavesTableAndDocumentAlone)
{
    TZqQuestion4 *q = MakeCountedSurvey();
    const std::string before = ReadFileBytes(SurveyFile());
    // The new table cannot be written where the store prepares it.
    const std::string blocker = ResultsTablePath(*m_survey) + ".new";
    // A non-empty directory sits where the new table file would be written, so creating it fails.
    std::filesystem::create_directories(blocker + "/x");

    EXPECT_FALSE(ResetResultsTable(m_table, *m_survey, Box()));
    ASSERT_EQ(boxes.size(), 1u);
    // The message starts with this fixed text, two CR-LF pairs, then the store's error.
    EXPECT_EQ(boxes[0].rfind("Could not create the local results table. The following error was returned: \r\n\r\n", 0), 0u);
    // The saved file, the in-memory counts and date, and the open two-row table must all be
    // untouched.
    EXPECT_EQ(ReadFileBytes(SurveyFile()), before);
    EXPECT_EQ(ChoiceCount(q, 1), 2);
    EXPECT_EQ(m_survey->GetDateTime(spLastResponseDate), EncodeDate(2024, 2, 1));
    ASSERT_TRUE(m_table.Active());
    EXPECT_EQ(m_table.RecordCount(), 2);
}

TEST_F(ResultsTableTest, OpenBringsTheDocumentInLineWithItsTable)
{
    TZqQuestion4 *q = MakeCountedSurvey();
    // A download committed a third row and a newer date, and the program ended before the
    // document was saved.
    m_table.StartTransaction();
    // The third row picks the first choice and the table's date moves to Mar 1; the document on
    // disk still says 2 answers and Feb 1.
    AddRow({{Field(q), std::to_string(q->GetResponses()->GetResponse(0)->GetID())}, {"remoteip", "10.0.0.3"}});
    SetTableLastResponseDate(m_table, EncodeDate(2024, 3, 1));
    m_table.Commit();
    m_table.Close();

    auto reopened = TZqSurvey4::CreateNew();
    reopened->LoadFromFile(SurveyFile());
    // Opening recounts from the table: 3 in total, 1 for the first choice and 2 for the second,
    // with the table's date.
    ASSERT_TRUE(OpenResultsTable(m_table, *reopened, Box()));
    EXPECT_EQ(reopened->GetDateTime(spLastResponseDate), EncodeDate(2024, 3, 1));
    EXPECT_EQ(reopened->GetInteger(spTotalResponseCount), 3);
    TZqQuestion4 *rq = reopened->GetQuestions()->FindByID(q->GetID());
    EXPECT_EQ(ChoiceCount(rq, 0), 1);
    EXPECT_EQ(ChoiceCount(rq, 1), 2);

    auto saved = TZqSurvey4::CreateNew();
    saved->LoadFromFile(SurveyFile());
    // The newer date must also reach the saved file.
    EXPECT_EQ(saved->GetDateTime(spLastResponseDate), EncodeDate(2024, 3, 1));
}

TEST_F(ResultsTableTest, CodePlantedInTheTableIsRemovedAndTheUserTold)
{
    MakeCountedSurvey();
    m_table.Close();
    sqlite3 *db = nullptr;
    // The table is edited through SQLite directly, outside the store.
    ASSERT_EQ(sqlite3_open(ResultsTablePath(*m_survey).c_str(), &db), SQLITE_OK);
    // A trigger, and a CHECK rule that fails whenever it is evaluated.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TRIGGER wipe AFTER INSERT ON answers BEGIN DELETE FROM answers; END;"
                               "PRAGMA writable_schema=ON;"
                               "UPDATE sqlite_schema SET sql = substr(sql, 1, length(sql) - 1) || "
                               "', CHECK (abs(-9223372036854775808)))' WHERE name = 'answers';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    ASSERT_TRUE(OpenResultsTable(m_table, *m_survey, Box()));
    // A single message names both the trigger and the CHECK rule.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("trigger \"wipe\""), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("CHECK rule in table \"answers\""), std::string::npos) << boxes[0];
    // The next answer to arrive takes nothing with it.
    AddRow({{"remoteip", "10.0.0.3"}});
    EXPECT_EQ(m_table.RecordCount(), 3);
}

// The column list lost rows, or another program added a column of its own: the answers in the
// columns the list does not name stay, the table is refused and the user is not told that the
// answers are as they were.
TEST_F(ResultsTableTest, ATableWithColumnsItsListDoesNotNameIsLeftAsItWas)
{
    // Each case leaves the table with a column its column list does not name: either entries from
    // position 3 on are deleted, or a notes column is added and filled for row 1.
    const std::pair<const char *, const char *> cases[] = {
        {"ListLostRows", "DELETE FROM tavlo_columns WHERE position >= 3"},
        {"ColumnAdded", "ALTER TABLE answers ADD COLUMN notes TEXT; UPDATE answers SET notes = 'call back' WHERE id = 1"},
    };
    MakeCountedSurvey();
    m_table.Close();
    const std::string path = ResultsTablePath(*m_survey);
    // Restoring these bytes before each case keeps the cases independent.
    const std::string good = ReadFileBytes(path);
    for (const auto &[name, sql] : cases) {
        SCOPED_TRACE(name);
        boxes.clear();
        WriteFileBytes(path, good);
        RunSql(path, sql);
        // Taken after tampering, so the check is that a refused open writes nothing to the file.
        const std::string before = ReadFileBytes(path);

        EXPECT_FALSE(OpenResultsTable(m_table, *m_survey, Box()));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("holds a column that its list of columns does not name"), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find("The file was left as it was."), std::string::npos) << boxes[0];
        // The message must not call the file damaged or claim the answers are as they were.
        EXPECT_EQ(boxes[0].find("damaged"), std::string::npos) << boxes[0];
        EXPECT_EQ(boxes[0].find("as they were"), std::string::npos) << boxes[0];
        EXPECT_TRUE(ReadFileBytes(path) == before) << "the table file changed";
    }
}

// Opening the table may save the document (a table made anew, or a document behind its table).
// When the document cannot be saved (a read-only questionnaire) the answers are still there to
// show; the failed save is reported on its own.
TEST_F(ResultsTableTest, ADocumentThatCannotBeSavedStillShowsItsAnswers)
{
    struct Case {
        const char *name;
        bool keepTable;  // else the table file is missing and is made anew
        int rows;
    };
    // With the table kept there are 2 rows; without it the table is made anew and is empty. Either
    // way opening wants to save the document.
    for (const Case &c : {Case{"DocumentBehindItsTable", true, 2}, Case{"NewTable", false, 0}}) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // Clearing first stops the second pass from adding a second question beside the first.
        Questions()->Clear();
        MakeCountedSurvey();
        // Making the table's date newer than the document's Feb 1 leaves the document behind its
        // table.
        SetTableLastResponseDate(m_table, EncodeDate(2024, 3, 1));
        m_table.Close();
        if (!c.keepTable)
            std::filesystem::remove(ResultsTablePath(*m_survey));
        auto reopened = TZqSurvey4::CreateNew();
        reopened->LoadFromFile(SurveyFile());
        // Nothing can be saved under the document's name now, whoever the user is.
        std::filesystem::remove(SurveyFile());
        // A directory with a child occupies the document's path, so saving fails.
        std::filesystem::create_directories(SurveyFile() + "/x");

        // Open still succeeds and shows the rows, reporting only the failed save.
        EXPECT_TRUE(OpenResultsTable(m_table, *reopened, Box()));
        ASSERT_TRUE(m_table.Active());
        EXPECT_EQ(m_table.RecordCount(), c.rows);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].rfind("The answers are shown, but the questionnaire could not be saved. "
                                 "The following error was returned: \r\n\r\n", 0),
                  0u)
            << boxes[0];
        m_table.Close();
        // Removes the blocking directory so the next pass can save the document again.
        std::filesystem::remove_all(SurveyFile());
    }
}

TEST_F(ResultsTableTest, DamagedTableFileIsReported)
{
    MakeCountedSurvey();
    m_table.Close();
    // Plain text replaces the table file, so opening it fails.
    WriteFileBytes(ResultsTablePath(*m_survey), "not a table at all");
    EXPECT_FALSE(OpenResultsTable(m_table, *m_survey, Box()));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Could not open the results table for this form. The following error was returned: \r\n\r\n", 0),
              0u);
    // After the failed open, exactly one message starts with this prefix, and the table is left
    // closed.
    EXPECT_FALSE(m_table.Active());
}
