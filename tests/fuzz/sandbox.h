// A safe interpreter for fuzz targets that run scripts: every command is guarded
// by a budget of calls and a cap on the size of its words and result, and a
// watchdog ends any evaluation that outlives its time, so random scripts finish
// quickly in bounded memory however they loop or grow.
#pragma once

#include "qel.h"

#include <string>

struct SandboxOptions {
    bool events = false; // keep after, update and vwait (delays cut to a few ms)
};

// Makes a fresh safe slave of a process-wide master for one fuzz input and
// deletes it, with every event it left, when the Sandbox goes.
class Sandbox {
public:
    explicit Sandbox(SandboxOptions options = {});
    ~Sandbox();
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    Qel_Interp *interp() const { return slave_; }

private:
    Qel_Interp *slave_;
};

// The largest word or result a guarded command accepts or leaves.
constexpr size_t kSandboxMaxValue = 1 << 16;
