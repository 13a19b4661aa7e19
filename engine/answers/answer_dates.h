#pragma once
// Dates as the answers views show them: in the user's locale, as the reports and exports of a
// desktop program are expected to read.

#include "foundation/date_stamps.h"

#include <string>

// The locale's full date ("Tuesday, March 5, 2024" in US English).
std::string FormatLongDate(TDateTime Value);
// The locale's short date, with the year in full ("3/5/2024").
std::string FormatShortDate(TDateTime Value);
// Short date and the locale's time with seconds, the time left out at exactly midnight.
std::string FormatShortDateTime(TDateTime Value);
// "hh:mm AM" / "hh:mm PM" on the 12-hour clock, whatever the locale.
std::string FormatTime12(TDateTime Value);
