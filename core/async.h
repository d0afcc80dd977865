// The one word the evaluator checks after every command to see whether an
// asynchronous handler was marked; read inline so the check costs a load.
#pragma once

#include "qel.h"

#include <csignal>

extern volatile sig_atomic_t qelAsyncPending; // some handle is marked and not yet run
