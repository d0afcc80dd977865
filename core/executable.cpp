// The full name of the running program, set by Qel_FindExecutable; null until then.
#include "qel.h"

char *qelExecutableName = nullptr;
