/*
 * Builds a user-facing failure message by joining the wording's parts in a fixed order: what
 * failed, the preamble words, an optional "while" clause, a colon, the chosen break, the error's
 * own text and optional advice.
 */
#include "foundation/failure_text.h"

namespace {

const char *PreambleWords(TErrorPreamble preamble)
{
    switch (preamble) {
    case TErrorPreamble::ErrorReturned:
        return "The following error was returned";
    case TErrorPreamble::ErrorMessageReturned:
        return "The following error message was returned";
    case TErrorPreamble::ErrorOccurred:
        return "The following error occurred";
    }
    // An enum value outside the listed cases adds no preamble words.
    return "";
}

const char *BreakText(TReasonBreak reasonBreak)
{
    switch (reasonBreak) {
    case TReasonBreak::Space:
        return " ";
    case TReasonBreak::SpaceLine:
        return " \r\n";
    case TReasonBreak::SpaceTwoLines:
        return " \r\n\r\n";
    case TReasonBreak::Line:
        return "\r\n";
    case TReasonBreak::TwoLines:
        return "\r\n\r\n";
    case TReasonBreak::TwoReturns:
        return "\r\r";
    }
    return "";
}

}  // namespace

std::string FailureText(const TFailureWording &wording, std::string_view why)
{
    // With whatFailed "Could not save.  ", the default preamble and break, and why "Disk full",
    // the result is "Could not save.  The following error was returned:\r\n\r\nDisk full".
    std::string text = wording.whatFailed + PreambleWords(wording.preamble);
    if (!wording.during.empty())
        text += " while " + wording.during;
    text += ':';
    text += BreakText(wording.reasonBreak);
    text += why;
    // A present but empty advice still appends the two line breaks.
    if (wording.advice)
        text += "\r\n\r\n" + *wording.advice;
    return text;
}
