#include "engine/answers/tallies.h"

#include "engine/service/data_module.h"
#include "foundation/db_fields.h"
#include "foundation/hash_list.h"
#include "foundation/text_utils.h"
#include "platform/answers_table.h"
#include "questionnaire/answer_fields.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <optional>
#include <atomic>
#include <cctype>
#include <string_view>
#include <vector>

namespace {

std::string lowerAscii(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Where the tallies of one column went in one TResultIterator, so a row does not build and look
// up the same keys again: the slot of a ticked column's key, or of each value seen so far.
class SlotCache {
public:
    // The weight kept for Value, or null when not known yet for this tally.
    int32_t *Find(const TResultIterator &tally, std::string_view value) const
    {
        if (tally.Serial() != m_serial)
            return nullptr;
        for (const auto &[known, slot] : m_values)
            if (known == value)
                return slot;
        return nullptr;
    }

    void Remember(const TResultIterator &tally, std::string_view value, int32_t *slot) const
    {
        if (tally.Serial() != m_serial) {
            m_serial = tally.Serial();
            m_values.clear();
        }
        if (m_values.size() < kMaxValues)
            m_values.emplace_back(value, slot);
    }

private:
    // Choice columns hold a few distinct values; anything else is looked up as before.
    static constexpr size_t kMaxValues = 32;
    mutable uint64_t m_serial = 0;
    mutable std::vector<std::pair<std::string, int32_t *>> m_values;
};

// One column a question is tallied from, resolved once for a table.
struct TallyColumn {
    int Index = -1;        // column position in the table
    std::string Name;      // lower-case column name
    // Ticked columns ("Y") always tally the same key; for the others the key depends on the value.
    std::string TickedKey; // empty for value columns
    int32_t Weight = 1;
    bool OtherAllowed = false; // a value "Other" counts (a single-select question's Other box)
    SlotCache Slots;

    // Adds Weight to the tally of Key (Name + "#" + Value).
    void Add(TResultIterator &tally, std::string_view value, int32_t weight) const
    {
        if (int32_t *slot = Slots.Find(tally, value)) {
            *slot += weight;
            return;
        }
        std::string key = TickedKey;
        if (key.empty()) {
            key = Name;
            key += '#';
            key += value;
        }
        Slots.Remember(tally, value, tally.AddKeyAt(key, weight));
    }
};

// What one question tallies from a row, resolved against the table's columns.
class QuestionTally {
public:
    QuestionTally(TZqQuestion4 &question, const TZqDBFieldsIterater &fields) : m_fields(fields)
    {
        Question(question, QuestionFieldName(question.GetID()));
    }

    void Row(AnswersTable &table, TResultIterator &tally) const
    {
        for (const TallyColumn &c : m_ticks)
            if (table.TextView(c.Index) == "Y")
                c.Add(tally, "Y", c.Weight);
        for (const TallyColumn &c : m_values) {
            const std::string_view value = table.TextView(c.Index);
            if (value.empty())
                continue;
            // "Other" counts once, for the question's own choice column, and only where the
            // question offers an Other box; every other value must be a choice id to count.
            if (std::string_view(value) == "Other" && !c.OtherAllowed)
                continue;
            c.Add(tally, value, c.Weight);
        }
        for (const TallyColumn &c : m_otherTicks)
            if (table.TextView(c.Index) == "Other")
                c.Add(tally, "Other", 1);
    }

    // Appends what Row counts (columns, keys, weights) to Out: two questions that count the
    // same give the same text.
    void Describe(std::string &out) const
    {
        for (const auto *list : {&m_ticks, &m_values, &m_otherTicks}) {
            for (const TallyColumn &c : *list) {
                out += std::to_string(c.Index) + ' ' + c.Name + ' ' + c.TickedKey + ' ' + std::to_string(c.Weight) +
                       (c.OtherAllowed ? " o" : " -") + '\n';
            }
            out += "|\n";
        }
    }

    // Adds the table columns Row reads to Columns.
    void AddColumns(std::vector<int> &columns) const
    {
        for (const TallyColumn &c : m_ticks)
            columns.push_back(c.Index);
        for (const TallyColumn &c : m_values)
            columns.push_back(c.Index);
        for (const TallyColumn &c : m_otherTicks)
            columns.push_back(c.Index);
    }

private:
    // The columns of one question answering under the field name F.
    void Question(TZqQuestion4 &q, const std::string &f)
    {
        switch (q.GetStyle()) {
        case qsSingleSelect: {
            TallyColumn c = required(f, 1);
            c.OtherAllowed = q.GetBoolean(qpIncludeOther);
            m_values.push_back(std::move(c));
            break;
        }
        case qsMultipleSelect: MultipleSelect(q, f); break;
        case qsMatrix: Matrix(q, f); break;
        case qsRankOrder: RankOrder(q, f); break;
        case qsContainer: Container(q, f); break;
        case qsText:
        case qsDate:
        case qsNumeric:
        case qsHidden:
        case qsHtmlHeader:
        case qsDataBlock:
        case qsPageBreak: break;
        }
    }

    // A column the question cannot be counted without.
    TallyColumn required(const std::string &name, int32_t weight) const
    {
        TallyColumn c;
        c.Name = lowerAscii(name);
        c.Index = m_fields.GetFieldIndex(c.Name);
        c.Weight = weight;
        return c;
    }

    // A column counted only when the table has it.
    bool optional(const std::string &name, int32_t weight, TallyColumn &c) const
    {
        c.Name = lowerAscii(name);
        c.Weight = weight;
        TDBFieldDef def;
        if (!m_fields.FindField(c.Name, def))
            return false;
        c.Index = def.Index;
        return true;
    }

    void MultipleSelect(TZqQuestion4 &q, const std::string &f)
    {
        TZqResponseList4 *responses = q.GetResponses();
        for (int i = 0; i < responses->GetCount(); ++i) {
            const int id = responses->GetResponse(i)->GetID();
            TallyColumn c = required(SubFieldName(f, id), 1);
            c.TickedKey = c.Name + "#" + std::to_string(id);
            m_ticks.push_back(std::move(c));
        }
        if (q.GetBoolean(qpIncludeOther))
            m_otherTicks.push_back(required(f, 1));
    }

    void Matrix(TZqQuestion4 &q, const std::string &f)
    {
        const bool multiple = q.GetMatrixType() == mtMultipleSelect;
        TZqQuestionList4 *rows = q.GetSubQuestions();
        TZqResponseList4 *responses = q.GetResponses();
        for (int i = 0; i < rows->GetCount(); ++i) {
            const std::string rowField = SubFieldName(f, rows->GetQuestion(i)->GetID());
            TallyColumn c;
            if (!multiple) {
                if (optional(rowField, 1, c))
                    m_values.push_back(std::move(c));
                continue;
            }
            for (int k = 0; k < responses->GetCount(); ++k) {
                const int id = responses->GetResponse(k)->GetID();
                if (!optional(SubFieldName(rowField, id), 1, c))
                    continue;
                c.TickedKey = c.Name + "#" + std::to_string(id);
                m_ticks.push_back(c);
            }
        }
    }

    // Position n of a question of length L weighs L - n: the first place counts most.
    void RankOrder(TZqQuestion4 &q, const std::string &f)
    {
        const int length = q.GetInteger(qpLength);
        for (int n = 0; n < length; ++n) {
            TallyColumn c;
            if (optional(SubFieldName(f, n), length - n, c))
                m_values.push_back(std::move(c));
        }
    }

    // Members answer under the container's field: zqb{container}_{member}...
    void Container(TZqQuestion4 &q, const std::string &f)
    {
        TZqQuestionList4 *members = q.GetSubQuestions();
        for (int i = 0; i < members->GetCount(); ++i) {
            TZqQuestion4 *m = members->GetQuestion(i);
            Question(*m, SubFieldName(f, m->GetID()));
        }
    }

    const TZqDBFieldsIterater &m_fields;
    std::vector<TallyColumn> m_ticks;
    std::vector<TallyColumn> m_values;
    std::vector<TallyColumn> m_otherTicks; // the Other boxes of multiple-select questions
};

// Builds the tally of one question, counting a failure in the document's Errors counter.
QuestionTally makeQuestionTally(TZqQuestion4 &question, const TZqDBFieldsIterater &fields)
{
    try {
        return QuestionTally(question, fields);
    } catch (...) {
        GetOwnerSurvey(question)->AddResults().Errors += 1;
        throw;
    }
}

void addToInteger(TZqXMLObject &object, int property, int32_t weight)
{
    object.SetInteger(property, object.GetInteger(property) + weight);
}

void addToChoice(TZqQuestion4 &question, const std::string &value, int32_t weight)
{
    int id = 0;
    if (!TryStrToInt(value, id))
        return;
    if (TZqResponse4 *response = question.GetResponses()->FindByID(id))
        addToInteger(*response, rpCount, weight);
}

void applyOne(TZqSurvey4 &survey, const std::string &key, int32_t weight)
{
    const size_t hash = key.find('#');
    if (hash == std::string::npos)
        return;
    const std::string field = key.substr(0, hash);
    const std::string value = key.substr(hash + 1);
    int questionId = -1, subId1 = -1, subId2 = -1;
    TZqQuestion4 *question = nullptr;
    if (!survey.FindQuestionByField(field, true, questionId, subId1, subId2, question) || !question)
        return;
    switch (question->GetStyle()) {
    case qsSingleSelect:
    case qsMultipleSelect:
    case qsRankOrder:
        if (value == "Other")
            addToInteger(*question, qpOtherCount, weight);
        else
            addToChoice(*question, value, weight);
        break;
    case qsMatrix: {
        if (value == "Other") {
            addToInteger(*question, qpOtherCount, weight);
            break;
        }
        const TZqQuestion4 *parent = GetParentQuestion(*question);
        const bool inContainer = parent && parent->GetStyle() == qsContainer;
        if (TZqQuestion4 *row = question->GetSubQuestions()->FindByID(inContainer ? subId2 : subId1))
            addToChoice(*row, value, weight);
        break;
    }
    case qsText:
    case qsDate:
    case qsNumeric:
    case qsHidden:
    case qsHtmlHeader:
    case qsDataBlock:
    case qsPageBreak:
    case qsContainer: break;
    }
}

bool hasSubQuestions(TZqQuestion4 &question)
{
    switch (question.GetStyle()) {
    case qsMatrix:
    case qsDataBlock:
    case qsContainer: return true;
    case qsSingleSelect:
    case qsMultipleSelect:
    case qsText:
    case qsDate:
    case qsNumeric:
    case qsHidden:
    case qsHtmlHeader:
    case qsRankOrder:
    case qsPageBreak: return false;
    }
    return false;  // not reached: a question has one of the styles above
}

// Zeroes the counts of a question and of every question below it.
void resetCounts(TZqQuestion4 &question)
{
    TZqResponseList4 *responses = question.GetResponses();
    for (int i = 0; i < responses->GetCount(); ++i)
        responses->GetResponse(i)->SetInteger(rpCount, 0);
    question.SetInteger(qpOtherCount, 0);
    if (!hasSubQuestions(question))
        return;
    TZqQuestionList4 *subs = question.GetSubQuestions();
    for (int i = 0; i < subs->GetCount(); ++i)
        resetCounts(*subs->GetQuestion(i));
}

} // namespace

// ---- TResultIterator ----

namespace {

std::atomic<uint64_t> g_nextSerial{1};

} // namespace

TResultIterator::TResultIterator(int FieldCount)
    : m_hash(std::make_unique<THashList>(GetCaseSensitiveTraits(), std::max(1, FieldCount) * 8)),
      m_serial(g_nextSerial++)
{
}

TResultIterator::~TResultIterator()
{
    m_hash->Iterate(nullptr, FreeHashData<int32_t>);
}

void TResultIterator::Add(const std::string &Value, const std::string &Field, int32_t Weight)
{
    AddKey(Field + "#" + Value, Weight);
}

void TResultIterator::AddKey(const std::string &Key, int32_t Weight)
{
    AddKeyAt(Key, Weight);
}

int32_t *TResultIterator::AddKeyAt(const std::string &Key, int32_t Weight)
{
    void *data = nullptr;
    if (m_hash->Find(Key, data)) {
        *static_cast<int32_t *>(data) += Weight;
        return static_cast<int32_t *>(data);
    }
    auto weight = std::make_unique<int32_t>(Weight);
    m_hash->Add(Key, weight.get());
    return weight.release();
}

int32_t TResultIterator::Weight(const std::string &Field, const std::string &Value) const
{
    void *data = nullptr;
    return m_hash->Find(Field + "#" + Value, data) ? *static_cast<int32_t *>(data) : 0;
}

int32_t TResultIterator::Count() const
{
    return m_hash->Count();
}

void TResultIterator::ForEach(const std::function<void(const std::string &, int32_t)> &Visit) const
{
    m_hash->IterateMethod(nullptr, [&](void *, const std::string &key, void *&data) {
        Visit(key, *static_cast<int32_t *>(data));
        return true;
    });
}

void TResultIterator::ApplyToSurvey(TZqSurvey4 &Survey)
{
    m_survey = &Survey;
    m_hash->IterateMethod(nullptr, [&](void *, const std::string &key, void *&data) {
        try {
            applyOne(Survey, key, *static_cast<int32_t *>(data));
        } catch (const std::exception &) {
            // A tally that names something the document cannot take is skipped on its own.
        }
        return true;
    });
}

// ---- row tallies ----

struct TRowTally::QuestionTallyHolder {
    QuestionTally Tally;
};

void TallyQuestionRow(TZqQuestion4 &Question, AnswersTable &Table, const TZqDBFieldsIterater &Fields,
                      TResultIterator &Tally)
{
    const QuestionTally tally = makeQuestionTally(Question, Fields);
    try {
        tally.Row(Table, Tally);
    } catch (...) {
        GetOwnerSurvey(Question)->AddResults().Errors += 1;
        throw;
    }
}

TRowTally::TRowTally(TZqSurvey4 &Survey, const TZqDBFieldsIterater &Fields) : m_survey(Survey)
{
    TZqQuestionList4 *questions = Survey.GetQuestions();
    for (int i = 0; i < questions->GetCount(); ++i)
        m_questions.push_back(std::make_unique<QuestionTallyHolder>(
            QuestionTallyHolder{makeQuestionTally(*questions->GetQuestion(i), Fields)}));
}

TRowTally::~TRowTally() = default;

std::vector<int> TRowTally::Columns() const
{
    std::vector<int> columns;
    for (const auto &q : m_questions)
        q->Tally.AddColumns(columns);
    return columns;
}

std::string TRowTally::Signature() const
{
    std::string text;
    for (const auto &q : m_questions)
        q->Tally.Describe(text);
    uint64_t hash = 14695981039346656037ULL; // FNV-1a
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

void TRowTally::TallyRow(AnswersTable &Table, TResultIterator &Tally) const
{
    try {
        for (const auto &q : m_questions)
            q->Tally.Row(Table, Tally);
    } catch (...) {
        m_survey.AddResults().Errors += 1;
        throw;
    }
}

// ---- recount ----

namespace {

// The tallies of every row are kept in the table's file, with the rows they were counted over
// and what the document counts, so a download that brings few rows or none need not read
// every earlier row again. Written in the same transaction as the rows.
const char *const kStoredTalliesKey = "tallies";
const char *const kStoredTalliesVersion = "1";

// The stored text: a heading line "1 <rows> <last bookmark> <signature>", then one line per
// key "<weight> <key length> <key>".
std::string encodeTallies(int rows, int64_t last, const std::string &signature,
                          std::initializer_list<const TResultIterator *> tallies)
{
    std::string text = std::string(kStoredTalliesVersion) + ' ' + std::to_string(rows) + ' ' + std::to_string(last) +
                       ' ' + signature + '\n';
    for (const TResultIterator *tally : tallies) {
        if (!tally)
            continue;
        tally->ForEach([&](const std::string &key, int32_t weight) {
            text += std::to_string(weight) + ' ' + std::to_string(key.size()) + ' ' + key + '\n';
        });
    }
    return text;
}

// Reads a decimal number and the blank or line end after it.
template <typename Number>
bool readNumber(std::string_view &text, Number &value, char end)
{
    const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || next == text.data() + text.size() || *next != end)
        return false;
    text.remove_prefix(static_cast<size_t>(next - text.data()) + 1);
    return true;
}

// The stored tallies when they were counted over exactly the rows up to LastOld (none since
// deleted, none added) for a document that counts the same columns; the file comes from disk,
// so anything that does not read as written counts as nothing stored.
bool storedTallies(AnswersTable &table, const std::string &signature, int64_t lastOld,
                   std::vector<std::pair<std::string, int32_t>> &entries)
{
    const std::optional<std::string> stored = table.Meta(kStoredTalliesKey);
    if (!stored)
        return false;
    std::string_view text(*stored);
    const std::string heading = std::string(kStoredTalliesVersion) + ' ';
    if (text.substr(0, heading.size()) != heading)
        return false;
    text.remove_prefix(heading.size());
    int rows = 0;
    int64_t last = 0;
    if (!readNumber(text, rows, ' ') || !readNumber(text, last, ' ') || text.substr(0, signature.size()) != signature ||
        text.substr(signature.size(), 1) != "\n")
        return false;
    text.remove_prefix(signature.size() + 1);
    if (last != lastOld || table.RowsUpTo(lastOld) != rows)
        return false;
    while (!text.empty()) {
        int32_t weight = 0;
        size_t length = 0;
        if (!readNumber(text, weight, ' ') || !readNumber(text, length, ' ') || length >= text.size() ||
            text[length] != '\n')
            return false;
        entries.emplace_back(std::string(text.substr(0, length)), weight);
        text.remove_prefix(length + 1);
    }
    return true;
}

// Keeps the tallies of every row for the next download. Only a help: when the file refuses the
// text the counts are right all the same (inside a download, its commit reports the failure).
void storeTallies(AnswersTable &table, const std::string &signature, const TResultIterator &tally,
                  const TResultIterator *newRows)
{
    try {
        table.SetMeta(kStoredTalliesKey,
                      encodeTallies(table.RecordCount(), table.LastBookmark(), signature, {&tally, newRows}));
    } catch (const std::exception &) {
    }
}

// Tallies the rows up to the bookmark LastOld (every row when NewRows is null) into Tally,
// from the stored tallies when they cover exactly those rows: rows are only ever added (with a
// later bookmark) or deleted, never changed, so the same last bookmark and the same number of
// rows up to it mean the same rows.
void countRows(AnswersTable &Table, TZqSurvey4 &Survey, IProgressDisplay *ProgressBar, TResultIterator *NewRows,
               int64_t LastOld, TResultIterator &tally)
{
    const TZqDBFieldsIterater fields(Table.Fields());
    const TRowTally rowTally(Survey, fields);
    const std::string signature = rowTally.Signature();
    std::vector<std::pair<std::string, int32_t>> stored;
    const int64_t lastCounted = NewRows ? LastOld : Table.LastBookmark();
    if (storedTallies(Table, signature, lastCounted, stored)) {
        for (const auto &[key, weight] : stored)
            tally.AddKey(key, weight);
    } else {
        // The walk reads only the columns that are counted.
        const std::vector<int> columns = rowTally.Columns();
        Table.First(columns.empty() && Table.FieldCount() > 0 ? std::vector<int>{0} : columns);
        for (int done = 1; !Table.Eof() && (!NewRows || Table.Bookmark() <= LastOld); ++done) {
            rowTally.TallyRow(Table, tally);
            Table.Next();
            if (ProgressBar)
                ProgressBar->SetPosition(done - 1);
        }
    }
    storeTallies(Table, signature, tally, NewRows);
}

// Recounts the rows up to the bookmark LastOld (every row when NewRows is null), adds the
// tallies of the rows after it when given, and only then changes the document's counts.
void recount(AnswersTable &Table, TZqSurvey4 &Survey, IProgressDisplay *ProgressBar, TResultIterator *NewRows,
             int64_t LastOld)
{
    const int rows = Table.RecordCount();
    if (ProgressBar) {
        ProgressBar->SetMaximum(rows);
        ProgressBar->SetPosition(0);
    }
    TResultIterator tally(Table.FieldCount());
    Table.First();
    if (!Table.Eof())
        countRows(Table, Survey, ProgressBar, NewRows, LastOld, tally);
    // Only now, with every row counted, do the document's counts change.
    TZqQuestionList4 *questions = Survey.GetQuestions();
    for (int i = 0; i < questions->GetCount(); ++i)
        resetCounts(*questions->GetQuestion(i));
    Survey.SetInteger(spTotalResponseCount, rows);
    tally.ApplyToSurvey(Survey);
    if (NewRows)
        NewRows->ApplyToSurvey(Survey);
    if (ProgressBar) {
        ProgressBar->SetPosition(0);
        ProgressBar->SetMaximum(rows);
    }
}

} // namespace

void RecountTallies(AnswersTable &Table, TZqSurvey4 &Survey, IProgressDisplay *ProgressBar)
{
    recount(Table, Survey, ProgressBar, nullptr, 0);
}

void RecountTallies(AnswersTable &Table, TZqSurvey4 &Survey, IProgressDisplay *ProgressBar,
                    TResultIterator &NewRows, int64_t LastOldRow)
{
    recount(Table, Survey, ProgressBar, &NewRows, LastOldRow);
}

int32_t Percent(int32_t Count, int32_t Total)
{
    if (Total <= 0)
        return 0;
    const int64_t scaled = static_cast<int64_t>(Count) * 100;
    const bool negative = scaled < 0;
    const int64_t magnitude = negative ? -scaled : scaled;
    int64_t quotient = magnitude / Total;
    const int64_t twiceRemainder = (magnitude % Total) * 2;
    if (twiceRemainder > Total || (twiceRemainder == Total && quotient % 2 == 1))
        ++quotient;
    return static_cast<int32_t>(negative ? -quotient : quotient);
}
