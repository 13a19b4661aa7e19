#pragma once
// Date-times as a day count (days since 1899-12-30, fraction = time of day, local time) and the
// compact text stamps the program writes into documents and names.

#include <chrono>
#include <functional>
#include <string>

using TDateTime = double;

// The calendar under every day count, proleptic Gregorian. Inline, and the parts are not
// checked (EncodeDate checks them), for readers that take many dates apart field by field.

// Days from 1970-01-01 to the date.
constexpr long long DaysFromCivil(int Year, int Month, int Day)
{
    const long long y = static_cast<long long>(Year) - (Month <= 2 ? 1 : 0);
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// 1970-01-01, the system clock's epoch, as a day count.
constexpr long long kUnixEpochDay = 25569;

// Days from 1899-12-30 to the date: the whole days of a TDateTime.
constexpr long long DayCount(int Year, int Month, int Day)
{
    return DaysFromCivil(Year, Month, Day) + kUnixEpochDay;
}

// Days from 1899-12-30 to the date; raises EConvertError "Invalid argument to date encode".
TDateTime EncodeDate(int Year, int Month, int Day);
// Fraction of a day; raises EConvertError "Invalid argument to time encode".
TDateTime EncodeTime(int Hour, int Minute, int Second, int MSec);
// False (nothing raised) when the parts do not form a valid date / time.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime &Result);
bool TryEncodeTime(int Hour, int Minute, int Second, int MSec, TDateTime &Result);

// Calendar parts of a date-time, rounded to the millisecond; raises EConvertError outside years 1..9999.
struct DateTimeParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
};
DateTimeParts DecodeDateTime(TDateTime Value);
// Date-time built from parts; raises EConvertError as EncodeDate / EncodeTime do.
TDateTime EncodeDateTime(const DateTimeParts &Parts);

// Current local date and time from the clock source.
TDateTime Now();
// Replaces the clock source (tests pin "now"); an empty function restores the system clock.
// Returns the previous source.
using ClockSource = std::function<TDateTime()>;
ClockSource SetClockSource(ClockSource Source);

// Stamps of a date-time; like DecodeDateTime they raise EConvertError outside years 1..9999.
// "yyyymmddhhnnss".
std::string DateTimeToStamp(TDateTime Value);
// "yyyymmddhhnnsszzz" (milliseconds appended).
std::string DateTimeToStampMS(TDateTime Value);
// "yyyy-mm-dd".
std::string DateToISO(TDateTime Value);
// Parses a 14-digit stamp, or a locale date (with optional time) when the text holds a "/";
// anything unreadable gives Now(). Never raises.
TDateTime StampToDateTime(const std::string &S);
// As StampToDateTime, but false (Result untouched) when the text is unreadable, for callers to
// whom "now" would be a wrong answer.
bool TryStampToDateTime(const std::string &S, TDateTime &Result);
// Date from "yyyy?mm?dd" (separators not looked at); raises EConvertError on a bad part.
TDateTime ISOToDate(const std::string &S);

// A mail Date header's value in RFC 5322 form for the given time, in local time with its offset;
// English names whatever the locale.
std::string FormatMailDate(std::chrono::system_clock::time_point date);
