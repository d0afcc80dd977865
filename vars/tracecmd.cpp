// trace: attaches scripts to variables. Each `trace variable` installs a variable
// trace whose procedure evaluates the script with the variable's names and the
// operation appended. Scripts keep every byte of their word.
#include "core/core.h"
#include "vars/var.h"
#include "vars/vars.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

struct TraceScriptRecord {
    int operations;     // QEL_TRACE_ON_READ/WRITE/UNSET as given by the user
    char *errorMessage; // the last failure's message, or null
    std::string script; // every byte of it, NULs included
    int activeCalls;    // calls of RunTraceScript evaluating the script right now
    bool deleted;       // its trace went meanwhile; the last such call frees it
};

// Parses "rwu" letters; leaves a message and returns -1 on anything else.
int parseOperations(Qel_Interp *interp, const char *ops) {
    int flags = 0;
    for (const char *p = ops; *p; p++) {
        int flag = *p == 'r' ? QEL_TRACE_ON_READ : *p == 'w' ? QEL_TRACE_ON_WRITE
                 : *p == 'u' ? QEL_TRACE_ON_UNSET : 0;
        if (!flag) {
            flags = 0;
            break;
        }
        flags |= flag;
    }
    if (flags) return flags;
    Qel_AppendResult(interp, "bad operations \"", ops, "\": should be one or more of rwu", nullptr);
    return -1;
}

void freeRecord(TraceScriptRecord *record) {
    QelFree(record->errorMessage);
    delete record;
}

// Frees the record of a trace that is gone, unless a call is still running its
// script: that script may be the one that removed the trace or unset the variable.
void dropRecord(TraceScriptRecord *record) {
    if (record->activeCalls > 0) {
        record->deleted = true;
    } else {
        freeRecord(record);
    }
}

// Keeps the interpreter's result aside while a trace script runs.
class SavedResult {
public:
    explicit SavedResult(Qel_Interp *interp) : interp_(interp) {
        Qel_DStringInit(&text_);
        Qel_DStringGetResult(interp, &text_);
    }
    ~SavedResult() { Qel_DStringResult(interp_, &text_); }

private:
    Qel_Interp *interp_;
    Qel_DString text_;
};

const char *RunTraceScript(void *data, Qel_Interp *interp, const char *name1, const char *name2,
                           int flags) {
    auto *record = static_cast<TraceScriptRecord *>(data);
    QelFree(record->errorMessage);
    record->errorMessage = nullptr;
    if ((record->operations & flags) && !(flags & QEL_TRACE_INTERP_GONE)) {
        Qel_DString script;
        Qel_DStringInit(&script);
        Qel_DStringAppend(&script, record->script.data(), static_cast<int>(record->script.size()));
        Qel_DStringAppendElement(&script, name1);
        Qel_DStringAppendElement(&script, name2 ? name2 : "");
        Qel_DStringAppend(&script, (flags & QEL_TRACE_ON_READ)    ? " r"
                                   : (flags & QEL_TRACE_ON_WRITE) ? " w"
                                                                  : " u",
                          2);
        record->activeCalls++;
        {
            SavedResult saved(interp);
            if (QelEvalText(QelAsInterp(interp), {script.text, size_t(script.textLength)}) !=
                QEL_OK) {
                size_t length = std::strlen(interp->resultString);
                QelFree(record->errorMessage); // a nested call's
                record->errorMessage = static_cast<char *>(QelAlloc(length + 1));
                std::memcpy(record->errorMessage, interp->resultString, length + 1);
                Qel_ResetResult(interp);
            }
        }
        record->activeCalls--;
        Qel_DStringFree(&script);
    }
    if (flags & QEL_TRACE_VAR_GONE) {
        dropRecord(record);
        return nullptr;
    }
    if (record->deleted && record->activeCalls == 0) {
        // The script removed its own trace. The message must outlive the record: it
        // becomes the result, which the failing access replaces with its own message.
        const char *message = nullptr;
        if (record->errorMessage && !(flags & QEL_TRACE_ON_UNSET)) {
            Qel_SetResult(interp, record->errorMessage, QEL_RESULT_VOLATILE);
            message = interp->resultString;
        }
        freeRecord(record);
        return message;
    }
    return record->errorMessage;
}

std::string bytesOf(Value *word) { return {QelValueText(word), QelValueLength(word)}; }

// The traced variable's name, which the traces see as a C string: one holding a
// NUL, even in an element name, is refused rather than cut. Null with the message.
const char *tracedName(Qel_Interp *interp, Value *word) {
    if (!QelHoldsNul(word)) return QelValueText(word);
    VarName name(QelValueText(word), QelValueLength(word), QEL_VAR_SPLIT_NAME);
    QelReportVarError(QelAsInterp(interp), name, "trace", qelNameHoldsNul);
    return nullptr;
}

int traceVariable(Qel_Interp *interp, Value *const objv[]) {
    const char *name = tracedName(interp, objv[2]);
    if (!name) return QEL_ERROR;
    int operations = parseOperations(interp, QelValueText(objv[3]));
    if (operations < 0) return QEL_ERROR;
    auto *record = new TraceScriptRecord{operations, nullptr, bytesOf(objv[4]), 0, false};
    if (Qel_TraceVar(interp, name, operations | QEL_TRACE_ON_UNSET, RunTraceScript, record) !=
        QEL_OK) {
        freeRecord(record);
        return QEL_ERROR;
    }
    return QEL_OK;
}

int traceVdelete(Qel_Interp *interp, Value *const objv[]) {
    const char *name = tracedName(interp, objv[2]);
    if (!name) return QEL_ERROR;
    int operations = parseOperations(interp, QelValueText(objv[3]));
    if (operations < 0) return QEL_ERROR;
    std::string script = bytesOf(objv[4]);
    void *data = nullptr;
    while ((data = Qel_VarTraceInfo(interp, name, 0, RunTraceScript, data))) {
        auto *record = static_cast<TraceScriptRecord *>(data);
        if (record->operations == operations && record->script == script) {
            Qel_UntraceVar(interp, name, operations | QEL_TRACE_ON_UNSET, RunTraceScript, record);
            dropRecord(record);
            break;
        }
    }
    return QEL_OK;
}

// A list of {ops script} pairs, the scripts with every byte.
int traceVinfo(Qel_Interp *interp, Value *const objv[]) {
    const char *name = tracedName(interp, objv[2]);
    if (!name) return QEL_ERROR;
    std::vector<Value *> pairs;
    void *data = nullptr;
    while ((data = Qel_VarTraceInfo(interp, name, 0, RunTraceScript, data))) {
        auto *record = static_cast<TraceScriptRecord *>(data);
        char ops[4], *p = ops;
        if (record->operations & QEL_TRACE_ON_READ) *p++ = 'r';
        if (record->operations & QEL_TRACE_ON_WRITE) *p++ = 'w';
        if (record->operations & QEL_TRACE_ON_UNSET) *p++ = 'u';
        *p = '\0';
        Value *pair[] = {QelNewTextValue(ops),
                         QelNewValue(record->script.data(), record->script.size())};
        pairs.push_back(QelNewListValue(2, pair));
    }
    QelSetResultValue(interp, QelNewListValue(pairs.size(), pairs.data()));
    return QEL_OK;
}

}  // namespace

int Qel_TraceCmd(void *, Qel_Interp *interp, int objc, Value *const objv[]) {
    const char *argv0 = QelValueText(objv[0]);
    if (objc < 2) {
        Qel_AppendResult(interp, "too few args: should be \"", argv0, " option [arg arg ...]\"",
                         nullptr);
        return QEL_ERROR;
    }
    const char *option = QelValueText(objv[1]);
    size_t length = QelValueLength(objv[1]);
    if (QelMatchesOption(option, length, "variable", 2)) {
        if (objc != 5) return QelWrongArgs(interp, argv0, " variable name ops command");
        return traceVariable(interp, objv);
    }
    if (QelMatchesOption(option, length, "vdelete", 2)) {
        if (objc != 5) return QelWrongArgs(interp, argv0, " vdelete name ops command");
        return traceVdelete(interp, objv);
    }
    if (QelMatchesOption(option, length, "vinfo", 2)) {
        if (objc != 3) return QelWrongArgs(interp, argv0, " vinfo name");
        return traceVinfo(interp, objv);
    }
    Qel_AppendResult(interp, "bad option \"", option, "\": should be variable, vdelete, or vinfo",
                     nullptr);
    return QEL_ERROR;
}
