// Extension loading: the load command, statically linked packages, and the lists
// behind `info loaded`. Libraries are loaded once per process and remembered; each
// interpreter remembers which of them it has initialised, so that a library is
// initialised once per interpreter.
#include "interp/interp.h"

#include "core/core.h"
#include "packages/packages.h"
#include "platform/platform.h"

#include <cstring>
#include <string>

namespace {

// A library (or static package) known to the process, newest first.
struct LoadedPackage {
    std::string fileName;    // as translated; empty for a static package
    std::string packageName; // normalised for a library, as registered for a static one
    Qel_PackageInitProc *initProc;     // may be null for a static package
    Qel_PackageInitProc *safeInitProc; // null when the package has no safe variant
    LoadedPackage *next;
};

// The packages initialised in one interpreter, newest first ("qelLoad").
struct InterpLoadRecord {
    LoadedPackage *package;
    InterpLoadRecord *next;
};

constexpr const char *kLoadKey = "qelLoad";

LoadedPackage *firstPackage = nullptr;

void UnloadPackages(void *) {
    while (LoadedPackage *package = firstPackage) {
        firstPackage = package->next;
        delete package;
    }
}

void FreeLoadRecords(void *data, Qel_Interp *) {
    for (auto *record = static_cast<InterpLoadRecord *>(data); record;) {
        InterpLoadRecord *next = record->next;
        delete record;
        record = next;
    }
}

InterpLoadRecord *loadRecords(Qel_Interp *interp) {
    return static_cast<InterpLoadRecord *>(Qel_GetAssocData(interp, kLoadKey, nullptr));
}

bool initialisedIn(Qel_Interp *interp, const LoadedPackage *package) {
    for (InterpLoadRecord *r = loadRecords(interp); r; r = r->next) {
        if (r->package == package) return true;
    }
    return false;
}

void recordInitialised(Qel_Interp *interp, LoadedPackage *package) {
    auto *record = new InterpLoadRecord{package, loadRecords(interp)};
    Qel_SetAssocData(interp, kLoadKey, FreeLoadRecords, record);
}

LoadedPackage *addPackage(const char *fileName, const std::string &packageName,
                          Qel_PackageInitProc *initProc, Qel_PackageInitProc *safeInitProc) {
    if (!firstPackage) Qel_CreateExitHandler(UnloadPackages, nullptr);
    firstPackage = new LoadedPackage{fileName, packageName, initProc, safeInitProc, firstPackage};
    return firstPackage;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool asciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool sameIgnoringCase(const std::string &a, const char *b) {
    size_t length = std::strlen(b);
    if (a.size() != length) return false;
    for (size_t i = 0; i < length; i++) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

// The package name a library's file name suggests: its last element without a
// leading "lib", up to the first character that is not a letter.
std::string nameFromFile(const char *fileName) {
    Qel_DString guess;
    Qel_DStringInit(&guess);
    std::string name;
    if (QelGuessPackageName(fileName, &guess)) {
        name = guess.text;
    } else {
        int count;
        char **elements;
        Qel_SplitPath(fileName, &count, &elements);
        const char *last = count > 0 ? elements[count - 1] : "";
        if (std::strncmp(last, "lib", 3) == 0) last += 3;
        while (asciiLetter(*last)) name += *last++;
        QelFree(elements);
    }
    Qel_DStringFree(&guess);
    return name;
}

// First letter upper case, the rest lower case, as initialisation procedures are named.
std::string normalise(std::string name) {
    for (size_t i = 0; i < name.size(); i++) {
        name[i] = i == 0 ? asciiUpper(name[i]) : asciiLower(name[i]);
    }
    return name;
}

// The known package for a file name (and package name, when given), or null; a
// library known under another package name is an error.
bool findLoaded(Qel_Interp *interp, const char *fileName, const char *packageName,
                LoadedPackage **found) {
    *found = nullptr;
    for (LoadedPackage *package = firstPackage; package; package = package->next) {
        if (package->fileName != fileName) continue;
        if (!packageName || sameIgnoringCase(package->packageName, packageName)) {
            *found = package;
            return true;
        }
        if (*fileName) {
            Qel_AppendResult(interp, "file \"", fileName, "\" is already loaded for package \"",
                             package->packageName.c_str(), "\"", nullptr);
            return false;
        }
    }
    return true;
}

// Loads the library and adds it to the process list; null with a message.
LoadedPackage *loadLibrary(Qel_Interp *interp, const char *fileName, const char *given) {
    std::string name = given ? given : nameFromFile(fileName);
    if (name.empty()) {
        Qel_AppendResult(interp, "couldn't figure out package name for ", fileName, nullptr);
        return nullptr;
    }
    name = normalise(name);
    std::string initName = name + "_Init", safeInitName = name + "_SafeInit";
    Qel_PackageInitProc *initProc = nullptr, *safeInitProc = nullptr;
    if (QelLoadFile(interp, fileName, initName.c_str(), safeInitName.c_str(), &initProc,
                    &safeInitProc) != QEL_OK) {
        return nullptr;
    }
    if (!initProc) {
        Qel_AppendResult(interp, "couldn't find procedure ", initName.c_str(), nullptr);
        return nullptr;
    }
    return addPackage(fileName, name, initProc, safeInitProc);
}

// Initialises the package in target, with its safe variant in a safe interpreter.
int initialise(Interp *ip, Interp *target, LoadedPackage *package) {
    Qel_PackageInitProc *proc = package->initProc;
    if (Qel_IsSafe(target)) {
        proc = package->safeInitProc;
        if (!proc) {
            Qel_AppendResult(ip, "can't use package in a safe interpreter: no ",
                             package->packageName.c_str(), "_SafeInit procedure", nullptr);
            return QEL_ERROR;
        }
    }
    if (!proc) {
        Qel_AppendResult(ip, "couldn't find procedure ", package->packageName.c_str(), "_Init",
                         nullptr);
        return QEL_ERROR;
    }
    // The procedure may delete the target; it goes once the outcome is recorded.
    Qel_Preserve(target);
    int code = proc(target);
    if (code != QEL_OK && target != ip) QelTransferResult(target, QEL_ERROR, ip);
    if (code == QEL_OK) recordInitialised(target, package);
    Qel_Release(target);
    return code;
}

}  // namespace

int Qel_LoadCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc < 2 || argc > 4) {
        return QelWrongArgs(interp, argv[0], " fileName ?packageName? ?interp?");
    }
    Interp *ip = QelAsInterp(interp);
    Qel_DString translated;
    const char *fileName = Qel_TranslateFileName(interp, argv[1], &translated);
    std::string file(fileName ? fileName : "");
    Qel_DStringFree(&translated);
    if (!fileName) return QEL_ERROR;

    const char *given = argc >= 3 && *argv[2] ? argv[2] : nullptr;
    if (file.empty() && !given) {
        Qel_AppendResult(interp, "must specify either file name or package name", nullptr);
        return QEL_ERROR;
    }
    Interp *target = ip;
    if (argc == 4) {
        target = QelFindInterpByPath(ip, argv[3], nullptr, nullptr);
        if (!target) {
            Qel_AppendResult(interp, "couldn't find slave interpreter named \"", argv[3], "\"",
                             nullptr);
            return QEL_ERROR;
        }
    }

    LoadedPackage *package;
    if (!findLoaded(interp, file.c_str(), given, &package)) return QEL_ERROR;
    if (package) {
        if (initialisedIn(target, package)) return QEL_OK;
    } else if (file.empty()) {
        Qel_AppendResult(interp, "package \"", given, "\" isn't loaded statically", nullptr);
        return QEL_ERROR;
    } else {
        package = loadLibrary(interp, file.c_str(), given);
        if (!package) return QEL_ERROR;
    }
    return initialise(ip, target, package);
}

extern "C" {

void Qel_StaticPackage(Qel_Interp *interp, const char *packageName,
                       Qel_PackageInitProc *initProc, Qel_PackageInitProc *safeInitProc) {
    LoadedPackage *package = addPackage("", packageName, initProc, safeInitProc);
    if (interp) recordInitialised(interp, package);
}

int QelGetLoadedPackages(Qel_Interp *interp, const char *targetPath) {
    Qel_DString list;
    Qel_DStringInit(&list);
    auto add = [&list](const LoadedPackage *package) {
        Qel_DStringStartSublist(&list);
        Qel_DStringAppendElement(&list, package->fileName.c_str());
        Qel_DStringAppendElement(&list, package->packageName.c_str());
        Qel_DStringEndSublist(&list);
    };
    if (!targetPath) {
        for (LoadedPackage *package = firstPackage; package; package = package->next) {
            add(package);
        }
    } else {
        Interp *target = QelFindInterpByPath(QelAsInterp(interp), targetPath, nullptr, nullptr);
        if (!target) {
            Qel_DStringFree(&list);
            Qel_ResetResult(interp);
            Qel_AppendResult(interp, "couldn't find slave interpreter named \"", targetPath,
                             "\"", nullptr);
            return QEL_ERROR;
        }
        for (InterpLoadRecord *r = loadRecords(target); r; r = r->next) add(r->package);
    }
    Qel_DStringResult(interp, &list);
    return QEL_OK;
}

}  // extern "C"
