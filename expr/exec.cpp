// The expression machine: runs compiled code over a stack of operands without
// recursing, so the machine stack stays flat however deep the expression. Operands
// that are not evaluated (the untaken sides of &&, || and ?:) run under the
// interpreter's skipEvaluation count, as the evaluator's parser would read them:
// nothing is computed or executed, but their errors still count.
#include "expr/exec.h"

#include "core/core.h"
#include "expr/mathfunc.h"
#include "expr/operand.h"
#include "expr/expr.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

void HeldValues::holdMore(Value *value) {
    if (!more_) more_ = new std::vector<Value *>;
    more_->push_back(value);
}

void HeldValues::releaseAll() {
    for (int i = 0; i < count_; i++) QelReleaseValueHold(inline_[i]);
    if (!more_) return;
    for (Value *value : *more_) QelReleaseValueHold(value);
    delete more_;
}

// Indexes the table directly, without a range check, so op must be 0 to 31. The order must match
// the lexer's tokens and the Operator enum: OP_MULT is 8 and finds "*", while OP_UNARY_MINUS is 28
// and finds a second "-".
const char *QelOperatorName(int op) {
    static const char *const names[] = {
        "VALUE", "(",  ")",  ",",  "END", "UNKNOWN", "6", "7", "*",  "/", "%",
        "+",     "-",  "<<", ">>", "<",   ">",       "<=", ">=", "==", "!=", "&",
        "^",     "|",  "&&", "||", "?",   ":",       "-",  "+",  "!",  "~",
    };
    return names[op];
}

namespace {

// Operand slots that run keeps in its own frame. An expression whose maxStack is larger takes one
// heap allocation instead.
constexpr int kInlineStack = 24;

using WordBuffer = QelLocalBuffer<128>;

// Operands reset the result once their text is taken. Most find it already empty,
// owned by no one and free of error state, where resetting would change nothing:
// that test is inline in every fetch.
// The next most common find a value there (the result of the command before),
// which is only let go.
[[gnu::always_inline]] inline void resetResult(Interp *ip) {
    constexpr int errorState = QEL_ERROR_IN_PROGRESS | QEL_ERROR_LOGGED | QEL_ERROR_CODE_SET;
    if (ip->resultOwnership == QEL_RESULT_STATIC && !(ip->stateFlags & errorState)) {
        if (ip->resultString == ip->resultBuffer && ip->resultBuffer[0] == '\0') return;
        Value *value = ip->resultValue;
        if (value && value->text == ip->resultString) {
            ip->resultValue = nullptr;
            ip->resultString = ip->resultBuffer;
            ip->resultBuffer[0] = '\0';
            QelReleaseValueHold(value);
            return;
        }
    }
    Qel_ResetResult(ip);
}

// Variable names are short: compared in line rather than by a call.
inline bool sameName(const char *a, const char *b) {
    while (*a == *b) {
        if (*a == '\0') return true;
        a++;
        b++;
    }
    return false;
}

// Keeps the low 32 bits as a two's complement number: 2147483648 becomes -2147483648. The detour
// through uint32_t makes the reduction modular.
int32_t wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// A double given to an integer argument: truncated toward zero, and held to the
// 32-bit range outside it (NaN becomes 0).
int32_t doubleToInt(double d) {
    // NaN compares false with everything, so without this test it would pass both range checks and
    // reach the cast, which is undefined for it. The range checks guard the cast in the same way:
    // 3e9 gives 2147483647, and -2.7 passes them and gives -2.
    if (std::isnan(d)) return 0;
    if (d <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (d >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(d);
}

// The name of a scalar variable operand.
inline const char *nameOf(const Fragment &fragment) {
    return fragment.script->poolText(fragment.piece->text);
}

VarHead *slotOf(FrameSlots *slots, const Fragment &fragment) {
    const char *name = nameOf(fragment);
    SlotGuess &guess = fragment.slot;
    if (guess.names == slots->names && guess.count == slots->count) {
        // The same names, or new ones where old ones were freed: the name tells.
        // A name that was not among them is looked for by name, which is always
        // right, until the names change.
        int i = guess.index;
        if (i < 0) return nullptr;
        if (sameName(slots->names[i], name)) return QelSlot(slots, i);
    }
    guess = {slots->names, slots->count, QelFindLocal(slots, name)};
    return guess.index < 0 ? nullptr : QelSlot(slots, guess.index);
}

// The record that holds the variable where names resolve now, when it can be found
// without a lookup by name: a slot of the frame, or a global variable at global
// level. Null for a name that is neither (the full lookup then decides).
inline VarHead *recordOf(Interp *ip, const Fragment &fragment) {
    FrameSlots *slots = QelCurrentSlots(ip);
    return slots ? slotOf(slots, fragment) : QelGlobalRecord(ip, &fragment.global, nameOf(fragment));
}

class Machine {
public:
    Machine(Interp *ip, const CompiledExpr &expr, HeldValues &held)
        : ip_(ip), expr_(expr), held_(held) {}
    ~Machine() { ip_->skipEvaluation -= skipLevels_; }
    int run(Operand *result);

private:
    // Also true when the count was already above zero before this run, so a whole expression can
    // run without computing anything.
    bool skipping() const { return ip_->skipEvaluation != 0; }
    // The count nests: a short circuit inside a skipped operand adds a level of its own, and
    // evaluation resumes only when the outermost level is gone.
    void startSkipping() {
        ip_->skipEvaluation++;
        skipLevels_++;
    }
    void stopSkipping() {
        ip_->skipEvaluation--;
        skipLevels_--;
    }

    int raise(const CompiledError &error);
    int message(const char *text);
    int typeError(int op, OperandKind kind);
    int divideByZero();
    int classifyText(const char *text, size_t length, Operand *out);
    int classifyValue(Value *value, Operand *out);
    int toTruth(int op, Operand &value);

    int fetchVar(const Fragment &fragment, Operand *out);
    int fetchScalar(const Fragment &fragment, Operand *out);
    int fetchScript(const Fragment &fragment, Operand *out);
    int fetchWord(const Fragment &fragment, Operand *out);
    int unary(int op, Operand &value);
    int binary(int op, Operand &left, const Operand &right);
    int arithmetic(int op, Operand &left, const Operand &right);
    int integerOnly(int op, const Operand &left, const Operand &right);
    void compare(int op, Operand &left, const Operand &right);
    std::string_view asString(const Operand &value, char *buffer);

    int callBegin(const CallSite &site, Operand *frame);
    int callArg(const CallSite &site, int index, const Operand &frame, Operand &arg);
    int callEnd(const CallSite &site, Operand *frame);

    Interp *ip_;
    const CompiledExpr &expr_;
    HeldValues &held_;
    int skipLevels_ = 0; // skipEvaluation levels this run added and has not removed
};

int Machine::message(const char *text) {
    Qel_SetResult(ip_, const_cast<char *>(text), QEL_RESULT_VOLATILE);
    return QEL_ERROR;
}

int Machine::raise(const CompiledError &error) {
    // A literal that is found bad while compiling still resets the result when it is reached, as
    // ConstReset does for a good one.
    if (error.resetFirst) Qel_ResetResult(ip_);
    switch (error.kind) {
    case CompiledError::Kind::Message:
        return message(expr_.poolText(error.message));
    case CompiledError::Kind::IntegerTooLarge:
        return QelIntegerTooLarge(ip_);
    case CompiledError::Kind::Float:
        // The conversion happened at compile time, and errno may have changed many times since, so
        // its saved value is put back before the error is reported.
        errno = error.errnoValue;
        QelExprFloatError(ip_, error.value);
        return QEL_ERROR;
    }
    return QEL_ERROR;
}

int Machine::typeError(int op, OperandKind kind) {
    Qel_ResetResult(ip_);
    Qel_AppendResult(ip_, "can't use ",
                     kind == OperandKind::Double ? "floating-point value" : "non-numeric string",
                     " as operand of \"", QelOperatorName(op), "\"", nullptr);
    return QEL_ERROR;
}

int Machine::divideByZero() {
    const char *text = "divide by zero";
    Qel_SetResult(ip_, const_cast<char *>(text), QEL_RESULT_STATIC);
    Qel_SetErrorCode(ip_, "ARITH", "DIVZERO", text, nullptr);
    return QEL_ERROR;
}

// Classifies a text that may not outlive this step: a string becomes a value.
// Inline in every fetch: most texts are short decimals, read without a call.
inline int Machine::classifyText(const char *text, size_t length, Operand *out) {
    ReadingError error;
    if (!QelClassifyBytes(text, length, out, &error)) return QelReadingError(ip_, error);
    if (out->kind == OperandKind::String) out->value = held_.hold(QelNewStringOperand(text, length));
    return QEL_OK;
}

// Classifies a value that someone else may change or let go of before the
// expression ends: a string operand holds it.
inline int Machine::classifyValue(Value *value, Operand *out) {
    ReadingError error;
    if (!QelClassifyValue(value, out, &error)) return QelReadingError(ip_, error);
    if (out->kind == OperandKind::String) held_.hold(value);
    return QEL_OK;
}

// The left side of &&, || and ?: as a truth value: a double becomes an integer; a
// string fails, or counts as 0 while skipping. Integers keep their value.
int Machine::toTruth(int op, Operand &value) {
    if (value.kind == OperandKind::Double) {
        value = Operand::ofInt(value.d != 0.0);
    } else if (value.kind == OperandKind::String) {
        if (!skipping()) return typeError(op, OperandKind::String);
        value = Operand::ofInt(0);
    }
    return QEL_OK;
}

int Machine::fetchVar(const Fragment &fragment, Operand *out) {
    CompiledScript *cs = fragment.script;
    std::string_view text;
    if (fragment.word->literal >= 0) {
        text = cs->literalText(*fragment.word); // a lone "$"
    } else if (fragment.piece->kind == PieceKind::Element) {
        int32_t stop = 0;
        Value *value =
            QelReadVariable(EvalContext{ip_, cs, cs->source.c_str(), 0}, *fragment.piece, &stop);
        if (!value) return QEL_ERROR;
        text = QelValueView(value);
    } else {
        // A malformed reference: substituting it raises the parser's error.
        EvalContext cx{ip_, cs, cs->source.c_str(), 0};
        WordBuffer scratch;
        int32_t stop = 0;
        return QelSubstituteWord(cx, *fragment.word, &scratch.buffer, &stop);
    }
    resetResult(ip_);
    if (skipping()) {
        *out = Operand::ofInt(0);
        return QEL_OK;
    }
    return classifyText(text.data(), text.size(), out);
}

// A scalar variable: its value is read without copying, and classified once.
int Machine::fetchScalar(const Fragment &fragment, Operand *out) {
    Value *value = nullptr;
    if (!skipping()) {
        VarHead *head = recordOf(ip_, fragment);
        if (head && !(head->flags & QEL_SLOT_READ_SLOW)) {
            value = head->value;
        } else {
            value = ip_->variables.getValue(ip_, nameOf(fragment), nullptr, QEL_VAR_REPORT_ERRORS);
            if (!value) return QEL_ERROR;
        }
    }
    resetResult(ip_);
    if (!value) {
        *out = Operand::ofInt(0);
        return QEL_OK;
    }
    return classifyValue(value, out);
}

int Machine::fetchScript(const Fragment &fragment, Operand *out) {
    CompiledScript *cs = fragment.script;
    ip_->nextEvalFlags = 0; // a bracketed script takes the evaluation flags for itself
    int code = QelRunScript(ip_, cs, 0, cs->source.c_str(), QEL_EVAL_BRACKET_TERM);
    if (code != QEL_OK) return code;
    if (skipping()) {
        *out = Operand::ofInt(0);
    } else {
        Value *result = ip_->resultValue;
        code = result && result->text == ip_->resultString
                   ? classifyValue(result, out)
                   : classifyText(ip_->resultString, std::strlen(ip_->resultString), out);
        if (code != QEL_OK) return code;
    }
    resetResult(ip_);
    return QEL_OK;
}

int Machine::fetchWord(const Fragment &fragment, Operand *out) {
    CompiledScript *cs = fragment.script;
    EvalContext cx{ip_, cs, cs->source.c_str(), 0};
    WordBuffer text;
    int32_t stop = 0;
    int code = QelSubstituteWord(cx, *fragment.word, &text.buffer, &stop);
    if (code != QEL_OK) return code;
    QelReserve(&text.buffer, 1);
    *text.buffer.next = '\0';
    resetResult(ip_);
    return classifyText(text.buffer.start, static_cast<size_t>(text.buffer.next - text.buffer.start), out);
}

int Machine::unary(int op, Operand &value) {
    if (value.kind == OperandKind::String) return typeError(op, OperandKind::String);
    if (value.kind == OperandKind::Double) {
        switch (op) {
        case OP_UNARY_MINUS: value.d = -value.d; break;
        case OP_NOT: value = Operand::ofInt(value.d == 0.0); break;
        case OP_BIT_NOT: return typeError(op, OperandKind::Double);
        }
        return QEL_OK;
    }
    switch (op) {
    case OP_UNARY_MINUS: value.i = wrap(-static_cast<int64_t>(value.i)); break;
    case OP_NOT: value.i = value.i == 0; break;
    case OP_BIT_NOT: value.i = ~value.i; break;
    }
    return QEL_OK;
}

int Machine::arithmetic(int op, Operand &left, const Operand &right) {
    if (left.kind == OperandKind::String || right.kind == OperandKind::String) {
        return typeError(op, OperandKind::String);
    }
    double a = left.kind == OperandKind::Double ? left.d : left.i;
    double b = right.kind == OperandKind::Double ? right.d : right.i;
    double r;
    switch (op) {
    case OP_MULT: r = a * b; break;
    case OP_DIVIDE:
        if (b == 0.0) return divideByZero();
        r = a / b;
        break;
    case OP_PLUS: r = a + b; break;
    default: r = a - b; break;
    }
    left = Operand::ofDouble(r);
    return QEL_OK;
}

// The operators that take integers only, given an operand that is not one.
int Machine::integerOnly(int op, const Operand &left, const Operand &right) {
    return typeError(op, left.kind != OperandKind::Int ? left.kind : right.kind);
}

// Both operands are integers: the common case, which the loop does in line.
inline bool bothIntegers(const Operand &left, const Operand &right) {
    static_assert(static_cast<int>(OperandKind::Int) == 0);
    return (static_cast<int>(left.kind) | static_cast<int>(right.kind)) == 0;
}

// Any binary operator but ":" on two integers, into `left`, in one switch. False,
// with nothing done, for ":" and for a zero divisor, which binary() reports.
[[gnu::always_inline]] inline bool integers(int op, int32_t &left, int32_t b) {
    int32_t a = left;
    switch (op) {
    // 64 bits hold every exact product, sum and difference; the low 32 bits are
    // the wrapped one.
    case OP_MULT: left = wrap(int64_t(a) * b); return true;
    case OP_PLUS: left = wrap(int64_t(a) + b); return true;
    case OP_MINUS: left = wrap(int64_t(a) - b); return true;
    // 32-bit division is the fast one; only a divisor of -1 can overflow it.
    case OP_DIVIDE: {
        if (b == 0) return false;
        if (b == -1) {
            left = wrap(-int64_t(a));
            return true;
        }
        int32_t q = a / b;
        if (q * b != a && (a < 0) != (b < 0)) q--; // toward negative infinity
        left = q;
        return true;
    }
    case OP_MOD: {
        if (b == 0) return false;
        if (b == -1) {
            left = 0;
            return true;
        }
        int32_t r = a % b;
        if (r != 0 && (r < 0) != (b < 0)) r += b; // the sign follows the divisor
        left = r;
        return true;
    }
    case OP_LEFT_SHIFT: left = wrap(static_cast<uint32_t>(a) << (b & 31)); return true;
    case OP_RIGHT_SHIFT: left = a >> (b & 31); return true;
    case OP_BIT_AND: left = a & b; return true;
    case OP_BIT_XOR: left = a ^ b; return true;
    case OP_BIT_OR: left = a | b; return true;
    case OP_LESS: left = a < b; return true;
    case OP_GREATER: left = a > b; return true;
    case OP_LEQ: left = a <= b; return true;
    case OP_GEQ: left = a >= b; return true;
    case OP_EQUAL: left = a == b; return true;
    case OP_NEQ: left = a != b; return true;
    default: return false; // OP_COLON
    }
}

// An operand's bytes as a string comparison sees them.
std::string_view Machine::asString(const Operand &value, char *buffer) {
    switch (value.kind) {
    case OperandKind::Int: return QelFormatInt(value.i, buffer);
    case OperandKind::Double: Qel_PrintDouble(ip_, value.d, buffer); return buffer;
    default: return QelValueView(value.value);
    }
}

void Machine::compare(int op, Operand &left, const Operand &right) {
    int order; // <0, 0, >0; or 2 when unordered (a NaN)
    if (left.kind == OperandKind::String || right.kind == OperandKind::String) {
        char a[QEL_INT_TEXT_SIZE + 8], b[QEL_INT_TEXT_SIZE + 8]; // room for reals too
        int bytes = asString(left, a).compare(asString(right, b)); // unsigned bytes, NULs too
        order = bytes < 0 ? -1 : bytes > 0;
    } else {
        double a = left.kind == OperandKind::Double ? left.d : left.i;
        double b = right.kind == OperandKind::Double ? right.d : right.i;
        order = a < b ? -1 : a > b ? 1 : a == b ? 0 : 2;
    }
    bool unordered = order == 2;
    bool result;
    switch (op) {
    case OP_LESS: result = !unordered && order < 0; break;
    case OP_GREATER: result = !unordered && order > 0; break;
    case OP_LEQ: result = !unordered && order <= 0; break;
    case OP_GEQ: result = !unordered && order >= 0; break;
    case OP_EQUAL: result = order == 0; break;
    default: result = order != 0; break;
    }
    left = Operand::ofInt(result);
}

// What the loop leaves to it: a real or a string operand, ":", or a zero divisor.
int Machine::binary(int op, Operand &left, const Operand &right) {
    if (op == OP_COLON) return message("can't have : operator without ? first");
    if (bothIntegers(left, right)) return divideByZero();
    switch (op) {
    case OP_MULT: case OP_DIVIDE: case OP_PLUS: case OP_MINUS:
        return arithmetic(op, left, right);
    case OP_LESS: case OP_GREATER: case OP_LEQ: case OP_GEQ: case OP_EQUAL: case OP_NEQ:
        compare(op, left, right);
        return QEL_OK;
    default:
        return integerOnly(op, left, right);
    }
}

int Machine::callBegin(const CallSite &site, Operand *frame) {
    const char *name = expr_.poolText(site.name);
    Qel_HashEntry *entry = Qel_FindHashEntry(&ip_->mathFunctions, name);
    if (!entry) {
        Qel_ResetResult(ip_);
        Qel_AppendResult(ip_, "unknown math function \"", name, "\"", nullptr);
        return QEL_ERROR;
    }
    auto *function = static_cast<const MathFunction *>(entry->value);
    // "name()" reads as a first argument that is a syntax error.
    if (site.empty && function->argCount != 0) {
        return raise(expr_.errors[expr_.syntaxError]);
    }
    frame->kind = OperandKind::Frame;
    frame->mark = 0;
    frame->i = function->argCount;
    frame->function = function;
    return QEL_OK;
}

int Machine::callArg(const CallSite &site, int index, const Operand &frame, Operand &arg) {
    if (arg.kind == OperandKind::String) {
        return message("argument to math function didn't have numeric value");
    }
    switch (frame.function->argKinds[index - 1]) {
    case QEL_MATH_INT:
        if (arg.kind == OperandKind::Double) arg = Operand::ofInt(doubleToInt(arg.d));
        break;
    case QEL_MATH_DOUBLE:
        if (arg.kind == OperandKind::Int) arg = Operand::ofDouble(arg.i);
        break;
    default:
        break;
    }
    uint8_t terminator = site.terminators[index - 1];
    bool last = index == frame.i;
    if (terminator == kTerminatorEnd) return raise(expr_.errors[expr_.syntaxError]);
    if (last && terminator == kTerminatorComma) {
        return message("too many arguments for math function");
    }
    if (!last && terminator == kTerminatorClose) {
        return message("too few arguments for math function");
    }
    return QEL_OK;
}

int Machine::callEnd(const CallSite &site, Operand *frame) {
    if (skipping()) {
        *frame = Operand::ofInt(0);
        return QEL_OK;
    }
    const MathFunction *function = frame->function;
    Qel_MathValue args[QEL_MAX_MATH_ARGS] = {};
    for (int i = 0; i < site.argCount; i++) {
        const Operand &arg = frame[1 + i];
        if (arg.kind == OperandKind::Int) {
            args[i].kind = QEL_MATH_INT;
            args[i].intValue = arg.i;
        } else {
            args[i].kind = QEL_MATH_DOUBLE;
            args[i].doubleValue = arg.d;
        }
    }
    Qel_MathValue result{};
    int code = function->procedure(function->procedureData, ip_, args, &result);
    if (code != QEL_OK) return code;
    *frame = result.kind == QEL_MATH_INT ? Operand::ofInt(result.intValue)
                                         : Operand::ofDouble(result.doubleValue);
    return QEL_OK;
}

int Machine::run(Operand *result) {
    // Slot 0 stays unused, so that `top` starts on the stack rather than before it.
    Operand inlineStack[kInlineStack + 1];
    std::unique_ptr<Operand[]> heapStack;
    Operand *top = inlineStack;
    if (expr_.maxStack > kInlineStack) {
        heapStack.reset(new Operand[expr_.maxStack + 1]);
        top = heapStack.get();
    }
    int code = QEL_OK;
    for (const Instr *pc = expr_.code.data();; pc++) {
        switch (pc->op) {
        case Op::Const:
            *++top = expr_.consts[pc->arg];
            break;
        case Op::ConstReset:
            resetResult(ip_);
            *++top = expr_.consts[pc->arg];
            break;
        case Op::Error:
            return raise(expr_.errors[pc->arg]);
        case Op::FetchScalar:
            code = fetchScalar(expr_.fragments[pc->arg], ++top);
            break;
        case Op::FetchVar:
            code = fetchVar(expr_.fragments[pc->arg], ++top);
            break;
        case Op::FetchScript:
            code = fetchScript(expr_.fragments[pc->arg], ++top);
            break;
        case Op::FetchWord:
            code = fetchWord(expr_.fragments[pc->arg], ++top);
            break;
        case Op::Unary:
            if (!skipping()) code = unary(pc->aux, *top);
            break;
        case Op::Binary:
            top--;
            if (bothIntegers(*top, top[1]) && integers(pc->aux, top->i, top[1].i)) continue;
            if (!skipping()) code = binary(pc->aux, *top, top[1]);
            break;
        case Op::BinaryConst: {
            int32_t right = expr_.consts[pc->arg].i;
            if (top->kind == OperandKind::Int && integers(pc->aux, top->i, right)) continue;
            if (!skipping()) code = binary(pc->aux, *top, Operand::ofInt(right));
            break;
        }
        case Op::LogicTest:
            code = toTruth(pc->aux, *top);
            if (code == QEL_OK && (top->i != 0) == (pc->aux == OP_OR)) {
                *top = Operand::ofInt(pc->aux == OP_OR);
                top->mark = 1;
                startSkipping();
            }
            break;
        case Op::LogicEnd: {
            Operand &right = *top--;
            if (top->mark) {
                top->mark = 0;
                stopSkipping();
            } else if (!skipping()) {
                if (right.kind == OperandKind::String) return typeError(pc->aux, OperandKind::String);
                bool r = right.kind == OperandKind::Double ? right.d != 0.0 : right.i != 0;
                bool l = top->i != 0;
                *top = Operand::ofInt(pc->aux == OP_AND ? l && r : l || r);
            }
            break;
        }
        case Op::CondTest:
            code = toTruth(OP_QUESTY, *top);
            if (code == QEL_OK && top->i == 0) {
                top->mark = 1; // the middle is skipped
                startSkipping();
            }
            break;
        case Op::CondElse: {
            Operand &middle = *top--;
            if (top->mark) {
                top->mark = 0;
                stopSkipping();
            } else {
                *top = middle;
                top->mark = 1; // the third is skipped
                startSkipping();
            }
            break;
        }
        case Op::CondEnd: {
            Operand &third = *top--;
            if (top->mark) {
                top->mark = 0;
                stopSkipping();
            } else {
                *top = third;
            }
            break;
        }
        case Op::CallBegin:
            code = callBegin(expr_.sites[pc->arg], ++top);
            break;
        case Op::CallLoneCheck:
            if (top[-static_cast<int>(pc->arg)].i == 0) return raise(expr_.errors[expr_.syntaxError]);
            break;
        case Op::CallArg:
            code = callArg(expr_.sites[pc->arg], pc->aux, top[-pc->aux], *top);
            break;
        case Op::CallEnd: {
            const CallSite &site = expr_.sites[pc->arg];
            top -= site.argCount;
            code = callEnd(site, top);
            break;
        }
        case Op::End:
            // Field by field: the value was just stored that way, and one wide
            // load of it would wait for those stores to drain.
            result->kind = top->kind;
            result->mark = 0;
            switch (top->kind) {
            case OperandKind::Int: result->i = top->i; break;
            case OperandKind::Double: result->d = top->d; break;
            default: result->value = top->value; break;
            }
            return QEL_OK;
        case Op::Halt:
            Qel_Panic("QelExecuteExpr ran past a failure in \"%s\"", expr_.source.c_str());
            return QEL_ERROR;
        }
        if (code != QEL_OK) return code;
    }
}

// A scalar operand for QelRunIntegers: its value when the variable is found in
// place and reads as an integer; false when it needs the general machine.
[[gnu::always_inline]] inline bool fetchInteger(Interp *ip, const Fragment &fragment, int32_t *out) {
    VarHead *head = recordOf(ip, fragment);
    if (!head || (head->flags & QEL_SLOT_READ_SLOW)) return false;
    Operand operand;
    ReadingError error;
    if (!QelClassifyValue(head->value, &operand, &error) || operand.kind != OperandKind::Int) {
        return false;
    }
    resetResult(ip);
    *out = operand.i;
    return true;
}

int32_t unaryInteger(int op, int32_t value) {
    switch (op) {
    case OP_UNARY_MINUS: return wrap(-static_cast<int64_t>(value));
    case OP_NOT: return value == 0;
    case OP_BIT_NOT: return ~value;
    default: return value; // OP_UNARY_PLUS
    }
}

// The commonest shape ($i < 100, $n - 1), without the loop and its registers.
bool runScalarWithConstant(Interp *ip, const CompiledExpr &expr, int32_t *result) {
    const Instr *code = expr.code.data();
    return fetchInteger(ip, expr.fragments[code[0].arg], result) &&
           integers(code[1].aux, *result, expr.consts[code[1].arg].i);
}

[[gnu::noinline]] bool runIntegerCode(Interp *ip, const CompiledExpr &expr, int32_t *result) {
    int32_t stack[QEL_INTEGER_STACK + 1];
    int32_t *top = stack; // stack[0] stays unused
    for (const Instr *pc = expr.code.data();; pc++) {
        switch (pc->op) {
        case Op::Const:
            *++top = expr.consts[pc->arg].i;
            break;
        case Op::FetchScalar:
            if (!fetchInteger(ip, expr.fragments[pc->arg], ++top)) return false;
            break;
        case Op::Unary:
            *top = unaryInteger(pc->aux, *top);
            break;
        case Op::Binary:
            top--;
            if (!integers(pc->aux, *top, top[1])) return false;
            break;
        case Op::BinaryConst:
            if (!integers(pc->aux, *top, expr.consts[pc->arg].i)) return false;
            break;
        case Op::LogicEnd: {
            int32_t right = *top--;
            *top = pc->aux == OP_AND ? *top != 0 && right != 0 : *top != 0 || right != 0;
            break;
        }
        case Op::CondEnd: {
            // The condition, the middle and the third, all computed.
            int32_t third = *top--;
            int32_t middle = *top--;
            *top = *top != 0 ? middle : third;
            break;
        }
        case Op::LogicTest: case Op::CondTest: case Op::CondElse:
            break;
        case Op::End:
            *result = *top;
            return true;
        default:
            return false;
        }
    }
}

}  // namespace

bool QelRunIntegers(Interp *ip, const CompiledExpr &expr, int32_t *result) {
    if (ip->skipEvaluation != 0) return false;
    return expr.scalarWithConstant ? runScalarWithConstant(ip, expr, result)
                                   : runIntegerCode(ip, expr, result);
}

int QelExecuteExpr(Interp *interp, const CompiledExpr &expr, HeldValues &held, Operand *result) {
    return Machine(interp, expr, held).run(result);
}
