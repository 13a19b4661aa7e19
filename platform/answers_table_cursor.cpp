// The answers table's cursor: walking, locating, appending and the values of the current row.

#include "platform/answers_table.h"
#include "platform/answers_table_internal.h"

#include "foundation/text_utils.h"

#include <limits>

// ---- Cursor ------------------------------------------------------------------------------

void AnswersTable::checkActive() const
{
    if (!m_db)
        throw EAnswersTableError("The answers table is not open.");
}

void AnswersTable::checkBrowsing() const
{
    checkActive();
    if (m_inserting)
        throw EAnswersTableError("The answers table has a row that is not posted yet.");
}

namespace {

// Out of line, so the checks that pass on every cell stay small enough to be inlined.
[[noreturn]] [[gnu::noinline, gnu::cold]] void badIndex(bool Open, int Index)
{
    if (!Open)
        throw EAnswersTableError("The answers table is not open.");
    throw EAnswersTableError("Column index " + std::to_string(Index) + " is out of range of the answers table.");
}

} // namespace

void AnswersTable::checkIndex(int Index) const
{
    if (!m_db || Index < 0 || Index >= FieldCount()) [[unlikely]]
        badIndex(m_db != nullptr, Index);
}

// Columns still unread are copied from the scan row before the reset, because after sqlite3_reset
// the statement no longer holds the row's values; this leaves m_row complete for the current row.
void AnswersTable::stopScan()
{
    if (m_lazy && m_scanning && m_stmts)
        for (int i = 0; i < FieldCount(); ++i)
            if (!m_loaded[static_cast<size_t>(i)])
                fetchCell(i);
    m_lazy = false;
    // The reset frees the scan statement so that seekAfter can bind it again.
    if (m_scanning && m_stmts)
        sqlite3_reset(scanStmt());
    m_scanning = false;
}

// Fills all of m_row from a statement whose column 0 is the id and whose column i+1 is field i,
// which is the layout the byId and before statements are read with; nothing is left to fetch, so
// m_lazy is cleared.
void AnswersTable::loadRow(sqlite3_stmt *Stmt)
{
    m_lazy = false;
    m_rowId = sqlite3_column_int64(Stmt, 0);
    for (int i = 0; i < FieldCount(); ++i)
        readColumn(Stmt, i + 1, m_row[static_cast<size_t>(i)]);
}

// The scan statement stays on its row until the next step or reset, so the columns are read
// from it only when asked for; stopScan reads the rest before letting go of the row.
void AnswersTable::loadScannedRow()
{
    m_rowId = sqlite3_column_int64(scanStmt(), 0);
    m_lazy = true;
    // Every column is marked unread; cell() and TextView then read each one on first use.
    std::fill(m_loaded.begin(), m_loaded.end(), 0);
}

void AnswersTable::fetchCell(int Index) const
{
    // m_scanPosition maps a field to its statement column: i+1 in the full scan, its rank plus one
    // in a narrowed scan, or -1 when the narrowed scan does not select it.
    const int position = m_scanPosition[static_cast<size_t>(Index)];
    if (position < 0) {
        fetchUnscanned();
        return;
    }
    readColumn(scanStmt(), position, m_row[static_cast<size_t>(Index)]);
    m_loaded[static_cast<size_t>(Index)] = 1;
}

// A column the narrowed scan does not read: every such column of the row is read at once.
void AnswersTable::fetchUnscanned() const
{
    // Reads the current row again through byId, whose columns follow the full field order; the
    // guard resets the statement on every exit, including the throw.
    sqlite3_stmt *s = m_stmts->byId.get();
    ResetGuard reset(s);
    sqlite3_bind_int64(s, 1, m_rowId);
    if (sqlite3_step(s) != SQLITE_ROW)
        throw EAnswersTableError("Could not read the answers table: " + std::string(sqlite3_errmsg(m_db)));
    // Only the fields the scan does not select are filled, so after this one lookup no other
    // unscanned column of the row causes another.
    for (size_t i = 0; i < m_row.size(); ++i)
        if (!m_loaded[i] && m_scanPosition[i] < 0) {
            readColumn(s, static_cast<int>(i) + 1, m_row[i]);
            m_loaded[i] = 1;
        }
}

sqlite3_stmt *AnswersTable::scanStmt() const
{
    // The narrowed statement is used only once scanColumns has chosen a strict subset of the
    // columns.
    return m_scanNarrowed ? m_stmts->scanSome.get() : m_stmts->scan.get();
}

// Points the scan at Columns (every column when empty), preparing a statement for a new choice.
void AnswersTable::scanColumns(const std::vector<int> &Columns)
{
    std::vector<int> wanted = Columns;
    for (int index : wanted)
        checkIndex(index);
    // Sorting and removing duplicates make {3,1,3} and {1,3} the same choice, so the cached
    // statement is reused and its columns come out in field order.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    // An empty choice, or one naming every field, returns to the full scan, where field i sits at
    // statement column i+1.
    if (wanted.empty() || static_cast<int>(wanted.size()) == FieldCount()) {
        m_scanNarrowed = false;
        for (size_t i = 0; i < m_scanPosition.size(); ++i)
            m_scanPosition[i] = static_cast<int>(i) + 1;
        return;
    }
    // A statement is prepared only when the set differs from the cached one or none exists yet; ?1
    // is the id after which the walk starts.
    if (wanted != m_stmts->someColumns || !m_stmts->scanSome.get()) {
        std::string sql = "SELECT id";
        for (int index : wanted)
            sql += ", " + physicalName(index);
        sql += " FROM answers WHERE id > ?1 ORDER BY id";
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v3(m_db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
            throw EAnswersTableError("Could not read the answers table: " + std::string(sqlite3_errmsg(m_db)));
        // The cached set is updated only after the prepare succeeds, so a failed prepare leaves
        // the old statement and its set matching.
        m_stmts->scanSome = Stmt(stmt);
        m_stmts->someColumns = wanted;
    }
    m_scanNarrowed = true;
    // Example: with 5 fields and wanted {1,3}, the positions become {-1,1,-1,2,-1}, because
    // statement column 0 is the id.
    std::fill(m_scanPosition.begin(), m_scanPosition.end(), -1);
    for (size_t k = 0; k < wanted.size(); ++k)
        m_scanPosition[static_cast<size_t>(wanted[k])] = static_cast<int>(k) + 1;
}

bool AnswersTable::seekAfter(int64_t RowId)
{
    // On a row, the statement is left stepped and open, so Next can go on with a single step; when
    // there is no row or there is an error, it is reset at once.
    stopScan();
    sqlite3_stmt *s = scanStmt();
    sqlite3_bind_int64(s, 1, RowId);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        m_scanning = true;
        loadScannedRow();
        return true;
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE)
        throw EAnswersTableError("Could not read the answers table: " +
                                 std::string(sqlite3_errmsg(m_db)));
    return false;
}

bool AnswersTable::seekBefore(int64_t RowId)
{
    // The guard resets the statement when the method returns, so the found row is copied whole
    // through loadRow; m_eof is left to the caller.
    sqlite3_stmt *s = m_stmts->before.get();
    ResetGuard reset(s);
    sqlite3_bind_int64(s, 1, RowId);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        loadRow(s);
        return true;
    }
    if (rc != SQLITE_DONE)
        throw EAnswersTableError("Could not read the answers table: " +
                                 std::string(sqlite3_errmsg(m_db)));
    return false;
}

bool AnswersTable::loadRowById(int64_t RowId)
{
    // When the id no longer exists, false is returned and m_eof stays as it was; on success the
    // cursor is no longer at the end.
    stopScan();
    sqlite3_stmt *s = m_stmts->byId.get();
    ResetGuard reset(s);
    sqlite3_bind_int64(s, 1, RowId);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        loadRow(s);
        m_eof = false;
        return true;
    }
    if (rc != SQLITE_DONE)
        throw EAnswersTableError("Could not read the answers table: " +
                                 std::string(sqlite3_errmsg(m_db)));
    return false;
}

int AnswersTable::RecordCount() const
{
    checkActive();
    // A cached count, which Post increments, rather than a query.
    return m_recordCount;
}

int64_t AnswersTable::FirstBookmark()
{
    checkActive();
    StopBackgroundPosts();
    return queryNumber("SELECT min(id) FROM answers"); // NULL, read as 0, when empty
}

std::vector<int64_t> AnswersTable::Bookmarks(int64_t After, int64_t Before, int Count, bool Backward)
{
    checkActive();
    StopBackgroundPosts();
    // Returns up to Count ids strictly between After and Before; a Before of 0 or less means no
    // upper bound. Example: over ids 5,12,13,20,30 with After 10 and Count 3, the result is
    // 12,13,20, or 30,20,13 with Backward.
    std::vector<int64_t> found;
    if (Count <= 0)
        return found;
    sqlite3_stmt *s = nullptr;
    const char *sql = Backward ? "SELECT id FROM answers WHERE id > ?1 AND id < ?2 ORDER BY id DESC LIMIT ?3"
                               : "SELECT id FROM answers WHERE id > ?1 AND id < ?2 ORDER BY id LIMIT ?3";
    if (sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) != SQLITE_OK)
        throw EAnswersTableError("Could not read the answers table: " + std::string(sqlite3_errmsg(m_db)));
    // From here on, owner finalizes the statement on every exit, including the throw below.
    Stmt owner(s);
    sqlite3_bind_int64(s, 1, After);
    sqlite3_bind_int64(s, 2, Before > 0 ? Before : std::numeric_limits<int64_t>::max());
    sqlite3_bind_int(s, 3, Count);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        found.push_back(sqlite3_column_int64(s, 0));
    if (rc != SQLITE_DONE)
        throw EAnswersTableError("Could not read the answers table: " + std::string(sqlite3_errmsg(m_db)));
    return found;
}

void AnswersTable::First()
{
    First(std::vector<int>());
}

void AnswersTable::First(const std::vector<int> &Columns)
{
    // Order matters: the scan is stopped before scanColumns may replace the narrowed statement,
    // and seekAfter(0) then finds the first row with an id above 0.
    checkBrowsing();
    StopBackgroundPosts();
    stopScan();
    scanColumns(Columns);
    if (seekAfter(0)) {
        m_eof = false;
    } else {
        // On an empty table the id is 0, which cell() treats as no row.
        m_rowId = 0;
        m_eof = true;
    }
}

void AnswersTable::Next()
{
    checkBrowsing();
    StopBackgroundPosts();
    if (m_eof)
        return;
    sqlite3_stmt *s = scanStmt();
    // With no live scan, as after Append, Post or a lookup by id, the walk restarts at the row
    // after the current id.
    if (!m_scanning) {
        m_eof = !seekAfter(m_rowId);
        return;
    }
    // The row being left is done with, so its unread columns are not read now.
    const bool partial = m_lazy;
    // m_lazy is cleared before stepping so that, if no row follows, stopScan does not read unread
    // cells from a statement that has moved past the row.
    m_lazy = false;
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        loadScannedRow();
        return;
    }
    stopScan();
    if (rc != SQLITE_DONE)
        throw EAnswersTableError("Could not read the answers table: " +
                                 std::string(sqlite3_errmsg(m_db)));
    // Past the last row the values of that row stay readable, as they always were.
    if (partial)
        loadRowById(m_rowId);
    m_eof = true;
}

bool AnswersTable::Eof() const
{
    // A closed table counts as at the end, without throwing.
    return !m_db || m_eof;
}

void AnswersTable::Append()
{
    checkBrowsing();
    // The scan is stopped and m_lazy cleared so that no later read pulls a stored column into the
    // blank row.
    stopScan();
    m_savedRowId = m_rowId;
    m_savedEof = m_eof;
    m_lazy = false;
    // Fields never set before Post are inserted as NULL.
    for (Cell &c : m_row)
        c.setNull();
    m_inserting = true;
}

bool AnswersTable::insertRow(const std::vector<Cell> &Row, std::string &Error)
{
    sqlite3_stmt *s = m_stmts->insert.get();
    // Every parameter is bound anew below, so a reset is all the statement needs afterwards.
    struct Reset {
        sqlite3_stmt *Stmt;
        ~Reset() { sqlite3_reset(Stmt); }
    } reset{s};
    // Row must hold at least FieldCount cells; parameter i+1 takes field i.
    for (int i = 0; i < FieldCount(); ++i) {
        const Cell &c = Row[static_cast<size_t>(i)];
        switch (c.kind) {
        case Cell::Null:
            sqlite3_bind_null(s, i + 1);
            break;
        case Cell::Integer:
            sqlite3_bind_int64(s, i + 1, c.i);
            break;
        case Cell::Real:
            sqlite3_bind_double(s, i + 1, c.d);
            break;
        case Cell::Text:
            // SQLITE_STATIC makes SQLite use the cell's own buffer without copying, so Row must
            // stay unchanged until the step below.
            sqlite3_bind_text64(s, i + 1, c.s.data(), c.s.size(), SQLITE_STATIC, SQLITE_UTF8);
            break;
        }
    }
    // On failure, SQLite's message is returned instead of thrown, and the caller chooses the
    // wording.
    if (sqlite3_step(s) == SQLITE_DONE)
        return true;
    Error = sqlite3_errmsg(m_db);
    return false;
}

void AnswersTable::Post()
{
    checkActive();
    if (!m_inserting)
        throw EAnswersTableError("The answers table has no row to post.");
    // With a writer present, the row goes to postInBackground and none of the steps below run
    // here.
    if (m_writer) {
        postInBackground();
        return;
    }
    checkWritable();
    std::string error;
    // On failure m_inserting stays set, so the entered values remain and Post can be tried again.
    if (!insertRow(m_row, error)) {
        writeFailed();
        throw EAnswersTableError("Could not store the row in the answers table: " + error);
    }
    // The new row becomes the current one, and m_row still holds its values as they were entered.
    m_rowId = sqlite3_last_insert_rowid(m_db);
    m_inserting = false;
    m_eof = false;
    ++m_recordCount;
    markChanged();
}

// ---- Values ------------------------------------------------------------------------------

const AnswersTable::Cell &AnswersTable::cell(int Index) const
{
    checkIndex(Index);
    static const Cell empty;
    // With no current row, every column reads as one shared default cell.
    if (!m_inserting && m_rowId == 0)
        return empty;
    // In a lazy scan, a column is read from the statement on first access.
    if (m_lazy && !m_loaded[static_cast<size_t>(Index)])
        fetchCell(Index);
    return m_row[static_cast<size_t>(Index)];
}

AnswersTable::Cell &AnswersTable::editableCell(int Index)
{
    checkIndex(Index);
    // Setters work only on a row being appended, never on a stored row.
    if (!m_inserting)
        throw EAnswersTableError("Dataset not in edit or insert mode");
    return m_row[static_cast<size_t>(Index)];
}

bool AnswersTable::IsNull(int Index) const
{
    return cell(Index).kind == Cell::Null;
}

std::string AnswersTable::AsString(int Index) const
{
    const Cell &c = cell(Index);
    switch (c.kind) {
    case Cell::Null:
        return std::string();
    case Cell::Text:
        return c.s;
    case Cell::Integer:
        return std::to_string(c.i);
    case Cell::Real:
        break;
    }
    // Reals are formatted by column type: date columns without the time, date-time columns with
    // it, and every other column as a plain number.
    switch (m_fields[static_cast<size_t>(Index)].DataType) {
    case ftDate:
        return formatDateTime(c.d, false);
    case ftDateTime:
        return formatDateTime(c.d, true);
    case ftUnknown: // no column of the table has it
    case ftString:  // a number stored in a text column by another program
    case ftMemo:
    case ftInteger:
    case ftFloat:
        break;
    }
    return formatFloat(c.d);
}

const std::string &AnswersTable::StringRef(int Index) const
{
    static const std::string empty;
    const Cell &c = cell(Index);
    if (c.kind == Cell::Text)
        return c.s;
    if (c.kind == Cell::Null)
        return empty;
    // A number or date is formatted into the cell's own text, which only text values use.
    std::string &text = m_row[static_cast<size_t>(Index)].s;
    // The returned reference points into m_row, so it changes when the row is reloaded; each call
    // formats the value again.
    text = AsString(Index);
    return text;
}

std::string_view AnswersTable::TextView(int Index) const
{
    checkIndex(Index);
    // During a lazy scan, text and null columns are returned straight from the statement's buffer
    // without copying into m_row, so the view holds only until the scan steps or resets.
    if (m_lazy && m_scanning && !m_inserting && !m_loaded[static_cast<size_t>(Index)]) {
        const int position = m_scanPosition[static_cast<size_t>(Index)];
        sqlite3_stmt *s = scanStmt();
        if (position >= 0) {
            switch (sqlite3_column_type(s, position)) {
            case SQLITE_TEXT: {
                // sqlite3_column_text is called before sqlite3_column_bytes so that the count is
                // of the text form; a null pointer becomes an empty view.
                auto text = reinterpret_cast<const char *>(sqlite3_column_text(s, position));
                return std::string_view(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(s, position)));
            }
            case SQLITE_NULL:
                return std::string_view();
            default:
                break; // numbers are formatted as StringRef formats them
            }
        }
    }
    return StringRef(Index);
}

int32_t AnswersTable::AsInteger(int Index) const
{
    const Cell &c = cell(Index);
    switch (c.kind) {
    case Cell::Null:
        return 0;
    case Cell::Integer:
        // 64-bit integers are converted through double and rounded the same way as reals.
        return roundToInt32(static_cast<double>(c.i));
    case Cell::Real:
        return roundToInt32(c.d);
    case Cell::Text:
        break;
    }
    int32_t v = 0;
    // Text that does not parse as a 32-bit integer ends in badCell.
    if (!parseInt32(c.s, v))
        badCell(Index, "integer value");
    return v;
}

double AnswersTable::AsFloat(int Index) const
{
    return asDouble(Index, parseFloat, "floating point value");
}

TDateTime AnswersTable::AsDateTime(int Index) const
{
    return asDouble(Index, parseDateTime, "date and time");
}

bool AnswersTable::TryAsDateTime(int Index, TDateTime &Value) const
{
    const Cell &c = cell(Index);
    // Only a text cell can fail here; null, integer and real cells convert as asDouble does, with
    // null giving 0.
    if (c.kind == Cell::Text)
        return parseDateTime(c.s, Value);
    Value = asDouble(Index, parseDateTime, "date and time");
    return true;
}

double AnswersTable::asDouble(int Index, bool (*parseText)(const std::string &, double &),
                              const char *what) const
{
    // Shared by AsFloat, AsDateTime and TryAsDateTime; only the text parser and the wording of the
    // error differ.
    const Cell &c = cell(Index);
    switch (c.kind) {
    case Cell::Null:
        return 0;
    case Cell::Integer:
        return static_cast<double>(c.i);
    case Cell::Real:
        return c.d;
    case Cell::Text:
        break;
    }
    double v = 0;
    if (!parseText(c.s, v))
        badCell(Index, what);
    return v;
}

void AnswersTable::badCell(int Index, const char *What) const
{
    const Cell &c = cell(Index);
    // For a row being entered, the text came from the caller, so the plain badValue message is
    // used.
    if (m_inserting)
        badValue(c.s, What);
    // A stored row: another program, or an earlier version, wrote text where this column keeps
    // numbers or dates. Say where it is, so the user can find it.
    int64_t row = 0;
    // The row number is only for the message; if counting fails it reads 0, so the conversion
    // error is still the one thrown.
    try {
        row = countRowsUpTo(m_rowId);
    } catch (const EAnswersTableError &) {
    }
    throw EConvertError("The answers table " + quoted(m_fileName) + " holds '" + CutForMessage(c.s, 100) +
                        "' in row " + std::to_string(row) + ", column '" +
                        m_fields[static_cast<size_t>(Index)].Name + "', which is not a valid " + What + ".");
}

void AnswersTable::SetAsString(int Index, const std::string &Value)
{
    Cell &c = editableCell(Index);
    const TDBFieldDef &def = m_fields[static_cast<size_t>(Index)];
    // Valid UTF-8 for a text column is stored as it is, and for ftString it is then cut to
    // def.Size characters.
    if (isText(def.DataType) && IsValidUTF8(Value)) {
        // Straight into the cell, whose text keeps its room from row to row.
        c.kind = Cell::Text;
        c.s.assign(Value);
        if (def.DataType == ftString)
            TruncateUTF8Chars(c.s, def.Size);
        return;
    }
    // Every other case goes through textToValue, which may yield null, a number or text.
    Converted value;
    if (!textToValue(def, Value, value)) {
        // On failure the column type picks the message; ftString and ftMemo report malformed
        // UTF-8.
        switch (def.DataType) {
        case ftString:
        case ftMemo:
            throw EConvertError("The text for the column '" + def.Name + "' is not well-formed UTF-8");
        case ftInteger:
            badValue(Value, "integer value");
        case ftFloat:
            badValue(Value, "floating point value");
        case ftDate:
            badValue(Value, "date");
        case ftUnknown: // no column of the table has it
        case ftDateTime:
            badValue(Value, "date and time");
        }
    }
    switch (value.kind) {
    case Converted::Null:
        c.setNull();
        break;
    case Converted::Integer:
        c.setInt(value.i);
        break;
    case Converted::Real:
        c.setReal(value.d);
        break;
    case Converted::Text:
        c.setText(std::move(value.s));
    }
}

void AnswersTable::SetAsInteger(int Index, int32_t Value)
{
    Cell &c = editableCell(Index);
    // Date and float columns keep the number as a real, and text columns keep its decimal text.
    switch (m_fields[static_cast<size_t>(Index)].DataType) {
    case ftInteger:
        c.setInt(Value);
        break;
    case ftString:
    case ftMemo:
        c.setText(std::to_string(Value));
        break;
    case ftUnknown: // no column of the table has it
    case ftFloat:
    case ftDate:
    case ftDateTime:
        c.setReal(Value);
        break;
    }
}

void AnswersTable::SetAsFloat(int Index, double Value)
{
    Cell &c = editableCell(Index);
    // Infinities and NaN are refused before any column type sees them.
    if (!std::isfinite(Value))
        badValue(formatFloat(Value), "floating point value");
    switch (m_fields[static_cast<size_t>(Index)].DataType) {
    case ftInteger:
        c.setInt(roundToInt32(Value));
        break;
    case ftString:
    case ftMemo:
        c.setText(formatFloat(Value));
        break;
    // A date column keeps only the day part, through dayOf.
    case ftDate:
        c.setReal(dayOf(Value));
        break;
    case ftUnknown: // no column of the table has it
    case ftFloat:
    case ftDateTime:
        c.setReal(Value);
        break;
    }
}

void AnswersTable::SetAsDateTime(int Index, TDateTime Value)
{
    Cell &c = editableCell(Index);
    const TDBFieldDef &def = m_fields[static_cast<size_t>(Index)];
    if (!std::isfinite(Value))
        badValue(formatFloat(Value), "date and time");
    // Integer columns refuse dates outright, while SetAsFloat rounds into them.
    switch (def.DataType) {
    case ftInteger:
        throw EConvertError("The column '" + def.Name + "' cannot hold a date");
    case ftString:
    case ftMemo: {
        // Text columns get the full date and time, cut to the column size for ftString.
        std::string text = formatDateTime(Value, true);
        if (def.DataType == ftString)
            TruncateUTF8Chars(text, def.Size);
        c.setText(std::move(text));
        break;
    }
    case ftDate:
        c.setReal(dayOf(Value));
        break;
    case ftUnknown: // no column of the table has it
    case ftFloat:
    case ftDateTime:
        c.setReal(Value);
        break;
    }
}

void AnswersTable::Clear(int Index)
{
    // Works only in insert mode, like the setters, through editableCell.
    editableCell(Index).setNull();
}
