// The commands a questionnaire's preview sends back through its links.

#include "engine/questionnaires/preview_commands.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseEditorCommand, ReadsTheNumberAfterTheCommandKey)
{
    struct Case {
        const char *command, *url;
        bool ok;
        int number;
    };
    // The key matches in any letter case. Trailing text, no digits, or a minus sign fail with the
    // number set to -1, while a command absent from the URL fails and leaves the number alone.
    const Case cases[] = {
        {"edit", "about:blank\\EDIT\\12", true, 12},
        {"Edit", "x:\\preview\\edit\\7", true, 7},
        {"edit", "about:blank\\EDIT\\12/", false, -1},
        {"edit", "about:blank\\EDIT\\", false, -1},
        {"edit", "about:blank\\EDIT\\-1", false, -1},
        {"delete", "about:blank\\EDIT\\12", false, 99},
    };
    for (const Case &c : cases) {
        // Starting at 99 lets the last row show the number untouched, unlike the failed parses
        // that write -1.
        int number = 99;
        EXPECT_EQ(ParseEditorCommand(c.command, c.url, number), c.ok) << c.url;
        EXPECT_EQ(number, c.number) << c.url;
    }
}

} // namespace
