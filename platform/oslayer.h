// What the OS file layer offers inside the library beyond qel.h: the process-exit
// step and the release of temporary-file records.
#pragma once

#include "qel.h"

// Closes and removes every temporary file still open; Qel_Exit runs it after the exit
// handlers.
void QelRemoveAllTempFiles();

// Unlinks and forgets the temporary file on the descriptor, if it is one; the
// descriptor itself stays open. Whoever closes a descriptor other than through
// QelCloseFile calls it first, so that no record outlives its descriptor (the
// exit step would otherwise close whatever reuses the number).
void QelForgetTempFile(int fd);
