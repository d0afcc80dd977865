// How the evaluator holds the words of the command it runs: the machine's stack of
// values, the words as strings for commands and traces that take strings, and the
// values of a substituted command's words for a value command.
#pragma once

#include "core/value.h"

#include <cstdint>
#include <cstring>

constexpr int QEL_INLINE_STACK = 24;
constexpr int QEL_INLINE_WORDS = 10;

// The values one run keeps on its stack, in fixed storage while they fit.
class ValueStack {
public:
    explicit ValueStack(uint32_t size) {
        if (size > QEL_INLINE_STACK) base_ = new Value *[size];
    }
    ~ValueStack() {
        if (base_ != inline_) delete[] base_;
    }
    ValueStack(const ValueStack &) = delete;
    ValueStack &operator=(const ValueStack &) = delete;
    Value **base() { return base_; }

private:
    Value *inline_[QEL_INLINE_STACK];
    Value **base_ = inline_;
};

// Pushes a value, holding it; returns the new top.
inline Value **QelPushValue(Value **top, Value *value) {
    QelHoldValue(value);
    *top = value;
    return top + 1;
}

// Pops and lets go of the values above `to`; returns `to`.
inline Value **QelPopValues(Value **top, Value **to) {
    while (top > to) QelReleaseValueHold(*--top);
    return top;
}

// The words of one command as strings, for commands and traces that take strings.
// Slot 0 stays spare for "unknown" in front of the words; a null follows them.
// Words substituted into a buffer point into it; when the buffer grows and moves,
// relocate() moves them with it.
class StringWords {
public:
    ~StringWords() {
        if (words_ != inline_) delete[] words_;
    }
    StringWords() = default;
    StringWords(const StringWords &) = delete;
    StringWords &operator=(const StringWords &) = delete;
    void reserve(int count) {
        if (count + 2 <= capacity_) return;
        int capacity = capacity_ * 2;
        while (count + 2 > capacity) capacity *= 2;
        auto *words = new const char *[capacity];
        std::memcpy(words, words_, sizeof(*words) * capacity_);
        if (words_ != inline_) delete[] words_;
        words_ = words;
        capacity_ = capacity;
    }
    void set(int i, const char *word) { words_[i + 1] = word; }
    // Moves the first `count` words that pointed into the old buffer [oldStart,
    // oldLast] to the same offsets from newStart. The old storage may be freed, so
    // the addresses are compared as numbers; literal words live in the parsed
    // script, which stays allocated, so they never fall in that range.
    void relocate(int count, const char *oldStart, const char *oldLast, const char *newStart) {
        auto first = reinterpret_cast<uintptr_t>(oldStart);
        auto last = reinterpret_cast<uintptr_t>(oldLast);
        for (int i = 1; i <= count; i++) {
            auto at = reinterpret_cast<uintptr_t>(words_[i]);
            if (at >= first && at <= last) words_[i] = newStart + (at - first);
        }
    }
    // The words, with the spare slot just before the first.
    const char **finish(int count) {
        words_[count + 1] = nullptr;
        return words_ + 1;
    }
    const char **texts(int count, Value *const *values) {
        reserve(count);
        for (int i = 0; i < count; i++) set(i, QelValueText(values[i]));
        return finish(count);
    }

private:
    const char *inline_[QEL_INLINE_WORDS];
    const char **words_ = inline_;
    int capacity_ = QEL_INLINE_WORDS;
};

// The words of a substituted command as values, for a value command: a word that
// is one "$name" is the variable's own value, held while the command runs so that
// its text is handed over in place rather than copied; the other words are made
// into values only when a value command is called.
class WordValues {
public:
    ~WordValues() {
        if (values_ != inline_) {
            delete[] values_;
            delete[] lengths_;
        }
    }
    WordValues() = default;
    WordValues(const WordValues &) = delete;
    WordValues &operator=(const WordValues &) = delete;
    void reserve(int count) {
        if (count <= capacity_) return;
        if (values_ != inline_) {
            delete[] values_;
            delete[] lengths_;
        }
        values_ = new Value *[count]();
        lengths_ = new uint32_t[count];
        capacity_ = count;
    }
    // The bytes of word w as a string (NULs may come before the end).
    void setLength(int w, size_t length) { lengths_[w] = static_cast<uint32_t>(length); }
    size_t length(int w) const {
        return values_[w] ? QelValueLength(values_[w]) : lengths_[w];
    }
    // Holds a variable's value as word w.
    void hold(int w, Value *value) {
        QelHoldValue(value);
        values_[w] = value;
    }
    // Every word as a value; a word given as a string has the length set for it.
    Value *const *values(int count, const char *const *argv) {
        for (int i = 0; i < count; i++) {
            if (!values_[i]) hold(i, QelNewValue(argv[i], lengths_[i]));
        }
        return values_;
    }
    // Lets go of the words of a command that is done.
    void release(int count) {
        for (int i = 0; i < count; i++) {
            if (values_[i]) QelReleaseValueHold(values_[i]);
            values_[i] = nullptr;
        }
    }

private:
    Value *inline_[QEL_INLINE_WORDS] = {};
    Value **values_ = inline_;
    uint32_t inlineLengths_[QEL_INLINE_WORDS];
    uint32_t *lengths_ = inlineLengths_;
    int capacity_ = QEL_INLINE_WORDS;
};

