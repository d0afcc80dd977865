// What every interpreter is made from, in the one place that knows all the
// subsystems: the built-in command table, in the order interpreters create the
// commands, and the subsystem table, whose rows set up and tear down each
// subsystem's part of an interpreter.
#include "core/core.h"
#include "channels/channels.h"
#include "clock/clock.h"
#include "commands/commands.h"
#include "events/events.h"
#include "expr/expr.h"
#include "files/files.h"
#include "history/history.h"
#include "interp/interp.h"
#include "net/net.h"
#include "packages/packages.h"
#include "platform/nulwords.h"
#include "platform/platform.h"
#include "process/process.h"
#include "regexp/regexp.h"
#include "vars/vars.h"

namespace {

const BuiltinCommand builtinCommands[] = {
    QEL_VALUE_BUILTIN("append", Qel_AppendCmd),
    QEL_VALUE_BUILTIN("array", Qel_ArrayCmd),
    QEL_VALUE_BUILTIN("break", Qel_BreakCmd),
    QEL_VALUE_BUILTIN("case", Qel_CaseCmd),
    QEL_VALUE_BUILTIN("catch", Qel_CatchCmd),
    {"clock", Qel_ClockCmd},
    QEL_VALUE_BUILTIN("concat", Qel_ConcatCmd),
    QEL_VALUE_BUILTIN("continue", Qel_ContinueCmd),
    QEL_VALUE_BUILTIN("error", Qel_ErrorCmd),
    QEL_VALUE_BUILTIN("eval", Qel_EvalCmd),
    {"exit", Qel_ExitCmd},
    QEL_VALUE_BUILTIN("expr", Qel_ExprCmd),
    QEL_VALUE_BUILTIN("fileevent", Qel_FileEventCmd),
    QEL_VALUE_BUILTIN("for", Qel_ForCmd),
    QEL_VALUE_BUILTIN("foreach", Qel_ForeachCmd),
    QEL_VALUE_BUILTIN("format", Qel_FormatCmd),
    QEL_VALUE_BUILTIN("global", Qel_GlobalCmd),
    {"history", Qel_HistoryCmd},
    QEL_VALUE_BUILTIN("if", Qel_IfCmd),
    QEL_VALUE_BUILTIN("incr", Qel_IncrCmd),
    QEL_VALUE_BUILTIN("info", Qel_InfoCmd),
    QEL_VALUE_BUILTIN("interp", Qel_InterpCmd),
    QEL_VALUE_BUILTIN("join", Qel_JoinCmd),
    QEL_VALUE_BUILTIN("lappend", Qel_LappendCmd),
    QEL_VALUE_BUILTIN("lindex", Qel_LindexCmd),
    QEL_VALUE_BUILTIN("linsert", Qel_LinsertCmd),
    QEL_VALUE_BUILTIN("list", Qel_ListCmd),
    QEL_VALUE_BUILTIN("llength", Qel_LlengthCmd),
    {"load", Qel_LoadCmd, QelSystemWordsCommand<Qel_LoadCmd, qelLoadRefusal>},
    QEL_VALUE_BUILTIN("lrange", Qel_LrangeCmd),
    QEL_VALUE_BUILTIN("lreplace", Qel_LreplaceCmd),
    QEL_VALUE_BUILTIN("lsearch", Qel_LsearchCmd),
    QEL_VALUE_BUILTIN("lsort", Qel_LsortCmd),
    {"package", Qel_PackageCmd},
    QEL_VALUE_BUILTIN("proc", Qel_ProcCmd),
    QEL_VALUE_BUILTIN("regexp", Qel_RegexpCmd),
    QEL_VALUE_BUILTIN("regsub", Qel_RegsubCmd),
    {"rename", Qel_RenameCmd},
    QEL_VALUE_BUILTIN("return", Qel_ReturnCmd),
    QEL_VALUE_BUILTIN("scan", Qel_ScanCmd),
    QEL_VALUE_BUILTIN("set", Qel_SetCmd),
    QEL_VALUE_BUILTIN("split", Qel_SplitCmd),
    QEL_VALUE_BUILTIN("string", Qel_StringCmd),
    QEL_VALUE_BUILTIN("subst", Qel_SubstCmd),
    QEL_VALUE_BUILTIN("switch", Qel_SwitchCmd),
    QEL_VALUE_BUILTIN("trace", Qel_TraceCmd),
    QEL_VALUE_BUILTIN("unset", Qel_UnsetCmd),
    QEL_VALUE_BUILTIN("uplevel", Qel_UplevelCmd),
    QEL_VALUE_BUILTIN("upvar", Qel_UpvarCmd),
    QEL_VALUE_BUILTIN("while", Qel_WhileCmd),
    QEL_VALUE_BUILTIN("after", Qel_AfterCmd),
    {"cd", Qel_CdCmd, QelSystemWordsCommand<Qel_CdCmd, qelCdRefusal>},
    {"close", Qel_CloseCmd, QelChannelWordsCommand<Qel_CloseCmd>},
    {"eof", Qel_EofCmd, QelChannelWordsCommand<Qel_EofCmd>},
    {"fblocked", Qel_FblockedCmd, QelChannelWordsCommand<Qel_FblockedCmd>},
    {"fconfigure", Qel_FconfigureCmd, QelChannelWordsCommand<Qel_FconfigureCmd>},
    {"file", Qel_FileCmd, QelSystemWordsCommand<Qel_FileCmd, qelFileRefusal>},
    {"flush", Qel_FlushCmd, QelChannelWordsCommand<Qel_FlushCmd>},
    QEL_VALUE_BUILTIN("gets", Qel_GetsCmd),
    {"glob", Qel_GlobCmd, QelSystemWordsCommand<Qel_GlobCmd, qelGlobRefusal>},
    QEL_VALUE_BUILTIN("open", Qel_OpenCmd),
    {"pid", Qel_PidCmd, QelChannelWordsCommand<Qel_PidCmd>},
    QEL_VALUE_BUILTIN("puts", Qel_PutsCmd),
    {"pwd", Qel_PwdCmd},
    QEL_VALUE_BUILTIN("read", Qel_ReadCmd),
    {"seek", Qel_SeekCmd, QelChannelWordsCommand<Qel_SeekCmd>},
    {"socket", Qel_SocketCmd, QelSystemWordsCommand<Qel_SocketCmd, qelSocketRefusal>},
    {"tell", Qel_TellCmd, QelChannelWordsCommand<Qel_TellCmd>},
    QEL_VALUE_BUILTIN("time", Qel_TimeCmd),
    {"update", Qel_UpdateCmd},
    {"vwait", Qel_VwaitCmd},
    {"unsupported0", QelUnsupported0Cmd, QelChannelWordsCommand<QelUnsupported0Cmd, 2>},
    QEL_VALUE_BUILTIN("exec", Qel_ExecCmd),
    {"source", Qel_SourceCmd, QelSystemWordsCommand<Qel_SourceCmd, qelSourceRefusal>},
    {nullptr, nullptr},
};

void SetupSlaves(Qel_Interp *interp) { QelInterpInit(interp); }

// Set-ups run top to bottom; so do the clean-ups, once the interpreter's commands
// and associations are gone: the global variables go first, while the caches
// that their unset traces may still use are there. A subsystem may have a second
// row where its steps fall later: the version variables follow the platform's, in
// the order interpreters have always created their globals.
const QelSubsystem subsystems[] = {
    {"vars", QelSetupVars, QelDeleteGlobalVars},
    {"interp", SetupSlaves, nullptr},
    {"platform", QelPlatformInit, nullptr},
    {"vars", QelSetupVersionVars, nullptr},
    {"expr", QelSetupExpr, QelCleanupExpr},
    {"packages", QelSetupPackages, nullptr},
    {"channels", QelSetupChannels, nullptr},
    {nullptr, nullptr, nullptr},
};

const QelInterpTables builtinTables = {builtinCommands, subsystems, Qel_Init};

}  // namespace

Qel_Interp *Qel_CreateInterp(void) { return QelNewInterp(&builtinTables); }
