// Stand-ins for the notifier, whose owner has not landed it yet, so that channels
// work meanwhile. Each is weak and gives way to the real definition; its line here
// should then go. The wait is a plain poll() over the
// files watched since the last wait; file handlers are not run, so output queued for
// the background writer waits for the next blocking flush.
#include "qel.h"

#include <poll.h>
#include <vector>

namespace {

std::vector<pollfd> watched, lastReady;

pollfd *entryFor(std::vector<pollfd> &list, int fd) {
    for (pollfd &p : list) {
        if (p.fd == fd) return &p;
    }
    return nullptr;
}

}  // namespace

extern "C" {

__attribute__((weak)) void Qel_CreateFileHandler(Qel_File, int, Qel_FileProc *, void *) {}
__attribute__((weak)) void Qel_DeleteFileHandler(Qel_File) {}

__attribute__((weak)) void Qel_WatchFile(Qel_File file, int mask) {
    int fd = static_cast<int>(Qel_GetFileInfo(file, nullptr));
    short events = (mask & QEL_MASK_READ ? POLLIN : 0) | (mask & QEL_MASK_WRITE ? POLLOUT : 0) |
                   (mask & QEL_MASK_EXCEPTION ? POLLPRI : 0);
    if (pollfd *p = entryFor(watched, fd)) p->events |= events;
    else watched.push_back({fd, events, 0});
}

__attribute__((weak)) int Qel_FileReady(Qel_File file, int mask) {
    pollfd *p = entryFor(lastReady, static_cast<int>(Qel_GetFileInfo(file, nullptr)));
    if (!p) return 0;
    int ready = (p->revents & (POLLIN | POLLHUP | POLLERR) ? QEL_MASK_READ : 0) |
                (p->revents & (POLLOUT | POLLERR) ? QEL_MASK_WRITE : 0) |
                (p->revents & POLLPRI ? QEL_MASK_EXCEPTION : 0);
    return ready & mask;
}

__attribute__((weak)) int Qel_WaitForEvent(const Qel_TimeValue *time) {
    if (!time && watched.empty()) return 1;
    int ms = time ? static_cast<int>(time->seconds * 1000 + time->microseconds / 1000) : -1;
    if (poll(watched.data(), watched.size(), ms) < 0) {
        for (pollfd &p : watched) p.revents = 0;
    }
    lastReady.swap(watched);
    watched.clear();
    return 0;
}

}  // extern "C"
