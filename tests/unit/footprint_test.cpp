// What an interpreter holds on the heap: little when empty, a bounded amount however
// many distinct scripts it has run, nothing once deleted (the sanitizers report any
// block left behind as a leak), and no copy of a large value it only looks at.
#include "qel.h"
#include "heapwatch.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <string>

namespace {

constexpr long long kKilobyte = 1024;

// Bytes the process holds on the heap now. Without AddressSanitizer the count also
// takes in blocks the library and the allocator keep for reuse after they were freed.
long long HeapHeld() {
    if (HeapWatch::available()) return HeapWatch::held();
    struct mallinfo2 heap = mallinfo2();
    return static_cast<long long>(heap.uordblks + heap.hblkhd);
}

// What may stay held after everything made was deleted: nothing, when every block
// is counted as it is freed.
#if defined(__SANITIZE_ADDRESS__)
constexpr long long kKeptForReuse = 0;
#else
constexpr long long kKeptForReuse = 256 * kKilobyte;
#endif
// The cache of parsed scripts keeps at most 16 MB; the ceiling leaves 8 MB more for the
// rest. Scripts kept without bound would pass it: each run below leaves 1.4 KB or more.
constexpr long long kRunScriptsCeiling = 24 * 1024 * kKilobyte;

// Evaluates script, which must succeed.
void Evaluate(Qel_Interp *interp, const std::string &script) {
    ASSERT_EQ(Qel_Eval(interp, script.c_str()), QEL_OK) << interp->resultString;
}

// A procedure body, and a script, unlike any other for each n.
std::string DistinctBody(int n) {
    return "set total 0\nfor {set i 0} {$i < 3} {incr i} {\n    incr total [expr {$i * " +
           std::to_string(n) + "}]\n}\nset total";
}

std::string ProcedureName(int n) {
    std::string name = "p";
    return name += std::to_string(n);
}

// Makes and deletes an interpreter that runs a procedure, so that what the process
// sets up once for all interpreters is there before a measurement starts.
void WarmUp() {
    Qel_Interp *interp = Qel_CreateInterp();
    Evaluate(interp, "proc p {} {" + DistinctBody(0) + "}; p");
    Qel_DeleteInterp(interp);
}

}  // namespace

TEST(Footprint, EmptyInterpreterIsSmall) {
    WarmUp();
    long long before = HeapHeld();
    Qel_Interp *interp = Qel_CreateInterp();
    long long cost = HeapHeld() - before;
    std::printf("an empty interpreter holds %lld bytes\n", cost);
    EXPECT_LE(cost, 200 * kKilobyte);
    Qel_DeleteInterp(interp);
    EXPECT_LE(HeapHeld() - before, kKeptForReuse);
}

TEST(Footprint, ProcedureBodiesAreFreedWithTheirProceduresAndInterpreter) {
    WarmUp();
    long long before = HeapHeld();
    Qel_Interp *interp = Qel_CreateInterp();
    for (int n = 0; n < 10000; n++) {
        std::string name = ProcedureName(n);
        Evaluate(interp, "proc " + name + " {} {" + DistinctBody(n) + "}; " + name);
        ASSERT_EQ(std::string(interp->resultString), std::to_string(3 * n));
    }
    long long withProcedures = HeapHeld() - before;
    for (int n = 0; n < 10000; n++) Evaluate(interp, "rename " + ProcedureName(n) + " {}");
    long long afterDeletion = HeapHeld() - before;
    std::printf("10000 procedures made and run hold %lld bytes, %lld once deleted\n",
                withProcedures, afterDeletion);
    EXPECT_LE(afterDeletion, kRunScriptsCeiling);
    Qel_DeleteInterp(interp);
    EXPECT_LE(HeapHeld() - before, kKeptForReuse);
}

TEST(Footprint, ManyDistinctScriptsStayBounded) {
    Qel_Interp *interp = Qel_CreateInterp();
    long long before = HeapHeld();
    for (int n = 0; n < 20000; n++) {
        Evaluate(interp, DistinctBody(n));
        ASSERT_EQ(std::string(interp->resultString), std::to_string(3 * n));
    }
    long long held = HeapHeld() - before;
    std::printf("after 20000 distinct scripts the interpreter holds %lld bytes more\n", held);
    EXPECT_LE(held, kRunScriptsCeiling);
    Qel_DeleteInterp(interp);
}

// Looking at a value, handing it to a procedure or storing it in another variable
// copies none of its bytes, on a text's first run as on its later ones.
TEST(Footprint, LookingAtALargeValueCopiesNothing) {
    if (!HeapWatch::available()) GTEST_SKIP() << "needs the sanitizer's allocator";
    Qel_Interp *interp = Qel_CreateInterp();
    Evaluate(interp, "set big {abcdefghijk }\n"
                     "for {set i 0} {$i < 19} {incr i} {append big $big}\n"
                     "proc look {value} {string length $value}\n"
                     "proc slices {value} {\n"
                     "    for {set i 0} {$i < 100} {incr i} {string range $value $i [incr i]}\n"
                     "}");
    const char *scripts[] = {
        "string length $big",
        "string index $big 3",
        "string range $big 5 10",
        "string compare $big $big",
        "string match x* $big",
        "lindex $big 2",
        "llength $big",
        "look $big",
        "slices $big",
        "set copy $big",
        "for {set i 0} {$i < 20} {incr i} {set a($i) $big}",
        "if {[string length $big]} {set z 1}",
        "eval {set e $big}",
        "set f [open /dev/null w]; puts $f $big; close $f",
    };
    for (const char *script : scripts) {
        for (const char *run : {"first run", "next run"}) {
            HeapWatch::reset();
            long long before = HeapWatch::held();
            Evaluate(interp, script);
            EXPECT_LT(HeapWatch::highest() - before, 1024 * kKilobyte) << script << ", " << run;
        }
    }
    Qel_DeleteInterp(interp);
}
