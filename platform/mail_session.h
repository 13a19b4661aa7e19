#pragma once
// MailSession: the program's link to the user's mail set-up, for the mail transports that do not
// talk SMTP themselves. It offers an address book (read from a vCard file), name resolution,
// recipient tables, an Outbox and a Sent folder (Maildir), and submission through a
// sendmail-compatible command. MemoryMailSession stands in for it in tests.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"

// Error sources the windows tell apart (the rest are just shown).
inline constexpr const char *kMailUserCancel = "EMAPI_USER_CANCEL";
inline constexpr const char *kMailUnknownRecipient = "EMAPI_UNKNOWN_RECIPIENT";

// A failed mail operation; Source() names the kind of failure (see the constants above).
class EMailError : public Exception {
public:
    EMailError(const std::string &message, const std::string &source = {})
        : Exception(message), m_source(source) {}
    const std::string &Source() const { return m_source; }

private:
    std::string m_source;
};

// Recipient kinds, as the mail windows number them.
enum : int { kRecipientTo = 1, kRecipientCc = 2, kRecipientBcc = 3 };
// Display types of address-book entries: a person, or a (private) distribution list.
enum : int { kDisplayUser = 0, kDisplayDistList = 1, kDisplayPrivateDistList = 5 };

// One row of a recipient table, or one entry of the address book. Text is UTF-8.
struct MailRecipient {
    std::string displayName;
    std::string emailAddress;  // empty until resolved (or for lists)
    std::string smtpAddress;   // same as emailAddress for this layer; kept for callers that ask
    int recipientType = kRecipientTo;
    int displayType = kDisplayUser;
    std::string entryId;       // address-book identity; empty for names typed by the user
    bool resolved = false;
    std::vector<MailRecipient> members;  // a distribution list's entries, in list order
};

// A list of recipients with a cursor-free, index-based interface.
class MailRecipientTable {
public:
    void Clear() { m_rows.clear(); }
    // Adds an unresolved row holding `name` exactly as given.
    void Add(const std::string &name, int recipientType);
    void Add(const MailRecipient &row) { m_rows.push_back(row); }
    int Count() const { return static_cast<int>(m_rows.size()); }
    MailRecipient &Row(int index) { return m_rows.at(static_cast<size_t>(index)); }
    const MailRecipient &Row(int index) const { return m_rows.at(static_cast<size_t>(index)); }
    // True when every row is resolved (an empty table too).
    bool IsResolved() const;
    std::vector<MailRecipient> &Rows() { return m_rows; }
    const std::vector<MailRecipient> &Rows() const { return m_rows; }

private:
    std::vector<MailRecipient> m_rows;
};

// How recipients join a message: replace those it has, or add to them.
enum class RecipientMode { Replace = 0, Add = 2 };

// A message to submit: subject, HTML body and recipients (UTF-8).
struct MailMessage {
    std::string subject;
    std::string htmlBody;
    std::vector<MailRecipient> recipients;
    void ModifyRecipients(const MailRecipientTable &table, RecipientMode mode);
};

// Settings of the address dialog the windows fill before it opens.
struct AddressDialogSettings {
    std::string caption;
    std::string wellsTitle;                    // title over the destination wells ("Send to...")
    std::vector<std::string> wellCaptions;     // one per well ("To", "BCC", ...)
    std::vector<int> wellTypes;                // recipient type each well adds
    int defaultWell = 0;                       // the well a double-click or Enter fills
};

// Picks recipients from the address book into `table` (the current rows come prefilled);
// returns false when the user cancelled. The program supplies a dialog; tests a script.
using AddressPicker = std::function<bool(const std::vector<MailRecipient> &book,
                                         MailRecipientTable &table, const AddressDialogSettings &settings)>;
// Chooses among several address-book entries matching `name`: an index, or -1 to cancel.
using NameChooser = std::function<int(const std::string &name, const std::vector<MailRecipient> &matches,
                                      const std::string &caption)>;

class MailSession {
public:
    virtual ~MailSession() = default;

    // Opens the session (reads the address book). Raises EMailError.
    virtual void Logon() = 0;
    virtual void Logoff() = 0;
    virtual bool Active() const = 0;
    // Starts over as `fromAddress` (the settings changed): logs off, takes the new sender and,
    // when the session was open, logs on again, so the windows that use it keep working and
    // see the address book as it is now. Raises EMailError when logging on again fails; the
    // session is then closed.
    void Reset(const std::string &fromAddress);

    // The address book entries: people and distribution lists.
    virtual const std::vector<MailRecipient> &AddressBook() const = 0;
    // Members of the distribution list with `entryId` (people and nested lists, in list order).
    // Raises EMailError when there is no such list.
    std::vector<MailRecipient> ListMembers(const std::string &entryId) const;

    // Resolves every unresolved row: an e-mail address stands for itself; other text must match
    // one entry's name or address (case-insensitive). No match raises EMailError with the
    // source kMailUnknownRecipient; several ask the chooser (cancel: kMailUserCancel).
    void ResolveNames(MailRecipientTable &table, const std::string &caption);

    // Shows the address dialog over `table`; false when cancelled. The before-dialog callback,
    // when set, fills `settings` first. Raises EMailError when no picker is installed.
    bool AddressDialog(MailRecipientTable &table, const std::string &caption);
    void SetBeforeAddressDialog(std::function<void(AddressDialogSettings &)> callback) {
        m_beforeDialog = std::move(callback);
    }
    void SetAddressPicker(AddressPicker picker) { m_picker = std::move(picker); }
    void SetNameChooser(NameChooser chooser) { m_chooser = std::move(chooser); }

    // Adds a person (entryId empty: a new entry id is given) or changes the entry with that id,
    // and keeps the address book so at once. Raises EMailError for an invalid address or when
    // the book cannot be saved; the book is then unchanged.
    virtual void SaveAddressBookEntry(MailRecipient &entry) = 0;

    // Submits a message; a copy is kept in the Sent folder. Raises EMailError (kMailUnknownRecipient
    // when a recipient has no address) and then nothing was sent.
    virtual void SubmitMessage(const MailMessage &message) = 0;
    // Delivers what is still waiting in the Outbox (left by an interrupted run).
    virtual void FlushQueues() = 0;

protected:
    // Every recipient's delivery address; raises kMailUnknownRecipient for one without.
    static std::vector<std::string> DeliveryAddresses(const MailMessage &message);
    // The sender of the messages submitted from now on ("Name <address>" or an address).
    virtual void SetSender(const std::string &fromAddress) = 0;

private:
    AddressPicker m_picker;
    NameChooser m_chooser;
    std::function<void(AddressDialogSettings &)> m_beforeDialog;
};

// Where the real session keeps and sends things.
struct MailSessionConfig {
    std::string addressBookFile;  // vCard file; a missing file is an empty address book
    std::string mailFolder;       // holds the Maildir folders "Outbox" and "Sent"
    std::string fromAddress;      // UTF-8; "Name <address>" or an address
    // The submission command and its fixed arguments; the recipients' addresses are appended
    // after them and the message is written to its standard input. Run without a shell.
    std::vector<std::string> sendmailCommand{"/usr/sbin/sendmail", "-i", "--"};
};

// True when the submission command of `config` exists and may be run (by default whether
// /usr/sbin/sendmail is installed); without it the session can keep mail but not send it.
bool MailSubmissionAvailable(const MailSessionConfig &config = {});

class MaildirMailSession : public MailSession {
public:
    explicit MaildirMailSession(MailSessionConfig config);
    void Logon() override;
    void Logoff() override;
    bool Active() const override { return m_active; }
    const std::vector<MailRecipient> &AddressBook() const override { return m_book; }
    void SaveAddressBookEntry(MailRecipient &entry) override;
    void SubmitMessage(const MailMessage &message) override;
    void FlushQueues() override;

    // The message text as written to the Outbox (exposed for tests of the format).
    std::string FormatMessage(const MailMessage &message) const;

protected:
    void SetSender(const std::string &fromAddress) override { m_config.fromAddress = fromAddress; }

private:
    // Runs the command over one Outbox file; moves it to Sent on success.
    void Deliver(const std::string &outboxFile, const std::vector<std::string> &addresses);

    MailSessionConfig m_config;
    std::vector<MailRecipient> m_book;
    bool m_active = false;
};

// Reads a vCard file (versions 3 and 4): people with FN and EMAIL; groups (KIND:group, or the
// X-ADDRESSBOOKSERVER-KIND variant) as distribution lists with their MEMBER entries. An entry's
// id is its card's UID, or "vcard:<position>" for a card without one (or whose UID an earlier
// card has). Raises EMailError when the lists, expanded, hold an unreasonable number of members.
std::vector<MailRecipient> ReadVCardAddressBook(const std::string &text);
// The vCard text with one person added or changed, read by the same rules as
// ReadVCardAddressBook: the card with the entry's id gets the entry's name and address in the
// lines its shown name and address were read from (or in new lines at the card's end); without
// such a card a new one is appended. Every other line stays byte for byte as it was.
std::string SaveVCardEntry(const std::string &text, const MailRecipient &entry);

// An in-memory session for tests: the address book is given, submitted messages are recorded,
// and a failure can be scripted for the next submission.
class MemoryMailSession : public MailSession {
public:
    explicit MemoryMailSession(std::vector<MailRecipient> book = {}) : m_book(std::move(book)) {}
    void Logon() override;
    void Logoff() override { m_active = false; }
    bool Active() const override { return m_active; }
    const std::vector<MailRecipient> &AddressBook() const override { return m_book; }
    void SaveAddressBookEntry(MailRecipient &entry) override;
    void SubmitMessage(const MailMessage &message) override;
    void FlushQueues() override { ++flushCount; }

    std::vector<MailMessage> sent;
    std::string sender;           // as the last Reset gave it
    int flushCount = 0;
    std::string failLogon;        // when set, Logon raises it
    std::string failNextSubmit;   // when set, the next SubmitMessage raises it (once)

protected:
    void SetSender(const std::string &fromAddress) override { sender = fromAddress; }

private:
    std::vector<MailRecipient> m_book;
    bool m_active = false;
};
