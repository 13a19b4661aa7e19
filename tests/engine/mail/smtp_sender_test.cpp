// The SMTP sender against a real SMTP peer on loopback, in every security
// mode, with and without log-in, and the refusals a user must be told about.

#include "engine/mail/smtp_sender.h"
#include "engine/settings/main_settings.h"
#include "engine/settings/settings_keys.h"
#include "foundation/text_utils.h"
#include "platform/settings.h"
#include "tests/support/smtp_peer.h"

#include <gtest/gtest.h>

namespace {

SmtpSettings SettingsFor(const SmtpPeer &peer, int sslMode, bool auth)
{
    SmtpSettings s;
    s.Server = "127.0.0.1";
    s.Port = peer.Port();
    s.SslMode = static_cast<TSmtpSslMode>(sslMode);
    s.AuthRequired = auth;
    s.AccountName = "sender";
    s.Password = "secret";
    s.EmailAddress = "owner@example.org";
    s.FullName = "Quiz Owner";
    s.CaFile = peer.CaFile();
    return s;
}

void FillAndSend(SmtpSender &smtp, const std::string &to)
{
    MimeMessage msg = smtp.NewMessage();
    msg.To = {{"", to}};
    msg.Subject = "Invitation";
    msg.Body = "<html><body>Hello</body></html>";
    smtp.Send(msg);
}

struct ModeCase {
    const char *name;
    SmtpPeer::Tls peerTls;
    int sslMode;
    bool auth;
};

void PrintTo(const ModeCase &c, std::ostream *os)
{
    *os << c.name;
}

class SmtpModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(SmtpModes, DeliversInEveryModeAndLogsInOnlyWhenAsked)
{
    const ModeCase &c = GetParam();
    SmtpPeer::Options o;
    o.tls = c.peerTls;
    o.authRequired = c.auth;
    SmtpPeer peer(o);
    SmtpSender smtp(SettingsFor(peer, c.sslMode, c.auth));

    ASSERT_NO_THROW(smtp.Connect()) << peer.Log();
    FillAndSend(smtp, "guest@example.net");
    smtp.Disconnect();

    const auto messages = peer.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].mailFrom, "owner@example.org");
    EXPECT_EQ(messages[0].recipients, std::vector<std::string>{"guest@example.net"});
    EXPECT_EQ(messages[0].tls, c.peerTls != SmtpPeer::Tls::None);
    // Secure modes must not log in on their own: only the setting asks for it.
    EXPECT_EQ(messages[0].authUser, c.auth ? "sender" : "");
}

INSTANTIATE_TEST_SUITE_P(Table, SmtpModes,
                         ::testing::Values(ModeCase{"Plain", SmtpPeer::Tls::None, 0, false},
                                           ModeCase{"PlainLogin", SmtpPeer::Tls::None, 0, true},
                                           ModeCase{"StartTls", SmtpPeer::Tls::StartTls, 1, false},
                                           ModeCase{"StartTlsLogin", SmtpPeer::Tls::StartTls, 1, true},
                                           ModeCase{"ImplicitTls", SmtpPeer::Tls::Implicit, 2, false},
                                           ModeCase{"ImplicitTlsLogin", SmtpPeer::Tls::Implicit, 2, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Runs Connect and gives back the error text, empty when it connected.
std::string ConnectError(SmtpSender &smtp)
{
    try {
        smtp.Connect();
    } catch (const ESmtpError &e) {
        return e.what();
    }
    return {};
}

TEST(SmtpRefusals, RefusedStartTlsFailsWithTheServersReply)
{
    SmtpPeer::Options o;
    o.tls = SmtpPeer::Tls::StartTls;
    o.refuseStartTls = true;
    SmtpPeer peer(o);
    SmtpSender smtp(SettingsFor(peer, 1, false));
    EXPECT_EQ(ConnectError(smtp), "454 4.7.0 STARTTLS refused by the test peer");
    EXPECT_FALSE(smtp.Connected());
}

TEST(SmtpRefusals, WrongPasswordFailsWithTheServersReply)
{
    SmtpPeer::Options o;
    o.authRequired = true;
    o.authFailureReply = "535 5.7.8 No entry for this sender at the tavlo peer";
    SmtpPeer peer(o);
    SmtpSettings s = SettingsFor(peer, 0, true);
    s.Password = "wrong";
    SmtpSender smtp(s);
    EXPECT_EQ(ConnectError(smtp), "535 5.7.8 No entry for this sender at the tavlo peer");
}

// A server that goes on and on in its refusal: the user gets its beginning, cut to a readable
// length and marked so, and the client keeps no more than that.
TEST(SmtpRefusals, ALongRefusalIsCutForTheMessage)
{
    SmtpPeer::Options o;
    o.authRequired = true;
    o.authFailureReply = "535 5.7.8 " + std::string(8000, 'x');
    SmtpPeer peer(o);
    SmtpSettings s = SettingsFor(peer, 0, true);
    s.Password = "wrong";
    SmtpSender smtp(s);
    const std::string error = ConnectError(smtp);
    EXPECT_EQ(error.rfind("535 5.7.8 xxx", 0), 0u) << error.substr(0, 200);
    EXPECT_LE(error.size(), kMaxMessageTextBytes + 3);
    EXPECT_EQ(error.substr(error.size() - 3), "\xE2\x80\xA6");
}

TEST(SmtpRefusals, StartTlsModeNeverFallsBackToPlainText)
{
    SmtpPeer peer({});  // offers no STARTTLS at all
    SmtpSender smtp(SettingsFor(peer, 1, false));
    EXPECT_NE(ConnectError(smtp), "");
    EXPECT_TRUE(peer.Messages().empty());
}

// A settings file may hold a mode no version wrote (a hand edit, a damaged file): read as the
// mode the program sends by, it must never put the password on the wire in the clear, even to a
// plain server that would take it.
TEST(SmtpRefusals, UnknownStoredModeNeverLogsInInTheClear)
{
    SmtpPeer::Options o;
    o.authRequired = true;
    SmtpPeer peer(o);
    auto storedWithMode = [&peer](const char *mode) {
        MemorySettingsStore store;
        TMainSettings main;
        main.Smtp = SettingsFor(peer, smNone, true);
        SaveMainSettings(main, store);
        store.WriteString(kTavloDataKey, kSmtpSslModeKey, mode);
        return LoadMainSettings(store).Smtp;
    };
    for (const char *mode : {"3", "-1", "plain"}) {
        SCOPED_TRACE(mode);
        SmtpSender smtp(storedWithMode(mode));
        EXPECT_NE(ConnectError(smtp), "");
        EXPECT_EQ(peer.Log().find("log-in tried"), std::string::npos) << peer.Log();
    }
    EXPECT_TRUE(peer.Messages().empty());

    // The peer does say so when a log-in comes.
    SmtpSender plain(storedWithMode("0"));
    ASSERT_NO_THROW(plain.Connect()) << peer.Log();
    EXPECT_NE(peer.Log().find("log-in tried with LOGIN"), std::string::npos) << peer.Log();
}

TEST(SmtpRefusals, PeerSignedByAnUntrustedCaIsRefused)
{
    SmtpPeer::Options o;
    o.tls = SmtpPeer::Tls::Implicit;
    SmtpPeer peer(o);
    SmtpSettings s = SettingsFor(peer, 2, false);
    s.CaFile = ForeignTestCertificates().caFile;
    SmtpSender smtp(s);
    EXPECT_NE(ConnectError(smtp), "");
}

// What a user reads when the secure connection cannot be made: what is wrong and what to do.
TEST(SmtpRefusals, TlsFailuresAreSaidInPlainWords)
{
    struct Case {
        const char *name;
        SmtpPeer::Options peer;
        int sslMode;
        bool foreignCa;
        const char *says;
    };
    SmtpPeer::Options implicit;
    implicit.tls = SmtpPeer::Tls::Implicit;
    SmtpPeer::Options oldTls = implicit;
    oldTls.oldTlsOnly = true;
    const Case cases[] = {
        {"OldTlsOnly", oldTls, 2, false, "TLS 1.2 or later"},
        {"UntrustedCa", implicit, 2, true, "choose that authority's CA file"},
        {"NoTlsAtAll", {}, 2, false, "did not answer in TLS"},
    };
    for (const Case &c : cases) {
        SmtpPeer peer(c.peer);
        SmtpSettings s = SettingsFor(peer, c.sslMode, false);
        if (c.foreignCa)
            s.CaFile = ForeignTestCertificates().caFile;
        SmtpSender smtp(s);
        const std::string error = ConnectError(smtp);
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error << "\n" << peer.Log();
    }
}

// A private CA is trusted from the SMTP settings' CA file, or from SSL_CERT_FILE when none is
// chosen; without either the server is refused.
TEST(SmtpTrust, PrivateCaFromTheSettingsOrTheEnvironment)
{
    SmtpPeer::Options o;
    o.tls = SmtpPeer::Tls::Implicit;
    SmtpPeer peer(o);
    SmtpSettings s = SettingsFor(peer, 2, false);
    SmtpSender chosen(s);
    EXPECT_EQ(ConnectError(chosen), "");

    s.CaFile.clear();
    SmtpSender none(s);
    EXPECT_NE(ConnectError(none), "");

    setenv("SSL_CERT_FILE", peer.CaFile().c_str(), 1);
    SmtpSender fromEnvironment(s);
    EXPECT_EQ(ConnectError(fromEnvironment), "");
    unsetenv("SSL_CERT_FILE");
}

TEST(SmtpRefusals, ClosedPortFailsToConnect)
{
    int port = 0;
    {
        SmtpPeer gone({});
        port = gone.Port();
    }
    SmtpSettings s;
    s.Server = "127.0.0.1";
    s.Port = port;
    SmtpSender smtp(s);
    EXPECT_NE(ConnectError(smtp), "");
}

TEST(SmtpRefusals, ServerDemandingLogInRefusesTheMessageWithItsReply)
{
    SmtpPeer::Options o;
    o.authRequired = true;
    SmtpPeer peer(o);
    SmtpSender smtp(SettingsFor(peer, 0, false));
    ASSERT_NO_THROW(smtp.Connect());
    try {
        FillAndSend(smtp, "guest@example.net");
        FAIL() << "sent without log-in";
    } catch (const ESmtpError &e) {
        EXPECT_STREQ(e.what(), "530 5.7.0 Authentication required");
    }
}

TEST(SmtpRefusals, RefusedRecipientFailsTheMessage)
{
    SmtpPeer::Options o;
    o.rejectRecipients = {"nobody@example.net"};
    SmtpPeer peer(o);
    SmtpSender smtp(SettingsFor(peer, 0, false));
    smtp.Connect();
    try {
        FillAndSend(smtp, "nobody@example.net");
        FAIL() << "a refused recipient was reported as sent";
    } catch (const ESmtpError &e) {
        EXPECT_NE(std::string(e.what()).find("550 5.1.1"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(peer.Messages().empty());
}

// A server that offers AUTH only after STARTTLS: without encryption the log-in the user asked
// for cannot happen, and the mail must not go out without it.
TEST(SmtpRefusals, LogInAskedForButNotOfferedFailsWithAdvice)
{
    SmtpPeer::Options o;
    o.tls = SmtpPeer::Tls::StartTls;
    o.authAfterTlsOnly = true;
    SmtpPeer peer(o);
    SmtpSender plain(SettingsFor(peer, 0, true));
    const std::string error = ConnectError(plain);
    EXPECT_NE(error.find("did not offer a log-in"), std::string::npos) << error;
    EXPECT_NE(error.find("STARTTLS"), std::string::npos) << error;
    EXPECT_FALSE(plain.Connected());

    SmtpSender secure(SettingsFor(peer, 1, true));
    ASSERT_EQ(ConnectError(secure), "") << peer.Log();
    FillAndSend(secure, "guest@example.net");
    ASSERT_EQ(peer.Messages().size(), 1u);
    EXPECT_EQ(peer.Messages()[0].authUser, "sender");
}

// One address the server will not take must not keep the message from the others, and the
// user must learn which one it was and why.
TEST(SmtpRefusals, RefusedRecipientsAreNamedWithTheServersReasonAndTheRestAreServed)
{
    SmtpPeer::Options o;
    o.rejectRecipients = {"bad@example.net", "worse@example.net"};
    o.rejectReply = "500 Error: strict ASCII mode";
    SmtpPeer peer(o);
    SmtpSender smtp(SettingsFor(peer, 0, false));
    smtp.Connect();
    MimeMessage msg = smtp.NewMessage();
    msg.To = {{"", "bad@example.net"}, {"", "good@example.net"}};
    msg.Cc = {{"", "worse@example.net"}};
    msg.Body = "<p>Hello</p>";
    const std::vector<SmtpRefusal> refused = smtp.Send(msg);
    EXPECT_EQ(refused, (std::vector<SmtpRefusal>{{"bad@example.net", "500 Error: strict ASCII mode"},
                                                 {"worse@example.net", "500 Error: strict ASCII mode"}}));
    ASSERT_EQ(peer.Messages().size(), 1u) << peer.Log();
    EXPECT_EQ(peer.Messages()[0].recipients, std::vector<std::string>{"good@example.net"});

    // All refused: nothing goes, and the error names each of them.
    msg.To = {{"", "bad@example.net"}};
    try {
        smtp.Send(msg);
        FAIL() << "reported as sent";
    } catch (const ESmtpRecipientsRefused &e) {
        EXPECT_STREQ(e.what(), "The server refused every recipient:\r\n"
                               "bad@example.net: 500 Error: strict ASCII mode\r\n"
                               "worse@example.net: 500 Error: strict ASCII mode");
    }
    EXPECT_EQ(peer.Messages().size(), 1u);
}

TEST(SmtpMessage, ANewMessageCarriesTheSenderAndNothingElse)
{
    SmtpPeer peer({});
    SmtpSender smtp(SettingsFor(peer, 0, false));
    MimeMessage used = smtp.NewMessage();
    used.To = {{"", "left@over.example"}};
    used.Subject = "old";
    const MimeMessage msg = smtp.NewMessage();
    EXPECT_EQ(msg.From, (MailAddress{"Quiz Owner", "owner@example.org"}));
    EXPECT_TRUE(msg.To.empty());
    EXPECT_TRUE(msg.Bcc.empty());
    EXPECT_EQ(msg.Subject, "");
    EXPECT_EQ(msg.MailAgent, "tavlo");
}

TEST(SmtpMessage, SeveralMessagesOverOneConnectionWithBccOnTheEnvelopeOnly)
{
    SmtpPeer peer({});
    SmtpSender smtp(SettingsFor(peer, 0, false));
    smtp.Connect();
    FillAndSend(smtp, "first@example.net");
    MimeMessage msg = smtp.NewMessage();
    msg.To = {{"Quiz Owner", "owner@example.org"}};
    msg.Bcc = {{"", "a@example.net"}, {"", "b@example.net"}};
    smtp.Send(msg);
    smtp.Disconnect();

    const auto messages = peer.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].client, messages[1].client) << "each message opened its own connection";
    EXPECT_EQ(messages[1].recipients, (std::vector<std::string>{"owner@example.org", "a@example.net", "b@example.net"}));
    EXPECT_EQ(messages[1].data.find("a@example.net"), std::string::npos);
    EXPECT_EQ(messages[1].data.find("Bcc"), std::string::npos);
    EXPECT_NE(messages[1].data.find("To: Quiz Owner <owner@example.org>"), std::string::npos);
}

TEST(SmtpMessage, SendWithoutConnectionFails)
{
    SmtpSettings s;
    s.EmailAddress = "owner@example.org";
    SmtpSender smtp(s);
    EXPECT_THROW(FillAndSend(smtp, "guest@example.net"), ESmtpError);
}

}  // namespace

namespace {

// Envelope addresses go into SMTP commands as they are: a line break in one must never let a
// caller smuggle in commands of its own (an extra RCPT, a second message).
TEST(SmtpEnvelope, AddressesThatWouldBreakTheCommandsAreRefused)
{
    SmtpPeer peer({});
    SmtpConnectionSettings s;
    s.host = "127.0.0.1";
    s.port = peer.Port();
    const std::string message = "Subject: x\r\n\r\nbody\r\n";
    const struct {
        const char *from;
        const char *to;
    } cases[] = {
        {"owner@example.org", "guest@example.net>\r\nRCPT TO:<spy@example.net"},
        {"owner@example.org\r\nRCPT TO:<spy@example.net>", "guest@example.net"},
        {"owner@example.org", "guest@example.net\nX"},
        {"owner@example.org", "<guest@example.net>"},
        // Beyond ASCII a server without SMTPUTF8 refuses with a reply that names nobody.
        {"owner@example.org", "jos\xC3\xA9@example.net"},
    };
    for (const auto &c : cases) {
        SmtpClient client;
        client.Connect(s);
        try {
            client.Send(c.from, {c.to}, message);
            ADD_FAILURE() << "sent to " << c.to;
        } catch (const ESmtpError &e) {
            // Refused before a single command went out, not by a confused server afterwards.
            EXPECT_EQ(std::string(e.what()).rfind("Invalid e-mail address", 0), 0u) << e.what();
        }
        EXPECT_TRUE(client.Connected()) << "a refused address must not cost the connection";
        client.Disconnect();
    }
    EXPECT_TRUE(peer.Messages().empty());
}

}  // namespace
