/*
 * Checks the TDateTime helpers, where a value counts days from 1899-12-30 and the fraction is the
 * time of day. It covers encoding and decoding parts, fourteen-digit stamps, ISO dates, dates in
 * the locale's order, the replaceable clock and the mail Date header. StampToDateTime falls back
 * to Now() on text it cannot read, so the Stamps fixture pins the clock with SetClockSource and
 * puts the previous source back in TearDown. TryStampToDateTime instead returns false and leaves
 * its output untouched.
 */
#include "foundation/date_stamps.h"
#include "foundation/exceptions.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

// Millisecond-level comparison; day counts carry rounding noise in the last bits.
::testing::AssertionResult SameMoment(TDateTime a, TDateTime b)
{
    // 0.5 / 86400000.0 is half a millisecond expressed in days, since a day has 86400000 ms.
    if (std::fabs(a - b) < 0.5 / 86400000.0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << DateTimeToStampMS(a) << " != " << DateTimeToStampMS(b);
}

TEST(DateTime, EncodeAndDecode)
{
    // Day 0 is 1899-12-30, so 2000-01-01 is day 36526 and 1 January of year 1 is day -693593. Year
    // 0, 29 February of a non-leap year and hour 24 are refused with EConvertError.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
    EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
    EXPECT_DOUBLE_EQ(EncodeTime(18, 0, 0, 0), 0.75);
    EXPECT_THROW(EncodeDate(2003, 2, 29), EConvertError);
    EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);

    // Before the epoch the day count is negative while the time still counts forward.
    const TDateTime before = EncodeDateTime({1899, 12, 29, 6, 0, 0, 0});
    // Day -1 with six hours (0.25) is stored as -1.25: the fraction adds to the magnitude, so the
    // value moves further below zero.
    EXPECT_DOUBLE_EQ(before, -1.25);
    const DateTimeParts p = DecodeDateTime(before);
    EXPECT_EQ(p.year * 10000 + p.month * 100 + p.day, 18991229);
    EXPECT_EQ(p.hour, 6);

    // A value a hair before midnight rounds into the next day, not to 24:00.
    const DateTimeParts late = DecodeDateTime(EncodeDate(2004, 12, 31) + 0.9999999999);
    // 0.9999999999 of a day is under 9 microseconds before midnight, well inside millisecond
    // rounding, so it decodes as 00:00:00.000 of the next day.
    EXPECT_EQ(DateToISO(EncodeDate(2004, 12, 31) + 0.9999999999), "2005-01-01");
    EXPECT_EQ(late.hour + late.minute + late.second + late.msec, 0);

    // Values beyond any calendar date, and NaN, are refused rather than decoded.
    EXPECT_THROW(DecodeDateTime(1e300), EConvertError);
    EXPECT_THROW(DecodeDateTime(std::nan("")), EConvertError);
}

// Pins "now" so fallbacks are visible.
class Stamps : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old source is kept so TearDown can put it back. The lambda reads m_now on each call.
        m_previous = SetClockSource([this] { return m_now; });
    }
    void TearDown() override { SetClockSource(m_previous); }

    // This moment differs from every date the tests parse, so a result equal to it can only be the
    // fallback.
    TDateTime m_now = EncodeDateTime({2024, 5, 6, 7, 8, 9, 10});
    ClockSource m_previous;
};

TEST_F(Stamps, FormatsAndRoundTripsToWholeSeconds)
{
    const TDateTime t = EncodeDateTime({2004, 2, 29, 13, 45, 30, 678});
    EXPECT_EQ(DateTimeToStamp(t), "20040229134530");
    EXPECT_EQ(DateTimeToStampMS(t), "20040229134530678");
    EXPECT_EQ(DateToISO(t), "2004-02-29");
    // The stamp holds whole seconds, so reading it back drops the 678 ms.
    EXPECT_TRUE(SameMoment(StampToDateTime(DateTimeToStamp(t)), EncodeDateTime({2004, 2, 29, 13, 45, 30, 0})));
    // A year below 1000 is zero-padded to four digits, which keeps the stamp fourteen characters
    // long.
    EXPECT_EQ(DateTimeToStamp(EncodeDateTime({987, 1, 2, 3, 4, 5, 6})), "09870102030405");
}

TEST_F(Stamps, CompactStampParsing)
{
    const TDateTime expected = EncodeDateTime({2004, 2, 29, 13, 45, 30, 0});
    const struct {
        const char *text;
        bool fallsBack;
    } cases[] = {
        {"20040229134530", false},
        {"200402291345309", false},    // extra character ignored
        {"20040229134530678", false},  // milliseconds ignored
        {"0", true},
        {"", true},
        {"20040229", true},            // every part must be there
        {"20041329134530", true},      // month 13
        {"20030229134530", true},      // no such day
        {"20040229246030", true},      // hour 24
        {"2004O229134530", true},      // letter O in the month
    };
    // A good stamp is read from its first fourteen characters. On failure StampToDateTime gives
    // the pinned m_now, while TryStampToDateTime returns false and leaves read at -1.
    for (const auto &c : cases) {
        EXPECT_TRUE(SameMoment(StampToDateTime(c.text), c.fallsBack ? m_now : expected)) << c.text;
        TDateTime read = -1;
        EXPECT_EQ(TryStampToDateTime(c.text, read), !c.fallsBack) << c.text;
        EXPECT_TRUE(SameMoment(read, c.fallsBack ? -1 : expected)) << c.text;
    }
}

TEST_F(Stamps, LocaleDatesFollowTheUserOrder)
{
    // The C locale writes dates month first.
    const char *old = std::getenv("LC_ALL");
    // LC_ALL is restored by hand at the end. The EXPECT checks in between do not return early, so
    // that restore is reached.
    const std::string saved = old ? old : "";
    setenv("LC_ALL", "C", 1);
    const struct {
        const char *text;
        DateTimeParts expected;
    } cases[] = {
        {"02/29/2004", {2004, 2, 29, 0, 0, 0, 0}},
        {"2/29/2004 13:45:30", {2004, 2, 29, 13, 45, 30, 0}},
        {"12/31/99 1:05 PM", {1999, 12, 31, 13, 5, 0, 0}},
        {"1/2/30", {2030, 1, 2, 0, 0, 0, 0}},
        {"1/2", {2024, 1, 2, 0, 0, 0, 0}},
        {"1/2/2004 12:00 am", {2004, 1, 2, 0, 0, 0, 0}},
    };
    // "99" reads as 1999 and "30" as 2030. A date without a year takes 2024, the pinned clock's
    // year, and 12:00 am is midnight.
    for (const auto &c : cases)
        EXPECT_TRUE(SameMoment(StampToDateTime(c.text), EncodeDateTime(c.expected))) << c.text;
    // Impossible dates, trailing text and hour 25 all give the pinned moment.
    for (const char *bad : {"02/30/2004", "13/01/2004", "1/2/2004 junk", "/", "1/2/2004 25:00"})
        EXPECT_TRUE(SameMoment(StampToDateTime(bad), m_now)) << bad;
    if (old)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

TEST(IsoDates, SeparatorsAreNotLookedAt)
{
    EXPECT_EQ(ISOToDate("2004-01-02"), EncodeDate(2004, 1, 2));
    EXPECT_EQ(ISOToDate("2004/01/02"), EncodeDate(2004, 1, 2));
    // DateToISO drops the time of day, so midday on 31 December reads back as the bare date.
    EXPECT_EQ(ISOToDate(DateToISO(EncodeDate(1999, 12, 31) + 0.5)), EncodeDate(1999, 12, 31));
    // Only the digit positions are read, so the fields must be zero-padded: "2004-1-2" is refused.
    for (const char *bad : {"2004-01", "", "2004-13-01", "2004-1-2", "abcd-01-02"})
        EXPECT_THROW(ISOToDate(bad), EConvertError) << bad;
}

TEST(Clock, SystemClockIsRestored)
{
    const ClockSource previous = SetClockSource([] { return 1.0; });
    EXPECT_EQ(Now(), 1.0);
    SetClockSource(previous);
    // 1.0 is a day in 1899, so a value past 2020 shows the real clock is back.
    EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
}

TEST(MailDate, UsesEnglishNamesAndTheZoneOffset)
{
    struct Case {
        const char *zone;
        const char *date;
    };
    const Case cases[] = {
        {"UTC0", "Thu, 01 Jan 1970 00:00:00 +0000"},
        {"EST5", "Wed, 31 Dec 1969 19:00:00 -0500"},
        {"IST-5:30", "Thu, 01 Jan 1970 05:30:00 +0530"},
    };
    for (const Case &c : cases) {
        // POSIX TZ strings count zones west of UTC as positive, so EST5 prints -0500 and puts the
        // epoch on the previous evening, while IST-5:30 prints +0530.
        const ZoneScope zone(c.zone);
        EXPECT_EQ(FormatMailDate(std::chrono::system_clock::from_time_t(0)), c.date) << c.zone;
    }
}

} // namespace
