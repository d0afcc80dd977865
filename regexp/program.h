// The regular-expression engine's program format and the accelerator that
// travels with it, shared by the compiler (regcomp.cpp, regaccel.cpp) and the
// two matchers: the backtracking one that runs first (regexec.cpp) and the
// lock-step one that takes over when backtracking would cost too much
// (reglockstep.cpp).
#pragma once

#include "qel.h"

#include <cstdint>
#include <cstring>

namespace regexp {

// A program is the magic byte followed by nodes. A node is an opcode, a 16-bit
// big-endian distance to the next node (0 = none; RE_BACK points backwards),
// and an operand: a NUL-terminated string for literals and sets, the node chain
// that follows for RE_ALTERNATIVE, RE_STAR and RE_PLUS. A NUL byte, which such
// strings cannot hold, is matched by the two set kinds that add it: a NUL in a
// pattern outside a set is an RE_IN_SET_NUL with no other member.
enum Opcode : unsigned char {
    RE_END = 0,         // success
    RE_LINE_START = 1,  // empty, at the caller's start position only
    RE_LINE_END = 2,    // empty, at the end of the subject only
    RE_ANY_CHAR = 3,    // any one character
    RE_IN_SET = 4,      // one character of the member string
    RE_NOT_IN_SET = 5,  // one character not in the member string
    RE_ALTERNATIVE = 6, // one choice of a chain of alternatives
    RE_BACK = 7,        // empty; closes a loop
    RE_LITERAL = 8,     // the operand string exactly
    RE_EMPTY = 9,       // empty
    RE_STAR = 10,       // single-character operand node, 0 or more times
    RE_PLUS = 11,       // single-character operand node, 1 or more times
    RE_IN_SET_NUL = 12, // one character of the member string, or a NUL
    RE_NOT_IN_SET_NUL = 13, // one character neither in the member string nor a NUL
    RE_GROUP_OPEN = 20, // + n: records the start of group n
    RE_GROUP_CLOSE = 40 // + n: records the end of group n
};

constexpr unsigned char RE_MAGIC = 0x9C;
constexpr int RE_SLOTS = 20;              // whole match plus 19 groups
constexpr int RE_MAX_PROGRAM = 32766;     // largest program; distances are 16 bits
constexpr int RE_NODE_HEADER = 3;         // opcode and distance
constexpr int RE_FIRST_NODE = 1;          // the node after the magic byte

inline bool QelIsGroupOpen(int op) { return op > RE_GROUP_OPEN && op < RE_GROUP_OPEN + RE_SLOTS; }
inline bool QelIsGroupClose(int op) {
    return op > RE_GROUP_CLOSE && op < RE_GROUP_CLOSE + RE_SLOTS;
}
inline bool QelIsSet(int op) {
    return op == RE_IN_SET || op == RE_NOT_IN_SET || op == RE_IN_SET_NUL || op == RE_NOT_IN_SET_NUL;
}

// A set of bytes, one bit each.
struct ByteSet {
    uint64_t words[4];
    bool has(unsigned char c) const { return words[c >> 6] >> (c & 63) & 1; }
    void add(unsigned char c) { words[c >> 6] |= uint64_t(1) << (c & 63); }
};

constexpr uint16_t RE_NO_BYTE_SET = 0xFFFF;

// What the compiler learned that lets the matchers skip work; none of it
// changes an answer. It lives in the record's block after the program.
struct Accelerator {
    ByteSet startBytes;        // bytes that can begin a match ...
    bool startsFiltered;       // ... when no match can be empty
    const char *requiredText;  // a literal in every match when mustContain is not
                               // set (the hint is only public after a leading star)
    const uint16_t *byteSetOf; // node -> index in byteSets, for set nodes and the
                               // alternatives of choices (RE_NO_BYTE_SET: any byte)
    const ByteSet *byteSets;   // the bytes a set node accepts, or the bytes that
                               // can begin an alternative
};

// Read-only view of a compiled program. Node references are byte offsets;
// offset 0 is the magic byte, so 0 also means "no node".
struct Program {
    const unsigned char *bytes;
    int size;
    const Accelerator *accelerator; // null while compiling

    Program(const unsigned char *programBytes, int programSize)
        : bytes(programBytes), size(programSize), accelerator(nullptr) {}
    explicit Program(const Qel_RegExp *re);

    int op(int node) const { return bytes[node]; }
    int next(int node) const {
        int distance = (bytes[node + 1] << 8) | bytes[node + 2];
        if (distance == 0) return 0;
        return op(node) == RE_BACK ? node - distance : node + distance;
    }
    static int operand(int node) { return node + RE_NODE_HEADER; }
    const char *text(int node) const {
        return reinterpret_cast<const char *>(bytes + operand(node));
    }
    // A node reference that a well-formed program can produce.
    bool valid(int node) const { return node >= RE_FIRST_NODE && node < size; }
    // The members of a set node.
    const ByteSet &set(int node) const {
        return accelerator->byteSets[accelerator->byteSetOf[node]];
    }
    // Can the alternative `node` of a choice begin with c?
    bool mayBegin(int node, char c) const {
        uint16_t index = accelerator->byteSetOf[node];
        return index == RE_NO_BYTE_SET ||
               accelerator->byteSets[index].has(static_cast<unsigned char>(c));
    }
    // The alternative after `node` in its choice, or 0.
    int nextAlternative(int node) const {
        int next = this->next(node);
        return valid(next) && op(next) == RE_ALTERNATIVE ? next : 0;
    }
};

// The accelerator's place: the first 8-byte boundary after the program.
inline uintptr_t QelAcceleratorAddress(const Qel_RegExp *re) {
    uintptr_t end = reinterpret_cast<uintptr_t>(re->program) + re->programSize;
    return (end + alignof(Accelerator) - 1) & ~uintptr_t(alignof(Accelerator) - 1);
}

inline Program::Program(const Qel_RegExp *re)
    : Program(reinterpret_cast<const unsigned char *>(re->program), re->programSize) {
    accelerator = reinterpret_cast<const Accelerator *>(QelAcceleratorAddress(re));
}

// The longest literal on the chain of the single top-level alternative (of
// equal ones the last), or null when there are several alternatives or none.
const char *QelLongestLiteral(const Program &program);

// Bytes of the block holding a record, its program of `programSize` bytes and
// its accelerator, for a program with `indexedNodes` set and alternative nodes.
size_t QelRecordSize(int programSize, int indexedNodes);
// Fills the accelerator of a freshly compiled record.
void QelBuildAccelerator(Qel_RegExp *re, int indexedNodes);

// Calls visit(node) for every node of the program, in order.
template <class Visit> void QelForEachNode(const Program &program, Visit visit) {
    for (int node = RE_FIRST_NODE; node + RE_NODE_HEADER <= program.size;) {
        int op = program.op(node);
        visit(node);
        node += RE_NODE_HEADER;
        if (op == RE_LITERAL || QelIsSet(op)) {
            node += static_cast<int>(strnlen(reinterpret_cast<const char *>(program.bytes) + node,
                                             program.size - node)) + 1;
        }
    }
}

// A subject is the bytes from its start up to `end`, where a NUL follows the
// last one (as after every value's text): a NUL read at `end` is the end, one
// read before it is a byte of the subject.

// Does the single-character node `node` (a one-character literal, `.` or a
// set) accept the byte at `at`? The end of the subject is never accepted.
// Returns -1 for an opcode that cannot stand there.
inline int QelSingleMatches(const Program &program, int node, const char *at, const char *end) {
    int op = program.op(node);
    switch (op) {
    case RE_LITERAL: return *program.text(node) == *at; // never NUL, so never the end
    case RE_ANY_CHAR: return at != end;
    default:
        if (!QelIsSet(op)) return -1;
        return program.set(node).has(static_cast<unsigned char>(*at)) && (*at != '\0' || at != end);
    }
}

// Where attempts may begin: the hints of the compiled record say which
// positions can possibly start a match. Both matchers step through them
// the same way.
inline const char *QelNextStart(const Qel_RegExp *re, const char *at, const char *end) {
    if (re->firstChar) {
        return static_cast<const char *>(std::memchr(at, re->firstChar, size_t(end - at)));
    }
    const auto *accelerator =
        reinterpret_cast<const Accelerator *>(QelAcceleratorAddress(re));
    if (!accelerator->startsFiltered) return at;
    while (!accelerator->startBytes.has(static_cast<unsigned char>(*at))) {
        if (at == end) return nullptr;
        at++;
    }
    return at == end ? nullptr : at; // a filtered match reads a byte first
}
inline const char *QelFirstAttempt(const Qel_RegExp *re, const char *string, const char *end) {
    return re->anchored ? string : QelNextStart(re, string, end);
}
inline const char *QelNextAttempt(const Qel_RegExp *re, const char *at, const char *end) {
    if (re->anchored || at == end) return nullptr;
    return QelNextStart(re, at + 1, end);
}

enum class SearchResult { NoMatch, Match, TooCostly, Error };

// The lock-step matcher: same answers as the backtracking one, in time
// proportional to subject length times program size and memory proportional
// to the program alone.
SearchResult QelLockstepSearch(Qel_RegExp *re, const char *string, const char *end,
                               const char *start);

} // namespace regexp
