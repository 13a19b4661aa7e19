#include "platform/mail_session.h"

#include "foundation/date_stamps.h"
#include "foundation/sys_utils.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <unordered_map>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;

namespace {

std::string Trim(const std::string &s)
{
    const char *ws = " \t\r\n";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

std::string Lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool StartsWithNoCase(const std::string &s, const std::string &prefix)
{
    return s.size() >= prefix.size() && Lower(s.substr(0, prefix.size())) == Lower(prefix);
}

bool IsList(const MailRecipient &r)
{
    return r.displayType == kDisplayDistList || r.displayType == kDisplayPrivateDistList;
}

// "Name (address)" or "Name <address>": the address inside, when the text ends so.
bool SplitNamedAddress(const std::string &text, std::string &name, std::string &address)
{
    if (text.empty()) return false;
    char close = text.back();
    char open = close == ')' ? '(' : close == '>' ? '<' : 0;
    if (!open) return false;
    size_t at = text.rfind(open);
    if (at == std::string::npos) return false;
    address = Trim(text.substr(at + 1, text.size() - at - 2));
    name = Trim(text.substr(0, at));
    return IsValidEmail(address);
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(const std::string &in)
{
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    if (i < in.size()) {
        unsigned v = (unsigned char)in[i] << 16;
        if (i + 1 < in.size()) v |= (unsigned char)in[i + 1] << 8;
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < in.size() ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool IsAscii(const std::string &s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; });
}

// Header text with line breaks and other control characters made spaces, so no caller text can
// start a header of its own.
std::string OneLine(const std::string &s)
{
    std::string out = s;
    for (char &c : out)
        if ((unsigned char)c < 0x20 || c == 0x7f) c = ' ';
    return out;
}

// RFC 2047 encoded words for non-ASCII text, split between UTF-8 characters.
std::string EncodeHeaderText(const std::string &text)
{
    std::string s = OneLine(text);
    if (IsAscii(s)) return s;
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        size_t end = std::min(s.size(), i + 45);
        while (end < s.size() && ((unsigned char)s[end] & 0xC0) == 0x80) --end;
        if (!out.empty()) out += "\n ";
        out += "=?utf-8?B?" + Base64(s.substr(i, end - i)) + "?=";
        i = end;
    }
    return out;
}

std::string QuoteName(const std::string &name)
{
    std::string s = OneLine(name);
    if (!IsAscii(s)) return EncodeHeaderText(s);
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string FormatMailbox(const std::string &name, const std::string &address)
{
    std::string n = Trim(name);
    if (n.empty() || n == address) return "<" + address + ">";
    return QuoteName(n) + " <" + address + ">";
}

std::string RecipientAddress(const MailRecipient &r)
{
    if (!r.emailAddress.empty()) return r.emailAddress;
    if (!r.smtpAddress.empty()) return r.smtpAddress;
    std::string name, address, text = Trim(r.displayName);
    if (IsValidEmail(text)) return text;
    if (SplitNamedAddress(text, name, address)) return address;
    return {};
}

void CollectAddresses(const MailRecipient &r, std::vector<std::string> &out, int depth)
{
    if (IsList(r)) {
        if (depth > 8) return;  // lists that contain each other
        for (const MailRecipient &m : r.members) CollectAddresses(m, out, depth + 1);
        return;
    }
    std::string address = RecipientAddress(r);
    if (address.empty() || address.find_first_of("<>\r\n ") != std::string::npos)
        throw EMailError("The recipient \"" + r.displayName + "\" has no e-mail address.", kMailUnknownRecipient);
    if (std::find(out.begin(), out.end(), address) == out.end()) out.push_back(address);
}

// The mailboxes of one header line, lists expanded to their members.
std::string HeaderMailboxes(const std::vector<MailRecipient> &recipients, int type)
{
    std::string line;
    for (const MailRecipient &r : recipients) {
        if (r.recipientType != type) continue;
        std::vector<std::string> addresses;
        CollectAddresses(r, addresses, 0);
        for (const std::string &a : addresses) {
            if (!line.empty()) line += ",\n ";
            line += IsList(r) || addresses.size() != 1 ? "<" + a + ">" : FormatMailbox(r.displayName, a);
        }
    }
    return line;
}

std::string ReadWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EMailError("Could not read the file \"" + path + "\".");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// An address book larger than this is not read (nor saved over): it is not one person's.
constexpr std::uintmax_t kMaxAddressBookBytes = 16u << 20;

std::string ReadAddressBookFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EMailError("Could not read the file \"" + path + "\".");
    std::string text(kMaxAddressBookBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) throw EMailError("Could not read the file \"" + path + "\".");
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxAddressBookBytes)
        throw EMailError("The address book \"" + path + "\" is larger than " +
                         std::to_string(kMaxAddressBookBytes >> 20) + " MB and was not read.");
    return text;
}

// ---- vCard ------------------------------------------------------------------------------------

// One line of the file as written, with its line end ("\r\n", "\n", or none on a last line).
struct VCardPhysicalLine {
    std::string text;
    std::string end;
};

// A property line with its folded continuations joined (each continuation loses its first
// blank): physical lines [first, first + count).
struct VCardLogicalLine {
    size_t first = 0;
    size_t count = 1;
    std::string text;
};

// One card as the reader sees it, and where in the file it stands.
struct VCardCard {
    MailRecipient entry;
    std::string uid;
    std::vector<std::string> memberRefs;
    size_t end = 0;        // one past its last logical line (its END line, when it has one)
    bool closed = false;   // ended by END:VCARD (else by the next BEGIN or the end of the file)
    int nameLine = -1;     // logical line the shown name was read from
    bool nameFromFn = false;
    int emailLine = -1;    // logical line the shown address was read from
};

// The whole file: its lines as written and the cards read from them. Reading and saving both
// go through this one parse, so a save always edits the card and the lines that were shown.
struct VCardFile {
    std::vector<VCardPhysicalLine> physical;
    std::vector<VCardLogicalLine> logical;
    std::vector<VCardCard> cards;
};

std::vector<VCardPhysicalLine> SplitPhysicalLines(const std::string &text)
{
    std::vector<VCardPhysicalLine> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        VCardPhysicalLine line;
        if (nl == std::string::npos) {
            line.text = text.substr(at);
            at = text.size();
        } else {
            line.text = text.substr(at, nl - at);
            line.end = "\n";
            at = nl + 1;
        }
        if (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.end.insert(0, "\r");
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<VCardLogicalLine> UnfoldLines(const std::vector<VCardPhysicalLine> &physical)
{
    std::vector<VCardLogicalLine> lines;
    for (size_t i = 0; i < physical.size(); ++i) {
        const std::string &line = physical[i].text;
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty()) {
            lines.back().text += line.substr(1);
            ++lines.back().count;
        } else {
            lines.push_back({i, 1, line});
        }
    }
    return lines;
}

std::string UnescapeValue(const std::string &v)
{
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            char n = v[++i];
            out += (n == 'n' || n == 'N') ? '\n' : n;
        } else {
            out += v[i];
        }
    }
    return out;
}

// Reads one property into the card; `line` is its logical line, remembered for the name and
// address so that a save replaces exactly the line the reader took them from.
void ApplyProperty(VCardCard &card, std::string name, const std::string &params, const std::string &value,
                   int line)
{
    size_t dot = name.find('.');
    if (dot != std::string::npos) name = name.substr(dot + 1);  // "item1.EMAIL"
    name = Lower(name);
    std::string v = UnescapeValue(value);
    if (name == "fn") {
        card.entry.displayName = Trim(v);
        card.nameLine = line;
        card.nameFromFn = true;
    } else if (name == "n" && card.entry.displayName.empty()) {
        // Family;Given;... -> "Given Family" when no formatted name is given.
        std::string family = v.substr(0, v.find(';'));
        std::string rest = v.find(';') == std::string::npos ? "" : v.substr(v.find(';') + 1);
        std::string given = rest.substr(0, rest.find(';'));
        card.entry.displayName = Trim(Trim(given) + " " + Trim(family));
        card.nameLine = line;
        card.nameFromFn = false;
    } else if (name == "email") {
        bool preferred = Lower(params).find("pref") != std::string::npos;
        if (card.entry.emailAddress.empty() || preferred) {
            card.entry.emailAddress = Trim(v);
            card.emailLine = line;
        }
    } else if (name == "uid") {
        card.uid = Trim(v);
    } else if ((name == "kind" || name == "x-addressbookserver-kind") && Lower(Trim(v)) == "group") {
        card.entry.displayType = kDisplayDistList;
    } else if (name == "member" || name == "x-addressbookserver-member") {
        card.memberRefs.push_back(Trim(v));
    }
}

bool IsCardLine(const std::string &line, const char *what)
{
    return Lower(Trim(line)) == what;
}

// A card's identity: its UID, or "vcard:" and its position when it has none, or when an earlier
// card already has that UID (two cards with one UID must not be taken for each other).
void GiveEntryIds(std::vector<VCardCard> &cards)
{
    std::set<std::string> taken;
    for (size_t i = 0; i < cards.size(); ++i) {
        VCardCard &c = cards[i];
        const bool own = !c.uid.empty() && !StartsWithNoCase(c.uid, "vcard:") && taken.insert(c.uid).second;
        c.entry.entryId = own ? c.uid : "vcard:" + std::to_string(i);
    }
}

VCardFile ParseVCard(const std::string &text)
{
    VCardFile file;
    file.physical = SplitPhysicalLines(text);
    file.logical = UnfoldLines(file.physical);
    bool inCard = false;
    for (size_t i = 0; i < file.logical.size(); ++i) {
        const std::string &line = file.logical[i].text;
        if (IsCardLine(line, "begin:vcard")) {
            // A BEGIN inside an open card starts the next card; the open one ends here.
            if (inCard) file.cards.back().end = i;
            file.cards.emplace_back();
            inCard = true;
            continue;
        }
        if (!inCard) continue;
        if (IsCardLine(line, "end:vcard")) {
            file.cards.back().end = i + 1;
            file.cards.back().closed = true;
            inCard = false;
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string head = line.substr(0, colon);
        size_t semi = head.find(';');
        ApplyProperty(file.cards.back(), head.substr(0, semi), semi == std::string::npos ? "" : head.substr(semi),
                      line.substr(colon + 1), static_cast<int>(i));
    }
    if (inCard) file.cards.back().end = file.logical.size();
    GiveEntryIds(file.cards);
    return file;
}

// More members than this, counting every list inside a list again, and the book is refused:
// a few lists naming each other can otherwise stand for billions of entries.
constexpr size_t kMaxListMembers = 100000;

// The cards a MEMBER line can name, found by UID and by address (the first card of each wins).
struct VCardIndex {
    std::unordered_map<std::string, const VCardCard *> byUid;
    std::unordered_map<std::string, const VCardCard *> byAddress;  // people only, lower case
    explicit VCardIndex(const std::vector<VCardCard> &cards)
    {
        for (const VCardCard &c : cards) {
            byUid.emplace(c.uid, &c);
            if (!IsList(c.entry)) byAddress.emplace(Lower(c.entry.emailAddress), &c);
        }
    }
};

void FillMembers(MailRecipient &list, const VCardCard &card, const VCardIndex &index, int depth, size_t &budget)
{
    for (const std::string &ref : card.memberRefs) {
        if (budget == 0)
            throw EMailError("The address book's lists hold more than " + std::to_string(kMaxListMembers) +
                             " members in all; it was not read.");
        --budget;
        if (StartsWithNoCase(ref, "mailto:")) {
            std::string address = ref.substr(7);
            auto it = index.byAddress.find(Lower(address));
            if (it != index.byAddress.end()) {
                list.members.push_back(it->second->entry);
            } else {
                MailRecipient m;
                m.displayName = m.emailAddress = m.smtpAddress = address;
                m.resolved = true;
                list.members.push_back(m);
            }
            continue;
        }
        std::string uid = StartsWithNoCase(ref, "urn:uuid:") ? ref.substr(9) : ref;
        auto it = index.byUid.find(uid);
        if (it == index.byUid.end()) continue;  // a member that is not in the book: nothing to send to
        MailRecipient m = it->second->entry;
        if (IsList(m) && depth < 8) FillMembers(m, *it->second, index, depth + 1, budget);
        list.members.push_back(m);
    }
}

}  // namespace

// ---- tables and messages ------------------------------------------------------------------------

void MailRecipientTable::Add(const std::string &name, int recipientType)
{
    MailRecipient r;
    r.displayName = name;
    r.recipientType = recipientType;
    m_rows.push_back(r);
}

bool MailRecipientTable::IsResolved() const
{
    return std::all_of(m_rows.begin(), m_rows.end(), [](const MailRecipient &r) { return r.resolved; });
}

void MailMessage::ModifyRecipients(const MailRecipientTable &table, RecipientMode mode)
{
    if (mode == RecipientMode::Replace) recipients.clear();
    recipients.insert(recipients.end(), table.Rows().begin(), table.Rows().end());
}

// ---- the session --------------------------------------------------------------------------------

std::vector<MailRecipient> MailSession::ListMembers(const std::string &entryId) const
{
    for (const MailRecipient &r : AddressBook())
        if (r.entryId == entryId && IsList(r)) return r.members;
    throw EMailError("The distribution list could not be found in the address book.");
}

void MailSession::ResolveNames(MailRecipientTable &table, const std::string &caption)
{
    for (MailRecipient &row : table.Rows()) {
        if (row.resolved) continue;
        std::string text = Trim(row.displayName);
        std::string name, address;
        bool isAddress = IsValidEmail(text) || SplitNamedAddress(text, name, address);
        std::string lookup = Lower(address.empty() ? text : address);
        std::vector<MailRecipient> matches;
        for (const MailRecipient &e : AddressBook())
            if (Lower(e.displayName) == Lower(text) || (!e.emailAddress.empty() && Lower(e.emailAddress) == lookup))
                matches.push_back(e);
        if (matches.empty() && isAddress) {
            // An address nobody in the book has stands for itself.
            row.emailAddress = row.smtpAddress = address.empty() ? text : address;
            row.displayName = name.empty() ? row.emailAddress : name;
            row.resolved = true;
            continue;
        }
        if (matches.empty() && !text.empty())
            for (const MailRecipient &e : AddressBook())
                if (StartsWithNoCase(e.displayName, text)) matches.push_back(e);
        if (matches.empty())
            throw EMailError("The name \"" + text + "\" could not be found in the address book.", kMailUnknownRecipient);
        size_t pick = 0;
        if (matches.size() > 1) {
            if (!m_chooser)
                throw EMailError("The name \"" + text + "\" matches more than one address-book entry.",
                                 kMailUnknownRecipient);
            int chosen = m_chooser(text, matches, caption);
            if (chosen < 0 || chosen >= static_cast<int>(matches.size()))
                throw EMailError("The user cancelled the name resolution.", kMailUserCancel);
            pick = static_cast<size_t>(chosen);
        }
        int type = row.recipientType;
        row = matches[pick];
        row.recipientType = type;
        row.resolved = true;
    }
}

bool MailSession::AddressDialog(MailRecipientTable &table, const std::string &caption)
{
    AddressDialogSettings settings;
    settings.caption = caption;
    settings.wellsTitle = "Send to...";
    settings.wellCaptions = {"To"};
    settings.wellTypes = {kRecipientTo};
    if (m_beforeDialog) m_beforeDialog(settings);
    if (!m_picker) throw EMailError("No address book dialog is available.");
    return m_picker(AddressBook(), table, settings);
}

std::vector<std::string> MailSession::DeliveryAddresses(const MailMessage &message)
{
    std::vector<std::string> out;
    for (const MailRecipient &r : message.recipients) CollectAddresses(r, out, 0);
    if (out.empty()) throw EMailError("The message has no recipients.", kMailUnknownRecipient);
    return out;
}

// ---- vCard address book -------------------------------------------------------------------------

std::vector<MailRecipient> ReadVCardAddressBook(const std::string &text)
{
    VCardFile file = ParseVCard(text);
    for (VCardCard &c : file.cards) {
        if (c.entry.displayName.empty()) c.entry.displayName = c.entry.emailAddress;
        c.entry.smtpAddress = c.entry.emailAddress;
        c.entry.resolved = true;
    }
    std::vector<MailRecipient> book;
    size_t budget = kMaxListMembers;
    const VCardIndex index(file.cards);
    for (const VCardCard &c : file.cards) {
        if (c.entry.displayName.empty()) continue;
        MailRecipient e = c.entry;
        if (IsList(e)) FillMembers(e, c, index, 0, budget);
        book.push_back(e);
    }
    return book;
}

namespace {

std::string EscapeValue(const std::string &v)
{
    std::string out;
    for (char c : v) {
        if (c == '\\' || c == ',' || c == ';') out += '\\';
        if (c == '\r') continue;
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

// The line end the file uses, for the lines a save adds.
std::string FileLineEnd(const VCardFile &file)
{
    for (const VCardPhysicalLine &line : file.physical)
        if (!line.end.empty() && line.end.back() == '\n') return line.end;
    return "\r\n";
}

// Before lines are added after `lines`, its last line must end: a last line without its line end
// (or with a lone CR, which ends no line) would take the first added line into itself.
void EndLastLine(std::vector<VCardPhysicalLine> &lines, const std::string &nl)
{
    if (!lines.empty() && (lines.back().end.empty() || lines.back().end.back() != '\n')) lines.back().end = nl;
}

// What the property line `line` says before its value ("item1.EMAIL;TYPE=work"), as written.
std::string PropertyHead(const VCardLogicalLine &line)
{
    return line.text.substr(0, line.text.find(':'));
}

// Appends the lines of a new card for `entry` (its UID unless it only has a position).
void AppendNewCard(std::vector<VCardPhysicalLine> &out, const MailRecipient &entry, const std::string &nl)
{
    EndLastLine(out, nl);
    const bool positional = entry.entryId.empty() || StartsWithNoCase(entry.entryId, "vcard:");
    out.push_back({"BEGIN:VCARD", nl});
    out.push_back({"VERSION:4.0", nl});
    if (!positional) out.push_back({"UID:" + EscapeValue(entry.entryId), nl});
    out.push_back({"FN:" + EscapeValue(entry.displayName), nl});
    out.push_back({"EMAIL:" + EscapeValue(entry.emailAddress), nl});
    out.push_back({"END:VCARD", nl});
}

// The file's lines with `card` edited: the lines the reader took the name (when from FN) and the
// address from are replaced; a name or address read from nowhere else is added as the card's
// last property, where it is read after everything else. Every other line is kept as written.
std::vector<VCardPhysicalLine> EditCard(const VCardFile &file, const VCardCard &card, const MailRecipient &entry)
{
    const std::string nl = FileLineEnd(file);
    std::vector<VCardPhysicalLine> added;
    if (!card.nameFromFn) added.push_back({"FN:" + EscapeValue(entry.displayName), nl});
    if (card.emailLine < 0) added.push_back({"EMAIL:" + EscapeValue(entry.emailAddress), nl});
    const size_t insertAt = card.closed ? card.end - 1 : card.end;  // before END, else at the card's end
    std::vector<VCardPhysicalLine> out;
    auto addNew = [&] {
        if (added.empty()) return;
        EndLastLine(out, nl);
        out.insert(out.end(), added.begin(), added.end());
    };
    for (size_t i = 0; i < file.logical.size(); ++i) {
        const VCardLogicalLine &line = file.logical[i];
        if (i == insertAt) addNew();
        const std::string &lastEnd = file.physical[line.first + line.count - 1].end;
        if (card.nameFromFn && static_cast<int>(i) == card.nameLine)
            out.push_back({PropertyHead(line) + ":" + EscapeValue(entry.displayName), lastEnd});
        else if (static_cast<int>(i) == card.emailLine)
            out.push_back({PropertyHead(line) + ":" + EscapeValue(entry.emailAddress), lastEnd});
        else
            out.insert(out.end(), file.physical.begin() + static_cast<long>(line.first),
                       file.physical.begin() + static_cast<long>(line.first + line.count));
    }
    if (insertAt >= file.logical.size()) addNew();
    return out;
}

}  // namespace

std::string SaveVCardEntry(const std::string &text, const MailRecipient &entry)
{
    const VCardFile file = ParseVCard(text);
    // "vcard:<position>" names one card whatever its UID: no card's own id looks so.
    size_t position = 0;
    const auto card = std::find_if(file.cards.begin(), file.cards.end(), [&](const VCardCard &c) {
        return c.entry.entryId == entry.entryId || "vcard:" + std::to_string(position++) == entry.entryId;
    });
    std::vector<VCardPhysicalLine> lines;
    if (card != file.cards.end() && !entry.entryId.empty()) {
        lines = EditCard(file, *card, entry);
    } else {
        lines = file.physical;
        AppendNewCard(lines, entry, FileLineEnd(file));
    }
    std::string result;
    for (const VCardPhysicalLine &line : lines) result += line.text + line.end;
    return result;
}

static void CheckAddressBookEntry(const MailRecipient &entry)
{
    if (!IsValidEmail(Trim(entry.emailAddress)))
        throw EMailError("\"" + entry.emailAddress + "\" is not a valid e-mail address.");
    if (entry.displayName.find_first_of("\r\n") != std::string::npos)
        throw EMailError("A name must fit on one line.");
}

// ---- Maildir session ----------------------------------------------------------------------------

namespace {

// Makes a folder (and the folders above it) that is new; one made here is the user's alone, as
// the copies of sent mail in it hold respondents' addresses. A folder already there keeps its mode.
void MakePrivateFolder(const fs::path &folder, std::error_code &ec)
{
    if (fs::create_directories(folder, ec)) fs::permissions(folder, fs::perms::owner_all, ec);
}

void MakeMaildir(const fs::path &root)
{
    std::error_code ec;
    MakePrivateFolder(root, ec);
    for (const char *sub : {"tmp", "new", "cur"})
        if (!ec) MakePrivateFolder(root / sub, ec);
    if (ec) throw EMailError("Could not create the mail folder \"" + root.string() + "\": " + ec.message());
}

// Writes a file only the user can read, whatever the umask: messages and the address book hold
// other people's addresses. False when it could not be written whole.
bool WritePrivateFile(const fs::path &path, const std::string &bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0 && ok;
}

std::string UniqueName()
{
    return std::to_string(std::time(nullptr)) + "." + CreateGUIDString() + ".tavlo";
}

// Addresses in the To, Cc and Bcc headers of a message this session wrote.
std::vector<std::string> EnvelopeOf(const std::string &text, std::string &withoutBcc)
{
    std::vector<std::string> addresses;
    size_t headerEnd = text.find("\n\n");
    std::string header = text.substr(0, headerEnd);
    std::string current, kept;
    std::istringstream in(header);
    std::string line;
    std::vector<std::string> fields;
    while (std::getline(in, line)) {
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !fields.empty())
            fields.back() += "\n" + line;
        else
            fields.push_back(line);
    }
    for (const std::string &f : fields) {
        std::string name = Lower(f.substr(0, f.find(':')));
        if (name == "to" || name == "cc" || name == "bcc") {
            for (size_t at = f.find('<'); at != std::string::npos; at = f.find('<', at + 1)) {
                size_t close = f.find('>', at);
                if (close == std::string::npos) break;
                addresses.push_back(f.substr(at + 1, close - at - 1));
            }
        }
        if (name != "bcc") kept += f + "\n";
    }
    withoutBcc = kept + (headerEnd == std::string::npos ? "" : text.substr(headerEnd + 1));
    return addresses;
}

// Runs `argv` with `input` on its standard input; its output goes to `logFile`. The exit status.
int RunCommand(const std::vector<std::string> &argv, const std::string &input, const std::string &logFile)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw EMailError(std::string("Could not start the mail command: ") + strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[0]);
    if (rc != 0) {
        close(pipeFds[1]);
        throw EMailError("Could not run the mail command \"" + argv[0] + "\": " + strerror(rc));
    }
    // A command that stops reading early must not take the program down with SIGPIPE.
    sigset_t pipeSet, oldSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    size_t done = 0;
    while (done < input.size()) {
        ssize_t n = write(pipeFds[1], input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(pipeFds[1]);
    timespec zero{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) > 0) {}
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

void MailSession::Reset(const std::string &fromAddress)
{
    const bool wasActive = Active();
    Logoff();
    SetSender(fromAddress);
    if (wasActive)
        Logon();
}

bool MailSubmissionAvailable(const MailSessionConfig &config)
{
    return !config.sendmailCommand.empty() && access(config.sendmailCommand.front().c_str(), X_OK) == 0;
}

MaildirMailSession::MaildirMailSession(MailSessionConfig config) : m_config(std::move(config)) {}

void MaildirMailSession::Logon()
{
    m_book.clear();
    if (!m_config.addressBookFile.empty() && fs::exists(m_config.addressBookFile))
        m_book = ReadVCardAddressBook(ReadAddressBookFile(m_config.addressBookFile));
    std::error_code ec;
    MakePrivateFolder(m_config.mailFolder, ec);
    MakeMaildir(fs::path(m_config.mailFolder) / "Outbox");
    MakeMaildir(fs::path(m_config.mailFolder) / "Sent");
    m_active = true;
}

void MaildirMailSession::SaveAddressBookEntry(MailRecipient &entry)
{
    CheckAddressBookEntry(entry);
    if (m_config.addressBookFile.empty()) throw EMailError("No address book file is set up.");
    entry.emailAddress = Trim(entry.emailAddress);
    entry.displayName = Trim(entry.displayName).empty() ? entry.emailAddress : Trim(entry.displayName);
    if (entry.entryId.empty()) {
        std::string guid = CreateGUIDString();
        guid.erase(std::remove_if(guid.begin(), guid.end(), [](char c) { return c == '{' || c == '}'; }), guid.end());
        entry.entryId = "urn:uuid:" + Lower(guid);
    }
    const std::string file = m_config.addressBookFile;
    const std::string before = fs::exists(file) ? ReadAddressBookFile(file) : std::string();
    const std::string after = SaveVCardEntry(before, entry);
    std::vector<MailRecipient> book = ReadVCardAddressBook(after);  // a book it cannot read is not written
    std::error_code ec;
    fs::create_directories(fs::path(file).parent_path(), ec);
    const std::string temp = file + ".tmp";
    if (!WritePrivateFile(temp, after)) throw EMailError("Could not save the address book \"" + file + "\".");
    fs::rename(temp, file, ec);
    if (ec) throw EMailError("Could not save the address book \"" + file + "\": " + ec.message());
    m_book = std::move(book);
}

void MaildirMailSession::Logoff()
{
    m_active = false;
}

std::string MaildirMailSession::FormatMessage(const MailMessage &message) const
{
    std::ostringstream out;
    std::string from = Trim(m_config.fromAddress), name, address;
    if (SplitNamedAddress(from, name, address))
        out << "From: " << FormatMailbox(name, address) << "\n";
    else if (IsValidEmail(from))
        out << "From: <" << from << ">\n";
    const std::pair<const char *, int> headers[] = {{"To", kRecipientTo}, {"Cc", kRecipientCc}, {"Bcc", kRecipientBcc}};
    for (const auto &[field, type] : headers) {
        std::string line = HeaderMailboxes(message.recipients, type);
        if (!line.empty()) out << field << ": " << line << "\n";
    }
    out << "Subject: " << EncodeHeaderText(message.subject) << "\n";
    out << "Date: " << FormatMailDate(std::chrono::system_clock::now()) << "\n";
    std::string guid = CreateGUIDString();
    guid.erase(std::remove_if(guid.begin(), guid.end(), [](char c) { return c == '{' || c == '}'; }), guid.end());
    out << "Message-ID: <" << guid << "@tavlo.invalid>\n";
    out << "MIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: base64\n"
           "Content-Disposition: inline\n\n";
    std::string body = Base64(message.htmlBody);
    for (size_t i = 0; i < body.size(); i += 76) out << body.substr(i, 76) << "\n";
    return out.str();
}

void MaildirMailSession::SubmitMessage(const MailMessage &message)
{
    if (!m_active) throw EMailError("The mail session is not logged on.");
    std::vector<std::string> addresses = DeliveryAddresses(message);
    fs::path outbox = fs::path(m_config.mailFolder) / "Outbox";
    std::string file = UniqueName();
    if (!WritePrivateFile(outbox / "tmp" / file, FormatMessage(message)))
        throw EMailError("Could not write the message to the Outbox.");
    std::error_code ec;
    fs::rename(outbox / "tmp" / file, outbox / "new" / file, ec);
    if (ec) throw EMailError("Could not write the message to the Outbox: " + ec.message());
    try {
        Deliver((outbox / "new" / file).string(), addresses);
    } catch (...) {
        // Reported as not sent, so it must not go out later with a flush either.
        fs::remove(outbox / "new" / file, ec);
        throw;
    }
}

void MaildirMailSession::Deliver(const std::string &outboxFile, const std::vector<std::string> &addresses)
{
    std::string withoutBcc;
    std::vector<std::string> envelope = EnvelopeOf(ReadWholeFile(outboxFile), withoutBcc);
    if (!addresses.empty()) envelope = addresses;
    if (envelope.empty()) throw EMailError("The message has no recipients.", kMailUnknownRecipient);
    if (m_config.sendmailCommand.empty()) throw EMailError("No mail command is set up.");
    std::vector<std::string> argv = m_config.sendmailCommand;
    argv.insert(argv.end(), envelope.begin(), envelope.end());
    std::string log = (fs::path(m_config.mailFolder) / "Outbox" / "tmp" / (UniqueName() + ".log")).string();
    int status = RunCommand(argv, withoutBcc, log);
    std::string output;
    try {
        output = Trim(ReadWholeFile(log));
    } catch (const EMailError &) {
    }
    std::error_code ec;
    fs::remove(log, ec);
    if (status != 0)
        throw EMailError("The mail command failed (exit code " + std::to_string(status) + ")" +
                         (output.empty() ? "." : ":\r\n" + output.substr(0, 500)));
    fs::path sent = fs::path(m_config.mailFolder) / "Sent" / "cur" / (fs::path(outboxFile).filename().string() + ":2,S");
    fs::rename(outboxFile, sent, ec);
    if (ec) fs::remove(outboxFile, ec);  // sent already: it must not go out twice
}

void MaildirMailSession::FlushQueues()
{
    if (!m_active) throw EMailError("The mail session is not logged on.");
    std::string firstError;
    fs::path outbox = fs::path(m_config.mailFolder) / "Outbox";
    for (const char *sub : {"new", "cur"}) {
        std::error_code ec;
        std::vector<fs::path> files;
        for (const auto &entry : fs::directory_iterator(outbox / sub, ec))
            if (entry.is_regular_file()) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path &f : files) {
            try {
                Deliver(f.string(), {});
            } catch (const EMailError &e) {
                if (firstError.empty()) firstError = e.what();
            }
        }
    }
    if (!firstError.empty()) throw EMailError(firstError);
}

// ---- in-memory session --------------------------------------------------------------------------

void MemoryMailSession::SaveAddressBookEntry(MailRecipient &entry)
{
    CheckAddressBookEntry(entry);
    entry.smtpAddress = entry.emailAddress;
    entry.resolved = true;
    for (MailRecipient &e : m_book)
        if (!entry.entryId.empty() && e.entryId == entry.entryId) {
            e = entry;
            return;
        }
    if (entry.entryId.empty()) entry.entryId = "memory:" + std::to_string(m_book.size());
    m_book.push_back(entry);
}

void MemoryMailSession::Logon()
{
    if (!failLogon.empty()) throw EMailError(failLogon);
    m_active = true;
}

void MemoryMailSession::SubmitMessage(const MailMessage &message)
{
    if (!m_active) throw EMailError("The mail session is not logged on.");
    DeliveryAddresses(message);
    if (!failNextSubmit.empty()) {
        std::string error;
        error.swap(failNextSubmit);
        throw EMailError(error);
    }
    sent.push_back(message);
}
