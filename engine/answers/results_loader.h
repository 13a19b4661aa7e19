#pragma once
// The answers loader: reads the service's answers document as a stream of SAX events and turns
// every accepted answer ("r" with its "v" values) into one row of the answers table. On the way
// it applies the questionnaire's acceptance rules, converts each value to its column's form,
// tallies the answers and keeps the service's status, message, newest-answer date and row
// count. It neither starts nor ends a transaction: the download wraps it in one. The document
// is parsed on a thread of its own (TAnswersReader) while the answers already read are stored.

#include "foundation/date_stamps.h"
#include "foundation/db_fields.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class AnswersTable;
class TAnswersReader;
struct TAnswersBatch;
class IProgressDisplay;
class TResultIterator;
class TSubmissionKeys;
class TRowTally;
class TZqDBFieldsIterater;
class TZqQuestion4;
class TZqSurvey4;

class TSAXResultsHandlerDataSet {
public:
    // Table must be open. ProgressBar and Pump (processes pending window events) may be empty.
    TSAXResultsHandlerDataSet(TZqSurvey4 &Survey, AnswersTable &Table, IProgressDisplay *ProgressBar,
                              std::function<void()> Pump = {});
    ~TSAXResultsHandlerDataSet();
    TSAXResultsHandlerDataSet(const TSAXResultsHandlerDataSet &) = delete;
    TSAXResultsHandlerDataSet &operator=(const TSAXResultsHandlerDataSet &) = delete;

    // Parses a whole answers document (its declaration or byte-order mark tells the encoding).
    // False when the parse stopped: a malformed document, a missing attribute, or the service
    // reporting a failure (status 10 or above); see ServiceFailed and ErrorMessage.
    bool Parse(const std::string &Xml);
    // The same in pieces: Feed any number of times, then Finish once.
    void Feed(const char *Data, std::size_t Length);
    bool Finish();

    // True once the parse has stopped for good (see ErrorMessage).
    bool Failed() const { return m_failed; }
    // True when the parse stopped because the service reported a failure.
    bool ServiceFailed() const { return m_serviceFailed; }
    // True when the parse stopped because the answers table could not store a row.
    bool TableFailed() const { return m_tableFailed; }
    // The service's message (ServiceFailed), or what made the parse fail.
    const std::string &ErrorMessage() const { return m_error; }

    int32_t StatusCode() const { return m_statusCode; }
    // The service's message, kept also when the status reports success.
    const std::string &Message() const { return m_message; }
    // The newest answer's date from the last well-formed "lastupdate"; 0 when none came.
    TDateTime LastUpdate() const { return m_lastUpdate; }
    bool HasLastUpdate() const { return m_hasLastUpdate; }

    // The tallies of the rows posted so far, and the bookmark of the table's last row before
    // them: a recount afterwards need read only the rows up to it.
    TResultIterator &Tallies() { return *m_tally; }
    int64_t LastRowBefore() const { return m_lastRowBefore; }
    // True when every posted row is in Tallies (the table has every column the tally reads)
    // and LastRowBefore is known.
    bool TalliedEveryRow() const { return m_rowTally != nullptr && !m_tallyFailed && m_lastRowBefore >= 0; }
    // Adds the tallies of the rows posted so far to the document's counts (once; later calls
    // add nothing). Nothing reaches the document unless this is called, so the rows of a
    // download that is rolled back are never counted.
    void ApplyTallies();

    // Stores a text value in the column named Name (any letter case) of the row being
    // appended, cut after a text column's size in characters; nothing when the table has no
    // such column.
    void SetFieldValue(const std::string &Name, const std::string &Value);

    // What the parser reported, replayed in document order on the loader's thread.
    void StartElement(const std::string &Name, const std::vector<std::pair<std::string, std::string>> &Attributes);
    void EndElement(const std::string &Name);
    void Characters(const char *Text, std::size_t Length);
    // The same as StartElement / EndElement for a "v" element, whose "n" attribute is Name
    // (null when it has none): the bulk of a document, so the callbacks take this shorter way.
    void StartValue(const char *Name, std::size_t Length);
    void EndValue();
    // Records a failure raised inside a callback and stops the parser.
    void Fail(const std::string &Message, bool FromService);

private:
    struct Pair {
        std::string Name;
        std::string Value;
    };

    // How the values of one name are stored.
    struct FieldPlan {
        enum Mode {
            Ignore,     // no question and no fixed column of that name
            Strict,     // a fixed column (uniqueid, email, language); errors fail the row
            Text,       // stored as sent; errors ignored
            Tick,       // multiple select: "1" as "Y", "Other" kept, anything else "N"
            MatrixTick, // multiple-select matrix: "1" as "Y", anything else "N"
            Date,       // "yyyy-mm-dd"
            Number,     // integer or "."-separated number
            Hidden,     // empty or the placeholder stands for the author's data value
        };
        Mode Kind = Ignore;
        TDBFieldDef Column; // Index -1 when the table has no such column
        std::string Placeholder;
        std::string DataValue;
        const std::string *Name = nullptr; // the value name, kept by the table of plans
        // The plans whose values followed this one's lately: answers send their names in the
        // same order, with an optional value (an Other text) now and then, so the next plan is
        // nearly always one of these two.
        FieldPlan *Next[2] = {nullptr, nullptr};
    };

    void start();
    void replay(const TAnswersBatch &Batch);
    size_t replayEvent(const TAnswersBatch &Batch, size_t Index);
    void startRow(const std::vector<std::pair<std::string, std::string>> &Attributes);
    void advanceProgress();
    void endStatusCode();
    void endMessage();
    void endLastUpdate();
    void endResultCount();
    void acceptValue();
    void checkRemoteAddress();
    bool isDuplicate(const char *Column, const std::string &Value, bool IgnoreCase);
    void postRow();
    void storePair(const Pair &P, const FieldPlan &Plan);
    void addPair(const std::string &Name, const std::string &Value);
    FieldPlan &planFor(const std::string &Name);
    FieldPlan &followingPlan(FieldPlan &Previous, const std::string &Name);
    void planByStyle(TZqQuestion4 &Question, const std::string &Name, FieldPlan &Plan);
    void storeLeniently(const FieldPlan &Plan, const std::string &Value);
    void storeAt(const TDBFieldDef &Column, const std::string &Value);
    TDBFieldDef column(const std::string &Name) const;
    void tallyRow();
    void checkStatusWithoutMessage();
    void loadRules();
    void loadStoredKeys();
    void prepareForLargeDownload();

    TZqSurvey4 &m_survey;
    AnswersTable &m_table;
    IProgressDisplay *m_progressBar;
    std::function<void()> m_pump;
    std::unique_ptr<TAnswersReader> m_reader; // from the first bytes to Finish
    std::string m_head; // the first bytes, until there are enough to tell the encoding
    std::vector<std::pair<std::string, std::string>> m_attributes; // of the element replayed

    bool m_inValue = false;
    bool m_inStatusCode = false;
    bool m_inMessage = false;
    bool m_inLastUpdate = false;
    bool m_inResultCount = false;

    int32_t m_rowCounter = 0;
    int32_t m_progressStep = 0;
    int32_t m_statusCode = 0;
    std::string m_statusText;
    std::string m_message;
    std::string m_messageText;
    TDateTime m_lastUpdate = 0;
    bool m_hasLastUpdate = false;
    std::string m_lastUpdateText;
    std::string m_resultCountText;
    int32_t m_expectedRows = -1; // result_count; -1 until it came

    TDateTime m_received = 0;
    std::string m_remoteAddress;
    std::string m_submissionKeyText;
    // The submission keys of the rows in the table, read once when the first answer comes and
    // joined by every row stored since: an answer the service sends again is stored only once.
    std::unique_ptr<TSubmissionKeys> m_storedKeys;
    std::vector<Pair> m_pairs;  // the first m_pairCount hold this row's values; the rest keep their room
    size_t m_pairCount = 0;
    // Values and bytes since the answer began (or the document, before the first answer).
    size_t m_rowValues = 0;
    size_t m_rowBytes = 0;
    FieldPlan m_rowStart; // no value of its own: its Next are the plans rows begin with
    bool m_rowRejected = false;
    std::string m_valueName;
    std::string m_valueText;

    std::unique_ptr<TZqDBFieldsIterater> m_fields;
    std::unique_ptr<TResultIterator> m_tally;
    std::unique_ptr<TRowTally> m_rowTally; // null when the table cannot be counted
    std::unordered_map<std::string, FieldPlan> m_plans;
    TDBFieldDef m_remoteIpColumn;
    int m_receivedColumn = -1;
    int m_keyColumn = -1;
    bool m_tallyApplied = false;
    bool m_tallyFailed = false;   // a posted row could not be tallied
    int64_t m_lastRowBefore = -1; // -1 until the first answer starts
    // The document's acceptance rules, read once when the first answer comes: they are looked
    // up in the document, and a download checks them for every answer.
    bool m_rulesLoaded = false;
    bool m_limitIpAccess = false;
    bool m_onePerIp = false;
    bool m_onePerUniqueId = false;
    bool m_onePerEmail = false;

    bool m_failed = false;
    bool m_serviceFailed = false;
    bool m_tableFailed = false;
    std::string m_error;
};
