// Ctrl-C in an interactive shell. While a command runs, it ends the command at the
// evaluator's next safe point with an error that `catch` can take; at the prompt
// the line editor notices it while waiting for a key and drops the line.
#pragma once

#include "qel.h"

// Installs the handler of SIGINT for the rest of the process.
void CatchInterrupts();

// What WaitForInput found.
enum class InputWait { Ready, Interrupted, Failed };

// Waits until descriptor fd can be read or Ctrl-C is pressed; a press is used up.
InputWait WaitForInput(int fd);

// Forgets a press that came when no command was running to receive it.
void ForgetInterrupt();
