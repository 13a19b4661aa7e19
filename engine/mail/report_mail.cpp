/*
 * Prepares and sends a report by mail. It splits the To, Cc and Bcc boxes into entries and checks
 * them by syntax for SMTP, sizes the recipient row, and builds the subject and the confirmation
 * text. It then sends either through SmtpSender or through a MailSession. Both paths send the same
 * Latin-1 rendering of the HTML. SMTP sends it as ISO-8859-1 bytes; the mail session gets those
 * same characters as UTF-8.
 */
#include "engine/mail/report_mail.h"

#include <algorithm>

#include "engine/mail/mail_addresses.h"
#include "engine/mail/smtp_sender.h"
#include "engine/settings/main_settings.h"
#include "foundation/codepages.h"
#include "foundation/failure_text.h"
#include "foundation/utf8.h"
#include "platform/mail_session.h"
#include "foundation/sys_utils.h"
#include "foundation/text_utils.h"
#include "questionnaire/survey.h"

namespace {

constexpr int kLatin1CodePage = 28591;

// Always returns at least one part: empty text gives one empty part and "a;;b" gives "a", "", "b".
// SplitAddressBookEntries relies on this when it reads parts.back().
std::vector<std::string> SplitAt(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        if (end == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Every line break (CR LF, CR or LF) as ";".
std::string LineBreaksToSeparators(const std::string &text)
{
    std::string out;
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A CR followed by LF is skipped past as a pair, so "a\r\nb" becomes "a;b" rather than
        // "a;;b".
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        out += (c == '\r' || c == '\n') ? ';' : c;
    }
    return out;
}

// Each entry as typed is both the shown name and the address, as the report window lists them.
std::vector<MailAddress> AddressesNamedAsEntered(const std::vector<std::string> &entries)
{
    std::vector<MailAddress> list;
    for (const std::string &e : entries)
        list.push_back({e, e});
    return list;
}

}  // namespace

std::vector<std::string> SplitAddressBookEntries(const std::string &memoText)
{
    std::vector<std::string> parts = SplitAt(TrimBlanks(memoText), ';');
    std::vector<std::string> entries;
    // Every piece except the last is trimmed and dropped when empty. With box text "x ; y" the
    // pieces are "x " and " y", so the entries are "x" and " y".
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string entry = TrimBlanks(parts[i]);
        if (!entry.empty())
            entries.push_back(entry);
    }
    // The text after the last ";" keeps the blanks that follow that ";".
    if (!parts.back().empty())
        entries.push_back(parts.back());
    return entries;
}

std::vector<TReportRecipient> BuildReportRecipients(const std::string &to, const std::string &cc,
                                                    const std::string &bcc)
{
    std::vector<TReportRecipient> recipients;
    // Entries keep box order, To before Cc before Bcc, and each is tagged with the type of the box
    // it came from.
    const std::pair<const std::string *, int> boxes[] = {{&to, rrtTo}, {&cc, rrtCc}, {&bcc, rrtBcc}};
    for (const auto &[text, type] : boxes)
        for (const std::string &entry : SplitAddressBookEntries(*text))
            recipients.push_back({entry, type});
    return recipients;
}

std::vector<std::string> ParseRecipientMemo(const std::string &memoText)
{
    std::vector<std::string> entries;
    // Unlike SplitAddressBookEntries, line breaks also separate entries here, and every piece,
    // including the last, is trimmed.
    for (const std::string &part : SplitAt(LineBreaksToSeparators(TrimBlanks(memoText)), ';')) {
        const std::string entry = TrimBlanks(part);
        if (!entry.empty())
            entries.push_back(entry);
    }
    return entries;
}

int ValidateRecipientAddresses(const std::string &to, const std::string &cc, const std::string &bcc,
                               TReportAddresses &Valid, std::string &Messages)
{
    Valid = {ParseRecipientMemo(to), ParseRecipientMemo(cc), ParseRecipientMemo(bcc)};
    Messages.clear();
    int invalid = 0;
    // From the last entry to the first, so the messages name the last entry first.
    for (std::vector<std::string> *list : {&Valid.Bcc, &Valid.Cc, &Valid.To}) {
        // The index counts down, so erasing an entry does not shift the entries still to be
        // checked. The lists are walked Bcc, then Cc, then To, so Messages lists the bad Bcc
        // entries first, last entry first. The return value counts every removed entry.
        for (auto i = list->size(); i-- > 0;) {
            const std::string problem = SmtpAddressProblem((*list)[i]);
            if (problem.empty())
                continue;
            Messages += problem;
            list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
            ++invalid;
        }
    }
    return invalid;
}

TRecipientRowFit FitRecipientRow(int lineCount, int caretLine)
{
    // The caret's line counts as shown; the heights are those of the invitation's To panel.
    const int lines = std::max(lineCount, caretLine + 1);
    return {AddressPanelHeight(lines), AddressPanelScrolls(lines)};
}

std::string ReportSubject(const TZqSurvey4 &Survey)
{
    // Folding keeps a title typed over several lines to one subject line.
    return FoldHeaderText("Results from " + Survey.GetLanguageString(spTitle));
}

std::string ReportSentText(const std::vector<std::string> &Recipients)
{
    std::string text = "The report was sent to:\r\n";
    for (const std::string &r : Recipients)
        text += "\r\n" + r;
    return text;
}


std::vector<SmtpRefusal> SendReportBySmtp(const SmtpSettings &Smtp, const TransferLease &Lease,
                                          const std::string &Subject, const std::u16string &Html,
                                          const TReportAddresses &Addresses)
{
    // Each Address names itself, so FormatMailAddress writes bare addresses. Bcc entries reach
    // only the envelope.
    SmtpSender sender(Smtp);
    MimeMessage msg = sender.NewMessage();
    msg.Body = ConvertFromUnicode(Html, kLatin1CodePage);
    msg.ContentType = "text/html";
    msg.Charset = "ISO-8859-1";
    msg.Subject = Subject;
    msg.ContentDisposition = "inline";
    msg.To = AddressesNamedAsEntered(Addresses.To);
    msg.Cc = AddressesNamedAsEntered(Addresses.Cc);
    msg.Bcc = AddressesNamedAsEntered(Addresses.Bcc);
    std::vector<SmtpRefusal> refused;
    // Disconnect runs whether sending succeeds or throws, and an exception is passed on after it.
    // Recipients the server refused come back as the result instead.
    try {
        sender.Connect(Lease);
        refused = sender.Send(msg, Lease);
    } catch (...) {
        sender.Disconnect();
        throw;
    }
    sender.Disconnect();
    return refused;
}

std::string ReportSentText(const TReportAddresses &Addresses, const std::vector<SmtpRefusal> &Refused)
{
    std::vector<std::string> sent;
    // An address counts as sent when no refusal names it with exactly the same spelling. Refused
    // recipients are listed after the sent ones, under their own heading.
    for (const auto *list : {&Addresses.To, &Addresses.Cc, &Addresses.Bcc})
        for (const std::string &address : *list)
            if (std::none_of(Refused.begin(), Refused.end(),
                             [&](const SmtpRefusal &r) { return r.address == address; }))
                sent.push_back(address);
    std::string text = ReportSentText(sent);
    if (!Refused.empty())
        text += "\r\n\r\nThe server refused these recipients, who did not get it:\r\n\r\n" +
                DescribeRefusals(Refused);
    return text;
}

std::string MailSessionBody(const std::u16string &Html)
{
    const std::string latin1 = ConvertFromUnicode(Html, kLatin1CodePage);
    std::u16string wide;
    wide.reserve(latin1.size());
    // Each Latin-1 byte is widened to the code unit of the same value and then encoded as UTF-8,
    // so the session body has the same characters as the SMTP body. For example, é is byte 0xE9,
    // which becomes U+00E9 and then the UTF-8 bytes C3 A9.
    for (unsigned char c : latin1)
        wide += static_cast<char16_t>(c);
    return EncodeUTF8(wide);
}

namespace {

constexpr const char *kResolveCaption = "tavlo";

bool IsDeclinedOrUnknown(const EMailError &e)
{
    return e.Source() == kMailUserCancel || e.Source() == kMailUnknownRecipient;
}

// Adds the rows one at a time; rows the user declines or nobody matches go to NotSent.
void AddRowByRow(MailSession &session, MailRecipientTable &recipients, MailMessage &msg,
                 TReportMapiResult &result)
{
    // Each row is resolved on its own, so one declined or unmatched name drops only that row. A
    // row that is already resolved skips the name dialog.
    MailRecipientTable scratch;
    for (const MailRecipient &row : recipients.Rows()) {
        scratch.Clear();
        scratch.Add(row.displayName, row.recipientType);
        if (!scratch.IsResolved()) {
            try {
                session.ResolveNames(scratch, kResolveCaption);
            } catch (const EMailError &e) {
                if (IsDeclinedOrUnknown(e)) {
                    result.NotSent.push_back(row.displayName);
                    continue;
                }
                // Any other failure: the row goes in unresolved.
            }
        }
        msg.ModifyRecipients(scratch, RecipientMode::Add);
    }
}

}  // namespace

std::string SendAnywayQuestion(const std::string &why)
{
    return FailureText({.reasonBreak = TReasonBreak::Space, .advice = "Would you like to try to send the message anyway?"},
                       why);
}

TReportMapiResult SendReportByMapi(MailSession &Session, int Transport, const std::string &Subject,
                                   const std::u16string &Html, MailRecipientTable &Recipients,
                                   const TAskSendAnyway &AskSendAnyway)
{
    TReportMapiResult result;
    MailMessage msg;
    msg.subject = Subject;
    msg.htmlBody = MailSessionBody(Html);
    // Under mtMapi the whole table is resolved at once. When that fails, the user is asked whether
    // to send anyway. With no callback, or a "no", the result is marked Abandoned and nothing is
    // submitted. Any other transport value goes row by row.
    if (Transport == mtMapi) {
        try {
            Session.ResolveNames(Recipients, kResolveCaption);
        } catch (const Exception &e) {
            const std::string question = SendAnywayQuestion(e.what());
            if (!AskSendAnyway || !AskSendAnyway(question)) {
                result.Abandoned = true;
                return result;
            }
        }
        msg.ModifyRecipients(Recipients, RecipientMode::Add);
    } else {
        AddRowByRow(Session, Recipients, msg, result);
    }
    Session.SubmitMessage(msg);
    // Sent lists the recipients that ended up on the submitted message, taken after SubmitMessage;
    // an exception from SubmitMessage leaves this function before Sent is filled.
    for (const MailRecipient &r : msg.recipients)
        result.Sent.push_back(r.displayName);
    try {
        Session.FlushQueues();
    } catch (const std::exception &) {
        // Delivery is retried by the next flush; the message is already submitted.
    }
    return result;
}
