// Backtracking matcher: runs a compiled program over a subject, trying the
// alternatives of a choice in order and repetitions longest first. Choice
// points live on an explicit stack, not the C stack, so no subject can overflow
// it. The matcher also counts its work: past a budget proportional to the
// subject's length it gives up and the lock-step matcher, which gives the same
// answer in bounded time, takes over. So no pattern can make a match take
// exponential time or unbounded memory.
#include "core/core.h"
#include "regexp/program.h"
#include "regexp/regexp.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

using namespace regexp;

namespace {

constexpr long long kBaseBudget = 1024; // steps before the subject's length is looked at
constexpr long long kStepsPerByte = 16; // then this many per subject byte
constexpr size_t kMaxFrames = size_t(1) << 19; // choice points held at once
constexpr long long kStepsPerTimeCheck = 1 << 16; // steps between checks of time limits

// A choice point to come back to, or the old value of a group slot.
struct Frame {
    enum Kind : unsigned char { Alternative, Repeat, RestoreStart, RestoreEnd };
    Kind kind;
    char lookahead;       // Repeat: the character that must follow, or 0
    unsigned char minimum; // Repeat: fewest characters (0 star, 1 plus)
    int node;             // Alternative: the one to try next; Repeat: node after
                          // the repetition; Restore: group number
    ptrdiff_t count;      // Repeat: characters the repetition takes now
    const char *position; // Alternative: input to resume at; Repeat: where the
                          // repetition began; Restore: the slot's old value
};

// The frames, kept inline until a match needs more than a few.
class FrameStack {
  public:
    // A new frame for the caller to fill in, or null when there is no room.
    Frame *push() {
        if (size_ == capacity_ && !grow()) return nullptr;
        return &frames_[size_++];
    }
    bool empty() const { return size_ == 0; }
    Frame &top() { return frames_[size_ - 1]; }
    void pop() { size_--; }

  private:
    bool grow() {
        if (capacity_ >= kMaxFrames) return false;
        std::vector<Frame> bigger(capacity_ * 2);
        std::copy(frames_, frames_ + size_, bigger.begin());
        heap_.swap(bigger);
        frames_ = heap_.data();
        capacity_ = heap_.size();
        return true;
    }

    static constexpr size_t kInline = 32;
    Frame inline_[kInline];
    std::vector<Frame> heap_;
    Frame *frames_ = inline_;
    size_t capacity_ = kInline;
    size_t size_ = 0;
};

class Backtracker {
  public:
    Backtracker(Qel_RegExp *re, const char *string, const char *end, const char *start)
        : re_(re), program_(re), string_(string), end_(end), start_(start) {}

    SearchResult search();

  private:
    // How a step of the search went; Stop means stopReason_ is the answer.
    enum class Step { Next, Fail, Stop };

    SearchResult run();
    bool resume(int &node);
    Step startRepeat(int node, int next);
    Step backOff(const char *base, ptrdiff_t &count, ptrdiff_t minimum, char lookahead);
    bool matchLiteral(int node);
    // Fields are stored one by one: building a Frame and copying it costs
    // a stall on the hottest path.
    Frame *push(Frame::Kind kind, int node, const char *position) {
        Frame *frame = stack_.push();
        if (frame == nullptr) {
            stopReason_ = SearchResult::TooCostly;
            return nullptr;
        }
        frame->kind = kind;
        frame->node = node;
        frame->position = position;
        return frame;
    }
    bool charge(long long steps);
    SearchResult corrupted(const char *message) {
        QelRegError(message);
        return stopReason_ = SearchResult::Error;
    }
    int opAt(int node) const { return program_.valid(node) ? program_.op(node) : -1; }
    // The first alternative from `node` on that can begin with the byte at
    // input_, or 0.
    int viableFrom(int node) const {
        while (node != 0 && !program_.mayBegin(node, *input_)) node = program_.nextAlternative(node);
        return node;
    }

    Qel_RegExp *re_;
    Program program_;
    const char *string_;
    const char *end_;       // where the subject ends and `$` matches
    const char *start_;     // where `^` matches
    const char *input_ = nullptr;
    FrameStack stack_;
    long long steps_ = 0;
    long long budget_ = kBaseBudget;
    bool budgetSized_ = false; // budget_ accounts for the subject's length
    long long nextTimeCheck_ = kStepsPerTimeCheck; // steps_ at which time limits are checked
    SearchResult stopReason_ = SearchResult::NoMatch; // why the search stopped early
};

// One attempt at each position that can start a match, leftmost first.
SearchResult Backtracker::search() {
    for (const char *at = QelFirstAttempt(re_, string_, end_); at;
         at = QelNextAttempt(re_, at, end_)) {
        input_ = at;
        SearchResult result = run();
        if (result == SearchResult::Match) {
            re_->startPositions[0] = at;
            re_->endPositions[0] = input_;
        }
        if (result != SearchResult::NoMatch) return result;
    }
    return SearchResult::NoMatch;
}

bool Backtracker::charge(long long steps) {
    steps_ += steps;
    if (steps_ >= nextTimeCheck_) {
        nextTimeCheck_ = steps_ + kStepsPerTimeCheck;
        // The lock-step matcher that takes over stops at once on the same limit.
        if (QelLimitTimeUp()) {
            stopReason_ = SearchResult::TooCostly;
            return false;
        }
    }
    if (steps_ <= budget_) return true;
    if (!budgetSized_) {
        budgetSized_ = true;
        budget_ = kBaseBudget + kStepsPerByte * static_cast<long long>(end_ - string_ + 1);
    }
    if (steps_ <= budget_) return true;
    stopReason_ = SearchResult::TooCostly;
    return false;
}

// Runs the program from its first node at input_. A failed node goes back to
// the latest choice point; NoMatch once none is left.
SearchResult Backtracker::run() {
    int node = RE_FIRST_NODE;
    for (;;) {
        if (!program_.valid(node)) return corrupted("corrupted pointers");
        if (!charge(1)) return SearchResult::TooCostly;
        int next = program_.next(node);
        bool matched = true;
        int op = program_.op(node);
        switch (op) {
        case RE_END: return SearchResult::Match;
        case RE_LINE_START: matched = input_ == start_; break;
        case RE_LINE_END: matched = input_ == end_; break;
        case RE_ANY_CHAR:
        case RE_IN_SET:
        case RE_NOT_IN_SET:
        case RE_IN_SET_NUL:
        case RE_NOT_IN_SET_NUL:
            matched = QelSingleMatches(program_, node, input_, end_) > 0;
            input_ += matched;
            break;
        case RE_LITERAL: matched = matchLiteral(node); break;
        case RE_EMPTY:
        case RE_BACK: break;
        case RE_ALTERNATIVE: {
            // A single choice needs no choice point, nor does a choice where
            // only one alternative can begin with the byte at hand.
            if (!program_.nextAlternative(node)) {
                next = Program::operand(node);
                break;
            }
            int chosen = viableFrom(node);
            if (chosen == 0) {
                matched = false;
                break;
            }
            int later = viableFrom(program_.nextAlternative(chosen));
            if (later != 0 && !push(Frame::Alternative, later, input_)) return stopReason_;
            next = Program::operand(chosen);
            break;
        }
        case RE_STAR:
        case RE_PLUS: {
            Step step = startRepeat(node, next);
            if (step == Step::Stop) return stopReason_;
            matched = step == Step::Next;
            break;
        }
        default:
            if (QelIsGroupOpen(op) || QelIsGroupClose(op)) {
                bool open = QelIsGroupOpen(op);
                int group = op - (open ? RE_GROUP_OPEN : RE_GROUP_CLOSE);
                const char **slot = open ? &re_->startPositions[group] : &re_->endPositions[group];
                if (!push(open ? Frame::RestoreStart : Frame::RestoreEnd, group, *slot)) {
                    return stopReason_;
                }
                *slot = input_;
                break;
            }
            return corrupted("memory corruption");
        }
        if (!matched && !resume(next)) return stopReason_;
        node = next;
    }
}

bool Backtracker::matchLiteral(int node) {
    const char *literal = program_.text(node);
    if (*literal != *input_) return false;
    const char *at = input_ + 1;
    // The NUL after the subject differs from every literal character, so this
    // never reads past the subject's end.
    for (literal++; *literal; literal++, at++) {
        if (*literal != *at) return false;
    }
    input_ = at;
    return true;
}

// Counts how far the single-character operand repeats, then takes the longest
// count that the next literal's first character can follow.
Backtracker::Step Backtracker::startRepeat(int node, int next) {
    int operand = Program::operand(node);
    const char *base = input_;
    const char *end = base;
    switch (program_.op(operand)) {
    case RE_ANY_CHAR: end = end_; break;
    case RE_LITERAL:
    case RE_IN_SET:
    case RE_NOT_IN_SET:
    case RE_IN_SET_NUL:
    case RE_NOT_IN_SET_NUL:
        while (QelSingleMatches(program_, operand, end, end_) > 0) end++;
        break;
    default: corrupted("internal foulup"); return Step::Stop;
    }
    ptrdiff_t count = end - base;
    if (!charge(count)) return Step::Stop;
    char lookahead = opAt(next) == RE_LITERAL ? *program_.text(next) : '\0';
    ptrdiff_t minimum = program_.op(node) == RE_PLUS;
    Step step = backOff(base, count, minimum, lookahead);
    if (step != Step::Next) return step;
    if (count > minimum) {
        Frame *frame = push(Frame::Repeat, next, base);
        if (frame == nullptr) return Step::Stop;
        frame->lookahead = lookahead;
        frame->minimum = static_cast<unsigned char>(minimum);
        frame->count = count;
    }
    input_ = base + count;
    return Step::Next;
}

// Lowers count to the largest value >= minimum whose following character is
// the lookahead (any, without one).
Backtracker::Step Backtracker::backOff(const char *base, ptrdiff_t &count, ptrdiff_t minimum,
                                       char lookahead) {
    if (lookahead != '\0') {
        ptrdiff_t from = count;
        while (count >= minimum && base[count] != lookahead) count--;
        if (!charge(from - count)) return Step::Stop;
    }
    return count >= minimum ? Step::Next : Step::Fail;
}

// Pops to the latest choice point that still has a way to go, restoring group
// slots on the way, and sets node and input_ to continue there.
bool Backtracker::resume(int &node) {
    while (!stack_.empty()) {
        Frame &frame = stack_.top();
        switch (frame.kind) {
        case Frame::RestoreStart:
            re_->startPositions[frame.node] = frame.position;
            stack_.pop();
            break;
        case Frame::RestoreEnd:
            re_->endPositions[frame.node] = frame.position;
            stack_.pop();
            break;
        case Frame::Alternative: {
            int alternative = frame.node;
            input_ = frame.position;
            int later = viableFrom(program_.nextAlternative(alternative));
            if (later != 0) {
                frame.node = later;
            } else {
                stack_.pop();
            }
            node = Program::operand(alternative);
            return true;
        }
        case Frame::Repeat: {
            ptrdiff_t count = frame.count - 1;
            Step step = backOff(frame.position, count, frame.minimum, frame.lookahead);
            if (step == Step::Stop) return false;
            if (step == Step::Fail) {
                stack_.pop();
                break;
            }
            frame.count = count;
            input_ = frame.position + count;
            node = frame.node;
            if (count == frame.minimum) stack_.pop();
            return true;
        }
        }
    }
    return false;
}

void clearSlots(Qel_RegExp *re) {
    std::fill(std::begin(re->startPositions), std::end(re->startPositions), nullptr);
    std::fill(std::begin(re->endPositions), std::end(re->endPositions), nullptr);
}

} // namespace

extern "C" int QelRegExec(Qel_RegExp *re, const char *string, const char *start) {
    if (string == nullptr) {
        QelRegError("NULL parameter");
        return 0;
    }
    return QelRegExecBytes(re, string, string + std::strlen(string), start);
}

extern "C" int QelRegExecBytes(Qel_RegExp *re, const char *string, const char *end,
                               const char *start) {
    if (re == nullptr || string == nullptr) {
        QelRegError("NULL parameter");
        return 0;
    }
    if (re->program == nullptr || static_cast<unsigned char>(re->program[0]) != RE_MAGIC) {
        QelRegError("corrupted program");
        return 0;
    }
    // Every match contains this literal: a fast scan rules most subjects out.
    const char *required = re->mustContain ? re->mustContain : Program(re).accelerator->requiredText;
    if (required != nullptr &&
        std::string_view(string, size_t(end - string)).find(required) == std::string_view::npos) {
        return 0;
    }
    // Failed paths restore every slot they set, so one clearing serves all attempts.
    clearSlots(re);
    SearchResult result = Backtracker(re, string, end, start).search();
    if (result == SearchResult::TooCostly) {
        clearSlots(re);
        result = QelLockstepSearch(re, string, end, start);
    }
    return result == SearchResult::Match;
}
