// What other folders may use of slave interpreters, aliases and safe interpreters.
#pragma once

#include "core/core.h"

// Built-in command procedures, for the table in startup/builtins.cpp.
QEL_VALUE_COMMAND(Qel_InterpCmd);

// Gives a new interpreter its slave-interpreter support; called by Qel_CreateInterp.
QEL_INTERNAL int QelInterpInit(Qel_Interp *interp);
// QEL_ERROR with a message if commandName in commandInterp becoming the command
// (procedure, data) would close a loop of aliases.
QEL_INTERNAL int QelPreventAliasLoop(Qel_Interp *interp, Qel_Interp *commandInterp,
                                     const char *commandName, Qel_CommandProc *procedure,
                                     void *data);

// The folder's own headers that other folders use.
#include "interp/crossing.h"
#include "interp/slave.h"
