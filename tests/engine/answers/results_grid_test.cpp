// The answers grid's titles and cell texts.

#include <gtest/gtest.h>

#include "engine/answers/results_grid.h"
#include "engine/answers/results_table.h"
#include "tests/engine/answers/answers_fixture.h"

namespace {

// Adds one question of each shape the grid has to label to the survey: single and multiple choice
// with Other and comments, single and multiple matrices, text, and a container whose members
// include a matrix and a single choice. The pointers stay null until SetUp has run.
class ResultsGridTest : public ModelTest {
protected:
    TZqQuestion4 *single = nullptr;
    TZqQuestion4 *multi = nullptr;
    TZqQuestion4 *matrix = nullptr;
    TZqQuestion4 *multiMatrix = nullptr;
    TZqQuestion4 *text = nullptr;
    TZqQuestion4 *box = nullptr;
    TZqQuestion4 *boxMatrix = nullptr;
    TZqQuestion4 *boxSingle = nullptr;

    void SetUp() override
    {
        single = AddChoiceQuestion(Questions(), qsSingleSelect, "Colour", {"Red", "Green"});
        // The title test expects "Favourite colour", so a CRLF in the analysis text becomes a
        // single space in the column title.
        single->SetString(qpAnalysisText, "Favourite\r\ncolour");
        single->SetBoolean(qpIncludeOther, true);
        multi = AddChoiceQuestion(Questions(), qsMultipleSelect, "Pets", {"Cat", "Dog"});
        multi->SetString(qpAnalysisText, "Pets\nowned");
        multi->SetBoolean(qpIncludeOther, true);
        multi->SetBoolean(qpIncludeComment, true);
        matrix = AddMatrix(Questions(), mtSingleSelect, "Rate", {"Food", "Service"}, {"Good", "Bad"});
        matrix->SetBoolean(qpIncludeComment, true);
        multiMatrix = AddMatrix(Questions(), mtMultipleSelect, "Tick", {"Row"}, {"A", "B"});
        multiMatrix->SetBoolean(qpIncludeComment, true);
        text = Add(qsText, "Remarks");
        text->SetString(qpAnalysisText, "Any remarks?");
        box = Add(qsContainer, "Box");
        AddQuestion(box->GetSubQuestions(), qsText, "Before"); // so the matrix's id differs from its rows'
        boxMatrix = AddMatrix(box->GetSubQuestions(), mtSingleSelect, "Inner", {"First", "Second"}, {"Lo", "Hi"});
        boxSingle = AddChoiceQuestion(box->GetSubQuestions(), qsSingleSelect, "Size", {"S", "L"});
        // Gives the High choice of the container matrix's first row its own analysis text. The
        // cell for that choice must show this text instead of the choice label "Hi".
        boxMatrix->GetSubQuestions()->GetQuestion(0)->GetResponses()->GetResponse(1)->SetString(rpAnalysisText,
                                                                                                  "First row: high");
    }

    // A chosen response is stored as its ID in decimal text, which is the value a single-choice
    // cell holds.
    std::string Id(TZqQuestion4 *q, int responseIndex)
    {
        return std::to_string(q->GetResponses()->GetResponse(responseIndex)->GetID());
    }

    // A matrix row is a sub-question with responses of its own. This returns the ID of choice
    // responseIndex on row row.
    std::string RowChoiceId(TZqQuestion4 *m, int row, int responseIndex)
    {
        return Id(m->GetSubQuestions()->GetQuestion(row), responseIndex);
    }
};

// Each case gives a column name, the stored value and the text the grid should show. The free
// function and the per-column converter must both give that text.
TEST_F(ResultsGridTest, CellsShowLabelsAndYesNo)
{
    TZqQuestion4 *food = matrix->GetSubQuestions()->GetQuestion(0);
    TZqQuestion4 *tickRow = multiMatrix->GetSubQuestions()->GetQuestion(0);
    // A stored value that is not a choice ID, such as "typed", shows as this language string.
    // Checking that it is not empty keeps that case from passing on an empty expectation.
    const std::string other = m_survey->GetLanguageString(spOther);
    ASSERT_FALSE(other.empty());
    struct Case {
        std::string field, stored, shown;
    };
    const Case cases[] = {
        {Field(single), Id(single, 1), "Green"},
        {Field(single), "typed", other},
        {Field(single), "", ""},
        {Field(single, "Other"), "my own colour", "my own colour"},
        {Field(multi, multi->GetResponses()->GetResponse(0)), "Y", "Yes"},
        {Field(multi, multi->GetResponses()->GetResponse(1)), "", "No"},
        {Field(multi), "oTHer", "Yes"},  // the Other box
        {Field(multi, "Other"), "parrot", "parrot"},
        {Field(multi, "Comment"), "none", "none"},
        {Field(matrix, food), RowChoiceId(matrix, 0, 1), "Bad"},
        {Field(matrix, food), "77", "77"},
        {Field(matrix, "Comment"), "fine", "fine"},
        {Field(multiMatrix, tickRow, "_" + Id(multiMatrix, 0)), "Y", "Yes"},
        {Field(multiMatrix, tickRow, "_" + Id(multiMatrix, 1)), "", "No"},
        // A comment is free text even in a ticked-cell matrix.
        {Field(multiMatrix, "Comment"), "all good", "all good"},
        {Field(text), "<b>as typed</b>", "<b>as typed</b>"},
        {"uniqueid", "1", "1"},
        {"remoteip", "10.0.0.1", "10.0.0.1"},
        {"zqb999", "5", "5"},
        // Members of a container answer under its name; a matrix's row follows the member's id.
        {Field(box, boxMatrix, "_" + std::to_string(boxMatrix->GetSubQuestions()->GetQuestion(0)->GetID())),
         RowChoiceId(boxMatrix, 0, 1), "First row: high"},
        {Field(box, boxSingle), Id(boxSingle, 1), "L"},
    };
    // The grid's own converter resolves each column once and must give the same texts.
    std::vector<TDBFieldDef> fields;
    for (const Case &c : cases)
        fields.push_back(TDBFieldDef{c.field});
    const TResultsGridTexts texts(*m_survey, fields);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        // The streamed text names the field and the stored value, so a failing row of the table
        // can be found.
        EXPECT_EQ(ResultsFieldText(*m_survey, c.field, c.stored), c.shown) << c.field << " = " << c.stored;
        EXPECT_EQ(texts.Text(static_cast<int>(i), c.stored), c.shown) << c.field << " = " << c.stored;
    }
}

TEST_F(ResultsGridTest, ColumnsTakeQuestionTitlesAndHideBookkeeping)
{
    const std::vector<TDBFieldDef> fields = ResultTableFields(*m_survey);
    const std::vector<TResultsGridColumn> columns = ResultsGridColumns(*m_survey, fields);
    ASSERT_EQ(columns.size(), fields.size());

    // Finds a column by its field's name. If none matches, it records a non-fatal failure and
    // returns a default column, so the remaining checks still run.
    auto column = [&](const std::string &name) {
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i].Name == name)
                return columns[i];
        ADD_FAILURE() << "no column " << name;
        return TResultsGridColumn{};
    };
    // Fixed columns get fixed titles. The recipient column is 50 wide.
    EXPECT_EQ(column("uniqueid").Title, "Recipient");
    EXPECT_EQ(column("uniqueid").Width, 50);
    EXPECT_EQ(column("datercvd").Title, "Date Received");
    EXPECT_EQ(column("remoteip").Title, "IP Address");
    // The language and submission key columns are hidden, while the address column stays visible.
    EXPECT_FALSE(column("language").Visible);
    EXPECT_FALSE(column("submissionkey").Visible);
    EXPECT_TRUE(column("remoteip").Visible);

    EXPECT_EQ(column(Field(single)).Title, "Favourite colour");
    EXPECT_EQ(column(Field(single)).Width, 30);
    EXPECT_EQ(column(Field(text)).Title, "Any remarks?");
    // A choice's column of a multiple-choice question is titled "choice label: analysis text",
    // with the line break again turned into a space.
    EXPECT_EQ(column(Field(multi, multi->GetResponses()->GetResponse(1))).Title, "Dog: Pets owned");
    // Other styles and extra columns keep their names.
    EXPECT_EQ(column(Field(single, "Other")).Title, Field(single, "Other"));
    EXPECT_EQ(column(Field(multi)).Title, Field(multi));
    // The Other box column of a multiple-choice question keeps its field name as its title and is
    // expected to have width 0.
    EXPECT_EQ(column(Field(multi)).Width, 0);
}

}  // namespace
