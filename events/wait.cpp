// The OS wait: the files watched for the coming wait, one poll() over them, and what
// it found ready. The watch list is rebuilt before every wait by the event sources'
// prepare procedures. poll() takes descriptors of any number, so unlike a select()
// bit set nothing limits which descriptors may be watched.
#include "core/core.h"
#include "events/timeval.h"
#include "platform/platform.h"

#include <poll.h>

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
    if (poll(readyList.data(), readyList.size(), timeout) < 0) {
        for (pollfd &entry : readyList) entry.revents = 0; // as if nothing were ready
    }
    return 0;
}

void Qel_Sleep(int milliseconds) {
    Qel_TimeValue now;
    QelpGetTime(&now);
    const Qel_TimeValue wake = QelTimeAfter(now, milliseconds);
    // Interrupted or not, the clock decides when the sleep is over.
    while (QelTimeBefore(now, wake)) {
        Qel_TimeValue delay = QelTimeUntil(wake, now);
        poll(nullptr, 0, pollTimeout(&delay));
        QelpGetTime(&now);
    }
}
