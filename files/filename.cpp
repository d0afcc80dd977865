// File names: path types, translation of script names into the form the system
// takes (tilde expansion, normalised separators), extensions and users' home
// directories. Translation is the one door through which every file name a script
// gives reaches the operating system.
#include "files/filename.h"
#include "files/pathroots.h"
#include "qel.h"
#include "files/files.h"
#include "platform/platform.h"

#include <pwd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A "~" start is settled before the root is looked at. Of the drive forms, only one with a
// separator after the drive is absolute: "c:/a" names one place, while "c:a" still depends on that
// drive's current directory.
int DrivePathType(std::string_view path) {
    if (!path.empty() && path[0] == '~') return QEL_PATH_ABSOLUTE;
    DriveRoot root = MatchDriveRoot(path);
    switch (root.kind) {
    case DriveRoot::None:
        return QEL_PATH_RELATIVE;
    // A leading separator fixes the directory but names no drive, so the path still depends on the
    // current one.
    case DriveRoot::Separator:
        return QEL_PATH_VOLUME_RELATIVE;
    case DriveRoot::Share:
        return QEL_PATH_ABSOLUTE;
    case DriveRoot::Drive:
        break;
    }
    return root.separatorFollows ? QEL_PATH_ABSOLUTE : QEL_PATH_VOLUME_RELATIVE;
}

int ColonPathType(std::string_view path) {
    // This test comes before MatchColonRoot, so ":a:b" is relative whatever root the matcher would
    // find.
    if (!path.empty() && path[0] == ':') return QEL_PATH_RELATIVE;
    if (!path.empty() && path[0] == '~') return QEL_PATH_ABSOLUTE;
    ColonRoot::Kind kind = MatchColonRoot(path).kind;
    return kind == ColonRoot::None || kind == ColonRoot::DotSteps ? QEL_PATH_RELATIVE
                                                                  : QEL_PATH_ABSOLUTE;
}

// The home directory that "~user" (user empty: the current user) names, or false
// with the message in interp.
bool HomeDirectory(Qel_Interp *interp, const std::string &user, std::string &home) {
    // An empty user consults only HOME, never the password database. HOME set to an empty string
    // still succeeds, with an empty home.
    if (user.empty()) {
        const char *value = std::getenv("HOME");
        if (value == nullptr) {
            if (interp) {
                Qel_SetResult(interp,
                              const_cast<char *>(
                                  "couldn't find HOME environment variable to expand path"),
                              QEL_RESULT_STATIC);
            }
            return false;
        }
        home = value;
        return true;
    }
    // QelGetUserHome initialises found before its lookup, so it needs no initialising here and
    // must be freed on both outcomes.
    Qel_DString found;
    if (QelGetUserHome(user.c_str(), &found) == nullptr) {
        Qel_DStringFree(&found);
        if (interp) {
            Qel_ResetResult(interp);
            Qel_AppendResult(interp, "user \"", user.c_str(), "\" doesn't exist",
                             (char *)nullptr);
        }
        return false;
    }
    // The text is copied out first because freeing found releases it.
    home.assign(Qel_DStringValue(&found), Qel_DStringLength(&found));
    Qel_DStringFree(&found);
    return true;
}

// "~user/rest": the home directory takes the place of the first element.
bool ExpandTilde(Qel_Interp *interp, const char *name, Qel_DString *ds) {
    // The pointers gathered below lead into parts.bytes, so parts must outlive elements and stay
    // unchanged. Each element ends in a NUL, which lets data() serve as a C string.
    PathElements parts;
    SplitPath(name, parts);
    // With no elements, ds stays as the caller initialised it.
    if (parts.count == 0) return true;
    std::vector<const char *> elements;
    parts.ForEach([&](std::string_view element) { elements.push_back(element.data()); });
    std::string_view first = elements[0];
    // Here "~user:" becomes "~user", so that the colon is not looked up as part of the user's
    // name.
    if (qelPlatform == QEL_PLATFORM_MAC && first.back() == ':') first.remove_suffix(1);
    std::string home;
    if (!HomeDirectory(interp, std::string(first.substr(1)), home)) return false;
    // With home "/home/user", "~user/src" is joined from "/home/user" and "src". The pointer
    // borrows from home, which must live until the join is done.
    elements[0] = home.c_str();
    Qel_JoinPath(static_cast<int>(elements.size()), elements.data(), ds);
    return true;
}

}  // namespace

extern "C" {

int Qel_GetPathType(const char *path) {
    switch (qelPlatform) {
    case QEL_PLATFORM_UNIX:
        // An empty path has NUL as its first character and is therefore relative.
        return path[0] == '/' || path[0] == '~' ? QEL_PATH_ABSOLUTE : QEL_PATH_RELATIVE;
    case QEL_PLATFORM_MAC:
        return ColonPathType(path);
    case QEL_PLATFORM_WINDOWS:
    case QEL_PLATFORM_OS2:
        return DrivePathType(path);
    default:
        return QEL_PATH_ABSOLUTE;
    }
}

// ds is initialised here, so it must not hold a string that still needs freeing. On success the
// result points into ds and the caller frees ds after use; on null it has been freed already.
char *Qel_TranslateFileName(Qel_Interp *interp, const char *name, Qel_DString *ds) {
    Qel_DStringInit(ds);
    if (name[0] == '~') {
        if (!ExpandTilde(interp, name, ds)) {
            Qel_DStringFree(ds);
            return nullptr;
        }
    } else {
        // Joining a single element gives plain names the same normalising as expanded ones.
        Qel_JoinPath(1, &name, ds);
    }
    if (qelPlatform == QEL_PLATFORM_WINDOWS || qelPlatform == QEL_PLATFORM_OS2) {
        // Running after the join, this also converts separators that came from the home directory:
        // "c:/a/b" becomes "c:\a\b".
        for (char *c = Qel_DStringValue(ds); *c; c++) {
            if (*c == '/') *c = '\\';
        }
    }
    return Qel_DStringValue(ds);
}

// The result points into name, not to a copy, and is null when the last element has no dot.
const char *QelGetExtension(const char *name) {
    const char *lastSeparator;
    switch (qelPlatform) {
    case QEL_PLATFORM_MAC:
        lastSeparator = std::strrchr(name, ':');
        // A slash counts as a separator only in a name without colons.
        if (lastSeparator == nullptr) lastSeparator = std::strrchr(name, '/');
        break;
    case QEL_PLATFORM_WINDOWS:
    case QEL_PLATFORM_OS2:
        lastSeparator = nullptr;
        for (const char *c = name; *c; c++) {
            if (*c == '/' || *c == '\\' || *c == ':') lastSeparator = c;
        }
        break;
    default:
        lastSeparator = std::strrchr(name, '/');
        break;
    }
    const char *dot = std::strrchr(name, '.');
    // In "dir.d/file" the last dot is at 3 and the separator at 5, so the dot belongs to the
    // directory.
    if (dot == nullptr || (lastSeparator != nullptr && dot < lastSeparator)) return nullptr;
    // Dots directly before the last one belong to the extension ("a..b" gives "..b").
    while (dot > name && dot[-1] == '.') dot--;
    // A name that is all leading dot, such as ".rc", is returned whole.
    return dot;
}

char *QelGetUserHome(const char *user, Qel_DString *ds) {
    Qel_DStringInit(ds);
    struct passwd *entry = getpwnam(user);
    // The entry lies in storage owned by the C library, so the directory is copied into ds before
    // endpwent.
    if (entry != nullptr) Qel_DStringAppend(ds, entry->pw_dir, -1);
    endpwent();
    // On null, ds is left initialised and empty.
    return entry != nullptr ? Qel_DStringValue(ds) : nullptr;
}

}  // extern "C"
