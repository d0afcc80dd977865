// History: events separated by NULs are recorded, then the last part runs as the
// words of a history command ("substitute a b -1", "words 1-$ 2", "event -2"...)
// in a guarded safe interpreter.
#include "fields.h"
#include "sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> fields = SplitFields(data, size, 1);
    Sandbox sandbox;
    Qel_Interp *interp = sandbox.interp();
    for (size_t i = 0; i + 1 < fields.size(); i++) {
        Qel_RecordAndEval(interp, fields[i].c_str(), QEL_NO_EVAL);
    }
    std::string command = "history " + fields.back();
    Qel_RecordAndEval(interp, command.c_str(), 0);
    return 0;
}
