// Completeness scanners: where does a word or a command end, and is a text made of
// complete commands? They only move a pointer (no evaluation, no errors) and treat
// newline as white space. A scan that returns the text's end means "incomplete";
// a NUL byte before the end is an ordinary character.
// The constructs nest (scripts in brackets hold words, words hold quoted parts and
// variable references, indices hold brackets again), and the scanner keeps the
// open ones on a stack of its own rather than the machine stack, so it answers at
// any depth.
#include "core/chars.h"

#include "qel.h"
#include "core/core.h"

#include <cstring>
#include <vector>

namespace {

int backslashLength(const char *p) {
    int count;
    Qel_Backslash(p, &count);
    return count;
}

// The constructs, each a routine that may call the others. A call pushes a frame;
// the callee's answer goes to its caller's frame, which resumes at its `step`.
enum class Scan : uint8_t { Script, Word, Quoted, VarName };

// Where a routine resumes after the routine it called answered.
enum class Step : uint8_t {
    Start,
    ScriptWord,  // Script: the word just taken ended at the answer
    WordQuote,   // Word: the opening quoted part ended at the answer
    WordScript,  // Word: the nested script ended at the answer
    WordVar,     // Word: the variable reference ended at the answer
    QuotedWord,  // Quoted: a word of a bracketed script ended at the answer
    QuotedVar,   // Quoted: the variable reference ended at the answer
    VarIndex,    // VarName: the index ended at the answer
};

struct Frame {
    Scan scan;
    Step step = Step::Start;
    bool nested = false;         // Script, Word: inside brackets
    char terminator = '\0';      // Quoted
    bool commentPossible = true; // Script
    const char *p = nullptr;     // the routine's cursor
};

class Scanner {
public:
    // Scans text ending at end; a NUL byte before it is an ordinary character.
    explicit Scanner(const char *end) : end_(end) {}
    // Runs `first` to its answer.
    const char *run(Frame first);
    // Whether the word that answered last ended at ";".
    bool wordEndedAtSemicolon() const { return semicolon_; }

private:
    bool atEnd(const char *p) const { return p >= end_; }
    void call(Frame frame) { frames_.push_back(frame); }
    // Ends the innermost routine with `answer`; true when it was the outermost.
    bool answer(const char *answer) {
        frames_.pop_back();
        answer_ = answer;
        return frames_.empty();
    }
    bool wordAnswer(const char *last, bool semicolon) {
        semicolon_ = semicolon;
        return answer(last);
    }
    bool script(Frame &f);
    bool word(Frame &f);
    bool wordScan(Frame &f);
    bool quoted(Frame &f);
    bool varName(Frame &f);

    std::vector<Frame> frames_;
    const char *end_;
    const char *answer_ = nullptr;
    bool semicolon_ = false;
};

Frame scriptFrame(const char *p, bool nested) {
    Frame f{Scan::Script};
    f.p = p;
    f.nested = nested;
    return f;
}

Frame wordFrame(const char *p, bool nested) {
    Frame f{Scan::Word};
    f.p = p;
    f.nested = nested;
    return f;
}

Frame quotedFrame(const char *p, char terminator) {
    Frame f{Scan::Quoted};
    f.p = p;
    f.terminator = terminator;
    return f;
}

Frame varFrame(const char *p) {
    Frame f{Scan::VarName};
    f.p = p;
    return f;
}

const char *Scanner::run(Frame first) {
    call(first);
    for (;;) {
        // A routine returns true once it has called another or answered; a copy of
        // its frame is not kept across that, since the stack may grow.
        Frame &f = frames_.back();
        bool outermostDone = false;
        switch (f.scan) {
        case Scan::Script: outermostDone = script(f); break;
        case Scan::Word: outermostDone = word(f); break;
        case Scan::Quoted: outermostDone = quoted(f); break;
        case Scan::VarName: outermostDone = varName(f); break;
        }
        if (outermostDone) return answer_;
    }
}

// Returns the "]" that ends a nested script, the character before the end of a
// top-level script, or the text's end when something is left open.
bool Scanner::script(Frame &f) {
    const char *p = f.p;
    if (f.step == Step::ScriptWord) {
        if (atEnd(answer_)) return answer(answer_);
        f.commentPossible = semicolon_;
        p = answer_ + 1;
    }
    for (;;) {
        while (QelIsSpace(*p)) {
            if (*p == '\n') f.commentPossible = true;
            p++;
        }
        if (!(f.commentPossible && *p == '#')) break;
        for (; !atEnd(p) && *p != '\n'; p++) {
            if (*p != '\\') continue;
            if (p[1] == '\n' && atEnd(p + 2)) return answer(p + 2);
            p += backslashLength(p) - 1;
        }
    }
    if (atEnd(p)) return answer(f.nested ? p : p - 1);
    if (f.nested && *p == ']') return answer(p);
    f.step = Step::ScriptWord;
    f.p = p;
    call(wordFrame(p, f.nested));
    return false;
}

// Returns the last character of the word at or after the cursor, or the text's end.
bool Scanner::word(Frame &f) {
    const char *p = f.p;
    switch (f.step) {
    case Step::Start:
        for (;;) {
            if (QelIsSpace(*p)) {
                p++;
            } else if (p[0] == '\\' && p[1] == '\n') {
                p += 2;
                if (atEnd(p)) return wordAnswer(p, false);
            } else {
                break;
            }
        }
        if (*p == '"') {
            f.step = Step::WordQuote;
            call(quotedFrame(p + 1, '"'));
            return false;
        }
        if (*p == '{') {
            int level = 1;
            for (p++; !atEnd(p) && level > 0; p++) {
                if (*p == '\\') p += backslashLength(p) - 1;
                else if (*p == '{') level++;
                else if (*p == '}') level--;
            }
            if (level > 0) return wordAnswer(p, false);
        }
        f.p = p;
        return wordScan(f);
    case Step::WordQuote:
        if (atEnd(answer_)) return wordAnswer(answer_, false);
        f.p = answer_ + 2;
        return wordScan(f);
    case Step::WordScript:
        if (atEnd(answer_)) return wordAnswer(answer_, false);
        f.p = answer_ + 1;
        return wordScan(f);
    case Step::WordVar:
        f.p = atEnd(answer_) ? answer_ : answer_ + 1;
        return wordScan(f);
    default:
        return wordScan(f);
    }
}

// The rest of a word, after any quoted or braced opening.
bool Scanner::wordScan(Frame &f) {
    const char *p = f.p;
    for (;;) {
        char c = *p;
        if (c == '[') {
            f.step = Step::WordScript;
            call(scriptFrame(p + 1, true));
            return false;
        }
        if (c == '\\') {
            if (p[1] == '\n') return wordAnswer(p - 1, false);
            p += backslashLength(p);
        } else if (c == '$') {
            f.step = Step::WordVar;
            call(varFrame(p));
            return false;
        } else if (c == ';') {
            return wordAnswer(p, true);
        } else if (QelIsSpace(c) || (c == ']' && f.nested)) {
            return wordAnswer(p - 1, false);
        } else if (atEnd(p)) {
            return wordAnswer(f.nested ? p : p - 1, false);
        } else {
            p++;
        }
    }
}

// Returns the character before the terminator, or the text's end. A "[" inside is a
// script read word by word up to its "]".
bool Scanner::quoted(Frame &f) {
    const char *p = f.p;
    bool inBrackets = false;
    switch (f.step) {
    case Step::QuotedWord:
        p = atEnd(answer_) ? answer_ : answer_ + 1;
        inBrackets = true;
        break;
    case Step::QuotedVar:
        p = answer_;
        if (atEnd(p)) return answer(p);
        p++;
        break;
    default:
        break;
    }
    for (;;) {
        if (inBrackets) {
            if (!atEnd(p) && *p != ']') {
                f.step = Step::QuotedWord;
                call(wordFrame(p, true));
                return false;
            }
            if (atEnd(p)) return answer(p);
            inBrackets = false;
            p++;
        }
        if (atEnd(p)) return answer(p);
        if (*p == f.terminator) return answer(p - 1);
        if (*p == '\\') {
            p += backslashLength(p);
        } else if (*p == '[') {
            inBrackets = true;
            p++;
        } else if (*p == '$') {
            f.step = Step::QuotedVar;
            call(varFrame(p));
            return false;
        } else {
            p++;
        }
    }
}

// Returns the last character of the variable reference at the cursor (a "$").
bool Scanner::varName(Frame &f) {
    if (f.step == Step::VarIndex) return answer(atEnd(answer_) ? answer_ : answer_ + 1);
    const char *p = f.p + 1;
    if (*p == '{') {
        while (!atEnd(p) && *p != '}') p++;
        return answer(p);
    }
    const char *name = p;
    while (QelIsNameChar(*p)) p++;
    if (*p == '(' && p != name) {
        f.step = Step::VarIndex;
        call(quotedFrame(p + 1, ')'));
        return false;
    }
    return answer(p - 1);
}

}  // namespace

const char *QelWordEnd(const char *start, int nested, int *semicolonOut) {
    Scanner scanner(start + std::strlen(start));
    const char *last = scanner.run(wordFrame(start, nested != 0));
    if (semicolonOut) *semicolonOut = scanner.wordEndedAtSemicolon();
    return last;
}

int QelCommandCompleteBytes(const char *text, size_t length) {
    if (length == 0) return 1;
    const char *end = text + length;
    return Scanner(end).run(scriptFrame(text, false)) != end;
}

int Qel_CommandComplete(const char *text) { return QelCommandCompleteBytes(text, std::strlen(text)); }
