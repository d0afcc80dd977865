// The free-form date parser behind `clock scan`: reads text such as "10:30pm",
// "jan 5, 1997", "next tuesday" or "3 days ago" as a sequence of date items, then
// turns the items into seconds relative to a base time and a time zone.
//
// The grammar is a flat sequence of short items, each decided by at most one token
// of lookahead, so a loop over items parses it without recursion. Where an item may
// end or continue (a time followed by a signed number, a day-month pair followed by
// a number), the longer item is taken.
#include "qel.h"

#include "clock/datescan.h"
#include "clock/clock.h"

#include <climits>
#include <cstdint>
#include <ctime>

namespace {

enum class DstMode { On, Off, Maybe };

// Everything learned from the text, with the defaults taken from the base time.
struct DateItems {
    int haveDate = 0, haveDay = 0, haveRel = 0, haveTime = 0, haveZone = 0; // item counts
    int64_t timeZone = 0;         // minutes west of Greenwich
    DstMode dst = DstMode::Maybe; // whether daylight time applies to the result
    int year = 0, month = 0, day = 0; // calendar date; years 0..99 mean 19xx
    int hour = 0, minutes = 0, seconds = 0;
    Meridian meridian = MER_24;
    int dayOrdinal = 0;     // the n of "n-th weekday"; 0 = this weekday
    int dayNumber = 0;      // weekday, 0 = Sunday
    int64_t relSeconds = 0; // relative items, in seconds
    int64_t relMonths = 0;  // relative items, in months
};

// Adds to a running total; fails on overflow, and keeps the total negatable.
bool AddTo(int64_t *total, int64_t amount) {
    int64_t sum;
    if (__builtin_add_overflow(*total, amount, &sum) || sum == INT64_MIN) return false;
    *total = sum;
    return true;
}

// ---- Parsing ------------------------------------------------------------------

class DateParser {
public:
    DateParser(const char *text, DateItems *items) : cursor_(text), items_(items) {
        ahead_ = QelScanDateToken(&cursor_);
    }

    // Reads the whole text; false when it is not a sequence of date items.
    bool Parse() {
        while (ahead_.token != DT_END) {
            if (!ParseItem()) return false;
        }
        return true;
    }

private:
    DateLexeme Take() {
        DateLexeme taken = ahead_;
        ahead_ = QelScanDateToken(&cursor_);
        return taken;
    }

    // Takes the next token when it is `token`, storing its value.
    bool Accept(int token, int *value = nullptr) {
        if (ahead_.token != token) return false;
        DateLexeme taken = Take();
        if (value) *value = taken.value;
        return true;
    }

    static bool IsUnit(int token) {
        return token == DT_MINUTE_UNIT || token == DT_SEC_UNIT || token == DT_MONTH_UNIT;
    }

    bool ParseItem() {
        DateLexeme first = Take();
        switch (first.token) {
        case DT_UNUMBER: return ParseAfterNumber(first.value);
        case DT_SNUMBER:
            if (!IsUnit(ahead_.token)) return false;
            return ParseRelative(first.value, Take());
        case DT_MINUTE_UNIT:
        case DT_SEC_UNIT:
        case DT_MONTH_UNIT: return ParseRelative(1, first);
        case DT_ZONE:
            SetZone(first.value, Accept(DT_DST) ? DstMode::On : DstMode::Off);
            return true;
        case DT_DAYZONE: SetZone(first.value, DstMode::On); return true;
        case DT_DAY:
            Accept(',');
            SetDay(1, first.value);
            return true;
        case DT_MONTH: {
            int day, year;
            if (!Accept(DT_UNUMBER, &day)) return false;
            if (!Accept(',')) {
                SetDate(first.value, day);
                return true;
            }
            if (!Accept(DT_UNUMBER, &year)) return false;
            SetDate(first.value, day, year);
            return true;
        }
        case DT_EPOCH: SetDate(1, 1, 1970); return true;
        default: return false;
        }
    }

    // Items that open with an unsigned number: times, "N weekday", dates, relative
    // items, or the number alone.
    bool ParseAfterNumber(int number) {
        int value;
        if (Accept(DT_MERIDIAN, &value)) {
            SetTime(number, 0, 0, static_cast<Meridian>(value));
            return true;
        }
        if (Accept(':')) return ParseClock(number);
        if (Accept(DT_DAY, &value)) {
            SetDay(number, value);
            return true;
        }
        if (Accept('/')) {
            int day, year;
            if (!Accept(DT_UNUMBER, &day)) return false;
            if (!Accept('/')) {
                SetDate(number, day);
                return true;
            }
            if (!Accept(DT_UNUMBER, &year)) return false;
            SetDate(number, day, year);
            return true;
        }
        if (Accept(DT_MONTH, &value)) {
            int year;
            if (Accept(DT_UNUMBER, &year)) {
                SetDate(value, number, year);
            } else {
                SetDate(value, number);
            }
            return true;
        }
        if (IsUnit(ahead_.token)) return ParseRelative(number, Take());
        SetNumber(number);
        return true;
    }

    // "H:M", "H:M:S", each with an optional meridian or a numeric zone, after "H:".
    bool ParseClock(int hour) {
        int minutes, seconds = 0, value;
        if (!Accept(DT_UNUMBER, &minutes)) return false;
        if (Accept(':') && !Accept(DT_UNUMBER, &seconds)) return false;
        if (Accept(DT_SNUMBER, &value)) {
            SetTime(hour, minutes, seconds, MER_24);
            // "-0500" is five hours west: hours and minutes, not a count of minutes.
            items_->dst = DstMode::Off;
            items_->timeZone = -(static_cast<int64_t>(value) / 100 * 60 + value % 100);
            return true;
        }
        Meridian meridian = MER_24;
        if (Accept(DT_MERIDIAN, &value)) meridian = static_cast<Meridian>(value);
        SetTime(hour, minutes, seconds, meridian);
        return true;
    }

    // A unit with its count, and an optional "ago" that turns every relative
    // amount so far around.
    bool ParseRelative(int count, DateLexeme unit) {
        DateItems &d = *items_;
        bool ok;
        if (unit.token == DT_MONTH_UNIT) {
            ok = AddTo(&d.relMonths, static_cast<int64_t>(count) * unit.value);
        } else {
            int64_t perUnit = unit.token == DT_MINUTE_UNIT ? unit.value * 60 : unit.value;
            ok = AddTo(&d.relSeconds, count * perUnit);
        }
        if (!ok) return false;
        d.haveRel++;
        if (Accept(DT_AGO)) {
            d.relSeconds = -d.relSeconds;
            d.relMonths = -d.relMonths;
        }
        return true;
    }

    void SetTime(int hour, int minutes, int seconds, Meridian meridian) {
        DateItems &d = *items_;
        d.haveTime++;
        d.hour = hour;
        d.minutes = minutes;
        d.seconds = seconds;
        d.meridian = meridian;
    }

    void SetZone(int minutesWest, DstMode dst) {
        items_->haveZone++;
        items_->timeZone = minutesWest;
        items_->dst = dst;
    }

    void SetDay(int ordinal, int weekday) {
        items_->haveDay++;
        items_->dayOrdinal = ordinal;
        items_->dayNumber = weekday;
    }

    void SetDate(int month, int day) {
        items_->haveDate++;
        items_->month = month;
        items_->day = day;
    }

    void SetDate(int month, int day, int year) {
        SetDate(month, day);
        items_->year = year;
    }

    // A lone number is the year once a date and a time are known (and nothing is
    // relative); otherwise it is a time of day: "14" is 14:00, "1430" is 14:30.
    void SetNumber(int number) {
        DateItems &d = *items_;
        if (d.haveTime && d.haveDate && !d.haveRel) {
            d.year = number;
        } else if (number < 100) {
            SetTime(number, 0, 0, MER_24);
        } else {
            SetTime(number / 100, number % 100, 0, MER_24);
        }
    }

    const char *cursor_;
    DateLexeme ahead_; // the one token of lookahead
    DateItems *items_;
};

// ---- Conversion ---------------------------------------------------------------

constexpr int64_t kDay = 86400;

bool IsLeapYear(int64_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int64_t month, int64_t year) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1 January 1970 to the given date, for years 1902..2037 (in which every
// year divisible by 4 is a leap year); false for a date outside them or invalid.
bool DaysSinceEpoch(int64_t month, int64_t day, int64_t year, int64_t *daysOut) {
    if (month < 1 || month > 12 || year < 1902 || year > 2037) return false;
    if (day < 1 || day > DaysInMonth(month, year)) return false;
    int64_t days = day - 1;
    for (int m = 1; m < month; m++) days += DaysInMonth(m, year);
    for (int64_t y = 1970; y < year; y++) days += y % 4 == 0 ? 366 : 365;
    for (int64_t y = year; y < 1970; y++) days -= y % 4 == 0 ? 366 : 365;
    *daysOut = days;
    return true;
}

bool TimeOfDay(int64_t hours, int64_t minutes, int64_t seconds, Meridian meridian,
               int64_t *secondsOut) {
    if (minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) return false;
    if (meridian == MER_24) {
        if (hours < 0 || hours > 23) return false;
    } else {
        if (hours < 1 || hours > 12) return false;
        hours = hours % 12 + (meridian == MER_PM ? 12 : 0);
    }
    *secondsOut = hours * 3600 + minutes * 60 + seconds;
    return true;
}

bool LocalTime(int64_t t, struct tm *local) {
    time_t clock = static_cast<time_t>(t);
    return localtime_r(&clock, local) != nullptr;
}

// A calendar date and time of day as seconds since the epoch, counted as if its
// zone were UTC; false for an impossible date or time.
bool WallSeconds(int64_t month, int64_t day, int64_t year, int64_t hours, int64_t minutes,
                 int64_t seconds, Meridian meridian, int64_t *wallOut) {
    int64_t days, timeOfDay;
    if (!DaysSinceEpoch(month, day, year, &days)) return false;
    if (!TimeOfDay(hours, minutes, seconds, meridian, &timeOfDay)) return false;
    *wallOut = days * kDay + timeOfDay;
    return true;
}

// The date and time of the items in the zone of the parse; with DstMode::Maybe the
// local rules decide whether daylight time applies.
bool Convert(const DateItems &d, int64_t year, int64_t *timeOut) {
    int64_t wall;
    if (!WallSeconds(d.month, d.day, year, d.hour, d.minutes, d.seconds, d.meridian, &wall)) {
        return false;
    }
    int64_t t = wall + d.timeZone * 60;
    DstMode dst = d.dst;
    if (dst == DstMode::Maybe) {
        struct tm local;
        if (!LocalTime(t, &local)) return false;
        if (local.tm_isdst > 0) dst = DstMode::On;
    }
    *timeOut = dst == DstMode::On ? t - 3600 : t;
    return true;
}

// The moment at which the local clock reads `wall` (a local date and time counted
// as if local time were UTC), where startOffset is the UTC offset at the moment we
// moved from. The offset is taken where the answer would be if it had not changed,
// so moving by days or months keeps the local time of day across a change to or
// from daylight time.
bool AtLocalClock(int64_t wall, long startOffset, int64_t *timeOut) {
    struct tm local;
    if (!LocalTime(wall - startOffset, &local)) return false;
    *timeOut = wall - local.tm_gmtoff;
    return true;
}

// Moves by whole months on the local calendar, keeping the day of the month and
// the local time of day; fails when that day does not exist in the target month.
bool AddMonths(const DateItems &d, int64_t start, int64_t *timeOut) {
    struct tm local;
    if (!LocalTime(start, &local)) return false;
    int64_t months;
    if (__builtin_add_overflow((local.tm_year + 1900LL) * 12 + local.tm_mon, d.relMonths,
                               &months)) {
        return false;
    }
    int64_t wall;
    if (!WallSeconds(months % 12 + 1, local.tm_mday, months / 12, local.tm_hour,
                     local.tm_min, local.tm_sec, MER_24, &wall)) {
        return false;
    }
    return AtLocalClock(wall, local.tm_gmtoff, timeOut);
}

// Moves forward to the wanted weekday, then a further ordinal - 1 weeks when the
// ordinal is not 0 ("next monday" is 2, "last monday" -1), at the same local time.
bool MoveToWeekday(const DateItems &d, int64_t start, int64_t *timeOut) {
    struct tm local;
    if (!LocalTime(start, &local)) return false;
    // At most 7 * 2^31 days either way, well inside the range of the arithmetic.
    int64_t days = (d.dayNumber - local.tm_wday + 7) % 7;
    if (d.dayOrdinal != 0) days += 7 * (static_cast<int64_t>(d.dayOrdinal) - 1);
    return AtLocalClock(start + local.tm_gmtoff + days * kDay, local.tm_gmtoff, timeOut);
}

// Combines the items: the absolute part, then relative seconds and months, then
// the weekday.
bool Resolve(const DateItems &d, int64_t base, const struct tm &baseLocal,
             int64_t *timeOut) {
    int64_t t;
    if (d.haveDate || d.haveTime || d.haveDay) {
        int64_t year = d.year >= 0 && d.year < 100 ? d.year + 1900 : d.year;
        if (!Convert(d, year, &t)) return false;
    } else {
        t = base;
        if (!d.haveRel) {
            t -= baseLocal.tm_hour * 3600 + baseLocal.tm_min * 60 + baseLocal.tm_sec;
        }
    }
    if (!AddTo(&t, d.relSeconds)) return false;
    if (d.relMonths != 0 && !AddMonths(d, t, &t)) return false;
    if (d.haveDay && !d.haveDate && !MoveToWeekday(d, t, &t)) return false;
    *timeOut = t;
    return true;
}

}  // namespace

extern "C" int QelGetDate(const char *text, unsigned long base, int zone, long *timeOut) {
    tzset();  // a script may have changed TZ since the last conversion
    if (base > static_cast<unsigned long>(INT64_MAX)) return -1;
    struct tm baseLocal;
    if (!LocalTime(static_cast<int64_t>(base), &baseLocal)) return -1;

    DateItems items;
    items.year = baseLocal.tm_year + 1900;
    items.month = baseLocal.tm_mon + 1;
    items.day = baseLocal.tm_mday;
    if (zone == QEL_ZONE_GMT) {
        items.timeZone = 0;
        items.dst = DstMode::Off;
    } else {
        items.timeZone = zone;
        items.dst = DstMode::Maybe;
    }

    if (!DateParser(text, &items).Parse()) return -1;
    if (items.haveTime > 1 || items.haveZone > 1 || items.haveDate > 1 || items.haveDay > 1) {
        return -1;
    }
    int64_t t;
    if (!Resolve(items, static_cast<int64_t>(base), baseLocal, &t)) return -1;
    if (t < LONG_MIN || t > LONG_MAX) return -1;
    *timeOut = static_cast<long>(t);
    return 0;
}
