/*
 * qel.h -- the public interface of the Qel interpreter library (qelcore).
 *
 * One header for hosts and extensions, usable from C11 and C++. It is grouped by
 * family; each family lists its records, constants and functions.
 *
 * C shapes chosen once for the whole interface:
 *   - The one-word value that a host hands over with a callback and gets back in
 *     every call of it is a `CallbackData`. Other one-word values (hash-entry values,
 *     one-word hash keys) are a `void *`; where a word is used as a number (the
 *     words of N-word hash keys) it is a `uintptr_t`. All are pointer-sized.
 *   - Every callback type has a full prototype.
 *   - Text a function only reads is `const char *`. `Qel_Eval` and the other
 *     evaluation entry points never write into the script they are given, so a
 *     string literal may be evaluated directly.
 *   - Command procedures receive their words as `const char *argv[]`: the words
 *     belong to the evaluator and must be copied if kept.
 */
#ifndef QEL_H
#define QEL_H

#include <stddef.h>
#include <stdint.h>
#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QEL_API __attribute__((visibility("default")))
#define QEL_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#define QEL_SENTINEL __attribute__((sentinel))
#else
#define QEL_API
#define QEL_PRINTF(fmt, args)
#define QEL_SENTINEL
#endif

/* The one-word value handed back to a callback: what the host gave at registration. */
typedef void *CallbackData;

#define QEL_VERSION "7.6"
#define QEL_PATCH_LEVEL "7.6b1"

/* ==== Completion codes ==================================================== */

#define QEL_OK 0
#define QEL_ERROR 1
#define QEL_RETURN 2
#define QEL_BREAK 3
#define QEL_CONTINUE 4

/* ==== Interpreters, commands, results and associations ==================== */

/* Releases a block handed over with a result or to Qel_EventuallyFree. */
typedef void Qel_FreeProc(char *block);

/* Result ownership words, stored in Qel_Interp.resultOwnership. */
#define QEL_RESULT_STATIC ((Qel_FreeProc *)0)
#define QEL_RESULT_VOLATILE ((Qel_FreeProc *)1)
#define QEL_RESULT_DYNAMIC ((Qel_FreeProc *)3)

/* Inline result storage: this many characters fit without allocating. */
#define QEL_RESULT_SIZE 200

/* The interpreter. Only these three fields are public; the library's own record
 * extends this one. */
typedef struct Qel_Interp {
    char *resultString;            /* current result; never null while live */
    Qel_FreeProc *resultOwnership; /* how resultString is owned (see above) */
    int errorLineNumber;           /* line of the failing command after QEL_ERROR */
} Qel_Interp;

/* Token of a command, as returned by Qel_CreateCommand. */
typedef struct Qel_Command_ *Qel_Command;

/* Token of a command trace, as returned by Qel_CreateTrace. */
typedef struct Qel_Trace_ *Qel_Trace;

/* Executes a command: leaves its result or message in interp, returns a code. */
typedef int Qel_CommandProc(CallbackData data, Qel_Interp *interp, int argc, const char *argv[]);
/* Called when a command is deleted. */
typedef void Qel_CommandDeleteProc(CallbackData data);
/* Called when an interpreter is destroyed (associations, Qel_CallWhenDeleted). */
typedef void Qel_InterpDeleteProc(CallbackData data, Qel_Interp *interp);
/* Called before a traced command runs, with its text and words. */
typedef void Qel_CommandTraceProc(CallbackData data, Qel_Interp *interp, int level,
                                  const char *command, Qel_CommandProc *proc,
                                  CallbackData procData, int argc, const char *argv[]);

/* The four replaceable parts of a command (Qel_GetCommandInfo/Qel_SetCommandInfo). */
typedef struct Qel_CommandInfo {
    Qel_CommandProc *procedure;        /* called to execute the command */
    CallbackData procedureData;        /* first argument of procedure */
    Qel_CommandDeleteProc *deleteHook; /* called when the command is deleted, or null */
    CallbackData deleteHookData;       /* argument of deleteHook */
} Qel_CommandInfo;

/* Interpreter life. */
/* Creates an interpreter with the built-in commands and variables. */
QEL_API Qel_Interp *Qel_CreateInterp(void);
/* Marks an interpreter deleted; it is destroyed once nothing preserves it. */
QEL_API void Qel_DeleteInterp(Qel_Interp *interp);
/* Nonzero once Qel_DeleteInterp was called. */
QEL_API int Qel_InterpDeleted(Qel_Interp *interp);
/* Sets the nesting limit of evaluations (when depth > 0); returns the old one. */
QEL_API int Qel_SetRecursionLimit(Qel_Interp *interp, int depth);
/* Lets the next Qel_Eval return break, continue and other codes unconverted. */
QEL_API void Qel_AllowExceptions(Qel_Interp *interp);

/* Associations: named per-interpreter data with a delete hook. */
/* Stores data under a name in the interpreter, with a hook run at its destruction. */
QEL_API void Qel_SetAssocData(Qel_Interp *interp, const char *name,
                              Qel_InterpDeleteProc *hook, CallbackData data);
/* The data stored under a name (and its hook, if hookOut is given), or null. */
QEL_API CallbackData Qel_GetAssocData(Qel_Interp *interp, const char *name,
                               Qel_InterpDeleteProc **hookOut);
/* Runs the hook of a named association and removes it. */
QEL_API void Qel_DeleteAssocData(Qel_Interp *interp, const char *name);
/* Calls proc(data, interp) when the interpreter is destroyed. */
QEL_API void Qel_CallWhenDeleted(Qel_Interp *interp, Qel_InterpDeleteProc *proc, CallbackData data);
/* Cancels a Qel_CallWhenDeleted with the same procedure and data. */
QEL_API void Qel_DontCallWhenDeleted(Qel_Interp *interp, Qel_InterpDeleteProc *proc,
                                     CallbackData data);

/* Commands. */
/* Creates (or replaces) a command; null if the interpreter is deleted. */
QEL_API Qel_Command Qel_CreateCommand(Qel_Interp *interp, const char *name,
                                      Qel_CommandProc *proc, CallbackData data,
                                      Qel_CommandDeleteProc *deleteHook);
/* Deletes a command, running its delete hook; 0, or -1 if there is none. */
QEL_API int Qel_DeleteCommand(Qel_Interp *interp, const char *name);
/* Copies a command's procedures and data into info; 1, or 0 if there is none. */
QEL_API int Qel_GetCommandInfo(Qel_Interp *interp, const char *name, Qel_CommandInfo *info);
/* Replaces a command's procedures and data; 1, or 0 if there is none. */
QEL_API int Qel_SetCommandInfo(Qel_Interp *interp, const char *name,
                               const Qel_CommandInfo *info);
/* The current name of a command token, or "" once it is gone. */
QEL_API const char *Qel_GetCommandName(Qel_Interp *interp, Qel_Command command);
/* Calls proc before every command evaluated at nesting level <= level. */
QEL_API Qel_Trace Qel_CreateTrace(Qel_Interp *interp, int level, Qel_CommandTraceProc *proc,
                                  CallbackData data);
/* Removes a command trace. */
QEL_API void Qel_DeleteTrace(Qel_Interp *interp, Qel_Trace trace);

/* Results and error information. */
/* Makes text the result, owned as ownership says (VOLATILE copies it). */
QEL_API void Qel_SetResult(Qel_Interp *interp, char *text, Qel_FreeProc *ownership);
/* Appends the strings, up to a null, to the result. */
QEL_API void Qel_AppendResult(Qel_Interp *interp, ...) QEL_SENTINEL;
/* Appends element to the result as one list element. */
QEL_API void Qel_AppendElement(Qel_Interp *interp, const char *element);
/* Empties the result and clears the error state. */
QEL_API void Qel_ResetResult(Qel_Interp *interp);
/* Appends message to errorInfo, seeding it with the result on first use. */
QEL_API void Qel_AddErrorInfo(Qel_Interp *interp, const char *message);
/* Sets errorCode to the list of the strings, up to a null. */
QEL_API void Qel_SetErrorCode(Qel_Interp *interp, ...) QEL_SENTINEL;
/* Makes length bytes (NULs among them; a negative length: up to the first NUL) the
 * result. */
QEL_API void Qel_SetResultBytes(Qel_Interp *interp, const char *bytes, int length);
/* The whole result, NULs included, with a NUL after it; *lengthOut gets its bytes.
 * Valid until the result changes. */
QEL_API const char *Qel_GetResultBytes(Qel_Interp *interp, int *lengthOut);

/* ==== Evaluation and parsing ============================================== */

/* Flags for the next evaluation (see Qel_AllowExceptions). */
#define QEL_EVAL_BRACKET_TERM 0x1     /* the script ends at an unmatched "]" */
#define QEL_EVAL_RECORD_BOUNDS 0x2    /* record the bounds of the last command */
#define QEL_EVAL_ALLOW_EXCEPTIONS 0x4 /* keep exceptional codes at top level */

/* Evaluates a script; the result or message is left in the interpreter. */
QEL_API int Qel_Eval(Qel_Interp *interp, const char *script);
/* Evaluates the length bytes of script, where a NUL is an ordinary character (a
 * negative length: up to the first NUL, as Qel_Eval). */
QEL_API int Qel_EvalBytes(Qel_Interp *interp, const char *script, int length);
/* Evaluates the concatenation of the strings, up to a null. */
QEL_API int Qel_VarEval(Qel_Interp *interp, ...) QEL_SENTINEL;
/* Evaluates a script with variable names resolved at global level. */
QEL_API int Qel_GlobalEval(Qel_Interp *interp, const char *script);
/* The value of the variable reference at text (a "$"), or null with a message. */
QEL_API const char *Qel_ParseVar(Qel_Interp *interp, const char *text, const char **stopOut);
/* The character the backslash sequence at text stands for, and its length. */
QEL_API char Qel_Backslash(const char *text, int *countOut);
/* 1 if text holds only complete commands. */
QEL_API int Qel_CommandComplete(const char *text);

/* ==== Memory, preservation, panic and asynchronous handlers =============== */

/* Reports an unrecoverable internal error (see Qel_SetPanicProc). */
typedef void Qel_PanicProc(const char *format, ...);
typedef struct Qel_AsyncHandler_ *Qel_AsyncHandle;
/* Runs a marked asynchronous handler; returns the code to go on with. */
typedef int Qel_AsyncProc(CallbackData data, Qel_Interp *interp, int code);

/* Allocates; never returns null (exhaustion panics). */
QEL_API void *QelAlloc(size_t size);
/* Resizes a block from QelAlloc. */
QEL_API void *QelRealloc(void *block, size_t size);
/* Frees a block from QelAlloc. */
QEL_API void QelFree(void *block);
/* QelAlloc naming the caller's source position in the failure message. */
QEL_API void *Qel_DbCkalloc(size_t size, const char *fileName, int line);
/* QelRealloc naming the caller's source position in the failure message. */
QEL_API void *Qel_DbCkrealloc(void *block, size_t size, const char *fileName, int line);
/* QelFree for the debug variants; returns 0. */
QEL_API int Qel_DbCkfree(void *block, const char *fileName, int line);

/* Unrecoverable internal errors. The default writes the message to stderr and
 * aborts. An installed procedure is called as proc("%s", message) with the formatted
 * message; if it returns, Qel_Panic returns. */
/* Installs the panic procedure; null restores the default. */
QEL_API void Qel_SetPanicProc(Qel_PanicProc *proc);
/* Reports an unrecoverable internal error through the panic procedure. */
QEL_API void Qel_Panic(const char *format, ...) QEL_PRINTF(1, 2);

/* Deferred freeing of records that callbacks may still hold. */
/* Keeps item from being freed by Qel_EventuallyFree until the matching release. */
QEL_API void Qel_Preserve(void *item);
/* Ends one Qel_Preserve; frees the item if its free was deferred. */
QEL_API void Qel_Release(void *item);
/* Frees item now, or when the last preservation of it ends. */
QEL_API void Qel_EventuallyFree(void *item, Qel_FreeProc *releaseProc);

/* Asynchronous handlers; Qel_AsyncMark is safe in a signal handler. */
/* Registers a procedure to run at the next safe point after it is marked. */
QEL_API Qel_AsyncHandle Qel_AsyncCreate(Qel_AsyncProc *proc, CallbackData data);
/* Marks a handler to run; safe to call in a signal handler. */
QEL_API void Qel_AsyncMark(Qel_AsyncHandle handle);
/* Nonzero when some handler is marked. */
QEL_API int Qel_AsyncReady(void);
/* Runs the marked handlers, threading the completion code through them. */
QEL_API int Qel_AsyncInvoke(Qel_Interp *interp, int code);
/* Unregisters a handler. */
QEL_API void Qel_AsyncDelete(Qel_AsyncHandle handle);

/* ==== Hash tables ========================================================= */

#define QEL_KEYS_STRING 0 /* NUL-terminated string keys */
#define QEL_KEYS_WORD 1   /* one-word keys; N >= 2: arrays of N uintptr_t words */
#define QEL_SMALL_HASH_TABLE 4

typedef struct Qel_HashTable Qel_HashTable;
typedef struct Qel_HashEntry Qel_HashEntry;

struct Qel_HashEntry {
    Qel_HashEntry *chainNext;  /* next entry in the same bucket */
    Qel_HashTable *table;      /* owning table */
    Qel_HashEntry **bucketSlot; /* bucket pointer that heads this entry's chain */
    void *value;               /* the caller's value; null when created */
    union {                    /* the key, stored inside the entry */
        void *oneWord;         /* QEL_KEYS_WORD */
        uintptr_t words[1];    /* N-word keys; really N words */
        char string[sizeof(void *)]; /* string keys; really as long as the key */
    } key;
};

struct Qel_HashTable {
    Qel_HashEntry **bucketArray;                     /* the buckets */
    Qel_HashEntry *inlineBuckets[QEL_SMALL_HASH_TABLE]; /* storage until the first growth */
    int bucketCount;   /* 4, 16, 64, ... */
    int entryCount;    /* entries in the table */
    int growThreshold; /* grow when entryCount reaches this */
    int hashShift;     /* right shift of scrambled word keys */
    int indexMask;     /* bucketCount - 1 */
    int keyKind;       /* QEL_KEYS_STRING, QEL_KEYS_WORD or N */
    Qel_HashEntry *(*findEntry)(Qel_HashTable *table, const void *key);
    Qel_HashEntry *(*createEntry)(Qel_HashTable *table, const void *key, int *newFlag);
};

/* Caller-owned iteration state. */
typedef struct Qel_HashCursor {
    Qel_HashTable *table;       /* table being walked */
    int nextBucket;             /* index of the next bucket to visit */
    Qel_HashEntry *pendingEntry; /* next entry of the current chain, or null */
} Qel_HashCursor;

/* Initialises an embedded table for the given key kind. */
QEL_API void Qel_InitHashTable(Qel_HashTable *table, int keyKind);
/* Frees all entries; the values are the caller's to free first. */
QEL_API void Qel_DeleteHashTable(Qel_HashTable *table);
/* The entry for key, or null. */
QEL_API Qel_HashEntry *Qel_FindHashEntry(Qel_HashTable *table, const void *key);
/* The entry for key, created (value null, *newFlag 1) if it was missing. */
QEL_API Qel_HashEntry *Qel_CreateHashEntry(Qel_HashTable *table, const void *key, int *newFlag);
/* Removes and frees one entry. */
QEL_API void Qel_DeleteHashEntry(Qel_HashEntry *entry);
/* Starts an iteration; the first entry, or null. */
QEL_API Qel_HashEntry *Qel_FirstHashEntry(Qel_HashTable *table, Qel_HashCursor *cursor);
/* The next entry of an iteration, or null at the end. */
QEL_API Qel_HashEntry *Qel_NextHashEntry(Qel_HashCursor *cursor);
/* A text describing the bucket distribution; free it with QelFree. */
QEL_API char *Qel_HashStats(Qel_HashTable *table);

/* The key of an entry: the word itself for one-word tables, else its address. */
#define Qel_GetHashValue(entry) ((entry)->value)
#define Qel_SetHashValue(entry, v) ((entry)->value = (void *)(v))
#define Qel_GetHashKey(table, entry) \
    ((table)->keyKind == QEL_KEYS_WORD ? (void *)(entry)->key.oneWord \
                                       : (void *)(entry)->key.string)

/* ==== Dynamic strings ===================================================== */

#define QEL_DSTRING_STATIC_SIZE 200

typedef struct Qel_DString {
    char *text;      /* the string, always NUL-terminated */
    int textLength;  /* characters in text, excluding the NUL */
    int capacity;    /* bytes available at text */
    char inlineStorage[QEL_DSTRING_STATIC_SIZE]; /* storage until the first growth */
} Qel_DString;

/* Initialises an empty dynamic string. */
QEL_API void Qel_DStringInit(Qel_DString *ds);
/* Frees grown storage and leaves the string empty. */
QEL_API void Qel_DStringFree(Qel_DString *ds);
/* Appends length bytes (all of a C string if length < 0). */
QEL_API char *Qel_DStringAppend(Qel_DString *ds, const char *bytes, int length);
/* Appends element as one list element. */
QEL_API char *Qel_DStringAppendElement(Qel_DString *ds, const char *element);
/* Opens a nested list. */
QEL_API void Qel_DStringStartSublist(Qel_DString *ds);
/* Closes a nested list. */
QEL_API void Qel_DStringEndSublist(Qel_DString *ds);
/* Truncates or extends the string to length bytes. */
QEL_API void Qel_DStringSetLength(Qel_DString *ds, int length);
/* Moves the string into the interpreter result and empties ds. */
QEL_API void Qel_DStringResult(Qel_Interp *interp, Qel_DString *ds);
/* Moves the interpreter result into ds and empties the result. */
QEL_API void Qel_DStringGetResult(Qel_Interp *interp, Qel_DString *ds);
#define Qel_DStringValue(ds) ((ds)->text)
#define Qel_DStringLength(ds) ((ds)->textLength)
#define Qel_DStringTrunc Qel_DStringSetLength

/* ==== Lists and matching ================================================== */

/* Element-quoting flags, computed by Qel_ScanElement for Qel_ConvertElement. */
#define QEL_ELEMENT_NO_BRACES 1    /* quote with backslashes, never braces */
#define QEL_ELEMENT_NEEDS_BRACES 2 /* needs quoting, and braces would do */
#define QEL_ELEMENT_UNBALANCED 4   /* unbalanced braces: backslash every brace */

/* Splits a list; *vectorOut is one block (pointers, then texts) freed with QelFree. */
QEL_API int Qel_SplitList(Qel_Interp *interp, const char *list, int *countOut,
                          char ***vectorOut);
/* Sets the quoting flags of text; returns the most characters conversion writes. */
QEL_API int Qel_ScanElement(const char *text, int *flagsOut);
/* Writes text quoted as one list element, and a NUL; returns the characters written. */
QEL_API int Qel_ConvertElement(const char *text, char *destination, int flags);
/* The list whose elements are the strings, newly allocated (free with QelFree). */
QEL_API char *Qel_Merge(int count, const char *const *strings);
/* The strings trimmed and joined by single spaces, newly allocated. */
QEL_API char *Qel_Concat(int count, const char *const *strings);
/* 1 if string matches the glob pattern ("*", "?", "[...]", backslash), else 0. */
QEL_API int Qel_StringMatch(const char *string, const char *pattern);

/* ==== Numbers ============================================================= */

/* Reads a 32-bit integer (decimal, 0x hexadecimal or 0 octal). QEL_OK or QEL_ERROR. */
QEL_API int Qel_GetInt(Qel_Interp *interp, const char *text, int *intOut);
/* Reads a real number. QEL_OK or QEL_ERROR. */
QEL_API int Qel_GetDouble(Qel_Interp *interp, const char *text, double *doubleOut);
/* Reads 0/1, yes/no, true/false or on/off (any case, prefixes allowed) as 0 or 1. */
QEL_API int Qel_GetBoolean(Qel_Interp *interp, const char *text, int *boolOut);
/* Writes value under the interpreter's precision; buffer holds at least 25 bytes. */
QEL_API void Qel_PrintDouble(Qel_Interp *interp, double value, char *buffer);

/* ==== Variables and traces ================================================ */

#define QEL_VAR_GLOBAL 0x1
#define QEL_VAR_APPEND 0x2
#define QEL_VAR_LIST_ELEMENT 0x4
#define QEL_TRACE_ON_READ 0x10
#define QEL_TRACE_ON_WRITE 0x20
#define QEL_TRACE_ON_UNSET 0x40
#define QEL_TRACE_VAR_GONE 0x80
#define QEL_TRACE_INTERP_GONE 0x100
#define QEL_VAR_REPORT_ERRORS 0x200
#define QEL_VAR_SPLIT_NAME 0x10000 /* the first name may be "array(element)" */

/* A variable trace: returns null for success or a message it keeps alive itself. */
typedef const char *Qel_VariableTraceProc(CallbackData data, Qel_Interp *interp, const char *name1,
                                          const char *name2, int flags);

/* The one-name forms take "array(element)" names; the 2-forms take the two parts. */
/* Stores (or appends) a value; returns the value now held, or null on failure. */
QEL_API const char *Qel_SetVar(Qel_Interp *interp, const char *name, const char *newValue,
                               int flags);
/* Qel_SetVar with the element name apart (null for a scalar). */
QEL_API const char *Qel_SetVar2(Qel_Interp *interp, const char *name1, const char *name2,
                                const char *newValue, int flags);
/* Returns the value, owned by the variable until it next changes, or null. */
QEL_API const char *Qel_GetVar(Qel_Interp *interp, const char *name, int flags);
/* Qel_GetVar with the element name apart: what `$name` and `$name(index)` read. */
QEL_API const char *Qel_GetVar2(Qel_Interp *interp, const char *name1, const char *name2,
                                int flags);
/* Qel_SetVar2 with a value of length bytes, NULs among them (a negative length: up to
 * the first NUL). */
QEL_API const char *Qel_SetVarBytes(Qel_Interp *interp, const char *name1, const char *name2,
                                    const char *bytes, int length, int flags);
/* Qel_GetVar2 that gives the whole value, NULs included; *lengthOut gets its bytes. */
QEL_API const char *Qel_GetVarBytes(Qel_Interp *interp, const char *name1, const char *name2,
                                    int *lengthOut, int flags);
/* Removes a variable, element or array; QEL_ERROR when it did not exist. */
QEL_API int Qel_UnsetVar(Qel_Interp *interp, const char *name, int flags);
/* Qel_UnsetVar with the element name apart. */
QEL_API int Qel_UnsetVar2(Qel_Interp *interp, const char *name1, const char *name2,
                          int flags);
/* Calls proc on the reads, writes or unsets that flags select; QEL_ERROR with a message. */
QEL_API int Qel_TraceVar(Qel_Interp *interp, const char *name, int flags,
                         Qel_VariableTraceProc *proc, CallbackData data);
/* Qel_TraceVar with the element name apart. */
QEL_API int Qel_TraceVar2(Qel_Interp *interp, const char *name1, const char *name2,
                          int flags, Qel_VariableTraceProc *proc, CallbackData data);
/* Removes the newest trace with this procedure, data and operations, if any. */
QEL_API void Qel_UntraceVar(Qel_Interp *interp, const char *name, int flags,
                            Qel_VariableTraceProc *proc, CallbackData data);
/* Qel_UntraceVar with the element name apart. */
QEL_API void Qel_UntraceVar2(Qel_Interp *interp, const char *name1, const char *name2,
                             int flags, Qel_VariableTraceProc *proc, CallbackData data);
/* Data of the first trace with proc (prevData null) or of the one after prevData's. */
QEL_API CallbackData Qel_VarTraceInfo(Qel_Interp *interp, const char *name, int flags,
                               Qel_VariableTraceProc *proc, CallbackData prevData);
/* Qel_VarTraceInfo with the element name apart. */
QEL_API CallbackData Qel_VarTraceInfo2(Qel_Interp *interp, const char *name1, const char *name2,
                                int flags, Qel_VariableTraceProc *proc, CallbackData prevData);
/* Makes localName a link to varName of the frame that level frameName names. */
QEL_API int Qel_UpVar(Qel_Interp *interp, const char *frameName, const char *varName,
                      const char *localName, int flags);
/* Qel_UpVar with the other variable's element name apart. */
QEL_API int Qel_UpVar2(Qel_Interp *interp, const char *frameName, const char *name1,
                       const char *name2, const char *localName, int flags);

/* ==== Linked variables and the environment ================================ */

#define QEL_LINKED_INTEGER 1
#define QEL_LINKED_REAL 2
#define QEL_LINKED_BOOLEAN 3
#define QEL_LINKED_STRING 4     /* the host variable is a char * from QelAlloc, or null */
#define QEL_LINKED_READ_ONLY 0x80 /* added to the type: scripts may not write */

/* Ties the global variable `name` to the host variable at `address`. */
QEL_API int Qel_LinkVar(Qel_Interp *interp, const char *name, void *address, int type);
/* Ends a link; the script variable keeps its current value. */
QEL_API void Qel_UnlinkVar(Qel_Interp *interp, const char *name);
/* Tells the interpreter that the host variable behind `name` changed. */
QEL_API void Qel_UpdateLinkedVar(Qel_Interp *interp, const char *name);
/* Sets an environment variable from "name=value" in the process and every env array. */
QEL_API int Qel_PutEnv(const char *string);

/* ==== Expressions and math functions ====================================== */

/* Kinds of math function arguments and values. */
typedef enum Qel_MathKind {
    QEL_MATH_INT = 0,    /* a 32-bit integer */
    QEL_MATH_DOUBLE = 1, /* a double */
    QEL_MATH_EITHER = 2  /* arguments only: whichever the expression gave */
} Qel_MathKind;

/* The most arguments a math function takes. */
#define QEL_MAX_MATH_ARGS 5

/* An argument or the result of a math function. */
typedef struct Qel_MathValue {
    Qel_MathKind kind;  /* QEL_MATH_INT or QEL_MATH_DOUBLE */
    int intValue;       /* the value when kind is QEL_MATH_INT */
    double doubleValue; /* the value when kind is QEL_MATH_DOUBLE */
} Qel_MathValue;

/* Computes a math function: fills *result and returns QEL_OK, or leaves a message
 * in the interpreter and returns QEL_ERROR. */
typedef int Qel_MathFuncProc(CallbackData data, Qel_Interp *interp, Qel_MathValue *args,
                             Qel_MathValue *result);

/* Evaluates an expression; the result holds its value as a string. */
QEL_API int Qel_ExprString(Qel_Interp *interp, const char *text);
/* Evaluates a numeric expression to an integer (a real is truncated toward zero). */
QEL_API int Qel_ExprLong(Qel_Interp *interp, const char *text, long *valueOut);
/* Evaluates a numeric expression to a double. */
QEL_API int Qel_ExprDouble(Qel_Interp *interp, const char *text, double *valueOut);
/* Evaluates an expression to 0 or 1: a number, or a string that is a boolean word. */
QEL_API int Qel_ExprBoolean(Qel_Interp *interp, const char *text, int *valueOut);
/* Creates or replaces a math function of argCount (at most 5) arguments. */
QEL_API void Qel_CreateMathFunc(Qel_Interp *interp, const char *name, int argCount,
                                const Qel_MathKind *argKinds, Qel_MathFuncProc *proc,
                                CallbackData data);

/* ==== Notifier and events ================================================= */

/* Event flags: what Qel_DoOneEvent may process, handed on to event sources and event
 * procedures. A value without kind bits (0 or QEL_EVENT_NO_WAIT alone) means all. */
#define QEL_EVENT_NO_WAIT 0x02 /* do not block */
#define QEL_EVENT_WINDOW 0x04  /* window-system events: reserved for hosts */
#define QEL_EVENT_FILE 0x08    /* file and channel events */
#define QEL_EVENT_TIMER 0x10   /* timers */
#define QEL_EVENT_IDLE 0x20    /* idle callbacks */
#define QEL_EVENT_ALL (~QEL_EVENT_NO_WAIT)

/* Readiness masks, shared with the channel flags. */
#define QEL_MASK_READ 2
#define QEL_MASK_WRITE 4
#define QEL_MASK_EXCEPTION 8

/* Positions for Qel_QueueEvent. */
#define QEL_QUEUE_AT_TAIL 0
#define QEL_QUEUE_AT_HEAD 1
#define QEL_QUEUE_AT_MARK 2 /* after the last event queued at the mark, else the head */

/* The one wrapper of an OS handle (see Files and OS file handles). */
typedef struct Qel_File_ *Qel_File;

/* Seconds and microseconds (see Clock and dates). */
struct Qel_TimeValue;

/* A queued event: this header followed by the queuer's own fields. The queuer
 * allocates the whole record with QelAlloc; the notifier frees it once it has been
 * serviced or deleted. */
typedef struct Qel_Event Qel_Event;
/* Services an event: 1 when handled (it is then freed), 0 to leave it queued. */
typedef int Qel_EventProc(Qel_Event *event, int flags);
struct Qel_Event {
    Qel_EventProc *serviceProc; /* null while the event is being serviced */
    Qel_Event *next;            /* next event in the queue */
};
/* Chooses events for Qel_DeleteEvents: 1 deletes the event. */
typedef int Qel_EventDeleteProc(Qel_Event *event, CallbackData data);

/* An event source: asked before each wait what to watch and how long the wait may
 * last, and after it whether to queue events. */
typedef void Qel_EventSetupProc(CallbackData data, int flags);
/* An event source's call after the wait: queue the events that are due. */
typedef void Qel_EventCheckProc(CallbackData data, int flags);

/* Called when a watched file is ready for the conditions in mask. */
typedef void Qel_FileProc(CallbackData data, int mask);

/* Puts a source at the front of the list. */
QEL_API void Qel_CreateEventSource(Qel_EventSetupProc *prepareProc,
                                   Qel_EventCheckProc *pollProc, CallbackData data);
/* Removes the first source with all three values. */
QEL_API void Qel_DeleteEventSource(Qel_EventSetupProc *prepareProc,
                                   Qel_EventCheckProc *pollProc, CallbackData data);
/* Queues an event at a QEL_QUEUE_* position (other positions are ignored). */
QEL_API void Qel_QueueEvent(Qel_Event *event, int position);
/* Removes and frees every queued event for which proc returns 1. */
QEL_API void Qel_DeleteEvents(Qel_EventDeleteProc *proc, CallbackData data);
/* Called by prepare procedures: the coming wait lasts at most this long. */
QEL_API void Qel_SetMaxBlockTime(const struct Qel_TimeValue *time);
/* Processes one queued event, or one batch of idle callbacks, waiting for one unless
 * QEL_EVENT_NO_WAIT; 1 if something was processed, 0 if not (or nothing could come). */
QEL_API int Qel_DoOneEvent(int flags);

/* One file handler per file: a second call replaces the procedure and mask. */
QEL_API void Qel_CreateFileHandler(Qel_File file, int mask, Qel_FileProc *proc, CallbackData data);
/* Stops watching a file. */
QEL_API void Qel_DeleteFileHandler(Qel_File file);
/* Adds the file to the watch list of the next wait for the conditions in mask. */
QEL_API void Qel_WatchFile(Qel_File file, int mask);
/* The subset of mask that the last wait found ready on the file. */
QEL_API int Qel_FileReady(Qel_File file, int mask);
/* Waits for a watched file or the time (null: no limit); 1 if nothing could wake it. */
QEL_API int Qel_WaitForEvent(const struct Qel_TimeValue *time);
/* Sleeps for the milliseconds, signals or not; processes no events. */
QEL_API void Qel_Sleep(int milliseconds);

/* ==== Timers, idle callbacks, background errors and exit handlers ========= */

/* Token of a pending timer; tokens of timers run or deleted are never reused. */
typedef struct Qel_TimerToken_ *Qel_TimerHandle;
/* Called when a timer is due. */
typedef void Qel_TimerProc(CallbackData data);
/* Called when the event loop is idle. */
typedef void Qel_IdleProc(CallbackData data);

/* Runs proc(data) once, milliseconds from now. */
QEL_API Qel_TimerHandle Qel_CreateTimerHandler(int milliseconds, Qel_TimerProc *proc,
                                               CallbackData data);
/* Cancels a pending timer; tokens of timers that ran already are ignored. */
QEL_API void Qel_DeleteTimerHandler(Qel_TimerHandle timer);
/* Pushes a timeout that fires (until deleted) even when timers are not processed. */
QEL_API void Qel_CreateModalTimeout(int milliseconds, Qel_TimerProc *proc, CallbackData data);
/* Pops the newest modal timeout, which must carry this procedure and data. */
QEL_API void Qel_DeleteModalTimeout(Qel_TimerProc *proc, CallbackData data);

/* Runs proc(data) once, when the event loop next has nothing else to do. */
QEL_API void Qel_DoWhenIdle(Qel_IdleProc *proc, CallbackData data);
/* Cancels every waiting idle callback with this procedure and data. */
QEL_API void Qel_CancelIdleCall(Qel_IdleProc *proc, CallbackData data);

/* Reports the error in interp's result later through `bgerror`; resets the result. */
QEL_API void Qel_BackgroundError(Qel_Interp *interp);

/* Called by Qel_Exit (and at the end of the process) before it ends. */
typedef void Qel_ExitProc(CallbackData data);
/* Runs proc(data) when the process ends through Qel_Exit. */
QEL_API void Qel_CreateExitHandler(Qel_ExitProc *proc, CallbackData data);
/* Removes the newest exit handler with this procedure and data. */
QEL_API void Qel_DeleteExitHandler(Qel_ExitProc *proc, CallbackData data);
/* Runs the exit handlers, newest first, then ends the process with status. */
QEL_API void Qel_Exit(int status);

/* ==== Channels ============================================================ */

/* Standard channel selectors (also the stream flags of command pipelines). */
#define QEL_STD_INPUT 2
#define QEL_STD_OUTPUT 4
#define QEL_STD_ERROR 8

/* Modes handed to a driver's setModeProc. */
#define QEL_BLOCK_MODE_WAIT 0
#define QEL_BLOCK_MODE_NO_WAIT 1

/* End-of-line modes of a channel's input and output. */
#define QEL_EOL_AUTO 0 /* input only: CR, LF and CR LF each become LF */
#define QEL_EOL_CR 1
#define QEL_EOL_LF 2
#define QEL_EOL_CRLF 3

/* A buffered byte stream: a file, a standard stream, a pipe or a socket. */
typedef struct Qel_Channel_ *Qel_Channel;

/* The driver procedures of a stream kind. Each gets the channel's driver data;
 * errors are errno values, returned or stored through errorOut. */
typedef int Qel_DriverBlockModeProc(CallbackData driverData, int mode); /* 0 or errno */
typedef int Qel_DriverCloseProc(CallbackData driverData, Qel_Interp *interp); /* frees driverData */
/* Bytes read, 0 at end of file, -1 with *errorOut (EAGAIN when nothing is there in
 * non-blocking mode). */
typedef int Qel_DriverInputProc(CallbackData driverData, char *buffer, int toRead, int *errorOut);
/* Bytes written (short writes are normal), or -1 with *errorOut. */
typedef int Qel_DriverOutputProc(CallbackData driverData, const char *bytes, int toWrite,
                                 int *errorOut);
/* New position (origin 0 start, 1 current, 2 end), or -1 with *errorOut. */
typedef long Qel_DriverSeekProc(CallbackData driverData, long offset, int origin, int *errorOut);
/* Sets one of the driver's own options; QEL_OK, or QEL_ERROR with a message. */
typedef int Qel_DriverSetOptionProc(CallbackData driverData, Qel_Interp *interp, const char *name,
                                    const char *value);
/* Appends the value of one option, or every "name value" pair when name is null. */
typedef int Qel_DriverGetOptionProc(CallbackData driverData, const char *name, Qel_DString *ds);
typedef void Qel_DriverWatchProc(CallbackData driverData, int mask); /* watch for mask */
typedef int Qel_DriverReadyProc(CallbackData driverData, int mask);  /* ready part of mask */
typedef Qel_File Qel_DriverFileProc(CallbackData driverData, int direction); /* or null */

/* A stream kind; the optional slots may be null. */
typedef struct Qel_ChannelType {
    const char *driverName;                 /* "file", "pipe", "tcp" */
    Qel_DriverBlockModeProc *setModeProc;   /* optional */
    Qel_DriverCloseProc *closeDriverProc;
    Qel_DriverInputProc *readProc;
    Qel_DriverOutputProc *writeProc;
    Qel_DriverSeekProc *repositionProc;     /* optional: no seek or tell without it */
    Qel_DriverSetOptionProc *setExtraOptionProc; /* optional */
    Qel_DriverGetOptionProc *getExtraOptionProc; /* optional */
    Qel_DriverWatchProc *watchProc;
    Qel_DriverReadyProc *readyProc;
    Qel_DriverFileProc *fileForDirectionProc; /* QEL_MASK_READ or QEL_MASK_WRITE */
} Qel_ChannelType;

/* Called when a channel is closed. */
typedef void Qel_CloseProc(CallbackData data);

/* Creation and properties. mask: QEL_MASK_READ, QEL_MASK_WRITE or both. */
QEL_API Qel_Channel Qel_CreateChannel(const Qel_ChannelType *driver, const char *name,
                                      CallbackData driverData, int mask);
/* The channel's name. */
QEL_API const char *Qel_GetChannelName(Qel_Channel chan);
/* The channel's driver. */
QEL_API const Qel_ChannelType *Qel_GetChannelType(Qel_Channel chan);
/* The driver data the channel was created with. */
QEL_API CallbackData Qel_GetChannelInstanceData(Qel_Channel chan);
/* The OS file the channel uses for QEL_MASK_READ or QEL_MASK_WRITE, or null. */
QEL_API Qel_File Qel_GetChannelFile(Qel_Channel chan, int direction);
/* The size of the channel's buffers. */
QEL_API int Qel_GetChannelBufferSize(Qel_Channel chan);
/* Capacity of buffers made from now on; below 10 or above 1048576 gives 4096. */
QEL_API void Qel_SetChannelBufferSize(Qel_Channel chan, int size);

/* Registration by name in interpreters; the last unregister closes the channel. */
QEL_API void Qel_RegisterChannel(Qel_Interp *interp, Qel_Channel chan);
/* Removes the channel from interp, closing it when no interpreter holds it. */
QEL_API int Qel_UnregisterChannel(Qel_Interp *interp, Qel_Channel chan);
/* The channel registered under name ("stdin", "stdout", "stderr" find the standard
 * channels), or null with a message; *modeOut receives its read and write bits. */
QEL_API Qel_Channel Qel_GetChannel(Qel_Interp *interp, const char *name, int *modeOut);
/* The standard channel of a QEL_STD_* selector, made on first use; null if none. */
QEL_API Qel_Channel Qel_GetStdChannel(int type);
/* Makes chan the standard channel of the type (QEL_STD_*). */
QEL_API void Qel_SetStdChannel(Qel_Channel chan, int type);

/* Procedures run, newest first, when the channel is closed. */
QEL_API void Qel_CreateCloseHandler(Qel_Channel chan, Qel_CloseProc *proc, CallbackData data);
/* Removes a close handler with the same procedure and data. */
QEL_API void Qel_DeleteCloseHandler(Qel_Channel chan, Qel_CloseProc *proc, CallbackData data);

/* Called from the event loop with the ready part (QEL_MASK_*) of a channel. */
typedef void Qel_ChannelProc(CallbackData data, int readyMask);
/* Calls proc(data, readyMask) when the channel is ready for part of mask; a second
 * call with the same proc and data replaces the mask. */
QEL_API void Qel_CreateChannelHandler(Qel_Channel chan, int mask, Qel_ChannelProc *proc,
                                      CallbackData data);
/* Removes the handler with this proc and data; none, no effect. */
QEL_API void Qel_DeleteChannelHandler(Qel_Channel chan, Qel_ChannelProc *proc, CallbackData data);

/* Output. Qel_Write takes a negative count for NUL-terminated bytes and returns the
 * bytes consumed or -1 with errno; Qel_Flush and Qel_Close give QEL_OK or QEL_ERROR. */
QEL_API int Qel_Write(Qel_Channel chan, const char *bytes, int count);
/* Writes out the channel's buffered output. */
QEL_API int Qel_Flush(Qel_Channel chan);
/* Closes an unregistered channel; the channel must not be used afterwards. */
QEL_API int Qel_Close(Qel_Interp *interp, Qel_Channel chan);

/* Input. Qel_Read returns the bytes delivered (0 at end of file or when nothing is
 * there in non-blocking mode) or -1; Qel_Gets appends one line without its end and
 * returns its length, or -1 at end of file, when blocked or on error. */
QEL_API int Qel_Read(Qel_Channel chan, char *buffer, int count);
/* Appends one line to line without its end; its length, or -1. */
QEL_API int Qel_Gets(Qel_Channel chan, Qel_DString *line);
/* 1 once input has reached the end of file. */
QEL_API int Qel_Eof(Qel_Channel chan);
/* 1 if the last input found nothing in non-blocking mode. */
QEL_API int Qel_InputBlocked(Qel_Channel chan);
QEL_API int Qel_InputBuffered(Qel_Channel chan); /* bytes read ahead, not yet consumed */

/* Positions: origin 0 start, 1 current, 2 end; -1 with errno on failure. */
QEL_API long Qel_Seek(Qel_Channel chan, long offset, int origin);
/* The current access position, or -1. */
QEL_API long Qel_Tell(Qel_Channel chan);

/* Options -blocking, -buffering, -buffersize, -eofchar, -translation and the
 * driver's own. Getting appends to ds; a null or empty name lists all options. */
QEL_API int Qel_GetChannelOption(Qel_Channel chan, const char *name, Qel_DString *ds);
/* Sets an option; QEL_OK, or QEL_ERROR with a message. */
QEL_API int Qel_SetChannelOption(Qel_Interp *interp, Qel_Channel chan, const char *name,
                                 const char *value);

/* ==== Files and OS file handles =========================================== */

/* Kinds of OS handle held by a Qel_File. */
#define QEL_FILE_DESCRIPTOR 1

/* Releases the data a notifier attached to a Qel_File. */
typedef void Qel_FileFreeProc(CallbackData data);

/* The one Qel_File for an OS handle and kind, made on first use. */
QEL_API Qel_File Qel_GetFile(uintptr_t handle, int kind);
/* Calls the notifier's free procedure and forgets the file (the handle stays open). */
QEL_API void Qel_FreeFile(Qel_File file);
/* The OS handle of the file; *kindOut (when not null) receives its kind. */
QEL_API uintptr_t Qel_GetFileInfo(Qel_File file, int *kindOut);
/* Stores the notifier's data on a file, with the procedure that frees it. */
QEL_API void Qel_SetNotifierData(Qel_File file, Qel_FileFreeProc *freeProc, CallbackData data);
/* The notifier's data on a file (and its free procedure), or null. */
QEL_API CallbackData Qel_GetNotifierData(Qel_File file, Qel_FileFreeProc **freeProcOut);

/* File channels: a new unregistered channel named "fileN", or null with a message in
 * interp (when given). permissions apply when the file is created. */
QEL_API Qel_Channel Qel_OpenFileChannel(Qel_Interp *interp, const char *fileName,
                                        const char *access, int permissions);
/* A channel on descriptors (the existing one when they already form one), or null. */
QEL_API Qel_Channel Qel_MakeFileChannel(uintptr_t inputHandle, uintptr_t outputHandle,
                                        int mask);
/* A stdio stream (FILE *) on the OS file of a file, pipe or socket channel; the
 * stream is the caller's. checkUsage is not used. */
QEL_API int Qel_GetOpenFile(Qel_Interp *interp, const char *name, int forWriting,
                            int checkUsage, void **streamOut);

/* ==== Pipelines and processes ============================================= */

/* With the QEL_STD_* stream flags: fail when a requested stream is redirected. */
#define QEL_ENFORCE_MODE 16

/* A channel on the pipeline of argc words (streams chosen by flags), or null with a
 * message. */
QEL_API Qel_Channel Qel_OpenCommandChannel(Qel_Interp *interp, int argc, const char **argv,
                                           int flags);

/* Starts the pipeline of argc words with its redirections; returns the number of
 * processes and their ids in *pidArrayOut (free with QelFree), or -1 with a message.
 * The ends of unredirected streams come back as descriptors (-1 for none). */
QEL_API int Qel_CreatePipeline(Qel_Interp *interp, int argc, const char **argv,
                               int **pidArrayOut, int *inPipeOut, int *outPipeOut,
                               int *errFileOut);
/* Leaves the processes to run on; a later Qel_ReapDetachedProcs collects them. */
QEL_API void Qel_DetachPids(int numPids, const int *pidArray);
/* Collects the detached processes that have ended, without waiting. */
QEL_API void Qel_ReapDetachedProcs(void);
/* waitpid(), repeated while interrupted by a signal. */
QEL_API int Qel_WaitPid(int pid, int *statusOut, int options);

/* ==== Error and signal names ============================================== */

/* The error number of the host's runtime library (errno). */
QEL_API int Qel_GetErrno(void);
/* Sets the error number. */
QEL_API void Qel_SetErrno(int number);
/* Symbolic name of the current error number ("ENOENT"), or "unknown error". */
QEL_API const char *Qel_ErrnoId(void);
/* Short message for an error number; unnamed numbers get the host library's text. */
QEL_API const char *Qel_ErrnoMsg(int number);
/* Symbolic name of a signal number ("SIGKILL"), or "unknown signal". */
QEL_API const char *Qel_SignalId(int number);
/* Short message for a signal number, or "unknown signal". */
QEL_API const char *Qel_SignalMsg(int number);
/* Sets errorCode to "POSIX NAME message" for the current error number; returns the
 * message, for the caller to append to its own text. */
QEL_API const char *Qel_PosixError(Qel_Interp *interp);

/* ==== File names ========================================================== */

/* Path types, results of Qel_GetPathType. */
#define QEL_PATH_ABSOLUTE 0
#define QEL_PATH_RELATIVE 1
#define QEL_PATH_VOLUME_RELATIVE 2

/* QEL_PATH_ABSOLUTE, QEL_PATH_RELATIVE or QEL_PATH_VOLUME_RELATIVE. */
QEL_API int Qel_GetPathType(const char *path);
/* Splits a path into its elements: one block (free with QelFree) holding count + 1
 * pointers, the last null, followed by the element texts. Never fails. */
QEL_API void Qel_SplitPath(const char *path, int *countOut, char ***elementsOut);
/* Appends the elements, joined, to ds (whose text stays as a prefix); returns its text. */
QEL_API char *Qel_JoinPath(int count, const char *const *elements, Qel_DString *ds);
/* Initialises ds and leaves in it the name in the form for the system (tilde expanded,
 * separators normalised); returns its text, or null with a message in interp (if any). */
QEL_API char *Qel_TranslateFileName(Qel_Interp *interp, const char *name, Qel_DString *ds);

/* ==== Sockets ============================================================= */

/* Called by a server for each accepted connection: the new unregistered channel, the
 * peer's address in dotted form and its port, as the system reports them. */
typedef void Qel_TcpAcceptProc(CallbackData data, Qel_Channel chan, const char *address, int port);

/* A channel "sockN" connected to host and port (IPv4), from myaddr and myport when
 * given (null, 0: any); with async the connect completes in the background. Null with
 * "couldn't open socket: ..." in interp (when given) on failure. */
QEL_API Qel_Channel Qel_OpenTcpClient(Qel_Interp *interp, int port, const char *host,
                                      const char *myaddr, int myport, int async);
/* A channel around a socket descriptor connected elsewhere. */
QEL_API Qel_Channel Qel_MakeTcpClientChannel(uintptr_t sock);
/* A channel on a socket listening at myaddr (null: any) and port; connections are
 * accepted while the event loop runs and handed to acceptProc. Null on failure. */
QEL_API Qel_Channel Qel_OpenTcpServer(Qel_Interp *interp, int port, const char *myaddr,
                                      Qel_TcpAcceptProc *acceptProc, CallbackData acceptData);
/* The host's name (cached). */
QEL_API const char *Qel_GetHostName(void);

/* ==== Slave interpreters and aliases ====================================== */

/* Paths name interpreters below a given one: a list of slave names, outermost
 * first; the empty list is the interpreter itself. */

/* Creates a slave at path (safe if isSafe or its master is safe); null with a message. */
QEL_API Qel_Interp *Qel_CreateSlave(Qel_Interp *interp, const char *path, int isSafe);
/* The interpreter at path below interp, or null (no message). */
QEL_API Qel_Interp *Qel_GetSlave(Qel_Interp *interp, const char *path);
/* The master of a slave, or null for an interpreter that is not a slave. */
QEL_API Qel_Interp *Qel_GetMaster(Qel_Interp *interp);
/* Appends the path from askingInterp down to targetInterp to askingInterp's result;
 * QEL_ERROR if targetInterp is not askingInterp or below it. */
QEL_API int Qel_GetInterpPath(Qel_Interp *askingInterp, Qel_Interp *targetInterp);

/* Makes aliasName in slaveInterp run targetName in targetInterp with argv inserted
 * after the command name; QEL_OK with the alias name as slaveInterp's result. */
QEL_API int Qel_CreateAlias(Qel_Interp *slaveInterp, const char *aliasName,
                            Qel_Interp *targetInterp, const char *targetName, int argc,
                            const char *const *argv);
/* Fills the non-null outputs with the alias's own target, name and extra words (the
 * record's, not copies; *argvOut null when there are none). */
QEL_API int Qel_GetAlias(Qel_Interp *interp, const char *aliasName,
                         Qel_Interp **targetInterpOut, const char **targetNameOut,
                         int *argcOut, const char *const **argvOut);
/* Appends the names of the aliases defined in the interpreter at path to the result. */
QEL_API int Qel_GetAliases(Qel_Interp *interp, const char *path);

/* 1 if the interpreter is safe, else 0 (also for null). */
QEL_API int Qel_IsSafe(Qel_Interp *interp);
/* Removes the unsafe commands, env and the standard channels; one-way. */
QEL_API int Qel_MakeSafe(Qel_Interp *interp);

/* ==== Resource limits ===================================================== */

/* Limits bound an interpreter and every slave below it. Reaching one stops every
 * evaluation there back to where the host or master called in; that call fails with
 * QEL_ERROR, a message such as "time limit exceeded" and errorCode "LIMIT TIME N". */
#define QEL_LIMIT_COMMANDS 0 /* commands that may still start; a loop turn counts */
#define QEL_LIMIT_TIME 1     /* milliseconds from the moment the limit is set */
#define QEL_LIMIT_MEMORY 2   /* bytes its values may hold at once, counted from the
                              * moment the first memory limit of the process is set */
#define QEL_LIMIT_SIZE 3     /* bytes of the largest single value it may build */

/* Run when a limit of interp is reached; raising it with Qel_SetLimit lets the
 * script go on, anything else lets the limit stop it. */
typedef void Qel_LimitProc(CallbackData data, Qel_Interp *interp, int type);

/* Sets (or starts afresh) a limit; QEL_ERROR for an unknown type or a negative value. */
QEL_API int Qel_SetLimit(Qel_Interp *interp, int type, int64_t value);
/* 1 with the value last set in *valueOut, or 0 when the limit is not set. */
QEL_API int Qel_GetLimit(Qel_Interp *interp, int type, int64_t *valueOut);
/* Removes a limit; the interpreter runs normally again. */
QEL_API void Qel_ClearLimit(Qel_Interp *interp, int type);
/* Installs the procedure run when a limit of interp is reached; null removes it. */
QEL_API void Qel_SetLimitHandler(Qel_Interp *interp, Qel_LimitProc *proc, CallbackData data);

/* ==== Packages and loading ================================================ */

/* A package's initialisation procedure, as `load` calls it. */
typedef int Qel_PackageInitProc(Qel_Interp *interp);

/* Records that version of package name is present; QEL_ERROR if another is. */
QEL_API int Qel_PkgProvide(Qel_Interp *interp, const char *name, const char *version);
/* Makes a version of the package present (any when version is null; exactly version
 * when exact), running its ifneeded or unknown script as needed. Returns the version
 * present (owned by the interpreter), or null with a message. */
QEL_API const char *Qel_PkgRequire(Qel_Interp *interp, const char *name, const char *version,
                                   int exact);

/* Registers a package linked into the program, for `load {} name`; with an
 * interpreter, records it as already initialised there. */
QEL_API void Qel_StaticPackage(Qel_Interp *interp, const char *packageName,
                               Qel_PackageInitProc *initProc,
                               Qel_PackageInitProc *safeInitProc);

/* ==== Regular expressions ================================================= */

/* Position slots of a match: slot 0 is the whole match, slot n group n. */
#define QEL_REGEXP_SLOTS 20

/* A compiled regular expression: one block from QelAlloc, released with QelFree
 * (except those owned by an interpreter's cache, see Qel_RegExpCompile). The
 * position vectors are overwritten by every match, so one record serves one
 * match at a time. */
typedef struct Qel_RegExp {
    const char *startPositions[QEL_REGEXP_SLOTS]; /* match and group starts; null = no part */
    const char *endPositions[QEL_REGEXP_SLOTS];   /* one past each match and group end */
    char firstChar;            /* nonzero: every match begins with this character */
    char anchored;             /* nonzero: matches only at the start position */
    const char *mustContain;   /* literal in program that every match contains, or null */
    int mustContainLength;     /* length of mustContain */
    int programSize;           /* bytes in program, the leading magic byte included */
    char *program;             /* the compiled program, inside this same block */
} Qel_RegExp;

/* Through an interpreter's cache of the 5 most recently used patterns: the
 * record belongs to the cache and stays valid until 5 other patterns have been
 * compiled. Null on a bad pattern, with the message appended to the result. */
QEL_API Qel_RegExp *Qel_RegExpCompile(Qel_Interp *interp, const char *pattern);
/* 1 match, 0 no match, -1 error (message in the result). */
QEL_API int Qel_RegExpExec(Qel_Interp *interp, Qel_RegExp *re, const char *string,
                           const char *start);
/* Slot `index` of the last match; nulls for a slot that took no part or an index
 * outside 0..19. */
QEL_API void Qel_RegExpRange(Qel_RegExp *re, int index, const char **startOut,
                             const char **endOut);
/* Compiles pattern through the cache and matches it against string: 1 match,
 * 0 no match, -1 bad pattern or matching error (message in the result). */
QEL_API int Qel_RegExpMatch(Qel_Interp *interp, const char *string, const char *pattern);

/* ==== History ============================================================= */

/* Flags of Qel_RecordAndEval; the low bits are passed on as evaluation flags. */
#define QEL_NO_EVAL 0x10000     /* record the command without evaluating it */
#define QEL_EVAL_GLOBAL 0x20000 /* evaluate at global level */

/* Records command as the next history event and evaluates it; returns its code. */
QEL_API int Qel_RecordAndEval(Qel_Interp *interp, const char *command, int flags);

/* ==== Clock and dates ===================================================== */

/* A moment as seconds since the epoch (1 January 1970, UTC) plus microseconds. */
typedef struct Qel_TimeValue {
    long seconds;      /* whole seconds since the epoch */
    long microseconds; /* 0 .. 999999 */
} Qel_TimeValue;

/* ==== Shell main loop and initialisation ================================== */

/* An application's initialisation hook, run by Qel_Main on the new interpreter. */
typedef int Qel_AppInitProc(Qel_Interp *interp);

/* Records the running program's full path, found from the name it was started as. */
QEL_API void Qel_FindExecutable(const char *argv0);
/* Finds the script library and sources its init.qel; QEL_ERROR if none is usable. */
QEL_API int Qel_Init(Qel_Interp *interp);
/* Evaluates a script file; on error errorInfo ends with its name and line. */
QEL_API int Qel_EvalFile(Qel_Interp *interp, const char *fileName);
/* The shell: runs the hook, then the script file argv[1] or the commands read from
 * standard input, and ends the process with "exit". Returns only if exit does not. */
QEL_API void Qel_Main(int argc, char **argv, Qel_AppInitProc *appInitProc);

#ifdef __cplusplus
}
#endif

#endif /* QEL_H */
