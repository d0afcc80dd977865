// The proc command and the procedure that runs every procedure: it binds the
// arguments in a call frame on the C stack and runs the body, which was parsed
// once when the procedure was defined.
#include "vars/proc.h"

#include "core/core.h"
#include "vars/vars.h"

#include <cstdio>
#include <cstring>

namespace {

void freeProcedure(ProcRecord *proc) {
    if (--proc->body->refCount == 0) QelFreeCompiledScript(proc->body);
    delete proc;
}

void releaseProcedure(void *data) {
    auto *proc = static_cast<ProcRecord *>(data);
    if (--proc->useCount <= 0) freeProcedure(proc);
}

// Parses the formal parameter list; leaves a message and returns false on failure.
bool parseFormals(Qel_Interp *interp, const char *name, const char *args,
                  std::vector<FormalParam> &formals) {
    int count;
    char **formalSpecs;
    if (Qel_SplitList(interp, args, &count, &formalSpecs) != QEL_OK) return false;
    bool ok = true;
    for (int i = 0; ok && i < count; i++) {
        int fields;
        char **parts;
        if (Qel_SplitList(interp, formalSpecs[i], &fields, &parts) != QEL_OK) {
            ok = false;
            break;
        }
        if (fields > 2) {
            Qel_AppendResult(interp, "too many fields in argument specifier \"", formalSpecs[i], "\"",
                             nullptr);
            ok = false;
        } else if (fields == 0 || *parts[0] == '\0') {
            Qel_AppendResult(interp, "procedure \"", name, "\" has argument with no name",
                             nullptr);
            ok = false;
        } else {
            FormalParam formal{parts[0], fields == 2 ? parts[1] : "", fields == 2,
                               std::strchr(parts[0], '(') == nullptr};
            formals.push_back(std::move(formal));
        }
        QelFree(parts);
    }
    QelFree(formalSpecs);
    return ok;
}

// Sets one formal in the frame being bound; a plain name skips the search for "(".
void bindFormal(Interp *ip, const FormalParam &formal, const char *value) {
    if (formal.plainName) {
        Qel_SetVar2(ip, formal.name.c_str(), nullptr, value, 0);
    } else {
        Qel_SetVar(ip, formal.name.c_str(), value, 0);
    }
}

// Binds the actual words to the formals in the current frame.
int bindArguments(Interp *interp, const ProcRecord *proc, int argc, const char *argv[]) {
    int next = 1;
    size_t count = proc->formals.size();
    for (size_t i = 0; i < count; i++) {
        const FormalParam &formal = proc->formals[i];
        if (i == count - 1 && formal.name == "args") {
            char *rest = Qel_Merge(argc - next, argv + next);
            bindFormal(interp, formal, rest);
            QelFree(rest);
            next = argc;
            break;
        }
        const char *value;
        if (next < argc) {
            value = argv[next++];
        } else if (formal.hasDefault) {
            value = formal.defaultValue.c_str();
        } else {
            Qel_AppendResult(interp, "no value given for parameter \"", formal.name.c_str(),
                             "\" to \"", argv[0], "\"", nullptr);
            return QEL_ERROR;
        }
        bindFormal(interp, formal, value);
    }
    if (next < argc) {
        Qel_AppendResult(interp, "called \"", argv[0], "\" with too many arguments", nullptr);
        return QEL_ERROR;
    }
    return QEL_OK;
}

int runBody(Interp *ip, ProcRecord *proc, const char *name) {
    proc->useCount++;
    int flags = ip->nextEvalFlags;
    ip->nextEvalFlags = 0;
    CompiledScript *body = proc->body;
    int code;
    {
        ScriptHold hold(body);
        code = QelRunScript(ip, body, 0, body->source.c_str(), flags);
    }
    if (--proc->useCount <= 0) freeProcedure(proc); // redefined or deleted by its own body
    switch (code) {
    case QEL_RETURN:
        return QelUpdateReturnInfo(ip);
    case QEL_ERROR: {
        char trail[120];
        std::snprintf(trail, sizeof trail, "\n    (procedure \"%.50s\" line %d)", name,
                      ip->errorLineNumber);
        Qel_AddErrorInfo(ip, trail);
        return QEL_ERROR;
    }
    case QEL_BREAK:
        Qel_ResetResult(ip);
        Qel_SetResult(ip, const_cast<char *>("invoked \"break\" outside of a loop"),
                      QEL_RESULT_STATIC);
        return QEL_ERROR;
    case QEL_CONTINUE:
        Qel_ResetResult(ip);
        Qel_SetResult(ip, const_cast<char *>("invoked \"continue\" outside of a loop"),
                      QEL_RESULT_STATIC);
        return QEL_ERROR;
    default:
        return code;
    }
}

int RunProcedure(void *data, Qel_Interp *interp, int argc, const char *argv[]) {
    auto *proc = static_cast<ProcRecord *>(data);
    Interp *ip = QelAsInterp(interp);
    ProcFrame frame;
    Qel_InitHashTable(&frame.varTable, QEL_KEYS_STRING);
    frame.level = ip->varFrame ? ip->varFrame->level + 1 : 1;
    frame.argc = argc;
    frame.argv = argv;
    frame.callerProcFrame = ip->procFrame;
    frame.callerVarFrame = ip->varFrame;
    ip->procFrame = ip->varFrame = &frame;
    ip->returnCode = QEL_OK;

    int code = bindArguments(ip, proc, argc, argv);
    if (code == QEL_OK) code = runBody(ip, proc, argv[0]);

    ip->procFrame = frame.callerProcFrame;
    ip->varFrame = frame.callerVarFrame;
    bool errorInProgress = ip->stateFlags & QEL_ERROR_IN_PROGRESS;
    QelDeleteVars(interp, &frame.varTable);
    if (errorInProgress) ip->stateFlags |= QEL_ERROR_IN_PROGRESS;
    return code;
}

}  // namespace

ProcRecord *QelIsProc(CommandRecord *command) {
    if (command->procedure != RunProcedure) return nullptr;
    return static_cast<ProcRecord *>(command->procedureData);
}

ProcRecord *QelFindProc(Interp *ip, const char *name) {
    Qel_HashEntry *entry = Qel_FindHashEntry(&ip->commands, name);
    return entry ? QelIsProc(static_cast<CommandRecord *>(entry->value)) : nullptr;
}

int Qel_ProcCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 4) return QelWrongArgs(interp, argv[0], " name args body");
    std::vector<FormalParam> formals;
    if (!parseFormals(interp, argv[1], argv[2], formals)) return QEL_ERROR;
    auto *proc = new ProcRecord{interp, 1, QelCompileScript(argv[3], false), std::move(formals)};
    proc->body->refCount++;
    Qel_CreateCommand(interp, argv[1], RunProcedure, proc, releaseProcedure);
    return QEL_OK;
}
