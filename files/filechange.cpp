// The command level of file rename, copy, delete and mkdir: options, the forms with
// a target directory, the checks that decide what may be overwritten, and the
// messages. The work itself is done by the layer in fileops.cpp.
#include "files/filechange.h"
#include "core/core.h"
#include "files/fileops.h"
#include "files/sysname.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Reads "-force" and "--"; leaves *first at the first word after the options.
bool ParseOptions(Qel_Interp *interp, int argc, const char *argv[], int *first, bool *force) {
    int i = 0;
    *force = false;
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (std::strcmp(argv[i], "-force") == 0) {
            *force = true;
        } else if (std::strcmp(argv[i], "--") == 0) {
            i++;
            break;
        } else {
            Qel_AppendResult(interp, "bad option \"", argv[i], " should be -force or --",
                             (char *)nullptr);
            return false;
        }
    }
    *first = i;
    return true;
}

int IllegalName(Qel_Interp *interp, const char *name) {
    Qel_ResetResult(interp);
    Qel_AppendResult(interp, "illegal file name \"", name, "\"", (char *)nullptr);
    return QEL_ERROR;
}

// "TEXT : " followed by the POSIX message of errno, which also sets errorCode.
int PosixFailure(Qel_Interp *interp, const std::string &text) {
    Qel_ResetResult(interp);
    const char *message = Qel_PosixError(interp);
    Qel_AppendResult(interp, text.c_str(), " : ", message, (char *)nullptr);
    return QEL_ERROR;
}

std::string Quoted(const char *name) { return std::string("\"") + name + "\""; }

std::string Renaming(const char *source, const char *target) {
    return "error renaming " + Quoted(source) + " to " + Quoted(target);
}

std::string Copying(const char *source, const char *target) {
    return "error copying " + Quoted(source) + " to " + Quoted(target);
}

int Overwrite(Qel_Interp *interp, const char *kind, const char *target, const char *other,
              const char *source) {
    Qel_AppendResult(interp, "can't overwrite ", kind, " \"", target, "\" with ", other,
                     " \"", source, "\"", (char *)nullptr);
    return QEL_ERROR;
}

// The directory/non-directory rule both rename and copy check before the work. A
// rename replaces a link itself; a copy goes where the link leads.
int CheckKinds(Qel_Interp *interp, const struct stat &source, const char *target, bool follow,
               const char *as, const char *sourceName) {
    struct stat existing;
    if (!QelOsStatus(target, &existing, follow)) return QEL_OK;
    bool sourceDir = S_ISDIR(source.st_mode), targetDir = S_ISDIR(existing.st_mode);
    if (sourceDir && !targetDir) return Overwrite(interp, "non-directory", as, "directory", sourceName);
    if (!sourceDir && targetDir) return Overwrite(interp, "directory", as, "non-directory", sourceName);
    return QEL_OK;
}

// What rename and copy first do with a pair: translate both names, read the
// source's status (following a link when follow says so) and check that the
// target's kind may be replaced. QEL_OK, or QEL_ERROR with the message.
int PreparePair(Qel_Interp *interp, const char *source, const char *target, bool follow,
                const std::string &failure, SystemName &from, SystemName &to,
                struct stat &status) {
    if (!from.Translate(interp, source)) return IllegalName(interp, source);
    if (!to.Translate(interp, target)) return IllegalName(interp, target);
    if (!QelOsStatus(from.translated(), &status, follow)) return PosixFailure(interp, failure);
    return CheckKinds(interp, status, to.translated(), follow, target, source);
}

int RenamePair(Qel_Interp *interp, const char *source, const char *target, bool force) {
    SystemName from, to;
    struct stat status;
    if (PreparePair(interp, source, target, false, Renaming(source, target), from, to,
                    status) != QEL_OK) {
        return QEL_ERROR;
    }
    if (QelOsRenameFile(from.translated(), to.translated(), force)) return QEL_OK;
    switch (errno) {
    case EEXIST:
        Qel_AppendResult(interp, "can't overwrite file \"", target, "\"", (char *)nullptr);
        return QEL_ERROR;
    case EINVAL:
        Qel_AppendResult(interp, "can't rename \"", source, "\" to \"", target,
                         "\" : trying to move a directory into itself or renaming a file to itself",
                         (char *)nullptr);
        return QEL_ERROR;
    case EXDEV:
        break;
    default:
        return PosixFailure(interp, Renaming(source, target));
    }
    // Across devices: copy, then remove the source. The copy appears whole or not at
    // all, and the source goes only once it is there.
    bool directory = S_ISDIR(status.st_mode);
    bool copied = directory ? QelOsCopyDirectory(from.translated(), to.translated(), force)
                            : QelOsCopyFile(from.translated(), to.translated(), force, false);
    if (!copied) return PosixFailure(interp, Renaming(source, target));
    bool removed = directory ? QelOsRemoveDirectory(from.translated(), true)
                             : QelOsRemoveFile(from.translated());
    if (!removed) return PosixFailure(interp, "can't remove " + Quoted(from.translated()));
    return QEL_OK;
}

int CopyPair(Qel_Interp *interp, const char *source, const char *target, bool force) {
    SystemName from, to;
    struct stat status;
    if (PreparePair(interp, source, target, true, Copying(source, target), from, to, status) !=
        QEL_OK) {
        return QEL_ERROR;
    }
    bool copied = S_ISDIR(status.st_mode)
                      ? QelOsCopyDirectory(from.translated(), to.translated(), force)
                      : QelOsCopyFile(from.translated(), to.translated(), force, true);
    if (!copied) return PosixFailure(interp, Copying(source, target));
    return QEL_OK;
}

using PairProc = int(Qel_Interp *, const char *, const char *, bool);

// The two forms of rename and copy: source target, or sources and a directory.
int RenameOrCopy(Qel_Interp *interp, const char *command, const char *subcommand, int argc,
                 const char *argv[], PairProc *pair) {
    int first;
    bool force;
    if (!ParseOptions(interp, argc, argv, &first, &force)) return QEL_ERROR;
    int words = argc - first;
    if (words < 2) {
        Qel_AppendResult(interp, "wrong # of args: should be \n\"", command, " ", subcommand,
                         " ?options? source target\" or \n\"", command, " ", subcommand,
                         " ?options? source ?source ... ? targetdir\"", (char *)nullptr);
        return QEL_ERROR;
    }
    const char *target = argv[argc - 1];
    SystemName to;
    if (!to.Translate(interp, target)) return IllegalName(interp, target);
    struct stat status;
    if (!QelOsStatus(to.translated(), &status, true) || !S_ISDIR(status.st_mode)) {
        if (words == 2) return pair(interp, argv[first], target, force);
        Qel_AppendResult(interp, "target \"", target, "\" is not a directory", (char *)nullptr);
        return QEL_ERROR;
    }
    for (int i = first; i < argc - 1; i++) {
        int count;
        char **elements;
        Qel_SplitPath(argv[i], &count, &elements);
        const char *parts[2] = {to.translated(), count > 0 ? elements[count - 1] : ""};
        Qel_DString joined;
        Qel_DStringInit(&joined);
        Qel_JoinPath(2, parts, &joined);
        QelFree(elements);
        int code = pair(interp, argv[i], Qel_DStringValue(&joined), force);
        Qel_DStringFree(&joined);
        if (code != QEL_OK) return code;
    }
    return QEL_OK;
}

int DeleteOne(Qel_Interp *interp, const char *name, bool force) {
    SystemName path;
    if (!path.Translate(interp, name)) return IllegalName(interp, name);
    struct stat status;
    if (!QelOsStatus(path.translated(), &status, false)) {
        return PosixFailure(interp, "can't remove " + Quoted(path.translated()));
    }
    // A link is removed itself, whatever its target allows.
    if (!force && !S_ISLNK(status.st_mode) && access(path.native(), W_OK) != 0) {
        Qel_AppendResult(interp, "can't remove read-only file \"", name,
                         "\" must specify -force", (char *)nullptr);
        return QEL_ERROR;
    }
    if (!S_ISDIR(status.st_mode)) {
        if (QelOsRemoveFile(path.translated())) return QEL_OK;
        return PosixFailure(interp, "can't remove " + Quoted(name));
    }
    if (QelOsRemoveDirectory(path.translated(), force)) return QEL_OK;
    // This host reports a directory that is not empty with ENOTEMPTY.
    bool notEmpty = errno == EEXIST || errno == ENOTEMPTY;
    if (errno == EACCES || (notEmpty && !force)) {
        Qel_AppendResult(interp, "permission denied or directory non-empty: \"", name, "\"",
                         (char *)nullptr);
        return QEL_ERROR;
    }
    return PosixFailure(interp, "can't remove " + Quoted(name));
}

// Creates each missing directory of the path, the intermediate ones with the owner's
// write and search bits so that the next level can go in.
int MkdirOne(Qel_Interp *interp, const char *name) {
    SystemName path;
    if (!path.Translate(interp, name)) return IllegalName(interp, name);
    int count;
    char **elements;
    Qel_SplitPath(path.translated(), &count, &elements);
    if (count == 0) {
        QelFree(elements);
        return IllegalName(interp, name);
    }
    Qel_DString prefix;
    Qel_DStringInit(&prefix);
    int code = QEL_OK;
    for (int i = 0; i < count && code == QEL_OK; i++) {
        Qel_DStringSetLength(&prefix, 0);
        Qel_JoinPath(i + 1, elements, &prefix);
        const char *step = Qel_DStringValue(&prefix);
        struct stat status;
        bool exists = QelOsStatus(step, &status, true);
        if (!exists && errno == ENOENT) {
            if (QelOsCreateDirectory(step, i < count - 1)) continue;
            // Made by someone else meanwhile: as good as made here.
            exists = errno == EEXIST && QelOsStatus(step, &status, true);
            if (!exists) {
                code = PosixFailure(interp, "mkdir failed on " + Quoted(step));
                continue;
            }
        }
        if (!exists) {
            code = PosixFailure(interp, "stat failed on " + Quoted(step));
        } else if (!S_ISDIR(status.st_mode)) {
            Qel_AppendResult(interp, "file \"", step, "\" exists and is not a directory",
                             (char *)nullptr);
            code = QEL_ERROR;
        }
    }
    Qel_DStringFree(&prefix);
    QelFree(elements);
    return code;
}

}  // namespace

int QelFileRename(Qel_Interp *interp, const char *command, int argc, const char *argv[]) {
    return RenameOrCopy(interp, command, "rename", argc, argv, RenamePair);
}

int QelFileCopy(Qel_Interp *interp, const char *command, int argc, const char *argv[]) {
    return RenameOrCopy(interp, command, "copy", argc, argv, CopyPair);
}

int QelFileDelete(Qel_Interp *interp, const char *command, int argc, const char *argv[]) {
    int first;
    bool force;
    if (!ParseOptions(interp, argc, argv, &first, &force)) return QEL_ERROR;
    if (first == argc) {
        return QelWrongArgs(interp, command, " delete ?options? file ?file ...?");
    }
    for (int i = first; i < argc; i++) {
        if (DeleteOne(interp, argv[i], force) != QEL_OK) return QEL_ERROR;
    }
    return QEL_OK;
}

int QelFileMkdir(Qel_Interp *interp, int argc, const char *argv[]) {
    for (int i = 0; i < argc; i++) {
        if (MkdirOne(interp, argv[i]) != QEL_OK) return QEL_ERROR;
    }
    return QEL_OK;
}
