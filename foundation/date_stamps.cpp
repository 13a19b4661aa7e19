/*
 * Converts between calendar parts and TDateTime day counts, reads the current time through a
 * replaceable clock, and writes and reads the text stamps. Encoding checks the parts through
 * TryEncodeDate and TryEncodeTime. Decoding splits a value into whole days and rounded
 * milliseconds, then turns the days into a date with CivilFromDays, which counts from 1970-01-01.
 * Parsing reads the fixed-position compact form, or the localised form when the text holds a '/';
 * the localised form takes its field order from the C library's date format for the user's
 * LC_TIME. The clock source is shared state guarded by g_clockMutex.
 */
#include "foundation/date_stamps.h"

#include "foundation/exceptions.h"
#include "foundation/text_utils.h"

#include <langinfo.h>
#include <locale.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

constexpr long long kMSecsPerDay = 86400000;
// Checks at compile time that DayCount's zero and kUnixEpochDay agree, so subtracting
// kUnixEpochDay from a day count gives CivilFromDays its 1970-based input exactly.
static_assert(DayCount(1899, 12, 30) == 0 && DayCount(1970, 1, 1) == kUnixEpochDay);
// 0001-01-01 and the day after 9999-12-31 as day counts.
constexpr double kMinDateTime = -693593.0;
// DecodeDateTime rejects values at or below kMinDateTime - 1 and values at or above kMaxDateTime.
constexpr double kMaxDateTime = 2958466.0;

bool IsLeapYear(int Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInMonth(int Year, int Month)
{
    // Indexed by Month - 1, so Month must already be 1..12; TryEncodeDate checks Month first and
    // short-circuits before calling this.
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return Month == 2 && IsLeapYear(Year) ? 29 : days[Month - 1];
}

// The date of a day counted from 1970-01-01; DaysFromCivil the other way.
void CivilFromDays(long long Days, int &Year, int &Month, int &Day)
{
    // Shifts the count so day 0 is 0000-03-01, which puts the leap day at the end of each counted
    // year; the 146097-day era uses floor division so negative counts work. Example, Days 0:
    // 719468 gives era 4, doe 135080, yoe 369, doy 306, mp 10, so day 1, month 1, year 369 + 1600
    // + 1 = 1970.
    Days += 719468;
    const long long era = (Days >= 0 ? Days : Days - 146096) / 146097;
    const long long doe = Days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March, so 10 and 11 are January and February of the following year,
    // which is why those months get 1 added to the year.
    Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    Year = static_cast<int>(yoe + era * 400 + (Month <= 2 ? 1 : 0));
}

std::mutex g_clockMutex;
// Empty means the system clock; read and written only under g_clockMutex.
ClockSource g_clock;

TDateTime SystemNow()
{
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    // Floor rather than truncation keeps msec in 0..999 before 1970: ms = -500 gives seconds -1
    // and msec 500.
    const std::time_t seconds = static_cast<std::time_t>(std::floor(ms.count() / 1000.0));
    std::tm local{};
    localtime_r(&seconds, &local);
    const int msec = static_cast<int>(ms.count() - static_cast<long long>(seconds) * 1000);
    return EncodeDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                           local.tm_min, local.tm_sec, msec});
}

std::string Format(const char *Pattern, const DateTimeParts &P)
{
    char buffer[64];
    // All seven parts are always passed; each pattern uses a leading run of them in order and the
    // rest are ignored.
    std::snprintf(buffer, sizeof buffer, Pattern, P.year, P.month, P.day, P.hour, P.minute,
                  P.second, P.msec);
    return buffer;
}

// 1-based copy that is short or empty past the end, so a missing part fails its conversion.
std::string Copy(const std::string &S, size_t Index, size_t Count)
{
    // Index - 1 is unsigned, so Index 0 wraps round and also gives empty; Copy("2024", 5, 2) is
    // empty because 4 is not below the size.
    return Index - 1 < S.size() ? S.substr(Index - 1, Count) : std::string();
}

// Fixed positions yyyymmddhhnnss. Nothing after the fourteenth character is read, so a
// DateTimeToStampMS stamp reads back with msec 0.
TDateTime ParseCompactStamp(const std::string &S)
{
    return EncodeDateTime({StrToInt(Copy(S, 1, 4)), StrToInt(Copy(S, 5, 2)),
                           StrToInt(Copy(S, 7, 2)), StrToInt(Copy(S, 9, 2)),
                           StrToInt(Copy(S, 11, 2)), StrToInt(Copy(S, 13, 2)), 0});
}

// Order of day, month and year in the user's short date format: 'M' for month first, 'D' for
// day first, 'Y' for year first.
char LocaleDateOrder()
{
    // An empty name takes LC_TIME from the environment; if that locale cannot be made the C locale
    // is tried, and if both fail a month-first format is assumed.
    locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0))
        locale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    const std::string format = locale ? nl_langinfo_l(D_FMT, locale) : "%m/%d/%y";
    if (locale)
        freelocale(locale);
    // The first conversion naming a day, month or year decides: "%d.%m.%Y" gives 'D' and
    // "%Y-%m-%d" gives 'Y'.
    for (size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        const char c = format[i + 1];
        if (c == 'd' || c == 'e')
            return 'D';
        if (c == 'm' || c == 'b' || c == 'B')
            return 'M';
        if (c == 'y' || c == 'Y')
            return 'Y';
        // Steps over the conversion letter as well, so a literal "%%" is not taken as the start of
        // a conversion.
        ++i;
    }
    return 'M';
}

// Reads an unsigned decimal number at Pos; false when there is none.
bool ReadNumber(const std::string &S, size_t &Pos, int &Value, int &Digits)
{
    Value = 0;
    Digits = 0;
    // At most nine digits are read, so Value stays below 10^9 and fits an int; a tenth digit is
    // left for the caller.
    while (Pos < S.size() && S[Pos] >= '0' && S[Pos] <= '9' && Digits < 9) {
        Value = Value * 10 + (S[Pos++] - '0');
        ++Digits;
    }
    return Digits > 0;
}

void SkipBlanks(const std::string &S, size_t &Pos)
{
    // Only the space character counts as a blank, not tabs.
    while (Pos < S.size() && S[Pos] == ' ')
        ++Pos;
}

// Two-digit years fall within the fifty years either side of the current year.
int ExpandYear(int Year, int Digits)
{
    if (Digits > 2)
        return Year;
    // With a current year of 2024 the threshold is 1974: 30 becomes 1930 and then 2030, while 80
    // stays 1980, so results fall in threshold..threshold+99. A three-digit "024" is taken as year
    // 24.
    const int threshold = DecodeDateTime(Now()).year - 50;
    int full = threshold / 100 * 100 + Year;
    if (full < threshold)
        full += 100;
    return full;
}

void ParseLocaleDate(const std::string &S, size_t &Pos, DateTimeParts &P)
{
    std::vector<std::pair<int, int>> parts; // value, digits
    while (parts.size() < 3) {
        int value = 0, digits = 0;
        if (!ReadNumber(S, Pos, value, digits))
            throw EConvertError("'" + S + "' is not a valid date and time");
        parts.emplace_back(value, digits);
        // The date ends at the first character that is not '/'; the rest is left for the time.
        if (Pos >= S.size() || S[Pos] != '/')
            break;
        ++Pos;
    }
    // A single number is not a date; two numbers give a date without a year.
    if (parts.size() < 2)
        throw EConvertError("'" + S + "' is not a valid date and time");
    const char order = LocaleDateOrder();
    if (parts.size() == 2) {
        // Without a year the date is in the current year.
        const auto &first = parts[0], &second = parts[1];
        P.year = DecodeDateTime(Now()).year;
        P.month = order == 'D' ? second.first : first.first;
        P.day = order == 'D' ? first.first : second.first;
        return;
    }
    // Three parts are read as y/m/d, d/m/y or m/d/y. For example "31/12/24" in a day-first locale
    // gives day 31, month 12 and year ExpandYear(24, 2). EncodeDateTime checks the ranges later.
    const auto &yearPart = order == 'Y' ? parts[0] : parts[2];
    P.year = ExpandYear(yearPart.first, yearPart.second);
    P.month = order == 'D' ? parts[1].first : order == 'Y' ? parts[1].first : parts[0].first;
    P.day = order == 'D' ? parts[0].first : order == 'Y' ? parts[2].first : parts[1].first;
}

bool MatchWord(const std::string &S, size_t Pos, const char *Word)
{
    // OR-ing 0x20 lower-cases an ASCII letter, so "PM" and "pm" both match; Word must be lower
    // case.
    for (size_t i = 0; Word[i]; ++i)
        if (Pos + i >= S.size() || (S[Pos + i] | 0x20) != Word[i])
            return false;
    return true;
}

void ParseLocaleTime(const std::string &S, size_t &Pos, DateTimeParts &P)
{
    int digits = 0;
    int *fields[] = {&P.hour, &P.minute, &P.second};
    size_t count = 0;
    // Each number goes straight into hour, minute and second in turn; the loop stops at the first
    // number not followed by ':'.
    while (count < 3 && ReadNumber(S, Pos, *fields[count], digits)) {
        ++count;
        if (Pos >= S.size() || S[Pos] != ':')
            break;
        ++Pos;
    }
    // Hours and minutes are required: "10" alone is rejected, "10:30" is accepted.
    if (count < 2)
        throw EConvertError("'" + S + "' is not a valid date and time");
    // Milliseconds are read only after seconds, as a plain number; EncodeTime later rejects
    // anything over 999.
    if (count == 3 && Pos < S.size() && S[Pos] == '.') {
        ++Pos;
        if (!ReadNumber(S, Pos, P.msec, digits))
            throw EConvertError("'" + S + "' is not a valid date and time");
    }
    SkipBlanks(S, Pos);
    const bool pm = MatchWord(S, Pos, "pm");
    if (pm || MatchWord(S, Pos, "am")) {
        if (P.hour < 1 || P.hour > 12)
            throw EConvertError("'" + S + "' is not a valid date and time");
        // 12 AM becomes 0, 12 PM stays 12, and 1 PM becomes 13.
        P.hour = P.hour % 12 + (pm ? 12 : 0);
        // Only the two letters are consumed; ParseLocaleDateTime rejects anything left after them.
        Pos += 2;
    }
}

// A localised short date ("/" between its parts, in the user's order), optionally followed by a
// time "hh:nn[:ss[.zzz]]" with an optional AM/PM.
TDateTime ParseLocaleDateTime(const std::string &S)
{
    DateTimeParts parts;
    size_t pos = 0;
    SkipBlanks(S, pos);
    ParseLocaleDate(S, pos, parts);
    // A date with no time is midnight.
    parts.hour = parts.minute = parts.second = parts.msec = 0;
    SkipBlanks(S, pos);
    if (pos < S.size())
        ParseLocaleTime(S, pos, parts);
    SkipBlanks(S, pos);
    // The whole text must be consumed, so trailing words make it invalid.
    if (pos != S.size())
        throw EConvertError("'" + S + "' is not a valid date and time");
    return EncodeDateTime(parts);
}

} // namespace

bool TryEncodeDate(int Year, int Month, int Day, TDateTime &Result)
{
    // Day is checked against the month's length, so 2023-02-29 fails while 2024-02-29 passes.
    if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month))
        return false;
    Result = static_cast<TDateTime>(DayCount(Year, Month, Day));
    return true;
}

bool TryEncodeTime(int Hour, int Minute, int Second, int MSec, TDateTime &Result)
{
    if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 || MSec < 0 ||
        MSec > 999)
        return false;
    // For example 12:00:00.000 is 43200000 ms, which is 0.5 of a day.
    Result = ((Hour * 3600000.0) + Minute * 60000.0 + Second * 1000.0 + MSec) / kMSecsPerDay;
    return true;
}

TDateTime EncodeDate(int Year, int Month, int Day)
{
    TDateTime result = 0;
    if (!TryEncodeDate(Year, Month, Day, result))
        throw EConvertError("Invalid argument to date encode");
    return result;
}

TDateTime EncodeTime(int Hour, int Minute, int Second, int MSec)
{
    TDateTime result = 0;
    if (!TryEncodeTime(Hour, Minute, Second, MSec, result))
        throw EConvertError("Invalid argument to time encode");
    return result;
}

TDateTime EncodeDateTime(const DateTimeParts &P)
{
    const TDateTime date = EncodeDate(P.year, P.month, P.day);
    // 1899-12-29 06:00 is date -1 and time 0.25, which combine to -1.25.
    const TDateTime time = EncodeTime(P.hour, P.minute, P.second, P.msec);
    // Before 1899-12-30 the day count is negative but the time still counts forward.
    return date < 0 ? date - time : date + time;
}

DateTimeParts DecodeDateTime(TDateTime Value)
{
    // Outside years 1..9999 there is no calendar date to show (and the arithmetic would overflow).
    if (!std::isfinite(Value) || Value <= kMinDateTime - 1 || Value >= kMaxDateTime)
        throw EConvertError("Invalid date-time value");
    // Truncating toward zero and taking the absolute fraction undoes EncodeDateTime's sign rule:
    // -1.25 gives days -1 and 21600000 ms, that is 1899-12-29 06:00.
    long long days = static_cast<long long>(std::trunc(Value));
    long long ms = std::llround(std::fabs(Value - static_cast<double>(days)) * kMSecsPerDay);
    // Rounding can reach a whole day, as when 0.9999999999 rounds to 86400000 ms; this becomes
    // midnight of the next day, or one day further back for a negative value.
    if (ms >= kMSecsPerDay) {
        ms -= kMSecsPerDay;
        days += Value < 0 ? -1 : 1;
    }
    DateTimeParts parts;
    // CivilFromDays counts from 1970-01-01, hence the shift.
    CivilFromDays(days - kUnixEpochDay, parts.year, parts.month, parts.day);
    parts.hour = static_cast<int>(ms / 3600000);
    parts.minute = static_cast<int>(ms / 60000 % 60);
    parts.second = static_cast<int>(ms / 1000 % 60);
    parts.msec = static_cast<int>(ms % 1000);
    return parts;
}

TDateTime Now()
{
    ClockSource clock;
    {
        std::lock_guard<std::mutex> lock(g_clockMutex);
        // Copied under the lock and called after the lock is released, so a clock function that
        // itself calls Now or SetClockSource does not block on the mutex.
        clock = g_clock;
    }
    return clock ? clock() : SystemNow();
}

ClockSource SetClockSource(ClockSource Source)
{
    std::lock_guard<std::mutex> lock(g_clockMutex);
    // The old source is returned so the caller can put it back later.
    ClockSource previous = std::move(g_clock);
    g_clock = std::move(Source);
    return previous;
}

std::string DateTimeToStamp(TDateTime Value)
{
    return Format("%04d%02d%02d%02d%02d%02d", DecodeDateTime(Value));
}

std::string DateTimeToStampMS(TDateTime Value)
{
    return Format("%04d%02d%02d%02d%02d%02d%03d", DecodeDateTime(Value));
}

std::string DateToISO(TDateTime Value)
{
    return Format("%04d-%02d-%02d", DecodeDateTime(Value));
}

bool TryStampToDateTime(const std::string &S, TDateTime &Result)
{
    try {
        // A '/' anywhere selects the localised form. Any Exception from parsing or encoding,
        // out-of-range parts included, gives false without assigning Result.
        Result = S.find('/') == std::string::npos ? ParseCompactStamp(S) : ParseLocaleDateTime(S);
        return true;
    } catch (const Exception &) {
        return false;
    }
}

TDateTime StampToDateTime(const std::string &S)
{
    TDateTime result = 0;
    // Unreadable text falls back to the current time.
    return TryStampToDateTime(S, result) ? result : Now();
}

TDateTime ISOToDate(const std::string &S)
{
    // Fixed positions 1-4, 6-7 and 9-10; the characters at 5 and 8 are not checked.
    return EncodeDate(StrToInt(Copy(S, 1, 4)), StrToInt(Copy(S, 6, 2)), StrToInt(Copy(S, 9, 2)));
}

std::string FormatMailDate(std::chrono::system_clock::time_point date)
{
    // Indexed by tm_wday, where 0 is Sunday, and by tm_mon, where 0 is January.
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    localtime_r(&t, &local);
    // tm_gmtoff is seconds east of UTC; in minutes, 330 is written +0530 and -90 is written -0130.
    const long offset = local.tm_gmtoff / 60;
    const long magnitude = offset < 0 ? -offset : offset;
    char text[64];
    // Names are written out by hand: the locale must not change what goes on the wire.
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[local.tm_wday],
                  local.tm_mday, months[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}
