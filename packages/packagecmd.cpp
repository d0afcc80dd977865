// The package command: the registry of the interpreter as seen from scripts.
#include "packages/package.h"

#include "core/core.h"
#include "packages/packages.h"

#include <cstring>

namespace {

// Versions given as arguments are checked before anything else happens.
bool checkVersion(Interp *ip, const char *text) {
    if (QelIsVersion(text)) return true;
    Qel_AppendResult(ip, "expected version number but got \"", text, "\"", nullptr);
    return false;
}

// Names without a record are skipped silently, and giving no names at all is not an error.
int packageForget(Interp *ip, int argc, const char *argv[]) {
    for (int i = 2; i < argc; i++) QelForgetPackage(ip, argv[i]);
    return QEL_OK;
}

// With four words this reports the script registered for a version; with five it registers one,
// replacing the script of an equal version or adding a new entry.
int packageIfneeded(Interp *ip, int argc, const char *argv[]) {
    if (argc != 4 && argc != 5) {
        return QelWrongArgs(ip, argv[0], " ifneeded package version ?script?");
    }
    if (!checkVersion(ip, argv[3])) return QEL_ERROR;
    // Only registering may create a record; a query about an unknown package leaves the table as
    // it was.
    PackageRecord *package = argc == 4 ? QelFindPackage(ip, argv[2])
                                       : QelCreatePackage(ip, argv[2]);
    if (!package) return QEL_OK;
    // link addresses the pointer that leads to an entry, not the entry. After the loop it is
    // either the match's slot or the null at the tail, so the same variable serves to replace or
    // to append, and appending keeps the order of registration.
    AvailablePackage **link = &package->available;
    for (; *link; link = &(*link)->next) {
        // Versions match by value, so registering 1.0 after 1 replaces the script while the entry
        // keeps its text "1".
        if (QelCompareVersions((*link)->version, argv[3], nullptr) == 0) break;
    }
    if (argc == 4) {
        if (*link) Qel_SetResult(ip, (*link)->script, QEL_RESULT_VOLATILE);
        return QEL_OK;
    }
    if (*link) {
        // The old script may be running right now; it goes once it has finished.
        Qel_EventuallyFree((*link)->script, QEL_RESULT_DYNAMIC);
        (*link)->script = QelCopyText(argv[4]);
    } else {
        *link = new AvailablePackage{QelCopyText(argv[3]), QelCopyText(argv[4]), nullptr};
    }
    return QEL_OK;
}

int packageNames(Interp *ip, int argc, const char *argv[]) {
    if (argc != 2) return QelWrongArgs(ip, argv[0], " names");
    Qel_HashCursor cursor;
    for (Qel_HashEntry *e = Qel_FirstHashEntry(&QelPackagesOf(ip).table, &cursor); e;
         e = Qel_NextHashEntry(&cursor)) {
        auto *package = static_cast<PackageRecord *>(e->value);
        if (package->providedVersion || package->available) Qel_AppendElement(ip, e->key.string);
    }
    return QEL_OK;
}

// The query form neither creates a record nor fails when the package is not provided; it just
// leaves the result unset.
int packageProvide(Interp *ip, int argc, const char *argv[]) {
    if (argc != 3 && argc != 4) return QelWrongArgs(ip, argv[0], " provide package ?version?");
    if (argc == 3) {
        PackageRecord *package = QelFindPackage(ip, argv[2]);
        if (package && package->providedVersion) {
            Qel_SetResult(ip, package->providedVersion, QEL_RESULT_VOLATILE);
        }
        return QEL_OK;
    }
    if (!checkVersion(ip, argv[3])) return QEL_ERROR;
    return Qel_PkgProvide(ip, argv[2], argv[3]);
}

// -exact is recognised only as the first argument and makes the version mandatory: "package
// require -exact foo 1.2" has argc 5, with the name in argv[3] and the version in argv[4].
int packageRequire(Interp *ip, int argc, const char *argv[]) {
    bool exact = argc > 2 && std::strcmp(argv[2], "-exact") == 0;
    if (exact ? argc != 5 : (argc != 3 && argc != 4)) {
        return QelWrongArgs(ip, argv[0], " require ?-exact? package ?version?");
    }
    const char *name = argv[exact ? 3 : 2];
    const char *version = exact ? argv[4] : argc == 4 ? argv[3] : nullptr;
    if (version && !checkVersion(ip, version)) return QEL_ERROR;
    const char *have = Qel_PkgRequire(ip, name, version, exact);
    // No message is added here, since a null return comes with the error already reported by
    // Qel_PkgRequire or by the script it ran.
    if (!have) return QEL_ERROR;
    Qel_SetResult(ip, const_cast<char *>(have), QEL_RESULT_VOLATILE);
    return QEL_OK;
}

int packageUnknown(Interp *ip, int argc, const char *argv[]) {
    if (argc != 2 && argc != 3) return QelWrongArgs(ip, argv[0], " unknown ?command?");
    if (argc == 2) {
        if (QelPackagesOf(ip).unknownScript) {
            Qel_SetResult(ip, QelPackagesOf(ip).unknownScript, QEL_RESULT_VOLATILE);
        }
        return QEL_OK;
    }
    // The script being replaced may be running, but it runs from a copy.
    QelFree(QelPackagesOf(ip).unknownScript);
    QelPackagesOf(ip).unknownScript = *argv[2] ? QelCopyText(argv[2]) : nullptr;
    return QEL_OK;
}

int packageVcompare(Interp *ip, int argc, const char *argv[]) {
    if (argc != 4) return QelWrongArgs(ip, argv[0], " vcompare version1 version2");
    if (!checkVersion(ip, argv[2]) || !checkVersion(ip, argv[3])) return QEL_ERROR;
    QelSetIntResult(ip, QelCompareVersions(argv[2], argv[3], nullptr));
    return QEL_OK;
}

// Lists the versions that have an ifneeded script, unsorted, in the order of registration. A
// version that was merely provided does not appear, and an unknown package gives no elements.
int packageVersions(Interp *ip, int argc, const char *argv[]) {
    if (argc != 3) return QelWrongArgs(ip, argv[0], " versions package");
    if (PackageRecord *package = QelFindPackage(ip, argv[2])) {
        for (AvailablePackage *entry = package->available; entry; entry = entry->next) {
            Qel_AppendElement(ip, entry->version);
        }
    }
    return QEL_OK;
}

int packageVsatisfies(Interp *ip, int argc, const char *argv[]) {
    if (argc != 4) return QelWrongArgs(ip, argv[0], " vsatisfies version1 version2");
    if (!checkVersion(ip, argv[2]) || !checkVersion(ip, argv[3])) return QEL_ERROR;
    bool satisfies;
    QelCompareVersions(argv[2], argv[3], &satisfies);
    Qel_SetResult(ip, const_cast<char *>(satisfies ? "1" : "0"), QEL_RESULT_STATIC);
    return QEL_OK;
}

struct PackageSubcommand {
    const char *name;
    size_t minLength;
    // Receives the whole command line, so the subcommand's own arguments start at argv[2] and argc
    // counts the two words before them.
    int (*run)(Interp *ip, int argc, const char *argv[]);
};

// The three names that begin with "v" differ from the second letter on and have minLength 2; the
// others have distinct first letters and 1. A new subcommand sharing a first letter needs these
// lengths reconsidered.
const PackageSubcommand kPackageSubcommands[] = {
    {"forget", 1, packageForget},     {"ifneeded", 1, packageIfneeded},
    {"names", 1, packageNames},       {"provide", 1, packageProvide},
    {"require", 1, packageRequire},   {"unknown", 1, packageUnknown},
    {"vcompare", 2, packageVcompare}, {"versions", 2, packageVersions},
    {"vsatisfies", 2, packageVsatisfies},
};

}  // namespace

int Qel_PackageCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc < 2) return QelWrongArgs(interp, argv[0], " option ?arg arg ...?");
    if (const PackageSubcommand *sub = QelFindSubcommand(kPackageSubcommands, argv[1])) {
        return sub->run(QelAsInterp(interp), argc, argv);
    }
    return QelBadSubcommand(interp, argv[1], kPackageSubcommands);
}
