// Channels that sit on a read file and a write file (either may be null; both may be
// the same file) watch them and test their readiness the same way.
#pragma once

#include "qel.h"

// Puts both files into blocking or non-blocking mode (QEL_BLOCK_MODE_*); 0 or errno.
int QelSetFilePairMode(Qel_File readFile, Qel_File writeFile, int mode);

// Asks the notifier to watch the files for the conditions in mask.
void QelWatchFilePair(Qel_File readFile, Qel_File writeFile, int mask);

// The conditions in mask that the files have reported ready.
int QelFilePairReady(Qel_File readFile, Qel_File writeFile, int mask);

// The file behind one direction (QEL_MASK_READ or QEL_MASK_WRITE), or null.
inline Qel_File QelFilePairFile(Qel_File readFile, Qel_File writeFile, int direction) {
    if (direction == QEL_MASK_READ) return readFile;
    if (direction == QEL_MASK_WRITE) return writeFile;
    return nullptr;
}

// Reads from the file's descriptor: the bytes read, 0 at its end, or -1 with *errorOut.
int QelReadFilePair(Qel_File readFile, char *buffer, int count, int *errorOut);
// Writes to the file's descriptor: the bytes written, or -1 with *errorOut.
int QelWriteFilePair(Qel_File writeFile, const char *bytes, int count, int *errorOut);

// The blocking-mode, input, output, watch, readiness and file-for-direction
// procedures of a driver whose data record holds the pair as readFile and writeFile.
template <class Record>
struct QelFilePairDriver {
    static int SetMode(void *data, int mode) {
        auto *record = static_cast<Record *>(data);
        return QelSetFilePairMode(record->readFile, record->writeFile, mode);
    }
    static int Read(void *data, char *buffer, int count, int *errorOut) {
        return QelReadFilePair(static_cast<Record *>(data)->readFile, buffer, count, errorOut);
    }
    static int Write(void *data, const char *bytes, int count, int *errorOut) {
        return QelWriteFilePair(static_cast<Record *>(data)->writeFile, bytes, count, errorOut);
    }
    static void Watch(void *data, int mask) {
        auto *record = static_cast<Record *>(data);
        QelWatchFilePair(record->readFile, record->writeFile, mask);
    }
    static int Ready(void *data, int mask) {
        auto *record = static_cast<Record *>(data);
        return QelFilePairReady(record->readFile, record->writeFile, mask);
    }
    static Qel_File FileForDirection(void *data, int direction) {
        auto *record = static_cast<Record *>(data);
        return QelFilePairFile(record->readFile, record->writeFile, direction);
    }
};
