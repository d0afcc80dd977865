// Evaluating a script file (Qel_EvalFile), the script on standard input and the
// source command. The file's name and the line of the failing command are added
// to errorInfo, and currentScriptFile names the file while it runs, for `info
// script`.
#include "core/core.h"
#include "core/eval.h"
#include "channels/channels.h"
#include "platform/platform.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

namespace {

constexpr int kQuotedNameLimit = 150; // characters of the file name quoted in errorInfo

// Sets currentScriptFile for the life of one evaluation and restores the outer
// file's name on every way out.
class ScriptFileScope {
public:
    ScriptFileScope(Interp *ip, const char *fileName) : ip_(ip), saved_(ip->currentScriptFile) {
        ip->currentScriptFile = fileName;
    }
    ~ScriptFileScope() { ip_->currentScriptFile = saved_; }
    ScriptFileScope(const ScriptFileScope &) = delete;
    ScriptFileScope &operator=(const ScriptFileScope &) = delete;

private:
    Interp *ip_;
    const char *saved_;
};

// Fails with the message for the current error number.
int CouldNotRead(Interp *ip, const char *fileName) {
    Qel_ResetResult(ip);
    Qel_AppendResult(ip, "couldn't read file \"", fileName, "\": ", Qel_PosixError(ip), nullptr);
    return QEL_ERROR;
}

// Reads the file that name (translated already) denotes into text, through an
// input channel so that its end-of-line translation applies.
int ReadScript(Interp *ip, const char *fileName, const char *name, std::string &text) {
    Qel_DString native;
    struct stat info;
    int found = stat(QelpNativeName(name, &native), &info);
    int error = Qel_GetErrno();
    Qel_DStringFree(&native);
    if (found != 0) {
        Qel_SetErrno(error);
        return CouldNotRead(ip, fileName);
    }
    if (info.st_size >= INT_MAX) {
        Qel_SetErrno(EFBIG);
        return CouldNotRead(ip, fileName);
    }
    Qel_Channel chan = Qel_OpenFileChannel(ip, name, "r", 0644);
    if (!chan) return CouldNotRead(ip, fileName);
    text.resize(static_cast<size_t>(info.st_size));
    int got = Qel_Read(chan, text.data(), static_cast<int>(info.st_size));
    if (got < 0) {
        error = Qel_GetErrno();
        Qel_Close(ip, chan);
        Qel_SetErrno(error);
        return CouldNotRead(ip, fileName);
    }
    text.resize(static_cast<size_t>(got));
    return Qel_Close(ip, chan);
}

// Evaluates the text of the script named fileName; a failure names the file and
// line in errorInfo.
int EvalScriptText(Interp *ip, const char *fileName, const std::string &text) {
    int code = QelEvalText(ip, text); // every byte read, NULs included
    if (code == QEL_RETURN) {
        code = QelUpdateReturnInfo(ip);
    } else if (code == QEL_ERROR) {
        std::string name(fileName);
        if (name.size() > kQuotedNameLimit) name.resize(kQuotedNameLimit);
        char line[24];
        std::snprintf(line, sizeof line, "%d", ip->errorLineNumber);
        std::string entry = "\n    (file \"" + name + "\" line " + line + ")";
        Qel_AddErrorInfo(ip, entry.c_str());
    }
    return code;
}

}  // namespace

int Qel_EvalFile(Qel_Interp *interp, const char *fileName) {
    Interp *ip = QelAsInterp(interp);
    Qel_ResetResult(ip);
    ScriptFileScope scope(ip, fileName);

    Qel_DString translated;
    const char *name = Qel_TranslateFileName(ip, fileName, &translated);
    if (!name) return QEL_ERROR;
    std::string text;
    int code = ReadScript(ip, fileName, name, text);
    Qel_DStringFree(&translated);
    if (code != QEL_OK) return code;
    return EvalScriptText(ip, fileName, text);
}

int QelEvalStandardInput(Qel_Interp *interp) {
    constexpr const char *name = "-";
    Interp *ip = QelAsInterp(interp);
    Qel_ResetResult(ip);
    ScriptFileScope scope(ip, name);
    Qel_Channel in = Qel_GetStdChannel(QEL_STD_INPUT);
    std::string text;
    if (in) {
        char chunk[4096];
        int got;
        while ((got = Qel_Read(in, chunk, sizeof chunk)) > 0) text.append(chunk, size_t(got));
        if (got < 0) return CouldNotRead(ip, name);
    }
    return EvalScriptText(ip, name, text);
}

int Qel_SourceCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 2) return QelWrongArgs(interp, argv[0], " fileName");
    return Qel_EvalFile(interp, argv[1]);
}
