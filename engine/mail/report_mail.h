#pragma once
// The report e-mail window's logic without the window: how the recipient boxes are read for
// the address book and for SMTP, the address check before an SMTP send, the height of a
// recipient row, the subject, and the SMTP send itself. All text is UTF-8.

#include <functional>
#include <string>
#include <vector>

class TZqSurvey4;
struct SmtpRefusal;
struct SmtpSettings;
struct TransferLease;

// Recipient kinds as the address book numbers them.
enum TReportRecipientType : int {
    rrtTo = 1,
    rrtCc = 2,
    rrtBcc = 3,
};

// One recipient for the address book: its typed text, unresolved, and its kind.
struct TReportRecipient {
    std::string DisplayName;
    int Type = rrtTo;

    bool operator==(const TReportRecipient &) const = default;
};

// The entries of one recipient box for the address book: the text trimmed, then split at ";".
// Entries before a ";" are trimmed and kept when not empty; the text after the last ";" is kept
// as it stands when not empty. Line breaks do not separate entries here.
std::vector<std::string> SplitAddressBookEntries(const std::string &memoText);

// The three boxes' entries as one list for the address book, To first, then Cc, then Bcc.
std::vector<TReportRecipient> BuildReportRecipients(const std::string &to, const std::string &cc,
                                                    const std::string &bcc);

// The entries of one recipient box for SMTP: both ";" and line breaks separate entries; every
// entry is trimmed and empty ones are dropped.
std::vector<std::string> ParseRecipientMemo(const std::string &memoText);

// The SMTP recipients of the three boxes, each list already checked.
struct TReportAddresses {
    std::vector<std::string> To;
    std::vector<std::string> Cc;
    std::vector<std::string> Bcc;
    std::size_t Count() const { return To.size() + Cc.size() + Bcc.size(); }
};

// Reads the three boxes and drops every entry that is no valid e-mail address, adding a line
// "<entry> is not a valid e-mail address." + CR LF to Messages for each, the last entry's line
// first. Returns the number of entries dropped.
int ValidateRecipientAddresses(const std::string &to, const std::string &cc, const std::string &bcc,
                               TReportAddresses &Valid, std::string &Messages);

// Height in pixels of a recipient row showing `lines` lines, and whether it needs a scroll bar.
struct TRecipientRowFit {
    int Height = 33;
    bool ScrollBar = false;
};
// The row fit for a box with lineCount lines whose caret is on caretLine (0-based).
TRecipientRowFit FitRecipientRow(int lineCount, int caretLine);

// "Results from " + the document's title.
std::string ReportSubject(const TZqSurvey4 &Survey);

// What the user is told after the report went out: "The report was sent to:" and every
// recipient, one a line.
std::string ReportSentText(const std::vector<std::string> &Recipients);
// The same for an SMTP send: the addresses (To, then Cc, then Bcc) that were not refused, then
// those the server refused with its reasons.
std::string ReportSentText(const TReportAddresses &Addresses, const std::vector<SmtpRefusal> &Refused);

// Sends one HTML message over a connection to the SMTP server of `Smtp`: the body converted to
// ISO-8859-1 (characters outside it as HTML references), the subject as typed, the addresses as
// both address and name. The connection is closed again in every case. Returns the recipients
// the server refused (the others got it); throws on failure, also when all were refused.
std::vector<SmtpRefusal> SendReportBySmtp(const SmtpSettings &Smtp, const TransferLease &Lease,
                                          const std::string &Subject, const std::u16string &Html,
                                          const TReportAddresses &Addresses);

// ---- the address-book transports ----------------------------------------------------------------

class MailSession;
class MailRecipientTable;

// How a report send through the mail session ended.
struct TReportMapiResult {
    bool Abandoned = false;             // the user chose not to send with unresolved names
    std::vector<std::string> NotSent;   // display names left out because they could not be resolved
    std::vector<std::string> Sent;      // the names the message was submitted to
};

// Answers whether to send although names could not be resolved; gets the whole question.
using TAskSendAnyway = std::function<bool(const std::string &error)>;
// The question asked when the mail session could not resolve the names, `why` telling why.
std::string SendAnywayQuestion(const std::string &why);

// Sends one message with `Recipients` (each row keeps its kind) through the session. Transport 1
// resolves the whole table at once and asks before sending when that fails; every other
// transport resolves row by row and leaves out rows the user declines or that match nobody.
// Waiting mail is flushed afterwards (failures there are ignored). Throws on any other failure.
TReportMapiResult SendReportByMapi(MailSession &Session, int Transport, const std::string &Subject,
                                   const std::u16string &Html, MailRecipientTable &Recipients,
                                   const TAskSendAnyway &AskSendAnyway);

// The HTML as the mail session takes it: characters outside ISO-8859-1 as HTML references, as
// UTF-8 text.
std::string MailSessionBody(const std::u16string &Html);
