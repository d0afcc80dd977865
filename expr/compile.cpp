// The expression compiler: a one-token-lookahead lexer and a precedence-climbing
// parser that follow the evaluator's reading of the text step by step, emitting
// code instead of computing. Operands that are variable references, bracketed
// scripts, quoted or braced words are parsed by the script parser as fragments.
// Where the reading stops with an error, an Error instruction goes at that point
// and compiling ends: nothing after it can run.
#include "expr/code.h"
#include "expr/exec.h"
#include "expr/operand.h"

#include "core/core.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

enum Token : uint8_t {
    TOK_VALUE = 0,
    TOK_OPEN_PAREN = 1,
    TOK_CLOSE_PAREN = 2,
    TOK_COMMA = 3,
    TOK_END = 4,
    TOK_UNKNOWN = 5,
    // 8 to 31 are the operators of code.h.
};

constexpr int kPrecedence[32] = {
    0,  0,  0,  0,  0,  0,  0, 0, // value, ( ) , end, unknown, 6, 7
    12, 12, 12,                   // * / %
    11, 11,                       // + -
    10, 10,                       // << >>
    9,  9,  9,  9,                // < > <= >=
    8,  8,                        // == !=
    7,  6,  5,                    // & ^ |
    4,  3,                        // && ||
    2,  1,                        // ? :
    13, 13, 13, 13,               // unary - + ! ~
};

// Parentheses, unary operators, conditional branches and function arguments
// nested deeper than this end the expression with an error instead of
// exhausting the machine stack.
constexpr int kMaxNesting = 1000;

// Fragments are parsed from a prefix of the remaining text that doubles until the
// construct ends well inside it, so long expressions are not copied once per operand.
constexpr size_t kFirstFragmentView = 256;

bool isNameChar(char c) { return QelIsAlpha(c) || QelIsDigit(c) || c == '_'; }

bool integersOnly(const CompiledExpr &expr);

bool hasParseError(const CompiledScript &cs) {
    for (const Piece &piece : cs.pieces) {
        if (piece.kind == PieceKind::Error || piece.kind == PieceKind::DepthLimit) return true;
    }
    return false;
}

class Compiler {
public:
    explicit Compiler(CompiledExpr &out) : out_(out), text_(out.source.c_str()) {}
    void compile();

private:
    bool expression(int limit, bool loneCheck);
    bool nextToken();
    std::optional<bool> number(const char *p);
    bool fragment(FragmentKind kind, uint32_t start);
    bool literal(std::string_view text);
    bool call();

    void emit(Op op, uint8_t aux, uint32_t arg, int stackEffect);
    void pushConst(Op op, const Operand &value);
    void emitBinary(uint8_t op);
    uint32_t addToPool(std::string_view text);
    uint32_t addError(const CompiledError &error);
    uint32_t messageError(std::string_view message);
    uint32_t syntaxError();
    bool fail(uint32_t error);
    bool failSyntax() { return fail(syntaxError()); }

    CompiledExpr &out_;
    const char *text_;
    uint32_t pos_ = 0;  // where the next token starts
    int token_ = TOK_END;
    int depth_ = 0;
    int height_ = 0;    // values on the stack after the code emitted so far
};

void Compiler::emit(Op op, uint8_t aux, uint32_t arg, int stackEffect) {
    out_.code.push_back(Instr{op, aux, arg});
    height_ += stackEffect;
    if (height_ > static_cast<int>(out_.maxStack)) out_.maxStack = static_cast<uint32_t>(height_);
}

void Compiler::pushConst(Op op, const Operand &value) {
    emit(op, 0, static_cast<uint32_t>(out_.consts.size()), 1);
    out_.consts.push_back(value);
}

// A binary operator. One whose right operand is an integer written in the text takes
// it straight from the constants, without a push: most right operands are.
void Compiler::emitBinary(uint8_t op) {
    Instr &last = out_.code.back();
    if (last.op == Op::Const && out_.consts[last.arg].kind == OperandKind::Int) {
        last = Instr{Op::BinaryConst, op, last.arg};
        height_--;
        return;
    }
    emit(Op::Binary, op, 0, -1);
}

uint32_t Compiler::addToPool(std::string_view text) {
    auto offset = static_cast<uint32_t>(out_.pool.size());
    out_.pool.append(text);
    out_.pool.push_back('\0');
    return offset;
}

uint32_t Compiler::addError(const CompiledError &error) {
    out_.errors.push_back(error);
    return static_cast<uint32_t>(out_.errors.size() - 1);
}

uint32_t Compiler::messageError(std::string_view message) {
    return addError(CompiledError{CompiledError::Kind::Message, false, addToPool(message), 0, 0});
}

bool Compiler::fail(uint32_t error) {
    emit(Op::Error, 0, error, 0);
    return false;
}

uint32_t Compiler::syntaxError() {
    if (out_.syntaxError < 0) {
        std::string message = "syntax error in expression \"" + out_.source + "\"";
        out_.syntaxError = static_cast<int32_t>(messageError(message));
    }
    return static_cast<uint32_t>(out_.syntaxError);
}

void Compiler::compile() {
    bool live = expression(-1, false);
    if (live && token_ != TOK_END) live = failSyntax();
    emit(live ? Op::End : Op::Halt, 0, 0, 0);
    out_.integersOnly = integersOnly(out_);
    const std::vector<Instr> &code = out_.code;
    out_.scalarWithConstant = out_.integersOnly && code.size() == 3 &&
                              code[0].op == Op::FetchScalar && code[1].op == Op::BinaryConst;
}

// True when every step can run on integers alone: integer constants, scalar
// variables and the operators, whose stack (with one more value for each ?:, as
// QelRunIntegers keeps both branches) fits its own.
bool integersOnly(const CompiledExpr &expr) {
    uint32_t conditionals = 0;
    for (const Instr &in : expr.code) {
        switch (in.op) {
        case Op::Const:
            if (expr.consts[in.arg].kind != OperandKind::Int) return false;
            break;
        case Op::Binary:
            if (in.aux == OP_COLON) return false;
            break;
        case Op::CondElse:
            conditionals++;
            break;
        case Op::FetchScalar: case Op::Unary: case Op::BinaryConst: case Op::LogicTest:
        case Op::LogicEnd: case Op::CondTest: case Op::CondEnd: case Op::End:
            break;
        default:
            return false;
        }
    }
    return expr.maxStack + conditionals <= QEL_INTEGER_STACK;
}

// Reads the operators whose precedence exceeds `limit`, leaving their value on the
// stack and the token that ended them in token_. loneCheck marks the first argument
// of a function call, where a function without arguments wants ")" instead.
bool Compiler::expression(int limit, bool loneCheck) {
    struct DepthGuard {
        int &depth;
        explicit DepthGuard(int &d) : depth(++d) {}
        ~DepthGuard() { --depth; }
    } guard(depth_);
    if (depth_ > kMaxNesting) return fail(messageError("expression nested too deeply"));

    if (!nextToken()) return false;
    if (loneCheck) emit(Op::CallLoneCheck, 0, token_ == TOK_VALUE ? 1 : 0, 0);
    if (token_ == TOK_OPEN_PAREN) {
        if (!expression(-1, false)) return false;
        if (token_ != TOK_CLOSE_PAREN) {
            return fail(messageError("unmatched parentheses in expression \"" + out_.source + "\""));
        }
        if (!nextToken()) return false;
    } else if (token_ == OP_MINUS || token_ == OP_PLUS || token_ == OP_NOT ||
               token_ == OP_BIT_NOT) {
        int op = token_ == OP_MINUS ? OP_UNARY_MINUS : token_ == OP_PLUS ? OP_UNARY_PLUS : token_;
        if (!expression(kPrecedence[op], false)) return false;
        emit(Op::Unary, static_cast<uint8_t>(op), 0, 0);
    } else if (token_ != TOK_VALUE) {
        return failSyntax();
    } else if (!nextToken()) {
        return false;
    }

    for (;;) {
        int op = token_;
        if (op == TOK_CLOSE_PAREN || op == TOK_COMMA || op == TOK_END) return true;
        if (op < OP_MULT || op > OP_COLON) return failSyntax();
        if (kPrecedence[op] <= limit) return true;
        auto aux = static_cast<uint8_t>(op);
        if (op == OP_AND || op == OP_OR) {
            emit(Op::LogicTest, aux, 0, 0);
            if (!expression(kPrecedence[op], false)) return false;
            emit(Op::LogicEnd, aux, 0, -1);
        } else if (op == OP_QUESTY) {
            emit(Op::CondTest, 0, 0, 0);
            if (!expression(kPrecedence[OP_QUESTY] - 1, false)) return false;
            if (token_ != OP_COLON) return failSyntax();
            emit(Op::CondElse, 0, 0, -1);
            if (!expression(kPrecedence[OP_QUESTY] - 1, false)) return false;
            emit(Op::CondEnd, 0, 0, -1);
        } else {
            if (!expression(kPrecedence[op], false)) return false;
            emitBinary(aux);
        }
    }
}

// Reads one token into token_; a value token also emits the code that pushes it.
// Returns false when that code always fails.
bool Compiler::nextToken() {
    while (QelIsSpace(text_[pos_])) pos_++;
    const char *p = text_ + pos_;
    if (pos_ >= out_.source.size()) { // a NUL before the end is an unknown token
        token_ = TOK_END;
        return true;
    }
    if (*p != '+' && *p != '-') {
        if (std::optional<bool> live = number(p)) return *live;
    }
    pos_++;
    // The token of a character that may be doubled or followed by "=".
    auto two = [&](char second, int ifTwo, int ifOne) {
        if (p[1] != second) return ifOne;
        pos_++;
        return ifTwo;
    };
    switch (*p) {
    case '$': return fragment(FragmentKind::Variable, pos_ - 1);
    case '[': return fragment(FragmentKind::Script, pos_);
    case '"': return fragment(FragmentKind::Quoted, pos_);
    case '{': return fragment(FragmentKind::Braced, pos_);
    case '(': token_ = TOK_OPEN_PAREN; break;
    case ')': token_ = TOK_CLOSE_PAREN; break;
    case ',': token_ = TOK_COMMA; break;
    case '*': token_ = OP_MULT; break;
    case '/': token_ = OP_DIVIDE; break;
    case '%': token_ = OP_MOD; break;
    case '+': token_ = OP_PLUS; break;
    case '-': token_ = OP_MINUS; break;
    case '^': token_ = OP_BIT_XOR; break;
    case '~': token_ = OP_BIT_NOT; break;
    case '?': token_ = OP_QUESTY; break;
    case ':': token_ = OP_COLON; break;
    case '<': token_ = p[1] == '<' ? two('<', OP_LEFT_SHIFT, 0) : two('=', OP_LEQ, OP_LESS); break;
    case '>': token_ = p[1] == '>' ? two('>', OP_RIGHT_SHIFT, 0) : two('=', OP_GEQ, OP_GREATER); break;
    case '=': token_ = two('=', OP_EQUAL, TOK_UNKNOWN); break;
    case '!': token_ = two('=', OP_NEQ, OP_NOT); break;
    case '&': token_ = two('&', OP_AND, OP_BIT_AND); break;
    case '|': token_ = two('|', OP_OR, OP_BIT_OR); break;
    default:
        if (QelIsAlpha(*p)) {
            pos_--;
            return call();
        }
        token_ = TOK_UNKNOWN;
    }
    return true;
}

// A number at p: an integer if the text looks like one, else whatever strtod reads.
// Empty when there is none; else whether the code that pushes it can succeed.
std::optional<bool> Compiler::number(const char *p) {
    if (QelLooksLikeInteger(p)) {
        uint32_t value;
        bool overflow;
        const char *end = QelParseUnsigned32(p, 0, &value, &overflow);
        pos_ = static_cast<uint32_t>(end - text_);
        token_ = TOK_VALUE;
        if (overflow) return fail(addError(CompiledError{CompiledError::Kind::IntegerTooLarge, false, 0, 0, 0}));
        pushConst(Op::Const, Operand::ofInt(static_cast<int32_t>(value)));
        return true;
    }
    errno = 0;
    char *end;
    double value = std::strtod(p, &end);
    if (end == p) return std::nullopt;
    pos_ = static_cast<uint32_t>(end - text_);
    token_ = TOK_VALUE;
    if (errno != 0) {
        return fail(addError(CompiledError{CompiledError::Kind::Float, false, 0, errno, value}));
    }
    pushConst(Op::Const, Operand::ofDouble(value));
    return true;
}

// An operand that the script parser reads: `start` is the "$" of a variable
// reference, or the character after "[", a double quote or "{".
bool Compiler::fragment(FragmentKind kind, uint32_t start) {
    std::string_view rest(text_ + start, out_.source.size() - start);
    bool bracket = kind == FragmentKind::Script;
    CompiledScript *cs;
    for (size_t size = kFirstFragmentView;; size *= 2) {
        bool whole = size >= rest.size();
        std::string_view view = whole ? rest : rest.substr(0, size);
        cs = QelCompileFragment(view, kind, '"', bracket, 0);
        // The parser looks a character or two ahead: the construct must end well
        // before the cut to read the same as in the whole text.
        if (whole || cs->fragmentEnd + 4 <= view.size()) break;
        QelFreeCompiledScript(cs);
    }
    token_ = TOK_VALUE;
    uint32_t end = start + cs->fragmentEnd;
    pos_ = bracket ? end + 1 : end;
    bool failed = hasParseError(*cs);
    if (bracket) {
        // A bracketed script may hold no command at all (an empty operand).
        emit(Op::FetchScript, 0, static_cast<uint32_t>(out_.fragments.size()), 1);
        out_.fragments.push_back(Fragment{cs, nullptr, nullptr, {}, {}});
    } else {
        const Word &word = cs->words[cs->fragmentCommand().firstWord];
        if (kind != FragmentKind::Variable && word.literal >= 0 && !failed) {
            bool live = literal(cs->literalText(word));
            QelFreeCompiledScript(cs);
            return live;
        }
        const Piece *piece = word.pieceCount ? &cs->pieces[word.firstPiece] : nullptr;
        Op op = kind != FragmentKind::Variable ? Op::FetchWord
                : word.literal < 0 && piece && piece->kind == PieceKind::Variable ? Op::FetchScalar
                                                                                  : Op::FetchVar;
        emit(op, 0, static_cast<uint32_t>(out_.fragments.size()), 1);
        out_.fragments.push_back(Fragment{cs, &word, piece, {}, {}});
    }
    // An operand that cannot all be parsed still runs up to its parse error, and the
    // scripts in it (the operand's own, or those of a word or an index) run up to
    // their first failing command, or to a return, break or continue before it,
    // which ends the expression with that code. Nothing after the error was
    // compiled: the program ends there.
    if (failed) emit(Op::End, 0, 0, 0);
    return !failed;
}

// A quoted or braced word without substitutions: classified once, here. A string
// is kept as a value the compiled form holds.
bool Compiler::literal(std::string_view text) {
    Operand value;
    ReadingError error;
    if (!QelClassifyBytes(text.data(), text.size(), &value, &error)) {
        if (error.reading == Reading::IntegerTooLarge) {
            return fail(addError(CompiledError{CompiledError::Kind::IntegerTooLarge, true, 0, 0, 0}));
        }
        return fail(addError(CompiledError{CompiledError::Kind::Float, true, 0, error.errnoValue,
                                           error.floatValue}));
    }
    if (value.kind == OperandKind::String) {
        value.value = QelNewStringOperand(text.data(), text.size());
        QelHoldValue(value.value);
    }
    pushConst(Op::ConstReset, value);
    return true;
}

// A math function call at pos_ (on its first letter). The arguments are compiled
// as written, up to the most any function takes; the call checks them against the
// function it finds when it runs.
bool Compiler::call() {
    uint32_t start = pos_;
    while (isNameChar(text_[pos_])) pos_++;
    uint32_t name = addToPool(std::string_view(text_ + start, pos_ - start));
    if (!nextToken()) return false;
    if (token_ != TOK_OPEN_PAREN) return failSyntax();
    syntaxError(); // the checks of the call may raise it
    auto site = static_cast<uint32_t>(out_.sites.size());
    out_.sites.push_back(CallSite{name, false, 0, {}});
    emit(Op::CallBegin, 0, site, 1);

    uint32_t after = pos_;
    while (QelIsSpace(text_[after])) after++;
    if (text_[after] == ')') {
        pos_ = after + 1;
        out_.sites[site].empty = true;
        emit(Op::CallEnd, 0, site, 0);
        token_ = TOK_VALUE;
        return true;
    }
    int count = 0;
    for (;;) {
        if (!expression(-1, count == 0)) return false;
        uint8_t terminator = token_ == TOK_CLOSE_PAREN ? kTerminatorClose
                             : token_ == TOK_COMMA     ? kTerminatorComma
                                                       : kTerminatorEnd;
        out_.sites[site].terminators[count++] = terminator;
        out_.sites[site].argCount = static_cast<uint8_t>(count);
        emit(Op::CallArg, static_cast<uint8_t>(count), site, 0);
        if (terminator == kTerminatorClose) break;
        // The argument check always fails here: after the end of the text, or after
        // more arguments than any function takes.
        if (terminator == kTerminatorEnd || count == QEL_MAX_MATH_ARGS) return false;
    }
    emit(Op::CallEnd, 0, site, -count);
    token_ = TOK_VALUE;
    return true;
}

}  // namespace

CompiledExpr::~CompiledExpr() {
    for (const Fragment &fragment : fragments) QelFreeCompiledScript(fragment.script);
    for (const Operand &constant : consts) {
        if (constant.kind == OperandKind::String) QelReleaseValueHold(constant.value);
    }
}

// The compiler recurses once per parenthesis, unary operator or conditional, so
// it runs where the stack has room for as many levels as the text could reach.
CompiledExpr *QelCompileExpr(std::string_view text) {
    auto *expr = new CompiledExpr;
    expr->source.assign(text.data(), text.size());
    QelWithStack(QelParseStack(text, "(-+!~?", kMaxNesting), [&] { Compiler(*expr).compile(); });
    return expr;
}
