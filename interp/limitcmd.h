// The `limit` subcommand shared by interp and the slaves' own commands.
#pragma once

#include "core/core.h"

// Reads (valueWord null), removes (empty) or sets the limit named by typeWord on
// target, on behalf of ip; messages and the value read go to ip.
int QelLimitSubcommand(Interp *ip, Interp *target, const char *typeWord, const char *valueWord);
