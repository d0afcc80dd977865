// A global variable's record, remembered by code that names the variable: found by
// name once, then read and written directly until a record leaves the global table
// (the interpreter's epoch changes). The record's flags still decide, at each use,
// whether it may be touched directly or must go by name.
#pragma once

#include "core/interp.h"

#include <cstdint>

struct GlobalGuess {
    const Interp *interp = nullptr;
    uint64_t epoch = 0;
    VarHead *head = nullptr;
};

// Looks the name up in the global table and remembers the record found; null (and
// nothing remembered) for a name not there, since a variable may be made under it.
VarHead *QelFindGlobal(Interp *ip, GlobalGuess *guess, const char *name);

// The record of the global variable `name`, or null when there is none.
inline VarHead *QelGlobalRecord(Interp *ip, GlobalGuess *guess, const char *name) {
    if (guess->interp == ip && guess->epoch == ip->globalVarsEpoch) return guess->head;
    return QelFindGlobal(ip, guess, name);
}
