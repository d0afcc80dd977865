// The event queue as the notifier's loop sees it.
#pragma once

#include "qel.h"

// Services the first queued event whose procedure handles it under these flags and
// frees it; 1 if one was handled, 0 if none was.
int QelServiceOneQueuedEvent(int flags);
