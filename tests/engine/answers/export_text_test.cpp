// One answer's text as the export writes it.

#include "engine/answers/export_text.h"

#include <gtest/gtest.h>

namespace {

// Each row gives text, delimiter, comma replacement and expected output. A set comma replacement
// is used instead of quoting, and "xXy" with delimiter "x" shows that the delimiter is matched
// without regard to case.
TEST(EscapeExportText, EscapesLineBreaksCommasAndTheDelimiter)
{
    struct Case {
        const char *text, *delimiter, *commaReplacement, *expected;
    };
    const Case cases[] = {
        {"a, b", ",", "", "\"a, b\""},
        {"plain", ",", "", "plain"},
        {"say \"hi\"", ",", "", "\"say \"\"hi\"\"\""},
        {"a\r\nb\rc\nd", ",", "", "a&CR;&LF;b&CR;c&LF;d"},
        {"a\tb,c", "\t", "", "a[Deliminator]b,c"},
        {"a,b", "\t", ";", "a;b"},
        {"a,b", ",", ";", "a;b"},
        {"xXy", "x", "", "[Deliminator][Deliminator]y"},
    };
    // Streaming the input text names the failing case in the message.
    for (const Case &c : cases)
        EXPECT_EQ(EscapeExportText(c.text, c.delimiter, c.commaReplacement), c.expected)
            << c.text;
}

} // namespace
