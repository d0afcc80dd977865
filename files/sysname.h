// File names on their way to the host's system calls. A script's name is first
// translated (Qel_TranslateFileName: tilde expansion, the library's normal form) and
// then handed to the platform layer (QelpNativeName) for the form the host takes.
// These records own both texts, so a caller keeps neither dynamic string by hand.
#pragma once

#include "platform/platform.h"

// A script's name, translated and in native form.
class SystemName {
public:
    SystemName() { Qel_DStringInit(&translated_); Qel_DStringInit(&native_); }
    ~SystemName() { Clear(); }
    SystemName(const SystemName &) = delete;
    SystemName &operator=(const SystemName &) = delete;

    // Translates name; false with the message in interp (when given).
    bool Translate(Qel_Interp *interp, const char *name);
    // Translates a name that came from the system or was built from such names
    // (a directory entry may begin with "~"; it never names a user's home).
    void TranslateFound(const char *name);

    const char *translated() const { return Qel_DStringValue(&translated_); }
    const char *native() const { return nativePath_; }

private:
    void Clear();

    Qel_DString translated_;
    Qel_DString native_;
    const char *nativePath_ = "";
};
