// The answers table's writes: rows stored in the background during a download, transactions and
// the table's metadata.

#include "platform/answers_table.h"
#include "platform/answers_table_internal.h"

// ---- Background posts ---------------------------------------------------------------------

namespace {

// The text a row holds, by the room its strings take.
template <class Row> size_t RowBytes(const Row &Cells)
{
    size_t bytes = 0;
    for (const auto &cell : Cells)
        bytes += cell.s.capacity();
    return bytes;
}

} // namespace

// The connection is used by one thread at a time: the writer while it runs, the caller's thread
// only for rows handed over (no SQLite call) until StopBackgroundPosts has joined the writer.

void AnswersTable::StartBackgroundPosts()
{
    checkBrowsing();
    if (!m_inTransaction)
        throw EAnswersTableError("Only a transaction on the answers table can post in the background.");
    if (m_writer)
        return;
    checkWritable();
    stopScan();
    m_rowId = 0;
    m_eof = true;
    m_writerPeaks = WriterPeaks();
    m_writer = std::make_unique<Writer>();
    Writer &w = *m_writer;
    w.thread = std::thread([this, &w] { runWriter(w); });
}

void AnswersTable::runWriter(Writer &W)
{
    for (;;) {
        std::vector<Cell> row;
        size_t rowBytes = 0;
        {
            std::unique_lock<std::mutex> lock(W.mutex);
            W.wake.wait(lock, [&W] { return W.stopping || (!W.held && !W.queue.empty()); });
            if (W.queue.empty())
                return;
            row = std::move(W.queue.front());
            W.queue.pop_front();
            rowBytes = RowBytes(row);
            W.queuedBytes -= std::min(W.queuedBytes, rowBytes);
        }
        W.room.notify_one();
        std::string error;
        // After a failure nothing more is written: SQLite may have ended the transaction, and a
        // row stored now would be committed on its own.
        bool ok = true;
        try {
            ok = W.failed || insertRow(row, error);
        } catch (const std::exception &e) {
            ok = false;
            error = e.what();
        }
        {
            std::lock_guard<std::mutex> lock(W.mutex);
            if (!ok) {
                W.failed = true;
                W.error = error;
            }
            if (rowBytes <= kSpareRowBytes) {
                W.spare.push_back(std::move(row));
                m_writerPeaks.SpareRowBytes = std::max(m_writerPeaks.SpareRowBytes, rowBytes);
            }
        }
        if (!ok)
            W.room.notify_all();
    }
}

void AnswersTable::postInBackground()
{
    if (m_broken)
        throw EAnswersTableError(kUndoneText);
    Writer &w = *m_writer;
    if (w.batch.size() >= kWriterBatchRows || w.batchBytes >= kWriterBatchBytes)
        handOver(true);
    w.batchBytes += RowBytes(m_row);
    w.batch.push_back(std::move(m_row));
    if (!w.batchSpare.empty()) {
        m_row = std::move(w.batchSpare.back());
        w.batchSpare.pop_back();
    } else {
        m_row = std::vector<Cell>();
    }
    m_row.resize(m_fields.size());
    m_inserting = false;
    m_rowId = 0;
    m_eof = true;
    ++m_recordCount;
    markChanged();
}

// Hands the batch to the writer, waiting for room when its queue is full, and takes back the
// room of rows it has stored. With Raise, a failure of the writer is raised here.
void AnswersTable::handOver(bool Raise)
{
    Writer &w = *m_writer;
    {
        std::unique_lock<std::mutex> lock(w.mutex);
        // A batch goes to an empty queue whatever its size, so one large answer never waits
        // for ever.
        const auto room = [&w] {
            return w.failed || w.queue.empty() ||
                   (w.queue.size() < kWriterQueueRows && w.queuedBytes < kWriterQueueBytes);
        };
        if (w.held && !room()) {
            w.held = false;
            w.wake.notify_one();
        }
        w.room.wait(lock, room);
        if (w.failed && Raise) {
            m_broken = true;
            throw EAnswersTableError("Could not store the row in the answers table: " + w.error);
        }
        WriterPeaks &peaks = m_writerPeaks;
        peaks.BatchRows = std::max(peaks.BatchRows, w.batch.size());
        peaks.BatchBytes = std::max(peaks.BatchBytes, w.batchBytes);
        w.queuedBytes += w.batchBytes;
        for (std::vector<Cell> &row : w.batch)
            w.queue.push_back(std::move(row));
        peaks.QueuedRows = std::max(peaks.QueuedRows, w.queue.size());
        peaks.QueuedBytes = std::max(peaks.QueuedBytes, w.queuedBytes);
        while (!w.spare.empty() && w.batchSpare.size() < kWriterBatchRows) {
            w.batchSpare.push_back(std::move(w.spare.back()));
            w.spare.pop_back();
        }
    }
    w.batch.clear();
    w.batchBytes = 0;
    w.wake.notify_one();
}

void AnswersTable::StopBackgroundPosts()
{
    if (!m_writer)
        return;
    Writer &w = *m_writer;
    handOver(false);
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        w.stopping = true;
    }
    w.wake.notify_one();
    w.thread.join();
    const bool failed = w.failed;
    const std::string error = w.error;
    m_writer.reset();
    if (failed) {
        writeFailed();
        throw EAnswersTableError("Could not store the row in the answers table: " + error);
    }
    // As after an ordinary Post, the last row stored is the current one.
    const int64_t last = sqlite3_last_insert_rowid(m_db);
    if (last > 0 && !m_inserting && loadRowById(last))
        m_eof = false;
}

AnswersTable::WriterPeaks AnswersTable::BackgroundPeaks() const
{
    if (!m_writer)
        return m_writerPeaks;
    std::lock_guard<std::mutex> lock(m_writer->mutex);
    return m_writerPeaks;
}

void AnswersTable::HoldBackgroundWriterUntilFull()
{
    if (!m_writer)
        throw EAnswersTableError("No rows are posted in the background.");
    std::lock_guard<std::mutex> lock(m_writer->mutex);
    m_writer->held = true;
}

void AnswersTable::stopWriterQuietly()
{
    try {
        StopBackgroundPosts();
    } catch (const std::exception &) {
        // The caller is dropping the rows anyway (rollback or close).
    }
}

int64_t AnswersTable::LastBookmark()
{
    checkActive();
    StopBackgroundPosts();
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT max(id) FROM answers", -1, &s, nullptr) != SQLITE_OK)
        throw EAnswersTableError("Could not read the answers table: " + std::string(sqlite3_errmsg(m_db)));
    Stmt owner(s);
    if (sqlite3_step(s) != SQLITE_ROW)
        throw EAnswersTableError("Could not read the answers table: " + std::string(sqlite3_errmsg(m_db)));
    return sqlite3_column_int64(s, 0);
}

int AnswersTable::RowsUpTo(int64_t Bookmark)
{
    checkActive();
    StopBackgroundPosts();
    return static_cast<int>(countRowsUpTo(Bookmark));
}

int64_t AnswersTable::countRowsUpTo(int64_t Bookmark) const
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT count(*) FROM answers WHERE id <= ?", -1, &s, nullptr) != SQLITE_OK)
        throw EAnswersTableError("Could not read the answers table: " + std::string(sqlite3_errmsg(m_db)));
    Stmt owner(s);
    sqlite3_bind_int64(s, 1, Bookmark);
    if (sqlite3_step(s) != SQLITE_ROW)
        throw EAnswersTableError("Could not read the answers table: " + std::string(sqlite3_errmsg(m_db)));
    return sqlite3_column_int64(s, 0);
}

void AnswersTable::Cancel()
{
    checkActive();
    if (!m_inserting)
        return;
    m_inserting = false;
    m_rowId = 0;
    m_eof = true;
    if (m_savedRowId)
        stopWriterQuietly();
    if (m_savedRowId && loadRowById(m_savedRowId))
        m_eof = m_savedEof;
    else if (m_savedRowId)
        First();
    else
        for (Cell &c : m_row)
            c.setNull();
}

void AnswersTable::Delete()
{
    checkBrowsing();
    if (m_rowId == 0)
        throw EAnswersTableError("Cannot perform this operation on an empty dataset");
    checkWritable();
    stopScan();
    const int64_t gone = m_rowId;
    {
        sqlite3_stmt *s = m_stmts->remove.get();
        ResetGuard reset(s);
        sqlite3_bind_int64(s, 1, gone);
        if (sqlite3_step(s) != SQLITE_DONE) {
            writeFailed();
            throw EAnswersTableError("Could not delete the row from the answers table: " +
                                     std::string(sqlite3_errmsg(m_db)));
        }
        if (sqlite3_changes(m_db) != 1)
            throw EAnswersTableError("The row to delete is no longer in the answers table.");
    }
    --m_recordCount;
    markChanged();
    if (seekAfter(gone) || seekBefore(gone)) {
        m_eof = false;
        return;
    }
    m_rowId = 0;
    m_eof = true;
    for (Cell &c : m_row)
        c.setNull();
}

bool AnswersTable::Locate(const std::string &Field, const std::string &Value, bool IgnoreCase)
{
    checkBrowsing();
    StopBackgroundPosts();
    const int index = FieldByName(Field);
    const TDBFieldDef &def = m_fields[static_cast<size_t>(index)];
    Converted value;
    if (!textToValue(def, Value, value))
        return false; // a value the column cannot hold is in no row

    int mode = value.kind == Converted::Null                        ? LocateNull
               : IgnoreCase && isText(def.DataType) ? LocateNoCase
                                                                    : LocateExact;
    auto key = std::make_pair(index, mode);
    auto it = m_stmts->locate.find(key);
    if (it == m_stmts->locate.end()) {
        std::string col = physicalName(index);
        std::string where;
        if (mode == LocateNull)
            where = col + " IS NULL";
        else if (mode == LocateNoCase)
            where = col + " = ?1 COLLATE " + kNoCase;
        else if (hasFoldedIndex(def))
            // Lets the case-insensitive index narrow the search, then compares exactly.
            where = col + " = ?1 COLLATE " + std::string(kNoCase) + " AND " + col + " = ?1";
        else
            where = col + " = ?1";
        std::string sql = "SELECT " + m_stmts->columnList + " FROM answers WHERE " + where +
                          " ORDER BY id LIMIT 1";
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v3(m_db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
            SQLITE_OK)
            throw EAnswersTableError("Could not search the answers table: " +
                                     std::string(sqlite3_errmsg(m_db)));
        it = m_stmts->locate.emplace(key, Stmt(s)).first;
    }
    sqlite3_stmt *s = it->second.get();
    ResetGuard reset(s);
    if (value.kind == Converted::Integer)
        sqlite3_bind_int64(s, 1, value.i);
    else if (value.kind == Converted::Real)
        sqlite3_bind_double(s, 1, value.d);
    else if (value.kind == Converted::Text)
        sqlite3_bind_text(s, 1, value.s.data(), static_cast<int>(value.s.size()), SQLITE_STATIC);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        stopScan();
        loadRow(s);
        m_eof = false;
        return true;
    }
    if (rc != SQLITE_DONE)
        throw EAnswersTableError("Could not search the answers table: " +
                                 std::string(sqlite3_errmsg(m_db)));
    return false;
}

int64_t AnswersTable::Bookmark() const
{
    checkActive();
    return m_inserting ? 0 : m_rowId;
}

bool AnswersTable::GotoBookmark(int64_t Bookmark)
{
    checkBrowsing();
    StopBackgroundPosts();
    return Bookmark > 0 && loadRowById(Bookmark);
}

// ---- Transactions -----------------------------------------------------------------------

void AnswersTable::exec(const char *Sql, const char *What)
{
    try {
        execOn(m_db, Sql);
    } catch (const EAnswersTableError &e) {
        throw EAnswersTableError("Could not " + std::string(What) + " on the answers table: " +
                                 e.what());
    }
}

// SQLite ends a transaction on its own when a write fails while it spills pages (a full disk,
// a file-size limit): every later statement would then be committed on its own. So the first
// failure inside a transaction marks it, and from then on nothing is written until Rollback.
// A table that opened without needing a change may still take none: its file is read-only, or
// its folder, where SQLite keeps the journal while it writes. Said before the write, which
// would only tell "attempt to write a readonly database".
void AnswersTable::checkStorable() const
{
    std::string blocked;
    if (sqlite3_db_readonly(m_db, "main") == 1) {
        // The disk may be the reason, which no right of the file's would change.
        const bool diskReadOnly = ::faccessat(AT_FDCWD, m_fileName.c_str(), W_OK, AT_EACCESS) != 0 && errno == EROFS;
        blocked = diskReadOnly ? "the answers table file " + quoted(m_fileName) + " is on a read-only disk"
                               : "the answers table file " + quoted(m_fileName) + " is read-only";
    } else if (queryNumber("SELECT count(*) FROM sqlite_sequence WHERE name = 'answers' AND seq = 9223372036854775807")) {
        // Another program set the row counter at its end: SQLite then reports every new row as
        // a full disk.
        blocked = "the answers table has given out the last row number it has";
    } else {
        const std::string folder = std::filesystem::path(m_fileName).parent_path().string();
        const std::string place = folder.empty() ? "." : folder;
        if (::faccessat(AT_FDCWD, place.c_str(), W_OK | X_OK, AT_EACCESS) != 0 && errno != ENOENT)
            blocked = "its folder " + quoted(place) + " is read-only, and the table's journal is kept there while it "
                      "is written";
    }
    if (!blocked.empty())
        throw EAnswersTableError("New answers cannot be stored, because " + blocked +
                                 ". The answers shown are kept as they are.");
}

void AnswersTable::checkWritable()
{
    checkActive();
    StopBackgroundPosts();
    if (!m_inTransaction) {
        checkStorable();
        return;
    }
    if (!m_broken && !sqlite3_get_autocommit(m_db))
        return;
    m_broken = true;
    throw EAnswersTableError(kUndoneText);
}

void AnswersTable::writeFailed()
{
    if (m_inTransaction)
        m_broken = true;
}

void AnswersTable::markChanged()
{
    if (m_inTransaction)
        m_modified = true;
}

void AnswersTable::StartTransaction()
{
    checkActive();
    StopBackgroundPosts();
    if (m_inTransaction)
        throw EAnswersTableError("A transaction on the answers table is already open.");
    checkStorable();
    stopScan();
    exec("BEGIN IMMEDIATE", "start a transaction");
    try {
        // Rows another connection stored since the count was taken are ours to count now: the
        // transaction keeps anyone else from adding more until it ends.
        const int64_t version = queryNumber("PRAGMA data_version");
        if (version != m_dataVersion) {
            m_recordCount = static_cast<int>(queryNumber("SELECT count(*) FROM answers"));
            m_dataVersion = version;
        }
    } catch (const EAnswersTableError &e) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw EAnswersTableError(std::string("Could not start a transaction on the answers table: ") + e.what());
    }
    m_inTransaction = true;
    m_broken = false;
    m_countAtStart = m_recordCount;
    m_modified = false;
}

void AnswersTable::DeferIndexes()
{
    checkActive();
    if (!m_inTransaction)
        throw EAnswersTableError("Only a transaction on the answers table can defer its indexes.");
    if (m_indexesDeferred)
        return;
    checkWritable();
    stopScan();
    std::string sql;
    for (int i = 0; i < FieldCount(); ++i)
        if (indexCollation(m_fields[static_cast<size_t>(i)]))
            sql += "DROP INDEX IF EXISTS answers_" + physicalName(i) + ";";
    try {
        exec(sql.c_str(), "defer the indexes");
    } catch (const EAnswersTableError &) {
        writeFailed();
        throw;
    }
    m_indexesDeferred = true;
}

void AnswersTable::Commit()
{
    checkActive();
    if (!m_inTransaction)
        throw EAnswersTableError("No transaction on the answers table is open.");
    try {
        StopBackgroundPosts();
    } catch (const EAnswersTableError &) {
        Rollback();
        throw;
    }
    stopScan();
    if (m_broken || sqlite3_get_autocommit(m_db)) {
        // An earlier failure (disk full, I/O error) already undid the transaction.
        Rollback();
        throw EAnswersTableError(kUndoneText);
    }
    if (m_indexesDeferred) {
        // Rebuilt inside the transaction, so the file never holds rows without their indexes.
        std::string sql;
        for (int i = 0; i < FieldCount(); ++i)
            sql += indexSql(m_fields[static_cast<size_t>(i)], i, true);
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::string msg = sqlite3_errmsg(m_db);
            Rollback();
            throw EAnswersTableError("Could not save the changes to the answers table: " + msg);
        }
        m_indexesDeferred = false;
    }
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::string msg = sqlite3_errmsg(m_db);
        Rollback();
        throw EAnswersTableError("Could not save the changes to the answers table: " + msg);
    }
    m_inTransaction = false;
    m_modified = false;
}

void AnswersTable::Rollback()
{
    checkActive();
    stopWriterQuietly();
    if (!m_inTransaction)
        return;
    m_inserting = false;
    stopScan();
    if (!sqlite3_get_autocommit(m_db))
        exec("ROLLBACK", "undo the changes");
    m_inTransaction = false;
    m_broken = false;
    m_indexesDeferred = false; // the rollback brought the dropped indexes back
    m_modified = false;
    // Columns added inside the transaction are gone again.
    loadSchema();
    prepareStatements();
    m_recordCount = m_countAtStart;
    First();
}

void AnswersTable::SetCacheLimit(int64_t Bytes)
{
    checkActive();
    StopBackgroundPosts();
    const int64_t kib = std::max<int64_t>(Bytes / 1024, 16);
    exec(("PRAGMA cache_size=-" + std::to_string(kib)).c_str(), "set the cache size");
}

// ---- Metadata ------------------------------------------------------------------------------

void AnswersTable::SetMeta(const std::string &Key, const std::string &Value)
{
    checkWritable();
    stopScan();
    sqlite3_stmt *s = m_stmts->metaSet.get();
    ResetGuard reset(s);
    sqlite3_bind_text(s, 1, Key.data(), static_cast<int>(Key.size()), SQLITE_STATIC);
    sqlite3_bind_text(s, 2, Value.data(), static_cast<int>(Value.size()), SQLITE_STATIC);
    if (sqlite3_step(s) != SQLITE_DONE) {
        writeFailed();
        throw EAnswersTableError("Could not store '" + Key + "' in the answers table: " +
                                 std::string(sqlite3_errmsg(m_db)));
    }
    markChanged();
}

std::optional<std::string> AnswersTable::Meta(const std::string &Key) const
{
    checkActive();
    // Reading waits for the rows being written, as every other use of the connection does.
    const_cast<AnswersTable *>(this)->StopBackgroundPosts();
    sqlite3_stmt *s = m_stmts->metaGet.get();
    ResetGuard reset(s);
    sqlite3_bind_text(s, 1, Key.data(), static_cast<int>(Key.size()), SQLITE_STATIC);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        auto text = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
        return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(s, 0)));
    }
    if (rc != SQLITE_DONE)
        throw EAnswersTableError("Could not read '" + Key + "' from the answers table: " +
                                 std::string(sqlite3_errmsg(m_db)));
    return std::nullopt;
}
