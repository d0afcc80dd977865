// Safe interpreters. A safe interpreter keeps only the commands of the safe list;
// its master may give it more through aliases, which run with the master's rights.
#include "interp/safe.h"

#include "core/core.h"
#include "channels/channels.h"
#include "interp/slave.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The commands a safe interpreter keeps.
const char *const kSafeCommands[] = {
    "after",   "append",   "array",   "break",  "case",     "catch",    "clock",
    "close",   "concat",   "continue", "eof",   "error",    "eval",     "expr",
    "fblocked", "fileevent", "flush", "for",    "foreach",  "format",   "gets",
    "global",  "history",  "if",      "incr",   "info",     "interp",   "join",
    "lappend", "lindex",   "linsert", "list",   "llength",  "lower",    "lrange",
    "lreplace", "lsearch", "lsort",   "package", "pid",     "proc",     "puts",
    "read",    "regexp",   "regsub",  "rename", "return",   "scan",     "seek",
    "set",     "split",    "string",  "subst",  "switch",   "tell",     "time",
    "trace",   "unset",    "unsupported0", "update", "uplevel", "upvar", "vwait",
    "while",
};

bool onSafeList(const char *name) {
    for (const char *safe : kSafeCommands) {
        if (std::strcmp(name, safe) == 0) return true;
    }
    return false;
}

// A built-in command left out of the safe set. Matching by procedure too means a
// command renamed to a safe name before the conversion still goes.
bool isUnsafeBuiltin(Interp *ip, Qel_CommandProc *procedure) {
    for (const BuiltinCommand *b = ip->tables->commands; b->name; b++) {
        if (b->procedure == procedure && !onSafeList(b->name)) return true;
    }
    return false;
}

}  // namespace

int QelMakeSafe(Interp *interp) {
    Qel_ResetResult(interp);
    // The command table is read directly: a script run earlier in the interpreter
    // could have replaced "info" to hide commands from the conversion.
    std::vector<std::string> doomed;
    Qel_HashCursor cursor;
    for (Qel_HashEntry *e = Qel_FirstHashEntry(&interp->commands, &cursor); e;
         e = Qel_NextHashEntry(&cursor)) {
        auto *command = static_cast<CommandRecord *>(e->value);
        if (!onSafeList(e->key.string) || isUnsafeBuiltin(interp, command->procedure)) {
            doomed.emplace_back(e->key.string);
        }
    }
    for (const std::string &name : doomed) Qel_DeleteCommand(interp, name.c_str());

    MasterRecord *master = QelMasterRecordOf(interp);
    if (!master) Qel_Panic("MakeSafe: could not find master record");
    master->isSafe = 1;

    Qel_UnsetVar2(interp, "env", nullptr, QEL_VAR_GLOBAL);
    QelReleaseStandardChannels(interp);
    return QEL_OK;
}

extern "C" {

int Qel_MakeSafe(Qel_Interp *interp) {
    if (!interp) return QEL_ERROR;
    return QelMakeSafe(QelAsInterp(interp));
}

int Qel_IsSafe(Qel_Interp *interp) {
    if (!interp) return 0;
    MasterRecord *master = QelMasterRecordOf(interp);
    if (!master) Qel_Panic("Qel_IsSafe: could not find master record");
    return master->isSafe;
}

}  // extern "C"
