// Splitting a path into its elements in each path syntax. The first element is the
// root (normalised) when there is one; a later element that begins with "~" is
// written "./~x" (":~x" in colon syntax) so that joining does not take it for a
// user's home, and in the drive syntax one that begins with a drive is written
// "./x:y" so that joining does not take it for a root.
#include "files/filename.h"
#include "files/pathroots.h"
#include "qel.h"
#include "platform/platform.h"

#include <cstring>

namespace {

// Cuts text at every separator, dropping empty pieces. A piece that does not start
// the whole path gets "./" when it begins with "~", or with a drive when drives is
// set. pathOffset is where text starts in the path.
template <class IsSeparator>
void SplitPieces(std::string_view text, size_t pathOffset, IsSeparator isSeparator,
                 bool drives, PathElements &out) {
    size_t at = 0;
    while (at < text.size()) {
        if (isSeparator(text[at])) {
            at++;
            continue;
        }
        size_t end = at;
        while (end < text.size() && !isSeparator(text[end])) end++;
        std::string_view piece = text.substr(at, end - at);
        bool readsAsRoot =
            piece[0] == '~' || (drives && MatchDriveRoot(piece).kind == DriveRoot::Drive);
        if (readsAsRoot && pathOffset + at != 0) {
            out.Add("./", piece);
        } else {
            out.Add(piece);
        }
        at = end;
    }
}

void SplitUnix(std::string_view path, PathElements &out) {
    if (!path.empty() && path[0] == '/') out.Add("/");
    SplitPieces(path, 0, [](char c) { return c == '/'; }, false, out);
}

void SplitDrive(std::string_view path, PathElements &out) {
    DriveRoot root = MatchDriveRoot(path);
    if (root.kind != DriveRoot::None) {
        std::string normalised;
        root.AppendNormalised(normalised);
        out.Add(normalised);
    }
    SplitPieces(path.substr(root.end), root.end, QelIsDriveSeparator, true, out);
}

// Slash style of the colon syntax: "." is ":", ".." is "::", "~x" is ":~x".
void SplitColonSlashes(std::string_view text, PathElements &out) {
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == '/') {
            at++;
            continue;
        }
        size_t end = text.find('/', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(at, end - at);
        if (piece == ".") {
            out.Add(":");
        } else if (piece == "..") {
            out.Add("::");
        } else if (piece[0] == '~') {
            out.Add(":", piece);
        } else {
            out.Add(piece);
        }
        at = end;
    }
}

// Colon style of the colon syntax; text starts at a colon (or is empty) and is a
// suffix of path. A colon directly after another is one level up ("::"). A name
// keeps its leading colon when it begins with "~" or a "/" follows anywhere, so
// that splitting it again does not read it as a user or in slash style.
void SplitColons(std::string_view text, std::string_view path, PathElements &out) {
    size_t at = 0;
    while (at < text.size()) {
        size_t nameStart = at + 1;
        if (nameStart < text.size() && text[nameStart] == ':') {
            out.Add("::");
            at = nameStart;
            continue;
        }
        size_t nameEnd = text.find(':', nameStart);
        if (nameEnd == std::string_view::npos) nameEnd = text.size();
        std::string_view name = text.substr(nameStart, nameEnd - nameStart);
        if (name.empty()) {
            if (path == ":") out.Add(":");
        } else if (name[0] == '~' || text.find('/', nameStart) != std::string_view::npos) {
            out.Add(":", name);
        } else {
            out.Add(name);
        }
        at = nameEnd;
    }
}

void SplitColon(std::string_view path, PathElements &out) {
    ColonRoot root = MatchColonRoot(path);
    std::string_view rest = path.substr(root.nameEnd);
    switch (root.kind) {
    case ColonRoot::DotSteps:
        out.Add(":", path);
        break;
    case ColonRoot::TildeColon:
    case ColonRoot::ColonVolume:
        out.Add(root.name, ":");
        SplitColons(rest, path, out);
        break;
    case ColonRoot::TildeSlash:
    case ColonRoot::SlashVolume:
        out.Add(root.name, ":");
        SplitColonSlashes(rest, out);
        break;
    case ColonRoot::None:
        if (path.find(':') != std::string_view::npos) {
            SplitColons(path, path, out);
        } else {
            SplitColonSlashes(path, out);
        }
        break;
    }
}

}  // namespace

void SplitPath(std::string_view path, PathElements &out) {
    switch (qelPlatform) {
    case QEL_PLATFORM_UNIX:
        SplitUnix(path, out);
        break;
    case QEL_PLATFORM_MAC:
        SplitColon(path, out);
        break;
    case QEL_PLATFORM_WINDOWS:
    case QEL_PLATFORM_OS2:
        SplitDrive(path, out);
        break;
    default:
        break;
    }
}

extern "C" void Qel_SplitPath(const char *path, int *countOut, char ***elementsOut) {
    PathElements elements;
    SplitPath(path, elements);
    // One block: count + 1 pointers, then the texts they point at.
    size_t pointerBytes = (elements.count + 1) * sizeof(char *);
    char **block = static_cast<char **>(QelAlloc(pointerBytes + elements.bytes.size()));
    char *text = reinterpret_cast<char *>(block) + pointerBytes;
    std::memcpy(text, elements.bytes.data(), elements.bytes.size());
    for (int i = 0; i < elements.count; i++) {
        block[i] = text;
        text += std::strlen(text) + 1;
    }
    block[elements.count] = nullptr;
    *countOut = elements.count;
    *elementsOut = block;
}
