// Joining path elements in each path syntax, appending to a dynamic string whose
// earlier text stays as a prefix. An element with a root (or a "~" user) starts the
// joined path afresh; separators are normalised to single "/" (":" in colon syntax)
// and a trailing run is dropped.
#include "files/filename.h"
#include "files/pathroots.h"
#include "qel.h"
#include "platform/platform.h"

namespace {

// The dynamic string seen from the joiners: everything before `start` is the
// caller's prefix and is never touched.
struct JoinOutput {
    Qel_DString *ds;
    int start;

    void append(std::string_view text) {
        Qel_DStringAppend(ds, text.data(), static_cast<int>(text.size()));
    }
    bool joinedAny() const { return Qel_DStringLength(ds) > start; }
    char last() const { return Qel_DStringValue(ds)[Qel_DStringLength(ds) - 1]; }
    void restart() { Qel_DStringSetLength(ds, start); }
};

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Copies text with every run of separators written as one "/", dropping a run at
// its end.
template <class IsSeparator>
void CopyCollapsed(std::string_view text, IsSeparator isSeparator, JoinOutput &out) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = at;
        while (end < text.size() && !isSeparator(text[end])) end++;
        out.append(text.substr(at, end - at));
        at = end;
        while (at < text.size() && isSeparator(text[at])) at++;
        if (at < text.size()) out.append("/");
    }
}

void JoinUnix(std::string_view element, JoinOutput &out) {
    auto isSlash = [](char c) { return c == '/'; };
    if (StartsWith(element, "/")) {
        out.restart();
        out.append("/");
        size_t skip = element.find_first_not_of('/');
        element.remove_prefix(skip == std::string_view::npos ? element.size() : skip);
    } else if (StartsWith(element, "~")) {
        out.restart();
    } else if (StartsWith(element, "./~") && out.joinedAny()) {
        element.remove_prefix(2);
    }
    if (element.empty()) return;
    if (out.joinedAny() && out.last() != '/') out.append("/");
    CopyCollapsed(element, isSlash, out);
}

// An element that the drive syntax's split wrote "./~x" or "./x:y" (either separator).
bool isGuardedElement(std::string_view element) {
    if (!StartsWith(element, "./") && !StartsWith(element, ".\\")) return false;
    std::string_view name = element.substr(2);
    return StartsWith(name, "~") || MatchDriveRoot(name).kind == DriveRoot::Drive;
}

void JoinDrive(std::string_view element, JoinOutput &out) {
    DriveRoot root = MatchDriveRoot(element);
    if (root.kind != DriveRoot::None) {
        out.restart();
        root.AppendNormalised(out);
        element.remove_prefix(root.end);
    } else if (isGuardedElement(element) && out.joinedAny()) {
        element.remove_prefix(2); // after a prefix, "~x" or "x:y" reads as a plain name
    } else if (StartsWith(element, "~")) {
        out.restart();
    }
    if (element.empty()) return;
    if (out.joinedAny() && out.last() != '/' && out.last() != ':') out.append("/");
    CopyCollapsed(element, QelIsDriveSeparator, out);
}

// Each element is split in colon syntax first; its pieces are then written with the
// colons they need. needSeparator carries across elements.
void JoinColon(std::string_view element, bool &needSeparator, JoinOutput &out) {
    PathElements pieces;
    SplitPath(element, pieces);
    if (pieces.count == 0 || pieces.bytes[0] == '\0') return;
    bool first = true;
    pieces.ForEach([&](std::string_view piece) {
        bool volume = first && piece[0] != ':' && piece.find(':') != std::string_view::npos;
        first = false;
        if (volume) {
            out.restart();
            out.append(piece);
            needSeparator = false;
            return;
        }
        if (piece == ":") {
            if (!out.joinedAny()) {
                out.append(":");
                needSeparator = false;
            }
            return;
        }
        if (piece[0] == ':') {
            out.append(needSeparator ? piece : piece.substr(1));
        } else {
            if (needSeparator) out.append(":");
            out.append(piece);
        }
        needSeparator = piece.size() < 2 || piece[1] != ':';
    });
}

}  // namespace

extern "C" char *Qel_JoinPath(int count, const char *const *elements, Qel_DString *ds) {
    JoinOutput out{ds, Qel_DStringLength(ds)};
    bool needSeparator = true;
    for (int i = 0; i < count; i++) {
        std::string_view element(elements[i]);
        switch (qelPlatform) {
        case QEL_PLATFORM_UNIX:
            JoinUnix(element, out);
            break;
        case QEL_PLATFORM_MAC:
            JoinColon(element, needSeparator, out);
            break;
        case QEL_PLATFORM_WINDOWS:
        case QEL_PLATFORM_OS2:
            JoinDrive(element, out);
            break;
        default:
            break;
        }
    }
    return Qel_DStringValue(ds);
}
