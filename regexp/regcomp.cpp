// Regular-expression compiler: turns a pattern into the byte program that the
// matchers run. The same recursive-descent parse runs twice, first counting
// the program's size and then emitting it into one block of exactly that size,
// so a compile allocates once and a bad pattern allocates nothing.
#include "regexp/program.h"
#include "regexp/regexp.h"

#include <cstring>

using namespace regexp;

namespace {

// Parse flags passed upwards from each level.
enum : int {
    RE_HAS_WIDTH = 1,        // never matches the empty string
    RE_SIMPLE = 2,           // exactly one character, as a single node
    RE_STARTS_WITH_STAR = 4, // begins with a `*` or `?` piece
};

constexpr char kMetacharacters[] = "^$.[()|?+*\\";
constexpr int kNoNode = -1; // a parse error; the message is in `error`

bool isQuantifier(char c) { return c == '*' || c == '+' || c == '?'; }

class Compiler {
  public:
    Compiler(const char *pattern, size_t length) : pattern_(pattern), end_(pattern + length) {}

    // Size pass: returns the program size, or -1 with `error` set.
    long long countSize();
    // Emit pass into `program` (countSize() bytes); returns the top-level flags.
    int emit(unsigned char *program, int size);
    // Set and alternative nodes, which the accelerator indexes; known after a pass.
    int indexedNodes() const { return indexed_; }

    const char *error = nullptr;

  private:
    int parseAlternation(bool group, int &flags);
    int parseBranch(int &flags);
    int parsePiece(int &flags);
    int parseAtom(int &flags);
    int parseSet(int &flags);
    int parseLiteralRun(int &flags);
    int nulByte(int &flags);
    bool atEnd() const { return cursor_ == end_; }
    // The byte at the cursor, or NUL at the end: callers that tell a NUL byte
    // from the end ask atEnd().
    char peek() const { return atEnd() ? '\0' : *cursor_; }
    int fail(const char *message) {
        error = message;
        return kNoNode;
    }

    // Emission primitives. With no program (the size pass) they only count;
    // node references are then meaningless and links are skipped.
    bool counting() const { return program_ == nullptr; }
    int node(int op);
    void byte(int value);
    void insertNode(int op, int operand);
    void tailLink(int node, int target);
    void operandTailLink(int node, int target);
    void setDistance(int node, int distance);

    const char *pattern_;
    const char *end_;              // after the pattern's last byte
    const char *cursor_ = nullptr; // parse position
    int nextGroup_ = 1;
    unsigned char *program_ = nullptr;
    int capacity_ = 0;  // bytes of program_
    int emitted_ = 0;   // bytes emitted so far
    long long counted_ = 0;
    int indexed_ = 0;
};

long long Compiler::countSize() {
    cursor_ = pattern_;
    nextGroup_ = 1;
    counted_ = 0;
    indexed_ = 0;
    byte(RE_MAGIC);
    int flags;
    if (parseAlternation(false, flags) == kNoNode) return -1;
    return counted_;
}

int Compiler::emit(unsigned char *program, int size) {
    cursor_ = pattern_;
    nextGroup_ = 1;
    program_ = program;
    capacity_ = size;
    emitted_ = 0;
    indexed_ = 0;
    byte(RE_MAGIC);
    int flags = 0;
    // The size pass accepted this very text, so this parse cannot fail.
    if (parseAlternation(false, flags) == kNoNode || emitted_ != size) {
        Qel_Panic("QelRegComp: emit pass disagrees with size pass");
    }
    return flags;
}

int Compiler::node(int op) {
    if (op == RE_ALTERNATIVE || QelIsSet(op)) indexed_++;
    if (counting()) {
        counted_ += RE_NODE_HEADER;
        return RE_FIRST_NODE;
    }
    int at = emitted_;
    byte(op);
    byte(0);
    byte(0);
    return at;
}

void Compiler::byte(int value) {
    if (counting()) {
        counted_++;
        return;
    }
    if (emitted_ >= capacity_) Qel_Panic("QelRegComp: program overflow");
    program_[emitted_++] = static_cast<unsigned char>(value);
}

// Puts a node in front of the operand that starts at `operand`, moving it up.
void Compiler::insertNode(int op, int operand) {
    if (op == RE_ALTERNATIVE) indexed_++;
    if (counting()) {
        counted_ += RE_NODE_HEADER;
        return;
    }
    if (emitted_ + RE_NODE_HEADER > capacity_) Qel_Panic("QelRegComp: program overflow");
    std::memmove(program_ + operand + RE_NODE_HEADER, program_ + operand, emitted_ - operand);
    emitted_ += RE_NODE_HEADER;
    program_[operand] = static_cast<unsigned char>(op);
    program_[operand + 1] = 0;
    program_[operand + 2] = 0;
}

void Compiler::setDistance(int node, int distance) {
    program_[node + 1] = static_cast<unsigned char>(distance >> 8);
    program_[node + 2] = static_cast<unsigned char>(distance & 0xFF);
}

// Links the last node of the chain starting at `node` to `target`.
void Compiler::tailLink(int node, int target) {
    if (counting()) return;
    Program program{program_, capacity_};
    int last = node;
    for (int next = program.next(last); next != 0; next = program.next(last)) last = next;
    setDistance(last, program.op(last) == RE_BACK ? last - target : target - last);
}

// For an alternative, links the end of its operand chain instead.
void Compiler::operandTailLink(int node, int target) {
    if (counting() || program_[node] != RE_ALTERNATIVE) return;
    tailLink(Program::operand(node), target);
}

// Alternation: the top level, or the inside of a group.
int Compiler::parseAlternation(bool group, int &flags) {
    flags = RE_HAS_WIDTH;
    int groupNumber = 0;
    int start = kNoNode;
    if (group) {
        if (nextGroup_ >= RE_SLOTS) return fail("too many ()");
        groupNumber = nextGroup_++;
        start = node(RE_GROUP_OPEN + groupNumber);
    }
    for (;;) {
        int branchFlags;
        int branch = parseBranch(branchFlags);
        if (branch == kNoNode) return kNoNode;
        if (start == kNoNode) {
            start = branch;
        } else {
            tailLink(start, branch);
        }
        if (!(branchFlags & RE_HAS_WIDTH)) flags &= ~RE_HAS_WIDTH;
        flags |= branchFlags & RE_STARTS_WITH_STAR;
        if (peek() != '|') break;
        cursor_++;
    }

    int closing = node(group ? RE_GROUP_CLOSE + groupNumber : RE_END);
    tailLink(start, closing);
    if (!counting()) {
        Program program{program_, capacity_};
        for (int branch = start; branch != 0; branch = program.next(branch)) {
            operandTailLink(branch, closing);
        }
    }

    if (group) {
        if (peek() != ')') return fail("unmatched ()");
        cursor_++;
    } else if (!atEnd()) {
        return fail(*cursor_ == ')' ? "unmatched ()" : "junk on end");
    }
    return start;
}

// One alternative: pieces up to the end, `|` or `)`.
int Compiler::parseBranch(int &flags) {
    flags = 0;
    int start = node(RE_ALTERNATIVE);
    int chain = kNoNode;
    while (!atEnd() && *cursor_ != '|' && *cursor_ != ')') {
        int pieceFlags;
        int latest = parsePiece(pieceFlags);
        if (latest == kNoNode) return kNoNode;
        flags |= pieceFlags & RE_HAS_WIDTH;
        if (chain == kNoNode) {
            flags |= pieceFlags & RE_STARTS_WITH_STAR;
        } else {
            tailLink(chain, latest);
        }
        chain = latest;
    }
    if (chain == kNoNode) node(RE_EMPTY);
    return start;
}

// An atom and the quantifier that may follow it.
int Compiler::parsePiece(int &flags) {
    int atomFlags;
    int atom = parseAtom(atomFlags);
    if (atom == kNoNode) return kNoNode;
    char quantifier = peek();
    if (!isQuantifier(quantifier)) {
        flags = atomFlags;
        return atom;
    }
    if (!(atomFlags & RE_HAS_WIDTH) && quantifier != '?') {
        return fail("*+ operand could be empty");
    }
    flags = quantifier == '+' ? RE_HAS_WIDTH : RE_STARTS_WITH_STAR;

    bool simple = atomFlags & RE_SIMPLE;
    if (quantifier == '*' && simple) {
        insertNode(RE_STAR, atom);
    } else if (quantifier == '*') {
        // x* as (x loop | empty).
        insertNode(RE_ALTERNATIVE, atom);
        operandTailLink(atom, node(RE_BACK));
        operandTailLink(atom, atom);
        tailLink(atom, node(RE_ALTERNATIVE));
        tailLink(atom, node(RE_EMPTY));
    } else if (quantifier == '+' && simple) {
        insertNode(RE_PLUS, atom);
    } else if (quantifier == '+') {
        // x+ as x (loop back to x | empty).
        int loop = node(RE_ALTERNATIVE);
        tailLink(atom, loop);
        tailLink(node(RE_BACK), atom);
        tailLink(loop, node(RE_ALTERNATIVE));
        tailLink(atom, node(RE_EMPTY));
    } else {
        // x? as (x | empty).
        insertNode(RE_ALTERNATIVE, atom);
        tailLink(atom, node(RE_ALTERNATIVE));
        int empty = node(RE_EMPTY);
        tailLink(atom, empty);
        operandTailLink(atom, empty);
    }
    cursor_++;
    if (isQuantifier(peek())) return fail("nested *?+");
    return atom;
}

int Compiler::parseAtom(int &flags) {
    flags = 0;
    if (atEnd()) return fail("internal urp");
    char c = *cursor_++;
    switch (c) {
    case '^': return node(RE_LINE_START);
    case '$': return node(RE_LINE_END);
    case '.':
        flags = RE_HAS_WIDTH | RE_SIMPLE;
        return node(RE_ANY_CHAR);
    case '[': return parseSet(flags);
    case '(': {
        int groupFlags;
        int group = parseAlternation(true, groupFlags);
        flags = groupFlags & (RE_HAS_WIDTH | RE_STARTS_WITH_STAR);
        return group;
    }
    case '\0': return nulByte(flags);
    case '|':
    case ')': return fail("internal urp");
    case '?':
    case '+':
    case '*': return fail("?+* follows nothing");
    case '\\': {
        if (atEnd()) return fail("trailing \\");
        if (*cursor_ == '\0') {
            cursor_++;
            return nulByte(flags);
        }
        int literal = node(RE_LITERAL);
        byte(*cursor_++);
        byte('\0');
        flags = RE_HAS_WIDTH | RE_SIMPLE;
        return literal;
    }
    default: cursor_--; return parseLiteralRun(flags);
    }
}

// After `[`: the members up to `]`, stored as a NUL-terminated string; a NUL
// member turns the node into its kind that adds a NUL.
int Compiler::parseSet(int &flags) {
    bool complement = peek() == '^';
    if (complement) cursor_++;
    int set = node(complement ? RE_NOT_IN_SET : RE_IN_SET);
    bool holdsNul = false;
    auto addMember = [&](char c) {
        if (c == '\0') {
            holdsNul = true;
        } else {
            byte(c);
        }
    };
    if (peek() == ']' || peek() == '-') byte(*cursor_++);
    while (!atEnd() && *cursor_ != ']') {
        if (*cursor_ != '-') {
            addMember(*cursor_++);
            continue;
        }
        cursor_++;
        if (atEnd() || *cursor_ == ']') {
            byte('-');
            continue;
        }
        // The range's lower end is the byte before the `-`, already a member.
        int low = static_cast<unsigned char>(cursor_[-2]);
        int high = static_cast<unsigned char>(*cursor_);
        if (low > high) return fail("invalid [] range");
        for (int member = low + 1; member <= high; member++) byte(member);
        cursor_++;
    }
    byte('\0');
    if (atEnd()) return fail("unmatched []");
    cursor_++;
    if (holdsNul && !counting()) {
        program_[set] = complement ? RE_NOT_IN_SET_NUL : RE_IN_SET_NUL;
    }
    flags = RE_HAS_WIDTH | RE_SIMPLE;
    return set;
}

// A NUL byte of the pattern: a set of no other member.
int Compiler::nulByte(int &flags) {
    int set = node(RE_IN_SET_NUL);
    byte('\0');
    flags = RE_HAS_WIDTH | RE_SIMPLE;
    return set;
}

// Ordinary characters up to the next metacharacter; a quantifier after the run
// applies to its last character alone.
// A NUL byte also ends the run: literals are NUL-terminated.
int Compiler::parseLiteralRun(int &flags) {
    size_t length = 0;
    while (cursor_ + length < end_ && cursor_[length] != '\0' &&
           !std::memchr(kMetacharacters, cursor_[length], sizeof kMetacharacters - 1)) {
        length++;
    }
    if (length == 0) return fail("internal disaster");
    if (length > 1 && cursor_ + length < end_ && isQuantifier(cursor_[length])) length--;
    flags = RE_HAS_WIDTH | (length == 1 ? RE_SIMPLE : 0);
    int literal = node(RE_LITERAL);
    while (length-- > 0) byte(*cursor_++);
    byte('\0');
    return literal;
}

// The hints that let the matcher skip start positions: the first character of
// every match, anchoring, and the longest literal every match contains.
void setHints(Qel_RegExp *re, int topFlags) {
    Program program(re);
    int first = RE_FIRST_NODE;
    if (program.op(program.next(first)) != RE_END) return; // several alternatives
    int scan = Program::operand(first);
    if (program.op(scan) == RE_LITERAL) {
        re->firstChar = *program.text(scan);
    } else if (program.op(scan) == RE_LINE_START) {
        re->anchored = 1;
    }
    // The public hint is kept for patterns with a leading `*` or `?`, where the
    // first node rejects few start positions; the accelerator has the rest.
    if (!(topFlags & RE_STARTS_WITH_STAR)) return;
    re->mustContain = QelLongestLiteral(program);
    if (re->mustContain) re->mustContainLength = static_cast<int>(std::strlen(re->mustContain));
}

} // namespace

const char *regexp::QelLongestLiteral(const Program &program) {
    if (program.op(program.next(RE_FIRST_NODE)) != RE_END) return nullptr;
    const char *longest = nullptr;
    size_t longestLength = 0;
    for (int scan = Program::operand(RE_FIRST_NODE); scan != 0; scan = program.next(scan)) {
        if (program.op(scan) != RE_LITERAL) continue;
        size_t length = std::strlen(program.text(scan));
        if (length >= longestLength) {
            longest = program.text(scan);
            longestLength = length;
        }
    }
    return longest;
}

extern "C" Qel_RegExp *QelRegComp(const char *pattern) {
    if (pattern == nullptr) {
        QelRegError("NULL argument");
        return nullptr;
    }
    return QelRegCompBytes(pattern, std::strlen(pattern));
}

extern "C" Qel_RegExp *QelRegCompBytes(const char *pattern, size_t length) {
    Compiler compiler(pattern, length);
    long long size = compiler.countSize();
    if (size < 0) {
        QelRegError(compiler.error);
        return nullptr;
    }
    if (size > RE_MAX_PROGRAM) {
        QelRegError("regexp too big");
        return nullptr;
    }
    auto *re = static_cast<Qel_RegExp *>(
        QelAlloc(QelRecordSize(static_cast<int>(size), compiler.indexedNodes())));
    std::memset(re, 0, sizeof(Qel_RegExp));
    re->program = reinterpret_cast<char *>(re + 1);
    re->programSize = static_cast<int>(size);
    int topFlags = compiler.emit(reinterpret_cast<unsigned char *>(re->program), re->programSize);
    setHints(re, topFlags);
    QelBuildAccelerator(re, compiler.indexedNodes());
    return re;
}
