// The general built-in commands: control flow, lists, strings, formats, info.
#pragma once

#include "core/core.h"
#include "core/value.h"

// Built-in command procedures, for the table in startup/builtins.cpp.
QEL_VALUE_COMMAND(Qel_BreakCmd);
// Arms are tried in order until one matches, so a trailing pattern without a body raises its error
// only when nothing before it matched.
QEL_VALUE_COMMAND(Qel_CaseCmd);
QEL_VALUE_COMMAND(Qel_CatchCmd);
QEL_VALUE_COMMAND(Qel_ConcatCmd);
QEL_VALUE_COMMAND(Qel_ContinueCmd);
// An empty errorInfo word counts as absent; only a non-empty one sets QEL_ERROR_LOGGED.
QEL_VALUE_COMMAND(Qel_ErrorCmd);
QEL_VALUE_COMMAND(Qel_EvalCmd);
QEL_COMMAND(Qel_ExitCmd);
QEL_VALUE_COMMAND(Qel_ForCmd);
QEL_VALUE_COMMAND(Qel_ForeachCmd);
QEL_VALUE_COMMAND(Qel_FormatCmd);
QEL_VALUE_COMMAND(Qel_IfCmd);
QEL_VALUE_COMMAND(Qel_InfoCmd);
QEL_VALUE_COMMAND(Qel_JoinCmd);
QEL_VALUE_COMMAND(Qel_LindexCmd);
QEL_VALUE_COMMAND(Qel_LinsertCmd);
QEL_VALUE_COMMAND(Qel_ListCmd);
QEL_VALUE_COMMAND(Qel_LlengthCmd);
QEL_VALUE_COMMAND(Qel_LrangeCmd);
QEL_VALUE_COMMAND(Qel_LreplaceCmd);
QEL_VALUE_COMMAND(Qel_LsearchCmd);
QEL_VALUE_COMMAND(Qel_LsortCmd);
QEL_COMMAND(Qel_RenameCmd);
QEL_VALUE_COMMAND(Qel_ScanCmd);
QEL_VALUE_COMMAND(Qel_SplitCmd);
QEL_VALUE_COMMAND(Qel_StringCmd);
QEL_VALUE_COMMAND(Qel_SubstCmd);
QEL_VALUE_COMMAND(Qel_SwitchCmd);
QEL_VALUE_COMMAND(Qel_WhileCmd);
// A count of zero or less runs nothing and reports 0 microseconds; any code but QEL_OK ends the
// loop and is returned without a report.
QEL_VALUE_COMMAND(Qel_TimeCmd);

