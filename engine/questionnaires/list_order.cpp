/*
 * Orders the main window's draft and sent lists. Titles compare by their ICU case-folded UTF-16
 * form, or by raw bytes when a title cannot be decoded. Dates compare with a one-millisecond
 * tolerance, and replies compare as integers. CompareDrafts and CompareSent pick the field from
 * the sort order and negate the result for descending. SortEntries uses those comparators directly
 * for every order but title; for titles it folds each title once into a key vector, sorts a vector
 * of indices and then moves the shared pointers into that order.
 */
#include "engine/questionnaires/list_order.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "foundation/text_utils.h"
#include "foundation/utf8.h"

namespace {

// Collapses compare results of any magnitude to -1, 0 or 1.
int Sign(int v) { return (v > 0) - (v < 0); }

// A title as the lists order it: case-folded UTF-16, compared unit by unit, or, when it is not
// UTF-8, nothing but its bytes.
struct TitleKey {
    std::u16string Folded;
    bool Valid = false;
};

TitleKey MakeTitleKey(const std::string &title)
{
    const std::u16string wide = DecodeUTF8(title);
    // An empty decode of a non-empty title is taken as undecodable; the invalid key sends
    // comparisons to byte order.
    if (wide.empty() && !title.empty())
        return {};
    TitleKey key;
    // Folding can lengthen text, so the buffer gets 16 units of slack; on overflow ICU returns the
    // needed length and the second call uses it.
    key.Folded.resize(wide.size() + 16);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strFoldCase(key.Folded.data(), static_cast<int32_t>(key.Folded.size()), wide.data(),
                                   static_cast<int32_t>(wide.size()), U_FOLD_CASE_DEFAULT, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        key.Folded.resize(static_cast<size_t>(length));
        status = U_ZERO_ERROR;
        length = u_strFoldCase(key.Folded.data(), length, wide.data(), static_cast<int32_t>(wide.size()),
                               U_FOLD_CASE_DEFAULT, &status);
    }
    // Any other ICU failure also gives an invalid key rather than an exception.
    if (U_FAILURE(status))
        return {};
    key.Folded.resize(static_cast<size_t>(length));
    key.Valid = true;
    return key;
}

// Two titles by their keys; plain byte order when either is not UTF-8.
int CompareTitleKeys(const TitleKey &ka, const std::string &a, const TitleKey &kb, const std::string &b)
{
    // Folded order applies only when both keys are valid; otherwise both titles compare by raw
    // bytes.
    return ka.Valid && kb.Valid ? Sign(ka.Folded.compare(kb.Folded)) : Sign(a.compare(b));
}

int CompareTitles(const std::string &a, const std::string &b)
{
    return CompareTitleKeys(MakeTitleKey(a), a, MakeTitleKey(b), b);
}

int CompareDates(TDateTime a, TDateTime b)
{
    // One millisecond as a fraction of a day, so stamps less than 1 ms apart compare equal and
    // stable_sort keeps their input order.
    const double oneMs = 1.0 / 86400000.0;
    if (std::fabs(a - b) < oneMs)
        return 0;
    return a < b ? -1 : 1;
}

int CompareInts(int a, int b) { return (a > b) - (a < b); }

// Negation leaves ties at 0, so equal entries keep their input order in both directions.
int Directed(int result, bool ascending) { return ascending ? result : -result; }

} // namespace

int CompareDrafts(const TLocalLumSurvey &a, const TLocalLumSurvey &b, int draftSortOrder,
                  bool ascending)
{
    const int r = draftSortOrder == 0 ? CompareTitles(a.Title, b.Title)
                                      : CompareDates(a.DateSaved, b.DateSaved);
    return Directed(r, ascending);
}

int CompareSent(const TLocalLumSurvey &a, const TLocalLumSurvey &b, int sentSortOrder,
                bool ascending)
{
    const int r = sentSortOrder == 0   ? CompareTitles(a.Title, b.Title)
                  : sentSortOrder == 1 ? CompareDates(a.DateSent, b.DateSent)
                                       : CompareInts(a.Replies, b.Replies);
    return Directed(r, ascending);
}

void SortEntries(std::vector<std::shared_ptr<TLocalLumSurvey>> &entries, bool sent, int sortOrder,
                 bool ascending)
{
    // Dates and replies are cheap to compare, so these orders use the comparators as they are.
    if (sortOrder != 0) {
        std::stable_sort(entries.begin(), entries.end(), [&](const auto &a, const auto &b) {
            return (sent ? CompareSent(*a, *b, sortOrder, ascending) : CompareDrafts(*a, *b, sortOrder, ascending)) < 0;
        });
        return;
    }
    // Title order: each title is folded once, n fold calls in all, instead of twice at every
    // comparison.
    std::vector<TitleKey> keys;
    keys.reserve(entries.size());
    for (const auto &entry : entries)
        keys.push_back(MakeTitleKey(entry->Title));
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return Directed(CompareTitleKeys(keys[a], entries[a]->Title, keys[b], entries[b]->Title), ascending) < 0;
    });
    std::vector<std::shared_ptr<TLocalLumSurvey>> sorted;
    sorted.reserve(entries.size());
    // Each original index appears exactly once in order, so every pointer is moved out once before
    // entries is replaced.
    for (size_t i : order)
        sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}
