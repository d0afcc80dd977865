// Call frames: one per procedure activation, holding that call's local variables.
// Frames live on the stack of the command procedure that runs the procedure and
// strictly nest; the interpreter's varFrame names the one where names resolve.
#pragma once

#include "core/core.h"

struct ProcFrame {
    Qel_HashTable varTable;     // local variables; first, so a frame is also its table
    int level;                  // 1 when called from the global level, else caller's + 1
    int argc;                   // words of the invoking command, its name included
    const char **argv;          // those words; argv[0] is the name it was called by
    ProcFrame *callerProcFrame; // the interpreter's procFrame before this call
    ProcFrame *callerVarFrame;  // the interpreter's varFrame before this call
};
