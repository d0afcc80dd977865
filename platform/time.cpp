// Time sources of the platform layer: the current time in seconds, in microseconds
// and as clicks, and the local standard time zone. The clock command, the notifier,
// the timers and the channel layer all read the time through these.
#include "qel.h"
#include "platform/platform.h"

#include <sys/time.h>
#include <time.h>

extern "C" {

// Read from the same clock as QelpGetTime: time() reads a coarser clock that can
// still show the previous second just after gettimeofday has moved on.
unsigned long QelpGetSeconds(void) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<unsigned long>(now.tv_sec);
}

// Clicks are microseconds kept to 32 bits, so they wrap about every 71 minutes; they
// serve to measure short intervals, not to tell the time.
unsigned long QelpGetClicks(void) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    unsigned long clicks = static_cast<unsigned long>(now.tv_sec) * 1000000UL +
                           static_cast<unsigned long>(now.tv_usec);
    return clicks & 0xffffffffUL;
}

// The zone of the current local time, as minutes west of Greenwich, plus an hour
// while daylight saving time is in force: that yields the standard offset of the
// zone, which the date parser expects and to which it applies daylight time itself.
// The argument is not used: the zone is taken at the current time.
int QelpGetTimeZone(unsigned long) {
    tzset();  // pick up a TZ that a script has changed since the last call
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr) return 0;
    int minutesWest = static_cast<int>(-local.tm_gmtoff / 60);
    if (local.tm_isdst > 0) minutesWest += 60;
    return minutesWest;
}

void QelpGetTime(Qel_TimeValue *timeOut) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    timeOut->seconds = now.tv_sec;
    timeOut->microseconds = now.tv_usec;
}

}  // extern "C"
