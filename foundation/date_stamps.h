#pragma once
// Date-times as a day count (days since 1899-12-30, fraction = time of day, local time) and the
// compact text stamps the program writes into documents and names.

#include <chrono>
#include <functional>
#include <string>

using TDateTime = double;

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
