// Reading a channel's state as text, for the channel and socket tests.
#pragma once

#include "qel.h"

#include <string>

// The value of a channel option, or "<error>".
inline std::string Option(Qel_Channel chan, const char *name) {
    Qel_DString ds;
    Qel_DStringInit(&ds);
    int code = Qel_GetChannelOption(chan, name, &ds);
    std::string value = code == QEL_OK ? Qel_DStringValue(&ds) : "<error>";
    Qel_DStringFree(&ds);
    return value;
}

// One line through Qel_Gets, or "<-1>" when it returns -1.
inline std::string Gets(Qel_Channel chan) {
    Qel_DString ds;
    Qel_DStringInit(&ds);
    int n = Qel_Gets(chan, &ds);
    std::string line = n < 0 ? "<-1>" : std::string(Qel_DStringValue(&ds), n);
    Qel_DStringFree(&ds);
    return line;
}
