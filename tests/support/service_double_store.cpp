/*
 * Keeps a service double's accounts and questionnaires in a locked folder and reads them back with
 * checks. The constructor makes the folder and holds an exclusive, non-blocking flock on its
 * "lock" file for the store's whole life. Load parses state.xml through ReadState and
 * RecordReader, then reads each questionnaire's "<id>.zqx" with ReadBounded. Save writes the
 * documents not yet in place, then the state file, then removes document files the records no
 * longer name, each write going through WriteWhole's part-and-rename. m_written, shared by Load
 * and Save, records which document files are already in place, so each is written once.
 */
#include "tests/support/service_double_store.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Name of the records file inside the folder; when it is absent, Load treats the folder as new and
// returns empty records.
const char *const kStateFile = "state.xml";

// Reads errno, so it must run before anything that can change it; that is why callers build the
// message before close or unlink.
std::string SystemError(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

// Why the double will not write through what lies at `path` (anything but a file of its own):
// a symbolic link there would send what it writes, passwords included, into another file.
std::string NotItsOwn(const std::string &path, mode_t mode)
{
    // Only an lstat mode can show a link, so only WriteWhole's part check and the constructor's
    // ELOOP case can say "symbolic link"; an fstat mode gives "is not a file".
    return path + (S_ISLNK(mode) ? " is a symbolic link" : " is not a file") +
           "; the service double writes only a file of its own there, and left it as it was: remove it to go on";
}

// Writes the file beside its place and renames it there, so a reader (or a crash) never sees
// half of it.
void WriteWhole(const std::string &path, const std::string &bytes)
{
    // For "d/state.xml" the part is "d/state.xml.part"; it sits in the same folder, so the rename
    // at the end replaces the target in one step.
    const std::string part = path + ".part";
    // A part left by a write that did not end goes; it may also be a second name of another file,
    // which writing into would change.
    struct stat info {};
    // lstat rather than stat, so a link at the part's name is judged as a link and not by what it
    // points to.
    if (lstat(part.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            throw std::runtime_error(NotItsOwn(part, info.st_mode));
        unlink(part.c_str());
    }
    // O_EXCL with O_NOFOLLOW makes the open fail, rather than write through, if anything has
    // reappeared at the part's name since the unlink; 0600 because the state file holds passwords.
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error(SystemError("cannot write " + part));
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from `done`; EINTR retries, and a
    // return of 0 counts as a failure so the loop cannot spin.
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string message = SystemError("cannot write " + part);
            close(fd);
            unlink(part.c_str());
            throw std::runtime_error(message);
        }
        done += static_cast<size_t>(n);
    }
    // fsync puts the bytes on disk before the rename makes them visible under the real name; a
    // failing close counts too, as it can report a write that failed late.
    if (fsync(fd) != 0 || close(fd) != 0) {
        const std::string message = SystemError("cannot write " + part);
        unlink(part.c_str());
        throw std::runtime_error(message);
    }
    // When the rename fails, whatever file was already at `path` stays as it was, which is what
    // Save's promise about the earlier state file rests on.
    if (rename(part.c_str(), path.c_str()) != 0) {
        const std::string message = SystemError("cannot replace " + path);
        unlink(part.c_str());
        throw std::runtime_error(message);
    }
}

// XmlTextElement does the escaping, so passwords and titles with markup characters round-trip.
std::string Element(const char *name, const std::string &text)
{
    return XmlTextElement(name, text);
}

// Numbers go out in decimal: Element("sa_ident", 7) holds "7", which RecordReader::Number reads
// back.
std::string Element(const char *name, long long number)
{
    return Element(name, std::to_string(number));
}

// Folder "d" and id 1001 give "d/1001.zqx"; Save's clean-up recognises only names of this shape.
std::string DocumentFile(const std::string &folder, int id)
{
    return folder + "/" + std::to_string(id) + ".zqx";
}

// next_id is an attribute of the root; accounts come first, then questionnaires in ascending id
// order (the map's order). Booleans are written as 1 or 0, which ReadState accepts in the range 0
// to 1. A questionnaire's Xml is not here; it lives in its own document file.
std::string StateText(const ServiceDoubleRecords &records)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<service_double next_id=\"" +
                       std::to_string(records.NextId) + "\">\n";
    for (const ServiceDouble::Account &a : records.Accounts) {
        text += "<account>" + Element("email", a.Email) + Element("password", a.Password) +
                Element("first_name", a.FirstName) + Element("last_name", a.LastName) +
                Element("password_hint", a.PasswordHint) + Element("person_id", a.PersonId) +
                Element("sub_account_id", a.SubAccountId) + Element("sa_ident", a.SAIdent) +
                Element("question_limit", a.QuestionLimit) +
                Element("email_confirmed", a.EmailConfirmed ? 1 : 0) + "</account>\n";
    }
    for (const auto &[id, p] : records.Published) {
        text += "<questionnaire>" + Element("id", id) + Element("owner", p.OwnerEmail) +
                Element("sub_account_ident", p.SubAccountIdent) + Element("title", p.Title) +
                Element("survey_url", p.SurveyUrl) + Element("date_created", p.DateCreated) +
                Element("response_count", p.ResponseCount) + "</questionnaire>\n";
    }
    return text + "</service_double>\n";
}

// ---- reading state.xml back ----------------------------------------------------------------------

// Reads one record's fields; every failure names the file and what was wrong.
class RecordReader {
public:
    // Keeps a reference to the file name, so that string must outlive the reader, as ReadState's
    // parameter does.
    RecordReader(const std::string &file, const xmlNode *node) : m_file(file), m_node(node) {}

    // Uses the first child element with this name; a missing element and an empty one both give
    // "". xmlNodeGetContent joins all text below the element.
    std::string Text(const char *name) const
    {
        for (const xmlNode *c = m_node->children; c != nullptr; c = c->next) {
            if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, reinterpret_cast<const xmlChar *>(name))) {
                xmlChar *content = xmlNodeGetContent(c);
                std::string text = content != nullptr ? reinterpret_cast<const char *>(content) : "";
                xmlFree(content);
                return text;
            }
        }
        return std::string();
    }

    // A missing element gives "", which Parse rejects, so every numeric field must be present.
    int Number(const char *name, long long low, long long high) const { return Parse(Text(name), name, low, high); }

    // The whole text must be consumed: "12x" fails because `end` stops at 'x', and errno catches
    // overflow. Every caller's range lies within int, so the cast keeps the value. The message
    // quotes at most 40 characters of the text.
    int Parse(const std::string &text, const std::string &name, long long low, long long high) const
    {
        errno = 0;
        char *end = nullptr;
        const long long value = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high)
            Fail(name + " \"" + text.substr(0, 40) + "\" is not a number from " + std::to_string(low) + " to " +
                 std::to_string(high));
        return static_cast<int>(value);
    }

    // The line reported is the record element's line, not that of the field inside it.
    [[noreturn]] void Fail(const std::string &what) const
    {
        throw std::runtime_error(m_file + " is damaged: " + what + " (line " + std::to_string(xmlGetLineNo(m_node)) + ")");
    }

private:
    const std::string &m_file;
    const xmlNode *m_node;
};

// XML_PARSE_NONET keeps the parser off the network; suppressing libxml's own errors and warnings
// leaves the thrown message as the only report.
void ReadState(const std::string &file, ServiceDoubleRecords &records)
{
    const std::string bytes = ReadBounded(file);
    std::unique_ptr<xmlDoc, void (*)(xmlDoc *)> doc(
        xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    const xmlNode *root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (root == nullptr || !xmlStrEqual(root->name, reinterpret_cast<const xmlChar *>("service_double")))
        throw std::runtime_error(file + " is damaged: it is not a service double's state file");
    const RecordReader top(file, root);
    xmlChar *next = xmlGetProp(root, reinterpret_cast<const xmlChar *>("next_id"));
    const std::string nextText = next != nullptr ? reinterpret_cast<const char *>(next) : "";
    xmlFree(next);
    // Read before the records because the range of valid questionnaire ids depends on it.
    records.NextId = top.Parse(nextText, "next_id", 1, INT_MAX);

    std::set<std::string> emails;
    for (const xmlNode *n = root->children; n != nullptr; n = n->next) {
        // Skips the text nodes, such as the newlines StateText writes between records.
        if (n->type != XML_ELEMENT_NODE)
            continue;
        const RecordReader r(file, n);
        if (xmlStrEqual(n->name, reinterpret_cast<const xmlChar *>("account"))) {
            ServiceDouble::Account a;
            a.Email = r.Text("email");
            // insert(...).second is false for an address already seen, so a repeated e-mail fails
            // the whole load.
            if (a.Email.empty() || !emails.insert(a.Email).second)
                r.Fail("an account without an e-mail address, or one listed twice");
            a.Password = r.Text("password");
            a.FirstName = r.Text("first_name");
            a.LastName = r.Text("last_name");
            a.PasswordHint = r.Text("password_hint");
            a.PersonId = r.Text("person_id");
            a.SubAccountId = r.Text("sub_account_id");
            a.SAIdent = r.Number("sa_ident", 0, INT_MAX);
            a.QuestionLimit = r.Number("question_limit", 0, INT_MAX);
            a.EmailConfirmed = r.Number("email_confirmed", 0, 1) == 1;
            records.Accounts.push_back(a);
        } else if (xmlStrEqual(n->name, reinterpret_cast<const xmlChar *>("questionnaire"))) {
            ServiceDouble::Published p;
            // Ids must lie below next_id: with next_id 1003, ids 1 to 1002 pass and 1003 fails.
            // 1LL keeps the subtraction in long long.
            p.Id = r.Number("id", 1, records.NextId - 1LL);
            if (records.Published.count(p.Id) != 0)
                r.Fail("questionnaire " + std::to_string(p.Id) + " is listed twice");
            p.OwnerEmail = r.Text("owner");
            // Any int, negative ones included.
            p.SubAccountIdent = r.Number("sub_account_ident", INT_MIN, INT_MAX);
            p.Title = r.Text("title");
            p.SurveyUrl = r.Text("survey_url");
            p.DateCreated = r.Text("date_created");
            p.ResponseCount = r.Number("response_count", 0, INT_MAX);
            records.Published[p.Id] = p;
        } else {
            // An unknown element fails the load rather than being skipped.
            r.Fail(std::string("unexpected element ") + reinterpret_cast<const char *>(n->name));
        }
    }
}

} // namespace

std::string ReadBounded(const std::string &path)
{
    // Not blocking: a pipe in the file's place must not hang the double.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // O_NONBLOCK also keeps the open itself from waiting on a FIFO with no writer.
    if (fd < 0)
        throw std::runtime_error(SystemError("cannot read " + path));
    struct stat info {};
    // The check uses the open descriptor, so the thing checked is the thing read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        throw std::runtime_error(path + " is not a file");
    }
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const std::string message = SystemError("cannot read " + path);
            close(fd);
            throw std::runtime_error(message);
        }
        // 0 is end of file.
        if (n == 0)
            break;
        // Checked before appending, so the result never exceeds the limit: exactly 64 MB is
        // accepted, one byte more is rejected.
        if (static_cast<long long>(bytes.size()) + n > ServiceDoubleStore::kMaxFileBytes) {
            close(fd);
            throw std::runtime_error(path + " is larger than " +
                                     std::to_string(ServiceDoubleStore::kMaxFileBytes / (1024 * 1024)) + " MB");
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return bytes;
}

// create_directories returns true only when it made the folder, so only a new folder is set to
// owner-only; an existing one keeps its modes. The is_directory check covers both a failed make
// and a path that exists but is not a folder.
ServiceDoubleStore::ServiceDoubleStore(std::string folder) : m_folder(std::move(folder))
{
    std::error_code error;
    if (fs::create_directories(m_folder, error))
        fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::replace, error);
    if (!fs::is_directory(m_folder))
        throw std::runtime_error("cannot make the data folder " + m_folder +
                                 (error ? ": " + error.message() : std::string()));
    const std::string lock = m_folder + "/lock";
    // O_NOFOLLOW makes a link at the lock's name fail with ELOOP, and lstat then supplies its mode
    // for the message; O_NONBLOCK keeps a FIFO there from blocking the open.
    m_lock = open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat info {};
    if (m_lock < 0 && errno == ELOOP && lstat(lock.c_str(), &info) == 0)
        throw std::runtime_error(NotItsOwn(lock, info.st_mode));
    if (m_lock < 0)
        throw std::runtime_error(SystemError("cannot use the data folder " + m_folder));
    if (fstat(m_lock, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(m_lock);
        throw std::runtime_error(NotItsOwn(lock, info.st_mode));
    }
    // LOCK_NB makes the call fail at once; EWOULDBLOCK means another holder has the lock. It lasts
    // until the descriptor is closed in the destructor.
    if (flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        const std::string message = held ? "the data folder " + m_folder + " is in use by another service double"
                                         : SystemError("cannot lock the data folder " + m_folder);
        close(m_lock);
        throw std::runtime_error(message);
    }
}

ServiceDoubleStore::~ServiceDoubleStore()
{
    if (m_lock >= 0)
        close(m_lock);  // releases the lock
}

// With no state file this returns defaults: no accounts, no questionnaires and NextId 1001. Each
// recorded questionnaire's document must be readable, or ReadBounded throws and nothing is
// returned; loaded ids are marked written so Save does not rewrite them.
ServiceDoubleRecords ServiceDoubleStore::Load() const
{
    ServiceDoubleRecords records;
    const std::string state = m_folder + "/" + kStateFile;
    if (!fs::exists(state))
        return records;
    ReadState(state, records);
    for (auto &[id, p] : records.Published) {
        p.Xml = ReadBounded(DocumentFile(m_folder, id));
        m_written.insert(id);
    }
    return records;
}

void ServiceDoubleStore::Save(const ServiceDoubleRecords &records) const
{
    // Documents first: the state file names only questionnaires whose document is in place.
    // A published document never changes, so each is written once.
    for (const auto &[id, p] : records.Published) {
        if (m_written.count(id) != 0)
            continue;
        WriteWhole(DocumentFile(m_folder, id), p.Xml);
        m_written.insert(id);
    }
    // Written after the documents, so a failure before this point leaves the earlier state file in
    // place.
    WriteWhole(m_folder + "/" + kStateFile, StateText(records));
    // The documents of deleted questionnaires go once the state file no longer names them.
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(m_folder, error)) {
        const std::string stem = entry.path().stem().string();
        // Only names of one to ten digits count, such as "1001.zqx"; "state.xml", "lock" and
        // leftover ".part" files are skipped, and ten digits keep stoll in range.
        if (entry.path().extension() != ".zqx" || stem.empty() ||
            stem.find_first_not_of("0123456789") != std::string::npos || stem.size() > 10)
            continue;
        const long long id = std::stoll(stem);
        // An id above INT_MAX cannot belong to a record, so its file is removed too.
        if (id <= INT_MAX && records.Published.count(static_cast<int>(id)) != 0)
            continue;
        // Removal errors are ignored through `error`; erasing from m_written means that if the id
        // is stored again, its document is written anew.
        fs::remove(entry.path(), error);
        if (id <= INT_MAX)
            m_written.erase(static_cast<int>(id));
    }
}
