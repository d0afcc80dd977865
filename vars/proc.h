// Script-defined procedures: the record behind each `proc` command, shared by the
// command and by every activation running its body.
#pragma once

#include "core/core.h"
#include "vars/frame.h"

#include <deque>
#include <string>
#include <vector>

struct FormalParam {
    std::string name;
    std::string defaultValue;
    bool hasDefault = false;
    bool plainName = false; // no "(": never names an element, so binds to its slot
};

struct ProcRecord {
    Qel_Interp *interp;
    int useCount;                    // the command plus each running activation
    CompiledScript *body;            // parsed once; its source is the body's text
    std::vector<FormalParam> formals; // in declaration order
    std::vector<const char *> slotNames; // a frame's slots: the formals, then learned names
    std::deque<std::string> learnedNames; // locals earlier calls made by name
    std::vector<Value *> defaults;   // each formal's default, held; null without one
};

// The record of the named command if it is a procedure, else null.
ProcRecord *QelFindProc(Interp *interp, const char *name);

// The record of a command if its procedure runs a procedure body, else null.
ProcRecord *QelIsProc(CommandRecord *command);
