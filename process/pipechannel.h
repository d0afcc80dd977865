// The "pipe" channel driver's instance record, for the commands that ask a channel
// for its processes.
#pragma once

#include "qel.h"

struct PipeState {
    Qel_File readFile;  // read end of the pipe from the last command's output, or null
    Qel_File writeFile; // write end of the pipe to the first command's input, or null
    Qel_File errorFile; // temporary file collecting the commands' error output, or null
    int numPids;        // children still owned by the channel (not detached)
    int *pidArray;      // their process ids (QelAlloc'd)
};

// The pipe state of a channel of the pipe driver; null for any other channel.
PipeState *QelPipeChannelState(Qel_Channel chan);

// Appends the channel's process ids to the result as list elements.
void QelAppendPidList(Qel_Interp *interp, const PipeState &state);
