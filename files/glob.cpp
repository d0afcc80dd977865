// The glob command: file-name patterns expanded against the file system, with brace
// alternatives, the wildcards of Qel_StringMatch inside each path element, a leading
// "~user", and the separators of the path syntax in force.
//
// The walk is depth first, so matches come out in the order the patterns and
// directories give them, but it keeps its pending work (the alternatives of a brace
// not yet tried, the subdirectories of a wildcard element not yet entered) on a heap
// stack: neither deep nesting of braces nor a long pattern grows the C stack, and a
// directory is closed before its subdirectories are read.
#include "core/usage.h"
#include "files/sysname.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

const char kWildcards[] = "*[]?\\";
const char kNotInUserNames[] = "\\[]*?{}";

// Work found and not yet done, resumed with the head cut back to headLength.
struct Pending {
    enum Kind { Alternatives, Subdirectories };
    Pending(Kind kind, int headLength, std::string rest)
        : kind(kind), headLength(headLength), rest(std::move(rest)) {}

    Kind kind;
    int headLength;                 // the head when the work was found
    std::string rest;               // the pattern after the braces or the element
    std::string prefix;             // Alternatives: the element's text before "{"
    std::string body;               // Alternatives: the text between the braces
    size_t next = 0;                // where the next alternative starts / next name
    std::vector<std::string> names; // Subdirectories: matching directory names
};

class GlobWalk {
public:
    GlobWalk(Qel_Interp *interp, const char *separators, Qel_DString *head)
        : interp_(interp), separators_(separators), head_(head) {}

    // Expands the pattern tail after the head, then everything it leads to.
    int Glob(std::string tail) { return Finish(Tail(std::move(tail))); }
    // Matches one wildcard element in the head's directory, then goes on as Glob.
    int Match(const std::string &pattern, std::string rest) {
        return Finish(Files(pattern, std::move(rest)));
    }

private:
    bool IsSeparator(char c) const { return c != '\0' && std::strchr(separators_, c); }
    bool DriveSyntax() const {
        return qelPlatform == QEL_PLATFORM_WINDOWS || qelPlatform == QEL_PLATFORM_OS2;
    }
    int HeadLength() const { return Qel_DStringLength(head_); }
    char HeadLast() const { return HeadLength() ? Qel_DStringValue(head_)[HeadLength() - 1] : 0; }
    void Append(const char *text, int length = -1) { Qel_DStringAppend(head_, text, length); }

    int Finish(int code);
    int Tail(std::string tail);
    void AddSeparator(int skipped, bool beganWithColon, bool tailEmpty);
    int Braces(const std::string &tail, size_t start, size_t open);
    int Files(const std::string &pattern, std::string rest);
    void AddIfExists(bool startedWithSeparator);

    Qel_Interp *interp_;
    const char *separators_;
    Qel_DString *head_;
    std::vector<Pending> pending_;
};

// Where the alternative of body that starts at `from` ends: the next comma outside
// nested braces, or the end.
size_t AlternativeEnd(const std::string &body, size_t from) {
    int depth = 0;
    for (size_t i = from; i < body.size(); i++) {
        char c = body[i];
        if (c == '\\' && i + 1 < body.size()) {
            i++;
        } else if (c == '{') {
            depth++;
        } else if (c == '}') {
            depth--;
        } else if (c == ',' && depth == 0) {
            return i;
        }
    }
    return body.size();
}

// The "}" that closes the "{" at open, or npos.
size_t MatchingBrace(const std::string &text, size_t open) {
    int depth = 0;
    for (size_t i = open; i < text.size(); i++) {
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            i++;
        } else if (c == '{') {
            depth++;
        } else if (c == '}' && --depth == 0) {
            return i;
        }
    }
    return std::string::npos;
}

int GlobWalk::Finish(int code) {
    while (code == QEL_OK && !pending_.empty()) {
        Pending &work = pending_.back();
        Qel_DStringSetLength(head_, work.headLength);
        std::string tail;
        if (work.kind == Pending::Alternatives) {
            if (work.next > work.body.size()) {
                pending_.pop_back();
                continue;
            }
            size_t end = AlternativeEnd(work.body, work.next);
            tail = work.prefix;
            tail.append(work.body, work.next, end - work.next);
            tail += work.rest;
            work.next = end + 1;
        } else {
            if (work.next == work.names.size()) {
                pending_.pop_back();
                continue;
            }
            const std::string &name = work.names[work.next++];
            Append(name.data(), static_cast<int>(name.size()));
            Append("/", 1);
            tail = work.rest;
        }
        // Tail may add work, which moves `work`: it is not touched after this.
        code = Tail(std::move(tail));
    }
    pending_.clear();
    return code;
}

// Adds the separator that the skipped separators call for, in the syntax in force.
void GlobWalk::AddSeparator(int skipped, bool beganWithColon, bool tailEmpty) {
    int length = HeadLength();
    char last = HeadLast();
    bool needed = !tailEmpty && ((length > 0 && !IsSeparator(last)) || (length == 0 && skipped > 0));
    switch (qelPlatform) {
    case QEL_PLATFORM_MAC:
        if (std::strcmp(separators_, "/") == 0) {
            if ((length == 0 && skipped == 0) || (length > 0 && last != ':')) Append(":");
        } else if (skipped > 0) {
            for (int i = length > 0 && last == ':' ? 1 : 0; i < skipped; i++) Append(":");
        } else if (length > 0 && last != ':') {
            Append(":");
        }
        break;
    case QEL_PLATFORM_WINDOWS:
    case QEL_PLATFORM_OS2:
        if (beganWithColon) {
            Append(":");
            if (skipped > 1) Append("/");
        } else if (needed) {
            Append("/");
            if (length == 0 && skipped > 1) Append("/"); // a "//host" start
        }
        break;
    default:
        if (needed) Append("/");
        break;
    }
}

// Walks the literal elements of tail into the head; hands off at the first brace or
// wildcard element, and at the end adds the head if it names a file.
int GlobWalk::Tail(std::string tail) {
    size_t at = 0;
    for (;;) {
        size_t level = at;
        int skipped = 0;
        for (;;) {
            if (IsSeparator(tail[at])) {
                at++;
            } else if (tail[at] == '\\' && IsSeparator(tail[at + 1])) {
                at += 2;
            } else {
                break;
            }
            skipped++;
        }
        AddSeparator(skipped, tail[level] == ':', at == tail.size());
        size_t end = at;
        bool wild = false;
        while (end < tail.size() && !IsSeparator(tail[end])) {
            char c = tail[end];
            if (c == '\\') {
                if (IsSeparator(tail[end + 1])) break;
                end += end + 1 < tail.size() ? 2 : 1; // the next character is ordinary
                wild = true;
                continue;
            }
            if (c == '{') return Braces(tail, at, end);
            if (c == '}') {
                Qel_SetResult(interp_, const_cast<char *>("unmatched close-brace in file name"),
                              QEL_RESULT_STATIC);
                return QEL_ERROR;
            }
            if (std::strchr(kWildcards, c)) wild = true;
            end++;
        }
        if (wild) {
            size_t rest = end;
            if (rest < tail.size() && tail[rest] == '\\') rest++;
            if (rest < tail.size()) rest++;
            return Files(tail.substr(at, end - at), tail.substr(rest));
        }
        Append(tail.data() + at, static_cast<int>(end - at));
        if (end < tail.size()) {
            at = end;
            continue;
        }
        bool startedWithSeparator = tail[level] == '/' ||
                                    (tail[level] == '\\' && (DriveSyntax() || tail[level + 1] == '/'));
        AddIfExists(startedWithSeparator);
        return QEL_OK;
    }
}

// Queues the alternatives of the braces at open, within the element from start.
int GlobWalk::Braces(const std::string &tail, size_t start, size_t open) {
    size_t close = MatchingBrace(tail, open);
    if (close == std::string::npos) {
        Qel_SetResult(interp_, const_cast<char *>("unmatched open-brace in file name"),
                      QEL_RESULT_STATIC);
        return QEL_ERROR;
    }
    Pending work(Pending::Alternatives, HeadLength(), tail.substr(close + 1));
    work.prefix = tail.substr(start, open - start);
    work.body = tail.substr(open + 1, close - open - 1);
    pending_.push_back(std::move(work));
    return QEL_OK;
}

// Matches pattern against the entries of the head's directory: without a rest each
// match is a result, with one each matching subdirectory is queued for the rest.
int GlobWalk::Files(const std::string &pattern, std::string rest) {
    int headLength = HeadLength();
    SystemName dir;
    dir.TranslateFound(headLength ? Qel_DStringValue(head_) : ".");
    struct stat status;
    if (stat(dir.native(), &status) != 0 || !S_ISDIR(status.st_mode)) return QEL_OK;
    DIR *stream = opendir(dir.native());
    if (stream == nullptr) {
        Qel_ResetResult(interp_);
        const char *message = Qel_PosixError(interp_);
        std::string shown(Qel_DStringValue(head_), headLength);
        if (!shown.empty() && shown.back() == '/') shown.pop_back();
        Qel_AppendResult(interp_, "couldn't read directory \"", shown.c_str(), "\": ", message,
                         (char *)nullptr);
        return QEL_ERROR;
    }
    bool hidden = pattern[0] == '.' || (pattern[0] == '\\' && pattern[1] == '.');
    Pending work(Pending::Subdirectories, headLength, std::move(rest));
    while (struct dirent *entry = readdir(stream)) {
        const char *name = entry->d_name;
        if ((name[0] == '.' && !hidden) || !Qel_StringMatch(name, pattern.c_str())) continue;
        if (work.rest.empty()) {
            Qel_DStringSetLength(head_, headLength);
            Append(name);
            Qel_AppendElement(interp_, Qel_DStringValue(head_));
            continue;
        }
        bool directory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            directory = fstatat(dirfd(stream), name, &status, 0) == 0 && S_ISDIR(status.st_mode);
        }
        if (directory) work.names.push_back(name);
    }
    closedir(stream);
    Qel_DStringSetLength(head_, headLength);
    if (!work.names.empty()) pending_.push_back(std::move(work));
    return QEL_OK;
}

// The end of a pattern: the head is a match if such a file exists.
void GlobWalk::AddIfExists(bool startedWithSeparator) {
    std::string name(Qel_DStringValue(head_), HeadLength());
    if (qelPlatform == QEL_PLATFORM_MAC) {
        if (name.find(':') == std::string::npos) name += ':';
    } else if (name.empty()) {
        name = startedWithSeparator ? "/" : ".";
    }
    SystemName path;
    path.TranslateFound(name.c_str());
    struct stat status;
    if (lstat(path.native(), &status) != 0) return;
    if (qelPlatform == QEL_PLATFORM_MAC) {
        // A single relative name goes out without its leading colon.
        if (name[0] == ':' && name.find(':', 1) == std::string::npos) name.erase(0, 1);
    } else if (DriveSyntax()) {
        for (char &c : name) {
            if (c == '\\') c = '/';
        }
    }
    Qel_AppendElement(interp_, name.c_str());
}

const char *SeparatorsFor(const char *pattern) {
    switch (qelPlatform) {
    case QEL_PLATFORM_MAC:
        return std::strchr(pattern, ':') ? ":" : "/";
    case QEL_PLATFORM_WINDOWS:
    case QEL_PLATFORM_OS2:
        return "/\\:";
    default:
        return "/";
    }
}

// Expands a leading "~user" of name into head; returns where the pattern goes on,
// or null with the message in interp.
const char *ExpandUser(Qel_Interp *interp, const char *name, const char *separators,
                       Qel_DString *head) {
    auto isSeparator = [&](char c) { return c != '\0' && std::strchr(separators, c); };
    const char *end = name + 1;
    while (*end && !isSeparator(*end) && !(*end == '\\' && isSeparator(end[1]))) end++;
    std::string user(name, end - name);
    if (user.find_first_of(kNotInUserNames) != std::string::npos) {
        Qel_SetResult(interp, const_cast<char *>("globbing characters not supported in user names"),
                      QEL_RESULT_STATIC);
        return nullptr;
    }
    Qel_DString home;
    if (Qel_TranslateFileName(interp, user.c_str(), &home) == nullptr) return nullptr;
    // The head is kept in the script's form, with "/" separators.
    if (qelPlatform == QEL_PLATFORM_WINDOWS || qelPlatform == QEL_PLATFORM_OS2) {
        for (char *c = Qel_DStringValue(&home); *c; c++) {
            if (*c == '\\') *c = '/';
        }
    }
    Qel_DStringAppend(head, Qel_DStringValue(&home), Qel_DStringLength(&home));
    Qel_DStringFree(&home);
    return end;
}

}  // namespace

int QelDoGlob(Qel_Interp *interp, const char *separators, Qel_DString *head, const char *tail) {
    return GlobWalk(interp, separators, head).Glob(tail);
}

int QelMatchFiles(Qel_Interp *interp, const char *separators, Qel_DString *head,
                  const char *pattern, const char *rest) {
    std::string element(pattern, rest - pattern);
    if (*rest == '\\') rest++;
    if (*rest != '\0') rest++;
    return GlobWalk(interp, separators, head).Match(element, rest);
}

int Qel_GlobCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    int first = 1;
    bool noComplain = false;
    for (; first < argc && argv[first][0] == '-'; first++) {
        if (std::strcmp(argv[first], "-nocomplain") == 0) {
            noComplain = true;
        } else if (std::strcmp(argv[first], "--") == 0) {
            first++;
            break;
        } else {
            Qel_AppendResult(interp, "bad switch \"", argv[first],
                             "\": must be -nocomplain or --", (char *)nullptr);
            return QEL_ERROR;
        }
    }
    if (first == argc) return QelWrongArgs(interp, argv[0], " ?switches? name ?name ...?");
    // Each name's matches are gathered here, so that a name that fails under
    // -nocomplain costs only its own.
    Qel_DString matches;
    Qel_DStringInit(&matches);
    for (int i = first; i < argc; i++) {
        const char *separators = SeparatorsFor(argv[i]);
        Qel_DString head;
        Qel_DStringInit(&head);
        Qel_ResetResult(interp);
        const char *tail = argv[i][0] == '~' ? ExpandUser(interp, argv[i], separators, &head)
                                             : argv[i];
        int code = tail ? QelDoGlob(interp, separators, &head, tail) : QEL_ERROR;
        Qel_DStringFree(&head);
        if (code != QEL_OK) {
            if (noComplain) continue;
            Qel_DStringFree(&matches);
            return QEL_ERROR;
        }
        if (interp->resultString[0] != '\0') {
            if (Qel_DStringLength(&matches) > 0) Qel_DStringAppend(&matches, " ", 1);
            Qel_DStringAppend(&matches, interp->resultString, -1);
        }
    }
    Qel_ResetResult(interp);
    if (Qel_DStringLength(&matches) > 0 || noComplain) {
        Qel_DStringResult(interp, &matches);
        return QEL_OK;
    }
    Qel_DStringFree(&matches);
    Qel_AppendResult(interp, "no files matched glob pattern", argc - first == 1 ? " \"" : "s \"",
                     (char *)nullptr);
    for (int i = first; i < argc; i++) {
        Qel_AppendResult(interp, i > first ? " " : "", argv[i], (char *)nullptr);
    }
    Qel_AppendResult(interp, "\"", (char *)nullptr);
    return QEL_ERROR;
}
