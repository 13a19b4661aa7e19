/*
 * Tests for the answers loader, which reads an answers document and writes each accepted row into
 * the survey's answers table. Answers are sent to the loader either as a whole string through
 * Parse or in chunks through Feed and then Finish. Afterwards the tests read the survey's
 * AddResults counters, the table's columns, and the loader's StatusCode, ErrorMessage and
 * LastUpdate. Choice counts reach the questions only when ApplyTallies or RecountTallies runs. The
 * fixture runs each load inside one table transaction and commits it even when parsing fails, so
 * the rows stored before a failure can still be counted.
 */
#include "engine/answers/results_loader.h"

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "engine/answers/results_table.h"
#include "engine/answers/tallies.h"
#include "engine/questionnaires/questionnaire_template.h"
#include "tests/support/temp_dir.h"
#include "tests/engine/answers/answers_fixture.h"
#include "tests/engine/answers/results_fixture.h"

namespace {

class ResultsLoaderTest : public AnswersTest {
protected:
    // Kept as a member so a test can still ask for ErrorMessage, StatusCode or tallies after Load
    // returns. Each Load replaces the loader from the previous call.
    std::unique_ptr<TSAXResultsHandlerDataSet> m_loader;

    bool Load(const std::string &xml, IProgressDisplay *bar = nullptr, std::function<void()> pump = {})
    {
        // The tests close the table between cases, so the next Load starts on a freshly made,
        // empty table.
        if (!m_table.Active())
            MakeTable();
        m_loader = std::make_unique<TSAXResultsHandlerDataSet>(*m_survey, m_table, bar, std::move(pump));
        m_table.StartTransaction(); // one file write for the whole document
        const bool ok = m_loader->Parse(xml);
        // The commit runs whether or not Parse succeeded, so rows stored before a failure stay in
        // the table. The large-document cases count exactly those rows.
        m_table.Commit();
        return ok;
    }

    // Loads a document whose body is Inner (no rows), wrapped in a root element.
    bool LoadBody(const std::string &inner) { return Load("<results>" + inner + "</results>"); }

    // Column values of every row, in row order.
    std::vector<std::string> ColumnValues(const std::string &column)
    {
        std::vector<std::string> values;
        const int index = m_table.FieldByName(column);
        // Leaves the table's cursor at Eof, so the next reader has to call First again.
        for (m_table.First(); !m_table.Eof(); m_table.Next())
            values.push_back(m_table.AsString(index));
        return values;
    }
};

// ---- acceptance rules -----------------------------------------------------------------------

struct AcceptanceCase {
    const char *name;
    // Each entry is a survey boolean property index. The case's survey turns each one on before
    // loading.
    std::vector<int> flags; // survey properties set to True
    // Entries are added to the survey's IP address list. They only matter when spLimitIpAccess is
    // among the flags.
    std::vector<std::string> allowed;
    std::vector<std::string> rows;
    // All seven counters must match, and the table must end with exactly Added rows.
    TZqAddResults4 expected;
};

// The arguments follow the same order in which Describe prints the counters.
TZqAddResults4 Counters(int added, int dupIp, int blocked, int dupUnique, int dupEmail, int noAddr, int errors)
{
    TZqAddResults4 c;
    c.Added = added;
    c.DupIp = dupIp;
    c.IpBlocked = blocked;
    c.DupUniqueId = dupUnique;
    c.DupEmail = dupEmail;
    c.NoRemoteAddr = noAddr;
    c.Errors = errors;
    return c;
}

// Unlike SimpleRow, this adds no uniqueid or remoteaddr of its own, so a case can leave either one
// out or make it empty.
std::string Row(int key, std::vector<AnswerValue> values)
{
    return AnswerRow("20240301120000", std::to_string(key), values);
}

// Ten characters longer than the 50-character uniqueid column, so the second of two equal ids is
// only caught if the comparison uses the cut, stored value.
const std::string kLongId(60, 'u');
const std::string kLongAddress = "2001:0db8:85a3:0000:0000:8a2e:0370:7334:ffff:1234"; // 49 characters

const AcceptanceCase kAcceptanceCases[] = {
    {"no rules: everything with an address is added", {}, {},
     {SimpleRow(1, "10.0.0.1"), SimpleRow(2, "10.0.0.1")}, Counters(2, 0, 0, 0, 0, 0, 0)},
    {"a blocked address rejects the row, values before and after it too", {spLimitIpAccess}, {"10.0.0.1"},
     {Row(1, {{"uniqueid", "a"}, {"remoteaddr", "10.9.9.9"}, {"renderlang", "en"}}), SimpleRow(2, "10.0.0.1")},
     Counters(1, 0, 1, 0, 0, 0, 0)},
    {"limited access with an empty list blocks every address", {spLimitIpAccess}, {},
     {SimpleRow(1, "10.0.0.1"), SimpleRow(2, "10.0.0.2")}, Counters(0, 0, 2, 0, 0, 0, 0)},
    {"an empty address counts as missing, not as blocked", {spLimitIpAccess, spOneResponsePerIp}, {"10.0.0.1"},
     {Row(1, {{"remoteaddr", ""}}), Row(2, {{"remoteaddr", " "}})}, Counters(0, 0, 0, 0, 0, 2, 0)},
    {"a row without an address is dropped whatever the previous row carried", {}, {},
     {SimpleRow(1, "10.0.0.1"), Row(2, {{"uniqueid", "b"}})}, Counters(1, 0, 0, 0, 0, 1, 0)},
    {"one answer per address; a prefix is another address", {spOneResponsePerIp}, {},
     {SimpleRow(1, "10.0.0.1"), SimpleRow(2, "10.0.0.1"), SimpleRow(3, "10.0.0.12")},
     Counters(2, 1, 0, 0, 0, 0, 0)},
    {"a long address is still found in its stored form", {spOneResponsePerIp}, {},
     {SimpleRow(1, kLongAddress), SimpleRow(2, kLongAddress)}, Counters(1, 1, 0, 0, 0, 0, 0)},
    {"one answer per unique id, ignoring letter case", {spOneResponsePerUniqueId}, {},
     {Row(1, {{"uniqueid", "Ann@X.org"}, {"remoteaddr", "1.1.1.1"}}),
      Row(2, {{"uniqueid", "ann@x.ORG"}, {"remoteaddr", "1.1.1.2"}})},
     Counters(1, 0, 0, 1, 0, 0, 0)},
    {"a long unique id is still found in its stored form", {spOneResponsePerUniqueId}, {},
     {Row(1, {{"uniqueid", kLongId}, {"remoteaddr", "1.1.1.1"}}), Row(2, {{"uniqueid", kLongId}, {"remoteaddr", "1.1.1.2"}})},
     Counters(1, 0, 0, 1, 0, 0, 0)},
    {"empty unique ids are not duplicates of one another", {spOneResponsePerUniqueId}, {},
     {Row(1, {{"uniqueid", ""}, {"remoteaddr", "1.1.1.1"}}), Row(2, {{"uniqueid", ""}, {"remoteaddr", "1.1.1.2"}})},
     Counters(2, 0, 0, 0, 0, 0, 0)},
    {"one answer per e-mail, ignoring letter case", {spOneResponsePerEmail}, {},
     {Row(1, {{"remoteaddr", "1.1.1.1"}, {"zqbemailaddress", "Me@Example.org"}}),
      Row(2, {{"remoteaddr", "1.1.1.2"}, {"zqbemailaddress", "me@example.org"}})},
     Counters(1, 0, 0, 0, 1, 0, 0)},
    {"empty e-mail addresses are not duplicates of one another", {spOneResponsePerEmail}, {},
     {Row(1, {{"remoteaddr", "1.1.1.1"}, {"zqbemailaddress", ""}}), Row(2, {{"remoteaddr", "1.1.1.2"}, {"zqbemailaddress", ""}})},
     Counters(2, 0, 0, 0, 0, 0, 0)},
    {"a submission key that is not a number fails only its row", {}, {},
     {AnswerRow("20240301120000", "12x", {{"remoteaddr", "1.1.1.1"}}), SimpleRow(2, "1.1.1.2")},
     Counters(1, 0, 0, 0, 0, 0, 1)},
};

bool SameCounters(const TZqAddResults4 &a, const TZqAddResults4 &b)
{
    return a.Added == b.Added && a.DupIp == b.DupIp && a.IpBlocked == b.IpBlocked && a.DupUniqueId == b.DupUniqueId &&
           a.DupEmail == b.DupEmail && a.NoRemoteAddr == b.NoRemoteAddr && a.Errors == b.Errors;
}

std::string Describe(const TZqAddResults4 &c)
{
    return "added " + std::to_string(c.Added) + " dupIp " + std::to_string(c.DupIp) + " blocked " +
           std::to_string(c.IpBlocked) + " dupId " + std::to_string(c.DupUniqueId) + " dupEmail " +
           std::to_string(c.DupEmail) + " noAddr " + std::to_string(c.NoRemoteAddr) + " errors " +
           std::to_string(c.Errors);
}

} // namespace

// Each case gets a fresh survey and table, so counters and stored addresses or ids never carry
// over from one case to the next. This loader has no progress bar and runs without a transaction.
TEST_F(ResultsLoaderTest, AcceptanceRules)
{
    for (const AcceptanceCase &c : kAcceptanceCases) {
        SCOPED_TRACE(c.name);
        auto survey = TZqSurvey4::CreateNew();
        for (int flag : c.flags)
            survey->SetBoolean(flag, true);
        for (const std::string &a : c.allowed)
            survey->GetIPAddressList()->Add(a);
        survey->SaveToFile(m_dir.file("acceptance.zqx"));
        AnswersTable table;
        table.Create(ResultsTablePath(*survey), ResultTableFields(*survey));
        TSAXResultsHandlerDataSet loader(*survey, table, nullptr);
        // Rejected rows are only counted, so Parse is still expected to succeed. Only the key that
        // is not a number is counted in Errors.
        ASSERT_TRUE(loader.Parse(AnswersDocument(c.rows))) << loader.ErrorMessage();
        EXPECT_TRUE(SameCounters(survey->AddResults(), c.expected))
            << Describe(survey->AddResults()) << " / expected " << Describe(c.expected);
        EXPECT_EQ(table.RecordCount(), c.expected.Added);
    }
}

// ---- value conversion -------------------------------------------------------------------------

TEST_F(ResultsLoaderTest, ValuesAreConvertedByQuestionStyle)
{
    TZqQuestion4 *single = AddChoiceQuestion(Questions(), qsSingleSelect, "S", {"a", "b"});
    single->SetBoolean(qpIncludeComment, true);
    single->SetInteger(qpCommentLength, 50);
    TZqQuestion4 *multi = AddChoiceQuestion(Questions(), qsMultipleSelect, "M", {"a", "b"});
    multi->SetBoolean(qpIncludeOther, true);
    multi->SetInteger(qpOtherLength, 50);
    TZqQuestion4 *text = AddQuestion(Questions(), qsText);
    text->SetInteger(qpLength, 5);
    TZqQuestion4 *date = AddQuestion(Questions(), qsDate);
    TZqQuestion4 *number = AddQuestion(Questions(), qsNumeric);
    TZqQuestion4 *hidden = AddQuestion(Questions(), qsHidden);
    hidden->SetString(qpDataValue, "campaign7");
    TZqQuestion4 *mm = AddMatrix(Questions(), mtMultipleSelect, "MM", {"r1"}, {"a", "b"});
    mm->SetBoolean(qpIncludeComment, true);
    mm->SetInteger(qpCommentLength, 50);
    TZqQuestion4 *ms = AddMatrix(Questions(), mtSingleSelect, "MS", {"r1"}, {"a", "b"});
    TZqQuestion4 *rank = AddChoiceQuestion(Questions(), qsRankOrder, "R", {"a", "b", "c"});
    rank->SetInteger(qpLength, 3);

    // A single choice is stored as the chosen response's ID in decimal text.
    const std::string choice1 = std::to_string(single->GetResponses()->GetResponse(1)->GetID());
    const TZqResponse4 *m0 = multi->GetResponses()->GetResponse(0);
    const TZqQuestion4 *mmRow = mm->GetSubQuestions()->GetQuestion(0);
    const TZqResponse4 *mmA = mm->GetResponses()->GetResponse(0);
    const TZqQuestion4 *msRow = ms->GetSubQuestions()->GetQuestion(0);
    // A hidden value sent as this placeholder, or sent empty, is stored as the question's data
    // value instead.
    const std::string placeholder = "<!--ZQB" + std::to_string(hidden->GetID()) + "-->";

    struct Case {
        const char *what;
        std::string name;   // as sent
        std::string value;  // as sent
        std::string column; // where it lands
        std::string stored;
    };
    // Worked examples: the text question allows 5 characters, so the 6-character, 8-byte input
    // keeps its first 5 characters, which are 7 bytes. Multiple choice turns "1" into Y, and both
    // "0" and "" into N. Lower-case "comment" and "other" land in the Comment and Other columns.
    // An unreadable date, number or rank position is stored empty. The 60-character uniqueid keeps
    // 50 characters.
    const std::vector<Case> cases = {
        {"single choice", Field(single), choice1, Field(single), choice1},
        {"single comment", Field(single, "comment"), "  nice  ", Field(single, "Comment"), "nice"},
        {"multiple ticked", Field(multi, m0), "1", Field(multi, m0), "Y"},
        {"multiple not ticked", Field(multi, m0), "0", Field(multi, m0), "N"},
        {"multiple empty", Field(multi, m0), "", Field(multi, m0), "N"},
        {"multiple other box", Field(multi), "Other", Field(multi), "Other"},
        {"multiple other text kept", Field(multi, "other"), "1", Field(multi, "Other"), "1"},
        {"text cut after its length in characters", Field(text), "h\xC3\xA9l\xC3\xA9o!", Field(text), "h\xC3\xA9l\xC3\xA9o"},
        {"date", Field(date), "2024-02-29", Field(date), "2024-02-29"},
        {"date unreadable", Field(date), "someday", Field(date), ""},
        {"number with a point", Field(number), "2.5", Field(number), "2.5"},
        {"number unreadable", Field(number), "two", Field(number), ""},
        {"hidden empty", Field(hidden), "", Field(hidden), "campaign7"},
        {"hidden placeholder", Field(hidden), placeholder, Field(hidden), "campaign7"},
        {"hidden given", Field(hidden), "direct", Field(hidden), "direct"},
        {"multiple matrix ticked", Field(mm, mmRow, "_" + std::to_string(mmA->GetID())), "1",
         Field(mm, mmRow, "_" + std::to_string(mmA->GetID())), "Y"},
        {"multiple matrix comment kept", Field(mm, "comment"), "1", Field(mm, "Comment"), "1"},
        {"single matrix", Field(ms, msRow), "1", Field(ms, msRow), "1"},
        {"rank position", Field(rank, "_0"), "2", Field(rank, "_0"), "2"},
        {"rank not a number", Field(rank, "_1"), "b", Field(rank, "_1"), ""},
        {"unique id cut to its column", "uniqueid", std::string(60, 'x'), "uniqueid", std::string(50, 'x')},
        {"language", "renderlang", "fr", "language", "fr"},
        {"e-mail", "zqbemailaddress", "a@b.org", "email", "a@b.org"},
    };
    std::vector<std::string> rows;
    // Each case is its own row with key i, so the table's row order matches the order of the
    // cases.
    for (size_t i = 0; i < cases.size(); ++i)
        rows.push_back(AnswerRow("20240301120000", std::to_string(i), {{"remoteaddr", "1.1.1.1"}, {cases[i].name, cases[i].value}}));
    ASSERT_TRUE(Load(AnswersDocument(rows))) << m_loader->ErrorMessage();
    ASSERT_EQ(m_table.RecordCount(), static_cast<int>(cases.size()));

    m_table.First();
    // Walks the rows and the cases together. This relies on rows reading back in the order they
    // were added.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_table.AsString(m_table.FieldByName(c.column)), c.stored);
        m_table.Next();
    }
}

TEST_F(ResultsLoaderTest, FixedColumnsOfARow)
{
    // The s stamp is read as year, month, day, hour, minute, second. So 20240301101112 becomes
    // 2024-03-01 10:11:12.
    ASSERT_TRUE(Load(AnswersDocument({AnswerRow("20240301101112", "4711", {{"remoteaddr", "1.2.3.4"}})})));
    m_table.First();
    EXPECT_EQ(m_table.AsString(m_table.FieldByName("remoteip")), "1.2.3.4");
    // The k attribute becomes the integer submissionkey.
    EXPECT_EQ(m_table.AsInteger(m_table.FieldByName("submissionkey")), 4711);
    EXPECT_EQ(m_table.AsDateTime(m_table.FieldByName("datercvd")),
              EncodeDate(2024, 3, 1) + EncodeTime(10, 11, 12, 0));
}

TEST_F(ResultsLoaderTest, DocumentInUtf16WithByteOrderMark)
{
    // The answer with submission key Key, in UTF-16 with a byte-order mark.
    auto document = [](char16_t key) {
        const std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><results><r s=\"20240301120000\" k=\"" +
                                    std::u16string(1, key) +
                                    u"\"><v n=\"remoteaddr\">1.1.1.1</v><v n=\"uniqueid\">Ren\u00e9</v></r></results>";
        // A little-endian byte-order mark. Each code unit below is written low byte first to match
        // it.
        std::string bytes = "\xFF\xFE";
        for (char16_t c : text) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
        return bytes;
    };
    ASSERT_TRUE(Load(document(u'1'))) << m_loader->ErrorMessage();
    // The UTF-16 é is stored in the table as its two-byte UTF-8 form.
    EXPECT_EQ(ColumnValues("uniqueid"), std::vector<std::string>{"Ren\xC3\xA9"});

    // The same when the bytes arrive one at a time.
    TSAXResultsHandlerDataSet loader(*m_survey, m_table, nullptr);
    for (char c : document(u'2'))
        loader.Feed(&c, 1);
    ASSERT_TRUE(loader.Finish()) << loader.ErrorMessage();
    EXPECT_EQ(ColumnValues("uniqueid"), (std::vector<std::string>{"Ren\xC3\xA9", "Ren\xC3\xA9"}));
}

// ---- tallies --------------------------------------------------------------------------------

TEST_F(ResultsLoaderTest, TalliesReachTheDocumentOnlyWhenApplied)
{
    TZqQuestion4 *plain = AddChoiceQuestion(Questions(), qsSingleSelect, "S", {"a", "b"});
    TZqQuestion4 *withOther = AddChoiceQuestion(Questions(), qsSingleSelect, "O", {"a"});
    withOther->SetBoolean(qpIncludeOther, true);
    withOther->SetInteger(qpOtherLength, 20);
    TZqQuestion4 *rank = AddChoiceQuestion(Questions(), qsRankOrder, "R", {"a", "b", "c", "d"});
    rank->SetInteger(qpLength, 4);
    const std::string a = std::to_string(rank->GetResponses()->GetResponse(0)->GetID());
    const std::string d = std::to_string(rank->GetResponses()->GetResponse(3)->GetID());
    const std::string b = std::to_string(plain->GetResponses()->GetResponse(1)->GetID());

    // Row 1 ranks a at position 0 of 4, which is worth 4, and d at position 3, worth 1. Position 4
    // lies beyond the length and is ignored. Row 2 chooses Other on plain, which has no Other box,
    // so plain's other count stays 0. Its comment holding b is not counted as a choice. Row 3 has
    // no address and is rejected.
    const std::string doc = AnswersDocument({
        SimpleRow(1, "1.1.1.1", {{Field(plain), b}, {Field(withOther), "Other"}, {Field(withOther, "other"), "Other"},
                                 {Field(rank, "_0"), a}, {Field(rank, "_3"), d}, {Field(rank, "_4"), a}}),
        SimpleRow(2, "1.1.1.2", {{Field(plain), "Other"}, {Field(plain, "comment"), b}}),
        // Rejected: nothing of it is counted.
        Row(3, {{"remoteaddr", ""}, {Field(plain), b}}),
    });
    ASSERT_TRUE(Load(doc)) << m_loader->ErrorMessage();
    // Tallies stay inside the loader until they are applied, so the question still shows 0 here.
    EXPECT_EQ(ChoiceCount(plain, 1), 0);
    m_loader->ApplyTallies();
    m_loader->ApplyTallies(); // a second call adds nothing

    EXPECT_EQ(ChoiceCount(plain, 1), 1);
    EXPECT_EQ(plain->GetInteger(qpOtherCount), 0); // no Other box
    EXPECT_EQ(withOther->GetInteger(qpOtherCount), 1);
    EXPECT_EQ(ChoiceCount(rank, 0), 4); // first place of four, position 4 ignored
    EXPECT_EQ(ChoiceCount(rank, 3), 1);
}

// Members of a container answer under its name, are converted by their own style and counted.
TEST_F(ResultsLoaderTest, ContainerMembersAreStoredAndCounted)
{
    TZqQuestion4 *box = AddQuestion(Questions(), qsContainer);
    TZqQuestion4 *single = AddChoiceQuestion(box->GetSubQuestions(), qsSingleSelect, "S", {"a", "b"});
    single->SetBoolean(qpIncludeOther, true);
    single->SetInteger(qpOtherLength, 20);
    TZqQuestion4 *multi = AddChoiceQuestion(box->GetSubQuestions(), qsMultipleSelect, "M", {"a", "b"});
    TZqQuestion4 *date = AddQuestion(box->GetSubQuestions(), qsDate);
    TZqQuestion4 *hidden = AddQuestion(box->GetSubQuestions(), qsHidden);
    hidden->SetString(qpDataValue, "campaign7");
    TZqQuestion4 *block = AddQuestion(box->GetSubQuestions(), qsDataBlock);
    TZqQuestion4 *amount = AddQuestion(block->GetSubQuestions(), qsNumeric);
    TZqQuestion4 *matrix = AddMatrix(box->GetSubQuestions(), mtSingleSelect, "X", {"r1"}, {"lo", "hi"});
    TZqQuestion4 *row = matrix->GetSubQuestions()->GetQuestion(0);
    auto id = [](TZqQuestion4 *q, int i) { return std::to_string(q->GetResponses()->GetResponse(i)->GetID()); };
    auto member = [&](TZqQuestion4 *m, const std::string &suffix = "") { return Field(box, m, suffix); };
    // A member's placeholder carries both the container's ID and the member's ID.
    const std::string placeholder = "<!--ZQB" + std::to_string(box->GetID()) + "_" + std::to_string(hidden->GetID()) + "-->";

    const std::string doc = AnswersDocument({
        SimpleRow(1, "1.1.1.1", {{member(single), id(single, 1)}, {member(multi, "_" + id(multi, 0)), "1"},
                                 {member(date), "2024-02-29"}, {member(hidden), placeholder},
                                 {member(block, "_" + std::to_string(amount->GetID())), "2.5"},
                                 {member(matrix, "_" + std::to_string(row->GetID())), id(row, 1)}}),
        SimpleRow(2, "1.1.1.2", {{member(single), "Other"}, {member(single, "other"), "pink"},
                                 {member(multi, "_" + id(multi, 0)), "0"}}),
    });
    ASSERT_TRUE(Load(doc)) << m_loader->ErrorMessage();
    ASSERT_EQ(m_table.RecordCount(), 2);
    // Row 2 sends no date, hidden or block value, so those stay empty there. The hidden question's
    // data value is only used when the row sends the field.
    EXPECT_EQ(ColumnValues(member(single)), (std::vector<std::string>{id(single, 1), "Other"}));
    EXPECT_EQ(ColumnValues(member(single, "Other")), (std::vector<std::string>{"", "pink"}));
    EXPECT_EQ(ColumnValues(member(multi, "_" + id(multi, 0))), (std::vector<std::string>{"Y", "N"}));
    EXPECT_EQ(ColumnValues(member(date)), (std::vector<std::string>{"2024-02-29", ""}));
    EXPECT_EQ(ColumnValues(member(hidden)), (std::vector<std::string>{"campaign7", ""}));
    EXPECT_EQ(ColumnValues(member(block, "_" + std::to_string(amount->GetID()))), (std::vector<std::string>{"2.5", ""}));

    auto expectCounts = [&](const char *when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(ChoiceCount(single, 1), 1);
        EXPECT_EQ(single->GetInteger(qpOtherCount), 1);
        EXPECT_EQ(ChoiceCount(multi, 0), 1);
        EXPECT_EQ(ChoiceCount(row, 1), 1);
    };
    m_loader->ApplyTallies();
    expectCounts("loaded");
    // A full recount from the table gives the same numbers as applying the tallies, so recounting
    // replaces the counts instead of adding to them.
    RecountTallies(m_table, *m_survey, nullptr);
    expectCounts("recounted");
}

// The download recounts only the rows that were there before and adds what the loader tallied:
// the counts must be those of a whole recount.
TEST_F(ResultsLoaderTest, RecountOfTheEarlierRowsPlusTheLoadersTalliesEqualsAWholeRecount)
{
    TZqQuestion4 *single = AddChoiceQuestion(Questions(), qsSingleSelect, "S", {"a", "b"});
    single->SetBoolean(qpIncludeOther, true);
    single->SetInteger(qpOtherLength, 20);
    TZqQuestion4 *multi = AddChoiceQuestion(Questions(), qsMultipleSelect, "M", {"a", "b"});
    TZqQuestion4 *rank = AddChoiceQuestion(Questions(), qsRankOrder, "R", {"a", "b", "c"});
    rank->SetInteger(qpLength, 2);
    auto id = [](TZqQuestion4 *q, int i) { return std::to_string(q->GetResponses()->GetResponse(i)->GetID()); };
    MakeTable();
    // Two rows already in the table before the load. old2 chooses Other.
    AddRow({{"uniqueid", "old1"}, {Field(single), id(single, 0)}, {Field(multi, "_" + id(multi, 1)), "Y"},
            {Field(rank, "_0"), id(rank, 2)}});
    AddRow({{"uniqueid", "old2"}, {Field(single), "Other"}});

    std::vector<std::string> rows;
    // Even k choose response 0 of single and odd k choose Other. So the Other count is old2 plus k
    // = 1 and 3, which makes 3. The total is 2 earlier rows plus 5 loaded, which makes 7.
    for (int k = 0; k < 5; ++k)
        rows.push_back(SimpleRow(k + 1, "1.1.1." + std::to_string(k),
                                 {{Field(single), k % 2 ? "Other" : id(single, k % 2)},
                                  {Field(multi, "_" + id(multi, k % 2)), "1"},
                                  {Field(rank, "_" + std::to_string(k % 2)), id(rank, k % 3)}}));
    ASSERT_TRUE(Load(AnswersDocument(rows))) << m_loader->ErrorMessage();
    // The partial recount below is only comparable when the loader tallied every row it stored.
    ASSERT_TRUE(m_loader->TalliedEveryRow());

    auto counts = [&] {
        std::vector<int> all;
        for (TZqQuestion4 *q : {single, multi, rank}) {
            for (int i = 0; i < q->GetResponses()->GetCount(); ++i)
                all.push_back(ChoiceCount(q, i));
            all.push_back(q->GetInteger(qpOtherCount));
        }
        all.push_back(m_survey->GetInteger(spTotalResponseCount));
        return all;
    };
    // Recounts only the rows up to LastRowBefore and adds the loader's own tallies on top.
    RecountTallies(m_table, *m_survey, nullptr, m_loader->Tallies(), m_loader->LastRowBefore());
    const std::vector<int> partial = counts();
    // A whole recount of every row. Its counts must equal the partial ones.
    RecountTallies(m_table, *m_survey, nullptr);
    EXPECT_EQ(partial, counts());
    EXPECT_EQ(m_survey->GetInteger(spTotalResponseCount), 7);
    EXPECT_EQ(single->GetInteger(qpOtherCount), 3);
}

// ---- status, message and last update ----------------------------------------------------------

TEST_F(ResultsLoaderTest, StatusAndMessage)
{
    struct Case {
        const char *what;
        std::string body;
        bool ok;
        std::string error; // ErrorMessage when not ok
        int status;
    };
    const std::string noMessage = "The answers service reported error 12 without a message.";
    // Codes below 10 count as success and 10 or above as failure, which is why 9 passes and 10
    // fails. A status that is not a number is taken as 10. The message may come before or after
    // the status. An empty or missing message gets a default text that names the code. A long
    // message is cut to 1000 characters followed by a marker. Text split by a character reference
    // or an entity is joined before it is read.
    const std::vector<Case> cases = {
        {"success", "<status_code>0</status_code>", true, "", 0},
        {"failure then message", "<status_code>12</status_code><message>Locked</message>", false, "Locked", 12},
        {"message then failure", "<message>Locked</message><status_code>12</status_code>", false, "Locked", 12},
        {"success keeps its message", "<status_code>7</status_code><message>Note</message>", true, "", 7},
        {"status not a number", "<status_code>abc</status_code><message>Odd</message>", false, "Odd", 10},
        {"failure without message", "<status_code>12</status_code>", false, noMessage, 12},
        {"lowest failure without message", "<status_code>10</status_code>", false,
         "The answers service reported error 10 without a message.", 10},
        {"highest success without message", "<status_code>9</status_code>", true, "", 9},
        {"failure with empty message", "<status_code>12</status_code><message></message>", false, noMessage, 12},
        {"empty message first", "<message/><status_code>12</status_code>", false, noMessage, 12},
        {"blanks around the status", "<status_code> 3 </status_code>", true, "", 3},
        {"status in pieces", "<status_code>1&#50;</status_code><message>Split</message>", false, "Split", 12},
        {"message in pieces", "<status_code>10</status_code><message>A &amp; B</message>", false, "A & B", 10},
        {"a long message is cut", "<status_code>12</status_code><message>" + std::string(5000, 'm') + "</message>",
         false, std::string(1000, 'm') + "\xE2\x80\xA6", 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool ok = Load("<results>" + c.body + "</results>");
        EXPECT_EQ(ok, c.ok);
        // The status code is checked for successful cases too, for example 7 with a message and 3
        // with blanks around it.
        EXPECT_EQ(m_loader->StatusCode(), c.status);
        if (!c.ok) {
            EXPECT_TRUE(m_loader->ServiceFailed());
            EXPECT_EQ(m_loader->ErrorMessage(), c.error);
        }
    }
}

TEST_F(ResultsLoaderTest, StatusTextFedByteByByte)
{
    MakeTable();
    TSAXResultsHandlerDataSet loader(*m_survey, m_table, nullptr);
    const std::string doc = "<results><status_code>12</status_code><message>Account locked</message></results>";
    // One byte per Feed call splits every tag and text across calls. The joined status and message
    // must still come through.
    for (char c : doc)
        loader.Feed(&c, 1);
    EXPECT_FALSE(loader.Finish());
    EXPECT_EQ(loader.StatusCode(), 12);
    EXPECT_EQ(loader.ErrorMessage(), "Account locked");
}

TEST_F(ResultsLoaderTest, OnlyAWellFormedLastUpdateCounts)
{
    const TDateTime stamp = EncodeDate(2024, 3, 1) + EncodeTime(10, 11, 12, 0);
    struct Case {
        const char *what;
        std::string body;
        bool has;
    };
    // Only a 14-digit stamp with a valid month counts. The first good stamp survives a later bad
    // one. When there is none, LastUpdate is 0.
    const std::vector<Case> cases = {
        {"stamp", "<lastupdate>20240301101112</lastupdate>", true},
        {"in pieces", "<lastupdate>2024030110&#49;112</lastupdate>", true},
        {"absent", "", false},
        {"empty", "<lastupdate></lastupdate>", false},
        {"a date in another form", "<lastupdate>2024-03-01</lastupdate>", false},
        {"month 13", "<lastupdate>20241301101112</lastupdate>", false},
        {"a later bad one keeps the good one",
         "<lastupdate>20240301101112</lastupdate><lastupdate>garbage</lastupdate>", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // LoadBody sends no status_code, and the load is still expected to succeed.
        ASSERT_TRUE(LoadBody(c.body)) << m_loader->ErrorMessage();
        EXPECT_EQ(m_loader->HasLastUpdate(), c.has);
        EXPECT_EQ(m_loader->LastUpdate(), c.has ? stamp : 0);
    }
}

TEST_F(ResultsLoaderTest, MalformedDocumentsStopTheParse)
{
    struct Case {
        const char *what;
        std::string doc;
        std::string errorPart;
    };
    // Each error here comes from the document itself, not from the service. The message names the
    // missing attribute, the line, the empty input or the entity.
    const std::vector<Case> cases = {
        {"r without s", "<results><r k=\"1\"><v n=\"remoteaddr\">1</v></r></results>", "Attribute 's'"},
        {"r without k", "<results><r s=\"20240301120000\"></r></results>", "Attribute 'k'"},
        {"v without n", "<results><r s=\"20240301120000\" k=\"1\"><v>1</v></r></results>", "Attribute 'n'"},
        {"not well-formed", "<results><r s=\"1\" k=\"1\"></results>", "line 1"},
        {"empty", "", "empty"},
        // Entities the document declares itself are never expanded.
        {"an entity of its own", "<!DOCTYPE results [<!ENTITY e \"boom\">]><results>a&e;</results>", "Entity 'e'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Load(c.doc));
        EXPECT_FALSE(m_loader->ServiceFailed());
        EXPECT_NE(m_loader->ErrorMessage().find(c.errorPart), std::string::npos) << m_loader->ErrorMessage();
    }
}

TEST_F(ResultsLoaderTest, ProgressMovesInStepsAndEventsArePumped)
{
    std::vector<std::string> rows;
    for (int i = 0; i < 340; ++i)
        rows.push_back(SimpleRow(i, "10.0.0.1"));
    const std::string doc = AnswersDocument(rows);

    int pumps = 0;
    // Without a bar, events are pumped once every 100 rows, so 340 rows give 3 pumps.
    ASSERT_TRUE(Load(doc, nullptr, [&] { ++pumps; }));
    EXPECT_EQ(pumps, 3); // every 100 rows

    RecordingProgress bar;
    pumps = 0;
    // Closing makes Load build a new empty table, so the second pass stores the 340 rows again and
    // not on top of the first ones.
    m_table.Close();
    ASSERT_TRUE(Load(doc, &bar, [&] { ++pumps; }));
    EXPECT_EQ(bar.maximum, 340);
    // Steps of 340 / 17 + 1 = 21 rows, starting a third of a step in.
    EXPECT_EQ(bar.positions[1], 7);
    // Sixteen further steps of 21 after the first one end at 343, just past the maximum of 340.
    EXPECT_EQ(bar.position, 7 + 16 * 21);
    EXPECT_EQ(pumps, 16); // at every step
}

TEST_F(ResultsLoaderTest, ALargeDocumentStopsWhereItsFirstFailureIs)
{
    // Documents far longer than the parser reads ahead of the rows being stored, so a failure
    // meets a reader that is either well ahead of the loader or already finished.
    std::vector<std::string> rows;
    // Each row carries a 40-character language value to make the document long.
    for (int i = 1; i <= 4000; ++i)
        rows.push_back(SimpleRow(i, "10.0.0.1", {{"renderlang", std::string(40, 'x')}}));
    const std::string many = [&] {
        std::string all;
        for (const std::string &r : rows)
            all += r;
        return all;
    }();
    struct Case {
        const char *what;
        std::string doc;
        int stored;
        bool fromService;
        std::string errorPart;
    };
    // A failure status after all rows still keeps the 4000 stored rows, and so does a document cut
    // off at its end. A missing key in the first row, or a failure status before the rows, stores
    // none of them, although thousands of rows follow. The status cases are reported as service
    // failures and the others are not.
    const std::vector<Case> cases = {
        {"a failure status at the end", "<results>" + many + "<status_code>12</status_code><message>Locked</message></results>",
         4000, true, "Locked"},
        {"broken off", "<results>" + many + "<r s=\"1\" k=\"1\"></results>", 4000, false, "line 1"},
        {"the first answer without a key", "<results><r s=\"20240301120000\"></r>" + many + "</results>", 0, false,
         "Attribute 'k'"},
        {"a failure status first", "<results><status_code>12</status_code><message>Locked</message>" + many + "</results>",
         0, true, "Locked"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m_table.Close();
        EXPECT_FALSE(Load(c.doc));
        EXPECT_EQ(m_table.RecordCount(), c.stored);
        EXPECT_EQ(m_loader->ServiceFailed(), c.fromService);
        EXPECT_NE(m_loader->ErrorMessage().find(c.errorPart), std::string::npos) << m_loader->ErrorMessage();
    }

    // A loader given up half-way (the download failed) ends its reading without waiting for
    // the rest of the document.
    m_table.Close();
    MakeTable();
    m_table.StartTransaction();
    // Gets half of a document that never closes its root, and is then destroyed mid-parse. The
    // reset must return without the rest arriving, otherwise the test would hang.
    auto abandoned = std::make_unique<TSAXResultsHandlerDataSet>(*m_survey, m_table, nullptr);
    const std::string doc = "<results>" + many + many;
    abandoned->Feed(doc.data(), doc.size() / 2);
    abandoned.reset();
    // Rolling back discards whatever the abandoned loader had stored.
    m_table.Rollback();
    EXPECT_EQ(m_table.RecordCount(), 0);
}

TEST_F(ResultsLoaderTest, AValueLongerThanTheParserHandsOverAtOnceArrivesWhole)
{
    // The text comes in the document's many pieces (escaped) or in one (a CDATA section); the
    // answer after it must arrive too.
    TZqQuestion4 *memo = AddQuestion(Questions(), qsText);
    // A length of 0 keeps the roughly 900,000-character text from being cut.
    memo->SetInteger(qpLength, 0);
    std::string text;
    for (int i = 0; text.size() < 900'000; ++i) // several batches, and less than any value may hold
        text += "line " + std::to_string(i) + " & more\n";
    std::string escaped;
    for (char c : text)
        escaped += c == '&' ? std::string("&amp;") : std::string(1, c);
    const std::string row = "<r s=\"20240301120000\" k=\"1\"><v n=\"remoteaddr\">1.1.1.1</v><v n=\"" + Field(memo) + "\">";
    // The same text is sent once escaped and once as a single CDATA section.
    for (const std::string &value : {escaped, "<![CDATA[" + text + "]]>"}) {
        m_table.Close();
        ASSERT_TRUE(Load("<results>" + row + value + "</v></r>" + SimpleRow(2, "10.0.0.2") + "</results>"))
            << m_loader->ErrorMessage();
        // The line end at the end is trimmed, as blanks around any value are.
        EXPECT_EQ(ColumnValues(Field(memo)), (std::vector<std::string>{text.substr(0, text.size() - 1), ""}));
    }
}

// ---- the example answers of the README's trial ------------------------------------------------

// The answers file the README's trial serves with the service double must load, whole and
// without a stray field, into a questionnaire made from its template as the trial makes it.
TEST(TrialAnswersFile, LoadsIntoTheCustomerSatisfactionQuestionnaire)
{
    const std::string source = std::getenv("TAVLO_SOURCE_DIR");
    TempDir dir;
    auto survey = TZqSurvey4::CreateNew();
    // Builds the questionnaire from its template with these replacement values. The list value
    // gives one entry per CRLF-ended line.
    ApplyQuestionnaireTemplate(TemplateBasePath(source + "/Templates", "Customer Satisfaction"), dir.file("trial"),
                               {{u"Company Name", u"Acme", rkLine},
                                {u"Product Name", u"the Acme kettle", rkLine},
                                {u"Improvement Areas", u"Price\r\nDelivery\r\nSupport\r\n", rkList}},
                               *survey);
    const std::string xml = ReadFileBytes(source + "/tests/support/tools/customer_satisfaction_answers.xml");
    ASSERT_FALSE(xml.empty());

    AnswersTable table;
    const std::vector<TDBFieldDef> fields = ResultTableFields(*survey);
    table.Create(ResultsTablePath(*survey), fields);
    // Every field the file names is a column of the questionnaire's table (the sender's address
    // goes to a column of another name).
    for (size_t at = xml.find("<v n=\""); at != std::string::npos; at = xml.find("<v n=\"", at + 1)) {
        const std::string name = xml.substr(at + 6, xml.find('"', at + 6) - at - 6);
        EXPECT_TRUE(name == "remoteaddr" || table.FindField(name) >= 0) << name;
    }
    TSAXResultsHandlerDataSet loader(*survey, table, nullptr);
    table.StartTransaction();
    ASSERT_TRUE(loader.Parse(xml)) << loader.ErrorMessage();
    table.Commit();

    EXPECT_EQ(loader.StatusCode(), 0);
    // The file holds two answers, and both must be accepted.
    ASSERT_EQ(table.RecordCount(), 2);
    const auto column = [&](const char *name) {
        std::vector<std::string> values;
        const int index = table.FieldByName(name);
        for (table.First(); !table.Eof(); table.Next())
            values.push_back(table.AsString(index));
        return values;
    };
    EXPECT_EQ(column("uniqueid"), (std::vector<std::string>{"amy@example.org", "bob@example.org"}));
    EXPECT_EQ(column("zqb0"), (std::vector<std::string>{"0", "3"}));  // Very satisfied, Dissatisfied
    EXPECT_EQ(column("zqb1_1"), (std::vector<std::string>{"Y", ""}));  // Price
    EXPECT_EQ(column("zqb1_2"), (std::vector<std::string>{"", "Y"}));  // Delivery
    EXPECT_EQ(column("zqb3"), (std::vector<std::string>{"Friendly staff, but the prices went up.",
                                                        "My order came a week late."}));
}
