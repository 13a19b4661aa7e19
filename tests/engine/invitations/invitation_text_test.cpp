// The invitation's text pieces: markers, the personal link, the mail body bytes and the two
// readings of the address box.

#include "engine/invitations/invitation_text.h"
#include "engine/mail/mail_addresses.h"
#include "foundation/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(InvitationLinks, QuestionnaireMarkerReplacedWhateverItsCase)
{
    const std::u16string invitation =
        u"<a href=\"FEEDBACK FORM URL\">go</a> or <a href=\"feedback form url\">here</a>";
    const std::u16string sent = InsertSurveyAddress(invitation, "http://s/zqb.dll/a/b.htm");
    EXPECT_EQ(sent,
              u"<a href=\"http://s/zqb.dll/a/b.htm<!--ZQBEMAILADDRESS-->\">go</a> or "
              u"<a href=\"http://s/zqb.dll/a/b.htm<!--ZQBEMAILADDRESS-->\">here</a>");
    EXPECT_TRUE(ContainsTextNoCase(u"x Feedback Form Url y", kFeedbackFormMarker));
    EXPECT_FALSE(ContainsTextNoCase(u"FEEDBACK FORM", kFeedbackFormMarker));
}

TEST(InvitationLinks, PersonalLinkEncodesTheIdentity)
{
    struct Case {
        const char *identity;
        const char16_t *suffix;
    } cases[] = {
        {"John Smith (Sales)", u"?id=John+Smith+(Sales)"},
        {"a<b", u"?id=a%3Cb"},
        {"Ren\xc3\xa9", u"?id=Ren%C3%A9"},
        {"ann.lee@example.org", u"?id=ann.lee@example.org"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PersonalizeInvitation(u"<a href=\"U<!--zqbemailaddress-->\">", c.identity),
                  u"<a href=\"U" + std::u16string(c.suffix) + u"\">")
            << c.identity;
    }
    EXPECT_EQ(InvitationForAll(u"U<!--ZQBEMAILADDRESS-->|U<!--ZQBEMAILADDRESS-->"), u"U|U");
}

TEST(InvitationLinks, MailBodyIsLatin1WithReferencesForTheRest)
{
    EXPECT_EQ(EncodeMailBody(u"caf\u00e9 \u20ac \u4e2d"), "caf\xe9 &euro; &#20013;");
}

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
    for (const Case &c : cases)
        EXPECT_EQ(SplitMapiRecipients(c.box), c.rows) << EncodeUTF8(c.box);
}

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

TEST(InvitationRecipients, CheckReportsInvalidEntriesLastFirst)
{
    const TSmtpAddressCheck check = CheckSmtpAddresses(u"bad1; good@example.org; bad2");
    EXPECT_EQ(check.Invalid, 2);
    EXPECT_EQ(check.Valid, std::vector<std::string>{"good@example.org"});
    EXPECT_EQ(check.Report,
              "bad2 is not a valid e-mail address.\r\nbad1 is not a valid e-mail address.\r\n");
}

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

}  // namespace
