// Evaluating a script file (Qel_EvalFile) and the source command. The file's
// name and the line of the failing command are added to errorInfo, and
// currentScriptFile names the file while it runs, for `info script`.
#include "core/interp.h"
#include "core/usage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

int CouldNotRead(Interp *ip, const char *fileName, int error) {
    Qel_ResetResult(ip);
    Qel_SetErrno(error);
    Qel_AppendResult(ip, "couldn't read file \"", fileName, "\": ", Qel_PosixError(ip), nullptr);
    return QEL_ERROR;
}

// Reads the whole file as text, with CR LF and lone CR turned into LF as input
// channels do by default. Returns 0 or the error number.
int ReadText(const char *systemName, std::string &text) {
    int fd = open(systemName, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    char chunk[4096];
    bool pendingCr = false;
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error = errno;
            close(fd);
            return error;
        }
        if (got == 0) break;
        for (ssize_t i = 0; i < got; i++) {
            char c = chunk[i];
            if (pendingCr && c == '\n') {
                pendingCr = false;
                continue;
            }
            pendingCr = c == '\r';
            text += pendingCr ? '\n' : c;
        }
    }
    close(fd);
    return 0;
}

}  // namespace

int Qel_EvalFile(Qel_Interp *interp, const char *fileName) {
    Interp *ip = asInterp(interp);
    Qel_ResetResult(ip);
    ScriptFileScope scope(ip, fileName);

    Qel_DString translated, native;
    if (!Qel_TranslateFileName(ip, fileName, &translated)) return QEL_ERROR;
    const char *systemName = QelpNativeName(Qel_DStringValue(&translated), &native);
    struct stat info;
    std::string text;
    int error = stat(systemName, &info) != 0 ? errno : ReadText(systemName, text);
    Qel_DStringFree(&native);
    Qel_DStringFree(&translated);
    if (error != 0) return CouldNotRead(ip, fileName, error);

    int code = Qel_Eval(ip, text.c_str());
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

int Qel_SourceCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 2) return QelWrongArgs(interp, argv[0], " fileName");
    return Qel_EvalFile(interp, argv[1]);
}
