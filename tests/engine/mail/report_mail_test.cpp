// Reading the report e-mail's recipient boxes, checking them, fitting their rows, and the one
// SMTP message the report goes out as.

#include <gtest/gtest.h>

#include "engine/mail/report_mail.h"
#include "engine/mail/smtp_sender.h"
#include "platform/mail_session.h"
#include "tests/support/mail_people.h"
#include "tests/support/smtp_peer.h"

namespace {

using Entries = std::vector<std::string>;

// The address book splits only at ";" and keeps the blank after it. The SMTP reading also splits
// at line breaks and trims each entry. A memo of blanks yields no entries in either reading.
TEST(ReportRecipients, AddressBookAndSmtpSplitTheBoxesDifferently)
{
    struct Case {
        std::string memo;
        Entries addressBook;
        Entries smtp;
    };
    const Case cases[] = {
        {"a@x.org; b@x.org", {"a@x.org", " b@x.org"}, {"a@x.org", "b@x.org"}},
        // Line breaks separate only for SMTP.
        {"a@x.org\nb@x.org", {"a@x.org\nb@x.org"}, {"a@x.org", "b@x.org"}},
        {"a@x.org\r\nb@x.org", {"a@x.org\r\nb@x.org"}, {"a@x.org", "b@x.org"}},
        {"  ;; Ann Smith ;  ", {"Ann Smith"}, {"Ann Smith"}},
        {"a@x.org;", {"a@x.org"}, {"a@x.org"}},
        {"   ", {}, {}},
        {"", {}, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SplitAddressBookEntries(c.memo), c.addressBook) << c.memo;
        EXPECT_EQ(ParseRecipientMemo(c.memo), c.smtp) << c.memo;
    }
}

TEST(ReportRecipients, AddressBookEntriesKeepTheirBoxKind)
{
    const std::vector<TReportRecipient> expected = {
        {"ann", rrtTo}, {"bob", rrtTo}, {"cy", rrtCc}, {"dee", rrtBcc}};
    // Entries come out in the order To, then Cc, then Bcc, each tagged with the box it came from.
    EXPECT_EQ(BuildReportRecipients("ann;bob", "cy", "dee"), expected);
}

TEST(ReportRecipients, InvalidAddressesAreDroppedAndNamedLastFirst)
{
    TReportAddresses valid;
    std::string messages;
    const int invalid =
        ValidateRecipientAddresses("one; ok@example.org", "two\nkeep@example.org", "three", valid, messages);
    EXPECT_EQ(invalid, 3);
    EXPECT_EQ(messages, "three is not a valid e-mail address.\r\n"
                        "two is not a valid e-mail address.\r\n"
                        "one is not a valid e-mail address.\r\n");
    EXPECT_EQ(valid.To, Entries{"ok@example.org"});
    EXPECT_EQ(valid.Cc, Entries{"keep@example.org"});
    EXPECT_TRUE(valid.Bcc.empty());
    // Count sums the valid entries of all three boxes.
    EXPECT_EQ(valid.Count(), 2u);
}

TEST(ReportRecipients, RowsGrowWithTheirLinesThenScroll)
{
    struct Case {
        int lines, caret, height;
        bool scroll;
    };
    // The caret's row counts as well. One line with the caret at 2 gets 57, the height of three
    // lines.
    const Case cases[] = {{0, 0, 33, false}, {1, 0, 33, false}, {2, 1, 43, false},
                          {1, 2, 57, false}, {3, 0, 57, false}, {4, 0, 71, true}, {9, 3, 71, true}};
    for (const Case &c : cases) {
        const TRecipientRowFit fit = FitRecipientRow(c.lines, c.caret);
        EXPECT_EQ(fit.Height, c.height) << c.lines << "/" << c.caret;
        EXPECT_EQ(fit.ScrollBar, c.scroll) << c.lines << "/" << c.caret;
    }
}

// Points at the loopback peer and trusts its CA file. SslMode is left at its default.
SmtpSettings SmtpSettingsFor(const SmtpPeer &peer)
{
    SmtpSettings s;
    s.Server = "127.0.0.1";
    s.Port = peer.Port();
    s.EmailAddress = "owner@example.org";
    s.FullName = "Quiz Owner";
    s.CaFile = peer.CaFile();
    return s;
}

TEST(ReportSmtp, OneMessageToAllThreeKindsWithLatin1Body)
{
    SmtpPeer peer({});
    const SmtpSettings smtp = SmtpSettingsFor(peer);
    TReportAddresses to;
    to.To = {"a@example.net"};
    to.Cc = {"c@example.net"};
    to.Bcc = {"hidden@example.net"};
    // The subject is given as UTF-8 bytes and the body as UTF-16.
    SendReportBySmtp(smtp, {}, "Results from Caf\xc3\xa9", u"<p>caf\u00e9 \u2603</p>", to);

    const auto messages = peer.Messages();
    ASSERT_EQ(messages.size(), 1u) << peer.Log();
    const auto &m = messages[0];
    // The Bcc address is on the envelope but must appear nowhere in the message data.
    EXPECT_EQ(m.recipients, (Entries{"a@example.net", "c@example.net", "hidden@example.net"}));
    EXPECT_EQ(m.data.find("hidden@example.net"), std::string::npos);
    EXPECT_NE(m.data.find("text/html"), std::string::npos);
    EXPECT_NE(m.data.find("ISO-8859-1"), std::string::npos);
    EXPECT_NE(m.data.find("Content-Disposition: inline"), std::string::npos);
    // é fits in Latin-1 and becomes =E9. The snowman does not fit, so it is written as the
    // character reference &#9731;.
    EXPECT_NE(m.data.find("caf=E9"), std::string::npos) << m.data;
    EXPECT_NE(m.data.find("&#9731;"), std::string::npos) << m.data;
    EXPECT_NE(m.data.find("Subject: =?UTF-8?"), std::string::npos) << m.data;
}

TEST(ReportSmtp, AFailedSendClosesTheConnectionAndRaises)
{
    SmtpPeer::Options o;
    o.rejectRecipients = {"nobody@example.net"};
    SmtpPeer peer(o);
    const SmtpSettings smtp = SmtpSettingsFor(peer);
    TReportAddresses to;
    to.To = {"nobody@example.net"};
    // The only recipient is refused, so the send throws and nothing is delivered.
    EXPECT_ANY_THROW(SendReportBySmtp(smtp, {}, "Results", u"<p>x</p>", to));
    EXPECT_TRUE(peer.Messages().empty());
    // The connection was let go: the next send opens a new one and works.
    to.To = {"ok@example.net"};
    // A second send with an accepted recipient succeeds on the same settings.
    SendReportBySmtp(smtp, {}, "Results", u"<p>x</p>", to);
    EXPECT_EQ(peer.Messages().size(), 1u) << peer.Log();
}

}  // namespace

namespace {

class ReportMapiTest : public ::testing::Test {
protected:
    // The session knows only these two people, so "nobody" cannot be resolved.
    MemoryMailSession session{{Person("Ann Smith", "ann@example.org"), Person("Bob Jones", "bob@example.org")}};
    MailRecipientTable table;

    void SetUp() override
    {
        session.Logon();
        // To holds "Ann Smith" and " nobody"; Bcc holds "Bob Jones".
        for (const TReportRecipient &r : BuildReportRecipients("Ann Smith; nobody", "", "Bob Jones"))
            table.Add(r.DisplayName, r.Type);
    }

    std::vector<std::string> SentTo() const
    {
        std::vector<std::string> out;
        // at(0) throws if nothing was sent, rather than reading past the end.
        for (const MailRecipient &r : session.sent.at(0).recipients)
            out.push_back(r.emailAddress + "/" + std::to_string(r.recipientType));
        return out;
    }
};

TEST_F(ReportMapiTest, RowByRowLeavesOutUnknownNamesAndKeepsKinds)
{
    // Mode 0 resolves one row at a time and leaves out the rows it cannot resolve. The types stay
    // as the table set them: 1 for To and 3 for Bcc.
    const TReportMapiResult r =
        SendReportByMapi(session, 0, "Results from Quiz", u"<p>\u2603</p>", table, {});
    EXPECT_FALSE(r.Abandoned);
    EXPECT_EQ(r.NotSent, Entries{" nobody"});  // the entry after the last ";" keeps its blank
    ASSERT_EQ(session.sent.size(), 1u);
    EXPECT_EQ(SentTo(), (Entries{"ann@example.org/1", "bob@example.org/3"}));
    EXPECT_EQ(session.sent[0].subject, "Results from Quiz");
    EXPECT_NE(session.sent[0].htmlBody.find("&#9731;"), std::string::npos);
    EXPECT_EQ(session.flushCount, 1);
}

TEST_F(ReportMapiTest, OneCallResolutionAsksAndNoSendsNothing)
{
    std::string asked;
    // Mode 1 resolves the whole table in one call. On failure it asks through the callback, and a
    // false answer abandons the send.
    const TReportMapiResult r = SendReportByMapi(session, 1, "s", u"x", table, [&](const std::string &q) {
        asked = q;
        return false;
    });
    EXPECT_TRUE(r.Abandoned);
    EXPECT_TRUE(session.sent.empty());
    EXPECT_EQ(asked.rfind("The following error was returned: ", 0), 0u) << asked;
    EXPECT_NE(asked.find("\r\n\r\nWould you like to try to send the message anyway?"), std::string::npos);
}

TEST_F(ReportMapiTest, SendingAnywayWithAnUnresolvedNameIsAFailureNotASuccess)
{
    // Answering yes still cannot send with an unresolved name: the call throws EMailError instead
    // of reporting a success.
    EXPECT_THROW(SendReportByMapi(session, 1, "s", u"x", table, [](const std::string &) { return true; }),
                 EMailError);
    EXPECT_TRUE(session.sent.empty());
}

}  // namespace
