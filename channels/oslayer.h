// The OS file layer's process-exit step, for Qel_Exit.
#pragma once

#include "qel.h"

// Closes and removes every temporary file still open; Qel_Exit runs it after the exit
// handlers.
void RemoveAllTempFiles();
