// The table of built-in commands that every new interpreter gets.
#pragma once

#include "qel.h"

struct BuiltinCommand {
    const char *name;
    Qel_CommandProc *procedure; // null until the command is built
};

extern const BuiltinCommand qelBuiltinCommands[]; // ended by a null name
