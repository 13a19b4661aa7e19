// The address box read both ways (for the mail client and for SMTP), the address check, the To
// panel's height and the recipients' display names.

#include "engine/mail/mail_addresses.h"
#include "foundation/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(InvitationRecipients, MapiReadingSplitsAtSemicolonsOnly)
{
    struct Case {
        const char16_t *box;
        std::vector<std::u16string> rows;
    } cases[] = {
        // The last piece is not trimmed again: the mail session trims names when it resolves.
        {u"a@x.org; b@x.org", {u"a@x.org", u" b@x.org"}},
        {u"a@x.org;;  ; b@x.org;", {u"a@x.org", u"b@x.org"}},
        {u"a@x.org\r\nb@x.org", {u"a@x.org\r\nb@x.org"}},
        {u"  Ann Lee  ", {u"Ann Lee"}},
        {u"", {}},
    };
    // The box is streamed as UTF-8 so that a failing case names its input.
    for (const Case &c : cases)
        EXPECT_EQ(SplitMapiRecipients(c.box), c.rows) << EncodeUTF8(c.box);
}

// SplitAddresses also splits at CR, LF or CRLF, trims every entry and gives UTF-8 bytes. For
// example, é (U+00E9) comes back as the two bytes C3 A9.
TEST(InvitationRecipients, SmtpReadingAlsoSplitsAtLineBreaks)
{
    struct Case {
        const char16_t *box;
        std::vector<std::string> entries;
    } cases[] = {
        {u"a@x.org; b@x.org", {"a@x.org", "b@x.org"}},
        {u"a@x.org;;  ; b@x.org;", {"a@x.org", "b@x.org"}},
        {u"a@x.org\r\nb@x.org", {"a@x.org", "b@x.org"}},
        {u"a@x.org\nb@x.org\n", {"a@x.org", "b@x.org"}},
        {u"ren\u00e9@x.org", {"ren\xc3\xa9@x.org"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitAddresses(c.box), c.entries) << EncodeUTF8(c.box);
}

// Valid keeps the order of the box, but the report lists invalid entries from the last to the
// first: bad2 comes before bad1.
TEST(InvitationRecipients, CheckReportsInvalidEntriesLastFirst)
{
    const TSmtpAddressCheck check = CheckSmtpAddresses(u"bad1; good@example.org; bad2");
    EXPECT_EQ(check.Invalid, 2);
    EXPECT_EQ(check.Valid, std::vector<std::string>{"good@example.org"});
    EXPECT_EQ(check.Report,
              "bad2 is not a valid e-mail address.\r\nbad1 is not a valid e-mail address.\r\n");
}

// Zero and one line share 33; the second line adds 10 and the third adds 14. From four lines on,
// the height stays at 71 and a scroll bar is shown instead.
TEST(InvitationRecipients, AddressPanelGrowsToFourLines)
{
    const struct {
        int lines, height;
        bool scrolls;
    } cases[] = {{0, 33, false}, {1, 33, false}, {2, 43, false}, {3, 57, false},
                 {4, 71, true},  {9, 71, true}};
    for (const auto &c : cases) {
        EXPECT_EQ(AddressPanelHeight(c.lines), c.height) << c.lines;
        EXPECT_EQ(AddressPanelScrolls(c.lines), c.scrolls) << c.lines;
    }
}

// Blanks before a parenthesised valid address fold to one space. A parenthesis that holds no
// address, or is never closed, is dropped along with the blanks before it. With no name, the kept
// address still has its leading space.
TEST(NormalizeRecipientDisplay, KeepsOnlyValidParenthesisedAddresses)
{
    struct Case {
        std::u16string text, expected;
    };
    const Case cases[] = {
        {u"Jane Doe", u"Jane Doe"},
        {u"Jane Doe    (jane@example.com)", u"Jane Doe (jane@example.com)"},
        {u"Jane Doe (not an address)", u"Jane Doe"},
        {u"  J\u00fcrgen (j@example.com", u"J\u00fcrgen"},
        {u"(jane@example.com)", u" (jane@example.com)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NormalizeRecipientDisplay(c.text), c.expected);
}

}  // namespace
