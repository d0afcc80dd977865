// The core's internal interface: what the other folders may use of the parser,
// the evaluator, the interpreter record, memory, results, lists and numbers.
// Everything declared here stays inside the library (QEL_INTERNAL).
#pragma once

#include "qel.h"

// Marks a function or data item that other folders of the library may use and that
// never leaves it (hidden visibility; C linkage like the interface's own names).
// The whole library is compiled with hidden visibility besides, so only the QEL_API
// names of include/qel.h are exported.
#define QEL_INTERNAL extern "C" __attribute__((visibility("hidden")))

// Declares the procedure of a built-in command.
#define QEL_COMMAND(name) \
    QEL_INTERNAL int name(void *data, Qel_Interp *interp, int argc, const char *argv[])

// Character classes of the parser; qelTypeTable is indexed by (signed char) c + 128.
#define QEL_CHAR_NORMAL 0
#define QEL_CHAR_SPACE 1
#define QEL_CHAR_COMMAND_END 2
#define QEL_CHAR_QUOTE 3
#define QEL_CHAR_OPEN_BRACKET 4
#define QEL_CHAR_OPEN_BRACE 5
#define QEL_CHAR_CLOSE_BRACE 6
#define QEL_CHAR_BACKSLASH 7
#define QEL_CHAR_DOLLAR 8
#define QEL_CHAR_TYPE(c) (qelTypeTable[(int)(signed char)(c) + 128])

// The growable buffer that words are assembled into. Writers call expand before
// storing at last; expand must keep start..next and may move the storage.
struct ParseBuffer;
typedef void Qel_ParseExpandProc(ParseBuffer *buffer, int needed);
struct ParseBuffer {
    char *start;                 // first byte of the storage
    char *next;                  // where the next output byte goes
    char *last;                  // last usable byte of the storage
    Qel_ParseExpandProc *expand; // makes room for at least `needed` more bytes
    void *expandData;            // standard expander: 0 = caller storage, 1 = allocated
};

// The parser's character classes (QEL_CHAR_TYPE).
QEL_INTERNAL const char qelTypeTable[256];
// Substitutes up to maxWords words of one command into buffer.
QEL_INTERNAL int QelParseWords(Qel_Interp *interp, const char *text, int flags, int maxWords,
                               const char **stopOut, int *countOut, const char **argv,
                               ParseBuffer *buffer);
// Substitutes text up to the terminator into buffer.
QEL_INTERNAL int QelParseQuotes(Qel_Interp *interp, const char *text, int terminator, int flags,
                                const char **stopOut, ParseBuffer *buffer);
// Copies a braced word (text just after "{") into buffer.
QEL_INTERNAL int QelParseBraces(Qel_Interp *interp, const char *text, const char **stopOut,
                                ParseBuffer *buffer);
// The standard expander: grows buffer by at least needed bytes.
QEL_INTERNAL void QelExpandParseValue(ParseBuffer *buffer, int needed);
// The last character of the word at start, or the NUL if it is incomplete.
QEL_INTERNAL const char *QelWordEnd(const char *start, int nested, int *semicolonOut);
// Qel_CommandComplete of length bytes, where a NUL is an ordinary character.
QEL_INTERNAL int QelCommandCompleteBytes(const char *text, size_t length);
// Finds the first element of list: its text, size before collapsing, whether it
// was braced, and the start of the next element. QEL_OK or QEL_ERROR.
QEL_INTERNAL int QelFindElement(Qel_Interp *interp, const char *list, const char **elementOut,
                                const char **nextOut, int *sizeOut, int *braceOut);
// Copies count characters with backslash sequences replaced, then a NUL.
QEL_INTERNAL void QelCopyAndCollapse(int count, const char *source, char *destination);
// 1 if an element appended at end of the text from start needs a space before it.
QEL_INTERNAL int QelNeedSpace(const char *start, const char *end);
// Qel_StringMatch over counted bytes: a NUL in either is an ordinary byte.
QEL_INTERNAL int QelStringMatchBytes(const char *string, size_t stringLength, const char *pattern,
                                     size_t patternLength);
// Reads a list index: an integer (negative becomes 0) or a prefix of "end".
QEL_INTERNAL int QelGetListIndex(Qel_Interp *interp, const char *text, int *indexOut);
// Turns the code requested by `return -code` into the code to propagate, setting
// errorCode and errorInfo as `return` asked.
QEL_INTERNAL int QelUpdateReturnInfo(Qel_Interp *interp);
// Leaves the message and errorCode of a floating-point failure (errno and value).
QEL_INTERNAL void QelExprFloatError(Qel_Interp *interp, double value);
// Sets the precision of printed reals from text ("1" to "17"); false if it is none.
QEL_INTERNAL bool QelSetPrintPrecision(Qel_Interp *interp, const char *text);
// Goes back to the default precision of printed reals.
QEL_INTERNAL void QelResetPrintPrecision(Qel_Interp *interp);

// A parse buffer over N bytes of stack storage, freed if the standard expander grew it.
template <int N>
class QelLocalBuffer {
public:
    QelLocalBuffer() {
        buffer.start = buffer.next = storage_;
        buffer.last = storage_ + N - 1;
        buffer.expand = QelExpandParseValue;
        buffer.expandData = nullptr;
    }
    ~QelLocalBuffer() {
        if (buffer.expandData) QelFree(buffer.start);
    }
    QelLocalBuffer(const QelLocalBuffer &) = delete;
    QelLocalBuffer &operator=(const QelLocalBuffer &) = delete;
    ParseBuffer buffer;

private:
    char storage_[N];
};

// The descriptor that turns readable when an asynchronous handler is marked (a wait
// watches it and drains it), or -1 before the first handler.
QEL_INTERNAL int QelAsyncWakeDescriptor(void);

// Whether any asynchronous handler exists, so that a mark could arrive at all.
QEL_INTERNAL bool QelAsyncHandlersExist(void);

// The folder's own headers that other folders use.
#include "core/interp.h"
#include "core/builtins.h"
#include "core/memory.h"
#include "core/nesting.h"
#include "core/chars.h"
#include "core/eval.h"
#include "core/hash.h"
#include "core/limits.h"
#include "core/number.h"
#include "core/script.h"
#include "core/usage.h"
#include "core/value.h"
