// The hook through which the shell main loop reads terminal input with a line
// editor that lives outside the library, so that hosts linking the library do not
// inherit the editor's dependencies. An application's initialisation hook installs
// one as the interpreter's association QEL_LINE_EDITOR_KEY; Qel_Main then reads
// interactive input through it instead of the standard input channel.
#pragma once

#include "qel.h"

#include <functional>
#include <string>

inline constexpr const char *QEL_LINE_EDITOR_KEY = "qelLineEditor";

// What readLine returns besides a line's length.
enum : int {
    QEL_LINE_END = -1,     // end of input, or the terminal failed
    QEL_LINE_DROPPED = -2, // the user abandoned the command being typed (Ctrl-C)
};

struct QelLineEditor {
    // Shows prompt, lets the user edit one line and appends it, without its end of
    // line, to line; returns its length or one of the codes above.
    int (*readLine)(void *data, const char *prompt, Qel_DString *line);
    // Offers a complete command, as it is about to be evaluated, for later recall.
    void (*remember)(void *data, const char *command);
    void *data;
};

// The line editor installed in interp, or null.
QelLineEditor *QelFindLineEditor(Qel_Interp *interp);

// Runs show, which prints a prompt on the standard output channel, and returns
// what it printed there instead of letting it reach the terminal.
std::string QelCapturePrompt(const std::function<void()> &show);
