#pragma once
// The answers grid's model: the table's rows by bookmark, each cell showing the grid text of its
// stored value. A row is read and converted once while it is in use and kept among the most
// recently used rows, so painting a screen or fitting a column does not read a row again for
// every cell it asks for. Rows are found as they are asked for, so opening the grid costs the
// same at any number of rows.

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include <QAbstractTableModel>
#include <QString>

#include "engine/answers/results_grid.h"

class AnswersTable;
class QTableView;
class TZqSurvey4;

// Rows a column fit looks at, beside those on screen: enough to see the usual width of a
// column's texts, and few enough that opening the grid costs the same at any number of rows.
constexpr int kFitSampleRows = 200;

// The grid's look and behaviour: read-only, whole rows selected, several at a time, no row
// numbers, texts on one line ended by "..." when cut, column fits from a sample of rows.
void SetupResultsGridView(QTableView &view);

// Hides, sizes and fits the view's columns as Columns say: a given width in characters, or the
// width of the texts (at most 30 characters wide).
void FitResultsGridColumns(QTableView &view, const std::vector<TResultsGridColumn> &columns);

class TResultsTableModel : public QAbstractTableModel {
public:
    // Converted rows kept at most: more than a tall screen and a column fit's sample together.
    static constexpr int kCachedRows = 512;

    TResultsTableModel(AnswersTable &table, TZqSurvey4 &survey, QObject *parent);
    ~TResultsTableModel() override;

    // Takes the table's rows and columns again; every converted row and every row's place is
    // dropped, since rows may have come, gone or been replaced (a reset makes a new table).
    void Reload();
    // Detached while a download runs, so the grid never reads a table that is being filled.
    void SetAttached(bool attached);

    const std::vector<TResultsGridColumn> &Columns() const { return m_columns; }
    // The bookmark of a row; 0 when there is no such row.
    int64_t BookmarkOf(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct CachedRow {
        std::vector<QString> Texts;
        std::list<int>::iterator Use; // place in m_recent
    };

    const std::vector<QString> &RowTexts(int row) const;
    std::vector<QString> ConvertRow(int row) const;
    void DropCache();

    // Learns the bookmarks from the end nearer to Row up to it.
    void FindRow(int row) const;

    AnswersTable &m_table;
    TZqSurvey4 &m_survey;
    // Rows keep the order they came in, which is the order of their bookmarks. While no row
    // between the first and the last was deleted, row i is the first row's bookmark + i;
    // otherwise bookmarks are learnt from the nearer end as rows are asked for, and kept.
    int m_rowCount = 0;
    int64_t m_firstBookmark = 0;
    bool m_numbered = true;
    mutable std::vector<int64_t> m_head; // bookmarks of the first rows, in order
    mutable std::vector<int64_t> m_tail; // bookmarks of the last rows, the last first
    mutable bool m_allFound = false;     // no row lies between the head and the tail
    std::vector<TResultsGridColumn> m_columns;
    std::unique_ptr<TResultsGridTexts> m_texts;
    bool m_attached = true;
    mutable std::unordered_map<int, CachedRow> m_cache;
    mutable std::list<int> m_recent; // rows in m_cache, most recently used first
};
