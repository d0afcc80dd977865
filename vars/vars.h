// What other folders may use of variables, frames, procedures and the env array.
#pragma once

#include "core/core.h"

// Built-in command procedures, for the table in startup/builtins.cpp.
QEL_VALUE_COMMAND(Qel_AppendCmd);
QEL_VALUE_COMMAND(Qel_ArrayCmd);
QEL_VALUE_COMMAND(Qel_GlobalCmd);
QEL_VALUE_COMMAND(Qel_IncrCmd);
QEL_VALUE_COMMAND(Qel_LappendCmd);
QEL_VALUE_COMMAND(Qel_ProcCmd);
QEL_VALUE_COMMAND(Qel_ReturnCmd);
QEL_VALUE_COMMAND(Qel_SetCmd);
QEL_VALUE_COMMAND(Qel_TraceCmd);
QEL_VALUE_COMMAND(Qel_UnsetCmd);
QEL_VALUE_COMMAND(Qel_UplevelCmd);
QEL_VALUE_COMMAND(Qel_UpvarCmd);

// Reads a variable as a value, with the traces, flags and messages of Qel_GetVar2.
// The variable holds the value: it stays valid until the variable is written or
// unset, so hold it to keep it past anything that might do so. Null on failure.
QEL_INTERNAL Value *QelGetVarValue(Qel_Interp *interp, const char *name1, const char *name2,
                                   int flags);
// Writes a value to a variable (it is held, not copied), with the traces, flags and
// messages of Qel_SetVar2 (QEL_VAR_APPEND and QEL_VAR_LIST_ELEMENT included). Returns
// the value the variable holds afterwards, as QelGetVarValue would, or null.
QEL_INTERNAL Value *QelSetVarValue(Qel_Interp *interp, const char *name1, const char *name2,
                                   Value *value, int flags);

// QelSetVarValue for a command's word, which the evaluator holds exactly once while
// the command runs: appending a variable's own value to it then needs no copy.
QEL_INTERNAL Value *QelSetVarWord(Qel_Interp *interp, const char *name, Value *word, int flags);

// Writes counted bytes to a variable as Qel_SetVar2 writes text: an unshared value
// of a plain variable takes them into its own storage. Returns as QelSetVarValue.
QEL_INTERNAL Value *QelSetVarBytes(Qel_Interp *interp, const char *name1, const char *name2,
                                   const char *bytes, size_t length, int flags);

// The same for a name a value holds (split as QEL_VAR_SPLIT_NAME in flags says):
// its element name may hold NULs, which the access counts; a NUL elsewhere in it is
// refused with "variable name holds a NUL byte". QelSetWordNamed is QelSetVarWord's.
QEL_INTERNAL Value *QelGetVarNamed(Qel_Interp *interp, Value *name, int flags);
QEL_INTERNAL Value *QelSetVarNamed(Qel_Interp *interp, Value *name, Value *value, int flags);
QEL_INTERNAL Value *QelSetWordNamed(Qel_Interp *interp, Value *name, Value *word, int flags);
// Qel_UnsetVar2's unset of such a name: QEL_OK or QEL_ERROR.
QEL_INTERNAL int QelUnsetVarNamed(Qel_Interp *interp, Value *name, int flags);
// QelGetVarValue of element `element` (`length` bytes, NULs allowed) of array name1.
QEL_INTERNAL Value *QelGetElementValue(Qel_Interp *interp, const char *name1, const char *element,
                                       size_t length, int flags);
// QelSetVarValue of such an element.
QEL_INTERNAL Value *QelSetElementValue(Qel_Interp *interp, const char *name1, const char *element,
                                       size_t length, Value *value, int flags);

// Deletes every variable of a table, running unset traces, and then the table.
QEL_INTERNAL void QelDeleteVars(Qel_Interp *interp, Qel_HashTable *table);
// Reads a level ("#N" or "N"): 1 if it was one, 0 if not (one level up is used),
// -1 on error. *frameOut is that level's frame, null for the global level.
QEL_INTERNAL int QelGetFrame(Qel_Interp *interp, const char *level, struct ProcFrame **frameOut);
// The trace on the global "qel_precision" that keeps the print precision.
QEL_INTERNAL const char *QelPrecTraceProc(void *data, Qel_Interp *interp, const char *name1,
                                          const char *name2, int flags);
// Gives a new interpreter its variable access and its env array.
QEL_INTERNAL void QelSetupVars(Qel_Interp *interp);
// Sets a new interpreter's version variables and the trace that keeps qel_precision.
QEL_INTERNAL void QelSetupVersionVars(Qel_Interp *interp);
// Deletes the global variables of an interpreter being destroyed.
QEL_INTERNAL void QelDeleteGlobalVars(Qel_Interp *interp);
// Fills a new interpreter's env array from the process environment and keeps it in step.
QEL_INTERNAL void QelSetupEnv(Qel_Interp *interp);
// The value of an environment variable, or null.
QEL_INTERNAL const char *QelGetEnv(const char *name);

// The folder's own headers that other folders use.
#include "vars/proc.h"
#include "vars/var.h"
