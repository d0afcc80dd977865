// Arithmetic on Qel_TimeValue shared by the notifier and the timers: due times,
// comparisons and the time left until a moment. Values keep their microseconds in
// 0 .. 999999.
#pragma once

#include "qel.h"

#include <cstdint>

// now + milliseconds (which may be negative: the moment is then in the past).
inline Qel_TimeValue QelTimeAfter(const Qel_TimeValue &now, long milliseconds) {
    int64_t micros = int64_t(now.microseconds) + int64_t(milliseconds % 1000) * 1000;
    int64_t seconds = int64_t(now.seconds) + milliseconds / 1000;
    if (micros >= 1000000) {
        micros -= 1000000;
        seconds++;
    } else if (micros < 0) {
        micros += 1000000;
        seconds--;
    }
    return {long(seconds), long(micros)};
}

// True when a is earlier than b.
inline bool QelTimeBefore(const Qel_TimeValue &a, const Qel_TimeValue &b) {
    return a.seconds < b.seconds || (a.seconds == b.seconds && a.microseconds < b.microseconds);
}

// How long from now until due; zero when due has passed.
inline Qel_TimeValue QelTimeUntil(const Qel_TimeValue &due, const Qel_TimeValue &now) {
    if (!QelTimeBefore(now, due)) return {0, 0};
    Qel_TimeValue left = {due.seconds - now.seconds, due.microseconds - now.microseconds};
    if (left.microseconds < 0) {
        left.microseconds += 1000000;
        left.seconds--;
    }
    return left;
}
