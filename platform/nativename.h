// The form of a file name that the host's system calls take, for a name the
// library has already translated (see files/sysname.h for names from scripts).
#pragma once

#include "qel.h"
#include "platform/platform.h"

// The native form of a name that is already translated.
class NativeName {
public:
    explicit NativeName(const char *translated) { path_ = QelpNativeName(translated, &ds_); }
    ~NativeName() { Qel_DStringFree(&ds_); }
    NativeName(const NativeName &) = delete;
    NativeName &operator=(const NativeName &) = delete;

    const char *path() const { return path_; }

private:
    Qel_DString ds_;
    const char *path_; // ds_'s text or the translated name itself
};
