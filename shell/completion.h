// Tab completion at the shell's prompt: command names where a command starts,
// variable names after "$".
#pragma once

#include "qel.h"

#include <histedit.h>

// Completes the word before the cursor of el's line from the names known to
// interp; returns what libedit should do next (an editor function's CC_ code).
unsigned char CompleteName(EditLine *el, Qel_Interp *interp);
