// Messages every command shares: usage errors in the one form all commands use.
#pragma once

#include "qel.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <initializer_list>

struct Value;

// Leaves "wrong # args: should be \"ARGV0TAIL\"" and returns QEL_ERROR.
int QelWrongArgs(Qel_Interp *interp, const char *argv0, const char *tail);

// Bytes that hold any long in decimal, with its sign and NUL.
constexpr int QEL_INT_TEXT_SIZE = 24;

// Writes `value` in decimal at the end of buffer (QEL_INT_TEXT_SIZE bytes) and
// returns where the text starts. Integer results are on the hot path of expr, incr
// and their like, where printf's format machinery would cost more than the rest.
const char *QelFormatInt(long value, char *buffer);

// Writes `value` in decimal and a NUL at `out` (room for its digits, sign and NUL)
// and returns the number of characters.
size_t QelWriteInt(long value, char *out);

// Sets the result to `value` in decimal.
void QelSetIntResult(Qel_Interp *interp, long value);

// True when `word`, `length` bytes long, abbreviates `option`: a prefix of it at
// least `minimum` characters long (with 0, the empty word abbreviates it too).
// Tables are tried row by row, and most rows differ from the word in its first
// character: those cost one comparison.
inline bool QelMatchesOption(const char *word, size_t length, const char *option,
                             size_t minimum) {
    if (word[0] != option[0]) return length == 0 && minimum == 0;
    return length >= minimum && std::strncmp(word, option, length) == 0;
}
inline bool QelMatchesOption(const char *word, const char *option, size_t minimum) {
    return QelMatchesOption(word, std::strlen(word), option, minimum);
}
// The same for an option whose length is known: the word's bytes are compared, so
// a NUL in the word is one of its bytes, which no option holds.
inline bool QelMatchesOption(const char *word, size_t length, std::string_view option,
                             size_t minimum) {
    if (word[0] != option[0]) return length == 0 && minimum == 0;
    return length >= minimum && length <= option.size() &&
           std::memcmp(word, option.data(), length) == 0;
}

// Appends length bytes to a message, each NUL written as "\0", so that a word
// holding a NUL is shown whole rather than cut.
void QelAppendShown(std::string &message, const char *bytes, size_t length);

// Subcommand tables. A row type has at least `const char *name` (or a
// string_view) and `size_t minLength`; rows are tried in table order.
template <typename Row, size_t N>
const Row *QelFindSubcommand(const Row (&rows)[N], const char *word, size_t length) {
    for (const Row &row : rows) {
        if (QelMatchesOption(word, length, row.name, row.minLength)) return &row;
    }
    return nullptr;
}
template <typename Row, size_t N>
const Row *QelFindSubcommand(const Row (&rows)[N], const char *word) {
    return QelFindSubcommand(rows, word, std::strlen(word));
}

// The common row: a subcommand, its abbreviation, the word counts of the whole
// command it accepts, its usage tail and the procedure that runs it.
template <typename Proc>
struct QelSubcommand {
    const char *name;
    size_t minLength;
    int minWords, maxWords;
    const char *tail; // for "wrong # args: should be \"ARGV0TAIL\""
    Proc proc;
};

// A command's flag switch: the word, and the flag it sets.
struct QelSwitch {
    const char *name;
    bool *flag;
};

// Reads the switches from argv[1] on: each word of switches sets its flag, "--" ends
// them. The index of the first other word, or -1 with "bad switch \"WORD\": must be
// A, B, or --".
int QelReadSwitches(Qel_Interp *interp, int argc, const char *argv[],
                    std::initializer_list<QelSwitch> switches);
// The same over words given as values.
int QelReadSwitchValues(Qel_Interp *interp, int objc, Value *const objv[],
                        std::initializer_list<QelSwitch> switches);

// Leaves "bad option \"WORD\": should be A, B, or C" naming every row; QEL_ERROR.
int QelBadOption(Qel_Interp *interp, const char *word, const char *const *names, size_t count);

template <typename Row, size_t N>
int QelBadSubcommand(Qel_Interp *interp, const char *word, const Row (&rows)[N]) {
    const char *names[N];
    for (size_t i = 0; i < N; i++) names[i] = &rows[i].name[0];
    return QelBadOption(interp, word, names, N);
}

// The row argv[1] names, with the word count checked; null with the message left.
template <typename Proc, size_t N>
const QelSubcommand<Proc> *QelSelectSubcommand(Qel_Interp *interp,
                                               const QelSubcommand<Proc> (&rows)[N], int argc,
                                               const char *argv[]) {
    const QelSubcommand<Proc> *row = QelFindSubcommand(rows, argv[1]);
    if (!row) {
        QelBadSubcommand(interp, argv[1], rows);
    } else if (argc < row->minWords || argc > row->maxWords) {
        QelWrongArgs(interp, argv[0], row->tail);
        row = nullptr;
    }
    return row;
}
