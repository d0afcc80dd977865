// The OS wait: the files watched for the coming wait, one poll() over them, and what
// it found ready. The watch list is rebuilt before every wait by the event sources'
// prepare procedures. poll() takes descriptors of any number, so unlike a select()
// bit set nothing limits which descriptors may be watched.
#include "core/core.h"
#include "events/commandwait.h"
#include "events/timeval.h"
#include "platform/platform.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <vector>

namespace {

// Where a descriptor sits in the watch list and in the ready list. A slot is valid
// only while its round number is that of the list, so neither list has to be cleared
// descriptor by descriptor.
struct DescriptorSlots {
    uint64_t watchRound = 0;
    uint32_t watchSlot = 0;
    uint64_t readyRound = 0;
    uint32_t readySlot = 0;
};

std::vector<pollfd> watchList; // files watched for the coming wait
std::vector<pollfd> readyList; // what the last wait watched, with its findings
std::vector<DescriptorSlots> slots; // by descriptor
uint64_t watchRound = 1;  // round of the watch list being built
uint64_t readyRound = 0;  // round whose wait filled readyList

int descriptorOf(Qel_File file, const char *routine) {
    int kind;
    uintptr_t handle = Qel_GetFileInfo(file, &kind);
    if (kind != QEL_FILE_DESCRIPTOR) Qel_Panic("%s: unexpected file type", routine);
    if (handle > uintptr_t(INT_MAX)) {
        Qel_Panic("%s can't handle file id %ld", routine, long(intptr_t(handle)));
    }
    return int(handle);
}

short pollEventsFor(int mask) {
    return short((mask & QEL_MASK_READ ? POLLIN : 0) | (mask & QEL_MASK_WRITE ? POLLOUT : 0) |
                 (mask & QEL_MASK_EXCEPTION ? POLLPRI : 0));
}

// What select() would have reported: a hang-up or error makes a descriptor readable
// and writable (the next call will not block), but only for the conditions watched.
int readyMaskOf(const pollfd &entry) {
    short seen = entry.revents;
    if (seen & POLLNVAL) return 0;
    int ready = 0;
    if ((entry.events & POLLIN) && (seen & (POLLIN | POLLHUP | POLLERR))) ready |= QEL_MASK_READ;
    if ((entry.events & POLLOUT) && (seen & (POLLOUT | POLLHUP | POLLERR))) ready |= QEL_MASK_WRITE;
    if ((entry.events & POLLPRI) && (seen & POLLPRI)) ready |= QEL_MASK_EXCEPTION;
    return ready;
}

// The wait in milliseconds for poll(), rounded up so that a wait never ends before its
// time and then spins; -1 for no limit.
int pollTimeout(const Qel_TimeValue *time) {
    if (!time) return -1;
    if (time->seconds < 0 || (time->seconds == 0 && time->microseconds <= 0)) return 0;
    int64_t ms = int64_t(time->seconds) * 1000 + (int64_t(time->microseconds) + 999) / 1000;
    return ms > INT_MAX ? INT_MAX : int(ms);
}

// Empties the asynchronous handlers' wake pipe once a wait has seen it readable.
void drainWakePipe(const pollfd &entry) {
    if (!(entry.revents & POLLIN)) return;
    char sink[64];
    while (read(entry.fd, sink, sizeof sink) > 0) {
    }
}

}  // namespace

void Qel_WatchFile(Qel_File file, int mask) {
    int fd = descriptorOf(file, "Qel_WatchFile");
    short events = pollEventsFor(mask);
    if (events == 0) return;
    if (size_t(fd) >= slots.size()) slots.resize(size_t(fd) + 1);
    DescriptorSlots &slot = slots[fd];
    if (slot.watchRound == watchRound) {
        watchList[slot.watchSlot].events |= events;
        return;
    }
    slot.watchRound = watchRound;
    slot.watchSlot = uint32_t(watchList.size());
    watchList.push_back({fd, events, 0});
}

int Qel_FileReady(Qel_File file, int mask) {
    int fd = descriptorOf(file, "Qel_FileReady");
    if (size_t(fd) >= slots.size() || slots[fd].readyRound != readyRound) return 0;
    return readyMaskOf(readyList[slots[fd].readySlot]) & mask;
}

int Qel_WaitForEvent(const Qel_TimeValue *time) {
    readyList.swap(watchList);
    watchList.clear();
    readyRound = watchRound++;
    for (uint32_t i = 0; i < readyList.size(); i++) {
        DescriptorSlots &slot = slots[readyList[i].fd];
        slot.readyRound = readyRound;
        slot.readySlot = i;
    }
    if (!time && readyList.empty()) return 1;
    // A time limit over the interpreter waiting ends the wait at its deadline.
    int timeout = pollTimeout(time);
    long left = QelLimitTimeLeft();
    if (left >= 0 && (timeout < 0 || left < timeout)) timeout = static_cast<int>(left);
    // A marked asynchronous handler ends the wait too, so that it runs at once.
    const int wake = QelAsyncWakeDescriptor();
    if (wake >= 0) readyList.push_back({wake, POLLIN, 0});
    if (poll(readyList.data(), readyList.size(), timeout) < 0) {
        for (pollfd &entry : readyList) entry.revents = 0; // as if nothing were ready
    }
    if (wake >= 0) {
        drainWakePipe(readyList.back());
        readyList.pop_back();
    }
    return 0;
}

bool QelSleepUntil(const Qel_TimeValue &wake, bool endOnMark) {
    pollfd wakeEntry = {QelAsyncWakeDescriptor(), POLLIN, 0};
    const nfds_t watched = endOnMark && wakeEntry.fd >= 0 ? 1 : 0;
    Qel_TimeValue now;
    QelpGetTime(&now);
    // Interrupted or not, the clock decides when the sleep is over.
    while (QelTimeBefore(now, wake)) {
        if (endOnMark && Qel_AsyncReady()) return false;
        Qel_TimeValue delay = QelTimeUntil(wake, now);
        wakeEntry.revents = 0;
        if (poll(&wakeEntry, watched, pollTimeout(&delay)) > 0) drainWakePipe(wakeEntry);
        QelpGetTime(&now);
    }
    return true;
}

bool QelAwaitReadableOrMark(int fd) {
    pollfd entries[2] = {{fd, POLLIN, 0}, {QelAsyncWakeDescriptor(), POLLIN, 0}};
    const nfds_t watched = entries[1].fd >= 0 ? 2 : 1;
    for (;;) {
        if (Qel_AsyncReady()) return false;
        entries[0].revents = entries[1].revents = 0;
        int found = poll(entries, watched, -1);
        if (found < 0 && errno != EINTR) return true;
        if (watched == 2) drainWakePipe(entries[1]);
        if (found > 0 && entries[0].revents) return true;
    }
}

void Qel_Sleep(int milliseconds) {
    Qel_TimeValue now;
    QelpGetTime(&now);
    QelSleepUntil(QelTimeAfter(now, milliseconds), false);
}
