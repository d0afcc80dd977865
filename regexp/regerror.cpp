// The engine's error slot: the one place where the compiler and the matchers
// leave their message, since they know nothing of interpreters. Callers clear
// it before a compile or match and look at it afterwards.
#include "qel.h"
#include "regexp/regexp.h"

namespace {
const char *regError = nullptr; // static message text, or null
}

extern "C" const char *QelRegError(const char *message) {
    regError = message;
    return message;
}

extern "C" const char *QelGetRegError(void) { return regError; }
