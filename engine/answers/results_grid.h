#pragma once
// What the answers grid shows: the title, width and visibility of each table column, and the
// text of a stored answer as the reader expects it (choice labels instead of choice ids, Yes/No
// for ticked boxes). Nothing here needs a window, so the grid's model only asks.

#include <string>
#include <vector>

#include "foundation/db_fields.h"

class TZqSurvey4;

// How one table column appears in the grid.
struct TResultsGridColumn {
    std::string Title;  // UTF-8; the column's name unless the question gives a better one
    int Width = 0;      // in characters; 0 keeps the grid's default
    bool Visible = true;
};

// The grid columns for a table's columns, in the same order.
std::vector<TResultsGridColumn> ResultsGridColumns(TZqSurvey4 &Survey, const std::vector<TDBFieldDef> &Fields);

// The grid text of the value Stored (the column's own text form) in the column FieldName.
std::string ResultsFieldText(TZqSurvey4 &Survey, const std::string &FieldName, const std::string &Stored);

// The grid texts of one table's columns, as ResultsFieldText gives them, with each column's
// question looked up once: finding a question by its field name walks the document, and the
// grid converts many cells. Valid while the document keeps its questions.
class TResultsGridTexts {
public:
    TResultsGridTexts(TZqSurvey4 &Survey, const std::vector<TDBFieldDef> &Fields);
    ~TResultsGridTexts();
    TResultsGridTexts(const TResultsGridTexts &) = delete;
    TResultsGridTexts &operator=(const TResultsGridTexts &) = delete;

    // The grid text of the value Stored in the column at Index (as stored when out of range).
    std::string Text(int Index, const std::string &Stored) const;

    struct Column;

private:
    TZqSurvey4 &m_survey;
    std::vector<Column> m_columns;
};
