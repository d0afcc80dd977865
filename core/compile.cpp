// The compiler: turns the scripts of a parsed script into the machine's code. Every
// piece of a word pushes one value; a word of several pieces joins them; a command
// pushes its words and invokes. Literal text becomes values made here, once.
// Control commands of literal words whose names mean a form of built-in are
// compiled into the caller's code: their conditions are tests, their bodies are
// parsed as the commands would parse them and compiled in line between Enter and
// Leave, and jumps join them; the command's generic code follows, for when the name
// means something else by the time the code runs.
#include "core/machine.h"

#include "core/builtins.h"
#include "core/eval.h"
#include "core/globalguess.h"
#include "core/value.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

class ScriptCompiler {
public:
    ScriptCompiler(Interp *ip, const CompiledScript &cs) : ip_(ip), cs_(&cs) {
        contexts_.push_back(nullptr);
    }

    void script(uint32_t index) {
        entries_.push_back(here());
        commands(cs_->scripts[index], false);
        emit(OpCode::End);
    }

    // One command alone: for a loop in a script run once.
    void loneCommand(uint32_t index) {
        entries_.push_back(here());
        command(index, false);
        emit(OpCode::End);
    }

    ScriptCode *finish();

private:
    // The commands of a script; the last one's result is unused when `unusedAtEnd`.
    void commands(const ScriptRange &range, bool unusedAtEnd) {
        for (uint32_t c = 0; c < range.commandCount; c++) {
            command(range.firstCommand + c, c + 1 < range.commandCount || unusedAtEnd);
        }
    }

    // `unused`: nothing reads the command's result (another command follows, whose
    // start clears it, or the body it ends has its result dropped).
    void command(uint32_t index, bool unused) {
        const Command &cmd = cs_->commands[index];
        emit(OpCode::Begin, index);
        QelInlineForm form = formOf(cmd);
        if (form != QEL_INLINE_NONE && inlineControl(index, form, unused)) return;
        for (uint32_t w = 0; w < cmd.wordCount; w++) word(cs_->words[cmd.firstWord + w]);
        if (form == QEL_INLINE_SET || form == QEL_INLINE_INCR || form == QEL_INLINE_EXPR) {
            uint32_t call = emit(OpCode::Call, cmd.wordCount, form | (unused ? kResultUnused : 0));
            if (form != QEL_INLINE_EXPR && namesPlainVariable(cmd)) at(call).global = newGuess();
        } else {
            emit(OpCode::Invoke, cmd.wordCount, index);
        }
        depth_ -= cmd.wordCount;
    }

    // The form the command's literal name means in the interpreter now, if any.
    QelInlineForm formOf(const Command &cmd) const {
        if (cmd.wordCount == 0) return QEL_INLINE_NONE;
        const Word &name = cs_->words[cmd.firstWord];
        if (name.literal < 0) return QEL_INLINE_NONE;
        std::string_view text = cs_->literalText(name);
        if (QelHoldsNul(text.data(), text.size())) return QEL_INLINE_NONE;
        CommandRecord *record = QelFindCommand(ip_, text.data());
        if (!record || !record->valueProcedure) return QEL_INLINE_NONE;
        // Conditions and expressions are evaluated through the expression entries.
        if (!ip_->expressions.evaluate || !ip_->expressions.evaluateBoolean) return QEL_INLINE_NONE;
        return record->inlineForm;
    }

    std::string_view wordText(const Command &cmd, uint32_t w) const {
        return cs_->literalText(cs_->words[cmd.firstWord + w]);
    }
    bool wordIs(const Command &cmd, uint32_t w, std::string_view text) const {
        return wordText(cmd, w) == text;
    }

    // A control command of literal words in line: false, with nothing emitted, when
    // its words do not have the form's shape (the command then reports it).
    bool inlineControl(uint32_t index, QelInlineForm form, bool unused) {
        const Command &cmd = cs_->commands[index];
        if (nesting_ >= QEL_INLINE_DEPTH) return false;
        for (uint32_t w = 0; w < cmd.wordCount; w++) {
            if (cs_->words[cmd.firstWord + w].literal < 0) return false;
        }
        uint32_t n = cmd.wordCount;
        IfShape shape;
        switch (form) {
        case QEL_INLINE_IF:
            if (!ifShape(cmd, &shape)) return false;
            break;
        case QEL_INLINE_WHILE: if (n != 3) return false; break;
        case QEL_INLINE_FOR: if (n != 5) return false; break;
        case QEL_INLINE_CATCH: if (n != 2 && n != 3) return false; break;
        case QEL_INLINE_BREAK:
        case QEL_INLINE_CONTINUE: if (n != 1) return false; break;
        default: return false;
        }
        ScriptArray<uint32_t> words; // each word's literal, for the tests, bodies and generic code
        for (uint32_t w = 0; w < n; w++) words.push_back(literal(wordText(cmd, w)));
        uint32_t formAt = emit(OpCode::Form, form);
        switch (form) {
        case QEL_INLINE_IF: inlineIf(formAt, words, shape, unused); break;
        case QEL_INLINE_WHILE: inlineWhile(formAt, words); break;
        case QEL_INLINE_FOR: inlineFor(formAt, words); break;
        case QEL_INLINE_CATCH: inlineCatch(formAt, words); break;
        default:
            emit(OpCode::Raise, form == QEL_INLINE_BREAK ? QEL_BREAK : QEL_CONTINUE, 0, formAt);
            break;
        }
        uint32_t over = emit(OpCode::Jump);
        at(formAt).b = here();
        for (uint32_t w = 0; w < n; w++) {
            emit(OpCode::Literal, words[w]);
            pushed();
        }
        emit(OpCode::Invoke, n, index);
        depth_ -= n;
        at(over).a = here();
        return true;
    }

    // Where an if's conditions and scripts are among its words.
    struct IfShape {
        uint32_t tests[32]; // word of each condition, then its script's
        uint32_t scripts[32];
        uint32_t count = 0;
        uint32_t otherwise = 0; // word of the else script, or 0
    };

    bool ifShape(const Command &cmd, IfShape *shape) const {
        uint32_t n = cmd.wordCount, w = 1;
        for (;;) {
            if (w >= n || shape->count == 32) return false;
            shape->tests[shape->count] = w++;
            if (w < n && wordIs(cmd, w, "then")) w++;
            if (w >= n) return false;
            shape->scripts[shape->count++] = w++;
            if (w >= n) return true;
            if (!wordIs(cmd, w, "elseif")) break;
            w++;
        }
        if (wordIs(cmd, w, "else") && ++w >= n) return false;
        shape->otherwise = w;
        return true;
    }

    void inlineIf(uint32_t formAt, const ScriptArray<uint32_t> &words, const IfShape &shape,
                  bool unused) {
        ScriptArray<uint32_t> toKept; // the jumps after each script, to the Done keeping its result
        for (uint32_t i = 0; i < shape.count; i++) {
            uint32_t test = emit(OpCode::Test, words[shape.tests[i]], 0, formAt);
            uint32_t region = body(RegionKind::IfBody, formAt, words[shape.scripts[i]], unused);
            toKept.push_back(emit(OpCode::Jump));
            regions_[region].next = toKept.back();
            at(test).b = here();
        }
        uint32_t kept;
        if (shape.otherwise) {
            uint32_t region = body(RegionKind::IfBody, formAt, words[shape.otherwise], unused);
            regions_[region].next = here();
            kept = emit(OpCode::Done, 0, 0, formAt);
        } else {
            emit(OpCode::Done, 1, 0, formAt); // no script ran: the result is reset
            uint32_t past = emit(OpCode::Jump);
            kept = emit(OpCode::Done, 0, 0, formAt);
            at(past).a = here();
        }
        for (uint32_t jump : toKept) at(jump).a = kept;
    }

    void inlineWhile(uint32_t formAt, const ScriptArray<uint32_t> &words) {
        uint32_t top = emit(OpCode::Test, words[1], 0, formAt);
        emit(OpCode::Turn, 0, 0, formAt);
        uint32_t region = body(RegionKind::WhileBody, formAt, words[2], true);
        regions_[region].next = emit(OpCode::Jump, top);
        regions_[region].onContinue = top;
        uint32_t done = emit(OpCode::Done, 1, 0, formAt);
        at(top).b = done;
        regions_[region].onBreak = done;
    }

    void inlineFor(uint32_t formAt, const ScriptArray<uint32_t> &words) {
        uint32_t start = body(RegionKind::ForStart, formAt, words[1], true);
        uint32_t top = emit(OpCode::Test, words[2], 0, formAt);
        regions_[start].next = top;
        emit(OpCode::Turn, 0, 0, formAt);
        uint32_t loop = body(RegionKind::ForBody, formAt, words[4], true);
        uint32_t next = body(RegionKind::ForNext, formAt, words[3], true);
        regions_[loop].next = regions_[loop].onContinue = enters_[next];
        regions_[next].next = emit(OpCode::Jump, top);
        uint32_t done = emit(OpCode::Done, 1, 0, formAt);
        at(top).b = done;
        regions_[loop].onBreak = regions_[next].onBreak = done;
    }

    void inlineCatch(uint32_t formAt, const ScriptArray<uint32_t> &words) {
        bool named = words.size() == 3;
        uint32_t region = body(RegionKind::CatchBody, formAt, words[1], !named);
        regions_[region].next = emit(OpCode::Catch, named ? words[2] : kNoLiteral, 0, formAt);
        emit(OpCode::Done, 0, 0, formAt);
    }

    // Compiles the script held by literals[text] in line as a body of the command
    // at formAt, in a context of its own; returns its region.
    uint32_t body(RegionKind kind, uint32_t formAt, uint32_t text, bool unused) {
        CompiledScript *parsed = QelCompileScript(literalTexts_[text], false);
        parsed->refCount++;
        auto context = static_cast<uint32_t>(contexts_.size());
        contexts_.push_back(parsed);
        auto region = static_cast<uint32_t>(regions_.size());
        regions_.push_back(Region{kind, context, context_, formAt, text, 0, 0, 0});
        enters_.push_back(emit(OpCode::Enter, region));
        const CompiledScript *outer = cs_;
        uint32_t outerContext = context_;
        cs_ = parsed;
        context_ = context;
        nesting_++;
        commands(parsed->scripts[0], unused);
        nesting_--;
        cs_ = outer;
        context_ = outerContext;
        emit(OpCode::Leave, region);
        return region;
    }

    void word(const Word &word) {
        if (word.literal >= 0) {
            emit(OpCode::Literal, literal(cs_->literalText(word)));
            pushed();
            return;
        }
        for (uint32_t i = 0; i < word.pieceCount; i++) piece(word.firstPiece + i);
        if (word.pieceCount > 1) {
            emit(OpCode::Concat, word.pieceCount, word.firstPiece);
            depth_ -= word.pieceCount - 1;
        }
    }

    void piece(uint32_t index) {
        const Piece &piece = cs_->pieces[index];
        switch (piece.kind) {
        case PieceKind::Text:
            emit(OpCode::Literal, literal({cs_->poolText(piece.text), piece.length}));
            break;
        case PieceKind::Variable:
            at(emit(OpCode::Variable, piece.text, index)).global = newGuess();
            break;
        case PieceKind::Element: {
            uint32_t indexCode = here();
            word(cs_->words[piece.index]);
            emit(OpCode::Element, piece.text, index, indexCode);
            depth_--;
            break;
        }
        case PieceKind::Script:
            nestedScript(index);
            break;
        case PieceKind::Error:
        case PieceKind::DepthLimit:
            emit(OpCode::Fail, index);
            break;
        }
        pushed();
    }

    // [expr {...}], one command of a literal name meaning expr and one literal
    // word, is evaluated in line; other scripts run as scripts.
    void nestedScript(uint32_t index) {
        const Piece &piece = cs_->pieces[index];
        const ScriptRange &range = cs_->scripts[piece.index];
        if (range.commandCount == 1) {
            const Command &cmd = cs_->commands[range.firstCommand];
            if (cmd.wordCount == 2 && formOf(cmd) == QEL_INLINE_EXPR &&
                cs_->words[cmd.firstWord + 1].literal >= 0) {
                emit(OpCode::ExprWord, piece.index, literal(wordText(cmd, 1)), index);
                return;
            }
        }
        if (context_ == 0) ownNested_.push_back(here());
        emit(OpCode::Nested, piece.index, index);
    }

    uint32_t literal(std::string_view text) {
        Value *value = QelNewValue(text.data(), text.size());
        QelHoldValue(value);
        literals_.push_back(value);
        literalTexts_.push_back(text);
        return static_cast<uint32_t>(literals_.size() - 1);
    }

    uint32_t emit(OpCode op, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
        code_.push_back(Instruction{op, a, b, c});
        return here() - 1;
    }
    uint32_t here() const { return static_cast<uint32_t>(code_.size()); }
    uint32_t newGuess() { return globalCount_++; }
    // The command's second word is a literal name of a scalar (no element, no NUL).
    bool namesPlainVariable(const Command &cmd) const {
        if (cmd.wordCount < 2) return false;
        const Word &word = cs_->words[cmd.firstWord + 1];
        if (word.literal < 0) return false;
        std::string_view name = cs_->literalText(word);
        return name.find('(') == std::string_view::npos && name.find('\0') == std::string_view::npos;
    }
    Instruction &at(uint32_t i) { return code_[i]; }
    void pushed() {
        if (++depth_ > maxStack_) maxStack_ = depth_;
    }

    Interp *ip_;
    const CompiledScript *cs_; // the parse being compiled: the script's own or a body's
    uint32_t context_ = 0;     // its context
    int nesting_ = 0;          // bodies in line around what is compiled now
    ScriptArray<Instruction> code_;
    ScriptArray<Value *> literals_;
    ScriptArray<std::string_view> literalTexts_; // each literal's bytes, in its parse
    ScriptArray<uint32_t> entries_;
    ScriptArray<CompiledScript *> contexts_;
    ScriptArray<Region> regions_;
    ScriptArray<uint32_t> enters_;    // the Enter of each region
    ScriptArray<uint32_t> ownNested_; // the script's own Nested instructions
    uint32_t depth_ = 0;
    uint32_t maxStack_ = 0;
    uint32_t globalCount_ = 0; // guesses the code's instructions use
};

// The word count of the script whose code starts at `entry` when it is one command
// of literal words (Begin, Literal..., Invoke, End), else 0.
uint32_t literalCommandWords(const Instruction *entry) {
    if (entry->op != OpCode::Begin) return 0;
    uint32_t words = 0;
    while (entry[words + 1].op == OpCode::Literal) words++;
    const Instruction *invoke = entry + words + 1;
    if (words == 0 || (invoke->op != OpCode::Invoke && invoke->op != OpCode::Call) ||
        invoke->a != words) {
        return 0;
    }
    return invoke[1].op == OpCode::End ? words : 0;
}

template <typename T> T *carve(char *&at, size_t count) {
    T *items = reinterpret_cast<T *>(at);
    at += sizeof(T) * count;
    return items;
}

}  // namespace

ScriptCode *ScriptCompiler::finish() {
    size_t bytes = sizeof(ScriptCode) + sizeof(Value *) * literals_.size() +
                   sizeof(CompiledScript *) * contexts_.size() + sizeof(Region) * regions_.size() +
                   sizeof(Instruction) * code_.size() + sizeof(uint32_t) * entries_.size() +
                   sizeof(GlobalGuess) * globalCount_;
    auto *block = static_cast<char *>(QelAlloc(bytes));
    auto *code = reinterpret_cast<ScriptCode *>(block);
    char *at = block + sizeof(ScriptCode);
    code->literalCount = static_cast<uint32_t>(literals_.size());
    code->maxStack = maxStack_;
    code->contextCount = static_cast<uint32_t>(contexts_.size());
    code->literals = carve<Value *>(at, literals_.size());
    code->globals = carve<GlobalGuess>(at, globalCount_);
    code->contexts = carve<CompiledScript *>(at, contexts_.size());
    code->regions = carve<Region>(at, regions_.size());
    code->code = carve<Instruction>(at, code_.size());
    code->entries = carve<uint32_t>(at, entries_.size());
    std::copy(literals_.begin(), literals_.end(), code->literals);
    std::copy(contexts_.begin(), contexts_.end(), code->contexts);
    std::copy(regions_.begin(), regions_.end(), code->regions);
    std::copy(code_.begin(), code_.end(), code->code);
    std::copy(entries_.begin(), entries_.end(), code->entries);
    std::uninitialized_fill_n(code->globals, globalCount_, GlobalGuess{});
    // Bracketed scripts of the script's own that are one command of literal words
    // are called without running their code.
    for (uint32_t i : ownNested_) {
        Instruction &in = code->code[i];
        in.c = literalCommandWords(code->code + code->entries[in.a]);
    }
    return code;
}

ScriptCode *QelCompileCode(Interp *ip, const CompiledScript *cs) {
    ScriptCompiler compiler(ip, *cs);
    for (uint32_t i = 0; i < cs->scripts.size(); i++) compiler.script(i);
    return compiler.finish();
}

ScriptCode *QelCompileLoop(Interp *ip, const CompiledScript *cs, uint32_t command) {
    ScriptCompiler compiler(ip, *cs);
    compiler.loneCommand(command);
    return compiler.finish();
}

void QelFreeScriptCode(ScriptCode *code) {
    for (uint32_t i = 0; i < code->literalCount; i++) QelReleaseValueHold(code->literals[i]);
    for (uint32_t i = 1; i < code->contextCount; i++) {
        if (--code->contexts[i]->refCount == 0) QelFreeCompiledScript(code->contexts[i]);
    }
    QelFree(code);
}

CompiledScript::~CompiledScript() {
    if (code) QelFreeScriptCode(code);
}

namespace {

bool writesVariable(const char *command) {
    static const char *const writers[] = {"set", "incr", "append", "lappend"};
    for (const char *writer : writers) {
        if (std::strcmp(command, writer) == 0) return true;
    }
    return false;
}

void addName(ScriptArray<const char *> *names, const char *name) {
    if (name[0] == '\0' || std::strchr(name, '(')) return;
    for (const char *known : *names) {
        if (std::strcmp(known, name) == 0) return;
    }
    names->push_back(name);
}

}  // namespace

void QelBodyVariableNames(const CompiledScript *body, ScriptArray<const char *> *names) {
    // Every Variable piece is a reference; pieces are in source order.
    for (const Piece &piece : body->pieces) {
        if (piece.kind == PieceKind::Variable) addName(names, body->poolText(piece.text));
    }
    for (const Command &cmd : body->commands) {
        const Word *words = body->words.data() + cmd.firstWord;
        if (cmd.wordCount >= 2 && words[0].literal >= 0 && words[1].literal >= 0 &&
            writesVariable(body->poolText(words[0].literal))) {
            addName(names, body->poolText(words[1].literal));
        }
    }
}
