#include "engine/answers/tallies.h"

#include "foundation/db_fields.h"
#include "tests/engine/answers/answers_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(PercentTest, RoundsHalvesToEven)
{
    struct Case {
        int count, total, expected;
    } cases[] = {
        {0, 0, 0}, {5, 0, 0}, {5, -3, 0}, {0, 7, 0}, {1, 8, 12}, {3, 8, 38}, {1, 3, 33}, {2, 3, 67},
        {1, 2, 50}, {1, 200, 0}, {3, 200, 2}, {5, 200, 2}, {2, 1, 200}, {7, 7, 100},
        {2000000000, 2000000000, 100},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Percent(c.count, c.total), c.expected) << c.count << " of " << c.total;
}

class TalliesTest : public AnswersTest {
protected:
    TZqQuestion4 *m_single = nullptr;   // choices A, B, C; Other box
    TZqQuestion4 *m_plain = nullptr;    // choices X, Y; no Other box
    TZqQuestion4 *m_multi = nullptr;    // choices A, B, C; Other box
    TZqQuestion4 *m_matrix = nullptr;   // single-select, rows R1, R2, choices Lo, Hi
    TZqQuestion4 *m_grid = nullptr;     // multiple-select, rows R1, R2, choices Lo, Hi
    TZqQuestion4 *m_rank = nullptr;     // length 3, choices P, Q, R

    void SetUp() override
    {
        m_single = AddChoiceQuestion(Questions(), qsSingleSelect, "Single", {"A", "B", "C"});
        m_single->SetBoolean(qpIncludeOther, true);
        m_single->SetInteger(qpOtherLength, 40);
        m_plain = AddChoiceQuestion(Questions(), qsSingleSelect, "Plain", {"X", "Y"});
        m_multi = AddChoiceQuestion(Questions(), qsMultipleSelect, "Multi", {"A", "B", "C"});
        m_multi->SetBoolean(qpIncludeOther, true);
        m_multi->SetInteger(qpOtherLength, 40);
        m_matrix = AddMatrix(Questions(), mtSingleSelect, "Matrix", {"R1", "R2"}, {"Lo", "Hi"});
        m_grid = AddMatrix(Questions(), mtMultipleSelect, "Grid", {"R1", "R2"}, {"Lo", "Hi"});
        m_rank = AddChoiceQuestion(Questions(), qsRankOrder, "Rank", {"P", "Q", "R"});
        m_rank->SetInteger(qpLength, 3);
        AddQuestion(Questions(), qsText, "Text");
        MakeTable();
    }

    std::string Choice(TZqQuestion4 *q, int index) { return std::to_string(q->GetResponses()->GetResponse(index)->GetID()); }
    TZqQuestion4 *Row(TZqQuestion4 *m, int index) { return m->GetSubQuestions()->GetQuestion(index); }
    TZqResponse4 *Resp(TZqQuestion4 *q, int index) { return q->GetResponses()->GetResponse(index); }

    // A respondent who picked B / B+C+Other / Lo,Hi per row / ticked Hi in row 1 / ranked R, P.
    int64_t AddFullRow()
    {
        return AddRow({
            {Field(m_single), Choice(m_single, 1)},
            {Field(m_multi, Resp(m_multi, 1)), "Y"},
            {Field(m_multi, Resp(m_multi, 2)), "Y"},
            {Field(m_multi, Resp(m_multi, 0)), "N"},
            {Field(m_multi), "Other"},
            {Field(m_matrix, Row(m_matrix, 0)), Choice(m_matrix, 0)},
            {Field(m_matrix, Row(m_matrix, 1)), Choice(m_matrix, 1)},
            {Field(m_grid, Row(m_grid, 0), "_" + Choice(m_grid, 1)), "Y"},
            {Field(m_rank, "_0"), Choice(m_rank, 2)},
            {Field(m_rank, "_1"), Choice(m_rank, 0)},
        });
    }
};

TEST_F(TalliesTest, RecountCountsEveryCountedStyle)
{
    AddFullRow();
    AddFullRow();
    AddRow({{Field(m_single), "Other"}, {Field(m_plain), "Other"}, {Field(m_single, "Other"), "Other"}});
    AddRow({{Field(m_single), ""}, {Field(m_plain), "99"}});

    RecountTallies(m_table, *m_survey, nullptr);

    EXPECT_EQ(m_survey->GetInteger(spTotalResponseCount), 4);
    EXPECT_EQ(ChoiceCount(m_single, 0), 0);
    EXPECT_EQ(ChoiceCount(m_single, 1), 2);
    // "Other" counts once per answer, and only where the question offers an Other box.
    EXPECT_EQ(m_single->GetInteger(qpOtherCount), 1);
    EXPECT_EQ(m_plain->GetInteger(qpOtherCount), 0);
    EXPECT_EQ(ChoiceCount(m_multi, 0), 0);
    EXPECT_EQ(ChoiceCount(m_multi, 1), 2);
    EXPECT_EQ(ChoiceCount(m_multi, 2), 2);
    EXPECT_EQ(m_multi->GetInteger(qpOtherCount), 2);
    // Matrix cells are counted on the row's own copy of the choices.
    EXPECT_EQ(ChoiceCount(Row(m_matrix, 0), 0), 2);
    EXPECT_EQ(ChoiceCount(Row(m_matrix, 0), 1), 0);
    EXPECT_EQ(ChoiceCount(Row(m_matrix, 1), 1), 2);
    EXPECT_EQ(ChoiceCount(Row(m_grid, 0), 1), 2);
    EXPECT_EQ(ChoiceCount(Row(m_grid, 1), 1), 0);
    // Rank weights: first place of three counts 3, second 2.
    EXPECT_EQ(ChoiceCount(m_rank, 2), 6);
    EXPECT_EQ(ChoiceCount(m_rank, 0), 4);
    EXPECT_EQ(ChoiceCount(m_rank, 1), 0);
}

TEST_F(TalliesTest, RecountIsStableAndDropsDeletedRows)
{
    const int64_t first = AddFullRow();
    AddFullRow();
    RecountTallies(m_table, *m_survey, nullptr);
    RecountTallies(m_table, *m_survey, nullptr);
    EXPECT_EQ(ChoiceCount(m_single, 1), 2);
    EXPECT_EQ(ChoiceCount(Row(m_matrix, 0), 0), 2);
    EXPECT_EQ(ChoiceCount(m_rank, 2), 6);

    ASSERT_TRUE(m_table.GotoBookmark(first));
    m_table.Delete();
    RecountTallies(m_table, *m_survey, nullptr);
    EXPECT_EQ(m_survey->GetInteger(spTotalResponseCount), 1);
    EXPECT_EQ(ChoiceCount(m_single, 1), 1);
    EXPECT_EQ(m_multi->GetInteger(qpOtherCount), 1);
    EXPECT_EQ(ChoiceCount(Row(m_matrix, 0), 0), 1);
    EXPECT_EQ(ChoiceCount(Row(m_grid, 0), 1), 1);
    EXPECT_EQ(ChoiceCount(m_rank, 2), 3);

    m_table.First();
    m_table.Delete();
    RecountTallies(m_table, *m_survey, nullptr);
    EXPECT_EQ(m_survey->GetInteger(spTotalResponseCount), 0);
    EXPECT_EQ(ChoiceCount(m_single, 1), 0);
    EXPECT_EQ(ChoiceCount(m_rank, 2), 0);
}

TEST_F(TalliesTest, RowTallyMatchesRecount)
{
    // The loader tallies each posted row with the same routine; its sum must equal a recount.
    AddFullRow();
    AddRow({{Field(m_single), "Other"}});
    const TZqDBFieldsIterater fields(m_table.Fields());
    TResultIterator perRow(m_table.FieldCount());
    for (m_table.First(); !m_table.Eof(); m_table.Next())
        for (int i = 0; i < Questions()->GetCount(); ++i)
            TallyQuestionRow(*Questions()->GetQuestion(i), m_table, fields, perRow);
    m_survey->ResetResultCounts(false);
    perRow.ApplyToSurvey(*m_survey);
    const int single = ChoiceCount(m_single, 1), other = m_single->GetInteger(qpOtherCount);
    const int rank = ChoiceCount(m_rank, 2), cell = ChoiceCount(Row(m_grid, 0), 1);

    RecountTallies(m_table, *m_survey, nullptr);
    EXPECT_EQ(ChoiceCount(m_single, 1), single);
    EXPECT_EQ(m_single->GetInteger(qpOtherCount), other);
    EXPECT_EQ(ChoiceCount(m_rank, 2), rank);
    EXPECT_EQ(ChoiceCount(Row(m_grid, 0), 1), cell);
    EXPECT_EQ(perRow.Weight(Field(m_rank, "_0"), Choice(m_rank, 2)), 3);
}

TEST_F(TalliesTest, MissingChoiceColumnFailsWithoutTouchingCounts)
{
    AddFullRow();
    RecountTallies(m_table, *m_survey, nullptr);
    // A choice added after the table was made has no column yet.
    AddResponse(m_multi, "D");
    const TZqResponse4 *added = Resp(m_multi, 3);
    m_survey->AddResults().Reset();
    try {
        RecountTallies(m_table, *m_survey, nullptr);
        FAIL() << "expected an error";
    } catch (const Exception &e) {
        EXPECT_EQ(std::string(e.what()), "DB Field: " + Field(m_multi, added) + " not found");
    }
    EXPECT_EQ(m_survey->AddResults().Errors, 1);
    EXPECT_EQ(ChoiceCount(m_single, 1), 1);
    EXPECT_EQ(m_survey->GetInteger(spTotalResponseCount), 1);
}

// A count may take the earlier rows from what the last count kept in the table's file (a
// download that brings few answers or none, or opening the answers again), but only while that
// still describes them: whatever happened to the table or the document since, the counts are
// those of the whole table.
TEST_F(TalliesTest, ACountAfterADownloadIsThatOfTheWholeTable)
{
    struct Case {
        const char *name;
        // What happens after the last count; returns the last row before the download and
        // tallies the rows it brought into NewRows.
        std::function<int64_t(TResultIterator &newRows)> since;
        int total, single, plainOther;
    };
    const auto last = [this](TResultIterator &) { return m_table.LastBookmark(); };
    const Case cases[] = {
        {"NoNewRows", last, 3, 3, 0},
        {"NewRows",
         [this](TResultIterator &newRows) {
             const int64_t before = m_table.LastBookmark();
             AddFullRow();
             const TZqDBFieldsIterater fields(m_table.Fields());
             TRowTally(*m_survey, fields).TallyRow(m_table, newRows);
             return before;
         },
         4, 4, 0},
        {"FirstRowDeleted",
         [&](TResultIterator &n) {
             m_table.First();
             m_table.Delete();
             return last(n);
         },
         2, 2, 0},
        {"LastRowDeleted",
         [&](TResultIterator &n) {
             m_table.GotoBookmark(m_table.LastBookmark());
             m_table.Delete();
             return last(n);
         },
         2, 2, 0},
        {"StoreDamaged",
         [&](TResultIterator &n) {
             const TZqDBFieldsIterater fields(m_table.Fields());
             const std::string signature = TRowTally(*m_survey, fields).Signature();
             m_table.SetMeta("tallies", "1 3 " + std::to_string(m_table.LastBookmark()) + " " + signature +
                                            "\n5 6 zqb1#1\n7 999999 zqb1#2\n");
             return last(n);
         },
         3, 3, 0},
        {"DocumentCountsAnotherBox",
         [&](TResultIterator &n) {
             m_plain->SetBoolean(qpIncludeOther, true);
             return last(n);
         },
         3, 3, 1},
    };
    // Whole: the recount after a deletion or of a table kept whole; otherwise the one after a
    // download, told which rows it brought.
    for (const bool whole : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (whole ? ", whole table" : ", rows before the download"));
            m_plain->SetBoolean(qpIncludeOther, false);
            m_table.Close();
            MakeTable();
            AddFullRow();
            AddFullRow();
            AddRow({{Field(m_single), Choice(m_single, 1)}, {Field(m_plain), "Other"}});
            RecountTallies(m_table, *m_survey, nullptr);

            TResultIterator newRows(m_table.FieldCount());
            const int64_t lastOld = c.since(newRows);
            m_survey->ResetResultCounts(false); // a count that did nothing would show zeros
            if (whole)
                RecountTallies(m_table, *m_survey, nullptr);
            else
                RecountTallies(m_table, *m_survey, nullptr, newRows, lastOld);
            EXPECT_EQ(m_survey->GetInteger(spTotalResponseCount), c.total);
            EXPECT_EQ(ChoiceCount(m_single, 1), c.single);
            EXPECT_EQ(m_plain->GetInteger(qpOtherCount), c.plainOther);
        }
    }
}

TEST_F(TalliesTest, ApplySkipsWhatTheDocumentCannotTake)
{
    TResultIterator tally(4);
    tally.Add(Choice(m_single, 0), Field(m_single), 2);
    tally.Add(Choice(m_single, 0), Field(m_single), 1);
    tally.Add("", Field(m_single), 1);
    tally.Add("notanumber", Field(m_single), 1);
    tally.Add("999", Field(m_single), 1);
    tally.Add("1", "zqb999", 1);
    tally.Add(Choice(m_matrix, 0), Field(m_matrix, "_999"), 1);
    EXPECT_EQ(tally.Count(), 6);
    tally.ApplyToSurvey(*m_survey);
    EXPECT_EQ(ChoiceCount(m_single, 0), 3);
    EXPECT_EQ(ChoiceCount(m_single, 1), 0);
    EXPECT_EQ(ChoiceCount(Row(m_matrix, 0), 0), 0);
}

class ContainerTalliesTest : public AnswersTest {};

TEST_F(ContainerTalliesTest, MatrixInsideContainerIsAppliedAndReset)
{
    TZqQuestion4 *box = AddQuestion(Questions(), qsContainer, "Box");
    TZqQuestion4 *member = AddMatrix(box->GetSubQuestions(), mtSingleSelect, "Inner", {"R1"}, {"Lo", "Hi"});
    TZqQuestion4 *row = member->GetSubQuestions()->GetQuestion(0);
    const std::string lo = std::to_string(member->GetResponses()->GetResponse(0)->GetID());
    MakeTable();

    // Container members answer under zqb{container}_{member}_{row}; the row is the second sub id.
    TResultIterator tally(4);
    tally.Add(lo, Field(box, member, "_" + std::to_string(row->GetID())), 2);
    tally.ApplyToSurvey(*m_survey);
    EXPECT_EQ(ChoiceCount(row, 0), 2);

    AddRow({{"uniqueid", "a"}});
    RecountTallies(m_table, *m_survey, nullptr);
    EXPECT_EQ(ChoiceCount(row, 0), 0);
}

} // namespace
