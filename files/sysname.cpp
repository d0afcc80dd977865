// Translation of script names into the form the host's system calls take.
#include "files/sysname.h"
#include "platform/platform.h"

#include <string>

void SystemName::Clear() {
    Qel_DStringFree(&translated_);
    Qel_DStringFree(&native_);
    nativePath_ = "";
}

bool SystemName::Translate(Qel_Interp *interp, const char *name) {
    Clear();
    if (Qel_TranslateFileName(interp, name, &translated_) == nullptr) return false;
    nativePath_ = QelpNativeName(Qel_DStringValue(&translated_), &native_);
    return true;
}

void SystemName::TranslateFound(const char *name) {
    if (name[0] != '~') {
        Translate(nullptr, name);
        return;
    }
    // "./~x" keeps the entry "~x" from being read as user x's home.
    std::string local = "./";
    local += name;
    Translate(nullptr, local.c_str());
}
