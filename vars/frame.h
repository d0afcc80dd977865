// Call frames: one per procedure activation, holding that call's local variables.
// Frames live on the stack of the command procedure that runs the procedure and
// strictly nest; the interpreter's varFrame names the one where names resolve.
// The variables named in advance (the formal arguments) are slots, records kept in
// the frame's own storage and found by name without hashing; a table of further
// locals is made only when the first variable is made by name at run time.
#pragma once

#include "core/core.h"

struct VarRecord;

struct ProcFrame {
    FrameSlots slots;              // first (see QelCurrentSlots); storage the frame owns
    Qel_HashTable *varTable;       // other local variables; null until the first is made
    int level;                     // 1 when called from the global level, else caller's + 1
    int objc;                      // words of the invoking command, its name included
    Value *const *objv;            // those words; objv[0] is the name it was called by
    ProcFrame *callerProcFrame;    // the interpreter's procFrame before this call
    ProcFrame *callerVarFrame;     // the interpreter's varFrame before this call
};

// Slot i of a frame.
inline VarRecord *QelSlotRecord(ProcFrame *frame, int index) {
    return reinterpret_cast<VarRecord *>(QelSlot(&frame->slots, index));
}

// The words of the command that made the frame, as a list (free with QelFree).
char *QelFrameWords(const ProcFrame *frame);
