// Safe interpreters: the reduced command set and the one-way conversion to it.
#pragma once

#include "core/core.h"

// Removes every command that reaches the file system, the network, other processes
// or the process itself, the env array and the standard channels, and marks the
// interpreter safe.
int QelMakeSafe(Interp *interp);
