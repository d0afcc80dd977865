// format and scan: format string, NUL, arguments separated by NULs. The formatted
// text is scanned back with the same format, and the first argument is scanned too.
#include "fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Qel_Interp *interp = Qel_CreateInterp();
    std::vector<std::string> fields = SplitFields(data, size, 2);
    const std::string &format = fields[0];
    // Arguments too: "*" takes a width or precision from them.
    for (const std::string &field : fields) {
        if (HasHugeNumber(field)) return 0;
    }
    std::vector<std::string> words = {"format"};
    words.insert(words.end(), fields.begin(), fields.end());
    std::vector<std::string> scanned;
    if (CallCommand(interp, words) == QEL_OK) scanned.push_back(interp->resultString);
    scanned.push_back(fields[1]);
    for (const std::string &text : scanned) {
        std::vector<std::string> scan = {"scan", text, format};
        for (size_t i = 1; i < fields.size() && i <= 5; i++) {
            scan.push_back("v" + std::to_string(i));
        }
        CallCommand(interp, scan);
    }
    Qel_Eval(interp, "foreach v [info globals v*] {unset $v}");
    return 0;
}
