// Built-ins the machine runs in the caller's code (if, while, for, catch, break,
// continue, set, incr, expr) must answer exactly as their commands do. A command
// trace makes every command take the generic call, so each script here runs in two
// interpreters, one traced, and both must give the same code, result, errorInfo,
// error line and command count, on the first (substituted) run and the compiled
// runs after it, at the global level and inside a procedure.
#include "qel.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void IgnoreCommand(void *, Qel_Interp *, int, const char *, Qel_CommandProc *, void *, int,
                   const char *[]) {}

// What one evaluation of a script shows.
std::string Answer(Qel_Interp *interp, const std::string &script) {
    Qel_Eval(interp, "set errorInfo {}; set before [info cmdcount]");
    int code = Qel_Eval(interp, script.c_str());
    std::string answer = std::to_string(code) + " {" + interp->resultString + "} line " +
                         std::to_string(interp->errorLineNumber);
    Qel_Eval(interp, "expr {[info cmdcount] - $before}");
    answer += " commands " + std::string(interp->resultString);
    answer += "\n" + std::string(Qel_GetVar(interp, "errorInfo", QEL_VAR_GLOBAL) ?: "");
    return answer;
}

// The answers of three runs at the global level, then of three calls of a
// procedure made of the script.
std::string Answers(Qel_Interp *interp, const std::string &script) {
    std::string answers;
    for (int run = 0; run < 3; run++) answers += Answer(interp, script) + "\n--\n";
    std::string proc = "proc p {} {\n" + script + "\n}";
    Qel_Eval(interp, proc.c_str());
    for (int run = 0; run < 3; run++) answers += Answer(interp, "p") + "\n--\n";
    return answers;
}

// Each case sets up what it needs: a fresh interpreter per case.
const char *const kCases[] = {
    // errors inside bodies, at their lines, through nested forms
    "set i 0\nwhile {$i < 3} {\n    incr i\n    if {$i == 2} {\n        nosuch $i\n    }\n}",
    "for {set i 0} {$i < 3} {incr i} {\n    set x [expr {$i / (1 - $i)}]\n}",
    "for {set i 0; nosuch} {$i < 3} {incr i} {}",
    "for {set i 0} {$i < 3} {incr i; nosuch} {set y 1}",
    "for {set i 0} {$i < 3} {incr i} {if {$i} {error boom$i}}",
    "set i 0\nwhile {$i < [nosuch]} {incr i}",
    "set i 0\nwhile {$i <} {incr i}",
    "if {$undefined} {set x 1}",
    "if {1} {\n\n    set x $undefined\n}",
    "if {0} {set x 1} elseif {1} then {\n  incr nosuch-var-text\n}",
    "if {0} {set x 1} elseif {0} {set x 2} else {set x 3; set x \"<$x>\"}",
    "if {0} {set x 1}",
    "if {1} {set x 1} else",
    "catch {\n  set a 1\n  error inner\n} msg\nlist $msg [set a]",
    "list [catch {for {set i 0} {1} {incr i} {if {$i > 4} break}}] $i",
    "catch {set x} m; list [catch {error a b c}] $m $errorCode",
    "catch {return -code error xyz} r; set r",
    "set r {}; foreach j {1 2} {catch {continue}; lappend r $j}; set r",
    // break and continue through in-line ifs and catches
    "set r {}\nfor {set i 0} {$i < 10} {incr i} {\n  if {$i % 2} continue\n  if {$i > 6} {break}\n  lappend r $i\n}\nset r",
    "set r {}\nset i 0\nwhile 1 {\n  incr i\n  if {$i > 5} break\n  if {$i == 2} {continue}\n  lappend r [catch break]\n}\nset r",
    "for {set i 0} {$i < 3} {incr i; break} {set y $i}\nset i",
    "for {set i 0} {$i < 3} {incr i; continue} {set y $i}",
    "for {set i 0} {$i < 3} {incr i} {return $i}",
    "set x 0\nwhile {$x < 3} {incr x; if {$x == 2} {return -code error -errorinfo given stop}}",
    "break",
    "proc r {args} {if {$args eq {}} {return} else {return $args}}\nlist [r] [r a b] [catch {return -code break x} m] $m",
    "for {set i 0} {$i < 3} {incr i} {if {$i == 1} {return -code 7 seven}}",
    "if 1 continue",
    "set i 0\nwhile {[incr i] < 4} {}\nset i",
    "for {} {0} {} {}",
    // results of in-line commands
    "if {1} {set x 5}",
    "if {1} {expr {3 * 4}}",
    "set v [if {0} {}]",
    "list [catch {incr q}] [set q 1] [incr q] [incr q 5] [catch {incr q x}] [set q]",
    "set q abc\ncatch {incr q} m\nlist $m $errorInfo",
    "set a(1) 2\nincr a(1)\nset a(1) [expr {$a(1) * 3}]",
    "set x [expr {1 +}]",
    "set x \"<[expr {2 + [expr {3 * 4}]}]>\"",
    "expr {1 / 0}",
    // a name meaning something else by the time the code runs
    "rename if iff\nproc if {c b} {return if:$c}\nset r [if {1} {set x 2}]\nrename if {}\nrename iff if\nset r",
    "set r {}\nfor {set i 0} {$i < 4} {incr i} {\n  if {$i == 2} {rename incr incr0; proc incr {v} {return fake}}\n  lappend r [incr i 0]\n}\nrename incr {}\nrename incr0 incr\nset r",
    "set r {}\nset i 0\nwhile {$i < 3} {\n  incr i\n  if {$i == 2} {rename expr expr0; proc expr {e} {return e:$e}}\n  lappend r [expr {$i * 2}]\n}\nrename expr {}\nrename expr0 expr\nset r",
    "rename for for0\nset r [catch {for {set i 0} {$i < 2} {incr i} {}} m]\nrename for0 for\nlist $r $m",
    "set r {}\nfor {set i 0} {$i < 3} {incr i} {\n  if {$i == 1} {rename break {}}\n  lappend r [catch break m] $m\n}\nset r",
    // what the interpreter keeps counting
    "set n [info level]\nfor {set i 0} {$i < 2} {incr i} {set n [info level]}\nset n",
    "proc deep {n} {if {$n > 0} {deep [expr {$n - 1}]}}\ncatch {deep 100000} m\nset m",
};

class InlineTest : public ::testing::TestWithParam<const char *> {};

TEST_P(InlineTest, AnswersAsTheCommandsDo) {
    Qel_Interp *plain = Qel_CreateInterp();
    Qel_Interp *traced = Qel_CreateInterp();
    Qel_CreateTrace(traced, 1 << 20, IgnoreCommand, nullptr);
    std::string script = GetParam();
    EXPECT_EQ(Answers(plain, script), Answers(traced, script));
    Qel_DeleteInterp(plain);
    Qel_DeleteInterp(traced);
}

INSTANTIATE_TEST_SUITE_P(Scripts, InlineTest, ::testing::ValuesIn(kCases));

}  // namespace
