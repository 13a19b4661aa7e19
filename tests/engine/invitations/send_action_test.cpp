// The Send command on a fake editor: its checks and their order, the editor's part in publishing
// through a fake web service, and the invitation mailed through a real SMTP peer and through an
// in-memory mail session, with Stop and the summaries. What publishing writes into the document
// is in tests/engine/publishing.

#include "engine/invitations/invitation_text.h"
#include "engine/publishing/publishing.h"
#include "foundation/scrambler.h"
#include "tests/engine/invitations/sending_fixture.h"
#include "tests/questionnaire/model_fixture.h"
#include "tests/support/smtp_peer.h"

#include <gtest/gtest.h>

namespace {

// The message's quoted-printable body decoded (soft breaks joined).
std::string DecodedMessage(const std::string &message)
{
    // The body starts after the first blank line. If there is none, the whole text is decoded.
    const std::size_t start = message.find("\r\n\r\n");
    const std::string data = start == std::string::npos ? message : message.substr(start + 4);
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        // An '=' within the last two characters has no room for two hex digits and is copied as
        // is. For example, "a=4" stays "a=4", while "=41" at the end still decodes.
        if (data[i] != '=' || i + 2 >= data.size()) {
            out += data[i];
        } else if (data[i + 1] == '\r' && data[i + 2] == '\n') {
            i += 2;
        } else {
            // Two hex digits give one byte, so "caf=E9" yields "caf" followed by byte 0xE9. Text
            // that is not hex makes stoi throw and fails the test.
            out += static_cast<char>(std::stoi(data.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
    }
    return out;
}

// ---- checks -----------------------------------------------------------------------------------

struct CheckCase {
    const char *name;
    std::function<void(FakeSendHost &)> setup;
    // Only a prefix: the check compares it with the start of the error.
    const char *error;  // start of the one error shown
    // The one page the editor is expected to show.
    TEditorPage page;
    // Expected saves. Only the link check runs after the document has been saved once.
    int saves;
};

class SendChecks : public SendActionTest, public ::testing::WithParamInterface<CheckCase> {};

// Whatever the case, Send must stop with exactly one error, show one page, never call the service
// and not close the editor.
TEST_P(SendChecks, StopBeforePublishing)
{
    GetParam().setup(host);
    action.Execute();
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0].rfind(GetParam().error, 0), 0u) << host.errors[0];
    EXPECT_EQ(host.pages, std::vector<TEditorPage>{GetParam().page});
    EXPECT_EQ(host.saves, GetParam().saves);
    EXPECT_EQ(service.calls, 0);
    EXPECT_EQ(host.closes, 0);
}

// Each case names its instantiation through the lambda at the end.
INSTANTIATE_TEST_SUITE_P(
    Send, SendChecks,
    ::testing::Values(
        CheckCase{"NoQuestionsSmtp", [](FakeSendHost &h) { h.survey->GetQuestions()->Clear(); },
                  "You have not added any questions!", TEditorPage::Questions, 0},
        CheckCase{"NoQuestionsManual",
                  [](FakeSendHost &h) {
                      // The manual transport still requires questions.
                      h.survey->GetQuestions()->Clear();
                      h.settings.MailTransport = mtManual;
                  },
                  "You have not added any questions!", TEditorPage::Questions, 0},
        CheckCase{"InvalidSmtpAddress",
                  [](FakeSendHost &h) { h.addresses = u"a@example.org; wrong; c@example.org"; },
                  "The following error was returned: \r\nwrong is not a valid e-mail address.",
                  TEditorPage::Invitation, 0},
        CheckCase{"AddressBeyondAscii",
                  [](FakeSendHost &h) { h.addresses = u"a@example.org; jos\u00e9@example.fr"; },
                  "The following error was returned: \r\njos\xC3\xA9@example.fr is not a valid e-mail "
                  "address: mail servers take only plain ASCII characters in an address.",
                  TEditorPage::Invitation, 0},
        CheckCase{"NoRecipients", [](FakeSendHost &h) { h.addresses = u" ; "; },
                  "You do not have any recipients", TEditorPage::Invitation, 0},
        CheckCase{"NoMailClientRecipients",
                  [](FakeSendHost &h) {
                      // The same rule holds for the mail client, where the box holds nothing but
                      // separators.
                      h.settings.MailTransport = mtMapi;
                      h.addresses = u";;";
                  },
                  "You do not have any recipients", TEditorPage::Invitation, 0},
        CheckCase{"TooManyQuestions",
                  [](FakeSendHost &h) {
                      // The fixture's two text questions plus this header make three, but the
                      // expected message reports 2 against the limit of 1, so the header is not
                      // counted.
                      h.settings.QuestionLimit = 1;
                      h.AddQuestions(1, qsHtmlHeader);  // headers do not count
                  },
                  "You have too many questions in your questionnaire. You have 2 but you are "
                  "only allowed 1",
                  TEditorPage::Questions, 0},
        CheckCase{"TooManyAnswerFieldsManual",
                  [](FakeSendHost &h) {
                      // The first question becomes a multiple-select with 2000 choices added. The
                      // expected count is 2001 against an allowance of 1993.
                      h.settings.MailTransport = mtManual;
                      TZqQuestion4 *q = h.survey->GetQuestions()->GetQuestion(0);
                      q->SetStyle(qsMultipleSelect);
                      for (int i = 0; i < 2000; ++i)
                          AddResponse(q, "choice");
                  },
                  "Your questionnaire has too many answer fields to receive answers. It has 2001 "
                  "but you are only allowed 1993.",
                  TEditorPage::Questions, 0},
        CheckCase{"TooManyAnswerFieldsSmtp",
                  [](FakeSendHost &h) {
                      // The second question becomes a rank order of length 1993, the figure the
                      // manual case names as the allowance. The count expected is 1994.
                      TZqQuestion4 *q = h.survey->GetQuestions()->GetQuestion(1);
                      q->SetStyle(qsRankOrder);
                      q->SetInteger(qpLength, 1993);
                  },
                  "Your questionnaire has too many answer fields to receive answers. It has 1994",
                  TEditorPage::Questions, 0},
        CheckCase{"NoLinkInInvitation",
                  [](FakeSendHost &h) { h.WriteInvitation(u"<p>no link here</p>"); },
                  "You do not appear to have a link", TEditorPage::Invitation, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SendActionTest, EmptySubjectAnsweredNoSendsNothing)
{
    // An empty subject raises a yes/no warning. Answering No stops before any save or publication
    // and shows no error.
    host.subject.clear();
    host.answers = {false};
    action.Execute();
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].rfind("Warning: You do not have a subject", 0), 0u);
    EXPECT_EQ(host.saves, 0);
    EXPECT_EQ(service.calls, 0);
    EXPECT_TRUE(host.errors.empty());
}

// A choice question left without choices (a template's list field left empty, say) could never be
// answered; Send names it before anything is published.
TEST_F(SendActionTest, ChoiceQuestionsWithoutChoicesAreNamedBeforePublishing)
{
    // The question added lands at index 2, after the fixture's two. As a single-select with no
    // choices, its text must be quoted in the warning.
    host.AddQuestions(1, qsSingleSelect);
    host.survey->GetQuestions()->GetQuestion(2)->SetLanguageString(qpHtmlText, "<b>Which date?</b>");
    host.answers = {false};
    action.Execute();
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].rfind("Warning: These questions have no answer choices", 0), 0u) << host.questions[0];
    EXPECT_NE(host.questions[0].find("Which date?"), std::string::npos) << host.questions[0];
    EXPECT_EQ(host.pages, std::vector<TEditorPage>{TEditorPage::Questions});
    EXPECT_EQ(service.calls, 0);

    // Answered Yes, the send goes on.
    host.questions.clear();
    host.answers = {true};
    // The manual transport lets the Yes run go as far as publishing without any mailing.
    host.settings.MailTransport = mtManual;
    action.Execute();
    EXPECT_EQ(service.calls, 1);
}

// ---- publishing -------------------------------------------------------------------------------

// Publishing shows its progress on the editor's own status bar, with the padlock while the
// service is reached over a secure connection, and leaves the padlock hidden afterwards.
TEST_F(SendActionTest, PublishingLendsTheEditorsProgressBarAndPadlock)
{
    // An https service address should show the padlock during the call.
    host.settings.MailTransport = mtManual;
    host.serviceUrl = "https://svc.example/";
    TransferObserver *observer = nullptr;
    // This action's factory keeps the progress observer passed in the service settings, so the
    // fake call can report through it. A failed assertion in the hook below leaves only the
    // lambda.
    TSendAction publishing(host, [&](const TavloSvcSettings &s) {
        observer = s.Progress;
        return std::unique_ptr<TavloSvcSoap>(new ForwardingService(service));
    });
    bool secureDuring = false;
    // During the call, the hook reports 30 of 60 through the observer and samples the padlock. The
    // position and maximum are expected to reach the editor's own display.
    service.whilePublishing = [&] {
        ASSERT_NE(observer, nullptr) << "the call reports its progress nowhere";
        observer->OnSendProgress(30, 60);
        secureDuring = host.progress.secure;
    };
    publishing.Execute();
    EXPECT_EQ(service.calls, 1);
    EXPECT_EQ(host.progress.position, 30);
    EXPECT_EQ(host.progress.maximum, 60);
    EXPECT_TRUE(secureDuring);
    EXPECT_FALSE(host.progress.secure);
}

TEST_F(SendActionTest, ResendUsesTheEarlierPublication)
{
    host.settings.MailTransport = mtManual;
    // The document already holds a server, a sub-account, a file name and an address. In resend
    // mode the service is not called and that stored address is shown.
    host.survey->SetString(spServerUrl, "http://old.example/");
    host.survey->SetString(spSubAccountId, "oldsub");
    host.survey->SetString(spHtmlFilename, "first");
    host.survey->SetString(spSurveyUrl, "http://old.example/zqb.dll/oldsub/first.htm");
    host.resend = true;
    action.Execute();
    EXPECT_EQ(service.calls, 0);
    EXPECT_EQ(host.locations,
              std::vector<std::string>{"http://old.example/zqb.dll/oldsub/first.htm"});
    EXPECT_EQ(SurveyAddress(*host.survey), "http://old.example/zqb.dll/oldsub/first.htm");
}

TEST_F(SendActionTest, ServiceFailuresAreShownAndNothingIsMailed)
{
    const struct {
        FakePublishService::Fail fail;
        const char *text;
    } cases[] = {
        {FakePublishService::Fail::Fault, "Publish tavlo failed:\r\n\r\nquota exceeded"},
        {FakePublishService::Fail::Network,
         "A network connection is required to publish a new TAVLO Questionnaire.\r\n\r\n"
         "connection refused"},
    };
    TdmMain dm;  // no SMTP server is set: a mailing attempt would fail loudly
    host.dm = &dm;
    // Each pass clears the errors but not the save count, so saves are compared with the count
    // taken just before the pass.
    for (const auto &c : cases) {
        host.errors.clear();
        service.fail = c.fail;
        const int saves = host.saves;
        action.Execute();
        ASSERT_EQ(host.errors.size(), 1u);
        EXPECT_EQ(host.errors[0], c.text);
        EXPECT_EQ(host.saves, saves + 1);  // the save before publishing only
        EXPECT_EQ(host.closes, 0);
        // After a failure, the progress is hidden again and Send is enabled again.
        EXPECT_FALSE(host.progressVisible);
        EXPECT_TRUE(host.sendEnabled);
    }
}

// ---- SMTP -------------------------------------------------------------------------------------

class SmtpSendTest : public SendActionTest {
protected:
    // The peer is declared first, so it is listening before the settings read its port.
    explicit SmtpSendTest(SmtpPeer::Options options = {}) : peer(options)
    {
        host.settings.Smtp.Server = "127.0.0.1";
        host.settings.Smtp.Port = peer.Port();
        host.settings.Smtp.EmailAddress = "owner@example.org";
        host.settings.Smtp.FullName = "Quiz Owner";
        host.dm = &dm;
    }

    SmtpPeer peer;
    TdmMain dm;
};

TEST_F(SmtpSendTest, OneMessagePerRecipientWithItsOwnLink)
{
    // Entries are separated by a semicolon and a line break. onPump samples Busy at every pump, so
    // the flag stays true only if the action was busy each time events were processed.
    host.addresses = u"ann@example.org;\r\nbob+x@example.org";
    bool busyWhilePumping = true;
    host.onPump = [&] { busyWhilePumping = busyWhilePumping && action.Busy(); };
    action.Execute();
    EXPECT_TRUE(busyWhilePumping);
    EXPECT_FALSE(action.Busy());

    ASSERT_TRUE(host.errors.empty()) << host.errors[0];
    const auto messages = peer.Messages();
    ASSERT_EQ(messages.size(), 2u) << peer.Log();
    EXPECT_EQ(messages[0].recipients, std::vector<std::string>{"ann@example.org"});
    EXPECT_EQ(messages[1].recipients, std::vector<std::string>{"bob+x@example.org"});
    // The identity follows "?id=". The closing quote in each search proves nothing else follows
    // it, and bob's '+' must arrive as %2B.
    const std::string link = std::string(kAddress) + "?id=";
    const std::string first = DecodedMessage(messages[0].data);
    EXPECT_NE(first.find(link + "ann@example.org\""), std::string::npos) << first;
    EXPECT_NE(DecodedMessage(messages[1].data).find(link + "bob%2Bx@example.org\""),
              std::string::npos);
    // The body is declared ISO-8859-1, so the euro sign travels as an entity.
    EXPECT_NE(first.find("&euro;"), std::string::npos);
    EXPECT_NE(messages[0].data.find("charset=\"ISO-8859-1\""), std::string::npos)
        << messages[0].data;
    EXPECT_NE(messages[0].data.find("Subject: Please answer"), std::string::npos);
    // After the mailing, the summary counts both messages, the editor closes once, and Send,
    // progress and cursor are all restored.
    EXPECT_EQ(host.infos,
              std::vector<std::string>{"2 messages containing the invitation have been sent out"});
    EXPECT_EQ(host.closes, 1);
    EXPECT_TRUE(host.sendEnabled);
    EXPECT_FALSE(host.progressVisible);
    EXPECT_FALSE(host.busy);
}

TEST_F(SmtpSendTest, InvitationIsReadFromBesideADocumentKeptElsewhere)
{
    // A stale invitation of the same name in the surveys folder must not be the one mailed.
    host.WriteInvitation(u"<p>stale <a href=\"FEEDBACK FORM URL\">old</a></p>");
    host.MoveSurveyTo("Elsewhere");
    host.WriteInvitation(u"<p>current <a href=\"FEEDBACK FORM URL\">new</a></p>");
    host.addresses = u"ann@example.org";
    action.Execute();

    ASSERT_TRUE(host.errors.empty()) << host.errors[0];
    const auto messages = peer.Messages();
    ASSERT_EQ(messages.size(), 1u) << peer.Log();
    const std::string body = DecodedMessage(messages[0].data);
    EXPECT_NE(body.find("current"), std::string::npos) << body;
    EXPECT_EQ(body.find("stale"), std::string::npos) << body;
}

TEST_F(SmtpSendTest, StopEndsTheMailingAfterTheMessageUnderWay)
{
    // Ten addresses, r1 to r10, each followed by a semicolon.
    std::u16string box;
    for (int i = 1; i <= 10; ++i)
        box += u"r" + DecodeUTF8(std::to_string(i)) + u"@example.org;";
    host.addresses = box;
    // A Yes is queued for any question asked while stopping.
    host.answers = {true};
    // Stop is clicked at the third pump, and exactly three messages are expected, with r3 named as
    // the last one sent.
    host.onPump = [this] {
        if (host.pumps == 3)
            action.btnStopClick();
    };
    // Calls the SMTP mailing directly with the marker already replaced, skipping the checks and
    // publishing.
    action.SendInvitationsBySmtp(InsertSurveyAddress(kInvitation, kAddress));

    EXPECT_EQ(peer.Messages().size(), 3u);
    EXPECT_EQ(host.infos,
              std::vector<std::string>{"This message send was cancelled.\r3 message(s) were sent, "
                                       "the last message was sent to r3@example.org"});
    EXPECT_EQ(host.closes, 1);
    EXPECT_TRUE(action.SendCancelled());
}

TEST_F(SmtpSendTest, SingleMessageAsBccGoesToTheSender)
{
    // In single Bcc mode, the envelope holds the owner first and then both recipients. The headers
    // name only the owner in To, and no placeholder is left in the message.
    host.settings.SendIndividually = false;
    host.settings.SendAsBcc = true;
    action.SendInvitationsBySmtp(InsertSurveyAddress(kInvitation, kAddress));

    const auto messages = peer.Messages();
    ASSERT_EQ(messages.size(), 1u) << peer.Log();
    EXPECT_EQ(messages[0].recipients,
              (std::vector<std::string>{"owner@example.org", "ann@example.org", "bob@example.org"}));
    EXPECT_EQ(messages[0].data.find("ann@example.org"), std::string::npos);  // not in the headers
    EXPECT_NE(messages[0].data.find("To: owner@example.org"), std::string::npos) << messages[0].data;
    EXPECT_EQ(messages[0].data.find("ZQBEMAILADDRESS"), std::string::npos);
    EXPECT_EQ(host.infos,
              std::vector<std::string>{"Your questionnaire invitation was sent out as a single message"});
}

class SmtpRejectTest : public SmtpSendTest {
protected:
    // The peer refuses bob, and SmtpRejectTest hands these options through SmtpSendTest's
    // constructor.
    static SmtpPeer::Options Rejecting()
    {
        SmtpPeer::Options o;
        o.rejectRecipients = {"bob@example.org"};
        return o;
    }
    SmtpRejectTest() : SmtpSendTest(Rejecting()) {}
};

// A refused address is named with the server's reason, the others still get their invitations,
// and the recipient list keeps only the refused address so that a resend reaches just that one.
TEST_F(SmtpRejectTest, RefusedRecipientIsNamedAndTheOthersAreStillInvited)
{
    // Only ann is reached, so one message is counted, and the summary uses the single-message
    // wording even though messages go out one per recipient.
    host.addresses = u"bob@example.org; ann@example.org";
    const int savesBefore = host.saves;
    action.SendInvitationsBySmtp(InsertSurveyAddress(kInvitation, kAddress));
    const auto messages = peer.Messages();
    ASSERT_EQ(messages.size(), 1u) << peer.Log();
    EXPECT_EQ(messages[0].recipients, std::vector<std::string>{"ann@example.org"});
    EXPECT_TRUE(host.errors.empty()) << host.errors[0];
    EXPECT_EQ(host.infos, std::vector<std::string>{
                              "Your questionnaire invitation was sent out as a single message\r\n"
                              "Notifications to the following people were not sent:\r\n"
                              "bob@example.org (550 5.1.1 <bob@example.org>: recipient refused by the test peer)"
                              "\r\n\r\nThe recipient list now holds only the addresses that were not reached. "
                              "Correct them and resend the questionnaire to reach them."});
    // The box keeps only the refused address, and the document is saved once more with it.
    EXPECT_EQ(host.addresses, u"bob@example.org; ");
    EXPECT_EQ(host.saves, savesBefore + 1);
    EXPECT_EQ(host.closes, 1);
    EXPECT_TRUE(host.sendEnabled);
    EXPECT_FALSE(host.progressVisible);
}

// A failure of the whole mailing (here the log-in) is reported once and the editor closes.
TEST_F(SmtpSendTest, FailureIsReportedOnceAndTheEditorCloses)
{
    host.settings.Smtp.AuthRequired = true;  // the peer offers no log-in at all
    action.SendInvitationsBySmtp(InsertSurveyAddress(kInvitation, kAddress));
    EXPECT_TRUE(peer.Messages().empty());
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0].rfind(
                  "The following error message was returned while trying to send using SMTP:", 0),
              0u);
    EXPECT_TRUE(host.infos.empty());
    EXPECT_EQ(host.closes, 1);
    EXPECT_TRUE(host.sendEnabled);
    EXPECT_FALSE(host.progressVisible);
}

// ---- the mail client --------------------------------------------------------------------------

class MapiSendTest : public SendActionTest {
protected:
    // Ann carries the same address as both her e-mail and her SMTP address.
    static MailRecipient Ann()
    {
        MailRecipient r;
        r.displayName = "Ann Lee";
        r.emailAddress = r.smtpAddress = "ann@example.org";
        return r;
    }

    MapiSendTest() : session({Ann()})
    {
        session.Logon();
        host.mail = &session;
        host.settings.MailTransport = mtOutlook;
    }

    MemoryMailSession session;
};

TEST_F(MapiSendTest, PersonalMessagesSkipUnknownNames)
{
    // "Ann Lee" resolves through the book, "Nobody Known" does not and is skipped, and the plain
    // address is sent as it is. Under the mail client, Ann's link carries her display name rather
    // than her address.
    host.addresses = u"Ann Lee; Nobody Known; bob@example.org";
    action.Execute();

    ASSERT_EQ(session.sent.size(), 2u);
    EXPECT_NE(session.sent[0].htmlBody.find("?id=Ann+Lee\""), std::string::npos)
        << session.sent[0].htmlBody;
    EXPECT_NE(session.sent[0].htmlBody.find("&euro;"), std::string::npos);
    ASSERT_EQ(session.sent[0].recipients.size(), 1u);
    EXPECT_EQ(session.sent[0].recipients[0].emailAddress, "ann@example.org");
    EXPECT_EQ(session.sent[0].recipients[0].recipientType, kRecipientTo);
    EXPECT_EQ(session.sent[1].recipients[0].emailAddress, "bob@example.org");
    EXPECT_EQ(action.NotSent(), std::vector<std::string>{"Nobody Known"});
    EXPECT_EQ(host.infos, std::vector<std::string>{
                              "2 messages containing the invitation have been sent out\r\n"
                              "Notifications to the following people were not sent:\r\n"
                              "Nobody Known"});
    // The session is flushed once for the whole mailing.
    EXPECT_EQ(session.flushCount, 1);
    EXPECT_EQ(host.closes, 1);
}

TEST_F(MapiSendTest, SubmitFailureListsTheRecipientAndGoesOn)
{
    host.addresses = u"ann@example.org; bob@example.org";
    // The direct call does not go through Execute, so the table is filled from the box first.
    action.Recipients.FillRecipientTable();
    // The first submit fails. Ann is listed as not sent, and bob's message still goes out.
    session.failNextSubmit = "outbox full";
    action.SendInvitationsByMapi(u"x");
    EXPECT_EQ(session.sent.size(), 1u);
    EXPECT_EQ(action.NotSent(), std::vector<std::string>{"ann@example.org"});
}

TEST_F(MapiSendTest, OneMessageForAllAsBcc)
{
    // Every recipient of the single message is Bcc, and the placeholder is removed from the body.
    host.settings.SendIndividually = false;
    host.settings.SendAsBcc = true;
    host.addresses = u"Ann Lee; bob@example.org";
    action.Execute();

    ASSERT_EQ(session.sent.size(), 1u);
    ASSERT_EQ(session.sent[0].recipients.size(), 2u);
    for (const MailRecipient &r : session.sent[0].recipients)
        EXPECT_EQ(r.recipientType, kRecipientBcc);
    EXPECT_EQ(session.sent[0].htmlBody.find("ZQBEMAILADDRESS"), std::string::npos);
    EXPECT_EQ(host.infos,
              std::vector<std::string>{"Your questionnaire invitation was sent out as a single message"});
}

TEST_F(MapiSendTest, OneMessageWithNobodyResolvedIsNotReportedAsSent)
{
    // Nobody resolves, so nothing is sent. With zero messages the summary part is empty, leaving
    // only the not-sent part, which starts with a line break.
    host.settings.SendIndividually = false;
    host.addresses = u"Nobody Known";
    action.Recipients.FillRecipientTable();
    action.SendInvitationsByMapi(u"x");
    EXPECT_TRUE(session.sent.empty());
    EXPECT_EQ(host.infos, std::vector<std::string>{
                              "\r\nNotifications to the following people were not sent:\r\n"
                              "Nobody Known"});
}

TEST_F(MapiSendTest, DecliningToSendAnywayKeepsTheEditorOpen)
{
    // Under plain MAPI, an unresolved name raises a yes/no question. Answering No sends nothing
    // and leaves the editor open, with Send enabled and the normal cursor.
    host.settings.MailTransport = mtMapi;
    host.settings.SendIndividually = false;
    host.addresses = u"Nobody Known";
    host.answers = {false};
    action.Recipients.FillRecipientTable();
    action.SendInvitationsByMapi(u"x");
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].rfind("MAPI Error Reported: The following error was returned: ", 0), 0u);
    EXPECT_TRUE(session.sent.empty());
    EXPECT_TRUE(host.infos.empty());
    EXPECT_EQ(host.closes, 0);
    EXPECT_TRUE(host.sendEnabled);
    EXPECT_FALSE(host.busy);
}

TEST_F(MapiSendTest, NoSessionIsReportedAsAMailFailure)
{
    // A missing session is reported as a MAPI mailing failure, and the editor still closes.
    host.mail = nullptr;
    action.SendInvitationsByMapi(u"x");
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0].rfind(
                  "The following error message was returned while trying to send using MAPI:", 0),
              0u);
    EXPECT_EQ(host.closes, 1);
}

TEST(MailingSummary, Texts)
{
    // Zero messages gives an empty text, one gives the single-message wording, and four with two
    // names lists each name on its own line.
    EXPECT_EQ(MailingSummary(0, {}), "");
    EXPECT_EQ(MailingSummary(1, {}), "Your questionnaire invitation was sent out as a single message");
    EXPECT_EQ(MailingSummary(4, {"A", "B"}),
              "4 messages containing the invitation have been sent out\r\n"
              "Notifications to the following people were not sent:\r\nA\r\nB");
}

}  // namespace
