// Exit handlers: procedures run, newest first, when the process ends through Qel_Exit.
#pragma once

#include "qel.h"

// Unlinks, runs and frees the first handler until none is left, so a handler
// registered while others run is run as well.
void QelRunExitHandlers();
