// The invitation's recipients for the mail client: the box into a recipient table and back, the
// address book with its lists, and the name check for both kinds of transport.

#include "tests/engine/invitations/sending_fixture.h"
#include "tests/support/mail_people.h"

#include <gtest/gtest.h>

namespace {

// Builds a resolved distribution-list entry whose entry id is "list-" followed by its name, so two
// lists built with the same name share one id. The members are taken by value and moved in.
MailRecipient List(const std::string &name, std::vector<MailRecipient> members)
{
    MailRecipient r;
    r.displayName = name;
    r.displayType = kDisplayDistList;
    r.entryId = "list-" + name;
    r.resolved = true;
    r.members = std::move(members);
    return r;
}

class RecipientsTest : public ::testing::Test {
protected:
    // The session's book holds one person and a list named Team. The list's second member has a
    // display name that embeds an address in parentheses. Before any test runs, the session is
    // logged on and attached to the host, and the transport is set to the mail client so that
    // names are looked up in that book.
    RecipientsTest()
        : session({Person("Ann Lee", "ann@example.org"),
                   List("Team", {Person("Cy Dee", "cy@example.org"),
                                 Person("Di (di@example.org)", "di@example.org")})}),
          recipients(host)
    {
        session.Logon();
        host.mail = &session;
        host.settings.MailTransport = mtOutlook;
    }

    // Members are built in declaration order, so host exists before recipients is constructed with
    // it.
    FakeSendHost host;
    MemoryMailSession session;
    TInvitationRecipients recipients;
};

TEST_F(RecipientsTest, BoxBecomesToRows)
{
    host.addresses = u"ann@example.org; bob@example.org";
    recipients.FillRecipientTable();
    ASSERT_EQ(recipients.Recipients.Count(), 2);
    EXPECT_EQ(recipients.Recipients.Row(0).displayName, "ann@example.org");
    // The split happens at the semicolon and keeps the space after it, so the second row's name is
    // expected to start with a space.
    EXPECT_EQ(recipients.Recipients.Row(1).displayName, " bob@example.org");
    EXPECT_EQ(recipients.Recipients.Row(1).recipientType, kRecipientTo);
}

TEST_F(RecipientsTest, PeopleFirstThenListsExpandedOrNot)
{
    // Each case pairs the answer given to the expand question with the box text expected
    // afterwards.
    const struct {
        bool expand;
        const char16_t *box;
    } cases[] = {
        {false, u"Ann Lee; Bob; Team; "},
        {true, u"Ann Lee; Bob; Cy Dee; Di (di@example.org); "},
    };
    for (const auto &c : cases) {
        recipients.Recipients.Clear();
        recipients.Recipients.Add(Person("Ann Lee", "ann@example.org"));
        recipients.Recipients.Add(List("Team", {}));
        recipients.Recipients.Add(Person("Bob (not an address)", "bob@example.org"));
        recipients.Recipients.Add(Person("Cc Person", "cc@example.org", kRecipientCc));
        // One answer is queued per pass, and the recorded questions are cleared so that the check
        // below sees only this pass's single question, which is asked whichever answer is given.
        host.answers = {c.expand};
        host.questions.clear();
        recipients.FillAddressMemo();
        EXPECT_EQ(host.addresses, c.box);
        EXPECT_EQ(host.questions,
                  std::vector<std::string>{"Expand lists: Would you like to expand your lists?"});
    }
}

TEST_F(RecipientsTest, OtherMailClientsWriteAddresses)
{
    // With the MAPI transport, the box gets each row's address, or its display name when the
    // address is empty. No question about lists is asked.
    host.settings.MailTransport = mtMapi;
    recipients.Recipients.Add(Person("Ann Lee", "ann@example.org"));
    recipients.Recipients.Add(Person("Typed Name", ""));
    recipients.FillAddressMemo();
    EXPECT_EQ(host.addresses, u"ann@example.org; Typed Name; ");
    EXPECT_TRUE(host.questions.empty());
}

TEST_F(RecipientsTest, AddressBookPicksIntoTheBox)
{
    host.settings.SendIndividually = false;
    host.settings.SendAsBcc = true;
    host.addresses = u"bob@example.org";
    AddressDialogSettings seen;
    // Stands in for the address dialog: it keeps the settings it was shown and picks the book's
    // first entry, Ann Lee.
    session.SetAddressPicker([&](const std::vector<MailRecipient> &book, MailRecipientTable &table,
                                 const AddressDialogSettings &settings) {
        seen = settings;
        table.Add(book[0]);
        return true;
    });
    // For a single Bcc message, the dialog is expected to show one well captioned BCC whose type
    // is still To. The picked name is appended after the text already in the box, and the
    // invitation page is shown.
    recipients.aAddressBookExecute();
    EXPECT_EQ(seen.caption, "Select questionnaire recipients");
    EXPECT_EQ(seen.wellsTitle, "Send to...");
    EXPECT_EQ(seen.wellCaptions, std::vector<std::string>{"BCC"});
    EXPECT_EQ(seen.wellTypes, std::vector<int>{kRecipientTo});
    EXPECT_EQ(host.addresses, u"bob@example.org; Ann Lee; ");
    EXPECT_EQ(host.pages, std::vector<TEditorPage>{TEditorPage::Invitation});
}

TEST_F(RecipientsTest, AddressBookFailureLeavesTheBox)
{
    host.addresses = u"bob@example.org";
    recipients.aAddressBookExecute();  // no picker installed: the session raises
    EXPECT_EQ(host.addresses, u"bob@example.org");
    ASSERT_EQ(host.errors.size(), 1u);
    // The one error must start with the load message and must also carry the hint about support.
    EXPECT_EQ(host.errors[0].rfind("Could not load the MAPI address book.", 0), 0u);
    EXPECT_NE(host.errors[0].find("may not support the MAPI address book"), std::string::npos);
}

TEST_F(RecipientsTest, CheckNamesResolvesForTheMailClient)
{
    // The lower-case "ann lee" is expected back in the book's spelling, the plain address passes
    // through unchanged, and each entry is followed by "; ".
    host.addresses = u"ann lee; bob@example.org";
    recipients.aCheckNamesExecute();
    EXPECT_EQ(host.addresses, u"Ann Lee; bob@example.org; ");
    // A name the book cannot resolve makes the check throw EMailError instead of reporting it.
    host.addresses = u"Nobody";
    EXPECT_THROW(recipients.aCheckNamesExecute(), EMailError);
}

TEST_F(RecipientsTest, CheckNamesForSmtpOnlyReports)
{
    // With SMTP the check only reports. The bad entry is named in a single error, and the box is
    // left exactly as typed, without a trailing separator.
    host.settings.MailTransport = mtSmtp;
    host.addresses = u"ok@example.org; nope";
    recipients.aCheckNamesExecute();
    EXPECT_EQ(host.errors, std::vector<std::string>{"Name check failed. The following error was "
                                                    "returned: \r\nnope is not a valid e-mail "
                                                    "address.\r\n"});
    EXPECT_EQ(host.addresses, u"ok@example.org; nope");
}

}  // namespace
