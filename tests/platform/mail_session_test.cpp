/*
 * Tests the vCard address book reader and saver, name resolution and dialogs on an in-memory
 * session, and a maildir session that sends mail through an external command. Reader and saver are
 * always checked together: each saved text is read back and compared entry by entry, in fixed
 * cases and in randomly assembled files. The maildir fixture writes a shell script into a
 * temporary directory that records its arguments in "args" and its standard input in "input". A
 * file named "fail" makes that script refuse. Tests then inspect those files and count the regular
 * files in Outbox/new and Sent/cur.
 */
#include "platform/mail_session.h"

#include "tests/support/german_locale.h"
#include "tests/support/mail_people.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <iterator>
#include <random>
#include <sys/stat.h>

namespace fs = std::filesystem;
using ::testing::AnyOf;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Four cards in a fixed order that later tests index into: a 4.0 person, a 3.0 person with only N
// and two EMAIL lines (one marked pref), a 3.0 card whose FN continues on a line beginning with a
// blank, and a 4.0 group at index 3. The group's members are one card named by urn:uuid and one
// outside address named by mailto. Every line ends in CRLF.
const char kBook[] =
    "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:ann\r\nFN:Ann Archer\r\nEMAIL:ann@example.com\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bob\r\nN:Baker;Bob;;;\r\nEMAIL;TYPE=work:bob@work.example\r\n"
    "EMAIL;TYPE=pref:bob@example.com\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann2\r\nFN:Annette Long\r\n wood\r\nEMAIL:annette@example.com\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:team\r\nKIND:group\r\nFN:Team\r\nMEMBER:urn:uuid:ann\r\n"
    "MEMBER:mailto:guest@example.org\r\nEND:VCARD\r\n";

}  // namespace

TEST(VCardAddressBook, ReadsPeopleAndGroups)
{
    // One entry comes back per card, in file order, with the group card included.
    std::vector<MailRecipient> book = ReadVCardAddressBook(kBook);
    ASSERT_EQ(book.size(), 4u);
    EXPECT_EQ(book[0].displayName, "Ann Archer");
    EXPECT_EQ(book[1].displayName, "Bob Baker");               // from N when FN is missing
    EXPECT_EQ(book[1].emailAddress, "bob@example.com");         // the preferred address wins
    EXPECT_EQ(book[2].displayName, "Annette Longwood");         // folded line joined
    // The group's urn:uuid:ann member is looked up in the book and takes that card's address,
    // while the mailto member keeps its own address.
    EXPECT_EQ(book[3].displayType, kDisplayDistList);
    ASSERT_EQ(book[3].members.size(), 2u);
    EXPECT_EQ(book[3].members[0].emailAddress, "ann@example.com");
    EXPECT_EQ(book[3].members[1].emailAddress, "guest@example.org");
}

// Editing one person touches that person's name and address only; the rest of the file, other
// cards and the card's other lines, stays as the user's address book program wrote it.
TEST(VCardAddressBook, SavingAnEntryChangesOnlyThatEntry)
{
    // An id of the form "vcard:0" picks the first card by position, even though that card has a
    // UID. An id that matches no card adds a new card.
    struct Case {
        const char *name;
        std::string id, newName, newAddress;
        std::vector<std::string> kept;     // text that must still be there
        std::vector<std::string> gone;     // text that must have been replaced
        int index;                         // where the entry reads back
    };
    // ByUid checks that the saver adds an FN line because Bob's card had none, keeps the N and
    // work EMAIL lines, and rewrites only the pref EMAIL. ByIndexWithoutUid shows that a comma or
    // semicolon in the name is written with a backslash before it. BackslashInName shows that a
    // backslash is doubled.
    const Case cases[] = {
        {"ByUid", "bob", "Robert Baker", "rob@example.com",
         {"N:Baker;Bob;;;", "EMAIL;TYPE=work:bob@work.example", "EMAIL;TYPE=pref:rob@example.com",
          "FN:Robert Baker", "FN:Ann Archer\r\nEMAIL:ann@example.com"},
         {"bob@example.com"}, 1},
        {"FoldedName", "ann2", "Annette Long", "annette@example.com",
         {"FN:Annette Long\r\nEMAIL:annette@example.com"}, {" wood"}, 2},
        {"ByIndexWithoutUid", "vcard:0", "Ann, the Archer; Jr", "ann@example.com",
         {"FN:Ann\\, the Archer\\; Jr"}, {"FN:Ann Archer"}, 0},
        {"BackslashInName", "bob", "Bob \\ Baker", "bob@example.com", {"FN:Bob \\\\ Baker"}, {}, 1},
        {"New", "urn:uuid:new", "Zo\xC3\xA9 Martin", "zoe@example.fr",
         {"END:VCARD\r\nBEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:new\r\nFN:Zo\xC3\xA9 Martin\r\n"
          "EMAIL:zoe@example.fr\r\nEND:VCARD\r\n", "MEMBER:mailto:guest@example.org"},
         {}, 4},
    };
    for (const Case &c : cases) {
        MailRecipient entry = Person(c.newName, c.newAddress);
        entry.entryId = c.id;
        // The saver takes the whole file text and returns the whole new text; it writes to no
        // file.
        const std::string saved = SaveVCardEntry(kBook, entry);
        for (const std::string &k : c.kept) EXPECT_THAT(saved, HasSubstr(k)) << c.name;
        for (const std::string &g : c.gone) EXPECT_THAT(saved, Not(HasSubstr(g))) << c.name;
        // Reading the saved text back shows whether the saver wrote where the reader looks. Text
        // matches alone would not show this.
        const std::vector<MailRecipient> book = ReadVCardAddressBook(saved);
        ASSERT_GT(book.size(), static_cast<size_t>(c.index)) << c.name;
        EXPECT_EQ(book[static_cast<size_t>(c.index)].displayName, c.newName) << c.name;
        EXPECT_EQ(book[static_cast<size_t>(c.index)].emailAddress, c.newAddress) << c.name;
        // Only the "New" case adds a card: the appended card comes after the group, so the book
        // grows from 4 to 5.
        EXPECT_EQ(book.size(), c.id == "urn:uuid:new" ? 5u : 4u) << c.name;
    }
}

// Read, edit one person, save, read again: the reader and the saver must agree on where each
// card and each property is, however oddly the file is written, or the save lands on another
// card (or on none) without a word. Only the edited person may change, and every line the edit
// does not replace stays byte for byte as it was.
TEST(VCardAddressBook, EditRoundTripChangesOnlyTheEditedPerson)
{
    struct Case {
        const char *name;
        std::string before;
        std::string edited;    // the name the user picked to edit, as the book shows it
        std::string after;     // the whole file after saving "Rob" <rob@x.org>
    };
    // This well-formed card follows or precedes each odd one, so every case also checks that a
    // neighbouring card survives unchanged.
    const std::string cid = "BEGIN:VCARD\nFN:Cid\nEMAIL:cid@x.org\nEND:VCARD\n";
    // These cases show how reader and saver agree. A BEGIN inside an open card starts a new card.
    // A card with no END still counts, and the new FN line goes after its last line with a line
    // end added. The later of two FN lines is the one read and replaced. Lines "FN" and "FN :" are
    // not name lines, so N gives the name and a fresh FN goes before END. A folded BEGIN still
    // opens a card and stays folded. A folded EMAIL is written back unfolded. New lines copy the
    // card's own CRLF ending.
    const Case cases[] = {
        {"BeginInsideAnOpenCard",
         "BEGIN:VCARD\nFN:Ann\nBEGIN:VCARD\nFN:Bob\nEMAIL:bob@x.org\nEND:VCARD\n" + cid, "Bob",
         "BEGIN:VCARD\nFN:Ann\nBEGIN:VCARD\nFN:Rob\nEMAIL:rob@x.org\nEND:VCARD\n" + cid},
        {"CardWithoutEnd", cid + "BEGIN:VCARD\nN:Baker;Bob\nEMAIL:bob@x.org", "Bob Baker",
         cid + "BEGIN:VCARD\nN:Baker;Bob\nEMAIL:rob@x.org\nFN:Rob\n"},
        {"TwoNameLines", "BEGIN:VCARD\nFN:Robert\nFN:Bob\nEMAIL:bob@x.org\nEND:VCARD\n" + cid, "Bob",
         "BEGIN:VCARD\nFN:Robert\nFN:Rob\nEMAIL:rob@x.org\nEND:VCARD\n" + cid},
        {"FoldedPropertyName", "BEGIN:VCARD\nFN:Bob\nEM\n AIL;TYPE=home:bob@x.org\nEND:VCARD\n" + cid, "Bob",
         "BEGIN:VCARD\nFN:Rob\nEMAIL;TYPE=home:rob@x.org\nEND:VCARD\n" + cid},
        {"NameLinesWithoutColonOrWithBlanks",
         "BEGIN:VCARD\nFN\nFN :Robert\nN:Baker;Bob\nEMAIL:bob@x.org\nEND:VCARD\n" + cid, "Bob Baker",
         "BEGIN:VCARD\nFN\nFN :Robert\nN:Baker;Bob\nEMAIL:rob@x.org\nFN:Rob\nEND:VCARD\n" + cid},
        {"FoldedBegin", cid + "BEGIN:VC\n ARD\nFN:Bob\nEMAIL:bob@x.org\nEND:VCARD\n", "Bob",
         cid + "BEGIN:VC\n ARD\nFN:Rob\nEMAIL:rob@x.org\nEND:VCARD\n"},
        {"TwoCardsWithOneUid",
         "BEGIN:VCARD\nUID:u1\nFN:Ann\nEMAIL:ann@x.org\nEND:VCARD\nBEGIN:VCARD\nUID:u1\nFN:Bob\nEMAIL:bob@x.org\nEND:VCARD\n",
         "Bob",
         "BEGIN:VCARD\nUID:u1\nFN:Ann\nEMAIL:ann@x.org\nEND:VCARD\nBEGIN:VCARD\nUID:u1\nFN:Rob\nEMAIL:rob@x.org\nEND:VCARD\n"},
        {"LineEndsAsWritten", "BEGIN:VCARD\r\nFN:Bob\r\nEND:VCARD\r\n" + cid + "\n\n", "Bob",
         "BEGIN:VCARD\r\nFN:Rob\r\nEMAIL:rob@x.org\r\nEND:VCARD\r\n" + cid + "\n\n"},
    };
    for (const Case &c : cases) {
        const std::vector<MailRecipient> before = ReadVCardAddressBook(c.before);
        // The entry is found by the name the book shows, the way a user would pick it from a list.
        const auto edited = std::find_if(before.begin(), before.end(),
                                         [&](const MailRecipient &r) { return r.displayName == c.edited; });
        ASSERT_NE(edited, before.end()) << c.name;
        // Copying the read entry keeps its entryId, which is what the saver uses to find the card
        // to change.
        MailRecipient entry = *edited;
        entry.displayName = "Rob";
        entry.emailAddress = "rob@x.org";
        const std::string saved = SaveVCardEntry(c.before, entry);
        EXPECT_EQ(saved, c.after) << c.name;

        const std::vector<MailRecipient> after = ReadVCardAddressBook(saved);
        ASSERT_EQ(after.size(), before.size()) << c.name;
        for (size_t i = 0; i < before.size(); ++i) {
            // Compares the loop index with the found entry's position in the book.
            const bool isEdited = static_cast<long>(i) == edited - before.begin();
            // Ids must survive the save. In TwoCardsWithOneUid this also shows the edit did not
            // move onto the first card sharing UID u1.
            EXPECT_EQ(after[i].entryId, before[i].entryId) << c.name << " " << i;
            EXPECT_EQ(after[i].displayName, isEdited ? "Rob" : before[i].displayName) << c.name << " " << i;
            EXPECT_EQ(after[i].emailAddress, isEdited ? "rob@x.org" : before[i].emailAddress) << c.name << " " << i;
        }
    }
}

// The same round trip over many small files put together at random from the odd pieces address
// books hold, so that reader and saver are held to one parse beyond the cases above.
TEST(VCardAddressBook, EditRoundTripHoldsForOddFiles)
{
    // The pieces include lowercase and grouped property names, empty values, tab and blank
    // continuations, and BEGIN and END split across folded lines. They also include an empty line,
    // escaped characters and a group card.
    const char *const pieces[] = {"BEGIN:VCARD", "END:VCARD", "FN:Ann", "FN:", "fn:Bea", "N:Cole;Cid", "FN",
                                  "FN :Dan", "EMAIL:a@x.org", "EMAIL;TYPE=pref:b@x.org", "EMAIL:", "item1.EMAIL:c@x.org",
                                  "UID:u1", "UID:vcard:0", " continued", "\tx", "BEGIN:VC", " ARD", "END:VC",
                                  " ARD", "", "X-NOTE:a;b\\,c", "F", " N:Eve", "KIND:group", "MEMBER:urn:uuid:u1"};
    const char *const ends[] = {"\n", "\r\n"};
    // The fixed seed makes every run build the same 20,000 files, so a failure can be reproduced.
    std::mt19937 random(20261212);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Each file has from 0 to 13 lines.
        const int lines = static_cast<int>(random() % 14);
        for (int i = 0; i < lines; ++i)
            text += std::string(pieces[random() % std::size(pieces)]) + ends[random() % 2];
        // Dropping one character from a CRLF ending leaves a bare CR, so "FN:Ann\r\n" becomes
        // "FN:Ann\r". A plain LF ending disappears entirely.
        if (random() % 4 == 0 && !text.empty())
            text.pop_back();  // a last line without its line end
        const std::vector<MailRecipient> before = ReadVCardAddressBook(text);
        // Each person is edited separately against the original text; edits do not build on one
        // another.
        for (size_t edited = 0; edited < before.size(); ++edited) {
            // Only people are edited; group cards are still compared as bystanders.
            if (before[edited].displayType != kDisplayUser)
                continue;
            MailRecipient entry = before[edited];
            entry.displayName = "Rob";
            entry.emailAddress = "rob@x.org";
            const std::vector<MailRecipient> after = ReadVCardAddressBook(SaveVCardEntry(text, entry));
            // The whole generated file is printed on failure so the case can be rebuilt by hand.
            ASSERT_EQ(after.size(), before.size()) << text;
            for (size_t i = 0; i < before.size(); ++i) {
                EXPECT_EQ(after[i].entryId, before[i].entryId) << text;
                EXPECT_EQ(after[i].displayName, i == edited ? "Rob" : before[i].displayName) << text;
                EXPECT_EQ(after[i].emailAddress, i == edited ? "rob@x.org" : before[i].emailAddress) << text;
            }
        }
    }
}

TEST(MailSessionResolve, ResolvesAgainstTheAddressBook)
{
    struct Case {
        const char *typed;
        const char *name;
        const char *address;
    } cases[] = {
        {"carl@example.net", "carl@example.net", "carl@example.net"},
        {"Carl Cole (carl@example.net)", "Carl Cole", "carl@example.net"},
        {" ann archer", "Ann Archer", "ann@example.com"},       // blank kept from the memo, any case
        {"BOB@example.com", "Bob Baker", "bob@example.com"},
        {"Annette", "Annette Longwood", "annette@example.com"},  // unique beginning
    };
    // The book text is parsed once and handed to the session as its list of entries.
    MemoryMailSession session(ReadVCardAddressBook(kBook));
    for (const Case &c : cases) {
        MailRecipientTable table;
        // The typed text goes in as Bcc, so the check below shows that resolving keeps the row's
        // recipient type.
        table.Add(c.typed, kRecipientBcc);
        // "tavlo" is the caption passed to ResolveNames.
        session.ResolveNames(table, "tavlo");
        // The cases show five ways a name resolves. A bare address keeps itself as the name. "Name
        // (address)" is split into its two parts. A full name matches in any case and with a
        // leading blank. An address matches in any case and yields the book's name and stored
        // spelling. A unique start of a name matches one entry.
        ASSERT_TRUE(table.IsResolved()) << c.typed;
        EXPECT_EQ(table.Row(0).displayName, c.name) << c.typed;
        EXPECT_EQ(table.Row(0).emailAddress, c.address) << c.typed;
        EXPECT_EQ(table.Row(0).recipientType, kRecipientBcc) << c.typed;
    }
}

TEST(MailSessionResolve, UnknownAndAmbiguousNamesRaiseWithTheirSource)
{
    MemoryMailSession session(ReadVCardAddressBook(kBook));
    // Returns the error's source, or "resolved" when nothing was thrown.
    auto sourceOf = [&](const std::string &typed) {
        MailRecipientTable table;
        table.Add(typed, kRecipientTo);
        try {
            session.ResolveNames(table, "tavlo");
        } catch (const EMailError &e) {
            return e.Source();
        }
        return std::string("resolved");
    };
    EXPECT_EQ(sourceOf("Zed"), kMailUnknownRecipient);
    EXPECT_EQ(sourceOf("Ann"), kMailUnknownRecipient);  // two entries begin so, and no one to ask

    std::string askedCaption;
    // The chooser receives the matches and the caption. Returning -1 cancels: "Ann" matches two
    // entries, so this chooser cancels and the error's source becomes kMailUserCancel.
    session.SetNameChooser([&](const std::string &, const std::vector<MailRecipient> &matches,
                               const std::string &caption) {
        askedCaption = caption;
        return matches.size() == 2 ? -1 : 0;
    });
    EXPECT_EQ(sourceOf("Ann"), kMailUserCancel);
    EXPECT_EQ(askedCaption, "tavlo");

    // Returning 1 picks the second match. Lowercase "ann" matches Ann Archer, then Annette
    // Longwood, in book order, so index 1 gives Annette.
    session.SetNameChooser([](const std::string &, const std::vector<MailRecipient> &, const std::string &) { return 1; });
    MailRecipientTable table;
    table.Add("ann", kRecipientTo);
    session.ResolveNames(table, "tavlo");
    EXPECT_EQ(table.Row(0).displayName, "Annette Longwood");
}

TEST(MailSessionAddressDialog, BeforeDialogCallbackFillsSettings)
{
    MemoryMailSession session;
    MailRecipientTable table;
    // The dialog throws when no picker has been installed.
    EXPECT_THROW(session.AddressDialog(table, "Pick"), EMailError);  // no dialog installed

    // This callback runs before the picker and may change the settings the picker receives.
    session.SetBeforeAddressDialog([](AddressDialogSettings &s) { s.wellCaptions = {"BCC"}; });
    AddressDialogSettings seen;
    session.SetAddressPicker([&](const std::vector<MailRecipient> &, MailRecipientTable &t,
                                 const AddressDialogSettings &s) {
        seen = s;
        t.Add(Person("Ann", "ann@example.com"));
        return true;
    });
    EXPECT_TRUE(session.AddressDialog(table, "Select questionnaire recipients"));
    EXPECT_EQ(seen.caption, "Select questionnaire recipients");
    // The callback never set wellsTitle, so "Send to..." comes from the session's own defaults.
    // The caption is the one passed to AddressDialog.
    EXPECT_EQ(seen.wellsTitle, "Send to...");
    EXPECT_THAT(seen.wellCaptions, ElementsAre("BCC"));
    // The row the picker added lands in the caller's table.
    EXPECT_EQ(table.Count(), 1);
}

TEST(MailSessionLists, MembersByEntryId)
{
    MemoryMailSession session(ReadVCardAddressBook(kBook));
    // Members are looked up by the list's entryId and come back with names taken from the book.
    std::vector<MailRecipient> members = session.ListMembers("team");
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].displayName, "Ann Archer");
    EXPECT_THROW(session.ListMembers("ann"), EMailError);  // a person, not a list
}

TEST(MemoryMailSession, RecordsAndFailsOnRequest)
{
    MemoryMailSession session;
    MailMessage message;
    message.recipients = {Person("Ann", "ann@example.com")};
    // Submitting before Logon throws.
    EXPECT_THROW(session.SubmitMessage(message), EMailError);  // not logged on
    session.Logon();
    // The next submit throws with this text. The following one succeeds, and only that one is
    // recorded in sent.
    session.failNextSubmit = "disk full";
    EXPECT_THROW(session.SubmitMessage(message), EMailError);
    session.SubmitMessage(message);
    EXPECT_EQ(session.sent.size(), 1u);
}

// A stand-in for sendmail: records its arguments and its input, and fails when asked.
class MaildirSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        script = dir.file("fake-sendmail");
        // The script writes each argument on its own line to "args" and its input to "input".
        // While "fail" exists, it prints "relay refused" and exits with status 75.
        WriteFileBytes(script,
                       "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                       "cat > \"$(dirname \"$0\")/input\"\n"
                       "if [ -e \"$(dirname \"$0\")/fail\" ]; then echo 'relay refused' >&2; exit 75; fi\n");
        // Without the owner's execute bit the session could not run the script.
        chmod(script.c_str(), 0700);
        config.mailFolder = dir.file("mail");
        config.addressBookFile = dir.file("contacts.vcf");
        config.fromAddress = "Sam Sender <sam@example.com>";
        // The session adds the recipient addresses after these arguments, as the expected contents
        // of "args" show.
        config.sendmailCommand = {script, "-i", "--"};
        // The book file starts as kBook, so a session that has logged on holds four entries.
        WriteFileBytes(config.addressBookFile, kBook);
    }
    // Logs on and sends a short message to one person; what the mail program was given is in
    // the file "input".
    void SendToAnn()
    {
        // Each call uses a fresh session built from the fixture's config.
        MaildirMailSession session(config);
        session.Logon();
        MailMessage message;
        message.subject = "Results";
        message.htmlBody = "<p>Hi</p>";
        message.recipients = {Person("Ann Archer", "ann@example.com")};
        session.SubmitMessage(message);
    }
    int Count(const std::string &folder)
    {
        int n = 0;
        // Only regular files are counted, so subfolders such as tmp or cur inside a folder add
        // nothing.
        for (auto &e : fs::directory_iterator(dir.path() / "mail" / folder)) n += e.is_regular_file();
        return n;
    }

    TempDir dir;
    std::string script;
    MailSessionConfig config;
};

TEST_F(MaildirSessionTest, SavedEntriesAreInTheFileAndTheBook)
{
    MaildirMailSession session(config);
    session.Logon();
    // A save that never finished left its temporary file, readable and writable by anyone.
    WriteFileBytes(config.addressBookFile + ".tmp", "left over");
    ASSERT_EQ(chmod((config.addressBookFile + ".tmp").c_str(), 0666), 0);
    MailRecipient entry = Person("Zo\xC3\xA9 Martin", "zoe@example.fr");
    // An empty id makes the save add a new card. The generated urn:uuid id is written back into
    // the entry that was passed in.
    entry.entryId.clear();
    session.SaveAddressBookEntry(entry);
    EXPECT_EQ(entry.entryId.rfind("urn:uuid:", 0), 0u);
    ASSERT_EQ(session.AddressBook().size(), 5u);
    EXPECT_EQ(session.AddressBook()[4].entryId, entry.entryId);
    // The book ends up readable and writable by the owner only, even though the left-over 0666
    // temporary file was in the way.
    EXPECT_EQ(fs::status(config.addressBookFile).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // A second session rereads the file, which shows that the entry reached disk and not just the
    // first session's memory.
    MaildirMailSession again(config);  // what the next start reads
    again.Logon();
    ASSERT_EQ(again.AddressBook().size(), 5u);
    EXPECT_EQ(again.AddressBook()[4].emailAddress, "zoe@example.fr");

    // A bad address is refused and the file stays as it was.
    const std::string before = ReadFileBytes(config.addressBookFile);
    MailRecipient bad = Person("Nobody", "not an address");
    // An address that is not an address throws, and the file's bytes do not change.
    EXPECT_THROW(session.SaveAddressBookEntry(bad), EMailError);
    EXPECT_EQ(ReadFileBytes(config.addressBookFile), before);
}

// An address book is the user's own file, but nothing stops it from being huge or from lists that
// name each other many times over; such a book is refused with a message and left as it is.
TEST_F(MaildirSessionTest, OversizedAddressBooksAreRefusedAndLeftAlone)
{
    // The entry count works out as 20 + 400 + 8,000 + 160,000 = 168,420.
    std::string nested;  // four lists, each naming the next twenty times: 168,420 entries in all
    for (int level = 0; level < 4; ++level) {
        nested += "BEGIN:VCARD\nKIND:group\nUID:g" + std::to_string(level) + "\nFN:Group " + std::to_string(level) + "\n";
        for (int k = 0; k < 20; ++k)
            nested += level < 3 ? "MEMBER:urn:uuid:g" + std::to_string(level + 1) + "\n"
                                : "MEMBER:mailto:p" + std::to_string(k) + "@x.org\n";
        nested += "END:VCARD\n";
    }
    // 16u << 20 is 16,777,216 newlines, which alone pushes the file past 16 MB.
    const std::string large = std::string(kBook) + std::string(16u << 20, '\n');
    for (const std::string &text : {nested, large}) {
        WriteFileBytes(config.addressBookFile, text);
        MaildirMailSession session(config);
        try {
            session.Logon();
            ADD_FAILURE() << "the book was read";
        } catch (const EMailError &e) {
            // Either refusal passes: the nested book fails on its member count, the large one on
            // its size.
            EXPECT_THAT(e.what(), AnyOf(HasSubstr("members"), HasSubstr("larger than 16 MB")));
        }
        MailRecipient entry = Person("Zoe", "zoe@example.fr");
        entry.entryId.clear();
        // After Logon has failed, saving an entry also throws and leaves the file alone.
        EXPECT_THROW(session.SaveAddressBookEntry(entry), EMailError);
        EXPECT_TRUE(ReadFileBytes(config.addressBookFile) == text);  // unchanged (too large to print)
    }
}

TEST_F(MaildirSessionTest, SubmitSendsToEveryAddressAndKeepsACopy)
{
    MaildirMailSession session(config);
    session.Logon();
    EXPECT_EQ(session.AddressBook().size(), 4u);
    MailMessage message;
    // A CR LF inside the subject must not start a header line of its own.
    message.subject = "Results\r\nBcc: evil@example.com";
    message.htmlBody = "<p>Hi</p>";
    MailRecipient bcc = Person("Hidden", "hidden@example.com");
    bcc.recipientType = kRecipientBcc;
    // The group goes in as Cc, and its members are what reach the mail program.
    MailRecipient team = session.AddressBook()[3];
    team.recipientType = kRecipientCc;
    message.recipients = {Person("Ann Archer", "ann@example.com"), team, bcc};
    session.SubmitMessage(message);

    // Ann appears both as To and as a team member but is passed once. Then come guest from the
    // group and the Bcc address, in that order.
    EXPECT_EQ(ReadFileBytes(dir.file("args")),
              "-i\n--\nann@example.com\nguest@example.org\nhidden@example.com\n");
    std::string input = ReadFileBytes(dir.file("input"));
    // Display names in headers are written in double quotes.
    EXPECT_THAT(input, HasSubstr("From: \"Sam Sender\" <sam@example.com>\n"));
    EXPECT_THAT(input, HasSubstr("To: \"Ann Archer\" <ann@example.com>\n"));
    // The CR and the LF each became a blank, which leaves two blanks after "Results".
    EXPECT_THAT(input, HasSubstr("Subject: Results  Bcc: evil@example.com\n"));  // no header of its own
    // The Bcc address reaches the mail program only as an argument and never in the message text.
    EXPECT_THAT(input, Not(HasSubstr("hidden@example.com")));
    EXPECT_THAT(input, HasSubstr("PHA+SGk8L3A+\n"));  // the body, base64
    // After a successful send the outbox holds nothing and one copy sits in Sent/cur.
    EXPECT_EQ(Count("Outbox/new"), 0);
    EXPECT_EQ(Count("Sent/cur"), 1);
}

// The program runs under the user's locale; what goes on the wire must not follow it.
TEST_F(MaildirSessionTest, TheDateHeaderIsInEnglishWhateverTheLocale)
{
    // Only LC_TIME is switched, the part that controls day and month names.
    const GermanLocale german(LC_TIME);
    ASSERT_TRUE(german.Ok()) << "no German locale could be made (Debian's \"locales\" missing?)";
    SendToAnn();
    // Requires English day and month names and a numeric zone offset in the Date line.
    EXPECT_THAT(ReadFileBytes(dir.file("input")),
                ContainsRegex("\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
                              "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
                              "[0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}\n"));
}

TEST_F(MaildirSessionTest, CopiesOfSentMailArePrivateToTheUser)
{
    // The umask is set to 022 before sending, so the file permissions checked below come from the
    // session and not from the umask.
    const mode_t previous = ::umask(022); // the usual one, which leaves new files readable by all
    SendToAnn();
    ::umask(previous);

    ASSERT_EQ(Count("Sent/cur"), 1);
    const auto others = fs::perms::group_all | fs::perms::others_all;
    // Every file and folder under mail must lack all group and other permission bits. The
    // recursive iterator skips the root, so the mail folder is checked separately below.
    for (const auto &entry : fs::recursive_directory_iterator(dir.path() / "mail"))
        EXPECT_EQ(entry.status().permissions() & others, fs::perms::none) << entry.path();
    EXPECT_EQ(fs::status(dir.path() / "mail").permissions() & others, fs::perms::none);
}

TEST_F(MaildirSessionTest, FailedSubmissionLeavesNothingToSendLater)
{
    MaildirMailSession session(config);
    session.Logon();
    MailMessage message;
    message.recipients = {Person("Ann", "ann@example.com")};
    // While this file exists, the script exits with status 75.
    WriteFileBytes(dir.file("fail"), "");
    try {
        session.SubmitMessage(message);
        FAIL() << "a refused message must be reported";
    } catch (const EMailError &e) {
        // The script's error output is carried into the error message.
        EXPECT_THAT(e.what(), HasSubstr("relay refused"));
    }
    MailRecipient nameOnly;
    nameOnly.displayName = "Nobody in particular";
    // A recipient with a name but no address is refused with kMailUnknownRecipient.
    message.recipients = {nameOnly};
    try {
        session.SubmitMessage(message);
        FAIL() << "a recipient without an address must be reported";
    } catch (const EMailError &e) {
        EXPECT_EQ(e.Source(), kMailUnknownRecipient);
    }
    // Neither failed attempt leaves a queued copy or a sent copy behind.
    EXPECT_EQ(Count("Outbox/new"), 0);
    EXPECT_EQ(Count("Sent/cur"), 0);

    config.sendmailCommand = {dir.file("no-such-command")};
    MaildirMailSession broken(config);
    broken.Logon();
    message.recipients = {Person("Ann", "ann@example.com")};
    // Logon succeeds with a command that does not exist; the failure surfaces only when a message
    // is submitted.
    EXPECT_THROW(broken.SubmitMessage(message), EMailError);
}

TEST_F(MaildirSessionTest, FlushDeliversWhatAnEarlierRunLeftInTheOutbox)
{
    MaildirMailSession session(config);
    session.Logon();
    MailMessage message;
    MailRecipient bcc = Person("Hidden", "hidden@example.com");
    bcc.recipientType = kRecipientBcc;
    message.recipients = {Person("Ann", "ann@example.com"), bcc};
    // The formatted message is put into Outbox/new as if an earlier run had queued it and stopped.
    WriteFileBytes(dir.file("mail/Outbox/new/left.tavlo"), session.FormatMessage(message));

    session.FlushQueues();
    // The Bcc address from the queued message still reaches the arguments, while the input given
    // to the mail program carries no Bcc header.
    EXPECT_EQ(ReadFileBytes(dir.file("args")), "-i\n--\nann@example.com\nhidden@example.com\n");
    EXPECT_THAT(ReadFileBytes(dir.file("input")), Not(HasSubstr("Bcc:")));
    // A delivered queued message is moved out of Outbox/new into Sent/cur.
    EXPECT_EQ(Count("Outbox/new"), 0);
    EXPECT_EQ(Count("Sent/cur"), 1);
}
