// The built-in command table, in the order interpreters create the commands. A
// command whose procedure is still null is not created.
#include "core/builtins.h"

// Pairs each script-visible command name with the procedure that carries it out. The procedures
// filled in here are the channel commands, from close and eof through puts to tell, plus
// unsupported0. The array states no length: its end is the closing row, whose name is null as well
// as its procedure. A walk over the table must therefore stop on a null name and not on a null
// procedure, because the very first row, append, already has a null procedure and would end the
// walk at once. A new row has to go before the closing one.
const BuiltinCommand qelBuiltinCommands[] = {
    {"append", nullptr},     {"array", nullptr},      {"break", nullptr},
    {"case", nullptr},       {"catch", nullptr},      {"clock", nullptr},
    {"concat", nullptr},     {"continue", nullptr},   {"error", nullptr},
    {"eval", nullptr},       {"exit", nullptr},       {"expr", nullptr},
    {"fileevent", nullptr},  {"for", nullptr},        {"foreach", nullptr},
    {"format", nullptr},     {"global", nullptr},     {"history", nullptr},
    {"if", nullptr},         {"incr", nullptr},       {"info", nullptr},
    {"interp", nullptr},     {"join", nullptr},       {"lappend", nullptr},
    {"lindex", nullptr},     {"linsert", nullptr},    {"list", nullptr},
    {"llength", nullptr},    {"load", nullptr},       {"lrange", nullptr},
    {"lreplace", nullptr},   {"lsearch", nullptr},    {"lsort", nullptr},
    {"package", nullptr},    {"proc", nullptr},       {"regexp", nullptr},
    {"regsub", nullptr},     {"rename", nullptr},     {"return", nullptr},
    {"scan", nullptr},       {"set", nullptr},        {"split", nullptr},
    {"string", nullptr},     {"subst", nullptr},      {"switch", nullptr},
    {"trace", nullptr},      {"unset", nullptr},      {"uplevel", nullptr},
    {"upvar", nullptr},      {"while", nullptr},      {"after", nullptr},
    {"cd", nullptr},         {"close", Qel_CloseCmd},      {"eof", Qel_EofCmd},
    {"fblocked", Qel_FblockedCmd},   {"fconfigure", Qel_FconfigureCmd}, {"file", nullptr},
    {"flush", Qel_FlushCmd},      {"gets", Qel_GetsCmd},       {"glob", nullptr},
    {"open", Qel_OpenCmd},       {"pid", nullptr},        {"puts", Qel_PutsCmd},
    {"pwd", nullptr},        {"read", Qel_ReadCmd},       {"seek", Qel_SeekCmd},
    {"socket", nullptr},     {"tell", Qel_TellCmd},       {"time", nullptr},
    {"update", nullptr},     {"vwait", nullptr},      {"unsupported0", QelUnsupported0Cmd},
    {"exec", nullptr},       {"source", nullptr},     {nullptr, nullptr},
};
