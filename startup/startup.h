// What programs built on the shell main loop may use of start-up: the hook through
// which Qel_Main reads terminal input with a line editor that lives outside the
// library, so that hosts linking the library do not inherit the editor's
// dependencies. An application's initialisation hook installs one as the
// interpreter's association QEL_LINE_EDITOR_KEY; Qel_Main then reads interactive
// input through it instead of the standard input channel.
#pragma once

#include "core/core.h"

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
inline QelLineEditor *QelFindLineEditor(Qel_Interp *interp) {
    return static_cast<QelLineEditor *>(Qel_GetAssocData(interp, QEL_LINE_EDITOR_KEY, nullptr));
}
