#pragma once
// Answer tallies: how many answers chose each answer choice, kept per answer column and value
// while answers are read, then added to the counts of the questionnaire document. The loader
// and the recount tally a row with the same routine, so both give the same counts for the
// same rows.

#include "engine/answers/summary_report.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AnswersTable;
class IProgressDisplay;
class THashList;
class TZqDBFieldsIterater;
class TZqQuestion4;
class TZqSurvey4;

// Weights keyed by answer column (lower case) + "#" + value, e.g. "zqb3#2" or "zqb3#Other".
class TResultIterator {
public:
    // Sized for a table of FieldCount columns (eight buckets per column).
    explicit TResultIterator(int FieldCount);
    ~TResultIterator();
    TResultIterator(const TResultIterator &) = delete;
    TResultIterator &operator=(const TResultIterator &) = delete;

    // Adds Weight to the tally of Field + "#" + Value (made with Weight when new).
    void Add(const std::string &Value, const std::string &Field, int32_t Weight);
    // The same with the key already built.
    void AddKey(const std::string &Key, int32_t Weight);
    // The weight of a key; 0 when it was never added.
    int32_t Weight(const std::string &Field, const std::string &Value) const;
    // Number of distinct keys.
    int32_t Count() const;
    // Calls Visit with every key and its weight, in no particular order.
    void ForEach(const std::function<void(const std::string &Key, int32_t Weight)> &Visit) const;

    // As AddKey, returning where the key's weight is kept: it stays there for the life of this
    // object, so a caller counting the same key again may add to it directly.
    int32_t *AddKeyAt(const std::string &Key, int32_t Weight);
    // Tells this object apart from every other one made in the process, also one later made at
    // the same address.
    uint64_t Serial() const { return m_serial; }

    // Adds every tally to the counts of the answer choices (and other counts) it names.
    // Keys that name no question, no choice or no matrix row are skipped.
    void ApplyToSurvey(TZqSurvey4 &Survey);

private:
    std::unique_ptr<THashList> m_hash;
    TZqSurvey4 *m_survey = nullptr;
    uint64_t m_serial;
};

// Tallies the answer held by the table's current row for one top-level question: the chosen
// or ticked choices of single- and multiple-select questions (with "Other" only where the
// question has an Other box), the cells of a matrix, and the ranks of a rank-order question
// (weight: length minus position); for a container, those of each member. A single- or
// multiple-select question whose column is missing raises Exception "DB Field: <name> not
// found" after adding 1 to the document's Errors counter; matrix and rank columns the table
// lacks are not counted.
void TallyQuestionRow(TZqQuestion4 &Question, AnswersTable &Table, const TZqDBFieldsIterater &Fields,
                      TResultIterator &Tally);

// The tallies of every top-level question of a document, resolved once against a table's
// columns, so a row is counted without looking its columns up again. The loader and the
// recount count each row with it.
class TRowTally {
public:
    // Raises as TallyQuestionRow does when a choice question's column is missing.
    TRowTally(TZqSurvey4 &Survey, const TZqDBFieldsIterater &Fields);
    ~TRowTally();
    TRowTally(const TRowTally &) = delete;
    TRowTally &operator=(const TRowTally &) = delete;

    // Tallies the table's current row for every question; an error adds 1 to the document's
    // Errors counter and is raised again.
    void TallyRow(AnswersTable &Table, TResultIterator &Tally) const;
    // The table columns TallyRow reads (they may repeat).
    std::vector<int> Columns() const;
    // A short text that differs when what TallyRow counts differs (other columns, keys or
    // weights), so tallies kept from an earlier count are used only for the same counting.
    std::string Signature() const;

private:
    struct QuestionTallyHolder;
    TZqSurvey4 &m_survey;
    std::vector<std::unique_ptr<QuestionTallyHolder>> m_questions;
};

// Rebuilds every count of the document from the whole table: every answer choice's count at
// every level, every other_count and total_response_count. The table is read first and the
// document changed only once every row was counted, so a failure leaves the counts as they
// were. ProgressBar may be null. The cursor ends past the last row read. Every recount keeps
// the tallies of all rows in the table's file; while no row has been added or deleted since,
// they stand in for reading the rows again.
void RecountTallies(AnswersTable &Table, TZqSurvey4 &Survey, IProgressDisplay *ProgressBar);

// The same for a table whose rows after the bookmark LastOldRow were tallied into NewRows as
// they were stored (by the same routine): only the rows up to LastOldRow are read again, and the
// result is that of the whole recount. Tallies kept by an earlier recount stand in for reading
// the rows up to LastOldRow when they cover exactly those rows.
void RecountTallies(AnswersTable &Table, TZqSurvey4 &Survey, IProgressDisplay *ProgressBar,
                    TResultIterator &NewRows, int64_t LastOldRow);

// Count out of Total in whole percent, exact halves to the even neighbour (1 of 8 is 12,
// 3 of 8 is 38); 0 when Total is 0 or less.
int32_t Percent(int32_t Count, int32_t Total);
