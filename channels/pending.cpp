// Stand-ins for command pipelines, whose owner has not landed them yet, so that
// channels work meanwhile. Each is weak and gives way to the real definition; its
// line here should then go.
#include "qel.h"

extern "C" {

__attribute__((weak)) Qel_Channel Qel_OpenCommandChannel(Qel_Interp *interp, int, const char **,
                                                         int) {
    Qel_AppendResult(interp, "command pipelines are not built yet", nullptr);
    return nullptr;
}

}  // extern "C"
