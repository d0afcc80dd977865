// The interp command, and the command that each slave has in its master.
#include "interp/alias.h"
#include "interp/crossing.h"
#include "interp/limitcmd.h"
#include "interp/slave.h"

#include "core/core.h"
#include "core/eval.h"
#include "core/words.h"
#include "interp/interp.h"

#include <cstring>
#include <memory>

namespace {

// Returns QEL_ERROR so that a caller can leave its message and fail in one statement; pathArgument
// drops the code and signals the failure by null instead.
int interpNotFound(Qel_Interp *interp, const char *path) {
    Qel_AppendResult(interp, "interpreter \"", path, "\" not found", nullptr);
    return QEL_ERROR;
}

// The interpreter at an optional path argument (argv[2], or the interpreter itself).
Interp *pathArgument(Interp *ip, int argc, const char *argv[]) {
    // The callers have already refused more than three words. Because the report argument is null,
    // a path that is not a well-formed list gives the same "not found" message as one that names
    // no interpreter.
    Interp *found = QelFindInterpByPath(ip, argc == 3 ? argv[2] : "", nullptr, nullptr);
    if (!found) interpNotFound(ip, argc == 3 ? argv[2] : "");
    return found;
}

// Evaluates the concatenated words, all their bytes, in target on behalf of
// caller. The target is preserved throughout, so a script that deletes it (through
// an alias, say) only marks it deleted; it goes once the result has been moved back.
int evalIn(Interp *caller, Interp *target, int count, Value *const *words) {
    Qel_Preserve(target);
    int code = QelEvalJoined(target, count, words);
    // When target is the caller, the result is already in place, and a transfer would lose it:
    // QelTransferResult ends by resetting the interpreter it took the result from.
    if (target != caller) QelTransferResult(target, code, caller);
    Qel_Release(target);
    // The completion code goes back unchanged, whatever it is; only QEL_ERROR makes the transfer
    // carry errorInfo and errorCode along.
    return code;
}

int aliasUsage(Interp *ip, const char *argv[]) {
    return QelWrongArgs(ip, argv[0],
                        " alias slavePath slaveCmd masterPath masterCmd ?args ..?");
}

// The number of words picks the action: four report an alias, five with an empty last word delete
// it, six or more define it. For "interp alias a foo b bar x", argc is 7: foo in a becomes an
// alias for bar in b, with argc - 6 = 1 extra argument, x.
int interpAlias(Interp *ip, int argc, const char *argv[]) {
    if (argc < 4) return aliasUsage(ip, argv);
    Interp *aliasInterp = QelFindInterpByPath(ip, argv[2], nullptr, nullptr);
    if (!aliasInterp) {
        Qel_AppendResult(ip, "could not find interpreter \"", argv[2], "\"", nullptr);
        return QEL_ERROR;
    }
    if (argc == 4) return QelReportAlias(ip, aliasInterp, argv[3]);
    if (argc == 5 && *argv[4] == '\0') return QelDeleteAlias(ip, aliasInterp, argv[3]);
    // Five words with a non-empty last one end here: a target interpreter was named but no command
    // in it.
    if (argc < 6) return aliasUsage(ip, argv);
    // Filled by the lookup below only when it succeeds; QelDefineAlias needs the master record of
    // the interpreter that holds the target command.
    MasterRecord *targetMaster = nullptr;
    Interp *targetInterp = QelFindInterpByPath(ip, argv[4], nullptr, &targetMaster);
    if (!targetInterp) {
        Qel_AppendResult(ip, "could not find interpreter \"", argv[4], "\"", nullptr);
        return QEL_ERROR;
    }
    return QelDefineAlias(ip, aliasInterp, targetInterp, targetMaster, argv[3], argv[5],
                          argc - 6, argv + 6);
}

int interpAliases(Interp *ip, int argc, const char *argv[]) {
    if (argc > 3) return QelWrongArgs(ip, argv[0], " aliases ?path?");
    return Qel_GetAliases(ip, argc == 3 ? argv[2] : "");
}

int interpCreate(Interp *ip, int argc, const char *argv[]) {
    if (argc > 5) return QelWrongArgs(ip, argv[0], " create ?-safe? ?--? ?path?");
    // The starting value is the creator's own safety, and no option sets it back to 0, so a safe
    // interpreter can only ask for safe slaves. QelCreateSlave applies the same rule to the
    // interpreter that will hold the slave.
    int safe = Qel_IsSafe(ip);
    bool options = true;
    const char *path = nullptr;
    // Options are recognised before or after the path until "--" ends them; from then on a word
    // with a leading dash is a path, as in "interp create -- -x".
    for (int i = 2; i < argc; i++) {
        if (options && argv[i][0] == '-') {
            if (QelMatchesOption(argv[i], "-safe", 2)) {
                safe = 1;
                continue;
            }
            if (std::strcmp(argv[i], "--") == 0) {
                options = false;
                continue;
            }
            Qel_AppendResult(ip, "bad option \"", argv[i], "\": should be -safe", nullptr);
            return QEL_ERROR;
        }
        path = argv[i];
    }
    // Declared outside the block below because path may point into it until the result is set. The
    // longest name, "interp" with an 11-character int and the terminator, takes 18 of the 32
    // bytes.
    char generated[32];
    if (!path) {
        // One counter serves the whole process, so two masters that each ask for a generated name
        // get different ones, such as interp0 and interp1.
        static int slaveNameCounter = 0;
        std::snprintf(generated, sizeof generated, "interp%d", slaveNameCounter++);
        path = generated;
    }
    if (!QelCreateSlave(ip, path, safe)) return QEL_ERROR;
    // Volatile makes the result a copy, which it has to be: path may be the local buffer, gone on
    // return.
    Qel_SetResult(ip, const_cast<char *>(path), QEL_RESULT_VOLATILE);
    return QEL_OK;
}

// Stops at the first path that fails, with its message in ip; the slaves deleted before it stay
// deleted. With no paths at all it succeeds and does nothing.
int interpDelete(Interp *ip, int argc, const char *argv[]) {
    for (int i = 2; i < argc; i++) {
        if (QelDeleteInterpObject(ip, argv[i]) != QEL_OK) return QEL_ERROR;
    }
    return QEL_OK;
}

// Takes the words as values as well as text: the path is read from argv, while the script goes on
// from objv with all its bytes. "interp eval a set x" has argc 5, so evalIn gets the 2 words from
// objv + 3.
int interpEval(Interp *ip, int argc, const char *argv[], Value *const objv[]) {
    if (argc < 4) return QelWrongArgs(ip, argv[0], " eval path arg ?arg ...?");
    Interp *target = QelFindInterpByPath(ip, argv[2], nullptr, nullptr);
    if (!target) {
        Qel_AppendResult(ip, "interpreter named \"", argv[2], "\" not found", nullptr);
        return QEL_ERROR;
    }
    return evalIn(ip, target, argc - 3, objv + 3);
}

int interpExists(Interp *ip, int argc, const char *argv[]) {
    if (argc > 3) return QelWrongArgs(ip, argv[0], " exists ?path?");
    // Without a path the answer is 1, as the interpreter asking exists. A malformed path counts as
    // not found and gives 0, not an error.
    bool found = argc < 3 || QelFindInterpByPath(ip, argv[2], nullptr, nullptr);
    Qel_SetResult(ip, const_cast<char *>(found ? "1" : "0"), QEL_RESULT_STATIC);
    return QEL_OK;
}

int interpIssafe(Interp *ip, int argc, const char *argv[]) {
    if (argc > 3) return QelWrongArgs(ip, argv[0], " issafe ?path?");
    Interp *of = pathArgument(ip, argc, argv);
    if (!of) return QEL_ERROR;
    Qel_SetResult(ip, const_cast<char *>(Qel_IsSafe(of) ? "1" : "0"), QEL_RESULT_STATIC);
    return QEL_OK;
}

// The path is required here. A missing value becomes null and reads the limit, whereas an empty
// one is passed on and removes it, so the two must stay distinct. A path that leads back to ip is
// refused by QelLimitSubcommand.
int interpLimit(Interp *ip, int argc, const char *argv[]) {
    if (argc < 4 || argc > 5) return QelWrongArgs(ip, argv[0], " limit path type ?value?");
    Interp *target = QelFindInterpByPath(ip, argv[2], nullptr, nullptr);
    if (!target) return interpNotFound(ip, argv[2]);
    return QelLimitSubcommand(ip, target, argv[3], argc == 5 ? argv[4] : nullptr);
}

int interpSlaves(Interp *ip, int argc, const char *argv[]) {
    if (argc > 3) return QelWrongArgs(ip, argv[0], " slaves ?path?");
    Interp *of = pathArgument(ip, argc, argv);
    if (!of) return QEL_ERROR;
    // QelFindInterpByPath returns an interpreter only if it has a master record, so null here
    // means broken internal state and not bad input.
    MasterRecord *master = QelMasterRecordOf(of);
    if (!master) Qel_Panic("Qel_InterpCmd: could not find master record");
    Qel_HashCursor cursor;
    for (Qel_HashEntry *e = Qel_FirstHashEntry(&master->slaves, &cursor); e;
         e = Qel_NextHashEntry(&cursor)) {
        // The keys are the names of direct slaves only; those further down are in the tables of
        // their own masters. Appending as elements keeps a name with spaces one list element.
        Qel_AppendElement(ip, e->key.string);
    }
    return QEL_OK;
}

// share and transfer: the channel of the source interpreter is registered in the
// destination too; transfer then takes it out of the source.
int moveChannel(Interp *ip, int argc, const char *argv[], bool transfer) {
    if (argc != 5) {
        return QelWrongArgs(ip, argv[0], transfer ? " transfer srcPath channelId destPath"
                                                   : " share srcPath channelId destPath");
    }
    Interp *source = QelFindInterpByPath(ip, argv[2], nullptr, nullptr);
    if (!source) return interpNotFound(ip, argv[2]);
    Interp *dest = QelFindInterpByPath(ip, argv[4], nullptr, nullptr);
    if (!dest) return interpNotFound(ip, argv[4]);
    Qel_Channel chan = Qel_GetChannel(source, argv[3], nullptr);
    if (!chan) {
        // The message is in source, where the lookup ran, and has to be moved to ip. QEL_OK is
        // passed although the command fails, so that only the message moves and the error
        // variables of source stay out of it.
        if (source != ip) QelTransferResult(source, QEL_OK, ip);
        return QEL_ERROR;
    }
    // Registered in the destination before the source lets go, so that the channel always has a
    // holder; in the opposite order it could be closed in between.
    Qel_RegisterChannel(dest, chan);
    // Within one interpreter a transfer changes nothing; unregistering would close
    // the channel.
    if (!transfer || dest == source) return QEL_OK;
    if (Qel_UnregisterChannel(source, chan) != QEL_OK) {
        if (source != ip) QelTransferResult(source, QEL_OK, ip);
        return QEL_ERROR;
    }
    return QEL_OK;
}

// The run pointer of the subcommand table has no room for the transfer flag, so share and transfer
// each have a function that supplies it.
int interpShare(Interp *ip, int argc, const char *argv[]) {
    return moveChannel(ip, argc, argv, false);
}

int interpTransfer(Interp *ip, int argc, const char *argv[]) {
    return moveChannel(ip, argc, argv, true);
}

int interpTarget(Interp *ip, int argc, const char *argv[]) {
    if (argc != 4) return QelWrongArgs(ip, argv[0], " target path alias");
    return QelGetTarget(ip, argv[2], argv[3]);
}

struct InterpSubcommand {
    const char *name;
    // The shortest abbreviation accepted. "al" finds alias, and aliases has to be written out in
    // full; "ex" is too short for exists and matches nothing, while "t" means target and "tr"
    // transfer.
    size_t minLength;
    // Null marks eval, the one subcommand that needs the words as values; Qel_InterpCmd then calls
    // interpEval itself.
    int (*run)(Interp *ip, int argc, const char *argv[]);
};

// Tried in this order; the first match wins even where a prefix is ambiguous.
const InterpSubcommand kInterpSubcommands[] = {
    {"alias", 1, interpAlias},     {"aliases", 7, interpAliases},
    {"create", 1, interpCreate},   {"delete", 1, interpDelete},
    {"eval", 2, nullptr},          {"exists", 3, interpExists}, // eval: interpEval
    {"issafe", 2, interpIssafe},   {"limit", 1, interpLimit},
    {"slaves", 2, interpSlaves},
    {"share", 2, interpShare},     {"target", 1, interpTarget},
    {"transfer", 2, interpTransfer},
};

// Subcommands of a slave's own command.
int slaveAlias(Interp *ip, Interp *slave, int argc, const char *argv[]) {
    // The target command is always in ip, the interpreter running this command, so no target path
    // is given. In "a alias foo bar x", argc is 5: foo in the slave calls bar in ip with argc - 4
    // = 1 extra argument, x.
    if (argc < 3) return QelWrongArgs(ip, argv[0], " alias aliasName ?targetName? ?args..?");
    if (argc == 3) return QelReportAlias(ip, slave, argv[2]);
    MasterRecord *master = QelMasterRecordOf(ip);
    if (!master) Qel_Panic("SlaveObjectCmd: could not find master record");
    return QelDefineAlias(ip, slave, ip, master, argv[2], argv[3], argc - 4, argv + 4);
}

int slaveAliases(Interp *ip, Interp *slave, int, const char *[]) {
    QelListAliases(ip, slave);
    return QEL_OK;
}

int slaveEval(Interp *ip, Interp *slave, int argc, const char *argv[], Value *const objv[]) {
    if (argc < 3) return QelWrongArgs(ip, argv[0], " eval arg ?arg ...?");
    // No path word comes first here, so the script starts at index 2, one earlier than in
    // interpEval.
    return evalIn(ip, slave, argc - 2, objv + 2);
}

int slaveIssafe(Interp *ip, Interp *slave, int argc, const char *argv[]) {
    if (argc != 2) return QelWrongArgs(ip, argv[0], " issafe");
    Qel_SetResult(ip, const_cast<char *>(Qel_IsSafe(slave) ? "1" : "0"), QEL_RESULT_STATIC);
    return QEL_OK;
}

int slaveLimit(Interp *ip, Interp *slave, int argc, const char *argv[]) {
    if (argc < 3 || argc > 4) return QelWrongArgs(ip, argv[0], " limit type ?value?");
    return QelLimitSubcommand(ip, slave, argv[2], argc == 4 ? argv[3] : nullptr);
}

}  // namespace

// The words are values so that eval keeps all their bytes; the other subcommands
// read them as text.
QEL_VALUE_COMMAND(Qel_InterpCmd) {
    // argv is obtained from words, so words stays in scope for as long as the subcommands use
    // argv.
    StringWords words;
    int argc = objc;
    const char **argv = words.texts(objc, objv);
    if (argc < 2) return QelWrongArgs(interp, argv[0], " cmd ?arg ...?");
    Interp *ip = QelAsInterp(interp);
    // QelInterpInit attaches this record to an interpreter, and the subcommands rely on it for
    // path lookup.
    if (!QelMasterRecordOf(ip)) Qel_Panic("Qel_InterpCmd: could not find master record");
    if (const InterpSubcommand *sub = QelFindSubcommand(kInterpSubcommands, argv[1])) {
        return sub->run ? sub->run(ip, argc, argv) : interpEval(ip, argc, argv, objv);
    }
    // This list is written by hand, apart from kInterpSubcommands, so a new subcommand has to be
    // added in both places.
    Qel_AppendResult(interp, "bad option \"", argv[1],
                     "\": should be alias, aliases, create, delete, exists, eval, issafe, "
                     "limit, share, slaves, target or transfer",
                     nullptr);
    return QEL_ERROR;
}

// Runs in the master; data is the slave interpreter that QelCreateSlave registered with the
// command. Messages and results go to interp, the caller, and never stay in the slave.
QEL_VALUE_COMMAND(QelSlaveObjectCmd) {
    StringWords words;
    int argc = objc;
    const char **argv = words.texts(objc, objv);
    if (argc < 2) return QelWrongArgs(interp, argv[0], " cmd ?arg ...?");
    auto *slave = static_cast<Interp *>(data);
    // SlaveRecordDeleteProc clears the data before it removes the command, and a slave preserved
    // by a running evaluation can already be marked deleted while its memory still exists. Both
    // cases must stop before the slave record is looked up.
    if (!slave || Qel_InterpDeleted(slave)) {
        Qel_AppendResult(interp, "interpreter ", argv[0], " has been deleted", nullptr);
        return QEL_ERROR;
    }
    if (!QelSlaveRecordOf(slave)) Qel_Panic("SlaveObjectCmd: could not find slave record");
    Interp *ip = QelAsInterp(interp);
    const char *word = argv[1];
    size_t length = std::strlen(word);
    // "aliases" answers to any prefix that does not also abbreviate "alias".
    if (QelMatchesOption(word, "alias", 1)) return slaveAlias(ip, slave, argc, argv);
    // Up to five letters, the test for alias has already matched, so only "aliase" and "aliases"
    // arrive here. The interp command is stricter and takes the full word alone.
    if (length > 5 && QelMatchesOption(word, "aliases", 1)) {
        return slaveAliases(ip, slave, argc, argv);
    }
    if (QelMatchesOption(word, "eval", 2)) return slaveEval(ip, slave, argc, argv, objv);
    if (QelMatchesOption(word, "issafe", 2)) return slaveIssafe(ip, slave, argc, argv);
    if (QelMatchesOption(word, "limit", 1)) return slaveLimit(ip, slave, argc, argv);
    // Used only for the message; the tests above decide what is accepted. A new subcommand needs a
    // test there, a name here and a higher count in the call below.
    static const char *const names[] = {"alias", "aliases", "eval", "issafe", "limit"};
    return QelBadOption(interp, word, names, 5);
}
