#include "platform/answers_table.h"

#include "foundation/utf8.h"

#include <sqlite3.h>
#include <unicode/stringoptions.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <limits>
#include <map>
#include <unistd.h>

namespace {

// SQLite's own count of the memory it holds takes a lock around every allocation; nothing here
// reads that count. Set before SQLite starts (at load time), so it covers every connection.
const int kMemoryStatusOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

// Marks our files, so a foreign SQLite file is refused instead of misread.
constexpr int kApplicationId = 0x54564C41;
constexpr int kSchemaVersion = 1;
constexpr const char *kNoCase = "tavlo_nocase";
constexpr const char *kUndoneText =
    "The changes to the answers table were undone by an earlier error; nothing was saved.";

// ---- Case-insensitive collation -------------------------------------------------------------

std::u16string toUtf16(const char *Data, int Len)
{
    std::u16string out(static_cast<size_t>(Len), u'\0');
    int32_t outLen = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &outLen, Data, Len, 0xFFFD,
                         nullptr, &err);
    out.resize(U_SUCCESS(err) ? static_cast<size_t>(outLen) : 0);
    return out;
}

char asciiLower(unsigned char C)
{
    return static_cast<char>(C >= 'A' && C <= 'Z' ? C + 32 : C);
}

// Orders texts by their case-folded form. While both texts hold ASCII the bytes are compared
// directly, lower-cased: a difference found there decides the order exactly as the full folding
// would (both sides fold to themselves up to that point), so the index stays consistent. Only a
// non-ASCII byte before any difference needs the full folding.
int compareFolded(void *, int LenA, const void *A, int LenB, const void *B)
{
    auto a = static_cast<const unsigned char *>(A);
    auto b = static_cast<const unsigned char *>(B);
    const int n = LenA < LenB ? LenA : LenB;
    int i = 0;
    for (; i < n; ++i) {
        if ((a[i] | b[i]) >= 0x80)
            break;
        char x = asciiLower(a[i]), y = asciiLower(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (i == n) {
        bool ascii = true;
        for (int k = n; k < LenA && ascii; ++k)
            ascii = a[k] < 0x80;
        for (int k = n; k < LenB && ascii; ++k)
            ascii = b[k] < 0x80;
        if (ascii)
            return LenA == LenB ? 0 : (LenA < LenB ? -1 : 1);
    }
    std::u16string wa = toUtf16(static_cast<const char *>(A), LenA);
    std::u16string wb = toUtf16(static_cast<const char *>(B), LenB);
    UErrorCode err = U_ZERO_ERROR;
    int r = u_strCaseCompare(wa.data(), static_cast<int32_t>(wa.size()), wb.data(),
                             static_cast<int32_t>(wb.size()),
                             U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER, &err);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// ---- Column kinds -----------------------------------------------------------------------

struct KindInfo {
    TFieldType type;
    const char *name; // as stored in the file's column list
    const char *sqlType;
};

constexpr KindInfo kKinds[] = {
    {ftString, "text", "TEXT"},     {ftMemo, "longtext", "TEXT"}, {ftInteger, "int32", "INTEGER"},
    {ftFloat, "float", "REAL"},     {ftDate, "date", "REAL"},     {ftDateTime, "datetime", "REAL"},
};

const KindInfo *kindOf(TFieldType Type)
{
    for (const KindInfo &k : kKinds)
        if (k.type == Type)
            return &k;
    return nullptr;
}

const KindInfo *kindNamed(const std::string &Name)
{
    for (const KindInfo &k : kKinds)
        if (Name == k.name)
            return &k;
    return nullptr;
}

bool isText(TFieldType Type)
{
    return Type == ftString || Type == ftMemo;
}

std::string lowerAscii(const std::string &S)
{
    std::string out = S;
    for (char &c : out)
        c = asciiLower(static_cast<unsigned char>(c));
    return out;
}

std::string physicalName(int Index)
{
    std::string name = "c";
    name += std::to_string(Index);
    return name;
}

// The duplicate rules look rows up by these columns; the first two ignore letter case.
const char *indexCollation(const TDBFieldDef &Def)
{
    if (Def.DataType != ftString && Def.DataType != ftMemo)
        return nullptr;
    std::string name = lowerAscii(Def.Name);
    if (name == "uniqueid" || name == "email")
        return kNoCase;
    if (name == "remoteip")
        return "BINARY";
    return nullptr;
}

// ---- Text conversions -----------------------------------------------------------------

std::string trimmed(const std::string &S)
{
    size_t b = 0, e = S.size();
    while (b < e && static_cast<unsigned char>(S[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ')
        --e;
    return S.substr(b, e - b);
}

bool parseInt32(const std::string &Text, int32_t &Value)
{
    std::string t = trimmed(Text);
    const char *p = t.data();
    const char *end = p + t.size();
    if (p != end && *p == '+')
        ++p;
    if (p == end || (*p == '-' && p + 1 == end))
        return false;
    auto [ptr, ec] = std::from_chars(p, end, Value);
    return ec == std::errc() && ptr == end;
}

bool parseFloat(const std::string &Text, double &Value)
{
    std::string t = trimmed(Text);
    const char *p = t.data();
    const char *end = p + t.size();
    if (p != end && *p == '+')
        ++p;
    if (p == end)
        return false;
    auto [ptr, ec] = std::from_chars(p, end, Value, std::chars_format::general);
    return ec == std::errc() && ptr == end && std::isfinite(Value);
}

// Reads exactly Count digits at Pos.
bool readDigits(const std::string &S, size_t &Pos, size_t Count, int &Value)
{
    if (Pos + Count > S.size())
        return false;
    Value = 0;
    for (size_t i = 0; i < Count; ++i) {
        char c = S[Pos + i];
        if (c < '0' || c > '9')
            return false;
        Value = Value * 10 + (c - '0');
    }
    Pos += Count;
    return true;
}

bool expect(const std::string &S, size_t &Pos, char C)
{
    if (Pos >= S.size() || S[Pos] != C)
        return false;
    ++Pos;
    return true;
}

// "yyyy-mm-dd", optionally followed by " hh:nn", ":ss" and ".zzz" ("T" may stand for the blank).
bool parseDateTime(const std::string &Text, TDateTime &Value)
{
    std::string s = trimmed(Text);
    DateTimeParts parts;
    size_t pos = 0;
    if (!readDigits(s, pos, 4, parts.year) || !expect(s, pos, '-') ||
        !readDigits(s, pos, 2, parts.month) || !expect(s, pos, '-') ||
        !readDigits(s, pos, 2, parts.day))
        return false;
    if (pos < s.size()) {
        if (s[pos] != ' ' && s[pos] != 'T')
            return false;
        ++pos;
        if (!readDigits(s, pos, 2, parts.hour) || !expect(s, pos, ':') ||
            !readDigits(s, pos, 2, parts.minute))
            return false;
        if (pos < s.size() && (!expect(s, pos, ':') || !readDigits(s, pos, 2, parts.second)))
            return false;
        if (pos < s.size() && (!expect(s, pos, '.') || !readDigits(s, pos, 3, parts.msec)))
            return false;
        if (pos != s.size())
            return false;
    }
    TDateTime check = 0;
    if (!TryEncodeDate(parts.year, parts.month, parts.day, check) ||
        !TryEncodeTime(parts.hour, parts.minute, parts.second, parts.msec, check))
        return false;
    Value = EncodeDateTime(parts);
    return true;
}

std::string formatDateTime(TDateTime Value, bool WithTime)
{
    DateTimeParts p = DecodeDateTime(Value);
    char buf[64];
    if (!WithTime)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
    else if (p.msec == 0)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day,
                      p.hour, p.minute, p.second);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month,
                      p.day, p.hour, p.minute, p.second, p.msec);
    return buf;
}

std::string formatFloat(double Value)
{
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, Value);
    return ec == std::errc() ? std::string(buf, ptr) : std::string();
}

[[noreturn]] void badValue(const std::string &Text, const char *What)
{
    throw EConvertError("'" + Text + "' is not a valid " + What);
}

int32_t roundToInt32(double Value)
{
    double r = std::nearbyint(Value);
    if (!std::isfinite(r) || r < std::numeric_limits<int32_t>::min() ||
        r > std::numeric_limits<int32_t>::max())
        badValue(formatFloat(Value), "integer value");
    return static_cast<int32_t>(r);
}

// A date column keeps the whole day only.
double dayOf(double Value)
{
    return std::trunc(Value);
}

// ---- Statements -----------------------------------------------------------------------

// Owns one prepared statement.
class Stmt {
public:
    Stmt() = default;
    explicit Stmt(sqlite3_stmt *S) : m_stmt(S) {}
    ~Stmt() { sqlite3_finalize(m_stmt); }
    Stmt(Stmt &&O) noexcept : m_stmt(O.m_stmt) { O.m_stmt = nullptr; }
    Stmt &operator=(Stmt &&O) noexcept
    {
        std::swap(m_stmt, O.m_stmt);
        return *this;
    }
    sqlite3_stmt *get() const { return m_stmt; }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

// Resets a statement when the scope ends, so it holds no read lock and no stale bindings.
class ResetGuard {
public:
    explicit ResetGuard(sqlite3_stmt *S) : m_stmt(S) {}
    ~ResetGuard()
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    ResetGuard(const ResetGuard &) = delete;
    ResetGuard &operator=(const ResetGuard &) = delete;

private:
    sqlite3_stmt *m_stmt;
};

std::string quoted(const std::string &Path)
{
    return "\"" + Path + "\"";
}

} // namespace

// ---- Private types --------------------------------------------------------------------------

struct AnswersTable::Cell {
    enum Kind : uint8_t { Null, Integer, Real, Text };
    Kind kind = Null;
    int64_t i = 0;
    double d = 0;
    std::string s;

    void setNull() { kind = Null; }
    void setInt(int64_t V)
    {
        kind = Integer;
        i = V;
    }
    void setReal(double V)
    {
        kind = Real;
        d = V;
    }
    void setText(std::string V)
    {
        kind = Text;
        s = std::move(V);
    }
};

struct AnswersTable::Statements {
    Stmt insert;   // every column, in order
    Stmt scan;     // rows after a rowid, in row order
    Stmt scanSome; // the same with only someColumns
    std::vector<int> someColumns;
    Stmt before;   // the last row before a rowid
    Stmt byId;     // one row
    Stmt remove;   // one row
    Stmt metaGet;
    Stmt metaSet;
    std::map<std::pair<int, int>, Stmt> locate; // (column, mode) -> statement
    std::string columnList;                     // "id, c0, c1, ..."
};

// The background writer: rows handed over by Post, stored in order by a thread of their own.
struct AnswersTable::Writer {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake; // rows to store, or the end
    std::condition_variable room; // the queue has room again, or the writer failed
    std::deque<std::vector<Cell>> queue;
    std::vector<std::vector<Cell>> spare; // stored rows, their room kept for the next ones
    bool stopping = false;
    bool failed = false;
    std::string error;
    // The caller's side, touched by its thread only: rows are handed over a batch at a time,
    // so the two threads meet once per batch rather than once per row.
    std::vector<std::vector<Cell>> batch;
    std::vector<std::vector<Cell>> batchSpare;
};

namespace {

// Rows waiting for the writer at most: enough to keep it busy, few enough to bound the memory.
constexpr size_t kWriterQueueRows = 1024;
// Rows handed over at once.
constexpr size_t kWriterBatchRows = 64;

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

namespace {

enum LocateMode { LocateExact, LocateNoCase, LocateNull };

// A value as a column of some kind stores it.
struct Converted {
    enum Kind { Null, Integer, Real, Text };
    Kind kind = Null;
    int64_t i = 0;
    double d = 0;
    std::string s;
};

// Converts a text as it would be stored in a column of this kind; false when it does not
// convert.
bool textToValue(const TDBFieldDef &Def, const std::string &Value, Converted &Out)
{
    if (isText(Def.DataType)) {
        if (!IsValidUTF8(Value))
            return false;
        Out.s = Value;
        if (Def.DataType == ftString)
            TruncateUTF8(Out.s, Def.Size);
        Out.kind = Converted::Text;
        return true;
    }
    if (trimmed(Value).empty()) {
        Out.kind = Converted::Null;
        return true;
    }
    if (Def.DataType == ftInteger) {
        int32_t v = 0;
        if (!parseInt32(Value, v))
            return false;
        Out.i = v;
        Out.kind = Converted::Integer;
        return true;
    }
    double d = 0;
    bool ok = Def.DataType == ftFloat ? parseFloat(Value, d) : parseDateTime(Value, d);
    if (!ok)
        return false;
    Out.d = Def.DataType == ftDate ? dayOf(d) : d;
    Out.kind = Converted::Real;
    return true;
}

bool hasFoldedIndex(const TDBFieldDef &Def)
{
    const char *coll = indexCollation(Def);
    return coll && std::strcmp(coll, kNoCase) == 0;
}

} // namespace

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
    sqlite3_busy_timeout(db, 5000);
    sqlite3_create_collation_v2(db, kNoCase, SQLITE_UTF8, nullptr, compareFolded, nullptr);
    return db;
}

void execOn(sqlite3 *Db, const std::string &Sql)
{
    char *err = nullptr;
    if (sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(Db);
        sqlite3_free(err);
        throw EAnswersTableError(msg);
    }
}

// SQL that makes the lookup index of the column at Position, or nothing when it has none.
std::string indexSql(const TDBFieldDef &Def, int Position, bool IfMissing)
{
    const char *coll = indexCollation(Def);
    if (!coll)
        return std::string();
    const std::string col = physicalName(Position);
    return std::string("CREATE INDEX ") + (IfMissing ? "IF NOT EXISTS " : "") + "answers_" + col +
           " ON answers(" + col + " COLLATE " + coll + ");";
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
    std::string sql = "CREATE TABLE tavlo_columns(position INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                      "kind TEXT NOT NULL, size INTEGER NOT NULL);"
                      "CREATE TABLE tavlo_meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                      "CREATE TABLE answers(id INTEGER PRIMARY KEY AUTOINCREMENT";
    for (size_t i = 0; i < Fields.size(); ++i)
        sql += ", " + physicalName(static_cast<int>(i)) + " " + kindOf(Fields[i].DataType)->sqlType;
    sql += ");";
    for (size_t i = 0; i < Fields.size(); ++i)
        sql += addColumnSql(Fields[i], static_cast<int>(i), true);
    return sql;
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

void removeSideFiles(const std::string &Path)
{
    std::error_code ec;
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        std::filesystem::remove(Path + suffix, ec);
}

// A damaged page would otherwise only show up halfway through a download; the check reads
// every page once, which costs a few tens of milliseconds for a large table.
void checkPages(sqlite3 *Db)
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(Db, "PRAGMA quick_check(1)", -1, &s, nullptr) != SQLITE_OK)
        throw EAnswersTableError(sqlite3_errmsg(Db));
    Stmt owner(s);
    if (sqlite3_step(s) != SQLITE_ROW)
        throw EAnswersTableError(sqlite3_errmsg(Db));
    auto text = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
    std::string result = text ? text : "";
    if (result != "ok")
        throw EAnswersTableError(result);
}

// Our own checks fail with the last call having succeeded; a locked, unreadable or vanished
// file is not a damaged one and the user should be told so.
bool isDamage(int Code)
{
    switch (Code & 0xFF) {
    case SQLITE_CANTOPEN:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PERM:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
        return false;
    default:
        return true;
    }
}

} // namespace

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
        db = openDatabase(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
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
    std::error_code ec;
    if (!std::filesystem::is_regular_file(Path, ec))
        throw EAnswersTableError("The answers table file " + quoted(Path) + " does not exist.");
    try {
        m_db = openDatabase(Path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
        m_fileName = Path;
        int appId = 0;
        {
            sqlite3_stmt *s = nullptr;
            if (sqlite3_prepare_v2(m_db, "PRAGMA application_id", -1, &s, nullptr) != SQLITE_OK)
                throw EAnswersTableError(sqlite3_errmsg(m_db));
            Stmt owner(s);
            if (sqlite3_step(s) == SQLITE_ROW)
                appId = sqlite3_column_int(s, 0);
            else
                throw EAnswersTableError(sqlite3_errmsg(m_db));
        }
        if (appId != kApplicationId)
            throw EAnswersTableError("not an answers table");
        checkPages(m_db);
        // A download of many answers writes its pages and then reads them back to build the
        // lookup indexes, all in one transaction: a cache that holds them spares spilling them
        // early and reading them again. SQLite takes the memory only as pages are used.
        execOn(m_db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; "
                     "PRAGMA cache_size=-65536;");
        loadSchema();
        prepareStatements();
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(m_db, "SELECT count(*) FROM answers", -1, &s, nullptr) != SQLITE_OK)
            throw EAnswersTableError(sqlite3_errmsg(m_db));
        Stmt owner(s);
        if (sqlite3_step(s) != SQLITE_ROW)
            throw EAnswersTableError(sqlite3_errmsg(m_db));
        m_recordCount = sqlite3_column_int(s, 0);
    } catch (const std::exception &e) {
        std::string msg = e.what();
        bool damaged = m_db && isDamage(sqlite3_errcode(m_db));
        Close();
        throw EAnswersTableError("The answers table file " + quoted(Path) +
                                 (damaged ? " is damaged or is not an answers table ("
                                          : " could not be opened (") +
                                 msg + ").");
    }
    First();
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

// ---- Schema -----------------------------------------------------------------------------

void AnswersTable::loadSchema()
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT position, name, kind, size FROM tavlo_columns "
                                 "ORDER BY position", -1, &s, nullptr) != SQLITE_OK)
        throw EAnswersTableError(sqlite3_errmsg(m_db));
    Stmt owner(s);
    std::vector<TDBFieldDef> fields;
    std::unordered_map<std::string, int> byName;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        TDBFieldDef def;
        def.Index = static_cast<int32_t>(fields.size());
        auto text = [s](int c) {
            const unsigned char *t = sqlite3_column_text(s, c);
            return t ? std::string(reinterpret_cast<const char *>(t)) : std::string();
        };
        def.Name = text(1);
        const KindInfo *kind = kindNamed(text(2));
        if (sqlite3_column_int(s, 0) != def.Index || !kind || def.Name.empty())
            throw EAnswersTableError("the column list is damaged");
        def.DataType = kind->type;
        def.Size = sqlite3_column_int(s, 3);
        if (!byName.emplace(lowerAscii(def.Name), def.Index).second)
            throw EAnswersTableError("the column list is damaged");
        fields.push_back(std::move(def));
    }
    if (rc != SQLITE_DONE)
        throw EAnswersTableError(sqlite3_errmsg(m_db));

    // The stored table must have exactly the listed columns (plus the row id).
    sqlite3_stmt *info = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT count(*) FROM pragma_table_info('answers')", -1, &info,
                           nullptr) != SQLITE_OK)
        throw EAnswersTableError(sqlite3_errmsg(m_db));
    Stmt infoOwner(info);
    if (sqlite3_step(info) != SQLITE_ROW ||
        sqlite3_column_int(info, 0) != static_cast<int>(fields.size()) + 1)
        throw EAnswersTableError("the column list does not match the stored rows");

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

void AnswersTable::stopScan()
{
    if (m_lazy && m_scanning && m_stmts)
        for (int i = 0; i < FieldCount(); ++i)
            if (!m_loaded[static_cast<size_t>(i)])
                fetchCell(i);
    m_lazy = false;
    if (m_scanning && m_stmts)
        sqlite3_reset(scanStmt());
    m_scanning = false;
}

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
    std::fill(m_loaded.begin(), m_loaded.end(), 0);
}

void AnswersTable::fetchCell(int Index) const
{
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
    sqlite3_stmt *s = m_stmts->byId.get();
    ResetGuard reset(s);
    sqlite3_bind_int64(s, 1, m_rowId);
    if (sqlite3_step(s) != SQLITE_ROW)
        throw EAnswersTableError("Could not read the answers table: " + std::string(sqlite3_errmsg(m_db)));
    for (size_t i = 0; i < m_row.size(); ++i)
        if (!m_loaded[i] && m_scanPosition[i] < 0) {
            readColumn(s, static_cast<int>(i) + 1, m_row[i]);
            m_loaded[i] = 1;
        }
}

sqlite3_stmt *AnswersTable::scanStmt() const
{
    return m_scanNarrowed ? m_stmts->scanSome.get() : m_stmts->scan.get();
}

// Points the scan at Columns (every column when empty), preparing a statement for a new choice.
void AnswersTable::scanColumns(const std::vector<int> &Columns)
{
    std::vector<int> wanted = Columns;
    for (int index : wanted)
        checkIndex(index);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (wanted.empty() || static_cast<int>(wanted.size()) == FieldCount()) {
        m_scanNarrowed = false;
        for (size_t i = 0; i < m_scanPosition.size(); ++i)
            m_scanPosition[i] = static_cast<int>(i) + 1;
        return;
    }
    if (wanted != m_stmts->someColumns || !m_stmts->scanSome.get()) {
        std::string sql = "SELECT id";
        for (int index : wanted)
            sql += ", " + physicalName(index);
        sql += " FROM answers WHERE id > ?1 ORDER BY id";
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v3(m_db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
            throw EAnswersTableError("Could not read the answers table: " + std::string(sqlite3_errmsg(m_db)));
        m_stmts->scanSome = Stmt(stmt);
        m_stmts->someColumns = wanted;
    }
    m_scanNarrowed = true;
    std::fill(m_scanPosition.begin(), m_scanPosition.end(), -1);
    for (size_t k = 0; k < wanted.size(); ++k)
        m_scanPosition[static_cast<size_t>(wanted[k])] = static_cast<int>(k) + 1;
}

bool AnswersTable::seekAfter(int64_t RowId)
{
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
    return m_recordCount;
}

void AnswersTable::First()
{
    First(std::vector<int>());
}

void AnswersTable::First(const std::vector<int> &Columns)
{
    checkBrowsing();
    StopBackgroundPosts();
    stopScan();
    scanColumns(Columns);
    if (seekAfter(0)) {
        m_eof = false;
    } else {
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
    if (!m_scanning) {
        m_eof = !seekAfter(m_rowId);
        return;
    }
    // The row being left is done with, so its unread columns are not read now.
    const bool partial = m_lazy;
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
    return !m_db || m_eof;
}

void AnswersTable::Append()
{
    checkBrowsing();
    stopScan();
    m_savedRowId = m_rowId;
    m_savedEof = m_eof;
    m_lazy = false;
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
            sqlite3_bind_text64(s, i + 1, c.s.data(), c.s.size(), SQLITE_STATIC, SQLITE_UTF8);
            break;
        }
    }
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
    if (m_writer) {
        postInBackground();
        return;
    }
    checkWritable();
    std::string error;
    if (!insertRow(m_row, error)) {
        writeFailed();
        throw EAnswersTableError("Could not store the row in the answers table: " + error);
    }
    m_rowId = sqlite3_last_insert_rowid(m_db);
    m_inserting = false;
    m_eof = false;
    ++m_recordCount;
    markChanged();
}

// ---- Background posts ---------------------------------------------------------------------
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
    m_writer = std::make_unique<Writer>();
    Writer &w = *m_writer;
    w.thread = std::thread([this, &w] { runWriter(w); });
}

void AnswersTable::runWriter(Writer &W)
{
    for (;;) {
        std::vector<Cell> row;
        {
            std::unique_lock<std::mutex> lock(W.mutex);
            W.wake.wait(lock, [&W] { return W.stopping || !W.queue.empty(); });
            if (W.queue.empty())
                return;
            row = std::move(W.queue.front());
            W.queue.pop_front();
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
            W.spare.push_back(std::move(row));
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
    if (w.batch.size() >= kWriterBatchRows)
        handOver(true);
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
        w.room.wait(lock, [&w] { return w.failed || w.queue.size() < kWriterQueueRows; });
        if (w.failed && Raise) {
            m_broken = true;
            throw EAnswersTableError("Could not store the row in the answers table: " + w.error);
        }
        for (std::vector<Cell> &row : w.batch)
            w.queue.push_back(std::move(row));
        while (!w.spare.empty() && w.batchSpare.size() < kWriterBatchRows) {
            w.batchSpare.push_back(std::move(w.spare.back()));
            w.spare.pop_back();
        }
    }
    w.batch.clear();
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

// ---- Values ------------------------------------------------------------------------------

const AnswersTable::Cell &AnswersTable::cell(int Index) const
{
    checkIndex(Index);
    static const Cell empty;
    if (!m_inserting && m_rowId == 0)
        return empty;
    if (m_lazy && !m_loaded[static_cast<size_t>(Index)])
        fetchCell(Index);
    return m_row[static_cast<size_t>(Index)];
}

AnswersTable::Cell &AnswersTable::editableCell(int Index)
{
    checkIndex(Index);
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
    switch (m_fields[static_cast<size_t>(Index)].DataType) {
    case ftDate:
        return formatDateTime(c.d, false);
    case ftDateTime:
        return formatDateTime(c.d, true);
    default:
        return formatFloat(c.d);
    }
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
    text = AsString(Index);
    return text;
}

std::string_view AnswersTable::TextView(int Index) const
{
    checkIndex(Index);
    if (m_lazy && m_scanning && !m_inserting && !m_loaded[static_cast<size_t>(Index)]) {
        const int position = m_scanPosition[static_cast<size_t>(Index)];
        sqlite3_stmt *s = scanStmt();
        if (position >= 0) {
            switch (sqlite3_column_type(s, position)) {
            case SQLITE_TEXT: {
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
        return roundToInt32(static_cast<double>(c.i));
    case Cell::Real:
        return roundToInt32(c.d);
    case Cell::Text:
        break;
    }
    int32_t v = 0;
    if (!parseInt32(c.s, v))
        badValue(c.s, "integer value");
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

double AnswersTable::asDouble(int Index, bool (*parseText)(const std::string &, double &),
                              const char *what) const
{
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
        badValue(c.s, what);
    return v;
}

void AnswersTable::SetAsString(int Index, const std::string &Value)
{
    Cell &c = editableCell(Index);
    const TDBFieldDef &def = m_fields[static_cast<size_t>(Index)];
    if (isText(def.DataType) && IsValidUTF8(Value)) {
        // Straight into the cell, whose text keeps its room from row to row.
        c.kind = Cell::Text;
        c.s.assign(Value);
        if (def.DataType == ftString)
            TruncateUTF8(c.s, def.Size);
        return;
    }
    Converted value;
    if (!textToValue(def, Value, value)) {
        if (isText(def.DataType))
            throw EConvertError("The text for the column '" + def.Name +
                                "' is not well-formed UTF-8");
        badValue(Value, def.DataType == ftInteger ? "integer value"
                        : def.DataType == ftFloat ? "floating point value"
                        : def.DataType == ftDate  ? "date"
                                                  : "date and time");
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
    switch (m_fields[static_cast<size_t>(Index)].DataType) {
    case ftInteger:
        c.setInt(Value);
        break;
    case ftString:
    case ftMemo:
        c.setText(std::to_string(Value));
        break;
    default:
        c.setReal(Value);
    }
}

void AnswersTable::SetAsFloat(int Index, double Value)
{
    Cell &c = editableCell(Index);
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
    case ftDate:
        c.setReal(dayOf(Value));
        break;
    default:
        c.setReal(Value);
    }
}

void AnswersTable::SetAsDateTime(int Index, TDateTime Value)
{
    Cell &c = editableCell(Index);
    const TDBFieldDef &def = m_fields[static_cast<size_t>(Index)];
    if (!std::isfinite(Value))
        badValue(formatFloat(Value), "date and time");
    switch (def.DataType) {
    case ftInteger:
        throw EConvertError("The column '" + def.Name + "' cannot hold a date");
    case ftString:
    case ftMemo: {
        std::string text = formatDateTime(Value, true);
        if (def.DataType == ftString)
            TruncateUTF8(text, def.Size);
        c.setText(std::move(text));
        break;
    }
    case ftDate:
        c.setReal(dayOf(Value));
        break;
    default:
        c.setReal(Value);
    }
}

void AnswersTable::Clear(int Index)
{
    editableCell(Index).setNull();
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
void AnswersTable::checkWritable()
{
    checkActive();
    StopBackgroundPosts();
    if (!m_inTransaction)
        return;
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
    stopScan();
    exec("BEGIN IMMEDIATE", "start a transaction");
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
