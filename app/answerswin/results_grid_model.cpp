#include "app/answerswin/results_grid_model.h"

#include <algorithm>

#include "platform/answers_table.h"
#include "platform/qt/qt_strings.h"

#include <QHeaderView>
#include <QTableView>

void SetupResultsGridView(QTableView &view)
{
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.verticalHeader()->setVisible(false);
    // A column's fit asks at most this many rows (the view's own default reads a thousand rows
    // for every column); Qt versions differ in which header's setting the fit reads.
    view.horizontalHeader()->setResizeContentsPrecision(kFitSampleRows);
    view.verticalHeader()->setResizeContentsPrecision(kFitSampleRows);
    view.setWordWrap(false);
    view.setTextElideMode(Qt::ElideRight);
    view.horizontalHeader()->setTextElideMode(Qt::ElideRight);
}

void FitResultsGridColumns(QTableView &view, const std::vector<TResultsGridColumn> &columns)
{
    const int charWidth = view.fontMetrics().averageCharWidth();
    // Dates and addresses fit on their one line; a long free text does not widen its column
    // beyond the limit.
    const int limit = 30 * charWidth;
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        const TResultsGridColumn &column = columns[static_cast<size_t>(i)];
        view.setColumnHidden(i, !column.Visible);
        if (column.Width > 0) {
            view.setColumnWidth(i, column.Width * charWidth);
            continue;
        }
        view.resizeColumnToContents(i);
        if (view.columnWidth(i) > limit)
            view.setColumnWidth(i, limit);
    }
}

TResultsTableModel::TResultsTableModel(AnswersTable &table, TZqSurvey4 &survey, QObject *parent)
    : QAbstractTableModel(parent), m_table(table), m_survey(survey)
{
}

TResultsTableModel::~TResultsTableModel() = default;

void TResultsTableModel::Reload()
{
    beginResetModel();
    m_rowCount = 0;
    m_firstBookmark = 0;
    m_numbered = true;
    m_head.clear();
    m_tail.clear();
    m_allFound = false;
    DropCache();
    m_texts.reset();
    if (m_attached && m_table.Active()) {
        m_columns = ResultsGridColumns(m_survey, m_table.Fields());
        m_texts = std::make_unique<TResultsGridTexts>(m_survey, m_table.Fields());
        m_rowCount = std::max(0, m_table.RecordCount());
        if (m_rowCount > 0) {
            m_firstBookmark = m_table.FirstBookmark();
            m_numbered = m_table.LastBookmark() - m_firstBookmark + 1 == m_rowCount;
        }
    } else {
        m_columns.clear();
    }
    endResetModel();
}

int64_t TResultsTableModel::BookmarkOf(int row) const
{
    if (row < 0 || row >= m_rowCount)
        return 0;
    if (m_numbered)
        return m_firstBookmark + row;
    const size_t fromEnd = static_cast<size_t>(m_rowCount - 1 - row);
    if (static_cast<size_t>(row) >= m_head.size() && fromEnd >= m_tail.size())
        FindRow(row);
    if (static_cast<size_t>(row) < m_head.size())
        return m_head[static_cast<size_t>(row)];
    if (fromEnd < m_tail.size())
        return m_tail[fromEnd];
    return 0; // the table holds fewer rows than it counted
}

void TResultsTableModel::FindRow(int row) const
{
    if (m_allFound)
        return;
    // Rows neither end knows yet: the ones between the last of the head and the first of the tail.
    const int unknown = m_rowCount - static_cast<int>(m_head.size() + m_tail.size());
    const int headGap = row - static_cast<int>(m_head.size());
    const int tailGap = m_rowCount - 1 - row - static_cast<int>(m_tail.size());
    const bool fromHead = headGap <= tailGap;
    // A screenful and a column fit's sample at least, so scrolling does not ask row by row.
    constexpr int kStep = 1024;
    const int wanted = std::min(unknown, std::max((fromHead ? headGap : tailGap) + 1, kStep));
    const int64_t after = m_head.empty() ? 0 : m_head.back();
    const int64_t before = m_tail.empty() ? 0 : m_tail.back();
    const std::vector<int64_t> found = m_table.Bookmarks(after, before, wanted, !fromHead);
    std::vector<int64_t> &end = fromHead ? m_head : m_tail;
    end.insert(end.end(), found.begin(), found.end());
    // Fewer than asked: the table holds fewer rows than it counted, and none is left unknown.
    m_allFound = static_cast<int>(found.size()) < wanted || wanted == unknown;
}

void TResultsTableModel::SetAttached(bool attached)
{
    m_attached = attached;
    Reload();
}

int TResultsTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int TResultsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant TResultsTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return {};
    const std::vector<QString> &row = RowTexts(index.row());
    return index.column() < static_cast<int>(row.size()) ? row[static_cast<size_t>(index.column())] : QString();
}

QVariant TResultsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: // a narrow column shows the start of its title; the tip shows all
        return QStringFromUtf8(m_columns[static_cast<size_t>(section)].Title);
    case Qt::TextAlignmentRole:
        // Titles of one question's choices share their end; their starts tell them apart.
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return QAbstractTableModel::headerData(section, orientation, role);
    }
}

const std::vector<QString> &TResultsTableModel::RowTexts(int row) const
{
    const auto found = m_cache.find(row);
    if (found != m_cache.end()) {
        m_recent.splice(m_recent.begin(), m_recent, found->second.Use);
        return found->second.Texts;
    }
    if (static_cast<int>(m_cache.size()) >= kCachedRows) {
        m_cache.erase(m_recent.back());
        m_recent.pop_back();
    }
    m_recent.push_front(row);
    CachedRow &entry = m_cache[row];
    entry.Use = m_recent.begin();
    entry.Texts = ConvertRow(row);
    return entry.Texts;
}

std::vector<QString> TResultsTableModel::ConvertRow(int row) const
{
    std::vector<QString> texts;
    const int64_t bookmark = BookmarkOf(row);
    if (!m_texts || bookmark == 0 || !m_table.GotoBookmark(bookmark))
        return texts;
    const int count = m_table.FieldCount();
    texts.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::string text;
        try {
            text = m_texts->Text(i, m_table.AsString(i));
        } catch (const std::exception &) {
            text.clear(); // a value that does not read shows empty rather than stopping the paint
        }
        texts.push_back(QStringFromUtf8(text));
    }
    return texts;
}

void TResultsTableModel::DropCache()
{
    m_cache.clear();
    m_recent.clear();
}
