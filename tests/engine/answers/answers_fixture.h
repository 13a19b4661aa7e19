#pragma once
// A questionnaire saved in a temporary folder with its answers table, and one-line helpers to
// add questions of every style and answer rows, for the tally, report and export tests.

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/answers/results_table.h"
#include "platform/answers_table.h"
#include "tests/questionnaire/model_fixture.h"
#include "tests/support/temp_dir.h"

// Adds a choice question with one response per label.
inline TZqQuestion4 *AddChoiceQuestion(TZqQuestionList4 *list, TZqQStyle style, const std::string &exportText,
                                       std::initializer_list<const char *> labels)
{
    TZqQuestion4 *q = AddQuestion(list, style, exportText);
    for (const char *label : labels)
        AddResponse(q, label);
    return q;
}

// Adds a matrix whose rows carry the matrix's choices, as the editor makes them.
inline TZqQuestion4 *AddMatrix(TZqQuestionList4 *list, TZqMatrixType type, const std::string &exportText,
                               std::initializer_list<const char *> rows, std::initializer_list<const char *> labels)
{
    TZqQuestion4 *m = AddChoiceQuestion(list, qsMatrix, exportText, labels);
    m->SetValue("matrix_type[1]", type == mtMultipleSelect ? "mtMultipleSelect" : "mtSingleSelect", true, true);
    for (const char *row : rows) {
        TZqQuestion4 *r = AddQuestion(m->GetSubQuestions(), qsSingleSelect, row);
        for (const char *label : labels)
            AddResponse(r, label);
    }
    return m;
}

inline std::string Field(const TZqQuestion4 *q, const std::string &suffix = "")
{
    return "zqb" + std::to_string(q->GetID()) + suffix;
}

inline std::string Field(const TZqQuestion4 *q, const TZqXMLObject *sub, const std::string &suffix = "")
{
    return Field(q, "_" + std::to_string(sub->GetID()) + suffix);
}

// Count of a question's response at Index.
inline int ChoiceCount(TZqQuestion4 *q, int index)
{
    return q->GetResponses()->GetResponse(index)->GetInteger(rpCount);
}

class AnswersTest : public ModelTest {
protected:
    TempDir m_dir;
    AnswersTable m_table;

    // Saves the document in the temporary folder and makes its table from its questions.
    void MakeTable()
    {
        m_survey->SaveToFile(m_dir.file("survey.zqx"));
        m_table.Create(ResultsTablePath(*m_survey), ResultTableFields(*m_survey));
    }

    // Appends one row; values by column name.
    int64_t AddRow(const std::map<std::string, std::string> &values)
    {
        m_table.Append();
        for (const auto &[name, value] : values)
            m_table.SetAsString(m_table.FieldByName(name), value);
        m_table.Post();
        return m_table.Bookmark();
    }
};
