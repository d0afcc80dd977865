// File names in every path syntax: type, split, join, translation and
// extension. Joining what a split gave is a normal form: splitting and joining it
// once more changes nothing.
#include "qel.h"
#include "files/files.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The path split and joined again.
std::string normalise(const char *path) {
    int count;
    char **elements;
    Qel_SplitPath(path, &count, &elements);
    Qel_DString joined;
    Qel_DStringInit(&joined);
    std::string result = Qel_JoinPath(count, elements, &joined);
    Qel_DStringFree(&joined);
    QelFree(elements);
    return result;
}

void checkSyntax(const char *path) {
    Qel_GetPathType(path);
    QelGetExtension(path);
    std::string once = normalise(path);
    if (normalise(once.c_str()) != once) std::abort();
    Qel_DString translated;
    Qel_TranslateFileName(nullptr, path, &translated);
    Qel_DStringFree(&translated);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string path(reinterpret_cast<const char *>(data), size);
    int saved = qelPlatform;
    for (int syntax : {QEL_PLATFORM_UNIX, QEL_PLATFORM_MAC, QEL_PLATFORM_WINDOWS,
                       QEL_PLATFORM_OS2, -1}) {
        qelPlatform = syntax;
        checkSyntax(path.c_str());
    }
    qelPlatform = saved;
    return 0;
}
