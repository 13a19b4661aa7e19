// The answers table's file and schema: creating, opening, closing, columns and indexes.

#include "platform/answers_table.h"
#include "platform/answers_table_internal.h"

#include <cctype>
#include <cerrno>
#include <sys/stat.h>

namespace {

// SQLite's own count of the memory it holds takes a lock around every allocation; nothing here
// reads that count. Set before SQLite starts (at load time), so it covers every connection.
const int kMemoryStatusOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

} // namespace

void AnswersTable::readColumn(sqlite3_stmt *Stmt, int Column, Cell &C)
{
    switch (sqlite3_column_type(Stmt, Column)) {
    case SQLITE_NULL:
        C.setNull();
        break;
    case SQLITE_INTEGER:
        C.setInt(sqlite3_column_int64(Stmt, Column));
        break;
    case SQLITE_FLOAT:
        C.setReal(sqlite3_column_double(Stmt, Column));
        break;
    default: {
        auto text = reinterpret_cast<const char *>(sqlite3_column_text(Stmt, Column));
        C.kind = Cell::Text;
        C.s.assign(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(Stmt, Column)));
    }
    }
}

// ---- File ------------------------------------------------------------------------------

AnswersTable::AnswersTable() = default;

AnswersTable::~AnswersTable()
{
    try {
        Close();
    } catch (...) {
        // Closing never fails in a way the caller could act on here.
    }
}

bool AnswersTable::Active() const
{
    return m_db != nullptr;
}

namespace {

void validateNewFields(const std::vector<TDBFieldDef> &Existing,
                       const std::vector<TDBFieldDef> &Fields)
{
    std::map<std::string, bool> names;
    for (const TDBFieldDef &f : Existing)
        names[lowerAscii(f.Name)] = true;
    for (const TDBFieldDef &f : Fields) {
        if (f.Name.empty())
            throw EAnswersTableError("A column of the answers table needs a name.");
        if (!kindOf(f.DataType))
            throw EAnswersTableError("The column '" + f.Name + "' has a kind the answers table "
                                     "cannot store.");
        if (f.DataType == ftString && f.Size < 1)
            throw EAnswersTableError("The text column '" + f.Name + "' needs a size of at least 1.");
        if (!names.emplace(lowerAscii(f.Name), true).second)
            throw EAnswersTableError("The answers table already has a column named '" + f.Name +
                                     "'.");
    }
}

sqlite3 *openDatabase(const std::string &Path, int Flags)
{
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(Path.c_str(), &db, Flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw EAnswersTableError(msg);
    }
    sqlite3_extended_result_codes(db, 1);
    // A table file may come from elsewhere: nothing in it may run. Triggers and views are off
    // altogether (the table uses neither), the schema may call only harmless functions, and
    // SQL cannot write the schema or the file's pages behind SQLite's back.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_create_collation_v2(db, kNoCase, SQLITE_UTF8, nullptr, compareFolded, nullptr);
    // The table makes no CHECK rules; one planted in the file is never evaluated, not even by
    // the page check, which would otherwise test it on every row.
    if (sqlite3_exec(db, "PRAGMA ignore_check_constraints=ON", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::string msg = sqlite3_errmsg(db);
        sqlite3_close_v2(db);
        throw EAnswersTableError(msg);
    }
    return db;
}

// The schema the table writes, statement by statement, exactly as SQLite keeps it: anything
// else in the file was made by someone else.
const char *const kColumnsTableSql = "CREATE TABLE tavlo_columns(position INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                                     "kind TEXT NOT NULL, size INTEGER NOT NULL)";
const char *const kMetaTableSql = "CREATE TABLE tavlo_meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)";
// SQLite's own, made for the row ids that are never given out again.
const char *const kSequenceTableSql = "CREATE TABLE sqlite_sequence(name,seq)";

// The rows' table with these columns; a column added later is kept by SQLite as if it had been
// there from the start.
std::string answersTableSql(const std::vector<TDBFieldDef> &Fields)
{
    std::string sql = "CREATE TABLE answers(id INTEGER PRIMARY KEY AUTOINCREMENT";
    for (size_t i = 0; i < Fields.size(); ++i)
        sql += ", " + physicalName(static_cast<int>(i)) + " " + kindOf(Fields[i].DataType)->sqlType;
    return sql + ")";
}



// SQL that adds one column (and its index) at Position to a table file.
std::string addColumnSql(const TDBFieldDef &Def, int Position, bool NewTable)
{
    const KindInfo *kind = kindOf(Def.DataType);
    std::string col = physicalName(Position);
    std::string sql;
    if (!NewTable)
        sql += "ALTER TABLE answers ADD COLUMN " + col + " " + kind->sqlType + ";";
    char *insert = sqlite3_mprintf(
        "INSERT INTO tavlo_columns(position, name, kind, size) VALUES(%d, %Q, %Q, %d);", Position,
        Def.Name.c_str(), kind->name, Def.DataType == ftString ? Def.Size : 0);
    sql += insert;
    sqlite3_free(insert);
    sql += indexSql(Def, Position, false);
    return sql;
}

std::string createSql(const std::vector<TDBFieldDef> &Fields)
{
    std::string sql = std::string(kColumnsTableSql) + ";" + kMetaTableSql + ";" + answersTableSql(Fields) + ";";
    for (size_t i = 0; i < Fields.size(); ++i)
        sql += addColumnSql(Fields[i], static_cast<int>(i), true);
    return sql;
}

// The table holds respondents' addresses and answers: its file is the user's alone. SQLite
// gives its journal the mode of the table file, so the journal is private too.
void createPrivateFile(const std::string &Path)
{
    const int fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw EAnswersTableError(std::strerror(errno));
    ::close(fd);
}

// Makes the table's file at Path (What names it in a message) private to the user, as files
// made before tables were private are not. Only the file that is there is touched: a symbolic
// link there is refused, never followed, and so is anything but a plain file (a pipe, a
// device), so opening a table cannot change another file. False when there is no file.
bool makePrivate(const std::string &Path, const std::string &What)
{
    const int fd = ::open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return false;
        struct stat link {};
        if (error == ELOOP || (::lstat(Path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)))
            throw EAnswersTableError(What + " " + quoted(Path) + " is a symbolic link, which tavlo does not "
                                     "follow: the table was not opened, and what the link points to was left alone.");
        if (error == EACCES)
            return true; // SQLite says what it cannot do with it
        throw EAnswersTableError(What + " " + quoted(Path) + " could not be opened (" + std::strerror(error) + ").");
    }
    struct stat st {};
    const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (plain && (st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 0700);
    ::close(fd);
    if (!plain)
        throw EAnswersTableError(What + " " + quoted(Path) + " is not a plain file, so it was not opened.");
    return true;
}

// True for a name the table gives one of its lookup indexes ("answers_c" and a column number), in
// any case.
bool ownIndexName(const std::string &Name)
{
    const std::string lower = lowerAscii(Name);
    return lower.size() > 9 && lower.rfind("answers_c", 0) == 0 && lower.find_first_not_of("0123456789", 9) == std::string::npos;
}

// The indexes the table makes itself: SQLite's own for the keys, which SQLite records without
// SQL (it makes them from the table's own statement, whatever their name), and one per
// looked-up column, with exactly the SQL the table uses.
bool ownIndex(const std::string &Type, const std::string &Name, const std::string &Sql)
{
    if (Type != "index")
        return false;
    if (Sql.empty())
        return true;
    if (Name.rfind("answers_c", 0) != 0 || !ownIndexName(Name))
        return false;
    const std::string column = Name.substr(8);
    const std::string start = "CREATE INDEX " + Name + " ON answers(" + column + " COLLATE ";
    return Sql == start + kNoCase + ")" || Sql == start + "BINARY)";
}

// Makes sure a rename into the folder survives a power cut.
void syncFolder(const std::filesystem::path &File)
{
    std::filesystem::path dir = File.parent_path();
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The files SQLite keeps beside a table while it writes: its journals.
constexpr const char *kSideFileSuffixes[] = {"-journal", "-wal", "-shm"};

void removeSideFiles(const std::string &Path)
{
    std::error_code ec;
    for (const char *suffix : kSideFileSuffixes)
        std::filesystem::remove(Path + suffix, ec);
}

// One statement of the table's own reading: prepared at once, stepped row by row, finalised
// when it goes; a failure raises SQLite's message.
class Query {
public:
    Query(sqlite3 *Db, const std::string &Sql) : m_db(Db)
    {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(Db, Sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            throw EAnswersTableError(sqlite3_errmsg(Db));
        m_stmt = Stmt(s);
    }

    // Binds Text to the statement's first parameter.
    Query &bind(const std::string &Text)
    {
        sqlite3_bind_text(get(), 1, Text.c_str(), -1, SQLITE_TRANSIENT);
        return *this;
    }

    // Steps to the next row; false after the last.
    bool next()
    {
        const int rc = sqlite3_step(get());
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            throw EAnswersTableError(sqlite3_errmsg(m_db));
        return false;
    }

    // Steps to the one row the statement must give.
    Query &row()
    {
        if (!next())
            throw EAnswersTableError(sqlite3_errmsg(m_db));
        return *this;
    }

    sqlite3_stmt *get() const { return m_stmt.get(); }
    // A column's text; empty for NULL.
    std::string text(int Column) const
    {
        auto t = reinterpret_cast<const char *>(sqlite3_column_text(get(), Column));
        return t ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(get(), Column))) : std::string();
    }
    int64_t number(int Column) const { return sqlite3_column_int64(get(), Column); }

private:
    sqlite3 *m_db;
    Stmt m_stmt;
};

// The open stopped, with SQLite's codes as they were when it happened: the ROLLBACK that follows
// would replace them, and they tell a locked or full file from a damaged one.
class EOpenFailure : public EAnswersTableError {
public:
    explicit EOpenFailure(AnswersTableOpenFailure Failure)
        : EAnswersTableError(Failure.Detail), failure(std::move(Failure))
    {
    }
    AnswersTableOpenFailure failure;
};

// What the table's checks found in a file SQLite reads without complaint, and will not change.
[[noreturn]] void refuse(const std::string &Finding)
{
    AnswersTableOpenFailure failure;
    failure.Detail = Finding;
    failure.Refused = true;
    throw EOpenFailure(failure);
}

// A damaged page would otherwise only show up halfway through a download; the check reads
// every page once, which costs a few tens of milliseconds for a large table.
void checkPages(sqlite3 *Db)
{
    const std::string result = Query(Db, "PRAGMA quick_check(1)").row().text(0);
    if (result != "ok") {
        AnswersTableOpenFailure failure;
        failure.Code = SQLITE_CORRUPT;
        failure.Detail = result;
        throw EOpenFailure(failure);
    }
}

// Megabytes, rounded up, as the user is told them.
std::string megabytes(uint64_t Bytes)
{
    return std::to_string((Bytes + (1 << 20) - 1) >> 20) + " MB";
}

// Bytes free for us on the disk that holds Path; false when that cannot be told.
bool freeRoomBeside(const std::string &Path, uint64_t &Free)
{
    std::error_code ec;
    const std::filesystem::space_info space = std::filesystem::space(std::filesystem::path(Path).parent_path(), ec);
    Free = ec ? 0 : static_cast<uint64_t>(space.available);
    return !ec;
}

// A write that failed midway (a full disk) can leave SQLite unable to undo its transaction on
// the spot: the journal then stays beside the file, which keeps the size it grew to, until some
// later open plays the journal back. Played back here, the file is as it was and its room free
// again by the time the open has told the user why it failed.
void rollBackLeftJournal(const std::string &Path)
{
    std::error_code ec;
    if (!std::filesystem::exists(Path + "-journal", ec))
        return;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(Path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK)
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
}

} // namespace

std::string AnswersTableOpenFailureText(const std::string &Path, const AnswersTableOpenFailure &F)
{
    const std::string file = "The answers table file " + quoted(Path);
    const std::string detail = F.Detail.empty() ? std::string() : " (" + F.Detail + ")";
    // Said only where every way to this failure undoes what the open wrote, which the tests check.
    const std::string kept =
        F.Changed         ? " Before that, tavlo had removed from it what it did not make, which nothing of tavlo's own needs."
        : F.JournalPlayed ? " A journal found beside it may have been played back into it first, as SQLite does."
                          : " The file was left as it was.";
    if (F.Refused)
        return file + " " + F.Detail + "." + kept;
    const int primary = F.Code & 0xFF;
    const bool quota = F.SystemError == EDQUOT;
    if (primary == SQLITE_FULL ||
        (primary == SQLITE_IOERR && (F.SystemError == ENOSPC || F.SystemError == EFBIG || quota))) {
        std::string room;
        if (F.RoomNeeded)
            room = ": putting it in order needs about " + megabytes(F.RoomNeeded) + " free (" +
                   megabytes(F.RoomFree) + " are free now)";
        return file + " could not be opened, because there is not enough free space " +
               (quota ? "in your disk quota" : "on the disk") + room + detail + "." + kept;
    }
    if (F.SystemError == EROFS)
        return file + " could not be opened for writing: it is on a read-only disk" + detail + "." + kept;
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return file + " is in use by another program and could not be opened" + detail +
               ". Close the other program, or wait until it is done, and try again." + kept;
    case SQLITE_READONLY:
        if (F.Code == SQLITE_READONLY_DIRECTORY)
            return file + " could not be opened for writing: its folder is read-only" + detail + "." + kept;
        return file + " could not be opened for writing: the file or its folder is read-only" + detail + "." + kept;
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return file + " could not be opened for writing: the file or its folder is read-only" + detail + "." + kept;
    case SQLITE_CANTOPEN:
        if (F.SystemError == ENOENT)
            return file + " does not exist" + detail + ".";
        if (F.SystemError == EACCES || F.SystemError == EPERM)
            return file + " could not be opened for writing: the file or its folder is read-only" + detail + "." + kept;
        return file + " could not be opened" + detail + ".";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return file + " is damaged" + detail + ".";
    default:
        // An I/O error, too little memory, or something SQLite did not say more of.
        return file + " could not be opened" + detail + ".";
    }
}

void AnswersTable::Create(const std::string &Path, const std::vector<TDBFieldDef> &Fields)
{
    Close();
    const std::string temp = Path + ".new";
    sqlite3 *db = nullptr;
    try {
        validateNewFields({}, Fields);
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        removeSideFiles(temp);
        createPrivateFile(temp);
        db = openDatabase(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
        execOn(db, "PRAGMA application_id=" + std::to_string(kApplicationId) +
                       "; PRAGMA user_version=" + std::to_string(kSchemaVersion) +
                       "; PRAGMA journal_mode=DELETE; BEGIN; " + createSql(Fields) + " COMMIT;");
        if (sqlite3_close(db) != SQLITE_OK)
            throw EAnswersTableError(sqlite3_errmsg(db));
        db = nullptr;
        // A journal left by a crash belongs to the table being replaced; it must not be
        // played back into the new one.
        removeSideFiles(Path);
        std::filesystem::rename(temp, Path);
        syncFolder(Path);
    } catch (const std::exception &e) {
        sqlite3_close_v2(db);
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        removeSideFiles(temp);
        throw EAnswersTableError("Could not create the answers table " + quoted(Path) + ": " +
                                 e.what());
    }
    Open(Path);
}

void AnswersTable::Open(const std::string &Path)
{
    Close();
    m_removedObjects.clear();
    // A journal left by a crash holds answers as well, and SQLite writes into whatever is at
    // the journals' places.
    for (const char *suffix : kSideFileSuffixes)
        makePrivate(Path + suffix, "The journal of the answers table");
    if (!makePrivate(Path, "The answers table file"))
        throw EAnswersTableError("The answers table file " + quoted(Path) + " does not exist.");
    // SQLite plays a journal found beside the file back into it as soon as it reads it: a file
    // opened with one may have changed before anything of the table's ran.
    std::error_code noJournal;
    const bool journalBeside = std::filesystem::file_size(Path + "-journal", noJournal) > 0 && !noJournal;
    try {
        m_db = openDatabase(Path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
        m_fileName = Path;
        // SQLite reads its statistics table as it reads the schema, before anything could be
        // removed, and a rule planted there runs on every row of it: while the schema is read,
        // no value may be larger than a schema of the table's would ever need.
        readSchemaWithinBounds();
        if (Query(m_db, "PRAGMA application_id").row().number(0) != kApplicationId)
            refuse("is not one of tavlo's answers tables");
        // Before the page check, which computes generated columns: nothing planted may run.
        removeForeignObjects();
        checkPages(m_db);
        // A download of many answers writes its pages and then reads them back to build the
        // lookup indexes, all in one transaction: a cache that holds them spares spilling them
        // early and reading them again. SQLite takes the memory only as pages are used.
        execOn(m_db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; "
                     "PRAGMA cache_size=-65536;");
        loadSchema();
        prepareStatements();
        m_dataVersion = queryNumber("PRAGMA data_version");
        m_recordCount = static_cast<int>(queryNumber("SELECT count(*) FROM answers"));
    } catch (const std::exception &e) {
        AnswersTableOpenFailure failure;
        if (auto known = dynamic_cast<const EOpenFailure *>(&e)) {
            failure = known->failure;
        } else {
            failure.Code = m_db ? sqlite3_extended_errcode(m_db) : SQLITE_CANTOPEN;
            failure.SystemError = m_db ? sqlite3_system_errno(m_db) : 0;
            failure.Detail = e.what();
        }
        failure.Changed = !m_removedObjects.empty();
        failure.JournalPlayed = journalBeside;
        Close();
        rollBackLeftJournal(Path);
        freeRoomBeside(Path, failure.RoomFree);
        throw EAnswersTableError(AnswersTableOpenFailureText(Path, failure));
    }
    First();
}

// SQLite reads its statistics table as it reads the schema, before anything could be removed,
// and a rule planted there runs on every row of it: while the schema is read, no value may be
// larger, and the reading may take no longer, than a table's schema would ever need.
void AnswersTable::readSchemaWithinBounds()
{
    const int longest = sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, kSchemaReadLimit);
    const auto deadline = std::chrono::steady_clock::now() + kSchemaReadTime;
    auto *until = const_cast<std::chrono::steady_clock::time_point *>(&deadline);
    sqlite3_progress_handler(
        m_db, 100, [](void *Until) { return std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point *>(Until) ? 1 : 0; },
        until);
    const int rc = sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, longest);
    const std::string bounds = std::to_string(kSchemaReadLimit >> 20) + " MB a value, " +
                               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kSchemaReadTime).count()) + " s";
    if (rc == SQLITE_TOOBIG || rc == SQLITE_INTERRUPT)
        refuse("holds more than tavlo reads while it reads how the file is made (" + bounds +
               "): in SQLite's statistics, or in how a table is made");
}

void AnswersTable::Close()
{
    if (!m_db)
        return;
    stopWriterQuietly();
    m_inserting = false;
    if (m_inTransaction && !sqlite3_get_autocommit(m_db)) {
        stopScan();
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    m_stmts.reset();
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_fileName.clear();
    m_fields.clear();
    m_byName.clear();
    m_row.clear();
    m_loaded.clear();
    m_lazy = false;
    m_rowId = m_savedRowId = 0;
    m_recordCount = m_countAtStart = 0;
    m_scanning = m_inTransaction = m_modified = m_indexesDeferred = m_broken = false;
    m_eof = m_savedEof = true;
}

int64_t AnswersTable::queryNumber(const char *Sql) const
{
    return Query(m_db, Sql).row().number(0);
}

// ---- Schema -----------------------------------------------------------------------------

namespace {

struct SchemaEntry {
    std::string type, name, sql;
};

std::vector<SchemaEntry> readSchema(sqlite3 *Db)
{
    Query q(Db, "SELECT type, name, coalesce(sql, '') FROM sqlite_schema ORDER BY type, name");
    std::vector<SchemaEntry> entries;
    while (q.next())
        entries.push_back({q.text(0), q.text(1), q.text(2)});
    return entries;
}

// True for a virtual table, as SQLite knows it from its statement (whatever its spacing), without
// connecting its module.
bool virtualTable(sqlite3 *Db, const std::string &Table);

// A column of a stored table as SQLite describes it; describing computes nothing.
struct StoredColumn {
    std::string name;
    bool generated = false;
    bool computedOnRead = false; // a virtual generated column: reading it runs its rule
    bool hasDefault = false;
    int key = 0;                 // its place in the primary key, from 1; 0 when not part of it
};

// A pragma that describes one table. Asked as a statement: a table of another program's named
// "pragma_table_xinfo" would stand in for the function of that name.
std::string describing(const char *Pragma, const std::string &Table)
{
    char *sql = sqlite3_mprintf("PRAGMA main.%s(%Q)", Pragma, Table.c_str());
    std::string out = sql ? sql : "";
    sqlite3_free(sql);
    return out;
}

bool virtualTable(sqlite3 *Db, const std::string &Table)
{
    // schema, name, type, ncol, wr, strict
    return Query(Db, describing("table_list", Table)).row().text(2) == "virtual";
}

std::vector<StoredColumn> storedColumns(sqlite3 *Db, const std::string &Table)
{
    // cid, name, type, notnull, dflt_value, pk, hidden
    Query q(Db, describing("table_xinfo", Table));
    std::vector<StoredColumn> columns;
    while (q.next()) {
        const int64_t hidden = q.number(6);
        // 2: a virtual generated column, 3: a stored one, whose rule ran when the row was written.
        columns.push_back({q.text(1), hidden == 2 || hidden == 3, hidden == 2,
                           sqlite3_column_type(q.get(), 4) != SQLITE_NULL, static_cast<int>(q.number(5))});
    }
    return columns;
}

// SQL's quoting of a name.
std::string quotedName(const std::string &Name)
{
    char *sql = sqlite3_mprintf("\"%w\"", Name.c_str());
    std::string out = sql ? sql : "";
    sqlite3_free(sql);
    return out;
}

// True when SQL holds the word CHECK followed by "(": a CHECK rule, or at worst a name in
// quotes that looks like one.
bool holdsCheck(const std::string &Sql)
{
    const std::string lower = lowerAscii(Sql);
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; };
    for (size_t at = lower.find("check"); at != std::string::npos; at = lower.find("check", at + 1)) {
        if (at > 0 && word(lower[at - 1]))
            continue;
        size_t next = at + 5;
        while (next < lower.size() && std::isspace(static_cast<unsigned char>(lower[next])))
            ++next;
        if (next < lower.size() && lower[next] == '(')
            return true;
    }
    return false;
}

// What in a table's schema runs when its rows are read or written, one entry per rule. Defaults
// run only when a row is written without the column's value.
std::vector<std::string> codeIn(const SchemaEntry &Table, const std::vector<StoredColumn> &Columns, bool Defaults)
{
    std::vector<std::string> code;
    const std::string in = " in table \"" + Table.name + "\"";
    for (const StoredColumn &c : Columns) {
        if (c.generated)
            code.push_back("generated column \"" + c.name + "\"" + in);
        else if (c.hasDefault && Defaults)
            code.push_back("default of column \"" + c.name + "\"" + in);
    }
    if (holdsCheck(Table.sql))
        code.push_back("CHECK rule" + in);
    return code;
}

// The listed columns, in order (index, name, type and size); refuses a list that is not as
// the table writes it.
std::vector<TDBFieldDef> listedColumns(sqlite3 *Db)
{
    Query q(Db, "SELECT position, name, kind, size FROM tavlo_columns ORDER BY position");
    std::vector<TDBFieldDef> fields;
    std::map<std::string, bool> names;
    while (q.next()) {
        const unsigned char *name = sqlite3_column_text(q.get(), 1);
        const KindInfo *kind = kindNamed(q.text(2));
        if (q.number(0) != static_cast<int64_t>(fields.size()) || !kind || !name || !*name ||
            !names.emplace(lowerAscii(q.text(1)), true).second)
            refuse("holds a column list that tavlo did not write (at its entry " + std::to_string(fields.size() + 1) +
                   ")");
        TDBFieldDef def;
        def.Index = static_cast<int32_t>(fields.size());
        def.Name = reinterpret_cast<const char *>(name);
        def.DataType = kind->type;
        def.Size = sqlite3_column_int(q.get(), 3);
        fields.push_back(std::move(def));
    }
    return fields;
}

// The table's own tables, as the table names them.
constexpr const char *kOwnTables[] = {"tavlo_columns", "tavlo_meta", "answers"};

// The table's own tables as found in the file, and what else it holds that could run.
struct SchemaSurvey {
    const SchemaEntry *columns = nullptr, *meta = nullptr, *answers = nullptr;
    bool counted = false;             // SQLite's row counter is there
    std::string drops;                // SQL that drops what could run and is not tavlo's
    std::vector<std::string> removed; // what the drops take, as the user is told
};

// Sorts the schema: the table's own tables, the objects of anyone else's that go (triggers,
// views and indexes; tables that carry rules, while their plain data runs nothing and stays).
// Names are compared as SQLite compares them, ignoring the case of ASCII letters: "ANSWERS" is
// the table every statement on "answers" reaches. SQLite's row counter can be neither dropped
// nor made again, so one with rules is refused.
SchemaSurvey surveySchema(sqlite3 *Db, const std::vector<SchemaEntry> &Schema)
{
    SchemaSurvey Survey;
    const SchemaEntry **own[] = {&Survey.columns, &Survey.meta, &Survey.answers}; // as in kOwnTables
    auto drop = [&Survey](const char *Kind, const SchemaEntry &Entry) {
        // "IF EXISTS": a dropped table takes its triggers and indexes with it.
        Survey.drops += std::string("DROP ") + Kind + " IF EXISTS " + quotedName(Entry.name) + ";";
        Survey.removed.push_back(Entry.type + " \"" + Entry.name + "\"");
    };
    for (const SchemaEntry &e : Schema) {
        const std::string name = lowerAscii(e.name);
        const auto ownName = std::find(std::begin(kOwnTables), std::end(kOwnTables), name);
        // SQLite reads an entry's kind in any case, but its statements remove only the entries
        // whose kind they wrote themselves.
        if (e.type != "table" && e.type != "index" && e.type != "trigger" && e.type != "view")
            refuse("holds an object recorded as a kind \"" + e.type + "\" that SQLite's own statements cannot remove: \"" +
                   e.name + "\"");
        const bool isVirtual = e.type == "table" && virtualTable(Db, e.name);
        if (e.type != "table") {
            if (!ownIndex(e.type, e.name, e.sql))
                drop(e.type == "trigger" ? "TRIGGER" : e.type == "view" ? "VIEW" : "INDEX", e);
        } else if (ownName != std::end(kOwnTables)) {
            // Another program's module would answer for it, and run when it is read.
            if (isVirtual)
                refuse("holds a virtual table where its table \"" + std::string(*ownName) + "\" belongs");
            *own[ownName - std::begin(kOwnTables)] = &e;
        } else if (isVirtual) {
            // Its module is another program's: tavlo never reads it, so nothing of it runs.
        } else if (name == "sqlite_sequence") {
            if (e.sql != kSequenceTableSql)
                refuse("holds rules that tavlo did not make in its row counter");
            Survey.counted = true;
        } else if (ownIndexName(name)) {
            // The table's lookups and every download make this index again, which its place taken refuses.
            refuse("holds a table \"" + e.name + "\" under the name of one of its own lookup indexes");
        } else if (name.rfind("sqlite_", 0) == 0 && name.rfind("sqlite_stat", 0) != 0 &&
                   !codeIn(e, storedColumns(Db, e.name), false).empty()) {
            // SQLite lets none of its own tables but its statistics be dropped.
            refuse("holds rules that tavlo did not make in SQLite's own table \"" + e.name + "\"");
        } else if (!codeIn(e, storedColumns(Db, e.name), false).empty()) {
            // tavlo never writes into it, so its defaults never run and may stay.
            drop("TABLE", e);
        }
    }
    for (size_t i = 0; i < std::size(kOwnTables); ++i)
        if (!*own[i])
            refuse(std::string("is not a whole answers table: it has no table \"") + kOwnTables[i] + "\"");
    return Survey;
}

// How one of the table's own tables is made again.
struct CleanTable {
    std::string name;
    std::string sql;                  // as tavlo writes it
    std::vector<std::string> columns; // every column, in order
    // Said of a stored column the clean table does not have: it holds data a rebuild would lose.
    std::string foreignColumn;
    // The column that is the clean table's row id, which the copy takes from the old rows; empty
    // when the copy's row ids follow the order the rows are copied in.
    std::string rowIdColumn;
};

// Refuses the table unless its stored columns are exactly its own, in any case, perhaps with
// generated columns beside them or in their place: those hold nothing anyone typed. A column of
// anyone else's holds data a rebuild would lose; a missing one means the list lies.
void checkHoldsOnlyItsOwnColumns(const CleanTable &Table, const std::vector<StoredColumn> &Found)
{
    std::map<std::string, bool> own; // lower-case name -> found in the stored table
    for (const std::string &c : Table.columns)
        own[lowerAscii(c)] = false;
    for (const StoredColumn &c : Found) {
        const auto found = own.find(lowerAscii(c.name));
        if (found != own.end())
            found->second = true;
        else if (!c.generated)
            refuse(Table.foreignColumn + ": \"" + c.name + "\" in table \"" + Table.name + "\"");
    }
    for (const std::string &c : Table.columns)
        if (!own[lowerAscii(c)])
            refuse("holds a list of columns that names one table \"" + Table.name + "\" lacks: \"" + c + "\"");
}

// What orders a stored table's rows without running any of its rules: its row id, under a name
// none of its columns takes (a generated column named "rowid" would be evaluated), or, for a
// table without row ids, its primary key, which is always stored.
std::string storedOrder(sqlite3 *Db, const std::string &Table, const std::vector<StoredColumn> &Found)
{
    // schema, name, type, ncol, wr, strict
    const bool withoutRowId = Query(Db, describing("table_list", Table)).row().number(4) != 0;
    if (withoutRowId) {
        std::map<int, std::string> key;
        for (const StoredColumn &c : Found)
            if (c.key > 0)
                key[c.key] = quotedName(c.name);
        std::string order;
        for (const auto &[place, name] : key)
            order += (order.empty() ? "" : ", ") + name;
        return order;
    }
    for (const char *alias : {"rowid", "oid", "_rowid_"}) {
        const bool taken = std::any_of(Found.begin(), Found.end(),
                                       [alias](const StoredColumn &c) { return lowerAscii(c.name) == alias; });
        if (!taken)
            return alias;
    }
    refuse("holds columns in table \"" + Table + "\" that take every name of its row ids (rowid, oid, _rowid_)");
}

// True when a column holds the same value in both rows: the same kind and the same bytes.
bool sameValue(sqlite3_stmt *A, sqlite3_stmt *B, int Column)
{
    const int kind = sqlite3_column_type(A, Column);
    if (kind != sqlite3_column_type(B, Column))
        return false;
    if (kind == SQLITE_NULL)
        return true;
    if (kind == SQLITE_INTEGER)
        return sqlite3_column_int64(A, Column) == sqlite3_column_int64(B, Column);
    if (kind == SQLITE_FLOAT) {
        const double a = sqlite3_column_double(A, Column), b = sqlite3_column_double(B, Column);
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
    const void *a = sqlite3_column_blob(A, Column);
    const int size = sqlite3_column_bytes(A, Column);
    const void *b = sqlite3_column_blob(B, Column);
    return size == sqlite3_column_bytes(B, Column) && (size == 0 || std::memcmp(a, b, static_cast<size_t>(size)) == 0);
}

// True when both queries give as many rows, value for value.
bool sameRows(Query &A, Query &B)
{
    const int columns = sqlite3_column_count(A.get());
    for (;;) {
        const bool more = A.next();
        if (more != B.next())
            return false;
        if (!more)
            return true;
        for (int c = 0; c < columns; ++c)
            if (!sameValue(A.get(), B.get(), c))
                return false;
    }
}

// A name no table, index or other object in the file has yet, starting with Stem.
std::string unusedName(sqlite3 *Db, const std::string &Stem)
{
    for (int n = 1;; ++n) {
        const std::string name = n == 1 ? Stem : Stem + "_" + std::to_string(n);
        if (Query(Db, "SELECT count(*) FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE").bind(name).row().number(0) == 0)
            return name;
    }
}

// The failure of a statement the rebuild runs: a full disk, a lock or a damaged page keep
// SQLite's codes for the user's message; anything else means the clean table cannot take the
// rows as they are, which the user is told as such.
[[noreturn]] void rebuildFailed(sqlite3 *Db, const std::string &Table, const std::string &Message)
{
    AnswersTableOpenFailure failure;
    failure.Code = sqlite3_extended_errcode(Db);
    failure.SystemError = sqlite3_system_errno(Db);
    failure.Detail = Message;
    switch (failure.Code & 0xFF) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_NOMEM:
    case SQLITE_PERM:
        throw EOpenFailure(failure);
    }
    refuse("would not hold what it holds now if tavlo made its table \"" + Table + "\" again by its own rules (" +
           Message + ")");
}

// Runs SQL of the rebuild's.
void rebuildStep(sqlite3 *Db, const std::string &Table, const std::string &Sql)
{
    char *err = nullptr;
    if (sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string msg = err ? err : sqlite3_errmsg(Db);
        sqlite3_free(err);
        rebuildFailed(Db, Table, msg);
    }
}

// Replaces one of the table's own tables, in the running transaction, by its clean one holding
// the same rows. Nothing of the old schema is evaluated: its virtual generated columns are not
// read (they hold nothing of their own), a stored one's values are read as the row keeps them
// (a listed column made generated keeps its answers), the rows are taken in the order the table
// stores them, and the copy is written by the clean table's rules only.
// Every value read is compared with its copy before the old table goes. `Found` are the stored
// table's columns.
void rebuildTable(sqlite3 *Db, const SchemaEntry &Stored, const CleanTable &Table, const std::vector<StoredColumn> &Found)
{
    checkHoldsOnlyItsOwnColumns(Table, Found);
    const std::string order = storedOrder(Db, Stored.name, Found);
    std::map<std::string, bool> stored; // lower-case name -> kept in the row (read without running)
    for (const StoredColumn &c : Found)
        stored[lowerAscii(c.name)] = !c.computedOnRead;
    std::string names, values, kept;
    for (const std::string &c : Table.columns) {
        const bool read = stored[lowerAscii(c)];
        names += (names.empty() ? "" : ", ") + c;
        values += (values.empty() ? "" : ", ") + (read ? c : std::string("NULL"));
        if (read)
            kept += (kept.empty() ? "" : ", ") + c;
    }
    if (kept.empty())
        kept = "NULL"; // the rows are still counted
    // Set aside under a name nobody uses, so that another program's table is never taken for it.
    const std::string old = quotedName(unusedName(Db, "tavlo_replaced_" + Table.name));
    // In the old rows' order, which the copy's row ids then follow.
    rebuildStep(Db, Table.name,
                "ALTER TABLE " + quotedName(Stored.name) + " RENAME TO " + old + "; " + Table.sql + "; INSERT INTO " +
                    Table.name + "(" + names + ") SELECT " + values + " FROM " + old + " ORDER BY " + order + ";");
    try {
        // The copy's rows in the order of its row ids, and the old ones in the same order: by the row
    // ids they hand over, where they hand them over, else as they were copied.
    const std::string rowId = Table.rowIdColumn;
    const std::string sameOrder = !rowId.empty() && stored[lowerAscii(rowId)] ? rowId : order;
    Query before(Db, "SELECT " + kept + " FROM " + old + " ORDER BY " + sameOrder);
        Query after(Db, "SELECT " + kept + " FROM " + Table.name + " ORDER BY rowid");
        if (!sameRows(before, after))
            refuse("would not hold what it holds now if tavlo made its table \"" + Table.name +
                   "\" again by its own rules");
    } catch (const EOpenFailure &) {
        throw;
    } catch (const EAnswersTableError &e) {
        rebuildFailed(Db, Table.name, e.what());
    }
    rebuildStep(Db, Table.name, "DROP TABLE " + old + ";");
}

// The answers table's columns as tavlo names them, the row id first.
std::vector<std::string> answersColumns(const std::vector<TDBFieldDef> &Fields)
{
    std::vector<std::string> names = {"id"};
    for (size_t i = 0; i < Fields.size(); ++i)
        names.push_back(physicalName(static_cast<int>(i)));
    return names;
}

// Makes the lookup indexes of the answers table that are not there: a rebuilt table has none,
// and an index under the table's name with SQL of anyone else's went.
std::string missingIndexesSql(const std::vector<TDBFieldDef> &Fields)
{
    std::string sql;
    for (size_t i = 0; i < Fields.size(); ++i)
        sql += indexSql(Fields[i], static_cast<int>(i), true);
    return sql;
}

// Keeps a rebuilt answers table's row counter at Given at least: row ids deleted earlier are
// never given out again.
std::string rowCounterSql(int64_t Given)
{
    return "INSERT INTO sqlite_sequence(name, seq) SELECT 'answers', 0 WHERE NOT EXISTS "
                 "(SELECT 1 FROM sqlite_sequence WHERE name = 'answers');"
                 "UPDATE sqlite_sequence SET seq = max(seq, " +
           std::to_string(Given) + ") WHERE name = 'answers';";
}

// The bytes the tables named here take with their indexes: what a copy of them needs. Where
// SQLite cannot count pages by table, every page in use stands in for them.
uint64_t tableBytes(sqlite3 *Db, const std::vector<std::string> &Tables)
{
    std::string names;
    for (const std::string &t : Tables) {
        char *quoted = sqlite3_mprintf("%Q", t.c_str());
        names += (names.empty() ? "" : ", ") + std::string(quoted);
        sqlite3_free(quoted);
    }
    // A table of another program's named "dbstat" would stand in for SQLite's count, and say
    // anything; then the pages in use are counted instead.
    const bool taken = Query(Db, "SELECT count(*) FROM sqlite_schema WHERE name = 'dbstat' COLLATE NOCASE").row().number(0) != 0;
    sqlite3_stmt *probe = nullptr;
    const std::string sql = "SELECT coalesce(sum(pgsize), 0) FROM dbstat WHERE name IN (SELECT name FROM sqlite_schema "
                            "WHERE tbl_name IN (" + names + ") COLLATE NOCASE)";
    const bool counted = !taken && sqlite3_prepare_v2(Db, sql.c_str(), -1, &probe, nullptr) == SQLITE_OK;
    sqlite3_finalize(probe);
    if (counted)
        return static_cast<uint64_t>(Query(Db, sql).row().number(0));
    const int64_t pages = Query(Db, "PRAGMA page_count").row().number(0) - Query(Db, "PRAGMA freelist_count").row().number(0);
    return static_cast<uint64_t>(pages * Query(Db, "PRAGMA page_size").row().number(0));
}

// The room on the disk that making these tables again needs: a copy of them, less the free
// pages inside the file that the copy takes first, and a margin for the journal, which keeps the
// pages the rebuild changes until it commits. A file kept with a log written ahead of it holds
// the copy in the log as well until the log is played into the file; one whose pages are moved
// back at every commit journals every page it moves, about the copy again.
uint64_t rebuildRoom(sqlite3 *Db, const std::vector<std::string> &Tables)
{
    const uint64_t copy = tableBytes(Db, Tables);
    const uint64_t pageSize = static_cast<uint64_t>(Query(Db, "PRAGMA page_size").row().number(0));
    const uint64_t freePages = static_cast<uint64_t>(Query(Db, "PRAGMA freelist_count").row().number(0)) * pageSize;
    uint64_t journal = copy / 16 + 64 * pageSize;
    if (lowerAscii(Query(Db, "PRAGMA journal_mode").row().text(0)) == "wal")
        journal += copy;
    if (Query(Db, "PRAGMA auto_vacuum").row().number(0) != 0)
        journal += copy;
    return (copy > freePages ? copy - freePages : 0) + journal;
}

// What the user is told was removed: a file may hold thousands of planted objects with long
// names. The list keeps the first ones, each name cut short, and says how many more there were.
std::vector<std::string> boundedList(std::vector<std::string> Removed)
{
    constexpr size_t kShown = 20;
    constexpr int kLongest = 300; // bytes
    const size_t more = Removed.size() > kShown ? Removed.size() - kShown : 0;
    if (more)
        Removed.resize(kShown);
    for (std::string &entry : Removed)
        if (entry.size() > static_cast<size_t>(kLongest)) {
            TruncateUTF8(entry, kLongest);
            entry += "...";
        }
    if (more)
        Removed.push_back("and " + std::to_string(more) + " more");
    return Removed;
}

} // namespace

void AnswersTable::removeForeignObjects()
{
    // Whatever in the file tavlo did not make and that could run goes, in one transaction and
    // before anything could run it; the rules planted in the table's own tables go with them,
    // as those tables are made again with the table's own schema and their rows. A table that
    // holds columns of anyone else's is refused as it is: a rebuild would lose them.
    const std::vector<SchemaEntry> schema = readSchema(m_db);
    const SchemaSurvey survey = surveySchema(m_db, schema);
    const bool columnsForeign = survey.columns->sql != kColumnsTableSql;
    const bool metaForeign = survey.meta->sql != kMetaTableSql;
    // The rows' columns follow the column list, which is read only once its own table is clean.
    std::vector<TDBFieldDef> fields;
    if (!columnsForeign)
        fields = listedColumns(m_db);
    const bool answersForeign = survey.answers->sql != answersTableSql(fields);
    if (survey.drops.empty() && !columnsForeign && !metaForeign && !answersForeign)
        return;

    // Known before anything changes, so that a rebuild that cannot fit is never started, and a
    // failed one names what it needed, not what it had taken when it failed.
    std::vector<std::string> rebuilt;
    for (const auto &[foreign, table] : {std::pair(columnsForeign, survey.columns), std::pair(metaForeign, survey.meta),
                                         std::pair(answersForeign, survey.answers)})
        if (foreign)
            rebuilt.push_back(table->name);
    AnswersTableOpenFailure tooLittleRoom;
    if (!rebuilt.empty()) {
        tooLittleRoom.RoomNeeded = rebuildRoom(m_db, rebuilt);
        uint64_t free = 0;
        if (freeRoomBeside(m_fileName, free) && tooLittleRoom.RoomNeeded > free) {
            tooLittleRoom.Code = SQLITE_FULL;
            throw EOpenFailure(tooLittleRoom);
        }
    }

    std::vector<std::string> removed = survey.removed;
    // The rules each rebuilt table carried are told before it is replaced.
    auto rebuild = [this, &removed](const SchemaEntry &Found, const CleanTable &Clean) {
        const std::vector<StoredColumn> columns = storedColumns(m_db, Found.name);
        std::vector<std::string> code = codeIn(Found, columns, true);
        if (code.empty())
            code.push_back("rules of table \"" + Found.name + "\"");
        removed.insert(removed.end(), code.begin(), code.end());
        rebuildTable(m_db, Found, Clean, columns);
    };
    // A table set aside keeps its name in every other table's references: nothing outside the
    // table's own tables may change. The pages the old tables free hold the rows the copies hold:
    // wiping them would first copy every one of them into the journal, which would double the
    // room the rebuild needs.
    const std::string wiping = std::to_string(queryNumber("PRAGMA secure_delete"));
    const std::string restorePragmas = "PRAGMA legacy_alter_table=OFF; PRAGMA secure_delete=" + wiping + ";";
    execOn(m_db, "PRAGMA legacy_alter_table=ON; PRAGMA secure_delete=FAST;");
    try {
        execOn(m_db, "BEGIN IMMEDIATE");
        execOn(m_db, survey.drops);
        if (columnsForeign) {
            rebuild(*survey.columns, {"tavlo_columns", kColumnsTableSql, {"position", "name", "kind", "size"},
                                      "holds a column tavlo did not make", "position"});
            fields = listedColumns(m_db);
        }
        if (metaForeign)
            rebuild(*survey.meta, {"tavlo_meta", kMetaTableSql, {"key", "value"}, "holds a column tavlo did not make", ""});
        // Read before the old table goes, which takes its row counter with it.
        const int64_t given = survey.counted ? queryNumber("SELECT coalesce(max(seq), 0) FROM sqlite_sequence "
                                                           "WHERE name = 'answers' COLLATE NOCASE")
                                             : 0;
        std::string restore = missingIndexesSql(fields);
        if (survey.answers->sql != answersTableSql(fields)) {
            rebuild(*survey.answers, {"answers", answersTableSql(fields), answersColumns(fields),
                                      "holds a column that its list of columns does not name", "id"});
            restore += rowCounterSql(given);
        }
        execOn(m_db, restore);
        execOn(m_db, "COMMIT");
    } catch (const std::exception &e) {
        AnswersTableOpenFailure failure;
        if (auto known = dynamic_cast<const EOpenFailure *>(&e)) {
            failure = known->failure;
        } else {
            failure.Code = sqlite3_extended_errcode(m_db);
            failure.SystemError = sqlite3_system_errno(m_db);
            failure.Detail = e.what();
        }
        failure.RoomNeeded = tooLittleRoom.RoomNeeded;
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, restorePragmas.c_str(), nullptr, nullptr, nullptr);
        throw EOpenFailure(failure);
    }
    execOn(m_db, restorePragmas);
    m_removedObjects = boundedList(std::move(removed));
}

void AnswersTable::loadSchema()
{
    std::vector<TDBFieldDef> fields = listedColumns(m_db);
    std::unordered_map<std::string, int> byName;
    for (const TDBFieldDef &def : fields)
        byName.emplace(lowerAscii(def.Name), def.Index);

    // The stored table must have exactly the listed columns (plus the row id).
    if (storedColumns(m_db, "answers").size() != fields.size() + 1)
        refuse("holds a list of columns that does not match its stored answers");

    m_fields = std::move(fields);
    m_byName = std::move(byName);
}

void AnswersTable::prepareStatements()
{
    auto stmts = std::make_unique<Statements>();
    std::string cols = "id";
    std::string names, params;
    for (int i = 0; i < FieldCount(); ++i) {
        cols += ", " + physicalName(i);
        names += (i ? ", " : "") + physicalName(i);
        params += i ? ", ?" : "?";
    }
    stmts->columnList = cols;
    auto prepare = [this](const std::string &Sql) {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v3(m_db, Sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
            SQLITE_OK)
            throw EAnswersTableError(sqlite3_errmsg(m_db));
        return Stmt(s);
    };
    stmts->insert = prepare(FieldCount() ? "INSERT INTO answers(" + names + ") VALUES(" + params + ")"
                                         : "INSERT INTO answers DEFAULT VALUES");
    stmts->scan = prepare("SELECT " + cols + " FROM answers WHERE id > ?1 ORDER BY id");
    stmts->before = prepare("SELECT " + cols + " FROM answers WHERE id < ?1 ORDER BY id DESC LIMIT 1");
    stmts->byId = prepare("SELECT " + cols + " FROM answers WHERE id = ?1");
    stmts->remove = prepare("DELETE FROM answers WHERE id = ?1");
    stmts->metaGet = prepare("SELECT value FROM tavlo_meta WHERE key = ?1");
    stmts->metaSet = prepare("INSERT INTO tavlo_meta(key, value) VALUES(?1, ?2) "
                             "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    m_stmts = std::move(stmts);
    m_lazy = false;
    m_row.assign(m_fields.size(), Cell());
    m_loaded.assign(m_fields.size(), 0);
    m_scanNarrowed = false;
    m_scanPosition.resize(m_fields.size());
    for (size_t i = 0; i < m_scanPosition.size(); ++i)
        m_scanPosition[i] = static_cast<int>(i) + 1;
}

int AnswersTable::MaxFieldCount()
{
    // SQLite's own limit, less the row id every table carries.
    static const int count = [] {
        sqlite3 *db = nullptr;
        int limit = 2000;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
            limit = sqlite3_limit(db, SQLITE_LIMIT_COLUMN, -1);
        sqlite3_close_v2(db);
        return limit - 1;
    }();
    return count;
}

int AnswersTable::FindField(const std::string &Name) const
{
    auto it = m_byName.find(lowerAscii(Name));
    return it == m_byName.end() ? -1 : it->second;
}

int AnswersTable::FieldByName(const std::string &Name) const
{
    int index = FindField(Name);
    if (index < 0)
        throw EAnswersTableError("Field '" + Name + "' not found");
    return index;
}

void AnswersTable::AddFields(const std::vector<TDBFieldDef> &Fields)
{
    checkBrowsing();
    StopBackgroundPosts();
    validateNewFields(m_fields, Fields);
    if (Fields.empty())
        return;
    checkWritable();
    stopScan();
    std::string sql = "SAVEPOINT add_fields;";
    for (size_t i = 0; i < Fields.size(); ++i)
        sql += addColumnSql(Fields[i], FieldCount() + static_cast<int>(i), false);
    sql += "RELEASE add_fields;";
    try {
        execOn(m_db, sql);
    } catch (const EAnswersTableError &e) {
        writeFailed();
        sqlite3_exec(m_db, "ROLLBACK TO add_fields; RELEASE add_fields;", nullptr, nullptr, nullptr);
        throw EAnswersTableError("Could not add columns to the answers table: " +
                                 std::string(e.what()));
    }
    loadSchema();
    prepareStatements();
    if (m_rowId && !loadRowById(m_rowId))
        First();
    markChanged();
}
