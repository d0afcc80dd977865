// info: reports on the interpreter's commands, procedures, variables, call levels
// and configuration.
#include "core/core.h"
#include "vars/vars.h"
#include "commands/commands.h"
#include "packages/packages.h"
#include "platform/platform.h"

#include <cstring>

namespace {

using InfoProc = int (*)(Interp *ip, int argc, const char *argv[]);
// A subcommand reads its words' texts, or its one argument as a value (counted: it
// may hold NULs).
struct InfoProcs {
    // The command calls this one whenever it is set and otherwise goes to onValue without testing
    // it, so each table entry must supply one of the two.
    InfoProc onTexts;
    // Receives only the word after the option, so an entry that uses it must demand exactly three
    // words, as complete and exists do.
    int (*onValue)(Interp *ip, Value *word) = nullptr;
};

// With two words there is no pattern and every name passes. argv[2] is read only past that test,
// so callers must let in two or three words and no other count.
bool wantName(int argc, const char *argv[], const char *name) {
    return argc == 2 || Qel_StringMatch(name, argv[2]);
}

// On failure the message is already in the result, so a caller that gets null only has to return
// QEL_ERROR.
ProcRecord *findProc(Interp *ip, const char *name) {
    ProcRecord *proc = QelFindProc(ip, name);
    if (!proc) Qel_AppendResult(ip, "\"", name, "\" isn't a procedure", nullptr);
    return proc;
}

// Adds the parameter names one by one in declaration order; defaults are left to infoDefault. A
// procedure without parameters adds nothing and still succeeds.
int infoArgs(Interp *ip, int, const char *argv[]) {
    ProcRecord *proc = findProc(ip, argv[2]);
    if (!proc) return QEL_ERROR;
    for (const FormalParam &formal : proc->formals) Qel_AppendElement(ip, formal.name.c_str());
    return QEL_OK;
}

int infoBody(Interp *ip, int, const char *argv[]) {
    ProcRecord *proc = findProc(ip, argv[2]);
    if (!proc) return QEL_ERROR;
    // The text still belongs to the procedure's body, hence VOLATILE: the result must not depend
    // on the procedure staying defined.
    Qel_SetResult(ip, const_cast<char *>(proc->body->source.c_str()), QEL_RESULT_VOLATILE);
    return QEL_OK;
}

int infoCmdcount(Interp *ip, int, const char *[]) {
    QelSetIntResult(ip, ip->commandCount);
    return QEL_OK;
}

// Procedures appear here too, since infoProcs filters this same table. Names come in the order the
// cursor meets them; nothing sorts them.
int infoCommands(Interp *ip, int argc, const char *argv[]) {
    Qel_HashCursor cursor;
    for (Qel_HashEntry *e = Qel_FirstHashEntry(&ip->commands, &cursor); e;
         e = Qel_NextHashEntry(&cursor)) {
        if (wantName(argc, argv, e->key.string)) Qel_AppendElement(ip, e->key.string);
    }
    return QEL_OK;
}

int infoComplete(Interp *ip, Value *command) {
    // The length goes along with the text, so a NUL inside the command does not cut the check
    // short.
    bool complete = QelCommandCompleteBytes(QelValueText(command), QelValueLength(command));
    Qel_SetResult(ip, const_cast<char *>(complete ? "1" : "0"), QEL_RESULT_STATIC);
    return QEL_OK;
}

// Finds the parameter by exact name and stores its default in the caller's variable. The variable
// is written even when the parameter has no default; only the result, 1 or 0, tells the two cases
// apart.
int infoDefault(Interp *ip, int, const char *argv[]) {
    ProcRecord *proc = findProc(ip, argv[2]);
    if (!proc) return QEL_ERROR;
    for (const FormalParam &formal : proc->formals) {
        if (formal.name != argv[3]) continue;
        if (!Qel_SetVar(ip, argv[4], formal.defaultValue.c_str(), 0)) {
            // Drops whatever the failed store left in the result, so that the message below stands
            // alone.
            Qel_ResetResult(ip);
            Qel_AppendResult(ip, "couldn't store default value in variable \"", argv[4], "\"",
                             nullptr);
            return QEL_ERROR;
        }
        Qel_SetResult(ip, const_cast<char *>(formal.hasDefault ? "1" : "0"), QEL_RESULT_STATIC);
        return QEL_OK;
    }
    Qel_AppendResult(ip, "procedure \"", argv[2], "\" doesn't have an argument \"", argv[3], "\"",
                     nullptr);
    return QEL_ERROR;
}

// The name is read counted: an element name may hold NULs.
int infoExists(Interp *ip, Value *nameValue) {
    bool exists = QelGetVarNamed(ip, nameValue, QEL_VAR_SPLIT_NAME) != nullptr;
    const char *name = QelValueText(nameValue);
    // The second look takes a plain C string, so a name holding a NUL is kept out: "ab", NUL, "cd"
    // has length 5 but strlen 2, and an array called "ab" would answer for it. A name with "("
    // means an element, which the first look has already settled.
    if (!exists && std::strlen(name) == QelValueLength(nameValue) && !std::strchr(name, '(')) {
        // An array without elements has no value to read, yet exists.
        if (VarRecord *var = QelFindInFrame(ip, ip->varFrame, name)) {
            // A link's own flags do not say what it leads to, so the array flag is read from its
            // target.
            if (var->flags & VARIABLE_IS_LINK) var = var->target;
            exists = var->flags & VARIABLE_IS_ARRAY;
        }
    }
    // Clears anything the look-ups left behind before the answer is set.
    Qel_ResetResult(ip);
    QelSetResultValue(ip, QelBooleanValue(exists));
    return QEL_OK;
}

// Appends the names of a frame's variables (null: the globals) that pass `keep`.
template <typename Keep>
int listVariables(Interp *ip, ProcFrame *frame, int argc, const char *argv[], Keep keep) {
    // `keep` runs before the pattern match, so a variable it rejects costs no matching.
    QelEachVariable(ip, frame, [&](const char *name, const VarRecord *var) {
        if (keep(var) && wantName(argc, argv, name)) Qel_AppendElement(ip, name);
    });
    return QEL_OK;
}

// A record can be present while flagged undefined; the listings must not show such a name as a
// variable.
bool defined(const VarRecord *var) { return !(var->flags & VARIABLE_UNDEFINED); }

int infoGlobals(Interp *ip, int argc, const char *argv[]) {
    return listVariables(ip, nullptr, argc, argv, defined);
}

int infoLocals(Interp *ip, int argc, const char *argv[]) {
    // Outside a procedure there are no locals. Without this return the null frame would make
    // listVariables walk the globals instead.
    if (!ip->varFrame) return QEL_OK;
    return listVariables(ip, ip->varFrame, argc, argv, [](const VarRecord *var) {
        // Links are left out because their variable lives elsewhere; infoVars does list them.
        return !(var->flags & (VARIABLE_IS_LINK | VARIABLE_UNDEFINED));
    });
}

// Outside a procedure varFrame is null, so this gives the same names as infoGlobals.
int infoVars(Interp *ip, int argc, const char *argv[]) {
    return listVariables(ip, ip->varFrame, argc, argv, defined);
}

int infoHostname(Interp *ip, int, const char *[]) {
    Qel_SetResult(ip, const_cast<char *>(Qel_GetHostName()), QEL_RESULT_VOLATILE);
    return QEL_OK;
}

// Without a number, reports the current level, 0 outside any procedure. With one, gives the words
// of the call at that level.
int infoLevel(Interp *ip, int argc, const char *argv[]) {
    int current = ip->varFrame ? ip->varFrame->level : 0;
    if (argc == 2) {
        QelSetIntResult(ip, current);
        return QEL_OK;
    }
    int level;
    if (Qel_GetInt(ip, argv[2], &level) != QEL_OK) return QEL_ERROR;
    // Zero and negative numbers count back from the current level: at level 3, "0" means 3 and
    // "-1" means 2, while "-3" gives 0, which the loop refuses, so it ends as a bad level.
    if (level <= 0) level += current;
    for (ProcFrame *frame = ip->varFrame; frame && level > 0; frame = frame->callerVarFrame) {
        if (frame->level == level) {
            // DYNAMIC hands the string over to the interpreter, so it must not be freed or kept
            // here.
            Qel_SetResult(ip, QelFrameWords(frame), QEL_RESULT_DYNAMIC);
            return QEL_OK;
        }
    }
    Qel_AppendResult(ip, "bad level \"", argv[2], "\"", nullptr);
    return QEL_ERROR;
}

int infoLibrary(Interp *ip, int, const char *[]) {
    // Read without QEL_VAR_REPORT_ERRORS, because a missing variable gets its own message below.
    const char *library = Qel_GetVar(ip, "qel_library", QEL_VAR_GLOBAL);
    if (!library) {
        Qel_SetResult(ip, const_cast<char *>("no library has been specified for Qel"),
                      QEL_RESULT_STATIC);
        return QEL_ERROR;
    }
    Qel_SetResult(ip, const_cast<char *>(library), QEL_RESULT_VOLATILE);
    return QEL_OK;
}

int infoLoaded(Interp *ip, int argc, const char *argv[]) {
    return QelGetLoadedPackages(ip, argc == 3 ? argv[2] : nullptr);
}

int infoNameOfExecutable(Interp *ip, int, const char *[]) {
    // With no name recorded the command still succeeds and adds nothing to the result.
    if (qelExecutableName) Qel_SetResult(ip, qelExecutableName, QEL_RESULT_VOLATILE);
    return QEL_OK;
}

// Looks only at the global variable, so a procedure's local of the same name does not interfere.
// The read itself leaves the error message when the variable is missing.
int globalValue(Interp *ip, const char *name) {
    const char *value = Qel_GetVar(ip, name, QEL_VAR_GLOBAL | QEL_VAR_REPORT_ERRORS);
    if (!value) return QEL_ERROR;
    Qel_SetResult(ip, const_cast<char *>(value), QEL_RESULT_VOLATILE);
    return QEL_OK;
}

int infoPatchlevel(Interp *ip, int, const char *[]) { return globalValue(ip, "qel_patchLevel"); }
int infoQelversion(Interp *ip, int, const char *[]) { return globalValue(ip, "qel_version"); }

int infoProcs(Interp *ip, int argc, const char *argv[]) {
    Qel_HashCursor cursor;
    for (Qel_HashEntry *e = Qel_FirstHashEntry(&ip->commands, &cursor); e;
         e = Qel_NextHashEntry(&cursor)) {
        // The type test comes first, so built-in commands are dropped without matching their
        // names.
        if (QelIsProc(static_cast<CommandRecord *>(e->value)) && wantName(argc, argv, e->key.string)) {
            Qel_AppendElement(ip, e->key.string);
        }
    }
    return QEL_OK;
}

int infoScript(Interp *ip, int, const char *[]) {
    if (ip->currentScriptFile) {
        Qel_SetResult(ip, const_cast<char *>(ip->currentScriptFile), QEL_RESULT_VOLATILE);
    }
    return QEL_OK;
}

int infoSharedlibextension(Interp *ip, int, const char *[]) {
    Qel_SetResult(ip, const_cast<char *>(QelpSharedLibraryExtension()), QEL_RESULT_STATIC);
    return QEL_OK;
}

using InfoOption = QelSubcommand<InfoProcs>;

// The two numbers before the usage text bound the word count, with "info" and the option included:
// args takes exactly 3, vars takes 2 or 3. The handlers index argv on the strength of these
// bounds, so widening one means checking its handler, and a maximum above 6 would also outgrow the
// argv array in Qel_InfoCmd.
const InfoOption kOptions[] = {
    {"args", 1, 3, 3, " args procname", {infoArgs}},
    {"body", 1, 3, 3, " body procname", {infoBody}},
    {"cmdcount", 2, 2, 2, " cmdcount", {infoCmdcount}},
    {"commands", 4, 2, 3, " commands ?pattern?", {infoCommands}},
    {"complete", 4, 3, 3, " complete command", {nullptr, infoComplete}},
    {"default", 1, 5, 5, " default procname arg varname", {infoDefault}},
    {"exists", 1, 3, 3, " exists varName", {nullptr, infoExists}},
    {"globals", 1, 2, 3, " globals ?pattern?", {infoGlobals}},
    {"hostname", 1, 2, 2, " hostname", {infoHostname}},
    {"level", 2, 2, 3, " level [number]", {infoLevel}},
    {"library", 2, 2, 2, " library", {infoLibrary}},
    {"loaded", 3, 2, 3, " loaded ?interp?", {infoLoaded}},
    {"locals", 3, 2, 3, " locals ?pattern?", {infoLocals}},
    {"nameofexecutable", 1, 2, 2, " nameofexecutable", {infoNameOfExecutable}},
    {"patchlevel", 2, 2, 2, " patchlevel", {infoPatchlevel}},
    {"procs", 2, 2, 3, " procs ?pattern?", {infoProcs}},
    {"script", 2, 2, 2, " script", {infoScript}},
    {"sharedlibextension", 2, 2, 2, " sharedlibextension", {infoSharedlibextension}},
    {"qelversion", 1, 2, 2, " qelversion", {infoQelversion}},
    {"vars", 1, 2, 3, " vars ?pattern?", {infoVars}},
};

}  // namespace

QEL_VALUE_COMMAND(Qel_InfoCmd) {
    if (objc < 2) return QelWrongArgs(interp, QelValueText(objv[0]), " option ?arg arg ...?");
    // No subcommand takes more than five words: the rest are only counted.
    const char *argv[6];
    // Slots past objc stay unset. The full objc still goes to the selection, so a call of eight
    // words is judged as eight although only six texts were read.
    for (int i = 0; i < objc && i < 6; i++) argv[i] = QelValueText(objv[i]);
    const InfoOption *option = QelSelectSubcommand(interp, kOptions, objc, argv);
    if (!option) return QEL_ERROR;
    Interp *ip = QelAsInterp(interp);
    const InfoProcs &proc = option->proc;
    return proc.onTexts ? proc.onTexts(ip, objc, argv) : proc.onValue(ip, objv[2]);
}
