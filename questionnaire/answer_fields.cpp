/*
 * Turns a question tree into the ordered list of answer columns, where each style decides which
 * columns it adds and the column order decides where comment and other columns fall. It also
 * builds field names (prefix, question id, then "_" and sub ids) and parses them back into ids.
 * TZqSurvey4 uses that parsing to find a question by field name, optionally through a cache that
 * owns its records. Piping replaces answer markers in a text with values read from a results XML
 * document, escaped and converted to the page's code page. The remaining helpers encode text for
 * URLs, add hidden form inputs, test client addresses, and report whether the survey uses required
 * answers, validation or rank order.
 */
#include "questionnaire/answer_fields.h"

#include <cctype>
#include <string_view>

#include "foundation/codepages.h"
#include "foundation/text_utils.h"
#include "foundation/utf8.h"
#include "questionnaire/question.h"
#include "questionnaire/survey.h"

namespace {

// Each byte goes to tolower as unsigned char, so UTF-8 bytes above 0x7F never reach it as negative
// values. The length never changes, so positions found in the lowered copy also hold in the
// original text.
std::string lowerAscii(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Only ASCII '0' to '9' count. The bool(char) signature is the shape markerLengthAt's skip lambda
// takes as a function pointer.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// ---- the column walk ----

std::string fieldPrefix(const std::string &containerPrefix, int id)
{
    // A top-level question gets its own field name. A container member is named under the
    // container's field, so member 7 of field f becomes f + "_7".
    return containerPrefix.empty() ? QuestionFieldName(id) : SubFieldName(containerPrefix, id);
}

// A text column of Size bytes; a size of 0 or less holds text without a limit.
TZqAnswerColumn textColumn(std::string field, int size, std::string title)
{
    // Examples: size 5 gives ackText with Size 5, while size 0 or -3 gives ackMemo with Size 0.
    TZqAnswerColumn column;
    column.FieldName = std::move(field);
    column.Kind = size > 0 ? ackText : ackMemo;
    column.Size = size > 0 ? size : 0;
    column.Title = std::move(title);
    return column;
}

// Size and any other member are left at TZqAnswerColumn's defaults.
TZqAnswerColumn kindColumn(std::string field, TZqAnswerColumnKind kind, std::string title)
{
    TZqAnswerColumn column;
    column.FieldName = std::move(field);
    column.Kind = kind;
    column.Title = std::move(title);
    return column;
}

// One walk collects the columns for one question tree, in the order they are added. m_order only
// decides whether comment columns come before or after the other and choice columns.
class ColumnWalk {
public:
    explicit ColumnWalk(TZqColumnOrder order) : m_order(order) {}

    // HTML headers and page breaks add no column. A hidden question always gets a 250-byte text
    // column.
    void Question(TZqQuestion4 &q, const std::string &containerPrefix)
    {
        const std::string f = fieldPrefix(containerPrefix, q.GetID());
        switch (q.GetStyle()) {
        case qsSingleSelect: SingleSelect(q, f); break;
        case qsMultipleSelect: MultipleSelect(q, f); break;
        case qsText: Add(textColumn(f, q.GetInteger(qpLength), q.GetExportText())); break;
        case qsDate: Add(kindColumn(f, ackDate, q.GetExportText())); break;
        case qsNumeric: Add(kindColumn(f, ackFloat, q.GetExportText())); break;
        case qsHidden: Add(textColumn(f, 250, q.GetExportText())); break;
        case qsMatrix: Matrix(q, f); break;
        case qsDataBlock: DataBlock(q, f); break;
        case qsRankOrder: RankOrder(q, f); break;
        case qsContainer: Container(q, f); break;
        case qsHtmlHeader:
        case qsPageBreak: break;
        }
    }

    // Moves the collected columns out, so it is meant to be called once, after the walk.
    std::vector<TZqAnswerColumn> Take() { return std::move(m_columns); }

private:
    void Add(TZqAnswerColumn column) { m_columns.push_back(std::move(column)); }

    TZqAnswerColumn Comment(TZqQuestion4 &q, const std::string &f, const std::string &e)
    {
        // Named field + "Comment" and titled with the export text plus ":Comment". A
        // qpCommentLength of 0 or less makes it a memo.
        return textColumn(CommentFieldName(f), q.GetInteger(qpCommentLength), e + ":Comment");
    }

    void SingleSelect(TZqQuestion4 &q, const std::string &f)
    {
        const std::string e = q.GetExportText();
        // One 5-byte column holds the chosen answer, which piping reads as a response id or
        // "other".
        Add(textColumn(f, 5, e));
        const bool other = q.GetBoolean(qpIncludeOther);
        const bool comment = q.GetBoolean(qpIncludeComment);
        // A lambda, so the Other column can go before the comment (export order) or after it
        // (table order).
        auto addOther = [&] {
            if (other)
                Add(textColumn(OtherFieldName(f), q.GetInteger(qpOtherLength), e + ":" + q.GetOtherExportName()));
        };
        if (m_order == coExport)
            addOther();
        if (comment)
            Add(Comment(q, f, e));
        if (m_order == coTable)
            addOther();
    }

    // Each response gets a 5-byte column f_{responseId}. With Other included, the question's own
    // field f holds the Other choice and fOther holds its text. Table order is responses, comment,
    // Other; export order is responses, Other, comment.
    void MultipleSelect(TZqQuestion4 &q, const std::string &f)
    {
        const std::string e = q.GetExportText();
        TZqResponseList4 *responses = q.GetResponses();
        for (int i = 0; i < responses->GetCount(); ++i) {
            TZqResponse4 *r = responses->GetResponse(i);
            Add(textColumn(SubFieldName(f, r->GetID()), 5, e + ":" + r->GetExportText()));
        }
        const bool other = q.GetBoolean(qpIncludeOther);
        const bool comment = q.GetBoolean(qpIncludeComment);
        if (comment && m_order == coTable)
            Add(Comment(q, f, e));
        if (other) {
            Add(textColumn(f, 5, e + ":" + q.GetOtherExportName()));
            Add(textColumn(OtherFieldName(f), q.GetInteger(qpOtherLength), e + ":OtherText"));
        }
        if (comment && m_order == coExport)
            Add(Comment(q, f, e));
    }

    // Rows are the sub-questions; a multiple-select matrix has one cell per row and choice of
    // the matrix itself.
    void Matrix(TZqQuestion4 &q, const std::string &f)
    {
        const std::string e = q.GetExportText();
        const bool comment = q.GetBoolean(qpIncludeComment);
        // In table order the comment comes before the rows; in export order it comes after them.
        if (comment && m_order == coTable)
            Add(Comment(q, f, e));
        // A single-select matrix gives one column f_{row} per row. A multiple-select matrix gives
        // f_{row}_{response}, so 2 rows and 3 choices make 6 columns.
        const bool multiple = q.GetMatrixType() == mtMultipleSelect;
        TZqQuestionList4 *rows = q.GetSubQuestions();
        TZqResponseList4 *responses = q.GetResponses();
        for (int i = 0; i < rows->GetCount(); ++i) {
            TZqQuestion4 *row = rows->GetQuestion(i);
            const std::string rowField = SubFieldName(f, row->GetID());
            const std::string rowTitle = row->GetExportText();
            if (!multiple) {
                Add(textColumn(rowField, 5, rowTitle));
                continue;
            }
            for (int k = 0; k < responses->GetCount(); ++k) {
                TZqResponse4 *r = responses->GetResponse(k);
                Add(textColumn(SubFieldName(rowField, r->GetID()), 5, rowTitle + ":" + r->GetExportText()));
            }
        }
        if (comment && m_order == coExport)
            Add(Comment(q, f, e));
    }

    // Only text, date and numeric fields answer; the others keep their title and an empty cell.
    void DataBlock(TZqQuestion4 &q, const std::string &f)
    {
        TZqQuestionList4 *fields = q.GetSubQuestions();
        for (int i = 0; i < fields->GetCount(); ++i) {
            TZqQuestion4 *s = fields->GetQuestion(i);
            const std::string name = SubFieldName(f, s->GetID());
            switch (s->GetStyle()) {
            case qsText: Add(textColumn(name, s->GetInteger(qpLength), s->GetExportText())); break;
            case qsDate: Add(kindColumn(name, ackDate, s->GetExportText())); break;
            case qsNumeric: Add(kindColumn(name, ackFloat, s->GetExportText())); break;
            case qsSingleSelect:
            case qsMultipleSelect:
            case qsHidden:
            case qsHtmlHeader:
            case qsMatrix:
            case qsDataBlock:
            case qsRankOrder:
            case qsPageBreak:
            case qsContainer: {
                TZqAnswerColumn column = textColumn(name, 5, s->GetExportText());
                // The column is still added so the columns follow the field list one to one; only
                // Stored is cleared.
                column.Stored = false;
                Add(std::move(column));
            }
            }
        }
    }

    void RankOrder(TZqQuestion4 &q, const std::string &f)
    {
        const std::string e = q.GetExportText();
        // A length of 3 gives f_0 "1:e", f_1 "2:e" and f_2 "3:e", each of kind ackInteger. A
        // length of 0 or less adds nothing.
        const int length = q.GetInteger(qpLength);
        for (int n = 1; n <= length; ++n)
            Add(kindColumn(SubFieldName(f, n - 1), ackInteger, std::to_string(n) + ":" + e));
    }

    // Every member answers by its own style's rule, under the container's field name in place
    // of its own ("zqb{c}_{m}...", as the page names its fields), so members never collide with
    // top-level questions of the same id.
    void Container(TZqQuestion4 &q, const std::string &f)
    {
        TZqQuestionList4 *members = q.GetSubQuestions();
        // The container's field is passed as the prefix, so a nested container extends the name
        // once more at each level.
        for (int i = 0; i < members->GetCount(); ++i)
            Question(*members->GetQuestion(i), f);
    }

    TZqColumnOrder m_order;
    std::vector<TZqAnswerColumn> m_columns;
};

// ---- piping ----

const std::string kMarkerOpen = "<!--zqbr";
// Markers are searched for in lowercased text, so kMarkerOpen matches "<!--ZQBR" as well.
const std::string kMarkerClose = "-->";

// Length of a marker "<!--zqbr" digit {digit} {"_"} {digit} {"_"} {digit} "-->" at Pos, or 0.
size_t markerLengthAt(const std::string &text, size_t pos)
{
    // At least one digit must follow the opening. Tracing "<!--zqbr12_3-->" at pos 0: i starts at
    // 8, the digits reach 10, the underscore 11, the digit 12, then "-->" matches, so 12 + 3 - 0 =
    // 15. "<!--zqbr12 -->" gives 0.
    size_t i = pos + kMarkerOpen.size();
    if (i >= text.size() || !isDigit(text[i]))
        return 0;
    auto skip = [&](bool (*pred)(char)) {
        while (i < text.size() && pred(text[i]))
            ++i;
    };
    auto underscore = [](char c) { return c == '_'; };
    skip(isDigit);
    skip(underscore);
    skip(isDigit);
    skip(underscore);
    skip(isDigit);
    // i never passes text.size(), so compare cannot throw here. A close cut short by the end of
    // the text simply does not match.
    if (text.compare(i, kMarkerClose.size(), kMarkerClose) != 0)
        return 0;
    return i + kMarkerClose.size() - pos;
}

// Position (0-based) of the next marker from Start, with its length; npos when none.
size_t findMarker(const std::string &lowerText, size_t start, size_t &length)
{
    // An opening that is not a whole marker is passed over by searching again from p + 1.
    for (size_t p = lowerText.find(kMarkerOpen, start); p != std::string::npos;
         p = lowerText.find(kMarkerOpen, p + 1)) {
        length = markerLengthAt(lowerText, p);
        if (length)
            return p;
    }
    return std::string::npos;
}

bool allDigits(const std::string &s)
{
    // An empty answer is never read as a response id.
    if (s.empty())
        return false;
    for (char c : s)
        if (!isDigit(c))
            return false;
    return true;
}

// Looks up the v element whose n attribute equals the field, under root r. A missing element or a
// null document both give "".
std::string answerOf(const XmlDocumentPtr &results, const std::string &field)
{
    if (!results)
        return "";
    // Field names hold only "zqb", digits, "_" and fixed suffixes, so they are safe in the query.
    return GetXMLValue(results->DocumentElement(), "/r/v[@n=\"" + field + "\"]", "");
}

// The text of the response whose id is Raw (digits); empty when there is none.
std::string responseTextFor(TZqQuestion4 &q, const std::string &digits)
{
    // Digits that TryStrToInt rejects, or an id with no response, give "". Otherwise the result is
    // the response's rpHtmlText in the current language.
    int id = 0;
    if (!TryStrToInt(digits, id))
        return "";
    TZqResponse4 *r = q.GetResponses()->FindByID(id);
    return r ? r->GetLanguageString(rpHtmlText) : "";
}

} // namespace

// ---- field names ----

std::string QuestionFieldName(int questionId)
{
    return kAnswerFieldPrefix + std::to_string(questionId);
}

// (prefix+"12", 3) gives prefix+"12_3", the separator ParseFieldName splits on.
std::string SubFieldName(const std::string &field, int subId)
{
    return field + "_" + std::to_string(subId);
}

std::string OtherFieldName(const std::string &field)
{
    return field + "Other";
}

std::string CommentFieldName(const std::string &field)
{
    return field + "Comment";
}

TZqFieldIds ParseFieldName(const std::string &name)
{
    constexpr std::string_view prefix = kAnswerFieldPrefix;
    // When the lowercased name contains the prefix, the first prefix-length characters are
    // dropped. Otherwise the whole name is parsed.
    std::string rest = name;
    if (lowerAscii(name).find(prefix) != std::string::npos)
        rest = name.size() > prefix.size() ? name.substr(prefix.size()) : "";
    TZqFieldIds ids;
    int *groups[] = {&ids.QuestionId, &ids.SubId1, &ids.SubId2};
    int group = 0;
    std::string digits;
    // Every non-digit moves to the next id, and every digit re-parses the run so far. So "12_3_4"
    // gives 12, 3 and 4, while "12__3" puts 3 into SubId2. Digits after the third group are
    // ignored.
    for (char c : rest) {
        if (!isDigit(c)) {
            digits.clear();
            ++group;
            continue;
        }
        digits += c;
        if (group < 3) {
            int value = -1;
            *groups[group] = TryStrToInt(digits, value) ? value : -1;
        }
    }
    return ids;
}

void TZqAddResults4::Reset()
{
    *this = TZqAddResults4();
}

std::vector<TZqAnswerColumn> GetAnswerColumns(TZqQuestion4 &question, TZqColumnOrder order)
{
    ColumnWalk walk(order);
    // An empty prefix makes the root question take its own field name, not a sub field name.
    walk.Question(question, "");
    return walk.Take();
}

// ---- encoding ----

std::string HTTPEncode(const std::string &s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        // The c < 0x80 test keeps bytes escaped that a locale's isalnum might accept. Example: "a
        // b/é" in UTF-8 becomes "a+b%2F%C3%A9", one escape per byte.
        if (std::isalnum(c) && c < 0x80) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else if (std::string_view("*@._-$!'()").find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

void InsertHiddenInput(std::string &page, const std::string &name, const std::string &value)
{
    // An empty page is left alone. Otherwise the input goes in before each "</form", in any case,
    // so every form on the page carries it.
    if (page.empty())
        return;
    try {
        const std::string field = "<INPUT TYPE=\"HIDDEN\" NAME=\"" + HTMLEncode(name) + "\" VALUE=\"" +
                                  HTMLEncode(value) + "\">\r\n</form";
        ReplaceAllIgnoringCase(page, "</form", field);
    } catch (const std::exception &e) {
        // The message repeats the name but not the value.
        throw Exception("InsertHiddenInput failed ( Name: \"" + name + "\" Err: " + e.what() + ")");
    }
}

// ---- TZqSurvey4: field cache and lookups ----

const TZqQuestionCache *TZqSurvey4::FindCachedField(const std::string &name) const
{
    void *data = nullptr;
    // With no cache, every lookup misses.
    if (!m_fieldCache || !m_fieldCache->Find(name, data))
        return nullptr;
    return static_cast<const TZqQuestionCache *>(data);
}

void TZqSurvey4::ClearFieldCache()
{
    if (!m_fieldCache)
        return;
    // The table holds raw pointers to records it owns, so each one is freed before the entries are
    // dropped.
    m_fieldCache->Iterate(nullptr, FreeHashData<TZqQuestionCache>);
    m_fieldCache->Clear();
}

int TZqSurvey4::FieldCacheCount() const
{
    return m_fieldCache ? m_fieldCache->Count() : 0;
}

bool TZqSurvey4::FindQuestionByField(const std::string &name, bool useCache, int &questionId, int &subId1,
                                     int &subId2, TZqQuestion4 *&question)
{
    // A cache hit returns at once. An uncached lookup first empties the whole cache. On failure
    // the out ids still hold the parsed values.
    if (useCache) {
        if (const TZqQuestionCache *cached = FindCachedField(name)) {
            questionId = cached->QuestionId;
            subId1 = cached->SubId1;
            subId2 = cached->SubId2;
            question = cached->Question;
            return true;
        }
    } else {
        ClearFieldCache();
    }
    const TZqFieldIds ids = ParseFieldName(name);
    questionId = ids.QuestionId;
    subId1 = ids.SubId1;
    subId2 = ids.SubId2;
    // -1 means the name gave no usable question id.
    if (ids.QuestionId == -1)
        return false;
    TZqQuestion4 *q = GetQuestions()->FindByID(ids.QuestionId);
    if (!q)
        return false;
    // The first sub id names a data block's field or a container's member; a matrix row stays
    // with its matrix.
    switch (q->GetStyle()) {
    case qsDataBlock:
        // A data block field that does not exist fails the lookup. A missing container member
        // instead leaves the container itself as the result.
        q = q->GetSubQuestions()->FindByID(ids.SubId1);
        if (!q)
            return false;
        break;
    case qsContainer:
        if (TZqQuestion4 *member = q->GetSubQuestions()->FindByID(ids.SubId1))
            q = member;
        break;
    case qsSingleSelect:
    case qsMultipleSelect:
    case qsText:
    case qsDate:
    case qsNumeric:
    case qsHidden:
    case qsHtmlHeader:
    case qsMatrix:
    case qsRankOrder:
    case qsPageBreak: break;
    }
    question = q;
    if (useCache && m_fieldCache) {
        // The unique_ptr frees the record if Add throws. After Add, ownership passes to the cache,
        // which ClearFieldCache frees.
        auto record = std::make_unique<TZqQuestionCache>(
            TZqQuestionCache{name, ids.QuestionId, ids.SubId1, ids.SubId2, q});
        m_fieldCache->Add(name, record.get());
        record.release();
    }
    return true;
}

bool TZqSurvey4::IsIPAddressAllowed(const std::string &address)
{
    const std::string remote = TrimBlanks(address);
    if (remote.empty())
        return false;
    TZqXMLStrings *list = GetIPAddressList();
    for (int i = 0; i < list->GetCount(); ++i) {
        const std::string entry = TrimBlanks(list->Get(i));
        if (entry.empty() || remote.compare(0, entry.size(), entry) != 0)
            continue;
        if (remote.size() == entry.size())
            return true;
        const char last = entry.back();
        const char next = remote[entry.size()];
        if (last == '.' || last == ':' || next == '.' || next == ':')
            return true;
    }
    return false;
}

// ---- content tests ----

bool TZqSurvey4::HasRequiredAnswers()
{
    // When spChContent is set, the stored flag answers without walking the questions. Otherwise
    // three levels are checked: questions, their sub-questions, and theirs.
    if (GetBoolean(spChContent))
        return GetBoolean(spChRequired);
    TZqQuestionList4 *top = GetQuestions();
    for (int i = 0; i < top->GetCount(); ++i) {
        TZqQuestion4 *q = top->GetQuestion(i);
        if (q->GetBoolean(qpAnswerRequired))
            return true;
        TZqQuestionList4 *subs = q->GetSubQuestions();
        for (int j = 0; j < subs->GetCount(); ++j) {
            TZqQuestion4 *s = subs->GetQuestion(j);
            if (s->GetBoolean(qpAnswerRequired))
                return true;
            TZqQuestionList4 *subsubs = s->GetSubQuestions();
            for (int k = 0; k < subsubs->GetCount(); ++k)
                if (subsubs->GetQuestion(k)->GetBoolean(qpAnswerRequired))
                    return true;
        }
    }
    return false;
}

bool TZqSurvey4::HasValidationChecks()
{
    if (GetBoolean(spChContent))
        return GetBoolean(spChValidation);
    // Numeric and date questions always need a check; any other style needs one only when it has
    // an input mask. Top-level questions and one level of sub-questions are tested.
    auto needsCheck = [](TZqQuestion4 *q) {
        switch (q->GetStyle()) {
        case qsNumeric:
        case qsDate: return true;
        case qsSingleSelect:
        case qsMultipleSelect:
        case qsText:
        case qsHidden:
        case qsHtmlHeader:
        case qsMatrix:
        case qsDataBlock:
        case qsRankOrder:
        case qsPageBreak:
        case qsContainer: break;
        }
        return !q->GetString(qpInputMask).empty();
    };
    TZqQuestionList4 *top = GetQuestions();
    for (int i = 0; i < top->GetCount(); ++i) {
        TZqQuestion4 *q = top->GetQuestion(i);
        if (needsCheck(q))
            return true;
        TZqQuestionList4 *subs = q->GetSubQuestions();
        for (int j = 0; j < subs->GetCount(); ++j)
            if (needsCheck(subs->GetQuestion(j)))
                return true;
    }
    return false;
}

bool TZqSurvey4::HasRankOrder()
{
    if (GetBoolean(spChContent))
        return GetBoolean(spChRankOrder);
    // Only top-level questions are tested here.
    TZqQuestionList4 *top = GetQuestions();
    for (int i = 0; i < top->GetCount(); ++i)
        if (top->GetQuestion(i)->GetStyle() == qsRankOrder)
            return true;
    return false;
}

// ---- piping ----

void TZqSurvey4::ProcessResultDataPiping(std::string &text, int codePage, const XmlDocumentPtr &results,
                                         bool urlEncode)
{
    try {
        // Text without any opening marker returns untouched, without a lowered copy.
        if (lowerAscii(text).find(kMarkerOpen) == std::string::npos)
            return;
        size_t pos = 0;
        for (;;) {
            // The text is lowered again on every pass because each replacement changes it.
            const std::string lower = lowerAscii(text);
            size_t length = 0;
            const size_t p = findMarker(lower, pos, length);
            if (p == std::string::npos)
                break;
            const std::string marker = text.substr(p, length);
            // For "<!--zqbr12_3-->", length 15 gives substr(8, 4) = "12_3", so the field is the
            // prefix + "12_3". The marker keeps the text's original case, for the replacement
            // below.
            const std::string id = marker.substr(kMarkerOpen.size(), length - kMarkerOpen.size() - kMarkerClose.size());
            const std::string field = kAnswerFieldPrefix + id;
            const std::string raw = answerOf(results, field);
            const std::string trimmed = TrimBlanks(raw);

            std::string value;
            TZqQuestion4 *q = nullptr;
            int qid = -1, sub1 = -1, sub2 = -1;
            // The lookup is uncached, so it also empties the survey's field cache. A blank answer
            // skips the lookup and leaves the value empty.
            if (!trimmed.empty() && FindQuestionByField(field, false, qid, sub1, sub2, q) && q) {
                switch (q->GetStyle()) {
                // A digits answer becomes the response text, and "other" in any case becomes the
                // Other field's answer. Anything else leaves the value empty, so the marker stays.
                case qsSingleSelect:
                    if (allDigits(trimmed))
                        value = responseTextFor(*q, trimmed);
                    else if (lowerAscii(trimmed) == "other")
                        value = answerOf(results, OtherFieldName(field));
                    break;
                case qsRankOrder:
                    value = allDigits(trimmed) ? responseTextFor(*q, trimmed) : raw;
                    break;
                case qsMultipleSelect:
                case qsText:
                case qsDate:
                case qsNumeric:
                case qsHidden:
                case qsHtmlHeader:
                case qsMatrix:
                case qsDataBlock:
                case qsPageBreak:
                case qsContainer:
                    value = raw;
                }
            }
            // An unanswered marker stays in the text, and the search goes on one byte past it.
            if (value.empty()) {
                pos = p + 1;
                continue;
            }
            // Escape before converting: characters the code page lacks become character
            // references, which must not be escaped again.
            const std::string escaped =
                urlEncode ? HTTPEncode(ConvertFromUnicode(DecodeUTF8(value), codePage))
                          : ConvertFromUnicode(DecodeUTF8(HTMLEncode(value)), codePage);
            // Every copy of the same marker is replaced at once. The search resumes after the
            // inserted text, so an answer is never scanned for markers.
            ReplaceAllIgnoringCase(text, marker, escaped);
            pos = p + escaped.size();
        }
    } catch (const std::exception &e) {
        // Any failure is rethrown as Exception with this function's name in front.
        throw Exception(std::string("ProcessResultDataPiping failed: ") + e.what());
    }
}
