#pragma once
// The answers table of one questionnaire: a row per accepted answer, a column per answer field,
// kept in an SQLite file at the questionnaire's ".cds" path. Columns keep their names, order,
// kinds and text sizes exactly; rows keep their insertion order. A cursor walks the rows one at
// a time, so even a large table is never held in memory.
//
// Changes outside a transaction reach the file at once. StartTransaction / Commit / Rollback group
// them, so a whole download lands in the file, together with its metadata, or not at all; a
// process that dies inside a transaction leaves the file as it was before the transaction.

#include "foundation/date_stamps.h"
#include "foundation/db_fields.h"
#include "foundation/exceptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The table file could not be made, opened, read or written, or the table was used wrongly
// (no file open, a row not posted, an unknown column).
class EAnswersTableError : public Exception {
public:
    using Exception::Exception;
};

// What stopped a table file from opening, as SQLite and the system told it, or as the table's
// own checks found it.
struct AnswersTableOpenFailure {
    int Code = 0;            // SQLite's extended result code
    int SystemError = 0;     // errno of the system call that failed, or 0
    std::string Detail;      // SQLite's message, or what the checks found
    bool Refused = false;    // the checks found something tavlo will not change; SQLite saw no fault
    bool Changed = false;    // the open had already removed from the file what tavlo did not make
    bool JournalPlayed = false; // a journal lay beside the file, which SQLite may have played back
    uint64_t RoomNeeded = 0; // bytes that putting the table in order needs; 0 when not known
    uint64_t RoomFree = 0;   // bytes free beside the table when that was measured
};

// The sentence that tells the user why the table file at Path did not open. "Damaged" is said
// only of what SQLite itself finds damaged: a user told so may throw a healthy file away.
std::string AnswersTableOpenFailureText(const std::string &Path, const AnswersTableOpenFailure &Failure);

class AnswersTable {
public:
    AnswersTable();
    // Closes the file; an unfinished transaction is rolled back.
    ~AnswersTable();
    AnswersTable(const AnswersTable &) = delete;
    AnswersTable &operator=(const AnswersTable &) = delete;

    // --- File -----------------------------------------------------------------------------

    // Makes a new empty table with these columns (in this order; Index is ignored) at Path and
    // opens it. Any table already at Path is replaced only once the new one is complete, so a
    // failure leaves it untouched. Text columns need a size of at least 1; names must be unique
    // ignoring letter case.
    void Create(const std::string &Path, const std::vector<TDBFieldDef> &Fields);
    // Opens an existing table file; raises when it is missing, damaged or not an answers table,
    // or when a symbolic link or anything but a plain file is at its place or its journals'
    // (what a link points to is never touched). What in the file the table did not make is
    // removed before anything could run it (RemovedObjects names it): triggers, views and
    // indexes, tables of others that carry generated columns or CHECK rules, and any rule in the
    // table's own tables, which are made again with their rows. The file and its journals are
    // made private to the user.
    void Open(const std::string &Path);
    // What the last Open removed from the file, as "trigger \"name\"", "view \"name\"",
    // "index \"name\"", "table \"name\"", "generated column \"c\" in table \"t\"", "default of
    // column \"c\" in table \"t\"", "CHECK rule in table \"t\"" or "rules of table \"t\""; empty
    // when the file held only the table's own objects.
    const std::vector<std::string> &RemovedObjects() const { return m_removedObjects; }
    // Closes the file (rolling back an unfinished transaction and dropping an unposted row).
    void Close();
    bool Active() const;
    // Path of the open file; empty when closed.
    const std::string &FileName() const { return m_fileName; }

    // --- Columns --------------------------------------------------------------------------

    // The most columns a table can have.
    static int MaxFieldCount();

    // The columns in order, with Index = position.
    const std::vector<TDBFieldDef> &Fields() const { return m_fields; }
    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    // Position of the column whose name, in lower case, is Name in lower case; -1 when none.
    int FindField(const std::string &Name) const;
    // As FindField, but raises EAnswersTableError "Field '<Name>' not found" when there is none.
    int FieldByName(const std::string &Name) const;
    // Appends columns after the existing ones; rows already there hold empty values in them.
    // All are added or, on an error, none.
    void AddFields(const std::vector<TDBFieldDef> &Fields);

    // --- Cursor ---------------------------------------------------------------------------

    int RecordCount() const;
    // Moves to the first row (Eof when there is none).
    void First();
    // The same for a walk that reads mainly these columns: until the next First, Next fetches
    // only them, which is much quicker for a few columns of a wide table. Any other column is
    // still readable, at the price of a lookup of its own per row. Empty means every column.
    void First(const std::vector<int> &Columns);
    // Moves to the following row; past the last one Eof becomes true.
    void Next();
    // True when there is no current row: the table is closed or empty, or Next went past the
    // last row.
    bool Eof() const;
    // Starts a new row, at first empty; it becomes part of the table with Post.
    void Append();
    // Stores the row started by Append; it becomes the current row, after every other row.
    void Post();
    // Drops the row started by Append; the cursor returns to where it was.
    void Cancel();
    // True between Append and Post / Cancel.
    bool Inserting() const { return m_inserting; }
    // Inside a transaction: hands the rows posted from now on to a writer thread of the table's
    // own, which stores them in order while the caller goes on reading the next ones. Meanwhile
    // a posted row does not become the current row (there is none), a failure to store a row
    // is raised by a later Post, and any other use of the table first waits for the writer
    // (StopBackgroundPosts).
    void StartBackgroundPosts();
    // Waits until every posted row is stored and ends the writer; raises the first failure to
    // store a row, after which the transaction can only be rolled back. The last row stored
    // becomes the current row.
    void StopBackgroundPosts();
    bool BackgroundPosts() const { return m_writer != nullptr; }
    // The background writer's bounds on memory. Rows handed over at once, and rows waiting to
    // be stored at most: enough to keep the writer busy, few enough to bound the memory.
    static constexpr size_t kWriterBatchRows = 64;
    static constexpr size_t kWriterQueueRows = 1024;
    // The same in bytes of text: an answer may carry megabytes, and a thousand of them waiting
    // would hold gigabytes. A batch is handed over once it reaches its bound, and goes to an
    // empty queue whatever its size, so one large answer never waits for ever.
    static constexpr size_t kWriterBatchBytes = 4u << 20;
    static constexpr size_t kWriterQueueBytes = 32u << 20;
    // A stored row keeps its room for the next one only while it is small: a row that carried
    // megabytes gives them back.
    static constexpr size_t kSpareRowBytes = 64u << 10;
    // The most the background writer held at once since StartBackgroundPosts, measured as its
    // bounds are (bytes: the room the rows' texts take).
    struct WriterPeaks {
        size_t BatchRows = 0;     // in one batch handed over
        size_t BatchBytes = 0;
        size_t QueuedRows = 0;    // handed over and not yet stored
        size_t QueuedBytes = 0;
        size_t SpareRowBytes = 0; // the largest stored row whose room was kept
    };
    WriterPeaks BackgroundPeaks() const;
    // After StartBackgroundPosts: the writer stores nothing until Post finds its queue full, as
    // a slow disk would make it, so that the queue's bounds can be seen at work.
    void HoldBackgroundWriterUntilFull();
    // Bookmark of the first row; 0 when the table is empty.
    int64_t FirstBookmark();
    // Bookmark of the last row; 0 when the table is empty.
    int64_t LastBookmark();
    // The bookmarks of at most Count rows that lie between the rows of After and Before (0: no
    // bound), in row order, or with Backward from Before down. Reads no values and leaves the
    // cursor where it is.
    std::vector<int64_t> Bookmarks(int64_t After, int64_t Before, int Count, bool Backward);
    // Number of rows whose bookmark is Bookmark or earlier, counted without reading them.
    int RowsUpTo(int64_t Bookmark);
    // Removes the current row; the cursor moves to the following row, or to the preceding one
    // when the last row was removed.
    void Delete();
    // Moves to the first row (in row order) whose column Field holds Value, compared exactly or,
    // with IgnoreCase, ignoring letter case (Unicode case folding). False, cursor unchanged, when
    // no row matches. Value is first converted as SetAsString would store it, so a text longer
    // than its column still finds the row that holds its cut form; an empty text finds only rows
    // holding an empty text, not rows where the value was never set.
    bool Locate(const std::string &Field, const std::string &Value, bool IgnoreCase);
    // Identity of the current row; 0 when there is none. A deleted row's bookmark never leads
    // to another row.
    int64_t Bookmark() const;
    // Moves to the row of a bookmark; false, cursor unchanged, when that row no longer exists.
    bool GotoBookmark(int64_t Bookmark);

    // --- Values of the current row (or of the row being appended) -------------------------
    // Reading an empty value gives "", 0 or 0.0. Reading converts between kinds as a user
    // would expect (text "12" as 12, a date as "yyyy-mm-dd"); text that does not convert
    // raises EConvertError.

    bool IsNull(int Index) const;
    std::string AsString(int Index) const;
    // The same text without a copy, for walks over many rows; it stays valid until the cursor
    // moves or the row changes.
    const std::string &StringRef(int Index) const;
    // The same as a view, read straight from the walk's row where it can be: the quickest way
    // to look at many cells. Valid until the cursor moves or the row changes.
    std::string_view TextView(int Index) const;
    int32_t AsInteger(int Index) const;
    double AsFloat(int Index) const;
    TDateTime AsDateTime(int Index) const;
    // The same without raising: false when the value is text that is not a date.
    bool TryAsDateTime(int Index, TDateTime &Value) const;

    // Setting needs a row started by Append. Text is converted to the column's kind: decimal
    // integers and "."-separated numbers (blanks around them allowed), dates as "yyyy-mm-dd"
    // with an optional " hh:nn[:ss]"; an empty text clears a column that is not text. Text
    // longer than its column is cut after the column's size in characters (code points, so at
    // least as many as a page's maxlength lets a respondent type); text that is not well-formed
    // UTF-8 raises EConvertError.
    void SetAsString(int Index, const std::string &Value);
    void SetAsInteger(int Index, int32_t Value);
    void SetAsFloat(int Index, double Value);
    void SetAsDateTime(int Index, TDateTime Value);
    // Makes the value empty (not set).
    void Clear(int Index);

    // --- Transactions and state -------------------------------------------------------------

    void StartTransaction();
    // Raises, with everything since StartTransaction undone, when any write inside the
    // transaction failed: after a failed write every further change (rows, columns, metadata)
    // is refused until Rollback, so nothing of a half-done transaction reaches the file.
    void Commit();
    // Undoes everything since StartTransaction: rows, columns and metadata. The cursor goes
    // to the first row.
    void Rollback();
    bool InTransaction() const { return m_inTransaction; }
    // Inside a transaction: stops updating the lookup indexes row by row; Commit rebuilds them
    // in the same transaction and Rollback brings the old ones back. Pays when a transaction adds
    // at least as many rows as the table held. Locate stays exact meanwhile, only slower.
    void DeferIndexes();
    bool IndexesDeferred() const { return m_indexesDeferred; }
    // At most this many bytes of the file stay in memory (64 MiB when the table opens); a
    // transaction larger than that writes its pages into the file early, where a rollback
    // still undoes them.
    void SetCacheLimit(int64_t Bytes);
    // True when the table holds changes that are not yet in the file (made inside a
    // transaction that is not committed yet).
    bool Modified() const { return m_modified; }

    // --- Metadata: small named texts kept in the same file and transaction -------------------

    void SetMeta(const std::string &Key, const std::string &Value);
    // The text stored under Key, or nothing.
    std::optional<std::string> Meta(const std::string &Key) const;

private:
    struct Cell;
    struct Statements;
    struct Writer;

    void openConnection(const std::string &Path, bool MustExist);
    void loadSchema();
    void readSchemaWithinBounds();
    void removeForeignObjects();
    void prepareStatements();
    void checkActive() const;
    void checkBrowsing() const;
    void checkIndex(int Index) const;
    Cell &editableCell(int Index);
    const Cell &cell(int Index) const;
    // A float or date column's value; text is read with ParseText, and what it is not raises
    // with What in the message.
    double asDouble(int Index, bool (*ParseText)(const std::string &, double &), const char *What) const;
    // Raises EConvertError for the text of column Index that is not a valid What; for a stored
    // row, the message names the table file, the row and the column.
    [[noreturn]] void badCell(int Index, const char *What) const;
    void loadRow(sqlite3_stmt *Stmt);
    void loadScannedRow();
    void fetchCell(int Index) const;
    void fetchUnscanned() const;
    sqlite3_stmt *scanStmt() const;
    void scanColumns(const std::vector<int> &Columns);
    static void readColumn(sqlite3_stmt *Stmt, int Column, Cell &C);
    bool seekAfter(int64_t RowId);
    bool seekBefore(int64_t RowId);
    bool loadRowById(int64_t RowId);
    void stopScan();
    void exec(const char *Sql, const char *What);
    // The single number a query such as "SELECT count(*) ..." gives.
    int64_t queryNumber(const char *Sql) const;
    // The number of rows with an id up to Bookmark (its row's place, counted from 1).
    int64_t countRowsUpTo(int64_t Bookmark) const;
    void markChanged();
    void checkWritable();
    // Raises, saying why, when nothing can be written to the file.
    void checkStorable() const;
    void writeFailed();
    bool insertRow(const std::vector<Cell> &Row, std::string &Error);
    void runWriter(Writer &W);
    void postInBackground();
    void handOver(bool Raise);
    // StopBackgroundPosts for the ways out that must not fail: the rows are dropped anyway.
    void stopWriterQuietly();

    sqlite3 *m_db = nullptr;
    std::unique_ptr<Statements> m_stmts;
    std::string m_fileName;
    std::vector<std::string> m_removedObjects;
    std::vector<TDBFieldDef> m_fields;
    std::unordered_map<std::string, int> m_byName; // lower-case name -> position
    // The current row, or the row being appended. A row the scan stands on is read column by
    // column as it is asked for (m_lazy; m_loaded marks the columns read), so a walk that needs
    // a few columns does not pay for all of them.
    mutable std::vector<Cell> m_row;
    mutable std::vector<char> m_loaded;
    bool m_lazy = false;
    // Statement column of each table column in the scan (-1: not read by a narrowed scan).
    std::vector<int> m_scanPosition;
    bool m_scanNarrowed = false;
    int64_t m_rowId = 0;          // rowid of the current row; 0 when there is none
    int64_t m_savedRowId = 0;     // current row before Append, for Cancel
    int m_recordCount = 0;
    int m_countAtStart = 0;       // RecordCount when the transaction started
    // SQLite's count of the file's changes by other connections when m_recordCount was taken:
    // another program may store rows in the same file between two of our transactions.
    int64_t m_dataVersion = 0;
    bool m_scanning = false;      // the scan statement stands on m_rowId
    bool m_eof = true;            // no current row, or Next went past the last one
    bool m_savedEof = true;
    bool m_inserting = false;
    bool m_inTransaction = false;
    bool m_modified = false;
    bool m_indexesDeferred = false;
    // A write inside the transaction failed: SQLite may have undone the transaction already,
    // and nothing written afterwards may reach the file outside it.
    bool m_broken = false;
    std::unique_ptr<Writer> m_writer; // set while rows are posted in the background
    WriterPeaks m_writerPeaks;        // under the writer's mutex while there is one
};
