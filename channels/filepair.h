// Channels that sit on a read file and a write file (either may be null; both may be
// the same file) watch them and test their readiness the same way.
#pragma once

#include "qel.h"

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
