// How a failure is told: what failed, the preamble, why and what to do, each message with the
// spacing and line breaks it has always had.

#include <gtest/gtest.h>

#include "foundation/failure_text.h"

namespace {

TEST(FailureText, EachMessageKeepsItsSpacing)
{
    // Fields left out keep their defaults: the preamble "The following error was returned:" and
    // two CRLF pairs before the reason. Advice that is set, even to an empty string, follows the
    // reason after two CRLF pairs, while unset advice adds nothing.
    const struct {
        TFailureWording wording;
        const char *told;
    } cases[] = {
        {{.whatFailed = "Could not load the display templates.  ", .reasonBreak = TReasonBreak::TwoReturns},
         "Could not load the display templates.  The following error was returned:\r\rWhy."},
        {{.whatFailed = "Could not generate your report.  ", .advice = ""},
         "Could not generate your report.  The following error was returned:\r\n\r\nWhy.\r\n\r\n"},
        {{.preamble = TErrorPreamble::ErrorMessageReturned, .during = "trying to send using SMTP",
          .advice = "Check your settings."},
         "The following error message was returned while trying to send using SMTP:\r\n\r\nWhy.\r\n\r\n"
         "Check your settings."},
        {{.whatFailed = "Name check failed. ", .reasonBreak = TReasonBreak::SpaceLine},
         "Name check failed. The following error was returned: \r\nWhy."},
        {{.whatFailed = "Could not create the local results table. ", .reasonBreak = TReasonBreak::SpaceTwoLines},
         "Could not create the local results table. The following error was returned: \r\n\r\nWhy."},
        {{.reasonBreak = TReasonBreak::Space, .advice = "Would you like to try to send the message anyway?"},
         "The following error was returned: Why.\r\n\r\nWould you like to try to send the message anyway?"},
        {{.preamble = TErrorPreamble::ErrorOccurred, .reasonBreak = TReasonBreak::Line},
         "The following error occurred:\r\nWhy."},
    };
    // Every wording is given the same reason, "Why.", so the cases differ only in the text built
    // around it.
    for (const auto &c : cases)
        EXPECT_EQ(FailureText(c.wording, "Why."), c.told);
}

}  // namespace
