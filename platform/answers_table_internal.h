#pragma once
// What the answers table's source files share: SQLite and ICU helpers, the conversions between
// text and stored values, and the table's private types. Only the table's own files include it.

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
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <limits>
#include <map>
#include <unistd.h>

namespace answers_table_internal {


// Marks our files, so a foreign SQLite file is refused instead of misread.
constexpr int kApplicationId = 0x54564C41;
constexpr int kSchemaVersion = 1;
constexpr const char *kNoCase = "tavlo_nocase";
// The longest value SQLite may make, and the longest it may take, while it reads a table file's
// schema (with its statistics).
constexpr int kSchemaReadLimit = 1 << 20;
constexpr std::chrono::seconds kSchemaReadTime{5};
constexpr const char *kUndoneText =
    "The changes to the answers table were undone by an earlier error; nothing was saved.";

// ---- Case-insensitive collation -------------------------------------------------------------

inline std::u16string toUtf16(const char *Data, int Len)
{
    std::u16string out(static_cast<size_t>(Len), u'\0');
    int32_t outLen = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &outLen, Data, Len, 0xFFFD,
                         nullptr, &err);
    out.resize(U_SUCCESS(err) ? static_cast<size_t>(outLen) : 0);
    return out;
}

inline char asciiLower(unsigned char C)
{
    return static_cast<char>(C >= 'A' && C <= 'Z' ? C + 32 : C);
}

// Orders texts by their case-folded form. While both texts hold ASCII the bytes are compared
// directly, lower-cased: a difference found there decides the order exactly as the full folding
// would (both sides fold to themselves up to that point), so the index stays consistent. Only a
// non-ASCII byte before any difference needs the full folding.
inline int compareFolded(void *, int LenA, const void *A, int LenB, const void *B)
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

// How a column of each kind is kept; nothing for a kind the table cannot store. A new kind is
// named here by the compiler.
inline const KindInfo *kindOf(TFieldType Type)
{
    static constexpr KindInfo text{ftString, "text", "TEXT"}, longText{ftMemo, "longtext", "TEXT"},
        integer{ftInteger, "int32", "INTEGER"}, number{ftFloat, "float", "REAL"}, date{ftDate, "date", "REAL"},
        dateTime{ftDateTime, "datetime", "REAL"};
    switch (Type) {
    case ftUnknown:
        return nullptr;
    case ftString:
        return &text;
    case ftMemo:
        return &longText;
    case ftInteger:
        return &integer;
    case ftFloat:
        return &number;
    case ftDate:
        return &date;
    case ftDateTime:
        return &dateTime;
    }
    return nullptr;
}

// The kind stored in the file's column list under Name, or nothing.
inline const KindInfo *kindNamed(const std::string &Name)
{
    for (TFieldType type : {ftString, ftMemo, ftInteger, ftFloat, ftDate, ftDateTime})
        if (const KindInfo *kind = kindOf(type); kind && Name == kind->name)
            return kind;
    return nullptr;
}

inline bool isText(TFieldType Type)
{
    return Type == ftString || Type == ftMemo;
}

inline std::string lowerAscii(const std::string &S)
{
    std::string out = S;
    for (char &c : out)
        c = asciiLower(static_cast<unsigned char>(c));
    return out;
}

inline std::string physicalName(int Index)
{
    std::string name = "c";
    name += std::to_string(Index);
    return name;
}

// The duplicate rules look rows up by these columns; the first two ignore letter case.
inline const char *indexCollation(const TDBFieldDef &Def)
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

inline std::string trimmed(const std::string &S)
{
    size_t b = 0, e = S.size();
    while (b < e && static_cast<unsigned char>(S[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ')
        --e;
    return S.substr(b, e - b);
}

inline bool parseInt32(const std::string &Text, int32_t &Value)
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

inline bool parseFloat(const std::string &Text, double &Value)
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
inline bool readDigits(const std::string &S, size_t &Pos, size_t Count, int &Value)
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

inline bool expect(const std::string &S, size_t &Pos, char C)
{
    if (Pos >= S.size() || S[Pos] != C)
        return false;
    ++Pos;
    return true;
}

// "yyyy-mm-dd", optionally followed by " hh:nn", ":ss" and ".zzz" ("T" may stand for the blank).
inline bool parseDateTime(const std::string &Text, TDateTime &Value)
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

inline std::string formatDateTime(TDateTime Value, bool WithTime)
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

inline std::string formatFloat(double Value)
{
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, Value);
    return ec == std::errc() ? std::string(buf, ptr) : std::string();
}

[[noreturn]] inline void badValue(const std::string &Text, const char *What)
{
    throw EConvertError("'" + Text + "' is not a valid " + What);
}

inline int32_t roundToInt32(double Value)
{
    double r = std::nearbyint(Value);
    if (!std::isfinite(r) || r < std::numeric_limits<int32_t>::min() ||
        r > std::numeric_limits<int32_t>::max())
        badValue(formatFloat(Value), "integer value");
    return static_cast<int32_t>(r);
}

// A date column keeps the whole day only.
inline double dayOf(double Value)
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

inline std::string quoted(const std::string &Path)
{
    return "\"" + Path + "\"";
}

inline void execOn(sqlite3 *Db, const std::string &Sql)
{
    char *err = nullptr;
    if (sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(Db);
        sqlite3_free(err);
        throw EAnswersTableError(msg);
    }
}

// SQL that makes the lookup index of the column at Position, or nothing when it has none.
inline std::string indexSql(const TDBFieldDef &Def, int Position, bool IfMissing)
{
    const char *coll = indexCollation(Def);
    if (!coll)
        return std::string();
    const std::string col = physicalName(Position);
    return std::string("CREATE INDEX ") + (IfMissing ? "IF NOT EXISTS " : "") + "answers_" + col +
           " ON answers(" + col + " COLLATE " + coll + ");";
}

} // namespace answers_table_internal

// The table's own files only include this header, and use these helpers throughout.
using namespace answers_table_internal;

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
    size_t queuedBytes = 0;               // text held by the rows in the queue
    std::vector<std::vector<Cell>> spare; // stored rows, their room kept for the next ones
    bool stopping = false;
    bool held = false; // stores nothing until the caller finds the queue full
    bool failed = false;
    std::string error;
    // The caller's side, touched by its thread only: rows are handed over a batch at a time,
    // so the two threads meet once per batch rather than once per row.
    std::vector<std::vector<Cell>> batch;
    size_t batchBytes = 0;
    std::vector<std::vector<Cell>> batchSpare;
};

namespace answers_table_internal {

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
inline bool textToValue(const TDBFieldDef &Def, const std::string &Value, Converted &Out)
{
    // In a column of numbers or dates a blank text is no value.
    const auto blank = [&] {
        if (!trimmed(Value).empty())
            return false;
        Out.kind = Converted::Null;
        return true;
    };
    const auto real = [&](bool (*parse)(const std::string &, double &), bool dayOnly) {
        if (blank())
            return true;
        double d = 0;
        if (!parse(Value, d))
            return false;
        Out.d = dayOnly ? dayOf(d) : d;
        Out.kind = Converted::Real;
        return true;
    };
    switch (Def.DataType) {
    case ftString:
    case ftMemo:
        if (!IsValidUTF8(Value))
            return false;
        Out.s = Value;
        if (Def.DataType == ftString)
            TruncateUTF8Chars(Out.s, Def.Size);
        Out.kind = Converted::Text;
        return true;
    case ftInteger: {
        if (blank())
            return true;
        int32_t v = 0;
        if (!parseInt32(Value, v))
            return false;
        Out.i = v;
        Out.kind = Converted::Integer;
        return true;
    }
    case ftFloat:
        return real(parseFloat, false);
    case ftDate:
        return real(parseDateTime, true);
    case ftUnknown: // no column of the table has it
    case ftDateTime:
        return real(parseDateTime, false);
    }
    return false;
}

inline bool hasFoldedIndex(const TDBFieldDef &Def)
{
    const char *coll = indexCollation(Def);
    return coll && std::strcmp(coll, kNoCase) == 0;
}

} // namespace answers_table_internal
