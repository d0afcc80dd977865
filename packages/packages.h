// What other folders may use of the package registry and loading.
#pragma once

#include "core/core.h"

// Built-in command procedures, for the table in commands/builtins.cpp.
QEL_COMMAND(Qel_LoadCmd);
QEL_COMMAND(Qel_PackageCmd);

// Releases the interpreter's package registry; called when an interpreter goes.
QEL_INTERNAL void QelFreePackageInfo(Qel_Interp *interp);
// Sets the result to the {fileName packageName} pairs loaded in the process (null
// targetPath) or initialised in the interpreter at targetPath.
QEL_INTERNAL int QelGetLoadedPackages(Qel_Interp *interp, const char *targetPath);
