/*
 * Splits a condition mask over a channel's two files: reading concerns the read file, writing the
 * write file and exceptions both, with null files skipped.
 */
#include "channels/filepair.h"

void QelWatchFilePair(Qel_File readFile, Qel_File writeFile, int mask) {
    if ((mask & QEL_MASK_READ) && readFile) Qel_WatchFile(readFile, QEL_MASK_READ);
    if ((mask & QEL_MASK_WRITE) && writeFile) Qel_WatchFile(writeFile, QEL_MASK_WRITE);
    if (mask & QEL_MASK_EXCEPTION) {
        if (readFile) Qel_WatchFile(readFile, QEL_MASK_EXCEPTION);
        if (writeFile) Qel_WatchFile(writeFile, QEL_MASK_EXCEPTION);
    }
}

int QelFilePairReady(Qel_File readFile, Qel_File writeFile, int mask) {
    // Stays 0 for an empty mask or two null files; otherwise the answers are combined, so either
    // file can report an exception.
    int ready = 0;
    if ((mask & QEL_MASK_READ) && readFile) ready |= Qel_FileReady(readFile, QEL_MASK_READ);
    if ((mask & QEL_MASK_WRITE) && writeFile) ready |= Qel_FileReady(writeFile, QEL_MASK_WRITE);
    if (mask & QEL_MASK_EXCEPTION) {
        if (readFile) ready |= Qel_FileReady(readFile, QEL_MASK_EXCEPTION);
        if (writeFile) ready |= Qel_FileReady(writeFile, QEL_MASK_EXCEPTION);
    }
    return ready;
}
