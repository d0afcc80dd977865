// What other folders may use of the package registry and loading.
#pragma once

#include "core/core.h"

// Built-in command procedures, for the table in startup/builtins.cpp.
QEL_COMMAND(Qel_LoadCmd);
// What load says of a word holding a NUL byte, which no file or package name holds
// (its value entry is QelSystemWordsCommand, platform/nulwords.h).
inline constexpr char qelLoadRefusal[] = "couldn't load file ";
QEL_COMMAND(Qel_PackageCmd);

// Provides the package "Qel" in a new interpreter.
QEL_INTERNAL void QelSetupPackages(Qel_Interp *interp);
// Sets the result to the {fileName packageName} pairs loaded in the process (null
// targetPath) or initialised in the interpreter at targetPath.
QEL_INTERNAL int QelGetLoadedPackages(Qel_Interp *interp, const char *targetPath);
