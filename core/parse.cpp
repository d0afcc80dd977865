// Script parser: one left-to-right pass over a script's text that records its
// commands, words and the pieces of each word (see script.h). The evaluator
// substitutes and runs the result; nothing here has side effects.
#include "core/script.h"

#include "core/nesting.h"
#include "qel.h"
#include "core/core.h"

namespace {

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_';
}

// NUL falls in the command-end class, and the word loops rely on that to stop at the end of the
// text.
int charType(char c) { return QEL_CHAR_TYPE(c); }

// The pieces of one word while it is being parsed; literal bytes collect in `text`
// until a substitution or the end of the word closes them into a Text piece.
struct WordBuilder {
    std::vector<Piece> pieces;
    std::string text;
};

class Parser {
public:
    explicit Parser(CompiledScript &cs)
        : cs_(cs), src_(cs.source.c_str()), end_(static_cast<uint32_t>(cs.source.size())) {}

    uint32_t script(uint32_t pos, bool bracket);
    uint32_t command(uint32_t pos, bool bracket, int maxWords, std::vector<Word> &words);
    uint32_t quoted(WordBuilder &w, uint32_t pos, char terminator);
    uint32_t braced(WordBuilder &w, uint32_t pos);
    uint32_t variable(WordBuilder &w, uint32_t pos);
    Word finishWord(WordBuilder &w);
    bool failed() const { return failed_; }

private:
    uint32_t bare(WordBuilder &w, uint32_t pos, bool bracket);
    uint32_t nested(WordBuilder &w, uint32_t pos);
    uint32_t addToPool(std::string_view text);
    void flushText(WordBuilder &w);
    void addPiece(WordBuilder &w, PieceKind kind, uint32_t text, uint32_t index, uint32_t stop);
    void fail(WordBuilder &w, std::string_view message, uint32_t stop);
    bool endsWord(uint32_t pos) const;
    // True at the end of the text; a NUL byte before it is an ordinary character.
    bool atEnd(uint32_t pos) const { return pos >= end_; }
    bool endsCommand(uint32_t pos) const {
        return charType(src_[pos]) == QEL_CHAR_COMMAND_END && (src_[pos] != '\0' || atEnd(pos));
    }
    char backslash(uint32_t pos, int *count) const;

    CompiledScript &cs_;
    const char *src_;
    uint32_t end_; // length of the text: src_[end_] is the NUL after it
    // Open brackets and array indexes together, because both recurse; neither goes deeper than
    // QEL_MAX_PARSE_DEPTH.
    int depth_ = 0;
    bool failed_ = false; // a parse error ends the parse: nothing after it is read
};

// Returns an offset, not a pointer, because a later append may move the pool. With an empty pool,
// "ab" gets offset 0 and the next string gets 3, after the NUL.
uint32_t Parser::addToPool(std::string_view text) {
    auto offset = static_cast<uint32_t>(cs_.pool.size());
    cs_.pool.append(text);
    cs_.pool.push_back('\0');
    return offset;
}

void Parser::flushText(WordBuilder &w) {
    if (w.text.empty()) return;
    Piece p{PieceKind::Text, addToPool(w.text), static_cast<uint32_t>(w.text.size()), 0, 0};
    w.pieces.push_back(p);
    w.text.clear();
}

// Closes the pending literal text first, so pieces stay in source order: "a$b" gives a Text piece
// "a", then the Variable. The length field stays 0 here, so a name's end is marked by its NUL in
// the pool.
void Parser::addPiece(WordBuilder &w, PieceKind kind, uint32_t text, uint32_t index,
                      uint32_t stop) {
    flushText(w);
    w.pieces.push_back(Piece{kind, text, 0, index, stop});
}

// Records the error as a piece behind whatever the word already holds, and sets the flag that
// makes the enclosing loops unwind. `stop` is the offset to report for the error.
void Parser::fail(WordBuilder &w, std::string_view message, uint32_t stop) {
    addPiece(w, PieceKind::Error, addToPool(message), 0, stop);
    failed_ = true;
}

// Moves the builder's pieces into the shared table and describes them as a Word. `literal` is the
// pool offset of the whole text when the word needs no substitution, and -1 otherwise: "abc" gets
// an offset, while "a$b", with two pieces, gets -1.
Word Parser::finishWord(WordBuilder &w) {
    flushText(w);
    Word word{static_cast<uint32_t>(cs_.pieces.size()), static_cast<uint32_t>(w.pieces.size()),
              -1};
    // An empty word, such as {} or "", has no pieces but is still a literal, so it gets an empty
    // string of its own in the pool.
    if (w.pieces.empty()) {
        word.literal = static_cast<int32_t>(addToPool(""));
    } else if (w.pieces.size() == 1 && w.pieces[0].kind == PieceKind::Text) {
        word.literal = static_cast<int32_t>(w.pieces[0].text);
    }
    cs_.pieces.insert(cs_.pieces.end(), w.pieces.begin(), w.pieces.end());
    return word;
}

// After a closing quote or brace the word must end: white space, a command end
// (even "]" outside brackets) or a backslash-newline.
bool Parser::endsWord(uint32_t pos) const {
    return charType(src_[pos]) == QEL_CHAR_SPACE || endsCommand(pos) ||
           (src_[pos] == '\\' && src_[pos + 1] == '\n');
}

// The backslash sequence at pos: a backslash before a NUL byte of the text stands
// for that byte, as before any other ordinary character.
char Parser::backslash(uint32_t pos, int *count) const {
    if (src_[pos + 1] == '\0' && !atEnd(pos + 1)) {
        *count = 2;
        return '\0';
    }
    return Qel_Backslash(src_ + pos, count);
}

uint32_t Parser::script(uint32_t pos, bool bracket) {
    auto index = static_cast<uint32_t>(cs_.scripts.size());
    cs_.scripts.push_back(ScriptRange{0, 0, pos, pos});
    std::vector<Command> commands;
    int line = 1;
    uint32_t lineCounted = pos;
    // A bracketed script reads on to its "]"; the text's end there is an error.
    while (!failed_ && (bracket ? src_[pos] != ']' : !atEnd(pos))) {
        while (charType(src_[pos]) == QEL_CHAR_SPACE || src_[pos] == ';' || src_[pos] == '\n')
            pos++;
        if (src_[pos] == '#') {
            while (!atEnd(pos)) {
                if (src_[pos] == '\n') {
                    pos++;
                    break;
                }
                int count = 1;
                if (src_[pos] == '\\') backslash(pos, &count);
                pos += count;
            }
            continue;
        }
        Command cmd{0, 0, pos, pos, 0};
        std::vector<Word> words;
        pos = command(pos, bracket, 0, words);
        if (words.empty()) continue;
        for (; lineCounted < cmd.start; lineCounted++)
            if (src_[lineCounted] == '\n') line++;
        cmd.line = line;
        cmd.stop = pos;
        cmd.firstWord = static_cast<uint32_t>(cs_.words.size());
        cmd.wordCount = static_cast<uint32_t>(words.size());
        cs_.words.insert(cs_.words.end(), words.begin(), words.end());
        commands.push_back(cmd);
    }
    ScriptRange &range = cs_.scripts[index];
    range.firstCommand = static_cast<uint32_t>(cs_.commands.size());
    range.commandCount = static_cast<uint32_t>(commands.size());
    range.end = pos;
    cs_.commands.insert(cs_.commands.end(), commands.begin(), commands.end());
    return index;
}

// Parses the words of one command (at most maxWords if it is positive) and returns
// the offset of the character that ended it. After a parse error the last word
// holds the Error piece.
uint32_t Parser::command(uint32_t pos, bool bracket, int maxWords, std::vector<Word> &words) {
    while (maxWords <= 0 || static_cast<int>(words.size()) < maxWords) {
        while (charType(src_[pos]) == QEL_CHAR_SPACE) pos++;
        char c = src_[pos];
        if (c == '\\' && src_[pos + 1] == '\n') {
            int count;
            Qel_Backslash(src_ + pos, &count);
            pos += count;
            continue;
        }
        WordBuilder w;
        if (endsCommand(pos) && (c != ']' || bracket)) {
            if (!atEnd(pos) || !bracket) return pos;
            fail(w, "missing close-bracket", pos);
        } else if (c == '"' || c == '{') {
            pos = c == '"' ? quoted(w, pos + 1, '"') : braced(w, pos + 1);
            if (!failed_ && !endsWord(pos)) {
                fail(w, c == '"' ? "extra characters after close-quote"
                                 : "extra characters after close-brace",
                     pos);
            }
        } else {
            pos = bare(w, pos, bracket);
        }
        words.push_back(finishWord(w));
        if (failed_) return pos;
    }
    return pos;
}

uint32_t Parser::bare(WordBuilder &w, uint32_t pos, bool bracket) {
    while (!failed_) {
        char c = src_[pos];
        switch (charType(c)) {
        case QEL_CHAR_SPACE:
            return pos;
        case QEL_CHAR_COMMAND_END:
            if (endsCommand(pos) && (c != ']' || bracket)) return pos;
            w.text += c;
            pos++;
            break;
        case QEL_CHAR_DOLLAR:
            pos = variable(w, pos);
            break;
        case QEL_CHAR_OPEN_BRACKET:
            pos = nested(w, pos + 1);
            break;
        case QEL_CHAR_BACKSLASH: {
            int count;
            char value = backslash(pos, &count);
            bool newline = src_[pos + 1] == '\n';
            pos += count;
            if (newline) return pos; // backslash-newline ends the word; its space is not kept
            w.text += value;
            break;
        }
        default:
            w.text += c;
            pos++;
        }
    }
    return pos;
}

uint32_t Parser::quoted(WordBuilder &w, uint32_t pos, char terminator) {
    uint32_t open = pos - 1;
    while (!failed_) {
        char c = src_[pos];
        if (c == terminator) return pos + 1;
        switch (c) {
        case '\0': {
            if (!atEnd(pos)) {
                w.text += c;
                pos++;
                break;
            }
            char message[] = "missing  ";
            message[8] = terminator;
            fail(w, std::string_view(message, 9), open);
            break;
        }
        case '$':
            pos = variable(w, pos);
            break;
        case '[':
            pos = nested(w, pos + 1);
            break;
        case '\\': {
            int count;
            w.text += backslash(pos, &count);
            pos += count;
            break;
        }
        default:
            w.text += c;
            pos++;
        }
    }
    return pos;
}

uint32_t Parser::braced(WordBuilder &w, uint32_t pos) {
    uint32_t open = pos - 1;
    int level = 1;
    for (;;) {
        char c = src_[pos];
        if (atEnd(pos)) {
            fail(w, "missing close-brace", open);
            return pos;
        }
        if (c == '\\') {
            int count;
            backslash(pos, &count);
            if (src_[pos + 1] == '\n') {
                w.text += ' ';
            } else {
                w.text.append(src_ + pos, count);
            }
            pos += count;
            continue;
        }
        if (c == '{') {
            level++;
        } else if (c == '}' && --level == 0) {
            return pos + 1;
        }
        w.text += c;
        pos++;
    }
}

uint32_t Parser::variable(WordBuilder &w, uint32_t pos) {
    if (src_[pos + 1] == '{') {
        uint32_t name = pos + 2, end = name;
        while (src_[end] != '}' && !atEnd(end)) end++;
        if (atEnd(end)) {
            fail(w, "missing close-brace for variable name", end);
            return end;
        }
        uint32_t nameOffset = addToPool(std::string_view(src_ + name, end - name));
        addPiece(w, PieceKind::Variable, nameOffset, 0, end + 1);
        return end + 1;
    }
    uint32_t name = pos + 1, end = name;
    while (isNameChar(src_[end])) end++;
    if (end == name) {
        w.text += '$'; // a lone dollar sign stands for itself
        return name;
    }
    uint32_t nameOffset = addToPool(std::string_view(src_ + name, end - name));
    if (src_[end] != '(') {
        addPiece(w, PieceKind::Variable, nameOffset, 0, end);
        return end;
    }
    if (depth_ >= QEL_MAX_PARSE_DEPTH) {
        addPiece(w, PieceKind::DepthLimit, 0, 0, end);
        failed_ = true;
        return end;
    }
    WordBuilder index;
    depth_++;
    uint32_t after = quoted(index, end + 1, ')');
    depth_--;
    Word indexWord = finishWord(index);
    auto wordIndex = static_cast<uint32_t>(cs_.words.size());
    cs_.words.push_back(indexWord);
    addPiece(w, PieceKind::Element, nameOffset, wordIndex, after);
    return after;
}

// Parses the command after an open bracket as a script of its own, and adds a piece that refers to
// it by index.
uint32_t Parser::nested(WordBuilder &w, uint32_t pos) {
    if (depth_ >= QEL_MAX_PARSE_DEPTH) {
        addPiece(w, PieceKind::DepthLimit, 0, 0, pos);
        failed_ = true;
        return pos;
    }
    depth_++;
    uint32_t index = script(pos, true);
    depth_--;
    uint32_t end = cs_.scripts[index].end;
    addPiece(w, PieceKind::Script, 0, index, end);
    // On success `end` is at the "]", which is skipped. After a failure it may be at the final
    // NUL, and one more step would leave the text.
    return failed_ ? end : end + 1;
}

// Copies the text, so the result does not depend on the caller's buffer.
CompiledScript *newScript(std::string_view text, bool bracket) {
    auto *cs = new CompiledScript;
    cs->source.assign(text.data(), text.size());
    cs->bracketTerminated = bracket;
    return cs;
}

CompiledScript *compileScript(std::string_view text, bool bracketTerminated) {
    CompiledScript *cs = newScript(text, bracketTerminated);
    Parser(*cs).script(0, bracketTerminated);
    return cs;
}

CompiledScript *compileFragment(std::string_view text, FragmentKind kind, int terminator,
                                bool bracketTerminated, int maxWords) {
    if (kind == FragmentKind::Script) {
        CompiledScript *cs = compileScript(text, bracketTerminated);
        cs->fragmentEnd = cs->scripts[0].end;
        return cs;
    }
    CompiledScript *cs = newScript(text, bracketTerminated);
    cs->scripts.push_back(ScriptRange{0, 1, 0, 0}); // the fragment's own range comes first
    Parser parser(*cs);
    std::vector<Word> words;
    uint32_t end;
    if (kind == FragmentKind::Words) {
        end = parser.command(0, bracketTerminated, maxWords, words);
    } else {
        WordBuilder w;
        if (kind == FragmentKind::Quoted) {
            end = parser.quoted(w, 0, static_cast<char>(terminator));
        } else if (kind == FragmentKind::Braced) {
            end = parser.braced(w, 0);
        } else {
            end = parser.variable(w, 0);
        }
        words.push_back(parser.finishWord(w));
    }
    Command cmd{static_cast<uint32_t>(cs->words.size()), static_cast<uint32_t>(words.size()), 0,
                end, 1};
    cs->words.insert(cs->words.end(), words.begin(), words.end());
    cs->scripts[0] = ScriptRange{static_cast<uint32_t>(cs->commands.size()), 1, 0, end};
    cs->commands.push_back(cmd);
    cs->fragmentEnd = end;
    return cs;
}

// The stack a parse of `text` may take: each level of nesting opens with a
// bracket or a parenthesis.
size_t parseStack(std::string_view text) {
    return QelParseStack(text, "[(", QEL_MAX_PARSE_DEPTH);
}

}  // namespace

// The parser recurses once per level of nesting, so it runs where the stack has
// room for the deepest level the text could reach, however deep its caller is.
CompiledScript *QelCompileScript(std::string_view text, bool bracketTerminated) {
    CompiledScript *cs;
    QelWithStack(parseStack(text), [&] { cs = compileScript(text, bracketTerminated); });
    return cs;
}

CompiledScript *QelCompileFragment(std::string_view text, FragmentKind kind, int terminator,
                                   bool bracketTerminated, int maxWords) {
    CompiledScript *cs;
    QelWithStack(parseStack(text), [&] {
        cs = compileFragment(text, kind, terminator, bracketTerminated, maxWords);
    });
    return cs;
}

void QelFreeCompiledScript(CompiledScript *script) { delete script; }
