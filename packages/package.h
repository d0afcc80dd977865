// The package registry of an interpreter: which version of each package is present
// and which versions could be brought in by which script. The registry functions and
// the package command share these records.
#pragma once

#include "core/core.h"

// One version that `package ifneeded` said how to load.
struct AvailablePackage {
    char *version;          // from QelAlloc
    char *script;           // from QelAlloc; freed through Qel_EventuallyFree, since
                            // it may be running when it is replaced or forgotten
    AvailablePackage *next; // in the order of registration
};

// Value of each entry of the registry's table.
struct PackageRecord {
    char *providedVersion;      // from QelAlloc; null while not provided
    AvailablePackage *available; // first of the list
};

// An interpreter's package registry, kept as its association "qelPackages".
struct PackageRegistry {
    Qel_HashTable table;           // package name -> PackageRecord
    char *unknownScript = nullptr; // `package unknown` script, or null
};

// The interpreter's registry, created empty on first use.
PackageRegistry &QelPackagesOf(Interp *interp);

// The record of a package, or null.
PackageRecord *QelFindPackage(Interp *interp, const char *name);
// The record of a package, created empty when missing.
PackageRecord *QelCreatePackage(Interp *interp, const char *name);
// Removes a package's record with everything it holds.
void QelForgetPackage(Interp *interp, const char *name);
// Frees one available entry (its script once nothing runs it).
void QelFreeAvailable(AvailablePackage *entry);

// True for one or more digits and dots, starting with a digit, not ending in a dot.
bool QelIsVersion(const char *text);
// Compares dotted versions: -1, 0 or 1. *satisfiesOut (when given) tells whether a
// satisfies b: the same major number, and a not older.
int QelCompareVersions(const char *a, const char *b, bool *satisfiesOut);
