// What other folders may use of pipelines, pipe channels and child processes.
#pragma once

#include "core/core.h"

// Built-in command procedures, for the table in startup/builtins.cpp.
QEL_VALUE_COMMAND(Qel_OpenCmd);
QEL_COMMAND(Qel_PidCmd);
QEL_VALUE_COMMAND(Qel_ExecCmd);

// Starts the pipeline of argc words with its redirections (`lengths`, when not null,
// gives the words' byte counts: see Redirections::Parse); returns the number of
// processes and their ids in *pidArrayOut (free with QelFree), or -1 with a message.
// Each non-null out-parameter receives, for a stream left unredirected, the write end
// of a pipe to the first command's input, the read end of a pipe from the last
// command's output, or a temporary file of the commands' error output; those are the
// caller's. Streams neither redirected nor asked for are the standard channels'.
QEL_INTERNAL int QelCreatePipeline(Qel_Interp *interp, int argc, const char **argv,
                                   const size_t *lengths, int **pidArrayOut, Qel_File *inPipeOut, Qel_File *outPipeOut,
                                   Qel_File *errFileOut);
// Forks and executes the commands of argc words separated by "|" or "|&", adding each
// child to pidArray and *numPids; null files are the standard channels'. 1, or 0 with
// a message.
QEL_INTERNAL int QelSpawnPipeline(Qel_Interp *interp, int *pidArray, int *numPids, int argc,
                                  const char **argv, Qel_File inFile, Qel_File outFile,
                                  Qel_File errFile);
// An OS pipe, both ends close-on-exec; 1, or 0 with errno.
QEL_INTERNAL int QelCreatePipe(Qel_File *readOut, Qel_File *writeOut);
// Closes the descriptor of a file the pipeline layer made and frees the file; 0 or -1
// with errno.
QEL_INTERNAL int QelClosePipeFile(Qel_File file);
// Qel_OpenCommandChannel for words with byte counts (as QelCreatePipeline takes them).
QEL_INTERNAL Qel_Channel QelOpenPipelineChannel(Qel_Interp *interp, int argc, const char **argv,
                                                const size_t *lengths, int flags);
// A "pipe" channel owning the files (each may be null) and the QelAlloc'd pid array.
QEL_INTERNAL Qel_Channel QelCreateCommandChannel(Qel_File readFile, Qel_File writeFile,
                                                 Qel_File errorFile, int numPids, int *pidArray);
// Appends the process ids of a pipe channel to the result and detaches them.
QEL_INTERNAL void QelGetAndDetachPids(Qel_Interp *interp, Qel_Channel chan);
// Waits for the children, reports abnormal ends and the error output read from
// errorChan (may be null; it is closed) in interp (may be null); QEL_OK or QEL_ERROR.
QEL_INTERNAL int QelCleanupChildren(Qel_Interp *interp, int numPids, const int *pidArray,
                                    Qel_Channel errorChan);
