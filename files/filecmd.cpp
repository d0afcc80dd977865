// The `file` command: name manipulation that never touches the file system, status
// queries on translated names, and dispatch of the changing subcommands. Subcommand
// words may be abbreviated down to a minimum length, tried in a fixed order.
#include "core/core.h"
#include "files/filechange.h"
#include "files/sysname.h"
#include "files/files.h"
#include "platform/platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace {

enum class Option {
    Dirname, Tail, Rootname, Extension, Pathtype, Split, Join, Rename, Mkdir, Delete, Copy,
    Readable, Writable, Executable, Exists, Atime, Isdirectory, Isfile, Lstat, Mtime, Owned,
    Readlink, Size, Stat, Type,
};

struct Subcommand {
    const char *name;
    size_t minLength;
    Option option;
};

// The order decides between words that several names share: "d" is dirname, "m" is
// mkdir.
const Subcommand subcommands[] = {
    {"dirname", 1, Option::Dirname},      {"tail", 2, Option::Tail},
    {"rootname", 2, Option::Rootname},    {"extension", 3, Option::Extension},
    {"pathtype", 1, Option::Pathtype},    {"split", 2, Option::Split},
    {"join", 1, Option::Join},            {"rename", 1, Option::Rename},
    {"mkdir", 1, Option::Mkdir},          {"delete", 1, Option::Delete},
    {"copy", 1, Option::Copy},            {"readable", 5, Option::Readable},
    {"writable", 1, Option::Writable},    {"executable", 3, Option::Executable},
    {"exists", 3, Option::Exists},        {"atime", 1, Option::Atime},
    {"isdirectory", 3, Option::Isdirectory}, {"isfile", 3, Option::Isfile},
    {"lstat", 1, Option::Lstat},          {"mtime", 1, Option::Mtime},
    {"owned", 1, Option::Owned},          {"readlink", 5, Option::Readlink},
    {"size", 2, Option::Size},            {"stat", 2, Option::Stat},
    {"type", 2, Option::Type},
};

// The message lists the choices in alphabetical order, rootname as "root".
const char *const optionNames[] = {
    "atime", "copy", "delete", "dirname", "executable", "exists", "extension",
    "isdirectory", "isfile", "join", "lstat", "mtime", "mkdir", "owned", "pathtype",
    "readable", "readlink", "rename", "root", "size", "split", "stat", "tail", "type",
    "writable",
};

// The elements of a name; a lone "~user" element stands for the home directory.
struct Split {
    int count = 0;
    char **elements = nullptr;

    ~Split() { QelFree(elements); }

    bool Read(Qel_Interp *interp, const char *name) {
        Qel_SplitPath(name, &count, &elements);
        if (count != 1 || name[0] != '~') return true;
        SystemName home;
        if (!home.Translate(interp, name)) return false;
        QelFree(elements);
        Qel_SplitPath(home.translated(), &count, &elements);
        return true;
    }
};

int Dirname(Qel_Interp *interp, const char *name) {
    Split split;
    if (!split.Read(interp, name)) return QEL_ERROR;
    if (split.count >= 2) {
        Qel_DString joined;
        Qel_DStringInit(&joined);
        Qel_JoinPath(split.count - 1, split.elements, &joined);
        Qel_DStringResult(interp, &joined);
    } else if (split.count == 1 && Qel_GetPathType(split.elements[0]) != QEL_PATH_RELATIVE) {
        Qel_SetResult(interp, split.elements[0], QEL_RESULT_VOLATILE);
    } else {
        Qel_SetResult(interp, const_cast<char *>(qelPlatform == QEL_PLATFORM_MAC ? ":" : "."),
                      QEL_RESULT_STATIC);
    }
    return QEL_OK;
}

int Tail(Qel_Interp *interp, const char *name) {
    Split split;
    if (!split.Read(interp, name)) return QEL_ERROR;
    if (split.count >= 2 ||
        (split.count == 1 && Qel_GetPathType(split.elements[0]) == QEL_PATH_RELATIVE)) {
        Qel_SetResult(interp, split.elements[split.count - 1], QEL_RESULT_VOLATILE);
    }
    return QEL_OK;
}

int SplitResult(Qel_Interp *interp, const char *name) {
    int count;
    char **elements;
    Qel_SplitPath(name, &count, &elements);
    for (int i = 0; i < count; i++) Qel_AppendElement(interp, elements[i]);
    QelFree(elements);
    return QEL_OK;
}

const char *PathTypeWord(const char *name) {
    switch (Qel_GetPathType(name)) {
    case QEL_PATH_ABSOLUTE:
        return "absolute";
    case QEL_PATH_VOLUME_RELATIVE:
        return "volumerelative";
    default:
        return "relative";
    }
}

const char *TypeWord(mode_t mode) {
    if (S_ISREG(mode)) return "file";
    if (S_ISDIR(mode)) return "directory";
    if (S_ISCHR(mode)) return "characterSpecial";
    if (S_ISFIFO(mode)) return "fifo";
    if (S_ISSOCK(mode)) return "socket";
    return "unknown";
}

void SetFlag(Qel_Interp *interp, bool value) {
    Qel_SetResult(interp, const_cast<char *>(value ? "1" : "0"), QEL_RESULT_STATIC);
}

int StatFailure(Qel_Interp *interp, const char *verb, const char *name) {
    Qel_ResetResult(interp);
    const char *message = Qel_PosixError(interp);
    Qel_AppendResult(interp, "couldn't ", verb, " \"", name, "\": ", message, (char *)nullptr);
    return QEL_ERROR;
}

// Writes the elements of the stat array one by one; the first failing write ends
// the command with the variable's message.
int FillStatArray(Qel_Interp *interp, const char *varName, const struct stat &status) {
    struct Element {
        const char *name;
        long value;
    };
    const Element numbers[] = {
        {"dev", static_cast<long>(status.st_dev)},
        {"ino", static_cast<long>(status.st_ino)},
        {"mode", static_cast<long>(status.st_mode)},
        {"nlink", static_cast<long>(status.st_nlink)},
        {"uid", static_cast<long>(status.st_uid)},
        {"gid", static_cast<long>(status.st_gid)},
    };
    const Element times[] = {
        {"atime", static_cast<long>(status.st_atime)},
        {"mtime", static_cast<long>(status.st_mtime)},
        {"ctime", static_cast<long>(status.st_ctime)},
    };
    char text[32];
    auto write = [&](const char *element, const char *value) {
        return Qel_SetVar2(interp, varName, element, value, QEL_VAR_REPORT_ERRORS) != nullptr;
    };
    for (const Element &e : numbers) {
        std::snprintf(text, sizeof text, "%ld", e.value);
        if (!write(e.name, text)) return QEL_ERROR;
    }
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(status.st_size));
    if (!write("size", text)) return QEL_ERROR;
    for (const Element &e : times) {
        std::snprintf(text, sizeof text, "%ld", e.value);
        if (!write(e.name, text)) return QEL_ERROR;
    }
    return write("type", TypeWord(status.st_mode)) ? QEL_OK : QEL_ERROR;
}

int ReadLink(Qel_Interp *interp, const char *name, const char *native) {
    std::string target(256, '\0');
    for (;;) {
        ssize_t length = readlink(native, target.data(), target.size());
        if (length < 0) return StatFailure(interp, "readlink", name);
        if (static_cast<size_t>(length) < target.size()) {
            target.resize(length);
            Qel_SetResult(interp, target.data(), QEL_RESULT_VOLATILE);
            return QEL_OK;
        }
        target.resize(target.size() * 2);
    }
}

// The subcommands that read a file's status or access rights.
int Query(Qel_Interp *interp, Option option, const char *argv[]) {
    const char *name = argv[2];
    SystemName path;
    if (!path.Translate(interp, name)) return QEL_ERROR;
    const char *native = path.native();
    struct stat status;
    switch (option) {
    case Option::Readable:
    case Option::Writable:
    case Option::Executable:
    case Option::Exists: {
        int mode = option == Option::Readable   ? R_OK
                   : option == Option::Writable ? W_OK
                   : option == Option::Executable ? X_OK
                                                  : F_OK;
        SetFlag(interp, access(native, mode) == 0);
        return QEL_OK;
    }
    case Option::Isdirectory:
        SetFlag(interp, stat(native, &status) == 0 && S_ISDIR(status.st_mode));
        return QEL_OK;
    case Option::Isfile:
        SetFlag(interp, stat(native, &status) == 0 && S_ISREG(status.st_mode));
        return QEL_OK;
    case Option::Owned:
        SetFlag(interp, stat(native, &status) == 0 && status.st_uid == geteuid());
        return QEL_OK;
    case Option::Readlink:
        return ReadLink(interp, name, native);
    case Option::Stat:
    case Option::Lstat: {
        bool link = option == Option::Lstat;
        if ((link ? lstat(native, &status) : stat(native, &status)) != 0) {
            return StatFailure(interp, link ? "lstat" : "stat", name);
        }
        return FillStatArray(interp, argv[3], status);
    }
    default:
        break;
    }
    if (stat(native, &status) != 0) return StatFailure(interp, "stat", name);
    switch (option) {
    case Option::Atime:
        QelSetIntResult(interp, static_cast<long>(status.st_atime));
        break;
    case Option::Mtime:
        QelSetIntResult(interp, static_cast<long>(status.st_mtime));
        break;
    case Option::Size: {
        char text[32];
        std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(status.st_size));
        Qel_SetResult(interp, text, QEL_RESULT_VOLATILE);
        break;
    }
    default:
        Qel_SetResult(interp, const_cast<char *>(TypeWord(status.st_mode)), QEL_RESULT_STATIC);
        break;
    }
    return QEL_OK;
}

}  // namespace

int Qel_FileCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc < 3) return QelWrongArgs(interp, argv[0], " option name ?arg ...?");
    const Subcommand *sub = QelFindSubcommand(subcommands, argv[1]);
    if (sub == nullptr) {
        return QelBadOption(interp, argv[1], optionNames, std::size(optionNames));
    }
    switch (sub->option) {
    case Option::Join: {
        Qel_DString joined;
        Qel_DStringInit(&joined);
        Qel_JoinPath(argc - 2, argv + 2, &joined);
        Qel_DStringResult(interp, &joined);
        return QEL_OK;
    }
    case Option::Rename:
        return QelFileRename(interp, argv[0], argc - 2, argv + 2);
    case Option::Copy:
        return QelFileCopy(interp, argv[0], argc - 2, argv + 2);
    case Option::Delete:
        return QelFileDelete(interp, argv[0], argc - 2, argv + 2);
    case Option::Mkdir:
        return QelFileMkdir(interp, argc - 2, argv + 2);
    case Option::Stat:
    case Option::Lstat:
        if (argc != 4) {
            std::string usage = std::string(" ") + sub->name + " name varName";
            return QelWrongArgs(interp, argv[0], usage.c_str());
        }
        return Query(interp, sub->option, argv);
    default:
        break;
    }
    if (argc != 3) {
        std::string usage = std::string(" ") + sub->name + " name";
        return QelWrongArgs(interp, argv[0], usage.c_str());
    }
    const char *name = argv[2];
    switch (sub->option) {
    case Option::Dirname:
        return Dirname(interp, name);
    case Option::Tail:
        return Tail(interp, name);
    case Option::Rootname: {
        const char *extension = QelGetExtension(name);
        size_t length = extension ? extension - name : std::strlen(name);
        std::string root(name, length);
        Qel_SetResult(interp, root.data(), QEL_RESULT_VOLATILE);
        return QEL_OK;
    }
    case Option::Extension: {
        const char *extension = QelGetExtension(name);
        if (extension) Qel_SetResult(interp, const_cast<char *>(extension), QEL_RESULT_VOLATILE);
        return QEL_OK;
    }
    case Option::Pathtype:
        Qel_SetResult(interp, const_cast<char *>(PathTypeWord(name)), QEL_RESULT_STATIC);
        return QEL_OK;
    case Option::Split:
        return SplitResult(interp, name);
    default:
        return Query(interp, sub->option, argv);
    }
}
