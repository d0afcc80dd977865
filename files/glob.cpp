// The glob command: file-name patterns expanded against the file system, with brace
// alternatives, the wildcards of Qel_StringMatch inside each path element, a leading
// "~user", and the separators of the path syntax in force.
//
// The walk is depth first, so matches come out in the order the patterns and
// directories give them, but it keeps its pending work (the alternatives of a brace
// not yet tried, the subdirectories of a wildcard element not yet entered) on a heap
// stack: neither deep nesting of braces nor a long pattern grows the C stack, and a
// directory is closed before its subdirectories are read.
#include "core/core.h"
#include "files/sysname.h"
#include "files/files.h"
#include "platform/platform.h"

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
constexpr size_t kNone = static_cast<size_t>(-1);

// Work found and not yet done, resumed with the head cut back to headLength.
struct Pending {
    enum Kind { Alternatives, Subdirectories };
    Pending(Kind kind, int headLength) : kind(kind), headLength(headLength) {}

    Kind kind;
    int headLength; // the head when the work was found
    // Alternatives of the braces at open: the element starts at start, and pred is
    // the position before the "{" (kNone when the "{" starts the element). sep is
    // the "{" or "," before the next alternative; last is the final position of
    // the alternative in place (kNone: empty or none yet), with the links it and
    // pred had before.
    size_t start = 0, pred = kNone, open = 0, sep = 0;
    size_t last = kNone, savedLast = 0, savedPred = 0;
    bool inPlace = false;
    // Subdirectories: the pattern after the element, and the directories to enter.
    size_t rest = 0;
    std::vector<std::string> names;
    size_t next = 0;
};

// Expands one pattern. The pattern is kept as its characters linked in order:
// choosing a brace alternative links the character before the "{" to the
// alternative and the alternative's end to what follows the "}", which is undone
// before the next alternative, so an expansion costs no copy of the pattern, and
// the braces and commas are found once, before the walk.
class GlobWalk {
public:
    GlobWalk(Qel_Interp *interp, const char *separators, Qel_DString *head, std::string pattern);

    // Expands the pattern after the head, then everything it leads to.
    int Glob() { return Finish(Tail(0)); }
    // Matches the wildcard element that ends at elementEnd, then goes on as Glob.
    int Match(size_t elementEnd);

private:
    char At(size_t p) const { return p < end_ ? text_[p] : '\0'; }
    size_t Next(size_t p) const { return p < end_ ? next_[p] : end_; }
    bool IsSeparator(char c) const { return c != '\0' && std::strchr(separators_, c); }
    bool DriveSyntax() const {
        return qelPlatform == QEL_PLATFORM_WINDOWS || qelPlatform == QEL_PLATFORM_OS2;
    }
    int HeadLength() const { return Qel_DStringLength(head_); }
    char HeadLast() const { return HeadLength() ? Qel_DStringValue(head_)[HeadLength() - 1] : 0; }
    void Append(const char *text, int length = -1) { Qel_DStringAppend(head_, text, length); }

    int Finish(int code);
    size_t Choose(Pending &work);
    void Unchoose(Pending &work);
    int Tail(size_t at);
    void AddSeparator(int skipped, bool beganWithColon, bool tailEmpty);
    int Files(const std::string &pattern, size_t rest);
    void AddIfExists(bool startedWithSeparator);

    Qel_Interp *interp_;
    const char *separators_;
    Qel_DString *head_;
    std::string text_;          // the pattern
    size_t end_;                // its length, the position after the last character
    std::vector<size_t> next_;  // the position that follows each one now
    std::vector<size_t> close_; // at a "{": its "}", or kNone when unmatched
    std::vector<size_t> sep_;   // at a "{" or a top-level ",": the group's next "," or "}"
    std::vector<Pending> pending_;
};

GlobWalk::GlobWalk(Qel_Interp *interp, const char *separators, Qel_DString *head,
                   std::string pattern)
    : interp_(interp), separators_(separators), head_(head), text_(std::move(pattern)),
      end_(text_.size()), next_(end_), close_(end_, kNone), sep_(end_, kNone) {
    for (size_t i = 0; i < end_; i++) next_[i] = i + 1;
    // Open braces with the last separator seen in each; a backslash makes the next
    // character ordinary.
    std::vector<std::pair<size_t, size_t>> open;
    for (size_t i = 0; i < end_; i++) {
        char c = text_[i];
        if (c == '\\') {
            i++;
        } else if (c == '{') {
            open.emplace_back(i, i);
        } else if (c == ',' && !open.empty()) {
            sep_[open.back().second] = i;
            open.back().second = i;
        } else if (c == '}' && !open.empty()) {
            sep_[open.back().second] = i;
            close_[open.back().first] = i;
            open.pop_back();
        }
    }
}

int GlobWalk::Match(size_t elementEnd) {
    size_t rest = elementEnd;
    if (At(rest) == '\\') rest++;
    if (At(rest) != '\0') rest++;
    return Finish(Files(text_.substr(0, elementEnd), rest));
}

// Puts the alternative after work.sep in place of the braces; returns where the
// tail now starts.
size_t GlobWalk::Choose(Pending &work) {
    size_t from = work.sep, to = sep_[from];
    size_t after = Next(close_[work.open]);
    work.sep = to;
    size_t entry = after;
    work.last = kNone;
    if (to > from + 1) {
        entry = from + 1;
        work.last = to - 1;
        work.savedLast = next_[work.last];
        next_[work.last] = after;
    }
    work.inPlace = true;
    if (work.pred == kNone) return entry;
    work.savedPred = next_[work.pred];
    next_[work.pred] = entry;
    return work.start;
}

void GlobWalk::Unchoose(Pending &work) {
    if (!work.inPlace) return;
    if (work.last != kNone) next_[work.last] = work.savedLast;
    if (work.pred != kNone) next_[work.pred] = work.savedPred;
    work.inPlace = false;
}

int GlobWalk::Finish(int code) {
    while (code == QEL_OK && !pending_.empty()) {
        // A walk over a large tree ends at a time limit's deadline.
        if (QelLimitTimeUp()) return QelLimitFailure(QelAsInterp(interp_));
        Pending &work = pending_.back();
        Qel_DStringSetLength(head_, work.headLength);
        size_t tail;
        if (work.kind == Pending::Alternatives) {
            Unchoose(work);
            if (work.sep == close_[work.open]) {
                pending_.pop_back();
                continue;
            }
            tail = Choose(work);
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
        code = Tail(tail);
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

// Walks the literal elements of the tail at `at` into the head; hands off at the
// first brace or wildcard element, and at the end adds the head if it names a file.
int GlobWalk::Tail(size_t at) {
    std::string element;
    for (;;) {
        size_t level = at;
        int skipped = 0;
        for (;;) {
            if (IsSeparator(At(at))) {
                at = Next(at);
            } else if (At(at) == '\\' && IsSeparator(At(Next(at)))) {
                at = Next(Next(at));
            } else {
                break;
            }
            skipped++;
        }
        AddSeparator(skipped, At(level) == ':', At(at) == '\0');
        element.clear();
        size_t p = at, pred = kNone;
        bool wild = false;
        while (At(p) != '\0' && !IsSeparator(At(p))) {
            char c = At(p);
            if (c == '\\') {
                size_t q = Next(p);
                if (IsSeparator(At(q))) break;
                wild = true;
                element += c;
                pred = p;
                p = q;
                if (At(p) == '\0') break;
                c = At(p); // the escaped character is ordinary
            } else if (c == '{') {
                if (close_[p] == kNone) {
                    Qel_SetResult(interp_, const_cast<char *>("unmatched open-brace in file name"),
                                  QEL_RESULT_STATIC);
                    return QEL_ERROR;
                }
                Pending work(Pending::Alternatives, HeadLength());
                work.start = at;
                work.pred = pred;
                work.open = work.sep = p;
                pending_.push_back(std::move(work));
                return QEL_OK;
            } else if (c == '}') {
                Qel_SetResult(interp_, const_cast<char *>("unmatched close-brace in file name"),
                              QEL_RESULT_STATIC);
                return QEL_ERROR;
            } else if (std::strchr(kWildcards, c)) {
                wild = true;
            }
            element += c;
            pred = p;
            p = Next(p);
        }
        if (wild) {
            size_t rest = p;
            if (At(rest) == '\\') rest = Next(rest);
            if (At(rest) != '\0') rest = Next(rest);
            return Files(element, rest);
        }
        Append(element.data(), static_cast<int>(element.size()));
        if (At(p) != '\0') {
            at = p;
            continue;
        }
        bool startedWithSeparator =
            At(level) == '/' || (At(level) == '\\' && (DriveSyntax() || At(Next(level)) == '/'));
        AddIfExists(startedWithSeparator);
        return QEL_OK;
    }
}

// Matches pattern against the entries of the head's directory: without a rest each
// match is a result, with one each matching subdirectory is queued for the rest.
int GlobWalk::Files(const std::string &pattern, size_t rest) {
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
    Pending work(Pending::Subdirectories, headLength);
    work.rest = rest;
    bool lastElement = At(rest) == '\0';
    while (struct dirent *entry = readdir(stream)) {
        const char *name = entry->d_name;
        if ((name[0] == '.' && !hidden) || !Qel_StringMatch(name, pattern.c_str())) continue;
        if (lastElement) {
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
        name.assign(1, startedWithSeparator ? '/' : '.');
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
    return GlobWalk(interp, separators, head, tail).Glob();
}

int QelMatchFiles(Qel_Interp *interp, const char *separators, Qel_DString *head,
                  const char *pattern, const char *rest) {
    return GlobWalk(interp, separators, head, pattern).Match(rest - pattern);
}

int Qel_GlobCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    bool noComplain = false;
    int first = QelReadSwitches(interp, argc, argv, {{"-nocomplain", &noComplain}});
    if (first < 0) return QEL_ERROR;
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
