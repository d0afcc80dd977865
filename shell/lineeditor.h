// The shell's line editor at a terminal (libedit): editing, recall of earlier
// commands, incremental search (Ctrl-R), Tab completion and Ctrl-C handling.
#pragma once

#include "qel.h"

// When the shell is interactive and standard input and output are one terminal
// that echoes what is typed, installs the line editor in interp for the main loop
// to read through. A terminal without echo is left alone: a program is driving it.
void InstallLineEditor(Qel_Interp *interp);
