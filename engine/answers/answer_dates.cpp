#include "engine/answers/answer_dates.h"

#include "foundation/utf8.h"

#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// TDateTime counts local days from 1899-12-30; formatting it as if it were UTC on a UTC clock
// shows exactly the stored wall-clock time.
UDate toUDate(TDateTime value)
{
    return std::round((value - kUnixEpochDay) * 86400000.0);
}

struct FormatCloser {
    void operator()(UDateFormat *f) const { udat_close(f); }
};

// Short dates of some locales carry a two-digit year, which leaves an exported birth date of
// 1920 indistinguishable from 2020; show the year in full.
void useFullYear(UDateFormat *format)
{
    UErrorCode status = U_ZERO_ERROR;
    UChar buffer[128];
    const int32_t length = udat_toPattern(format, false, buffer, 128, &status);
    if (U_FAILURE(status) || length >= 128)
        return;
    std::u16string pattern(reinterpret_cast<const char16_t *>(buffer), length);
    const size_t at = pattern.find(u"yy");
    if (at == std::u16string::npos || pattern.find(u"yyy") != std::u16string::npos)
        return;
    pattern.erase(at, 1); // "yy" becomes "y"
    udat_applyPattern(format, false, reinterpret_cast<const UChar *>(pattern.data()),
                      static_cast<int32_t>(pattern.size()));
}

// Opening a formatter costs far more than formatting with it, and exports format a date in
// every row, mostly the same few days: keep one formatter per style, with the texts it made
// lately, and make it again when the default locale changes.
struct CachedFormat {
    UDateFormatStyle timeStyle, dateStyle;
    std::string locale;
    std::unique_ptr<UDateFormat, FormatCloser> format;
    std::unordered_map<UDate, std::string> recent;
};

CachedFormat *formatterFor(UDateFormatStyle timeStyle, UDateFormatStyle dateStyle)
{
    thread_local std::vector<std::unique_ptr<CachedFormat>> cache;
    const std::string locale = uloc_getDefault();
    for (auto &e : cache)
        if (e->timeStyle == timeStyle && e->dateStyle == dateStyle && e->locale == locale)
            return e.get();
    UErrorCode status = U_ZERO_ERROR;
    static const UChar gmt[] = {'G', 'M', 'T', 0};
    std::unique_ptr<UDateFormat, FormatCloser> format(
        udat_open(timeStyle, dateStyle, nullptr, gmt, -1, nullptr, 0, &status));
    if (U_FAILURE(status))
        return nullptr;
    if (dateStyle == UDAT_SHORT)
        useFullYear(format.get());
    std::erase_if(cache, [&](const auto &e) { return e->timeStyle == timeStyle && e->dateStyle == dateStyle; });
    cache.push_back(std::make_unique<CachedFormat>(CachedFormat{timeStyle, dateStyle, locale, std::move(format), {}}));
    return cache.back().get();
}

std::string formatNow(UDateFormat *format, UDate date)
{
    UErrorCode status = U_ZERO_ERROR;
    UChar buffer[256];
    const int32_t length = udat_format(format, date, buffer, 256, nullptr, &status);
    if (U_FAILURE(status) || length > 256)
        return std::string();
    std::u16string text(reinterpret_cast<const char16_t *>(buffer), length);
    // Some locales put narrow or no-break spaces around the day period; other programs reading
    // an export expect a plain blank.
    for (char16_t &c : text)
        if (c == u'\u202F' || c == u'\u00A0')
            c = u' ';
    return EncodeUTF8(text);
}

std::string formatWith(UDateFormatStyle timeStyle, UDateFormatStyle dateStyle, TDateTime value)
{
    CachedFormat *cached = formatterFor(timeStyle, dateStyle);
    if (!cached)
        return DateTimeToStamp(value);
    UDate date = toUDate(value);
    // Only the part shown matters, so equal days (or equal times of day) share one text.
    const double day = 86400000.0;
    if (timeStyle == UDAT_NONE)
        date = std::floor(date / day) * day;
    else if (dateStyle == UDAT_NONE)
        date -= std::floor(date / day) * day;
    if (auto found = cached->recent.find(date); found != cached->recent.end())
        return found->second;
    std::string text = formatNow(cached->format.get(), date);
    if (text.empty())
        return DateTimeToStamp(value);
    if (cached->recent.size() >= 4096)
        cached->recent.clear();
    cached->recent.emplace(date, text);
    return text;
}

} // namespace

std::string FormatLongDate(TDateTime Value)
{
    return formatWith(UDAT_NONE, UDAT_FULL, Value);
}

std::string FormatShortDate(TDateTime Value)
{
    return formatWith(UDAT_NONE, UDAT_SHORT, Value);
}

std::string FormatShortDateTime(TDateTime Value)
{
    const DateTimeParts p = DecodeDateTime(Value);
    std::string text = FormatShortDate(Value);
    if (p.hour != 0 || p.minute != 0 || p.second != 0)
        text += " " + formatWith(UDAT_MEDIUM, UDAT_NONE, Value);
    return text;
}

std::string FormatTime12(TDateTime Value)
{
    const DateTimeParts p = DecodeDateTime(Value);
    const int hour = p.hour % 12 == 0 ? 12 : p.hour % 12;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d %s", hour, p.minute, p.hour < 12 ? "AM" : "PM");
    return buffer;
}
