// The changing subcommands of `file`: rename, copy, delete and mkdir. Each receives
// the words after the subcommand; command is the command word as invoked.
#pragma once

#include "qel.h"

int QelFileRename(Qel_Interp *interp, const char *command, int argc, const char *argv[]);
int QelFileCopy(Qel_Interp *interp, const char *command, int argc, const char *argv[]);
int QelFileDelete(Qel_Interp *interp, const char *command, int argc, const char *argv[]);
int QelFileMkdir(Qel_Interp *interp, int argc, const char *argv[]);
