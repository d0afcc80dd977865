// What other folders may use of the channel layer and its commands.
#pragma once

#include "core/core.h"

// Built-in command procedures, for the table in startup/builtins.cpp.
QEL_VALUE_COMMAND(Qel_FileEventCmd);
QEL_COMMAND(Qel_CloseCmd);
QEL_COMMAND(Qel_SourceCmd);
// What source says of a file name holding a NUL byte (its value entry is
// QelSystemWordsCommand, platform/nulwords.h).
inline constexpr char qelSourceRefusal[] = "couldn't read file ";
QEL_COMMAND(Qel_EofCmd);
QEL_COMMAND(Qel_FblockedCmd);
QEL_COMMAND(Qel_FconfigureCmd);
QEL_COMMAND(Qel_FlushCmd);
QEL_VALUE_COMMAND(Qel_GetsCmd);
QEL_VALUE_COMMAND(Qel_PutsCmd);
QEL_VALUE_COMMAND(Qel_ReadCmd);
QEL_COMMAND(Qel_SeekCmd);
QEL_COMMAND(Qel_TellCmd);
QEL_COMMAND(QelUnsupported0Cmd);

// Open flags for an access string ("r", "a+", or a list such as {RDWR CREAT}), or -1
// with a message when interp is given; *seekToEndOut tells append access.
QEL_INTERNAL int QelGetOpenMode(Qel_Interp *interp, const char *access, int *seekToEndOut);
// The channel made for descriptor 0, 1 or 2 when a standard slot is first used.
QEL_INTERNAL Qel_Channel QelGetDefaultStdChannel(int type);
// Evaluates everything on the standard input channel as one script, as
// Qel_EvalFile does for a file; "-" stands for its name in errorInfo and
// `info script`.
QEL_INTERNAL int QelEvalStandardInput(Qel_Interp *interp);

// The folder's own headers that other folders use.
#include "channels/filepair.h"

// Registers the standard channels in a new interpreter, and makes background errors
// that `bgerror` cannot take go to the standard error channel.
QEL_INTERNAL void QelSetupChannels(Qel_Interp *interp);
// Takes the standard channels out of the interpreter's table without closing them,
// even when it held their last reference: the process keeps using its standard
// descriptors, and later interpreters register the same channels again.
QEL_INTERNAL void QelReleaseStandardChannels(Qel_Interp *interp);
