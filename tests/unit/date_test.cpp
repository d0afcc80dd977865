// The clock and date family: the free-form date parser QelGetDate and the platform
// time sources. Every case fixes TZ (UTC, or POSIX rules such as "EST5EDT" that need
// no zone database), so the results do not depend on the machine.
#include "qel.h"
#include "clock/clock.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

constexpr long kMinute = 60, kHour = 3600, kDay = 86400;

// Wednesday 15 January 1997, 12:34:56 UTC, and the midnight that begins it.
constexpr long kWednesday = 853331696;
constexpr long kMidnight = kWednesday - (12 * kHour + 34 * kMinute + 56);
// Friday 31 January 1997, 12:34:56 UTC.
constexpr long kJan31 = 854714096;
// Wednesday 5 March 2025, 07:34:56 EST; daylight time starts on Sunday 9 March.
constexpr long kBeforeSpring = 1741178096;
// Friday 14 January 2000, 23:30 EST (04:30 UTC on the 15th).
constexpr long kLateEvening = 947910600;

constexpr int kGmt = QEL_ZONE_GMT;
constexpr int kEastern = 300; // standard time of "EST5EDT", minutes west
const char *const kUtc = "UTC";
const char *const kEst = "EST5EDT,M3.2.0,M11.1.0";

void SetZone(const char *tz) {
    setenv("TZ", tz, 1);
    tzset();
}

std::optional<long> Scan(const char *text, long base, int zone) {
    long result = 0;
    if (QelGetDate(text, static_cast<unsigned long>(base), zone, &result) != 0) {
        return std::nullopt;
    }
    return result;
}

struct DateCase {
    const char *tz;                // value of TZ during the case
    const char *text;              // the date text
    long base;                     // base time
    int zone;                      // zone argument
    std::optional<long> expected;  // seconds, or nullopt for a failure
};

constexpr std::nullopt_t kFails = std::nullopt;

void RunTable(const DateCase *cases, size_t count) {
    for (size_t i = 0; i < count; i++) {
        const DateCase &c = cases[i];
        SetZone(c.tz);
        std::optional<long> got = Scan(c.text, c.base, c.zone);
        if (c.expected) {
            EXPECT_EQ(got, c.expected) << "\"" << c.text << "\" in " << c.tz;
        } else {
            EXPECT_FALSE(got.has_value()) << "\"" << c.text << "\" in " << c.tz
                                          << " gave " << got.value_or(0);
        }
    }
}

#define RUN_TABLE(cases) RunTable(cases, sizeof(cases) / sizeof(cases[0]))

TEST(GetDate, CalendarDates) {
    static const DateCase cases[] = {
        {kUtc, "1 jan 1970", kWednesday, kGmt, 0},
        {kUtc, "jan 1, 1970 00:00:01 gmt", kWednesday, kGmt, 1},
        {kUtc, "epoch", kWednesday, kGmt, 0},
        // Without the comma "1970" is the time 19:70, and a second time follows.
        {kUtc, "jan 1 1970 00:00:01", kWednesday, kGmt, kFails},
        {kUtc, "12/25/1996", kWednesday, kGmt, 851472000},
        {kUtc, "dec 25, 1996", kWednesday, kGmt, 851472000},
        {kUtc, "25 dec 1996", kWednesday, kGmt, 851472000},
        {kUtc, "December 25, 96", kWednesday, kGmt, 851472000},
        {kUtc, "12/25/96", kWednesday, kGmt, 851472000},
        {kUtc, "Sept 3, 1997", kWednesday, kGmt, 873244800},
        {kUtc, "sep. 3, 1997", kWednesday, kGmt, 873244800},
        {kUtc, "jan 16", kWednesday, kGmt, kMidnight + kDay},
        {kUtc, "1/16", kWednesday, kGmt, kMidnight + kDay},
        {kUtc, "16 jan", kWednesday, kGmt, kMidnight + kDay},
        {kUtc, "4/13/1997 14:00 est", kWednesday, kGmt, 860958000},
        {kUtc, "feb 29, 1996", kWednesday, kGmt, 825552000},
        {kUtc, "feb 29, 2000", kWednesday, kGmt, 951782400},
        {kUtc, "feb 29, 1997", kWednesday, kGmt, kFails},
        {kUtc, "2/30/1996", kWednesday, kGmt, kFails},
        {kUtc, "13/1/1997", kWednesday, kGmt, kFails},
        {kUtc, "0/1/1997", kWednesday, kGmt, kFails},
        {kUtc, "1/0/1997", kWednesday, kGmt, kFails},
        {kUtc, "1/1/1902", kWednesday, kGmt, -2145916800},
        {kUtc, "12/31/2037", kWednesday, kGmt, 2145830400},
        {kUtc, "1/1/1901", kWednesday, kGmt, kFails},
        {kUtc, "1/1/2038", kWednesday, kGmt, kFails},
        {kUtc, "1/1/69", kWednesday, kGmt, -31536000},
        // After a date and a time, a bare number is the year.
        {kUtc, "jan 5 10:00 1997", kWednesday, kGmt, 852458400},
        {kUtc, "jan 5 1997", kWednesday, kGmt, kFails},
        // A day and month take the number after them as the year, even a time's hour.
        {kUtc, "5 jan 10:00", kWednesday, kGmt, kFails},
        {kUtc, "jan 5,", kWednesday, kGmt, kFails},
        {kUtc, "1/", kWednesday, kGmt, kFails},
        {kUtc, "1/2/", kWednesday, kGmt, kFails},
    };
    RUN_TABLE(cases);
}

TEST(GetDate, TimesOfDay) {
    static const DateCase cases[] = {
        {kUtc, "10:30pm", kWednesday, kGmt, kMidnight + 22 * kHour + 30 * kMinute},
        {kUtc, "10:30 p.m.", kWednesday, kGmt, kMidnight + 22 * kHour + 30 * kMinute},
        {kUtc, "10pm", kWednesday, kGmt, kMidnight + 22 * kHour},
        {kUtc, "10 AM", kWednesday, kGmt, kMidnight + 10 * kHour},
        {kUtc, "10:30:15 a.m.", kWednesday, kGmt, kMidnight + 10 * kHour + 30 * kMinute + 15},
        {kUtc, "12am", kWednesday, kGmt, kMidnight},
        {kUtc, "12:30am", kWednesday, kGmt, kMidnight + 30 * kMinute},
        {kUtc, "12pm", kWednesday, kGmt, kMidnight + 12 * kHour},
        {kUtc, "23:59:59", kWednesday, kGmt, kMidnight + kDay - 1},
        {kUtc, "13:00pm", kWednesday, kGmt, kFails},
        {kUtc, "0am", kWednesday, kGmt, kFails},
        {kUtc, "25:00", kWednesday, kGmt, kFails},
        {kUtc, "12:60", kWednesday, kGmt, kFails},
        {kUtc, "12:00:60", kWednesday, kGmt, kFails},
        {kUtc, "10:", kWednesday, kGmt, kFails},
        {kUtc, "10:30:", kWednesday, kGmt, kFails},
        // "last" reads as the number -1, which is no minute.
        {kUtc, "10:last", kWednesday, kGmt, kFails},
        {kUtc, "1430", kWednesday, kGmt, kMidnight + 14 * kHour + 30 * kMinute},
        {kUtc, "9", kWednesday, kGmt, kMidnight + 9 * kHour},
        {kUtc, "2460", kWednesday, kGmt, kFails},
        // A sign without digits is skipped.
        {kUtc, "- 10:00", kWednesday, kGmt, kMidnight + 10 * kHour},
        // The empty text is the start of the base's day.
        {kUtc, "", kWednesday, kGmt, kMidnight},
        {kUtc, "   ", kWednesday, kGmt, kMidnight},
    };
    RUN_TABLE(cases);
}

TEST(GetDate, Zones) {
    static const DateCase cases[] = {
        {kUtc, "jan 1, 1997 12:00 est", kWednesday, kGmt, 852138000},
        {kUtc, "jan 1, 1997 12:00 edt", kWednesday, kGmt, 852138000 - kHour},
        {kUtc, "jan 1, 1997 12:00 est dst", kWednesday, kGmt, 852138000 - kHour},
        // Without the comma the year is read as a time (19:97), and two times fail.
        {kUtc, "jan 1 1997 12:00 edt", kWednesday, kGmt, kFails},
        {kUtc, "14:00-0500", kWednesday, kGmt, kMidnight + 19 * kHour},
        {kUtc, "14:00 +0100", kWednesday, kGmt, kMidnight + 13 * kHour},
        {kUtc, "14:00:00 -0530", kWednesday, kGmt, kMidnight + 19 * kHour + 30 * kMinute},
        {kUtc, "10:00 e.s.t.", kWednesday, kGmt, kMidnight + 15 * kHour},
        {kUtc, "10:00 EST.", kWednesday, kGmt, kMidnight + 15 * kHour},
        {kUtc, "10:00 u.t.", kWednesday, kGmt, kMidnight + 10 * kHour},
        {kUtc, "10:00 ist", kWednesday, kGmt, kMidnight + 4 * kHour + 30 * kMinute},
        {kUtc, "10:00 nzdt", kWednesday, kGmt, kMidnight - 3 * kHour},
        {kUtc, "10:00 z", kWednesday, kGmt, kMidnight + 10 * kHour},
        {kUtc, "10:00 a", kWednesday, kGmt, kMidnight + 11 * kHour},
        {kUtc, "10:00 n", kWednesday, kGmt, kMidnight + 9 * kHour},
        {kUtc, "10:00 j", kWednesday, kGmt, kFails},
        {kUtc, "10:00 est pst", kWednesday, kGmt, kFails},
        {kUtc, "dst", kWednesday, kGmt, kFails},
        // The zone argument applies when the text names none.
        {kUtc, "10:00", kWednesday, 300, kMidnight + 15 * kHour},
        {kUtc, "10:00 gmt", kWednesday, 300, kMidnight + 10 * kHour},
        // In local time the local rules decide about daylight time...
        {kEst, "jul 4, 1997 12:00", kWednesday, kEastern, 868032000},
        {kEst, "jan 4, 1997 12:00", kWednesday, kEastern, 852397200},
        // ...unless the text names a standard zone, or the caller asks for GMT.
        {kEst, "jul 4, 1997 12:00 est", kWednesday, kEastern, 868035600},
        {kEst, "jul 4, 1997 16:00", kWednesday, kGmt, 868032000},
    };
    RUN_TABLE(cases);
}

TEST(GetDate, RelativeItems) {
    static const DateCase cases[] = {
        {kUtc, "3 days ago", kWednesday, kGmt, kWednesday - 3 * kDay},
        {kUtc, "tomorrow", kWednesday, kGmt, kWednesday + kDay},
        {kUtc, "yesterday", kWednesday, kGmt, kWednesday - kDay},
        {kUtc, "2 weeks", kWednesday, kGmt, kWednesday + 14 * kDay},
        {kUtc, "fortnight", kWednesday, kGmt, kWednesday + 14 * kDay},
        {kUtc, "today", kWednesday, kGmt, kWednesday},
        {kUtc, "now", kWednesday, kGmt, kWednesday},
        // "this" ends in "s" but is a word of its own, not a plural.
        {kUtc, "this", kWednesday, kGmt, kWednesday},
        {kUtc, "2 mins", kWednesday, kGmt, kWednesday + 2 * kMinute},
        {kUtc, "3 hours", kWednesday, kGmt, kWednesday + 3 * kHour},
        {kUtc, "5 days", kWednesday, kGmt, kWednesday + 5 * kDay},
        {kUtc, "10 secs", kWednesday, kGmt, kWednesday + 10},
        {kUtc, "1 second", kWednesday, kGmt, kWednesday + 1},
        {kUtc, "+5 minutes", kWednesday, kGmt, kWednesday + 5 * kMinute},
        {kUtc, "-5 min", kWednesday, kGmt, kWednesday - 5 * kMinute},
        {kUtc, "1 month", kWednesday, kGmt, 856010096},
        {kUtc, "1 year", kWednesday, kGmt, 884867696},
        {kUtc, "2 years ago", kWednesday, kGmt, kWednesday - (365 + 366) * kDay},
        {kUtc, "1 month", kJan31, kGmt, kFails},
        {kUtc, "1 month ago", kWednesday, kGmt, kWednesday - 31 * kDay},
        // "ago" turns around everything relative so far.
        {kUtc, "1 day 2 hours ago", kWednesday, kGmt, kWednesday - 26 * kHour},
        {kUtc, "jan 1, 1997 10:00 1 day", kWednesday, kGmt, 852112800 + kDay},
        {kUtc, "next week", kWednesday, kGmt, kWednesday + 14 * kDay},
        {kUtc, "ago", kWednesday, kGmt, kFails},
        {kUtc, "+5", kWednesday, kGmt, kFails},
        // Moving by months keeps the local time of day, also when the caller asked
        // for GMT and the local day is already the next one in GMT.
        {kEst, "1 month", kBeforeSpring, kEastern, 1743852896},
        {kEst, "1 month", kLateEvening, kGmt, 950589000},
    };
    RUN_TABLE(cases);
}

TEST(GetDate, Weekdays) {
    static const DateCase cases[] = {
        {kUtc, "monday", kWednesday, kGmt, kMidnight + 5 * kDay},
        {kUtc, "Monday,", kWednesday, kGmt, kMidnight + 5 * kDay},
        {kUtc, "next monday", kWednesday, kGmt, kMidnight + 12 * kDay},
        {kUtc, "last monday", kWednesday, kGmt, kMidnight - 9 * kDay},
        {kUtc, "wednesday", kWednesday, kGmt, kMidnight},
        {kUtc, "2 wednesday", kWednesday, kGmt, kMidnight + 7 * kDay},
        {kUtc, "0 friday", kWednesday, kGmt, kMidnight + 2 * kDay},
        {kUtc, "thurs", kWednesday, kGmt, kMidnight + kDay},
        {kUtc, "Thu", kWednesday, kGmt, kMidnight + kDay},
        {kUtc, "tues", kWednesday, kGmt, kMidnight + 6 * kDay},
        {kUtc, "wed.", kWednesday, kGmt, kMidnight},
        {kUtc, "Sat 10:00", kWednesday, kGmt, kMidnight + 3 * kDay + 10 * kHour},
        {kUtc, "monday, jan 20, 1997", kWednesday, kGmt, kMidnight + 5 * kDay},
        {kUtc, "monday tuesday", kWednesday, kGmt, kFails},
        // Across the change to daylight time the weekday keeps its local time.
        {kEst, "monday", kBeforeSpring, kEastern, 1741579200},
        {kEst, "sunday 22:30", kBeforeSpring, kEastern, 1741573800},
    };
    RUN_TABLE(cases);
}

TEST(GetDate, CommentsAndStrayText) {
    static const DateCase cases[] = {
        {kUtc, "(comment) 10:00", kWednesday, kGmt, kMidnight + 10 * kHour},
        {kUtc, "(a (nested) comment)10:00", kWednesday, kGmt, kMidnight + 10 * kHour},
        {kUtc, "10:00 (a) (b)", kWednesday, kGmt, kMidnight + 10 * kHour},
        {kUtc, "10:00 (unclosed", kWednesday, kGmt, kMidnight + 10 * kHour},
        {kUtc, "10:00 (unclosed) 11:00) 12:00", kWednesday, kGmt, kFails},
        {kUtc, "1/2 3/4", kWednesday, kGmt, kFails},
        {kUtc, "10:00 foo", kWednesday, kGmt, kFails},
        {kUtc, "10:00 11:00", kWednesday, kGmt, kFails},
        {kUtc, "10:00 !", kWednesday, kGmt, kFails},
        {kUtc, "10.30", kWednesday, kGmt, kFails},
        {kUtc, "10:00 \xe9t\xe9", kWednesday, kGmt, kFails},
        // Only the first 19 letters of a word are read; the rest is skipped.
        {kUtc, "wednesdayxxxxxxxxxxxxxxxxxx", kWednesday, kGmt, kFails},
        {kUtc, "99999999999 days", kWednesday, kGmt, kFails},
    };
    RUN_TABLE(cases);
}

TEST(GetDate, HostileInputEndsCleanly) {
    SetZone(kUtc);
    // Deep comment nesting is counted, not recursed into.
    std::string deep(200000, '(');
    EXPECT_EQ(Scan(deep.c_str(), kWednesday, kGmt), kMidnight);

    // Long runs of items are a loop.
    std::string days;
    for (int i = 0; i < 20000; i++) days += "1 day ";
    EXPECT_EQ(Scan(days.c_str(), kWednesday, kGmt), kWednesday + 20000 * kDay);

    // Relative totals that would overflow make the text invalid.
    std::string huge;
    for (int i = 0; i < 5000; i++) huge += "2147483647 fortnights ";
    EXPECT_EQ(Scan(huge.c_str(), kWednesday, kGmt), std::nullopt);
    EXPECT_EQ(Scan("2147483647 fortnights", kWednesday, kGmt),
              kWednesday + 2147483647L * 20160 * kMinute);

    // Weekday ordinals at the limit of a number.
    EXPECT_EQ(Scan("2147483647 monday", kWednesday, kGmt),
              kMidnight + 5 * kDay + 2147483646L * 7 * kDay);
}

TEST(TimeSources, ZoneIsTheStandardOffset) {
    SetZone(kUtc);
    EXPECT_EQ(QelpGetTimeZone(0), 0);
    SetZone(kEst);
    EXPECT_EQ(QelpGetTimeZone(0), 300);
    SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(QelpGetTimeZone(0), -60);
    SetZone("IST-5:30");
    EXPECT_EQ(QelpGetTimeZone(0), -330);
    SetZone(kUtc);
}

TEST(TimeSources, ClocksAgree) {
    Qel_TimeValue now;
    QelpGetTime(&now);
    unsigned long seconds = QelpGetSeconds();
    EXPECT_GE(now.microseconds, 0);
    EXPECT_LT(now.microseconds, 1000000);
    EXPECT_LE(static_cast<unsigned long>(now.seconds), seconds);
    EXPECT_LE(seconds - static_cast<unsigned long>(now.seconds), 1UL);
    EXPECT_LE(QelpGetClicks(), 0xffffffffUL);
}

}  // namespace
