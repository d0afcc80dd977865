// What other folders may use of the clock command and the date parser.
#pragma once

#include "core/core.h"

// Built-in command procedures, for the table in startup/builtins.cpp.
QEL_COMMAND(Qel_ClockCmd);

// The zone argument of QelGetDate that reads the text as GMT.
#define QEL_ZONE_GMT (-50000)

// Free-form date text -> seconds, relative to base and zone (minutes west or
// QEL_ZONE_GMT); 0 with *timeOut set, or -1 when the text is not a valid date.
QEL_INTERNAL int QelGetDate(const char *text, unsigned long base, int zone, long *timeOut);
