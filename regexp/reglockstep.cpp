// Lock-step matcher: follows every way through the program at once, one subject
// character at a time. Threads are kept in the order the backtracking matcher
// would try them, and of the threads that reach the same program state at the
// same position only the first survives: the others have the same future and
// lower priority. So the first thread to finish is the match that backtracking
// finds, with the same groups, in time proportional to subject length times
// program size and memory proportional to the program alone. The backtracking
// matcher hands over to it when its own work grows past that.
#include "core/core.h"
#include "regexp/program.h"
#include "regexp/regexp.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

using namespace regexp;

namespace {

// A thread waits at a node that reads a character, or at RE_END (finished).
struct Thread {
    int node;
    int sub; // RE_LITERAL: index of the next character; RE_PLUS: kPlusLoop once
             // the compulsory first character has been read
};

constexpr int kPlusLoop = 1;

// The threads of one subject position in priority order, each with its slots
// (2n and 2n+1: start and end of group n; slot 0 holds the attempt's start),
// and the program states already reached at this position. Sized once: a
// state is reached at most once per position.
class ThreadList {
  public:
    ThreadList(int programSize, int threadCapacity, int slotCount)
        : index_(programSize), reached_(programSize), threads_(threadCapacity),
          slots_(static_cast<size_t>(threadCapacity) * slotCount), slotCount_(slotCount) {}

    void clear() { threadCount_ = reachedCount_ = 0; }
    // Marks a state reached; false if it already was.
    bool reach(int state) {
        unsigned i = index_[state];
        if (i < reachedCount_ && reached_[i] == static_cast<unsigned>(state)) return false;
        index_[state] = reachedCount_;
        reached_[reachedCount_++] = state;
        return true;
    }
    // False when full, which only a damaged program can cause.
    bool add(Thread thread, const std::vector<const char *> &slots) {
        if (threadCount_ == threads_.size()) return false;
        threads_[threadCount_] = thread;
        std::copy(slots.begin(), slots.begin() + slotCount_,
                  slots_.begin() + static_cast<ptrdiff_t>(threadCount_) * slotCount_);
        threadCount_++;
        return true;
    }
    bool empty() const { return threadCount_ == 0; }
    unsigned size() const { return threadCount_; }
    Thread thread(unsigned i) const { return threads_[i]; }
    const char *const *slots(unsigned i) const {
        return &slots_[static_cast<size_t>(i) * slotCount_];
    }

  private:
    std::vector<unsigned> index_;   // state -> its place in reached_, if reached
    std::vector<unsigned> reached_; // states reached, in order
    std::vector<Thread> threads_;
    std::vector<const char *> slots_;
    int slotCount_;
    unsigned threadCount_ = 0, reachedCount_ = 0;
};

// Work still to do while following a thread through the nodes that read
// nothing: the next alternative of a choice, or the undo of a group slot.
struct Pending {
    enum Kind { NextAlternative, Restore } kind;
    int node;          // NextAlternative: the alternative; Restore: the slot
    const char *value; // Restore: the slot's old value
};

class Lockstep {
  public:
    Lockstep(Qel_RegExp *re, const char *string, const char *end, const char *start)
        : re_(re), program_(re), string_(string), end_(end), start_(start) {}

    SearchResult search();

  private:
    void measure(int &groups, int &waitingStates) const;
    bool follow(ThreadList &list, int node, int sub, const char *at);
    bool advance(const ThreadList &list, unsigned i, const char *at, ThreadList &next);
    bool corrupted(const char *message) {
        QelRegError(message);
        return false;
    }
    int opAt(int node) const { return program_.valid(node) ? program_.op(node) : -1; }

    Qel_RegExp *re_;
    Program program_;
    const char *string_;
    const char *end_; // of the subject
    const char *start_;
    std::vector<const char *> work_; // slots of the thread being followed
    std::vector<Pending> pending_;
    std::vector<const char *> best_; // slots of the match found so far
    const char *matchEnd_ = nullptr;
};

// Walks the program's nodes in order for the highest group number and an
// upper bound of the states where a thread can wait.
void Lockstep::measure(int &groups, int &waitingStates) const {
    groups = waitingStates = 0;
    QelForEachNode(program_, [&](int node) {
        int op = program_.op(node);
        if (QelIsGroupOpen(op)) groups = std::max(groups, op - RE_GROUP_OPEN);
        waitingStates += op == RE_PLUS ? 2 : 1;
        if (op == RE_LITERAL) waitingStates += static_cast<int>(std::strlen(program_.text(node)));
    });
}

SearchResult Lockstep::search() {
    int groups, waitingStates;
    measure(groups, waitingStates);
    int slotCount = 2 * (groups + 1);
    work_.assign(slotCount, nullptr);
    ThreadList first(program_.size, waitingStates, slotCount);
    ThreadList second(program_.size, waitingStates, slotCount);
    ThreadList *current = &first, *next = &second;
    const char *attempt = QelFirstAttempt(re_, string_, end_);
    for (const char *at = attempt ? attempt : string_;; at++) {
        if (((at - string_) & 4095) == 0 && QelLimitTimeUp()) {
            corrupted("time limit exceeded");
            return SearchResult::Error;
        }
        // A new attempt ranks below every thread of the earlier ones, and
        // none starts once a match is known: leftmost wins.
        if (matchEnd_ == nullptr && at == attempt) {
            std::fill(work_.begin(), work_.end(), nullptr);
            work_[0] = at;
            if (!follow(*current, RE_FIRST_NODE, 0, at)) return SearchResult::Error;
            attempt = QelNextAttempt(re_, at, end_);
        }
        if (current->empty()) {
            if (matchEnd_ != nullptr || attempt == nullptr) break;
            current->clear();
            at = attempt - 1;
            continue;
        }
        next->clear();
        for (unsigned i = 0; i < current->size(); i++) {
            if (program_.op(current->thread(i).node) == RE_END) {
                // Found; the threads after this one rank lower and are dropped.
                best_.assign(current->slots(i), current->slots(i) + slotCount);
                matchEnd_ = at;
                break;
            }
            if (at != end_ && !advance(*current, i, at, *next)) return SearchResult::Error;
        }
        if (at == end_) break;
        std::swap(current, next);
    }
    if (matchEnd_ == nullptr) return SearchResult::NoMatch;
    for (int group = 0; group < slotCount / 2; group++) {
        re_->startPositions[group] = best_[2 * group];
        re_->endPositions[group] = best_[2 * group + 1];
    }
    re_->endPositions[0] = matchEnd_;
    return SearchResult::Match;
}

// Reads the character at `at` for thread i, continuing into `next`.
bool Lockstep::advance(const ThreadList &list, unsigned i, const char *at, ThreadList &next) {
    Thread thread = list.thread(i);
    int node = thread.node;
    int target = 0, sub = 0;
    switch (program_.op(node)) {
    case RE_LITERAL: {
        const char *text = program_.text(node);
        if (text[thread.sub] != *at) return true;
        if (text[thread.sub + 1] != '\0') {
            target = node;
            sub = thread.sub + 1;
        } else {
            target = program_.next(node);
        }
        break;
    }
    case RE_ANY_CHAR:
    case RE_IN_SET:
    case RE_NOT_IN_SET:
    case RE_IN_SET_NUL:
    case RE_NOT_IN_SET_NUL:
        if (!QelSingleMatches(program_, node, at, end_)) return true;
        target = program_.next(node);
        break;
    case RE_STAR:
    case RE_PLUS: {
        int matched = QelSingleMatches(program_, Program::operand(node), at, end_);
        if (matched < 0) return corrupted("internal foulup");
        if (!matched) return true;
        target = node;
        sub = program_.op(node) == RE_PLUS ? kPlusLoop : 0;
        break;
    }
    }
    std::copy(list.slots(i), list.slots(i) + work_.size(), work_.begin());
    return follow(next, target, sub, at + 1);
}

// Adds to `list` every thread reachable from (node, sub) at `at` through nodes
// that read nothing, in priority order, with work_ as the thread's slots.
bool Lockstep::follow(ThreadList &list, int node, int sub, const char *at) {
    pending_.clear();
    for (;;) {
        if (!program_.valid(node)) return corrupted("corrupted pointers");
        int op = program_.op(node);
        int state = node;
        if (op == RE_LITERAL) state = Program::operand(node) + sub;
        if (op == RE_PLUS && sub != kPlusLoop) state = Program::operand(node);
        bool more = false; // the path goes on to `node` (with sub 0)
        if (state < program_.size && list.reach(state)) {
            int next = program_.next(node);
            bool added = true;
            switch (op) {
            case RE_END:
            case RE_LITERAL:
            case RE_ANY_CHAR:
            case RE_IN_SET:
            case RE_NOT_IN_SET:
            case RE_IN_SET_NUL:
            case RE_NOT_IN_SET_NUL: added = list.add({node, sub}, work_); break;
            case RE_STAR:
                // Another repetition first, then what follows.
                added = list.add({node, 0}, work_);
                more = true;
                break;
            case RE_PLUS:
                added = list.add({node, sub}, work_);
                more = sub == kPlusLoop;
                break;
            case RE_LINE_START: more = at == start_; break;
            case RE_LINE_END: more = at == end_; break;
            case RE_EMPTY:
            case RE_BACK: more = true; break;
            case RE_ALTERNATIVE:
                if (opAt(next) == RE_ALTERNATIVE) {
                    pending_.push_back({Pending::NextAlternative, next, nullptr});
                }
                next = Program::operand(node);
                more = true;
                break;
            default: {
                if (!QelIsGroupOpen(op) && !QelIsGroupClose(op)) return corrupted("memory corruption");
                int slot = QelIsGroupOpen(op) ? 2 * (op - RE_GROUP_OPEN)
                                           : 2 * (op - RE_GROUP_CLOSE) + 1;
                if (slot >= static_cast<int>(work_.size())) return corrupted("memory corruption");
                pending_.push_back({Pending::Restore, slot, work_[slot]});
                work_[slot] = at;
                more = true;
            }
            }
            if (!added) return corrupted("corrupted pointers");
            node = next;
        } else if (state >= program_.size) {
            return corrupted("corrupted pointers");
        }
        sub = 0;
        if (more) continue;
        // This path has ended; take up the latest pending work.
        for (;;) {
            if (pending_.empty()) return true;
            Pending item = pending_.back();
            pending_.pop_back();
            if (item.kind == Pending::Restore) {
                work_[item.node] = item.value;
                continue;
            }
            int after = program_.next(item.node);
            if (opAt(after) == RE_ALTERNATIVE) {
                pending_.push_back({Pending::NextAlternative, after, nullptr});
            }
            node = Program::operand(item.node);
            break;
        }
    }
}

} // namespace

SearchResult regexp::QelLockstepSearch(Qel_RegExp *re, const char *string, const char *end,
                                       const char *start) {
    return Lockstep(re, string, end, start).search();
}
