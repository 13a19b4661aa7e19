#include "engine/questionnaires/list_order.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cmath>

#include "foundation/text_utils.h"
#include "foundation/utf8.h"

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

int CompareTitles(const std::string &a, const std::string &b)
{
    const std::u16string wa = DecodeUTF8(a);
    const std::u16string wb = DecodeUTF8(b);
    if ((wa.empty() && !a.empty()) || (wb.empty() && !b.empty()))
        return Sign(a.compare(b)); // not UTF-8: plain byte order is all we can offer
    UErrorCode status = U_ZERO_ERROR;
    const int r = u_strCaseCompare(wa.data(), static_cast<int32_t>(wa.size()), wb.data(),
                                   static_cast<int32_t>(wb.size()), U_FOLD_CASE_DEFAULT, &status);
    return U_FAILURE(status) ? Sign(a.compare(b)) : Sign(r);
}

int CompareDates(TDateTime a, TDateTime b)
{
    const double oneMs = 1.0 / 86400000.0;
    if (std::fabs(a - b) < oneMs)
        return 0;
    return a < b ? -1 : 1;
}

int CompareInts(int a, int b) { return (a > b) - (a < b); }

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
