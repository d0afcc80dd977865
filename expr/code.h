// The compiled form of an expression. The compiler (compile.cpp) parses the text
// once, left to right, exactly as the evaluator would read it, and emits postfix
// code for a small stack machine (exec.cpp). The code keeps the order in which
// operands are fetched and errors are found, so running it has the same effects
// as evaluating the text directly: a syntax error that the parser meets after a
// side-effecting operand becomes an Error instruction placed after that operand.
#pragma once

#include "core/core.h"
#include "core/globalguess.h"

#include <cstdint>
#include <string>
#include <vector>

struct MathFunction;

// Operand kinds, and the two kinds of control slots the machine keeps on its stack.
enum class OperandKind : uint8_t { Int, Double, String, Frame };

// One operand. A string is a value whose text is made, held by the compiled form
// (a literal) or by the evaluation (HeldValues), so an operand never owns storage.
struct Operand {
    OperandKind kind;
    uint8_t mark; // control slots: 1 while this construct holds a skipEvaluation level
    int32_t i;    // Int; Frame: the argument count of the function called
    union {
        double d;                   // Double
        Value *value;               // String
        const MathFunction *function; // Frame
    };

    static Operand ofInt(int32_t v) {
        Operand x{OperandKind::Int, 0, v, {}};
        x.d = 0;
        return x;
    }
    static Operand ofDouble(double v) {
        Operand x{OperandKind::Double, 0, 0, {}};
        x.d = v;
        return x;
    }
    static Operand ofString(Value *v) {
        Operand x{OperandKind::String, 0, 0, {}};
        x.value = v;
        return x;
    }
};

// Operators, numbered as the token kinds that name them in messages.
enum Operator : uint8_t {
    OP_MULT = 8, OP_DIVIDE, OP_MOD, OP_PLUS, OP_MINUS, OP_LEFT_SHIFT, OP_RIGHT_SHIFT,
    OP_LESS, OP_GREATER, OP_LEQ, OP_GEQ, OP_EQUAL, OP_NEQ, OP_BIT_AND, OP_BIT_XOR,
    OP_BIT_OR, OP_AND, OP_OR, OP_QUESTY, OP_COLON,
    OP_UNARY_MINUS, OP_UNARY_PLUS, OP_NOT, OP_BIT_NOT,
};

// The text of an operator in messages.
const char *QelOperatorName(int op);

enum class Op : uint8_t {
    Const,        // push consts[arg]
    ConstReset,   // reset the result, push consts[arg] (a braced or quoted literal)
    Error,        // fail with errors[arg]
    FetchScalar,  // push the classified value of scalar variable reference fragments[arg]
    FetchVar,     // push the classified value of any other variable reference fragments[arg]
    FetchScript,  // run bracketed script fragments[arg], push its classified result
    FetchWord,    // substitute quoted or braced word fragments[arg], push it classified
    Unary,        // apply operator aux to the top value
    Binary,       // pop the right operand, combine it into the left with operator aux
    BinaryConst,  // combine integer constant consts[arg] into the top value with operator aux
    LogicTest,    // && / || (aux): reduce the left side; on a short circuit start skipping
    LogicEnd,     // pop the right side of && / || and combine or stop skipping
    CondTest,     // ?: replace the condition by a control slot, skip the middle if false
    CondElse,     // ?: keep the middle (then skip the third) or drop it
    CondEnd,      // ?: keep the middle, or take the third
    CallBegin,    // push a frame for call site sites[arg] (looks the function up)
    CallLoneCheck,// a function of no arguments has a token here: syntax error
    CallArg,      // check and convert argument aux of the frame below it
    CallEnd,      // call the function (or push 0 when skipping) in place of the frame
    End,          // the value on the stack is the expression's value
    Halt,         // unreachable: the code before it always fails
};

struct Instr {
    Op op;
    uint8_t aux;
    uint32_t arg;
};

// Where a variable operand was last found among the slots of a procedure frame:
// the frame's slot names, how many there were, and the index of its name there
// (-1: not a slot). One compiled text runs in many frames, so each use checks the
// guess.
struct SlotGuess {
    const char *const *names = nullptr;
    int count = 0;
    int index = -1;
};

// An operand parsed by the script parser, with what running it needs at hand.
struct Fragment {
    CompiledScript *script; // owned
    const Word *word;       // the word of a variable reference or quoted/braced word; null for a script
    const Piece *piece;     // its first piece, or null when it has none
    mutable SlotGuess slot; // a scalar variable reference: where it was last found
    mutable GlobalGuess global; // the same at global level
};

// A failure found while compiling, raised when evaluation reaches it.
struct CompiledError {
    enum class Kind : uint8_t { Message, IntegerTooLarge, Float } kind;
    bool resetFirst;  // the spot resets the result before failing (a braced literal)
    uint32_t message; // Message: pool offset of the text
    int errnoValue;   // Float: errno and the value that the conversion produced
    double value;
};

// A call of a math function. The function is looked up when the call runs, so
// functions created later are found and argument counts that change are obeyed.
struct CallSite {
    uint32_t name;          // pool offset of the function's name
    bool empty;             // written "name()"
    uint8_t argCount;       // arguments compiled (at most 5)
    uint8_t terminators[5]; // token that ended each argument: ')' ',' or end of text
};

constexpr uint8_t kTerminatorClose = 0, kTerminatorComma = 1, kTerminatorEnd = 2;

struct CompiledExpr {
    std::string source; // the expression text
    std::string pool;   // names and messages
    std::vector<Instr> code;
    std::vector<Operand> consts; // string constants hold their value
    std::vector<CompiledError> errors;
    std::vector<Fragment> fragments;
    std::vector<CallSite> sites;
    int32_t syntaxError = -1; // errors index of the syntax error message, if made
    uint32_t maxStack = 0;    // most values on the stack at any point
    bool integersOnly = false; // QelRunIntegers may run it (see exec.h)
    bool scalarWithConstant = false; // integersOnly, and only a scalar, an operator
                                     // and an integer constant ($i < 100)
    int refCount = 0;      // evaluations running it, plus the cache's hold

    ~CompiledExpr();
    const char *poolText(uint32_t offset) const { return pool.data() + offset; }
};

// Parses an expression text (up to its end) into code. Never fails: errors become
// instructions.
CompiledExpr *QelCompileExpr(std::string_view text);

// Keeps a compiled expression alive while it runs, even if the cache drops it.
class ExprHold {
public:
    explicit ExprHold(CompiledExpr *expr) : expr_(expr) { expr_->refCount++; }
    ~ExprHold() {
        if (--expr_->refCount == 0) delete expr_;
    }
    ExprHold(const ExprHold &) = delete;
    ExprHold &operator=(const ExprHold &) = delete;
    CompiledExpr *get() const { return expr_; }

private:
    CompiledExpr *expr_;
};
