// The accelerator of a compiled record: byte sets and a required literal,
// worked out once at compile time so that the matchers test set membership
// with one bit, skip start positions and alternatives that cannot match the
// byte at hand, and rule out subjects that lack a literal every match has.
#include "regexp/program.h"

#include <algorithm>
#include <vector>

using namespace regexp;

namespace {

// Offsets of the accelerator's parts in a record's block.
struct Layout {
    size_t accelerator, byteSetOf, byteSets, total;

    Layout(int programSize, int indexedNodes) {
        accelerator = align(sizeof(Qel_RegExp) + programSize, alignof(Accelerator));
        byteSetOf = accelerator + sizeof(Accelerator);
        size_t table = indexedNodes ? programSize * sizeof(uint16_t) : 0;
        byteSets = align(byteSetOf + table, alignof(ByteSet));
        total = byteSets + indexedNodes * sizeof(ByteSet);
    }
    static size_t align(size_t offset, size_t to) { return (offset + to - 1) / to * to; }
};

// The bytes that can begin a match from a given node, found by following every
// path through the nodes that read nothing.
class FirstBytes {
  public:
    explicit FirstBytes(const Program &program) : program_(program), stamp_(program.size) {}

    // False when a path can finish without reading a byte, so that any byte
    // (or none) may follow, or when it takes more than `limit` nodes to tell.
    bool find(int from, ByteSet &bytes, int limit);

  private:
    void addAccepted(int node, ByteSet &bytes) const;

    const Program &program_;
    std::vector<unsigned> stamp_; // node -> generation_ when visited in this find
    unsigned generation_ = 0;
    std::vector<int> pending_;
};

bool FirstBytes::find(int from, ByteSet &bytes, int limit) {
    generation_++;
    pending_.assign(1, from);
    int visited = 0;
    while (!pending_.empty()) {
        int node = pending_.back();
        pending_.pop_back();
        if (!program_.valid(node)) return false;
        if (stamp_[node] == generation_) continue;
        stamp_[node] = generation_;
        if (++visited > limit) return false;
        int next = program_.next(node);
        switch (program_.op(node)) {
        case RE_END:
        case RE_LINE_END: return false;
        case RE_LITERAL:
        case RE_ANY_CHAR:
        case RE_IN_SET:
        case RE_NOT_IN_SET:
        case RE_IN_SET_NUL:
        case RE_NOT_IN_SET_NUL: addAccepted(node, bytes); break;
        case RE_STAR:
            addAccepted(Program::operand(node), bytes);
            pending_.push_back(next);
            break;
        case RE_PLUS: addAccepted(Program::operand(node), bytes); break;
        case RE_ALTERNATIVE:
            pending_.push_back(Program::operand(node));
            if (int alternative = program_.nextAlternative(node)) pending_.push_back(alternative);
            break;
        default: pending_.push_back(next); break; // reads nothing
        }
    }
    return true;
}

// Adds the bytes that the single-character node `node` accepts.
void FirstBytes::addAccepted(int node, ByteSet &bytes) const {
    switch (program_.op(node)) {
    case RE_LITERAL: bytes.add(static_cast<unsigned char>(*program_.text(node))); break;
    case RE_ANY_CHAR:
        for (uint64_t &word : bytes.words) word = ~uint64_t(0);
        break;
    default:
        for (int word = 0; word < 4; word++) bytes.words[word] |= program_.set(node).words[word];
    }
}

// The bytes a set node accepts (the matchers keep the end of the subject out).
ByteSet members(const Program &program, int node) {
    ByteSet set{};
    for (const char *c = program.text(node); *c; c++) set.add(static_cast<unsigned char>(*c));
    int op = program.op(node);
    if (op == RE_IN_SET_NUL || op == RE_NOT_IN_SET_NUL) set.add(0);
    if (op == RE_NOT_IN_SET || op == RE_NOT_IN_SET_NUL) {
        for (uint64_t &word : set.words) word = ~word;
    }
    return set;
}

// How many nodes a walk for an alternative's first bytes may visit: beyond
// that the alternative is simply always tried.
constexpr int kAlternativeWalkLimit = 64;

} // namespace

size_t regexp::QelRecordSize(int programSize, int indexedNodes) {
    return Layout(programSize, indexedNodes).total;
}

void regexp::QelBuildAccelerator(Qel_RegExp *re, int indexedNodes) {
    Layout layout(re->programSize, indexedNodes);
    auto *block = reinterpret_cast<unsigned char *>(re);
    auto *accelerator = reinterpret_cast<Accelerator *>(block + layout.accelerator);
    auto *byteSetOf = reinterpret_cast<uint16_t *>(block + layout.byteSetOf);
    auto *byteSets = reinterpret_cast<ByteSet *>(block + layout.byteSets);
    *accelerator = Accelerator{};
    accelerator->byteSetOf = byteSetOf;
    accelerator->byteSets = byteSets;
    if (indexedNodes) std::fill(byteSetOf, byteSetOf + re->programSize, RE_NO_BYTE_SET);

    Program program(re);
    uint16_t count = 0;
    std::vector<bool> inChoice(program.size);
    QelForEachNode(program, [&](int node) {
        int op = program.op(node);
        if (QelIsSet(op)) {
            byteSets[count] = members(program, node);
            byteSetOf[node] = count++;
        } else if (op == RE_ALTERNATIVE) {
            if (int alternative = program.nextAlternative(node)) {
                inChoice[node] = inChoice[alternative] = true;
            }
        }
    });
    FirstBytes firstBytes(program);
    QelForEachNode(program, [&](int node) {
        if (!inChoice[node]) return;
        ByteSet bytes{};
        if (!firstBytes.find(Program::operand(node), bytes, kAlternativeWalkLimit)) return;
        byteSets[count] = bytes;
        byteSetOf[node] = count++;
    });
    accelerator->startsFiltered =
        firstBytes.find(RE_FIRST_NODE, accelerator->startBytes, program.size);
    // A literal that begins every match is found as fast through firstChar.
    const char *literal = QelLongestLiteral(program);
    if (re->mustContain == nullptr && literal != program.text(Program::operand(RE_FIRST_NODE))) {
        accelerator->requiredText = literal;
    }
}
