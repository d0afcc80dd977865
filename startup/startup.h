// Host start-up: the shell's main loop, the script library's initialisation and
// the executable's path.
#pragma once

#include "core/core.h"

// Full path of the running program, as found by Qel_FindExecutable, or null.
QEL_INTERNAL char *qelExecutableName;
