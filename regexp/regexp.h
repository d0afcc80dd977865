// The regular-expression engine's program format, shared by the compiler
// (regcomp.cpp) and the two matchers: the backtracking one that runs first
// (regexec.cpp) and the lock-step one that takes over when backtracking would
// cost too much (reglockstep.cpp).
#pragma once

#include "qel.h"

#include <cstring>

namespace regexp {

// A program is the magic byte followed by nodes. A node is an opcode, a 16-bit
// big-endian distance to the next node (0 = none; RE_BACK points backwards),
// and an operand: a NUL-terminated string for literals and sets, the node chain
// that follows for RE_ALTERNATIVE, RE_STAR and RE_PLUS.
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
    RE_GROUP_OPEN = 20, // + n: records the start of group n
    RE_GROUP_CLOSE = 40 // + n: records the end of group n
};

constexpr unsigned char RE_MAGIC = 0x9C;
constexpr int RE_SLOTS = 20;              // whole match plus 19 groups
constexpr int RE_MAX_PROGRAM = 32766;     // largest program; distances are 16 bits
constexpr int RE_NODE_HEADER = 3;         // opcode and distance
constexpr int RE_FIRST_NODE = 1;          // the node after the magic byte

inline bool isGroupOpen(int op) { return op > RE_GROUP_OPEN && op < RE_GROUP_OPEN + RE_SLOTS; }
inline bool isGroupClose(int op) {
    return op > RE_GROUP_CLOSE && op < RE_GROUP_CLOSE + RE_SLOTS;
}

// Read-only view of a compiled program. Node references are byte offsets;
// offset 0 is the magic byte, so 0 also means "no node".
struct Program {
    const unsigned char *bytes;
    int size;

    Program(const unsigned char *programBytes, int programSize)
        : bytes(programBytes), size(programSize) {}
    explicit Program(const Qel_RegExp *re)
        : Program(reinterpret_cast<const unsigned char *>(re->program), re->programSize) {}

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
};

// Does the single-character node `node` (a one-character literal, `.` or a
// set) accept c? The end of the subject is never accepted. Returns -1 for an
// opcode that cannot stand there.
inline int singleMatches(const Program &program, int node, char c) {
    if (c == '\0') return 0;
    switch (program.op(node)) {
    case RE_LITERAL: return *program.text(node) == c;
    case RE_ANY_CHAR: return 1;
    case RE_IN_SET: return std::strchr(program.text(node), c) != nullptr;
    case RE_NOT_IN_SET: return std::strchr(program.text(node), c) == nullptr;
    default: return -1;
    }
}

// Where attempts may begin: the hints of the compiled record say which
// positions can possibly start a match. Both matchers step through them
// the same way.
inline const char *firstAttempt(const Qel_RegExp *re, const char *string) {
    return re->firstChar ? std::strchr(string, re->firstChar) : string;
}
inline const char *nextAttempt(const Qel_RegExp *re, const char *at) {
    if (re->anchored || *at == '\0') return nullptr;
    return re->firstChar ? std::strchr(at + 1, re->firstChar) : at + 1;
}

enum class SearchResult { NoMatch, Match, TooCostly, Error };

// The lock-step matcher: same answers as the backtracking one, in time
// proportional to subject length times program size and memory proportional
// to the program alone.
SearchResult lockstepSearch(Qel_RegExp *re, const char *string, const char *start);

} // namespace regexp
