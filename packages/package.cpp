// The package registry: version syntax and comparison, providing a version, and
// requiring one, which runs the best "ifneeded" script or, failing that, the
// "package unknown" handler once.
#include "packages/package.h"
#include "packages/packages.h"

#include "core/core.h"

#include <cstring>
#include <string>

namespace {

// Compares two runs of digits by value, of any length.
int compareNumbers(const char *a, const char *aEnd, const char *b, const char *bEnd) {
    while (a < aEnd && *a == '0') a++;
    while (b < bEnd && *b == '0') b++;
    // With leading zeros gone, the longer run is the larger number, so nothing is converted and no
    // length can overflow: "007" against "10" becomes "7" against "10" and gives -1. "0" and an
    // empty run both shrink to nothing and compare equal.
    if (aEnd - a != bEnd - b) return aEnd - a < bEnd - b ? -1 : 1;
    int c = std::memcmp(a, b, static_cast<size_t>(aEnd - a));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

const char *componentEnd(const char *p) {
    while (*p && *p != '.') p++;
    return p;
}

// Unlinks each available entry before freeing it, since its next pointer is gone afterwards. The
// hash table is not touched: the caller must drop the table entry, or the whole table, as well.
void freePackage(PackageRecord *package) {
    QelFree(package->providedVersion);
    while (AvailablePackage *entry = package->available) {
        package->available = entry->next;
        QelFreeAvailable(entry);
    }
    delete package;
}

// The available version that best meets the request, or null: the highest of those
// that satisfy it (equal to it with exact), the earlier one on a tie.
AvailablePackage *bestCandidate(PackageRecord *package, const char *version, bool exact) {
    AvailablePackage *best = nullptr;
    for (AvailablePackage *entry = package->available; entry; entry = entry->next) {
        if (version) {
            bool satisfies;
            int order = QelCompareVersions(entry->version, version, &satisfies);
            // For a request of 1.2 among 1.1, 1.10 and 2.0, the first is too old and the last has
            // another major number, so 1.10 is left; with exact it is dropped too. Without a
            // requested version every entry competes and exact has no effect.
            if (!satisfies || (exact && order != 0)) continue;
        }
        if (!best || QelCompareVersions(entry->version, best->version, nullptr) > 0) {
            best = entry;
        }
    }
    return best;
}

// Runs text at global level; on error adds the trail line `what`.
int runScript(Interp *ip, const char *text, const char *what) {
    int code = Qel_GlobalEval(ip, text);
    if (code == QEL_ERROR) Qel_AddErrorInfo(ip, what);
    return code;
}

// Runs the ifneeded script of entry, keeping it alive while it runs.
int runIfneeded(Interp *ip, AvailablePackage *entry) {
    // The script may forget its own package or replace itself, which can delete entry, so the
    // pointer is held locally and entry is not touched after the run.
    char *script = entry->script;
    Qel_Preserve(script);
    int code = runScript(ip, script, "\n    (\"package ifneeded\" script)");
    Qel_Release(script);
    return code;
}

int runUnknown(Interp *ip, const char *name, const char *version, bool exact) {
    Qel_DString command;
    Qel_DStringInit(&command);
    Qel_DStringAppend(&command, QelPackagesOf(ip).unknownScript, -1);
    Qel_DStringAppendElement(&command, name);
    Qel_DStringAppend(&command, " ", 1);
    Qel_DStringAppend(&command, version ? version : "{}", -1);
    if (exact) Qel_DStringAppend(&command, " -exact", -1);
    int code = runScript(ip, command.text, "\n    (\"package unknown\" script)");
    Qel_DStringFree(&command);
    return code;
}

}  // namespace

bool QelIsVersion(const char *text) {
    if (!QelIsDigit(*text)) return false;
    for (const char *p = text; *p; p++) {
        if (!QelIsDigit(*p) && *p != '.') return false;
    }
    return text[std::strlen(text) - 1] != '.';
}

// Walks both versions part by part until one differs. A missing part counts as zero, so 1.2 equals
// 1.2.0. With 1.10 against 1.9 the first parts match, major turns false, and 10 > 9 gives 1 and
// satisfies; 2.0 against 1.9 stops while major is still true, so it is newer but does not satisfy.
int QelCompareVersions(const char *a, const char *b, bool *satisfiesOut) {
    int order = 0;
    bool major = true;
    while (*a || *b) {
        const char *aEnd = componentEnd(a), *bEnd = componentEnd(b);
        order = compareNumbers(a, aEnd, b, bEnd);
        if (order != 0) break;
        // Steps over a dot but stays on the terminating zero, so the shorter version goes on
        // yielding empty parts.
        a = *aEnd ? aEnd + 1 : aEnd;
        b = *bEnd ? bEnd + 1 : bEnd;
        major = false;
    }
    if (satisfiesOut) *satisfiesOut = order == 0 || (!major && order > 0);
    return order;
}

namespace {

constexpr const char *kRegistryKey = "qelPackages";

void DeleteRegistry(void *data, Qel_Interp *) {
    auto *registry = static_cast<PackageRegistry *>(data);
    Qel_HashCursor cursor;
    for (Qel_HashEntry *e = Qel_FirstHashEntry(&registry->table, &cursor); e;
         e = Qel_NextHashEntry(&cursor)) {
        freePackage(static_cast<PackageRecord *>(e->value));
    }
    Qel_DeleteHashTable(&registry->table);
    QelFree(registry->unknownScript);
    delete registry;
}

}  // namespace

PackageRegistry &QelPackagesOf(Interp *interp) {
    auto *registry =
        static_cast<PackageRegistry *>(Qel_GetAssocData(interp, kRegistryKey, nullptr));
    if (!registry) {
        registry = new PackageRegistry;
        Qel_InitHashTable(&registry->table, QEL_KEYS_STRING);
        Qel_SetAssocData(interp, kRegistryKey, DeleteRegistry, registry);
    }
    return *registry;
}

PackageRecord *QelFindPackage(Interp *interp, const char *name) {
    Qel_HashEntry *entry = Qel_FindHashEntry(&QelPackagesOf(interp).table, name);
    return entry ? static_cast<PackageRecord *>(entry->value) : nullptr;
}

PackageRecord *QelCreatePackage(Interp *interp, const char *name) {
    int isNew;
    Qel_HashEntry *entry = Qel_CreateHashEntry(&QelPackagesOf(interp).table, name, &isNew);
    if (isNew) entry->value = new PackageRecord{nullptr, nullptr};
    return static_cast<PackageRecord *>(entry->value);
}

void QelForgetPackage(Interp *interp, const char *name) {
    Qel_HashEntry *entry = Qel_FindHashEntry(&QelPackagesOf(interp).table, name);
    if (!entry) return;
    auto *package = static_cast<PackageRecord *>(entry->value);
    Qel_DeleteHashEntry(entry);
    freePackage(package);
}

// The entry must already be unlinked from its package's list, or no longer be reachable through
// it.
void QelFreeAvailable(AvailablePackage *entry) {
    QelFree(entry->version);
    Qel_EventuallyFree(entry->script, QEL_RESULT_DYNAMIC);
    delete entry;
}

extern "C" {

int Qel_PkgProvide(Qel_Interp *interp, const char *name, const char *version) {
    PackageRecord *package = QelCreatePackage(QelAsInterp(interp), name);
    if (!package->providedVersion) {
        package->providedVersion = QelCopyText(version);
        return QEL_OK;
    }
    if (QelCompareVersions(package->providedVersion, version, nullptr) == 0) return QEL_OK;
    Qel_AppendResult(interp, "conflicting versions provided for package \"", name, "\": ",
                     package->providedVersion, ", then ", version, nullptr);
    return QEL_ERROR;
}

const char *Qel_PkgRequire(Qel_Interp *interp, const char *name, const char *version,
                           int exact) {
    Interp *ip = QelAsInterp(interp);
    // Scripts may do anything to the registry, so the record is looked up afresh
    // after each one runs.
    for (int pass = 1; pass <= 2; pass++) {
        PackageRecord *package = QelCreatePackage(ip, name);
        if (package->providedVersion) break;
        if (AvailablePackage *best = bestCandidate(package, version, exact)) {
            if (runIfneeded(ip, best) != QEL_OK) return nullptr;
            Qel_ResetResult(ip);
            break;
        }
        if (pass == 2) break;
        if (QelPackagesOf(ip).unknownScript) {
            if (runUnknown(ip, name, version, exact) != QEL_OK) return nullptr;
            Qel_ResetResult(ip);
        }
    }

    PackageRecord *package = QelFindPackage(ip, name);
    if (!package || !package->providedVersion) {
        Qel_AppendResult(interp, "can't find package ", name, nullptr);
        if (version) Qel_AppendResult(interp, " ", version, nullptr);
        return nullptr;
    }
    const char *have = package->providedVersion;
    if (!version) return have;
    bool satisfies;
    int order = QelCompareVersions(have, version, &satisfies);
    if (order != 0 && (!satisfies || exact)) {
        Qel_AppendResult(interp, "version conflict for package \"", name, "\": have ", have,
                         ", need ", version, nullptr);
        return nullptr;
    }
    return have;
}

void QelSetupPackages(Qel_Interp *interp) { Qel_PkgProvide(interp, "Qel", QEL_VERSION); }

}  // extern "C"
