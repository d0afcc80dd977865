// Ctrl-C in an interactive shell. While a command runs, it ends the command at the
// evaluator's next safe point with an error that `catch` can take; at the prompt
// the line editor notices it while waiting for a key and drops the line. The wait
// also tells when the shell was stopped (Ctrl-Z) and continued, since the terminal
// may have been set up for another program meanwhile.
#pragma once

#include "qel.h"

// Installs the handlers of SIGINT and SIGCONT for the rest of the process.
void CatchInterrupts();

// What WaitForInput found.
enum class InputWait { Ready, Interrupted, Continued, Failed };

// Waits until descriptor fd can be read, Ctrl-C is pressed or the shell continues
// after a stop; the press or the continuation is used up.
InputWait WaitForInput(int fd);

// Forgets a press that came when no command was running to receive it.
void ForgetInterrupt();
