#include "engine/answers/results_loader.h"

#include "engine/answers/answers_reader.h"
#include "engine/answers/tallies.h"
#include "engine/service/data_module.h"
#include "foundation/db_fields.h"
#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "platform/answers_table.h"
#include "questionnaire/answer_fields.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string_view>

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

constexpr std::size_t kChunkSize = 64 * 1024;
constexpr int kPumpEveryRows = 100;
// The longest text one element of the answers may hold: far more than anyone types into a form
// (and than any text column holds), and small enough that a hostile reply cannot fill memory
// through one endless value.
constexpr std::size_t kMaxValueBytes = 1u << 20;
// What one answer ("r") may hold, its values' names included. A table has at most a couple of
// thousand columns, and a real answer holds one value for some of them, so these are several
// times what any answer needs; past them, a hostile reply could fill memory with a single answer.
constexpr std::size_t kMaxRowValues = 10000;
constexpr std::size_t kMaxRowBytes = 16u << 20;
// Texts this short are kept inside the string object itself, where copying is cheapest.
constexpr std::size_t kShortText = 15;

std::string lowerAscii(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The text without the blanks and control characters around it, as TrimBlanks gives it.
std::pair<size_t, size_t> blankTrimmed(const std::string &s)
{
    size_t first = 0, last = s.size();
    while (first < last && static_cast<unsigned char>(s[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(s[last - 1]) <= ' ')
        --last;
    return {first, last - first};
}

bool contains(const std::string &text, const char *part)
{
    return text.find(part) != std::string::npos;
}

// A decimal integer with optional blanks around it and an optional sign; nothing else.
bool parseDecimal(const std::string &text, int32_t &value)
{
    const std::string s = TrimBlanks(text);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    if (i == s.size())
        return false;
    long long result = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        result = result * 10 + (s[i] - '0');
        if (result > static_cast<long long>(INT32_MAX) + 1)
            return false;
    }
    result = negative ? -result : result;
    if (result > INT32_MAX || result < INT32_MIN)
        return false;
    value = static_cast<int32_t>(result);
    return true;
}

// A "yyyymmddhhnnss" stamp that names a real date and time; anything else is not taken.
bool parseStamp(const std::string &text, TDateTime &value)
{
    const std::string s = TrimBlanks(text);
    if (s.size() != 14 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    auto part = [&](size_t pos, size_t len) { return std::stoi(s.substr(pos, len)); };
    TDateTime date = 0;
    TDateTime time = 0;
    if (!TryEncodeDate(part(0, 4), part(4, 2), part(6, 2), date) ||
        !TryEncodeTime(part(8, 2), part(10, 2), part(12, 2), 0, time))
        return false;
    value = date >= 0 ? date + time : date - time;
    return true;
}

// A tick box as the table keeps it: "1" is ticked, anything else is not.
const std::string &tick(const std::string &value)
{
    static const std::string ticked = "Y";
    static const std::string unticked = "N";
    return std::string_view(value) == "1" ? ticked : unticked;
}

const std::string *findAttribute(const Attributes &attributes, const char *name)
{
    for (const auto &a : attributes)
        if (a.first == name)
            return &a.second;
    return nullptr;
}

const std::string &requireAttribute(const Attributes &attributes, const char *name, const char *element)
{
    if (const std::string *value = findAttribute(attributes, name))
        return *value;
    throw Exception(std::string("Attribute '") + name + "' of element '" + element + "' is missing.");
}

} // namespace

// A set of submission keys: open addressing over a flat array, a few bytes a key, as a download
// may bring a million of them.
class TSubmissionKeys {
public:
    // True when Key was not in the set yet.
    bool Insert(int32_t Key)
    {
        if (Key == kEmpty) {
            const bool added = !m_hasEmptyKey;
            m_hasEmptyKey = true;
            return added;
        }
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        for (size_t i = slotOf(Key);; i = (i + 1) & (m_slots.size() - 1)) {
            if (m_slots[i] == Key)
                return false;
            if (m_slots[i] == kEmpty) {
                m_slots[i] = Key;
                ++m_count;
                return true;
            }
        }
    }

    bool Contains(int32_t Key) const
    {
        if (Key == kEmpty)
            return m_hasEmptyKey;
        if (m_slots.empty())
            return false;
        for (size_t i = slotOf(Key);; i = (i + 1) & (m_slots.size() - 1)) {
            if (m_slots[i] == Key)
                return true;
            if (m_slots[i] == kEmpty)
                return false;
        }
    }

private:
    static constexpr int32_t kEmpty = INT32_MIN;

    size_t slotOf(int32_t Key) const
    {
        // Keys mostly come in runs of consecutive numbers: a multiplicative hash spreads them.
        const uint64_t h = static_cast<uint32_t>(Key) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> 32) & (m_slots.size() - 1);
    }

    void grow()
    {
        std::vector<int32_t> old(std::max<size_t>(m_slots.size() * 2, 1024), kEmpty);
        old.swap(m_slots);
        m_count = 0;
        for (int32_t key : old)
            if (key != kEmpty)
                Insert(key);
    }

    std::vector<int32_t> m_slots;
    size_t m_count = 0;
    bool m_hasEmptyKey = false;
};

TSAXResultsHandlerDataSet::TSAXResultsHandlerDataSet(TZqSurvey4 &Survey, AnswersTable &Table,
                                                     IProgressDisplay *ProgressBar, std::function<void()> Pump)
    : m_survey(Survey), m_table(Table), m_progressBar(ProgressBar), m_pump(std::move(Pump))
{
    if (m_progressBar)
        m_progressBar->SetPosition(0);
    m_fields = std::make_unique<TZqDBFieldsIterater>(m_table.Fields());
    m_tally = std::make_unique<TResultIterator>(m_table.FieldCount());
    m_remoteIpColumn = column("remoteip");
    m_receivedColumn = m_table.FieldByName("datercvd");
    m_keyColumn = m_table.FieldByName("submissionkey");
    try {
        m_rowTally = std::make_unique<TRowTally>(m_survey, *m_fields);
    } catch (const std::exception &) {
        // A choice question without its columns: the rows are still stored, and the recount
        // that follows a download reports the missing column.
    }
}

TSAXResultsHandlerDataSet::~TSAXResultsHandlerDataSet() = default;

// ---- driving the parser --------------------------------------------------------------------

bool TSAXResultsHandlerDataSet::Parse(const std::string &Xml)
{
    for (size_t pos = 0; pos < Xml.size() && !m_failed; pos += kChunkSize)
        Feed(Xml.data() + pos, std::min(kChunkSize, Xml.size() - pos));
    return Finish();
}

void TSAXResultsHandlerDataSet::Feed(const char *Data, std::size_t Length)
{
    if (m_failed || Length == 0)
        return;
    if (!m_reader) {
        // The first four bytes (a byte-order mark or the declaration) tell the encoding, so the
        // parser starts only once it can see them.
        m_head.append(Data, Length);
        if (m_head.size() < 4)
            return;
        start();
        m_reader->Push(m_head.data() + 4, m_head.size() - 4);
        m_head.clear();
        return;
    }
    m_reader->Push(Data, Length);
}

// The document is parsed on a thread of its own; what it reads is replayed here, in order, as
// it comes, so parsing the next answers overlaps storing these.
void TSAXResultsHandlerDataSet::start()
{
    m_reader = std::make_unique<TAnswersReader>(m_head.substr(0, 4),
                                                [this](const TAnswersBatch &Batch) { replay(Batch); });
}

void TSAXResultsHandlerDataSet::replay(const TAnswersBatch &Batch)
{
    const std::vector<TAnswersEvent> &events = Batch.Events;
    for (size_t i = 0; i < events.size() && !m_failed; ++i) {
        // A failure never leaves here: it is recorded and ends the reading.
        try {
            i = replayEvent(Batch, i);
        } catch (const std::exception &error) {
            Fail(error.what(), false);
        } catch (...) {
            Fail("Unknown error while reading the answers.", false);
        }
    }
}

// Replays the event at Index (with the attributes that belong to it); returns the index of its
// last event.
size_t TSAXResultsHandlerDataSet::replayEvent(const TAnswersBatch &Batch, size_t Index)
{
    const TAnswersEvent &e = Batch.Events[Index];
    const std::string_view text = Batch.TextOf(e);
    switch (e.Type) {
    case TAnswersEvent::Value:
    case TAnswersEvent::ValueStart:
        // The value's name, then the text read so far (all of it for a whole value).
        StartValue(text.data(), e.Count);
        Characters(text.data() + e.Count, text.size() - e.Count);
        if (e.Type == TAnswersEvent::Value)
            EndValue();
        break;
    case TAnswersEvent::ValueNoName: StartValue(nullptr, 0); break;
    case TAnswersEvent::ValueEnd: EndValue(); break;
    case TAnswersEvent::Text: Characters(text.data(), text.size()); break;
    case TAnswersEvent::ElementEnd: EndElement(std::string(text)); break;
    case TAnswersEvent::Failure: Fail(std::string(text), false); break;
    case TAnswersEvent::Attribute: break;
    case TAnswersEvent::ElementStart: {
        m_attributes.resize(e.Count);
        for (uint32_t a = 0; a < e.Count; ++a) {
            m_attributes[a].first.assign(Batch.TextOf(Batch.Events[++Index]));
            m_attributes[a].second.assign(Batch.TextOf(Batch.Events[++Index]));
        }
        StartElement(std::string(text), m_attributes);
        break;
    }
    }
    return Index;
}

bool TSAXResultsHandlerDataSet::Finish()
{
    if (!m_reader && !m_failed) {
        if (m_head.empty()) {
            m_failed = true;
            m_error = "The answers document is empty.";
            return false;
        }
        start();
    }
    if (m_reader)
        m_reader->Finish();
    m_reader.reset();
    if (!m_failed)
        checkStatusWithoutMessage();
    return !m_failed;
}

void TSAXResultsHandlerDataSet::Fail(const std::string &Message, bool FromService)
{
    if (m_failed)
        return;
    m_failed = true;
    m_serviceFailed = FromService;
    m_error = CutForMessage(Message);
    if (m_reader)
        m_reader->Stop();
}

// A failure status must never pass as success, even when the service sent no text with it.
void TSAXResultsHandlerDataSet::checkStatusWithoutMessage()
{
    if (m_statusCode > 9)
        Fail("The answers service reported error " + std::to_string(m_statusCode) +
                 " without a message.",
             true);
}

// ---- SAX events ----------------------------------------------------------------------------

void TSAXResultsHandlerDataSet::StartValue(const char *Name, std::size_t Length)
{
    // Counted in a passed-over answer too, so that the bound does not depend on what the table
    // holds already.
    if (++m_rowValues > kMaxRowValues)
        throw Exception("One answer in the answers holds more than " + std::to_string(kMaxRowValues) +
                        " values, more than any questionnaire asks for; the answers were not loaded.");
    if (m_rowRejected)
        return;
    if (!Name)
        throw Exception("Attribute 'n' of element 'v' is missing.");
    // Value names are ASCII ("zqb..." and a few fixed ones), lowered as the table lowers them.
    m_valueName.assign(Name, Length);
    for (char &c : m_valueName)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    m_inValue = true;
    m_valueText.clear();
}

void TSAXResultsHandlerDataSet::EndValue()
{
    acceptValue();
}

void TSAXResultsHandlerDataSet::StartElement(const std::string &Name, const Attributes &Attributes)
{
    if (Name == "v") {
        const std::string *name = findAttribute(Attributes, "n");
        StartValue(name ? name->data() : nullptr, name ? name->size() : 0);
    } else if (Name == "r") {
        startRow(Attributes);
    } else if (Name == "status_code") {
        m_inStatusCode = true;
        m_statusCode = 0;
        m_statusText.clear();
    } else if (Name == "message") {
        m_inMessage = true;
        m_messageText.clear();
    } else if (Name == "lastupdate") {
        m_inLastUpdate = true;
        m_lastUpdateText.clear();
    } else if (Name == "result_count") {
        m_inResultCount = true;
        m_resultCountText.clear();
    }
}

namespace {

void appendBounded(std::string &Into, const char *Text, std::size_t Length)
{
    if (Length > kMaxValueBytes - std::min(kMaxValueBytes, Into.size()))
        throw Exception("One value in the answers is larger than " + std::to_string(kMaxValueBytes >> 20) +
                        " MB, more than any real answer; the answers were not loaded.");
    Into.append(Text, Length);
}

}  // namespace

void TSAXResultsHandlerDataSet::Characters(const char *Text, std::size_t Length)
{
    if (m_inValue) {
        if (!m_rowRejected)
            appendBounded(m_valueText, Text, Length);
    } else if (m_inStatusCode) {
        appendBounded(m_statusText, Text, Length);
    } else if (m_inMessage) {
        // Only its beginning is ever shown (cut for the error box), so no more is kept.
        if (m_messageText.size() <= kMaxMessageTextBytes)
            m_messageText.append(Text, Length);
    } else if (m_inLastUpdate) {
        appendBounded(m_lastUpdateText, Text, Length);
    } else if (m_inResultCount) {
        appendBounded(m_resultCountText, Text, Length);
    }
}

void TSAXResultsHandlerDataSet::EndElement(const std::string &Name)
{
    if (Name == "v") {
        acceptValue();
    } else if (Name == "r") {
        postRow();
    } else if (Name == "status_code") {
        endStatusCode();
    } else if (Name == "message") {
        endMessage();
    } else if (Name == "lastupdate") {
        endLastUpdate();
    } else if (Name == "result_count") {
        endResultCount();
    }
}

// ---- document-level elements -----------------------------------------------------------------

void TSAXResultsHandlerDataSet::endStatusCode()
{
    m_inStatusCode = false;
    // The text may arrive in pieces; only the whole of it is the status.
    if (TrimBlanks(m_statusText).empty())
        m_statusCode = 0;
    else if (!parseDecimal(m_statusText, m_statusCode))
        m_statusCode = 10;
    if (m_statusCode > 9 && !m_message.empty())
        Fail(m_message, true);
}

void TSAXResultsHandlerDataSet::endMessage()
{
    m_inMessage = false;
    m_message = m_messageText;
    if (m_statusCode <= 9)
        return;
    if (m_message.empty())
        checkStatusWithoutMessage();
    else
        Fail(m_message, true);
}

void TSAXResultsHandlerDataSet::endLastUpdate()
{
    m_inLastUpdate = false;
    // An empty or unreadable date must not move the next request's starting point.
    TDateTime value = 0;
    if (parseStamp(m_lastUpdateText, value)) {
        m_lastUpdate = value;
        m_hasLastUpdate = true;
    }
}

void TSAXResultsHandlerDataSet::endResultCount()
{
    m_inResultCount = false;
    int32_t count = 0;
    if (!parseDecimal(m_resultCountText, count) || count < 0)
        return;
    m_expectedRows = count;
    if (!m_progressBar)
        return;
    m_progressBar->SetMaximum(count);
    m_progressStep = count / 17 + 1;
    m_progressBar->SetPosition(m_progressStep / 3);
}

// ---- rows ------------------------------------------------------------------------------------

void TSAXResultsHandlerDataSet::advanceProgress()
{
    ++m_rowCounter;
    if (m_progressBar && m_rowCounter >= m_progressStep) {
        m_progressBar->SetPosition(m_progressBar->Position() + m_progressStep);
        m_rowCounter = 0;
    }
    if (m_rowCounter % kPumpEveryRows == 0 && m_pump)
        m_pump();
}

void TSAXResultsHandlerDataSet::loadRules()
{
    m_rulesLoaded = true;
    m_limitIpAccess = m_survey.GetBoolean(spLimitIpAccess);
    m_onePerIp = m_survey.GetBoolean(spOneResponsePerIp);
    m_onePerUniqueId = m_survey.GetBoolean(spOneResponsePerUniqueId);
    m_onePerEmail = m_survey.GetBoolean(spOneResponsePerEmail);
}

// A download of many answers is stored faster when the table writes the rows on a thread of
// its own while the next ones are read. One that brings at least as many answers as the table
// holds is also stored faster without updating the lookup indexes row by row; the table
// rebuilds them when the download is committed. The duplicate rules look rows up in the table
// (through those indexes) as the rows come, so with them the rows are stored one by one.
void TSAXResultsHandlerDataSet::prepareForLargeDownload()
{
    constexpr int32_t kManyRows = 500;
    if (m_expectedRows < kManyRows || !m_table.InTransaction() || m_onePerIp || m_onePerUniqueId || m_onePerEmail)
        return;
    try {
        if (m_expectedRows >= m_table.RecordCount() && !m_table.IndexesDeferred())
            m_table.DeferIndexes();
        m_table.StartBackgroundPosts();
    } catch (const EAnswersTableError &) {
        // Only slower: the rows are stored one by one, with their indexes kept up to date.
    }
}

void TSAXResultsHandlerDataSet::startRow(const Attributes &Attributes)
{
    if (!m_rulesLoaded)
        loadRules();
    if (!m_storedKeys) {
        m_lastRowBefore = m_table.LastBookmark();
        loadStoredKeys();
        prepareForLargeDownload();
    }
    advanceProgress();
    m_rowRejected = false;
    m_remoteAddress.clear();
    m_pairCount = 0;
    m_rowValues = 0;
    m_rowBytes = 0;
    m_received = StampToDateTime(requireAttribute(Attributes, "s", "r"));
    m_submissionKeyText = requireAttribute(Attributes, "k", "r");
    // An answer the table holds already (sent again by the service, or stored meanwhile by
    // another download into the same file) is passed over quietly: it is neither a new answer
    // nor a second one of the same respondent, so no counter moves.
    int32_t key = 0;
    if (parseDecimal(m_submissionKeyText, key) && m_storedKeys->Contains(key))
        m_rowRejected = true;
}

// Read inside the download's transaction, so rows another program stored before it began are
// seen, and none can be stored by another while it runs.
void TSAXResultsHandlerDataSet::loadStoredKeys()
{
    m_storedKeys = std::make_unique<TSubmissionKeys>();
    if (m_table.RecordCount() == 0)
        return;
    for (m_table.First({m_keyColumn}); !m_table.Eof(); m_table.Next()) {
        if (m_table.IsNull(m_keyColumn))
            continue;
        try {
            m_storedKeys->Insert(m_table.AsInteger(m_keyColumn));
        } catch (const EConvertError &) {
            // Not a whole number (the file was changed elsewhere): no answer has that key, so
            // it keeps none out, and the row stays as it is.
        }
    }
}

bool TSAXResultsHandlerDataSet::isDuplicate(const char *Column, const std::string &Value, bool IgnoreCase)
{
    // Empty values say nothing about who answered, so they never match one another. The
    // table compares the stored (possibly cut) form, so a long value still finds its row.
    if (Value.empty() || m_table.FindField(Column) < 0)
        return false;
    return m_table.Locate(Column, Value, IgnoreCase);
}

void TSAXResultsHandlerDataSet::checkRemoteAddress()
{
    // A row without an address is counted as such when it ends, not as blocked.
    if (m_remoteAddress.empty())
        return;
    TZqAddResults4 &counters = m_survey.AddResults();
    if (!m_rulesLoaded)
        loadRules();
    if (m_limitIpAccess && !m_survey.IsIPAddressAllowed(m_remoteAddress)) {
        ++counters.IpBlocked;
        m_rowRejected = true;
    }
    if (m_onePerIp && isDuplicate("remoteip", m_remoteAddress, false)) {
        ++counters.DupIp;
        m_rowRejected = true;
    }
}

// Keeps a value of the row, reusing the room of an earlier row's value at the same place.
void TSAXResultsHandlerDataSet::addPair(const std::string &Name, const std::string &Value)
{
    if (m_pairCount == m_pairs.size())
        m_pairs.emplace_back();
    Pair &p = m_pairs[m_pairCount++];
    p.Name.assign(Name);
    p.Value.assign(Value);
}

void TSAXResultsHandlerDataSet::acceptValue()
{
    if (m_rowRejected)
        return;
    m_inValue = false;
    m_rowBytes += m_valueName.size() + m_valueText.size();
    if (m_rowBytes > kMaxRowBytes)
        throw Exception("One answer in the answers is larger than " + std::to_string(kMaxRowBytes >> 20) +
                        " MB, more than any real answer; the answers were not loaded.");
    const std::string_view name(m_valueName);
    if (name.starts_with(kAnswerFieldPrefix) && name != kEmailAddressField) {
        const auto [first, length] = blankTrimmed(m_valueText);
        if (m_pairCount == m_pairs.size())
            m_pairs.emplace_back();
        // A long text is handed over rather than copied: the next value starts afresh in the
        // room this pair held before.
        Pair &p = m_pairs[m_pairCount++];
        p.Name.assign(m_valueName); // names are short: a copy within the string itself
        if (first == 0 && length == m_valueText.size() && length > kShortText)
            p.Value.swap(m_valueText);
        else
            p.Value.assign(m_valueText, first, length);
        return;
    }
    std::string value = TrimBlanks(m_valueText);
    if (m_valueName == "remoteaddr") {
        m_remoteAddress = value;
        checkRemoteAddress();
        return;
    }
    TZqAddResults4 &counters = m_survey.AddResults();
    if (!m_rulesLoaded)
        loadRules();
    if (m_valueName == "uniqueid" && m_onePerUniqueId && isDuplicate("uniqueid", value, true)) {
        ++counters.DupUniqueId;
        m_rowRejected = true;
    } else if (m_valueName == kEmailAddressField && m_onePerEmail &&
               isDuplicate("email", value, true)) {
        ++counters.DupEmail;
        m_rowRejected = true;
    }
    if (!m_rowRejected)
        addPair(m_valueName, value);
}

void TSAXResultsHandlerDataSet::postRow()
{
    TZqAddResults4 &counters = m_survey.AddResults();
    if (m_rowRejected)
        return;
    if (m_remoteAddress.empty()) {
        ++counters.NoRemoteAddr;
        return;
    }
    try {
        m_table.Append();
        storeAt(m_remoteIpColumn, m_remoteAddress);
        m_table.SetAsDateTime(m_receivedColumn, m_received);
        int32_t key = 0;
        if (!parseDecimal(m_submissionKeyText, key))
            throw EConvertError("'" + m_submissionKeyText + "' is not a valid integer value");
        m_table.SetAsInteger(m_keyColumn, key);
        FieldPlan *previous = &m_rowStart;
        for (size_t i = 0; i < m_pairCount; ++i) {
            const Pair &p = m_pairs[i];
            previous = &followingPlan(*previous, p.Name);
            storePair(p, *previous);
        }
        // Tallied as it is about to be stored: once posted, a row written in the background is
        // no longer at hand.
        tallyRow();
        m_table.Post();
        m_storedKeys->Insert(key);
    } catch (const EAnswersTableError &) {
        // The table itself failed (a full disk, a file-size limit): its transaction is lost,
        // so no later row could be kept either. The download ends here.
        ++counters.Errors;
        if (m_table.Inserting())
            m_table.Cancel();
        m_tableFailed = true;
        throw;
    } catch (const std::exception &) {
        ++counters.Errors;
        if (m_table.Inserting())
            m_table.Cancel();
        return;
    }
    ++counters.Added;
}

// The row being appended is tallied by the routine the recount uses.
void TSAXResultsHandlerDataSet::tallyRow()
{
    if (!m_rowTally)
        return;
    try {
        m_rowTally->TallyRow(m_table, *m_tally);
    } catch (const std::exception &) {
        // The row is stored; what could not be read is left out of the tally.
        m_tallyFailed = true;
    }
}

void TSAXResultsHandlerDataSet::ApplyTallies()
{
    if (m_tallyApplied)
        return;
    m_tallyApplied = true;
    m_tally->ApplyToSurvey(m_survey);
}

// ---- storing values --------------------------------------------------------------------------

TDBFieldDef TSAXResultsHandlerDataSet::column(const std::string &Name) const
{
    TDBFieldDef def;
    if (!m_fields->FindField(lowerAscii(Name), def))
        def.Index = -1;
    return def;
}

void TSAXResultsHandlerDataSet::storeAt(const TDBFieldDef &Column, const std::string &Value)
{
    if (Column.Index < 0)
        return;
    // The table cuts a text longer than its column.
    m_table.SetAsString(Column.Index, Value);
}

void TSAXResultsHandlerDataSet::SetFieldValue(const std::string &Name, const std::string &Value)
{
    storeAt(column(Name), Value);
}

// The plan of Name, the value after Previous's: mostly the plan that followed Previous before.
TSAXResultsHandlerDataSet::FieldPlan &TSAXResultsHandlerDataSet::followingPlan(FieldPlan &Previous,
                                                                             const std::string &Name)
{
    for (FieldPlan *guess : Previous.Next)
        if (guess && *guess->Name == Name)
            return *guess;
    FieldPlan &found = planFor(Name);
    Previous.Next[1] = Previous.Next[0];
    Previous.Next[0] = &found;
    return found;
}

// What a value name stands for, worked out once per name: answers of one download repeat the
// same few dozen names many thousand times.
TSAXResultsHandlerDataSet::FieldPlan &TSAXResultsHandlerDataSet::planFor(const std::string &Name)
{
    auto found = m_plans.find(Name);
    if (found != m_plans.end())
        return found->second;
    FieldPlan plan;
    plan.Column = column(Name);
    int questionId = -1;
    int subId1 = -1;
    int subId2 = -1;
    TZqQuestion4 *question = nullptr;
    if (m_survey.FindQuestionByField(Name, true, questionId, subId1, subId2, question) && question) {
        // A data block inside a container: the field is named by the id after the block's.
        if (question->GetStyle() == qsDataBlock)
            question = question->GetSubQuestions()->FindByID(subId2);
        if (question)
            planByStyle(*question, Name, plan);
    } else if (Name == "uniqueid" || Name == kEmailAddressField || Name == "renderlang") {
        plan.Column = column(Name == "uniqueid" ? "uniqueid" : Name == "renderlang" ? "language" : "email");
        plan.Kind = FieldPlan::Strict;
    }
    auto &entry = *m_plans.emplace(Name, std::move(plan)).first;
    entry.second.Name = &entry.first; // the table's nodes stay where they are as it grows
    return entry.second;
}

void TSAXResultsHandlerDataSet::planByStyle(TZqQuestion4 &Question, const std::string &Name, FieldPlan &Plan)
{
    const bool remark = contains(Name, "other") || contains(Name, "comment");
    switch (Question.GetStyle()) {
    case qsMultipleSelect:
        Plan.Kind = remark ? FieldPlan::Text : FieldPlan::Tick;
        break;
    case qsMatrix:
        Plan.Kind = contains(Name, "comment") || Question.GetMatrixType() != mtMultipleSelect ? FieldPlan::Text
                                                                                               : FieldPlan::MatrixTick;
        break;
    case qsDate: Plan.Kind = FieldPlan::Date; break;
    case qsNumeric:
    case qsRankOrder:
        Plan.Kind = FieldPlan::Number;
        break;
    case qsHidden:
        Plan.Kind = FieldPlan::Hidden;
        // The field's own ids: "<!--ZQB{q}-->", or "<!--ZQB{c}_{m}-->" for a container's member.
        Plan.Placeholder = "<!--ZQB" + Name.substr(3) + "-->";
        Plan.DataValue = Question.GetString(qpDataValue);
        break;
    case qsSingleSelect:
    case qsText:
    case qsHtmlHeader:
    case qsDataBlock:
    case qsPageBreak:
    case qsContainer: Plan.Kind = FieldPlan::Text; break;
    }
}

void TSAXResultsHandlerDataSet::storePair(const Pair &P, const FieldPlan &plan)
{
    const std::string &value = P.Value;
    switch (plan.Kind) {
    case FieldPlan::Ignore:
        return;
    case FieldPlan::Strict:
        storeAt(plan.Column, value);
        return;
    case FieldPlan::Hidden:
        // An error here fails the whole answer, as a hidden value is the author's own data.
        storeAt(plan.Column, value.empty() || value == plan.Placeholder ? plan.DataValue : value);
        return;
    case FieldPlan::Text:
    case FieldPlan::Tick:
    case FieldPlan::MatrixTick:
    case FieldPlan::Date:
    case FieldPlan::Number:
        break;
    }
    try {
        storeLeniently(plan, value);
    } catch (const std::exception &) {
        // A value the column cannot hold is left empty; the rest of the answer still counts.
    }
}

void TSAXResultsHandlerDataSet::storeLeniently(const FieldPlan &Plan, const std::string &Value)
{
    switch (Plan.Kind) {
    case FieldPlan::Tick:
        storeAt(Plan.Column, std::string_view(Value) == "Other" ? Value : tick(Value));
        return;
    case FieldPlan::MatrixTick:
        storeAt(Plan.Column, tick(Value));
        return;
    case FieldPlan::Date:
        if (Plan.Column.Index >= 0 && !Value.empty())
            m_table.SetAsDateTime(Plan.Column.Index, ISOToDate(Value));
        return;
    case FieldPlan::Number:
        // Numbers travel with "." whatever the local notation; the table reads them so.
        if (!Value.empty())
            storeAt(Plan.Column, Value);
        return;
    case FieldPlan::Text:
    case FieldPlan::Ignore: // storePair stores these itself, or not at all
    case FieldPlan::Strict:
    case FieldPlan::Hidden:
        storeAt(Plan.Column, Value);
        return;
    }
}
