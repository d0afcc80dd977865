// The compiler: turns the scripts of a parsed script into the machine's code. Every
// piece of a word pushes one value; a word of several pieces joins them; a command
// pushes its words and invokes. Literal text becomes values made here, once. A
// first pass counts what the second writes, so the code takes one block.
#include "core/machine.h"

#include "core/value.h"

#include <cstring>

namespace {

class ScriptCompiler {
public:
    // With code null only counts the instructions, literals and stack.
    ScriptCompiler(const CompiledScript &cs, ScriptCode *code) : cs_(cs), code_(code) {}

    void script(uint32_t index) {
        if (code_) code_->entries[index] = instructions_;
        const ScriptRange &range = cs_.scripts[index];
        for (uint32_t c = 0; c < range.commandCount; c++) command(range.firstCommand + c);
        emit(OpCode::End);
    }

    uint32_t instructions() const { return instructions_; }
    uint32_t literals() const { return literals_; }
    uint32_t maxStack() const { return maxStack_; }

private:
    void command(uint32_t index) {
        const Command &cmd = cs_.commands[index];
        emit(OpCode::Begin, index);
        for (uint32_t w = 0; w < cmd.wordCount; w++) word(cs_.words[cmd.firstWord + w]);
        emit(OpCode::Invoke, cmd.wordCount, index);
        depth_ -= cmd.wordCount;
    }

    void word(const Word &word) {
        if (word.literal >= 0) {
            literal(cs_.literalText(word));
            return;
        }
        for (uint32_t i = 0; i < word.pieceCount; i++) piece(word.firstPiece + i);
        if (word.pieceCount > 1) {
            emit(OpCode::Concat, word.pieceCount, word.firstPiece);
            depth_ -= word.pieceCount - 1;
        }
    }

    void piece(uint32_t index) {
        const Piece &piece = cs_.pieces[index];
        switch (piece.kind) {
        case PieceKind::Text:
            literal({cs_.poolText(piece.text), piece.length});
            return;
        case PieceKind::Variable:
            emit(OpCode::Variable, piece.text, index);
            break;
        case PieceKind::Element: {
            uint32_t indexCode = instructions_;
            word(cs_.words[piece.index]);
            emit(OpCode::Element, piece.text, index, indexCode);
            depth_--;
            break;
        }
        case PieceKind::Script:
            emit(OpCode::Nested, piece.index, index);
            break;
        case PieceKind::Error:
        case PieceKind::DepthLimit:
            emit(OpCode::Fail, index);
            break;
        }
        pushed();
    }

    void literal(std::string_view text) {
        if (code_) {
            Value *value = QelNewValue(text.data(), text.size());
            QelHoldValue(value);
            code_->literals[literals_] = value;
        }
        emit(OpCode::Literal, literals_++);
        pushed();
    }

    void emit(OpCode op, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
        if (code_) code_->code[instructions_] = Instruction{op, a, b, c};
        instructions_++;
    }
    void pushed() {
        if (++depth_ > maxStack_) maxStack_ = depth_;
    }

    const CompiledScript &cs_;
    ScriptCode *code_;
    uint32_t instructions_ = 0;
    uint32_t literals_ = 0;
    uint32_t depth_ = 0;
    uint32_t maxStack_ = 0;
};

// The word count of the script whose code starts at `entry` when it is one command
// of literal words (Begin, Literal..., Invoke, End), else 0.
uint32_t literalCommandWords(const Instruction *entry) {
    if (entry->op != OpCode::Begin) return 0;
    uint32_t words = 0;
    while (entry[words + 1].op == OpCode::Literal) words++;
    const Instruction *invoke = entry + words + 1;
    if (words == 0 || invoke->op != OpCode::Invoke || invoke->a != words) return 0;
    return invoke[1].op == OpCode::End ? words : 0;
}

// Marks each bracketed script that is one command of literal words, which the
// evaluator calls without running its code.
void markLiteralCommands(ScriptCode *code, uint32_t instructions) {
    for (uint32_t i = 0; i < instructions; i++) {
        Instruction &in = code->code[i];
        if (in.op == OpCode::Nested) in.c = literalCommandWords(code->code + code->entries[in.a]);
    }
}

}  // namespace

ScriptCode *QelCompileCode(const CompiledScript *cs) {
    auto scripts = static_cast<uint32_t>(cs->scripts.size());
    ScriptCompiler count(*cs, nullptr);
    for (uint32_t i = 0; i < scripts; i++) count.script(i);
    size_t literalBytes = sizeof(Value *) * count.literals();
    size_t codeBytes = sizeof(Instruction) * count.instructions();
    auto *block = static_cast<char *>(QelAlloc(sizeof(ScriptCode) + literalBytes + codeBytes +
                                               sizeof(uint32_t) * scripts));
    auto *code = reinterpret_cast<ScriptCode *>(block);
    code->literalCount = count.literals();
    code->maxStack = count.maxStack();
    code->literals = reinterpret_cast<Value **>(block + sizeof(ScriptCode));
    code->code = reinterpret_cast<Instruction *>(block + sizeof(ScriptCode) + literalBytes);
    code->entries = reinterpret_cast<uint32_t *>(block + sizeof(ScriptCode) + literalBytes +
                                                 codeBytes);
    ScriptCompiler write(*cs, code);
    for (uint32_t i = 0; i < scripts; i++) write.script(i);
    markLiteralCommands(code, count.instructions());
    return code;
}

void QelFreeScriptCode(ScriptCode *code) {
    for (uint32_t i = 0; i < code->literalCount; i++) QelReleaseValueHold(code->literals[i]);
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
