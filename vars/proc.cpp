// The proc command and the procedure that runs every procedure: it binds the
// arguments in a call frame on the C stack and runs the body, which was parsed
// once when the procedure was defined. The formals are the frame's slots, bound by
// sharing the argument values: a call with plain arguments hashes nothing and,
// with up to kInlineSlots formals, allocates nothing. Locals that a call makes by
// name become slots of the later calls, as do those the body names literally.
#include "vars/proc.h"

#include "core/core.h"
#include "core/machine.h"
#include "vars/vars.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int kInlineSlots = 8;

void freeProcedure(ProcRecord *proc) {
    if (--proc->body->refCount == 0) QelFreeCompiledScript(proc->body);
    for (Value *value : proc->defaults) {
        if (value) QelReleaseValueHold(value);
    }
    delete proc;
}

// Drops the command's share. If the body is running, the count goes from 2 to 1 and runBody frees
// the record when it finishes.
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
            // A name given twice binds by name, so the later word wins as it always has.
            bool repeated = std::any_of(formals.begin(), formals.end(), [&](const FormalParam &f) {
                return f.name == parts[0];
            });
            FormalParam formal{parts[0], fields == 2 ? parts[1] : "", fields == 2,
                               std::strchr(parts[0], '(') == nullptr && !repeated};
            formals.push_back(std::move(formal));
        }
        QelFree(parts);
    }
    QelFree(formalSpecs);
    return ok;
}

// Gives a formal its value: a plain name takes it in its slot, shared; a name
// with "(" is set by name, as an element of an array.
int bindFormal(Interp *ip, ProcFrame *frame, const FormalParam &formal, int index, Value *value) {
    if (!formal.plainName) {
        return QelSetVarValue(ip, formal.name.c_str(), nullptr, value, QEL_VAR_SPLIT_NAME)
                   ? QEL_OK
                   : QEL_ERROR;
    }
    VarRecord *slot = QelSlotRecord(frame, index);
    QelHoldValue(value);
    slot->value = value;
    slot->flags = VARIABLE_SLOT;
    return QEL_OK;
}

// Binds the actual words to the formals in the current frame.
int bindArguments(Interp *ip, ProcFrame *frame, const ProcRecord *proc, int objc,
                  Value *const objv[]) {
    int next = 1;
    int count = static_cast<int>(proc->formals.size());
    for (int i = 0; i < count; i++) {
        const FormalParam &formal = proc->formals[i];
        Value *value;
        if (i == count - 1 && formal.name == "args") {
            value = QelNewListValue(static_cast<size_t>(objc - next), objv + next);
            next = objc;
        } else if (next < objc) {
            value = objv[next++];
        } else if (formal.hasDefault) {
            value = proc->defaults[i];
        } else {
            Qel_AppendResult(ip, "no value given for parameter \"", formal.name.c_str(), "\" to \"",
                             QelValueText(objv[0]), "\"", nullptr);
            return QEL_ERROR;
        }
        QelHoldValue(value);
        int code = bindFormal(ip, frame, formal, i, value);
        QelReleaseValueHold(value);
        if (code != QEL_OK) return code;
    }
    if (next < objc) {
        Qel_AppendResult(ip, "called \"", QelValueText(objv[0]), "\" with too many arguments",
                         nullptr);
        return QEL_ERROR;
    }
    return QEL_OK;
}

int runBody(Interp *ip, ProcRecord *proc, const char *name) {
    int flags = ip->nextEvalFlags;
    ip->nextEvalFlags = 0;
    CompiledScript *body = proc->body;
    int code;
    {
        ScriptHold hold(body);
        code = QelRunScript(ip, body, 0, body->source.c_str(), flags);
    }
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

// True when a name may be a slot: one that names no array element.
bool mayBeSlot(const char *name) { return std::strchr(name, '(') == nullptr; }

// The variables the body names literally become slots after the formals, as many as
// fit in a frame's own storage.
void addBodySlots(ProcRecord *proc) {
    ScriptArray<const char *> names;
    QelBodyVariableNames(proc->body, &names);
    for (const char *name : names) {
        if (proc->slotNames.size() >= kInlineSlots) break;
        auto same = [&](const char *slotName) { return std::strcmp(slotName, name) == 0; };
        if (mayBeSlot(name) && std::none_of(proc->slotNames.begin(), proc->slotNames.end(), same))
            proc->slotNames.push_back(name);
    }
}

// The locals a call made by name become slots of the procedure's later calls, so
// that those hash and allocate nothing for them either; as long as no other call
// of it runs (their frames use the names array) and the slots fit in a frame's own
// storage. Returns the names array to use from now on, or an empty one.
std::vector<const char *> learnLocals(ProcRecord *proc, ProcFrame *frame) {
    std::vector<const char *> names;
    Qel_HashTable *table = frame->varTable;
    if (!table || proc->useCount != 2 || proc->slotNames.size() >= kInlineSlots) return names;
    names = proc->slotNames;
    Qel_HashCursor cursor;
    for (Qel_HashEntry *e = Qel_FirstHashEntry(table, &cursor); e && names.size() < kInlineSlots;
         e = Qel_NextHashEntry(&cursor)) {
        if (!mayBeSlot(e->key.string)) continue; // such names stay in the table
        proc->learnedNames.emplace_back(e->key.string);
        names.push_back(proc->learnedNames.back().c_str());
    }
    return names;
}

int RunProcedure(void *data, Qel_Interp *interp, int objc, Value *const objv[]) {
    auto *proc = static_cast<ProcRecord *>(data);
    Interp *ip = QelAsInterp(interp);
    proc->useCount++; // the record outlives its redefinition or deletion during the call
    int slotCount = static_cast<int>(proc->slotNames.size());
    VarRecord inlineSlots[kInlineSlots];
    std::unique_ptr<VarRecord[]> heapSlots;
    VarRecord *slots = inlineSlots;
    if (slotCount > kInlineSlots) {
        heapSlots.reset(new VarRecord[slotCount]);
        slots = heapSlots.get();
    }
    for (int i = 0; i < slotCount; i++) {
        slots[i] = VarRecord{};
        slots[i].flags = VARIABLE_UNDEFINED | VARIABLE_SLOT;
    }
    ProcFrame frame{{reinterpret_cast<char *>(slots), proc->slotNames.data(), slotCount},
                    nullptr,
                    ip->varFrame ? ip->varFrame->level + 1 : 1,
                    objc,
                    objv,
                    ip->procFrame,
                    ip->varFrame};
    ip->procFrame = ip->varFrame = &frame;
    ip->returnCode = QEL_OK;

    int code = bindArguments(ip, &frame, proc, objc, objv);
    if (code == QEL_OK) code = runBody(ip, proc, QelValueText(objv[0]));

    ip->procFrame = frame.callerProcFrame;
    ip->varFrame = frame.callerVarFrame;
    bool errorInProgress = ip->stateFlags & QEL_ERROR_IN_PROGRESS;
    std::vector<const char *> names = learnLocals(proc, &frame);
    QelDeleteFrameVars(ip, &frame);
    if (errorInProgress) ip->stateFlags |= QEL_ERROR_IN_PROGRESS;
    if (!names.empty()) proc->slotNames.swap(names);
    if (--proc->useCount <= 0) freeProcedure(proc);
    return code;
}

}  // namespace

ProcRecord *QelIsProc(CommandRecord *command) {
    if (command->procedure != QelStringEntry<RunProcedure>) return nullptr;
    return static_cast<ProcRecord *>(command->procedureData);
}

ProcRecord *QelFindProc(Interp *ip, const char *name) {
    Qel_HashEntry *entry = Qel_FindHashEntry(&ip->commands, name);
    return entry ? QelIsProc(static_cast<CommandRecord *>(entry->value)) : nullptr;
}

// The body is kept with all its bytes; the name and formals are read as text.
QEL_VALUE_COMMAND(Qel_ProcCmd) {
    if (objc != 4) return QelWrongArgs(interp, QelValueText(objv[0]), " name args body");
    const char *name = QelValueText(objv[1]);
    if (std::strlen(name) != QelValueLength(objv[1])) {
        Qel_AppendResult(interp, "can't create procedure \"", name, "\": name holds a NUL byte",
                         nullptr);
        return QEL_ERROR;
    }
    std::vector<FormalParam> formals;
    if (!parseFormals(interp, name, QelValueText(objv[2]), formals)) return QEL_ERROR;
    auto *proc = new ProcRecord{interp, 1, QelCompileScript(QelValueView(objv[3]), false),
                                std::move(formals), {}, {}, {}};
    proc->body->refCount++;
    for (const FormalParam &formal : proc->formals) {
        proc->slotNames.push_back(formal.name.c_str());
        Value *value = formal.hasDefault ? QelNewTextValue(formal.defaultValue.c_str()) : nullptr;
        if (value) QelHoldValue(value);
        proc->defaults.push_back(value);
    }
    addBodySlots(proc);
    auto *command = reinterpret_cast<CommandRecord *>(Qel_CreateCommand(
        interp, name, QelStringEntry<RunProcedure>, proc, releaseProcedure));
    if (command) command->valueProcedure = RunProcedure;
    return QEL_OK;
}
