// Root recognisers of the drive and colon path syntaxes (see pathroots.h). Each
// alternative of the patterns is tried in the patterns' order; where a greedy run is
// followed by something it cannot contain, the run's end is forced, which is why a
// single left-to-right scan decides every alternative.
#include "files/pathroots.h"

namespace {

size_t SkipDriveSeparators(std::string_view path, size_t at) {
    while (at < path.size() && QelIsDriveSeparator(path[at])) at++;
    return at;
}

size_t SkipDriveName(std::string_view path, size_t at) {
    while (at < path.size() && !QelIsDriveSeparator(path[at])) at++;
    return at;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// [/\\][/\\]+([^/\\]+)[/\\]+([^/\\]+), starting at the first separator.
bool MatchShare(std::string_view path, DriveRoot &root) {
    if (path.size() < 2 || !QelIsDriveSeparator(path[0]) || !QelIsDriveSeparator(path[1])) {
        return false;
    }
    size_t hostStart = SkipDriveSeparators(path, 2);
    size_t hostEnd = SkipDriveName(path, hostStart);
    if (hostEnd == hostStart || hostEnd == path.size()) return false;
    size_t shareStart = SkipDriveSeparators(path, hostEnd);
    size_t shareEnd = SkipDriveName(path, shareStart);
    if (shareEnd == shareStart) return false;
    root.kind = DriveRoot::Share;
    root.host = path.substr(hostStart, hostEnd - hostStart);
    root.share = path.substr(shareStart, shareEnd - shareStart);
    root.end = shareEnd;
    return true;
}

// /+([.][.]?/+)*([.][.]?)?$ : every run between slashes is "." or "..".
bool OnlyDotSteps(std::string_view path) {
    if (path.empty() || path[0] != '/') return false;
    size_t at = 0;
    while (at < path.size()) {
        if (path[at] == '/') {
            at++;
            continue;
        }
        size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        std::string_view step = path.substr(at, end - at);
        if (step != "." && step != "..") return false;
        at = end;
    }
    return true;
}

// /+([.][.]?/+)*([^:/]+)(/[^:]*)?$ for a path without colons that is not only dot
// steps: the dot steps each end in a slash, so the name is the first other run.
void MatchSlashVolume(std::string_view path, ColonRoot &root) {
    size_t at = 0;
    for (;;) {
        while (at < path.size() && path[at] == '/') at++;
        size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        std::string_view run = path.substr(at, end - at);
        if (run != "." && run != "..") {
            root.kind = ColonRoot::SlashVolume;
            root.name = run;
            root.nameEnd = end;
            return;
        }
        at = end;
    }
}

}  // namespace

DriveRoot MatchDriveRoot(std::string_view path) {
    DriveRoot root;
    if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':') {
        root.kind = DriveRoot::Drive;
        root.drive = path.substr(0, 2);
        root.end = 2;
    } else if (!MatchShare(path, root)) {
        if (path.empty() || !QelIsDriveSeparator(path[0])) return root;
        root.kind = DriveRoot::Separator;
        root.end = 1;
    }
    size_t afterSeparators = SkipDriveSeparators(path, root.end);
    root.separatorFollows = afterSeparators > root.end;
    root.end = afterSeparators;
    return root;
}

ColonRoot MatchColonRoot(std::string_view path) {
    ColonRoot root;
    if (path.empty()) return root;
    size_t firstColon = path.find(':');
    bool hasColon = firstColon != std::string_view::npos;
    if (path[0] == '/') {
        if (OnlyDotSteps(path)) {
            root.kind = ColonRoot::DotSteps;
            return root;
        }
        if (!hasColon) {
            MatchSlashVolume(path, root);
            return root;
        }
    } else if (path[0] == '~') {
        // (~[^:/]*)(/[^:]*)? needs a colon-free path; otherwise (~[^:]*)(:.*)?.
        size_t end = hasColon ? firstColon : path.find('/');
        if (end == std::string_view::npos) end = path.size();
        root.kind = hasColon ? ColonRoot::TildeColon : ColonRoot::TildeSlash;
        root.name = path.substr(0, end);
        root.nameEnd = end;
        return root;
    }
    if (hasColon && firstColon > 0) {
        root.kind = ColonRoot::ColonVolume;
        root.name = path.substr(0, firstColon);
        root.nameEnd = firstColon;
    }
    return root;
}
