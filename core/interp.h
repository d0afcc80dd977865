// The interpreter record as the library sees it: the public Qel_Interp plus the
// private state that the subsystems share. Other folders reach it through
// core/core.h; hosts only ever see Qel_Interp.
#pragma once

#include "qel.h"
#include "core/builtins.h"

struct ProcFrame;     // call frames, vars/
struct TraceWalk;     // variable-trace walks in progress, vars/
struct EvalCache;     // parsed scripts, core/
struct ExprCache;     // compiled expressions, expr/
struct QelInterpTables;
struct InterpLimits;  // resource limits, core/limits.h
struct MemoryAccount; // memory charged while memory limits exist, core/memory.h
struct Value;         // counted strings, core/value.h

// stateFlags bits.
enum : int {
    QEL_INTERP_DELETED = 0x1,
    QEL_ERROR_IN_PROGRESS = 0x2,
    QEL_ERROR_LOGGED = 0x4,
    QEL_ERROR_CODE_SET = 0x8,
    QEL_MATH_FUNCS_READY = 0x10,
};

constexpr int QEL_DEFAULT_MAX_NESTING = 1000;

// How the core reads and writes variables ("$name", errorInfo, errorCode): vars/
// supplies it when it sets an interpreter up.
struct VarHead;

struct QelVariableAccess {
    const char *(*get)(Qel_Interp *interp, const char *name1, const char *name2, int flags);
    const char *(*set)(Qel_Interp *interp, const char *name1, const char *name2,
                       const char *value, int flags);
    // The same as values (see QelGetVarValue and QelSetVarValue in vars/vars.h).
    Value *(*getValue)(Qel_Interp *interp, const char *name1, const char *name2, int flags);
    Value *(*setValue)(Qel_Interp *interp, const char *name1, const char *name2, Value *value,
                       int flags);
    // getValue of an element whose name has `length` bytes and may hold NULs.
    Value *(*getElement)(Qel_Interp *interp, const char *name1, const char *element, size_t length,
                         int flags);
    // The record of a plain scalar (or existing element) named by `name` that an
    // access may read and write directly, as incr does; null otherwise.
    VarHead *(*findPlainScalar)(Qel_Interp *interp, Value *name, int flags);
};

// How the core evaluates expressions (`expr`, and the conditions of the control
// commands it compiles): expr/ supplies it when it sets an interpreter up. The text
// is a value so that its compiled form can be found by identity; the result is
// held for the caller.
struct QelExpressionAccess {
    int (*evaluate)(Qel_Interp *interp, Value *text, Value **resultOut);
    int (*evaluateBoolean)(Qel_Interp *interp, Value *text, int *truthOut);
};

struct Interp : Qel_Interp {
    const QelInterpTables *tables;      // what the interpreter was made from
    QelVariableAccess variables;        // variable access, from vars/
    QelExpressionAccess expressions;    // expression evaluation, from expr/
    Qel_HashTable commands;      // command name -> CommandRecord
    Qel_HashTable mathFunctions; // math function name -> record (expr/ sets it up)
    Qel_HashTable globalVars;    // global variables
    uint64_t globalVarsEpoch;    // changes whenever a record leaves globalVars, so a
                                 // record remembered from it is looked up again

    int nestingLevel;    // Qel_Eval activations running now
    int maxNestingLevel; // limit of nestingLevel
    ProcFrame *procFrame; // innermost procedure frame, null at global level
    ProcFrame *varFrame;  // frame in which variable names resolve, null = global
    TraceWalk *traceWalks; // variable-trace walks in progress

    int returnCode;        // code requested by `return -code`
    char *returnErrorInfo; // text of `return -errorinfo`, or null
    char *returnErrorCode; // text of `return -errorcode`, or null

    const char *commandFirst; // bounds of the last command evaluated with
    const char *commandLast;  // QEL_EVAL_RECORD_BOUNDS

    char *appendBuffer; // storage behind Qel_AppendResult and Qel_AppendElement
    int appendCapacity; // bytes allocated for appendBuffer
    int appendLength;   // bytes of text in appendBuffer

    char doubleFormat[10]; // printf format of Qel_PrintDouble
    int doublePrecision;   // current qel_precision

    int commandCount;   // commands executed since creation
    int skipEvaluation; // nonzero: parse without executing or reading variables
    int nextEvalFlags;  // flags for the next Qel_Eval, consumed by it
    const char *lastTermination; // where the last Qel_Eval stopped
    const char *currentScriptFile; // file being evaluated by Qel_EvalFile, or null
    int stateFlags;
    Qel_Trace commandTraces;     // command traces, newest first
    Qel_HashTable *associations; // association table, created on first use

    EvalCache *evalCache; // scripts parsed so far, so loops and bodies parse once
    uint32_t commandEpoch; // changes whenever a command is created, deleted or renamed
    ExprCache *exprCache; // expressions compiled so far, so conditions compile once

    Interp *master;         // the interpreter this one is a slave of, whose limits bound
                            // it too; null for a root or once the master is gone
    InterpLimits *limits;   // limits set on this interpreter, or null
    MemoryAccount *account; // what its values hold, once memory limits exist; or null

    Value *resultValue; // the result as a value while resultString is its text, else
                        // stale (checked against resultString) or null
    char resultBuffer[QEL_RESULT_SIZE + 1]; // inline result storage
};

inline Interp *QelAsInterp(Qel_Interp *interp) { return static_cast<Interp *>(interp); }

// --- Local slots: a procedure frame's variables named in advance ---
// vars/ owns the records; the machines that run bodies read and write a slot
// directly while its flags allow and otherwise go through `variables` by name.

// The head of every variable record.
struct VarHead {
    Value *value; // the value of a scalar, owned by the variable; null otherwise
    int flags;    // its state (vars/var.h); the QEL_SLOT_ bits below are part of it
};

constexpr size_t QEL_VAR_RECORD_SIZE = 48; // bytes of one slot record

enum : int {
    QEL_SLOT_UNDEFINED = 0x4,   // no value yet, or unset
    QEL_SLOT_READ_SLOW = 0x97,  // any of these: read by name (array, link, undefined, traces)
    QEL_SLOT_WRITE_SLOW = 0x93, // any of these: write by name (array, link, traces)
};

// The slots of a procedure frame; the first part of every frame, so that the
// slots of the frame names resolve in are always those of ip->varFrame.
struct FrameSlots {
    char *records;            // count records of QEL_VAR_RECORD_SIZE bytes
    const char *const *names; // the name of each slot
    int count;
};

// The slots names resolve in now; null at the global level.
inline FrameSlots *QelCurrentSlots(Interp *ip) {
    return reinterpret_cast<FrameSlots *>(ip->varFrame);
}

inline VarHead *QelSlot(FrameSlots *slots, int index) {
    return reinterpret_cast<VarHead *>(slots->records + static_cast<size_t>(index) * QEL_VAR_RECORD_SIZE);
}

// The index of the slot with this name, or -1.
inline int QelFindLocal(const FrameSlots *slots, const char *name) {
    for (int i = 0; i < slots->count; i++) {
        const char *a = slots->names[i], *b = name;
        while (*a == *b && *a) a++, b++; // names are short: no call into the C library
        if (*a == *b) return i;
    }
    return -1;
}

// One per command; the Qel_Command token handed to hosts is this record.
struct CommandRecord {
    Qel_HashEntry *tableEntry; // entry of `commands` holding this record; null once removed
    Qel_CommandProc *procedure;
    void *procedureData;
    Qel_CommandDeleteProc *deleteHook;
    void *deleteHookData;
    int beingDeleted; // 1 once deletion has started
    // The value form of a built-in whose procedure is its string entry; the
    // evaluator calls it with the words as values. Null for commands taking strings.
    int (*valueProcedure)(void *data, Qel_Interp *interp, int objc, Value *const objv[]) = nullptr;
    // The form the evaluator runs this command in itself; none once the procedure changes.
    QelInlineForm inlineForm = QEL_INLINE_NONE;
};

// Records that the command table changed, so command lookups remembered by parsed
// scripts are made again. Every change to `commands` must call it.
inline void QelCommandsChanged(Interp *ip) { ip->commandEpoch++; }

// The command a name stands for ("zverror" stands for "bgerror"), or null.
CommandRecord *QelFindCommand(Interp *interp, const char *name);
// Creates a built-in command unless the name is taken; valueProc, when given, is
// the value form of proc.
void QelInstallCommand(Interp *interp, const char *name, Qel_CommandProc *proc,
                       int (*valueProc)(void *, Qel_Interp *, int, Value *const[]),
                       QelInlineForm inlineForm);
// Moves a command to a name that is free; its record, data and hooks stay as they are.
void QelRenameCommand(Interp *interp, CommandRecord *record, const char *newName);
// Deletes every command, running the delete hooks, and then the table.
void QelDeleteAllCommands(Interp *interp);
// Makes an interpreter from the command and subsystem tables; Qel_CreateInterp
// gives the built-in ones, and a slave gets those its master was made from.
Interp *QelNewInterp(const QelInterpTables *tables);

// Command traces, newest first.
struct Qel_Trace_ {
    int level;
    Qel_CommandTraceProc *procedure;
    void *procedureData;
    Qel_Trace_ *next;
};

// Value of each entry of the association table.
struct AssociationRecord {
    Qel_InterpDeleteProc *deleteHook; // called with (hookData, interp), or null
    void *hookData;
};

// Counts DeleteInterpProc runs in progress; the file driver keeps descriptors 0-2
// open while it is nonzero.
extern int qelInterpDeletionsActive;

