// Holding a program of the interpreter's pattern cache. A command that runs
// scripts between matches (variable writes fire traces, and a trace may compile
// five other patterns) holds its program, so the cache cannot free it meanwhile:
// a held program pushed out of the cache is freed by the last hold instead.
#pragma once

#include "core/core.h"

struct RegExpCache;

class RegExpHold {
public:
    RegExpHold(Qel_Interp *interp, Qel_RegExp *re);
    ~RegExpHold();
    RegExpHold(const RegExpHold &) = delete;
    RegExpHold &operator=(const RegExpHold &) = delete;

private:
    friend void QelReleaseEvicted(RegExpCache *cache, Qel_RegExp *re);
    RegExpCache *cache_;
    Qel_RegExp *re_;
    bool evicted_ = false; // the cache has let go of re_
    RegExpHold *outer_;    // the hold taken before this one
};

// Frees a program leaving the cache, or hands it to the holds still using it.
void QelReleaseEvicted(RegExpCache *cache, Qel_RegExp *re);
