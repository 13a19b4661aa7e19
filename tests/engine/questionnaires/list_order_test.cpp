// The order of the drafts and sent questionnaires in the lists.

#include "engine/questionnaires/list_order.h"

#include <gtest/gtest.h>

#include "engine/questionnaires/local_survey.h"

namespace {

// Builds an entry with only the four fields the comparisons read; every other field keeps its
// default.
TLocalLumSurvey Entry(const char *title, double saved, double sent, int replies)
{
    TLocalLumSurvey e;
    e.Title = title;
    e.DateSaved = saved;
    e.DateSent = sent;
    e.Replies = replies;
    return e;
}

// Reduces a comparison result to -1, 0 or 1 so a case need only name the sign: 5 gives 1 - 0 = 1,
// and -3 gives 0 - 1 = -1.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(ListSorting, OrdersByTheChosenKeyNewestFirstByDefault)
{
    // One millisecond as a fraction of a day, since the dates count in days: 1 / 86,400,000.
    const double ms = 1.0 / 86400000.0;
    const TLocalLumSurvey older = Entry("alpha", 100.0, 100.0, 9);
    const TLocalLumSurvey newer = Entry("Beta", 101.0, 101.0, 2);
    // Its title differs from older's only in letter case, and its dates are 0.4 ms later, so older
    // and almost compare equal both by title and by date.
    const TLocalLumSurvey almost = Entry("ALPHA", 100.0 + 0.4 * ms, 100.0 + 0.4 * ms, 9);
    struct Case {
        const char *name;
        bool drafts;
        int order;
        bool ascending;
        const TLocalLumSurvey &a;
        const TLocalLumSurvey &b;
        int expected;
    };
    // Order 0 is the title and 1 the date for both lists, and 2 is replies for the sent list. Any
    // other number falls back to the date for drafts and to replies for sent ones: with order 5
    // ascending, older's 9 replies sort after newer's 2, so the sign is 1.
    const Case cases[] = {
        {"drafts by title ascending", true, 0, true, older, newer, -1},
        {"drafts by title descending", true, 0, false, older, newer, 1},
        {"titles ignore case", true, 0, true, older, almost, 0},
        {"drafts by date, newest first", true, 1, false, older, newer, 1},
        {"any other draft order is the date", true, 7, true, older, newer, -1},
        {"under a millisecond is equal", true, 1, true, older, almost, 0},
        {"sent by title", false, 0, true, newer, older, 1},
        {"sent by date", false, 1, false, newer, older, -1},
        {"sent by replies, most first", false, 2, false, older, newer, -1},
        {"any other sent order is replies", false, 5, true, older, newer, 1},
    };
    for (const Case &c : cases) {
        const int r = c.drafts ? CompareDrafts(c.a, c.b, c.order, c.ascending)
                               : CompareSent(c.a, c.b, c.order, c.ascending);
        // The row's name is printed with a failure, because the loop is a single test.
        EXPECT_EQ(Sign(r), c.expected) << c.name;
    }
}

} // namespace
