// The compiler: turns one script of a parsed script into the machine's code. Every
// piece of a word pushes one value; a word of several pieces joins them; a command
// pushes its words and invokes. Literal text becomes values made here, once.
#include "core/machine.h"

#include "core/value.h"

#include <cstring>

namespace {

class ScriptCompiler {
public:
    ScriptCompiler(const CompiledScript &cs, ScriptCode &program) : cs_(cs), program_(program) {}

    void script(uint32_t index) {
        const ScriptRange &range = cs_.scripts[index];
        for (uint32_t c = 0; c < range.commandCount; c++) command(range.firstCommand + c);
        emit(OpCode::End);
    }

private:
    void command(uint32_t index) {
        const Command &cmd = cs_.commands[index];
        emit(OpCode::Begin, index);
        for (uint32_t w = 0; w < cmd.wordCount; w++) word(cs_.words[cmd.firstWord + w]);
        emit(OpCode::Invoke, cmd.wordCount, index);
        popped(cmd.wordCount);
    }

    void word(const Word &word) {
        if (word.literal >= 0) {
            literal(cs_.poolText(word.literal));
            return;
        }
        for (uint32_t i = 0; i < word.pieceCount; i++) piece(word.firstPiece + i);
        if (word.pieceCount > 1) {
            emit(OpCode::Concat, word.pieceCount, word.firstPiece);
            popped(word.pieceCount - 1);
        }
    }

    void piece(uint32_t index) {
        const Piece &piece = cs_.pieces[index];
        switch (piece.kind) {
        case PieceKind::Text:
            literal(cs_.poolText(piece.text));
            return;
        case PieceKind::Variable:
            emit(OpCode::Variable, piece.text, index);
            break;
        case PieceKind::Element: {
            auto indexCode = static_cast<uint32_t>(program_.code.size());
            word(cs_.words[piece.index]);
            emit(OpCode::Element, piece.text, index, indexCode);
            popped(1);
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

    // Literals are read as C strings, as the words handed to commands always were.
    void literal(const char *text) {
        Value *value = QelNewTextValue(text);
        QelHoldValue(value);
        emit(OpCode::Literal, static_cast<uint32_t>(program_.literals.size()));
        program_.literals.push_back(value);
        pushed();
    }

    void emit(OpCode op, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
        program_.code.push_back(Instruction{op, a, b, c});
    }
    void pushed() {
        if (++depth_ > program_.maxStack) program_.maxStack = depth_;
    }
    void popped(uint32_t count) { depth_ -= count; }

    const CompiledScript &cs_;
    ScriptCode &program_;
    uint32_t depth_ = 0;
};

}  // namespace

ScriptCode *QelScriptCodeOf(const CompiledScript *cs, uint32_t index) {
    if (cs->code.empty()) cs->code.resize(cs->scripts.size(), nullptr);
    ScriptCode *&program = cs->code[index];
    if (!program) {
        program = new ScriptCode;
        ScriptCompiler(*cs, *program).script(index);
    }
    return program;
}

void QelFreeScriptCode(ScriptCode *program) {
    for (Value *literal : program->literals) QelReleaseValueHold(literal);
    delete program;
}

CompiledScript::~CompiledScript() {
    for (ScriptCode *script : code) {
        if (script) QelFreeScriptCode(script);
    }
}
