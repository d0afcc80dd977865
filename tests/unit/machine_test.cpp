// The names a procedure body gives its frame as local slots.
#include "core/machine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Compiles a body, collects the variable names it would give a frame and joins them with single
// spaces, so a case compares one string. The join comes before the script is freed, because the
// array holds only bare pointers.
std::string namesOf(const char *body) {
    CompiledScript *script = QelCompileScript(body, false);
    ScriptArray<const char *> names;
    QelBodyVariableNames(script, &names);
    std::string joined;
    for (const char *name : names) joined += std::string(joined.empty() ? "" : " ") + name;
    QelFreeCompiledScript(script);
    return joined;
}

// Names read with $ come before names that are only written: in the first case z and x are read,
// then y is added and the written x is not repeated. Array elements and braced arguments add
// nothing.
TEST(BodyVariableNames, ReferencesThenWrittenNamesEachOnce) {
    const struct {
        const char *body;
        const char *names;
    } cases[] = {
        {"set x 1; incr y; puts $z$x", "z x y"},
        {"set a(1) 2; puts $a(1) ${b c}; append $w q", "b c w"},
        {"lappend l [set m [expr {$n + 1}]]", "m l"},
        {"if {$p} {set q 1}; foreach v {1 2} {}", ""},
        {"puts \"[incr k] $k\"; $cmd arg", "k cmd"},
    };
    for (const auto &c : cases) EXPECT_EQ(namesOf(c.body), c.names) << c.body;
}

}  // namespace
