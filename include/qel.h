/*
 * qel.h -- the public interface of the Qel interpreter library (qelcore).
 *
 * One header for hosts and extensions, usable from C11 and C++. It is grouped by
 * family; each family lists its records, constants and functions.
 *
 * C shapes chosen once for the whole interface:
 *   - A one-word value (callback data, hash-entry values, one-word hash keys) is a
 *     `void *`; where a word is used as a number (the words of N-word hash keys) it
 *     is a `uintptr_t`. Both are pointer-sized on every host.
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

typedef int Qel_CommandProc(void *data, Qel_Interp *interp, int argc, const char *argv[]);
typedef void Qel_CommandDeleteProc(void *data);
typedef void Qel_InterpDeleteProc(void *data, Qel_Interp *interp);
typedef void Qel_CommandTraceProc(void *data, Qel_Interp *interp, int level,
                                  const char *command, Qel_CommandProc *proc,
                                  void *procData, int argc, const char *argv[]);

/* The four replaceable parts of a command (Qel_GetCommandInfo/Qel_SetCommandInfo). */
typedef struct Qel_CommandInfo {
    Qel_CommandProc *procedure;       /* called to execute the command */
    void *procedureData;              /* first argument of procedure */
    Qel_CommandDeleteProc *deleteHook; /* called when the command is deleted, or null */
    void *deleteHookData;             /* argument of deleteHook */
} Qel_CommandInfo;

/* Interpreter life. */
QEL_API Qel_Interp *Qel_CreateInterp(void);
QEL_API void Qel_DeleteInterp(Qel_Interp *interp);
QEL_API int Qel_InterpDeleted(Qel_Interp *interp);
QEL_API int Qel_SetRecursionLimit(Qel_Interp *interp, int depth); /* returns old limit */
QEL_API void Qel_AllowExceptions(Qel_Interp *interp); /* next Qel_Eval only */

/* Associations: named per-interpreter data with a delete hook. */
QEL_API void Qel_SetAssocData(Qel_Interp *interp, const char *name,
                              Qel_InterpDeleteProc *hook, void *data);
QEL_API void *Qel_GetAssocData(Qel_Interp *interp, const char *name,
                               Qel_InterpDeleteProc **hookOut);
QEL_API void Qel_DeleteAssocData(Qel_Interp *interp, const char *name);
QEL_API void Qel_CallWhenDeleted(Qel_Interp *interp, Qel_InterpDeleteProc *proc, void *data);
QEL_API void Qel_DontCallWhenDeleted(Qel_Interp *interp, Qel_InterpDeleteProc *proc,
                                     void *data);

/* Commands. */
QEL_API Qel_Command Qel_CreateCommand(Qel_Interp *interp, const char *name,
                                      Qel_CommandProc *proc, void *data,
                                      Qel_CommandDeleteProc *deleteHook);
QEL_API int Qel_DeleteCommand(Qel_Interp *interp, const char *name); /* 0 or -1 */
QEL_API int Qel_GetCommandInfo(Qel_Interp *interp, const char *name, Qel_CommandInfo *info);
QEL_API int Qel_SetCommandInfo(Qel_Interp *interp, const char *name,
                               const Qel_CommandInfo *info);
QEL_API const char *Qel_GetCommandName(Qel_Interp *interp, Qel_Command command);
QEL_API Qel_Trace Qel_CreateTrace(Qel_Interp *interp, int level, Qel_CommandTraceProc *proc,
                                  void *data);
QEL_API void Qel_DeleteTrace(Qel_Interp *interp, Qel_Trace trace);

/* Results and error information. */
QEL_API void Qel_SetResult(Qel_Interp *interp, char *text, Qel_FreeProc *ownership);
QEL_API void Qel_AppendResult(Qel_Interp *interp, ...) QEL_SENTINEL;
QEL_API void Qel_AppendElement(Qel_Interp *interp, const char *element);
QEL_API void Qel_ResetResult(Qel_Interp *interp);
QEL_API void Qel_AddErrorInfo(Qel_Interp *interp, const char *message);
QEL_API void Qel_SetErrorCode(Qel_Interp *interp, ...) QEL_SENTINEL;

/* Built-in command procedures, exported under their own names. */
#define QEL_COMMAND_PROC(name) \
    QEL_API int name(void *data, Qel_Interp *interp, int argc, const char *argv[])
QEL_COMMAND_PROC(Qel_AppendCmd);
QEL_COMMAND_PROC(Qel_ArrayCmd);
QEL_COMMAND_PROC(Qel_BreakCmd);
QEL_COMMAND_PROC(Qel_CaseCmd);
QEL_COMMAND_PROC(Qel_CatchCmd);
QEL_COMMAND_PROC(Qel_ClockCmd);
QEL_COMMAND_PROC(Qel_ConcatCmd);
QEL_COMMAND_PROC(Qel_ContinueCmd);
QEL_COMMAND_PROC(Qel_ErrorCmd);
QEL_COMMAND_PROC(Qel_EvalCmd);
QEL_COMMAND_PROC(Qel_ExitCmd);
QEL_COMMAND_PROC(Qel_ExprCmd);
QEL_COMMAND_PROC(Qel_FileEventCmd);
QEL_COMMAND_PROC(Qel_ForCmd);
QEL_COMMAND_PROC(Qel_ForeachCmd);
QEL_COMMAND_PROC(Qel_FormatCmd);
QEL_COMMAND_PROC(Qel_GlobalCmd);
QEL_COMMAND_PROC(Qel_HistoryCmd);
QEL_COMMAND_PROC(Qel_IfCmd);
QEL_COMMAND_PROC(Qel_IncrCmd);
QEL_COMMAND_PROC(Qel_InfoCmd);
QEL_COMMAND_PROC(Qel_InterpCmd);
QEL_COMMAND_PROC(Qel_JoinCmd);
QEL_COMMAND_PROC(Qel_LappendCmd);
QEL_COMMAND_PROC(Qel_LindexCmd);
QEL_COMMAND_PROC(Qel_LinsertCmd);
QEL_COMMAND_PROC(Qel_ListCmd);
QEL_COMMAND_PROC(Qel_LlengthCmd);
QEL_COMMAND_PROC(Qel_LoadCmd);
QEL_COMMAND_PROC(Qel_LrangeCmd);
QEL_COMMAND_PROC(Qel_LreplaceCmd);
QEL_COMMAND_PROC(Qel_LsearchCmd);
QEL_COMMAND_PROC(Qel_LsortCmd);
QEL_COMMAND_PROC(Qel_PackageCmd);
QEL_COMMAND_PROC(Qel_ProcCmd);
QEL_COMMAND_PROC(Qel_RegexpCmd);
QEL_COMMAND_PROC(Qel_RegsubCmd);
QEL_COMMAND_PROC(Qel_RenameCmd);
QEL_COMMAND_PROC(Qel_ReturnCmd);
QEL_COMMAND_PROC(Qel_ScanCmd);
QEL_COMMAND_PROC(Qel_SetCmd);
QEL_COMMAND_PROC(Qel_SplitCmd);
QEL_COMMAND_PROC(Qel_StringCmd);
QEL_COMMAND_PROC(Qel_SubstCmd);
QEL_COMMAND_PROC(Qel_SwitchCmd);
QEL_COMMAND_PROC(Qel_TraceCmd);
QEL_COMMAND_PROC(Qel_UnsetCmd);
QEL_COMMAND_PROC(Qel_UplevelCmd);
QEL_COMMAND_PROC(Qel_UpvarCmd);
QEL_COMMAND_PROC(Qel_WhileCmd);
QEL_COMMAND_PROC(Qel_AfterCmd);
QEL_COMMAND_PROC(Qel_CdCmd);
QEL_COMMAND_PROC(Qel_CloseCmd);
QEL_COMMAND_PROC(Qel_EofCmd);
QEL_COMMAND_PROC(Qel_FblockedCmd);
QEL_COMMAND_PROC(Qel_FconfigureCmd);
QEL_COMMAND_PROC(Qel_FileCmd);
QEL_COMMAND_PROC(Qel_FlushCmd);
QEL_COMMAND_PROC(Qel_GetsCmd);
QEL_COMMAND_PROC(Qel_GlobCmd);
QEL_COMMAND_PROC(Qel_OpenCmd);
QEL_COMMAND_PROC(Qel_PidCmd);
QEL_COMMAND_PROC(Qel_PutsCmd);
QEL_COMMAND_PROC(Qel_PwdCmd);
QEL_COMMAND_PROC(Qel_ReadCmd);
QEL_COMMAND_PROC(Qel_SeekCmd);
QEL_COMMAND_PROC(Qel_SocketCmd);
QEL_COMMAND_PROC(Qel_TellCmd);
QEL_COMMAND_PROC(Qel_TimeCmd);
QEL_COMMAND_PROC(Qel_UpdateCmd);
QEL_COMMAND_PROC(Qel_VwaitCmd);
QEL_COMMAND_PROC(QelUnsupported0Cmd);
QEL_COMMAND_PROC(Qel_ExecCmd);
QEL_COMMAND_PROC(Qel_SourceCmd);

/* ==== Evaluation and parsing ============================================== */

/* Flags for the next evaluation (see Qel_AllowExceptions). */
#define QEL_EVAL_BRACKET_TERM 0x1     /* the script ends at an unmatched "]" */
#define QEL_EVAL_RECORD_BOUNDS 0x2    /* record the bounds of the last command */
#define QEL_EVAL_ALLOW_EXCEPTIONS 0x4 /* keep exceptional codes at top level */

/* Character classes of the parser; qelTypeTable is indexed by (signed char) c + 128. */
#define QEL_CHAR_NORMAL 0
#define QEL_CHAR_SPACE 1
#define QEL_CHAR_COMMAND_END 2
#define QEL_CHAR_QUOTE 3
#define QEL_CHAR_OPEN_BRACKET 4
#define QEL_CHAR_OPEN_BRACE 5
#define QEL_CHAR_CLOSE_BRACE 6
#define QEL_CHAR_BACKSLASH 7
#define QEL_CHAR_DOLLAR 8
QEL_API extern const char qelTypeTable[256];
#define QEL_CHAR_TYPE(c) (qelTypeTable[(int)(signed char)(c) + 128])

/* The growable buffer that words are assembled into. Writers call expand before
 * storing at last; expand must keep start..next and may move the storage. */
typedef struct ParseBuffer ParseBuffer;
typedef void Qel_ParseExpandProc(ParseBuffer *buffer, int needed);
struct ParseBuffer {
    char *start;                 /* first byte of the storage */
    char *next;                  /* where the next output byte goes */
    char *last;                  /* last usable byte of the storage */
    Qel_ParseExpandProc *expand; /* makes room for at least `needed` more bytes */
    void *expandData;            /* standard expander: 0 = caller storage, 1 = allocated */
};

QEL_API int Qel_Eval(Qel_Interp *interp, const char *script);
QEL_API int Qel_VarEval(Qel_Interp *interp, ...) QEL_SENTINEL;
QEL_API int Qel_GlobalEval(Qel_Interp *interp, const char *script);
QEL_API int QelParseWords(Qel_Interp *interp, const char *text, int flags, int maxWords,
                          const char **stopOut, int *countOut, const char **argv,
                          ParseBuffer *buffer);
QEL_API int QelParseQuotes(Qel_Interp *interp, const char *text, int terminator, int flags,
                           const char **stopOut, ParseBuffer *buffer);
QEL_API int QelParseBraces(Qel_Interp *interp, const char *text, const char **stopOut,
                           ParseBuffer *buffer);
QEL_API int QelParseNestedCmd(Qel_Interp *interp, const char *text, int flags,
                              const char **stopOut, ParseBuffer *buffer);
QEL_API const char *Qel_ParseVar(Qel_Interp *interp, const char *text, const char **stopOut);
QEL_API char Qel_Backslash(const char *text, int *countOut);
QEL_API void QelExpandParseValue(ParseBuffer *buffer, int needed);
QEL_API const char *QelWordEnd(const char *start, int nested, int *semicolonOut);
QEL_API int Qel_CommandComplete(const char *text);

/* ==== Memory, preservation, panic and asynchronous handlers =============== */

typedef void Qel_PanicProc(const char *format, ...);
typedef struct Qel_AsyncHandler_ *Qel_AsyncHandle;
typedef int Qel_AsyncProc(void *data, Qel_Interp *interp, int code);

/* Allocation never returns null: exhaustion panics. */
QEL_API void *QelAlloc(size_t size);
QEL_API void *QelRealloc(void *block, size_t size);
QEL_API void QelFree(void *block);
QEL_API void *Qel_DbCkalloc(size_t size, const char *fileName, int line);
QEL_API void *Qel_DbCkrealloc(void *block, size_t size, const char *fileName, int line);
QEL_API int Qel_DbCkfree(void *block, const char *fileName, int line);
QEL_API void Qel_InitMemory(Qel_Interp *interp);
QEL_API extern char *qelMemDumpFileName;

/* Unrecoverable internal errors. The default writes the message to stderr and
 * aborts. An installed procedure is called as proc("%s", message) with the formatted
 * message; if it returns, Qel_Panic returns. */
QEL_API void Qel_SetPanicProc(Qel_PanicProc *proc);
QEL_API void Qel_Panic(const char *format, ...) QEL_PRINTF(1, 2);

/* Deferred freeing of records that callbacks may still hold. */
QEL_API void Qel_Preserve(void *item);
QEL_API void Qel_Release(void *item);
QEL_API void Qel_EventuallyFree(void *item, Qel_FreeProc *releaseProc);

/* Asynchronous handlers; Qel_AsyncMark is safe in a signal handler. */
QEL_API Qel_AsyncHandle Qel_AsyncCreate(Qel_AsyncProc *proc, void *data);
QEL_API void Qel_AsyncMark(Qel_AsyncHandle handle);
QEL_API int Qel_AsyncReady(void);
QEL_API int Qel_AsyncInvoke(Qel_Interp *interp, int code);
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

QEL_API void Qel_InitHashTable(Qel_HashTable *table, int keyKind);
QEL_API void Qel_DeleteHashTable(Qel_HashTable *table);
QEL_API Qel_HashEntry *Qel_FindHashEntry(Qel_HashTable *table, const void *key);
QEL_API Qel_HashEntry *Qel_CreateHashEntry(Qel_HashTable *table, const void *key, int *newFlag);
QEL_API void Qel_DeleteHashEntry(Qel_HashEntry *entry);
QEL_API Qel_HashEntry *Qel_FirstHashEntry(Qel_HashTable *table, Qel_HashCursor *cursor);
QEL_API Qel_HashEntry *Qel_NextHashEntry(Qel_HashCursor *cursor);
QEL_API char *Qel_HashStats(Qel_HashTable *table); /* free with QelFree */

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

QEL_API void Qel_DStringInit(Qel_DString *ds);
QEL_API void Qel_DStringFree(Qel_DString *ds);
QEL_API char *Qel_DStringAppend(Qel_DString *ds, const char *bytes, int length);
QEL_API char *Qel_DStringAppendElement(Qel_DString *ds, const char *element);
QEL_API void Qel_DStringStartSublist(Qel_DString *ds);
QEL_API void Qel_DStringEndSublist(Qel_DString *ds);
QEL_API void Qel_DStringSetLength(Qel_DString *ds, int length);
QEL_API void Qel_DStringResult(Qel_Interp *interp, Qel_DString *ds);
QEL_API void Qel_DStringGetResult(Qel_Interp *interp, Qel_DString *ds);
#define Qel_DStringValue(ds) ((ds)->text)
#define Qel_DStringLength(ds) ((ds)->textLength)
#define Qel_DStringTrunc Qel_DStringSetLength

/* ==== Lists and matching ================================================== */

/* Element-quoting flags, computed by Qel_ScanElement for Qel_ConvertElement. */
#define QEL_ELEMENT_NO_BRACES 1    /* quote with backslashes, never braces */
#define QEL_ELEMENT_NEEDS_BRACES 2 /* needs quoting, and braces would do */
#define QEL_ELEMENT_UNBALANCED 4   /* unbalanced braces: backslash every brace */

/* Finds the first element of list: its text, size before collapsing, whether it
 * was braced, and the start of the next element. QEL_OK or QEL_ERROR. */
QEL_API int QelFindElement(Qel_Interp *interp, const char *list, const char **elementOut,
                           const char **nextOut, int *sizeOut, int *braceOut);
/* Copies count characters with backslash sequences replaced, then a NUL. */
QEL_API void QelCopyAndCollapse(int count, const char *source, char *destination);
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
/* 1 if an element appended at end of the text from start needs a space before it. */
QEL_API int QelNeedSpace(const char *start, const char *end);
/* Reads a list index: an integer (negative becomes 0) or a prefix of "end". */
QEL_API int QelGetListIndex(Qel_Interp *interp, const char *text, int *indexOut);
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

/* A variable trace: returns null for success or a message it keeps alive itself. */
typedef const char *Qel_VariableTraceProc(void *data, Qel_Interp *interp, const char *name1,
                                          const char *name2, int flags);
/* The trace on the global "qel_precision" that keeps the print precision. */
QEL_API const char *QelPrecTraceProc(void *data, Qel_Interp *interp, const char *name1,
                                     const char *name2, int flags);

QEL_API const char *Qel_SetVar(Qel_Interp *interp, const char *name, const char *newValue,
                               int flags);
QEL_API const char *Qel_SetVar2(Qel_Interp *interp, const char *name1, const char *name2,
                                const char *newValue, int flags);
QEL_API const char *Qel_GetVar(Qel_Interp *interp, const char *name, int flags);
QEL_API const char *Qel_GetVar2(Qel_Interp *interp, const char *name1, const char *name2,
                                int flags);
QEL_API int Qel_UnsetVar(Qel_Interp *interp, const char *name, int flags);
QEL_API int Qel_UnsetVar2(Qel_Interp *interp, const char *name1, const char *name2,
                          int flags);
QEL_API int Qel_TraceVar(Qel_Interp *interp, const char *name, int flags,
                         Qel_VariableTraceProc *proc, void *data);
QEL_API int Qel_TraceVar2(Qel_Interp *interp, const char *name1, const char *name2,
                          int flags, Qel_VariableTraceProc *proc, void *data);

/* ==== Procedures and call frames ========================================== */

/* Turns the code requested by `return -code` into the code to propagate. */
QEL_API int QelUpdateReturnInfo(Qel_Interp *interp);

/* ==== Linked variables and the environment ================================ */

/* ==== Expressions and math functions ====================================== */

/* Leaves the message and errorCode of a floating-point failure (errno and value). */
QEL_API void QelExprFloatError(Qel_Interp *interp, double value);

/* ==== Notifier and events ================================================= */

/* ==== Timers, idle callbacks, background errors and exit handlers ========= */

typedef void Qel_ExitProc(void *data);
QEL_API void Qel_CreateExitHandler(Qel_ExitProc *proc, void *data);
QEL_API void Qel_DeleteExitHandler(Qel_ExitProc *proc, void *data);

/* ==== Channels ============================================================ */

/* ==== Files and OS file handles =========================================== */

/* ==== Pipelines and processes ============================================= */

/* ==== Error and signal names ============================================== */

/* The error number of the host's runtime library (errno). */
QEL_API int Qel_GetErrno(void);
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

/* Path syntaxes, selected by qelPlatform. Any other value: every path is absolute,
 * splitting yields no elements and joining appends nothing. */
#define QEL_PLATFORM_UNIX 0    /* "/" separates; a leading "/" is the root */
#define QEL_PLATFORM_MAC 1     /* ":" separates; "vol:" is a volume; slash forms too */
#define QEL_PLATFORM_WINDOWS 2 /* "/" or "\\" separate; roots "x:", "//host/share", "/" */
#define QEL_PLATFORM_OS2 3     /* the drive syntax of QEL_PLATFORM_WINDOWS */

/* Path types, results of Qel_GetPathType. */
#define QEL_PATH_ABSOLUTE 0
#define QEL_PATH_RELATIVE 1
#define QEL_PATH_VOLUME_RELATIVE 2

/* The path syntax in force: one of QEL_PLATFORM_*, set by the platform initialisation. */
QEL_API extern int qelPlatform;

QEL_API int Qel_GetPathType(const char *path);
/* Splits a path into its elements: one block (free with QelFree) holding count + 1
 * pointers, the last null, followed by the element texts. Never fails. */
QEL_API void Qel_SplitPath(const char *path, int *countOut, char ***elementsOut);
/* Appends the elements, joined, to ds (whose text stays as a prefix); returns its text. */
QEL_API char *Qel_JoinPath(int count, const char *const *elements, Qel_DString *ds);
/* Initialises ds and leaves in it the name in the form for the system (tilde expanded,
 * separators normalised); returns its text, or null with a message in interp (if any). */
QEL_API char *Qel_TranslateFileName(Qel_Interp *interp, const char *name, Qel_DString *ds);
/* The extension of a file name's last element (from its first leading "."), or null. */
QEL_API const char *QelGetExtension(const char *name);
/* Initialises ds and leaves in it the home directory of user; null if there is none. */
QEL_API char *QelGetUserHome(const char *user, Qel_DString *ds);

/* Changes the working directory to a translated name; QEL_ERROR with a message in
 * interp (if given) when it cannot. */
QEL_API int QelChdir(Qel_Interp *interp, const char *dirName);
/* The working directory's name, cached until the next QelChdir (not to be freed);
 * null with a message in interp (if given) when the system cannot tell it. */
QEL_API const char *QelGetCwd(Qel_Interp *interp);
/* Appends to the result the files that the glob pattern tail names below head (the
 * directory so far, in the script's form); separators are the path syntax's. */
QEL_API int QelDoGlob(Qel_Interp *interp, const char *separators, Qel_DString *head,
                      const char *tail);
/* As QelDoGlob, for a pattern whose first element is the wildcard text from pattern
 * up to rest (at the separator before the rest of the pattern, or its end). */
QEL_API int QelMatchFiles(Qel_Interp *interp, const char *separators, Qel_DString *head,
                          const char *pattern, const char *rest);

/* ==== Platform ============================================================ */

/* Sets the path syntax, "qel_library" and the "qel_platform" array of a new
 * interpreter; the first call also prepares the process (SIGPIPE ignored,
 * floating-point traps off). */
QEL_API void QelPlatformInit(Qel_Interp *interp);
/* Initialises ds; returns name in the form the host's system calls take: name itself
 * or the text of ds. */
QEL_API const char *QelpNativeName(const char *name, Qel_DString *ds);
/* Initialises ds and leaves in it the full name of the program started as argv0,
 * found by the host's rules (PATH search); null if it cannot be found. */
QEL_API char *QelpFindProgram(const char *argv0, Qel_DString *ds);
/* The end of line of the host's text files: "\n" or "\r\n". */
QEL_API const char *QelpNativeLineEnd(void);

/* ==== Sockets ============================================================= */

/* ==== Slave interpreters and aliases ====================================== */

/* ==== Packages and loading ================================================ */

/* A package's initialisation procedure, as `load` calls it. */
typedef int Qel_PackageInitProc(Qel_Interp *interp);

/* Loads a library and looks up its two initialisation procedures (each null when
 * absent); QEL_ERROR with a message when the library cannot be loaded. */
QEL_API int QelLoadFile(Qel_Interp *interp, const char *fileName, const char *initName,
                        const char *safeInitName, Qel_PackageInitProc **initOut,
                        Qel_PackageInitProc **safeInitOut);
/* Derives a package name from a library's file name into ds: 1 if it did, else 0. */
QEL_API int QelGuessPackageName(const char *fileName, Qel_DString *ds);

/* ==== Regular expressions ================================================= */

/* ==== History ============================================================= */

/* ==== Clock and dates ===================================================== */

/* A moment as seconds since the epoch (1 January 1970, UTC) plus microseconds. */
typedef struct Qel_TimeValue {
    long seconds;      /* whole seconds since the epoch */
    long microseconds; /* 0 .. 999999 */
} Qel_TimeValue;

/* The zone argument of QelGetDate that reads the text as GMT. */
#define QEL_ZONE_GMT (-50000)

/* Platform time sources. */
QEL_API unsigned long QelpGetSeconds(void); /* seconds since the epoch */
QEL_API unsigned long QelpGetClicks(void);  /* microsecond count, wraps at 32 bits */
QEL_API int QelpGetTimeZone(unsigned long currentTime); /* standard zone, minutes west */
QEL_API void QelpGetTime(Qel_TimeValue *timeOut);       /* now, to the microsecond */

/* Free-form date text -> seconds, relative to base and zone (minutes west or
 * QEL_ZONE_GMT); 0 with *timeOut set, or -1 when the text is not a valid date. */
QEL_API int QelGetDate(const char *text, unsigned long base, int zone, long *timeOut);

/* ==== Shell main loop and initialisation ================================== */

#ifdef __cplusplus
}
#endif

#endif /* QEL_H */
