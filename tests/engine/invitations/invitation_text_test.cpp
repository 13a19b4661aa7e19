// The invitation's text pieces: markers, the personal link and the mail body bytes.

#include "engine/invitations/invitation_text.h"
#include "foundation/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(InvitationLinks, QuestionnaireMarkerReplacedWhateverItsCase)
{
    // The marker appears once in upper case and once in lower case. Both must be replaced by the
    // address followed by the placeholder comment.
    const std::u16string invitation =
        u"<a href=\"FEEDBACK FORM URL\">go</a> or <a href=\"feedback form url\">here</a>";
    const std::u16string sent = InsertSurveyAddress(invitation, "http://s/zqb.dll/a/b.htm");
    EXPECT_EQ(sent,
              u"<a href=\"http://s/zqb.dll/a/b.htm<!--ZQBEMAILADDRESS-->\">go</a> or "
              u"<a href=\"http://s/zqb.dll/a/b.htm<!--ZQBEMAILADDRESS-->\">here</a>");
    // The marker matches in mixed case. A text holding only its first two words does not match.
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
    // Spaces become '+'. Parentheses, '@' and '.' are kept. '<' and each byte of a two-byte UTF-8
    // character become upper-case percent escapes. The placeholder is matched here in lower case.
    for (const Case &c : cases) {
        EXPECT_EQ(PersonalizeInvitation(u"<a href=\"U<!--zqbemailaddress-->\">", c.identity),
                  u"<a href=\"U" + std::u16string(c.suffix) + u"\">")
            << c.identity;
    }
    // Every placeholder is removed, leaving the bare address for a message meant for everyone.
    EXPECT_EQ(InvitationForAll(u"U<!--ZQBEMAILADDRESS-->|U<!--ZQBEMAILADDRESS-->"), u"U|U");
}

TEST(InvitationLinks, MailBodyIsLatin1WithReferencesForTheRest)
{
    // Characters within Latin-1 stay single bytes. The euro sign becomes a named entity, and a
    // character without a name becomes its code point as a decimal reference.
    EXPECT_EQ(EncodeMailBody(u"caf\u00e9 \u20ac \u4e2d"), "caf\xe9 &euro; &#20013;");
}

}  // namespace
