#pragma once
// How the program words a failure for the user: what failed, then the preamble ("The following
// error was returned:"), then why (the error's own text), then what to do about it. Each message
// keeps the spacing and line breaks it has always had, and names them here instead of spelling
// the preamble out again.

#include <optional>
#include <string>
#include <string_view>

// The preamble's words.
enum class TErrorPreamble {
    ErrorReturned,         // "The following error was returned"
    ErrorMessageReturned,  // "The following error message was returned"
    ErrorOccurred,         // "The following error occurred"
};

// What stands between the preamble's colon and why.
enum class TReasonBreak {
    Space,          // ": why"
    SpaceLine,      // ": \r\nwhy"
    SpaceTwoLines,  // ": \r\n\r\nwhy"
    Line,           // ":\r\nwhy"
    TwoLines,       // ":\r\n\r\nwhy"
    TwoReturns,     // ":\r\rwhy"
};

// Every part has a default, so that a message names only where it differs (designated
// initializers).
struct TFailureWording {
    std::string whatFailed = {};  // a sentence with the blanks that follow it ("Could not ... .  ")
    TErrorPreamble preamble = TErrorPreamble::ErrorReturned;
    std::string during = {};      // what was being done ("trying to send using SMTP")
    TReasonBreak reasonBreak = TReasonBreak::TwoLines;
    // After why and a blank line; an empty advice leaves the blank line alone.
    std::optional<std::string> advice = {};
};

// The message telling of an error whose own text is `why`.
std::string FailureText(const TFailureWording &wording, std::string_view why);
