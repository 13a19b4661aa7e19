/*
 * Works out how the answers grid shows a table: each column's title, width and visibility, and the
 * text shown for each stored cell. ResultsGridColumns first gives every field a column titled by
 * its own name. It then walks the questionnaire's questions, descending into containers, and gives
 * question titles to the columns they answer under. Last, it renames or hides the fixed columns.
 * For cell text, ResolveColumn links a field to its question once; fields with no question keep
 * their stored text. ColumnText then converts the stored value by the question's style, and
 * TResultsGridTexts keeps one resolved column per table index so that lookup is not repeated for
 * every cell.
 */
#include "engine/answers/results_grid.h"

#include <algorithm>
#include <cctype>

#include "foundation/text_utils.h"
#include "questionnaire/answer_fields.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"

namespace {

// Widths count characters, as TResultsGridColumn.Width does.
constexpr int kQuestionColumnWidth = 30;
constexpr int kRecipientColumnWidth = 50;

// The cast to unsigned char keeps bytes above 127 valid arguments for tolower, which maps only
// single bytes, so multi-byte UTF-8 text passes through unchanged.
std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

bool Contains(const std::string &s, const char *part)
{
    return s.find(part) != std::string::npos;
}

std::string QuestionLabel(const TZqQuestion4 &q)
{
    return ReplaceLineBreaks(q.GetAnalysisText());
}

// Columns the table always has; their text is shown as stored.
bool IsFixedColumn(const std::string &lowerName)
{
    // Compared with the already lowered name, so "DateRcvd" and "datercvd" both match.
    static const char *const kFixed[] = {"internalid", "email",    "uniqueid",     "datercvd",
                                         "remoteip",   "language", "submissionkey"};
    return std::any_of(std::begin(kFixed), std::end(kFixed), [&](const char *f) { return lowerName == f; });
}

// The choice of a list whose id is the text; null when the text is no choice id.
TZqResponse4 *ChoiceById(TZqResponseList4 *choices, const std::string &text)
{
    int id = 0;
    if (choices == nullptr || !TryStrToInt(text, id))
        return nullptr;
    return choices->FindByID(id);
}

std::string SingleSelectText(TZqSurvey4 &survey, TZqQuestion4 &q, const std::string &upperName,
                             const std::string &stored)
{
    // An unanswered cell stays empty rather than showing the "Other" label below.
    if (stored.empty())
        return stored;
    // The choice lookup comes first, so a number that is a choice id shows that choice's label
    // even in an OTH or COMMENT column.
    if (TZqResponse4 *choice = ChoiceById(q.GetResponses(), stored))
        return choice->GetAnalysisText();
    // The typed-in "Other" text and the comment live in columns of their own.
    if (Contains(upperName, "OTH") || Contains(upperName, "COMMENT"))
        return stored;
    // A nonempty value that is no choice id, in an ordinary column, shows the questionnaire's
    // "Other" text: stored "banana" in column "ZQB5" shows that label.
    return survey.GetLanguageString(spOther);
}

std::string YesNo(bool yes)
{
    return yes ? "Yes" : "No";
}

std::string MultipleSelectText(const std::string &upperName, const std::string &stored)
{
    if (Contains(upperName, "COMMENT") || Contains(upperName, "OTH"))
        return stored;
    // "Y", or "Other" in any letter case, reads Yes; anything else, empty included, reads No.
    return YesNo(stored == "Y" || SameText(stored, "Other"));
}

std::string MatrixText(TZqQuestion4 &matrix, const std::string &upperName, int rowId, const std::string &stored)
{
    // The matrix's comment is free text, not a ticked cell.
    if (Contains(upperName, "COMMENT"))
        return stored;
    // Here only "Y" is Yes; unlike MultipleSelectText, "Other" does not count.
    if (matrix.GetMatrixType() == mtMultipleSelect)
        return YesNo(stored == "Y");
    TZqQuestion4 *row = matrix.GetSubQuestions()->FindByID(rowId);
    if (row == nullptr)
        return stored;
    if (TZqResponse4 *choice = ChoiceById(row->GetResponses(), stored))
        return choice->GetAnalysisText();
    return stored;
}

void SetQuestionColumn(std::vector<TResultsGridColumn> &columns, const std::vector<TDBFieldDef> &fields,
                       const std::string &name, const std::string &title)
{
    const std::string lower = Lower(name);
    // Every field whose name matches without regard to case gets the title, because the loop does
    // not stop at the first match. Index i works for both vectors because ResultsGridColumns
    // builds one column per field, in the same order.
    for (size_t i = 0; i < fields.size(); ++i) {
        if (Lower(fields[i].Name) == lower) {
            columns[i].Title = title;
            columns[i].Width = kQuestionColumnWidth;
        }
    }
}

// Titles of the columns of one question answering under Field; a container's members answer
// under its own field name.
void SetQuestionTitles(std::vector<TResultsGridColumn> &columns, const std::vector<TDBFieldDef> &fields,
                       TZqQuestion4 &q, const std::string &field)
{
    switch (q.GetStyle()) {
    case qsSingleSelect:
    // Date, numeric, matrix, rank-order and the other styles below keep their field names as
    // titles.
    case qsText: SetQuestionColumn(columns, fields, field, QuestionLabel(q)); break;
    case qsMultipleSelect: {
        TZqResponseList4 *choices = q.GetResponses();
        for (int k = 0; k < choices->GetCount(); ++k) {
            TZqResponse4 *r = choices->GetResponse(k);
            // A choice "Red" of a question labelled "Colour?" gives the title "Red: Colour?".
            SetQuestionColumn(columns, fields, SubFieldName(field, r->GetID()),
                              r->GetAnalysisText() + ": " + QuestionLabel(q));
        }
        break;
    }
    case qsContainer: {
        TZqQuestionList4 *members = q.GetSubQuestions();
        for (int k = 0; k < members->GetCount(); ++k) {
            TZqQuestion4 *m = members->GetQuestion(k);
            SetQuestionTitles(columns, fields, *m, SubFieldName(field, m->GetID()));
        }
        break;
    }
    case qsDate:
    case qsNumeric:
    case qsHidden:
    case qsHtmlHeader:
    case qsMatrix:
    case qsDataBlock:
    case qsRankOrder:
    case qsPageBreak: break;
    }
}

}  // namespace

std::vector<TResultsGridColumn> ResultsGridColumns(TZqSurvey4 &Survey, const std::vector<TDBFieldDef> &Fields)
{
    std::vector<TResultsGridColumn> columns;
    for (const TDBFieldDef &f : Fields)
        columns.push_back({f.Name, 0, true});

    TZqQuestionList4 *questions = Survey.GetQuestions();
    for (int i = 0; i < questions->GetCount(); ++i) {
        TZqQuestion4 *q = questions->GetQuestion(i);
        SetQuestionTitles(columns, Fields, *q, QuestionFieldName(q->GetID()));
    }

    // This pass runs after the question titles, so a fixed column's title wins over a question's.
    // "uniqueid" is replaced whole, width included.
    for (size_t i = 0; i < Fields.size(); ++i) {
        const std::string name = Lower(Fields[i].Name);
        if (name == "uniqueid")
            columns[i] = {"Recipient", kRecipientColumnWidth, true};
        else if (name == "datercvd")
            columns[i].Title = "Date Received";
        else if (name == "remoteip")
            columns[i].Title = "IP Address";
        else if (name == "language" || name == "submissionkey")
            columns[i].Visible = false;
    }
    return columns;
}

// What a column's text depends on, looked up once per column.
struct TResultsGridTexts::Column {
    TZqQuestion4 *Question = nullptr; // null: the text is shown as stored
    std::string UpperName;
    int RowId = -1;                   // a matrix cell's row
};

namespace {

TResultsGridTexts::Column ResolveColumn(TZqSurvey4 &survey, const std::string &fieldName)
{
    TResultsGridTexts::Column c;
    // Fixed columns skip the question search, which walks the document.
    if (IsFixedColumn(Lower(fieldName)))
        return c;
    int questionId = -1, subId1 = -1, subId2 = -1;
    TZqQuestion4 *q = nullptr;
    if (!survey.FindQuestionByField(fieldName, false, questionId, subId1, subId2, q) || q == nullptr)
        return c;
    c.Question = q;
    c.UpperName = Upper(fieldName);
    if (q->GetStyle() == qsMatrix) {
        // Inside a container the row's id follows the matrix's own.
        const TZqQuestion4 *parent = GetParentQuestion(*q);
        const bool inContainer = parent != nullptr && parent->GetStyle() == qsContainer;
        // Outside a container, the matrix's row is the first sub-id after the matrix.
        c.RowId = inContainer ? subId2 : subId1;
    }
    return c;
}

std::string ColumnText(TZqSurvey4 &survey, const TResultsGridTexts::Column &c, const std::string &stored)
{
    if (c.Question == nullptr)
        return stored;
    switch (c.Question->GetStyle()) {
    case qsSingleSelect:
    // Rank-order cells hold choice ids, so they are mapped to labels the same way as single-select
    // answers.
    case qsRankOrder: return SingleSelectText(survey, *c.Question, c.UpperName, stored);
    case qsMultipleSelect: return MultipleSelectText(c.UpperName, stored);
    case qsMatrix: return MatrixText(*c.Question, c.UpperName, c.RowId, stored);
    case qsText:
    case qsDate:
    case qsNumeric:
    case qsHidden:
    case qsHtmlHeader:
    case qsDataBlock:
    case qsPageBreak:
    case qsContainer: return stored;
    }
    return stored;  // not reached: a question has one of the styles above
}

}  // namespace

std::string ResultsFieldText(TZqSurvey4 &Survey, const std::string &FieldName, const std::string &Stored)
{
    // The field is resolved anew on every call; for many cells of one table, TResultsGridTexts
    // avoids this by resolving each column once.
    return ColumnText(Survey, ResolveColumn(Survey, FieldName), Stored);
}

TResultsGridTexts::TResultsGridTexts(TZqSurvey4 &Survey, const std::vector<TDBFieldDef> &Fields) : m_survey(Survey)
{
    // m_columns[i] belongs to Fields[i]; Text relies on that index match.
    for (const TDBFieldDef &f : Fields)
        m_columns.push_back(ResolveColumn(Survey, f.Name));
}

TResultsGridTexts::~TResultsGridTexts() = default;

std::string TResultsGridTexts::Text(int Index, const std::string &Stored) const
{
    if (Index < 0 || Index >= static_cast<int>(m_columns.size()))
        return Stored;
    return ColumnText(m_survey, m_columns[static_cast<size_t>(Index)], Stored);
}
