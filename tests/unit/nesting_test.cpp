// Runaway nesting through every route the evaluator takes ends in the nesting
// error, never in a stack overflow: on the default stack and on a 1 MB thread
// stack, with the default recursion limit and with a limit too high to matter,
// where only the check of the stack's headroom stands in the way.
#include "qel.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>

namespace {

const char kNesting[] = "too many nested calls to Qel_Eval (infinite loop?)";

struct Route {
    const char *name;
    const char *script; // never ends by itself; its result or standard error tells
};

const Route kRoutes[] = {
    {"procedure", "proc r {} {r}; catch r m; set m"},
    {"eval", "proc e {} {eval e}; catch e m; set m"},
    {"uplevel", "proc u {} {uplevel 1 u}; catch u m; set m"},
    {"alias", "interp alias {} a {} b; proc b {} {a}; catch a m; set m"},
    {"slave", "interp create -safe s; interp alias s up {} s eval up; catch {s eval up} m\n"
              "interp delete s; set m"},
    {"alias in a safe slave",
     "interp create -safe s; s eval {interp alias {} a {} b; proc b {} {a}}\n"
     "catch {s eval a} m; interp delete s; set m"},
    {"interp eval", "proc ie {} {interp eval {} ie}; catch ie m; set m"},
    {"subst", "proc s {} {subst {[s]}}; catch s m; set m"},
    {"trace", "proc t {args} {global n; incr n; trace variable v$n w t; set v$n 1}\n"
              "set n 0; trace variable v0 w t; catch {set v0 1} m; set m"},
    {"unknown", "proc unknown {args} {nosuch}; catch nosuch m; set m"},
    {"expression", "proc x {} {expr {[x]}}; catch x m; set m"},
    {"after", "proc a {} {after 0 a; update}; after 0 a; update"},
    {"bgerror", "proc r {} {r}; proc bgerror {m} {r}; after 0 {error x}; update"},
    {"channel handler", "set f [open /dev/null]; fileevent $f readable update; update; close $f"},
    {"event loops of slaves",
     "for {set k 0} {$k < 10} {incr k} {\n"
     "    interp create -safe s$k\n"
     "    s$k eval {proc rec {n} {if {$n > 0} {rec [expr {$n - 1}]} else {update}}}\n"
     "    s$k eval {after 0 {rec 450}}\n"
     "}\n"
     "update\n"
     "for {set k 0} {$k < 10} {incr k} {interp delete s$k}"},
};

// The routes that did not end in the nesting error, one line each.
std::string failingRoutes(bool raiseLimit) {
    std::string failures;
    for (const Route &route : kRoutes) {
        Qel_Interp *interp = Qel_CreateInterp();
        if (raiseLimit) Qel_SetRecursionLimit(interp, 10000000);
        testing::internal::CaptureStderr();
        int code = Qel_Eval(interp, route.script);
        std::string seen = interp->resultString + testing::internal::GetCapturedStderr();
        if (code != QEL_OK || seen.find(kNesting) == std::string::npos) {
            failures += std::string(route.name) + ": " + std::to_string(code) + " " +
                        seen.substr(0, 200) + "\n";
        }
        Qel_DeleteInterp(interp);
    }
    return failures;
}

// Runs `body` on a thread of its own whose stack is `size` bytes.
void onStackOf(size_t size, const std::function<void()> &body) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, size), 0);
    pthread_t thread;
    auto run = [](void *body) -> void * {
        (*static_cast<const std::function<void()> *>(body))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()> *>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

constexpr size_t kSmallStack = 1 << 20;

TEST(NestingTest, EveryRouteEndsInTheNestingErrorOnTheDefaultStack) {
    EXPECT_EQ(failingRoutes(false), "");
    EXPECT_EQ(failingRoutes(true), "") << "limit raised";
}

TEST(NestingTest, EveryRouteEndsInTheNestingErrorOnAOneMegabyteStack) {
    onStackOf(kSmallStack, [] {
        EXPECT_EQ(failingRoutes(false), "");
        EXPECT_EQ(failingRoutes(true), "") << "limit raised";
    });
}

// An alias leads straight to its target's command procedure, so a chain of
// aliases nests without any script in between.
void checkAliasChain() {
    Qel_Interp *interp = Qel_CreateInterp();
    EXPECT_EQ(Qel_Eval(interp,
                       "for {set i 0} {$i < 5000} {incr i} {interp alias {} a$i {} a[expr {$i + 1}]}\n"
                       "proc a5000 {} {return bottom}\n"
                       "catch a0 m; set m"),
              QEL_OK);
    EXPECT_STREQ(interp->resultString, kNesting);
    Qel_DeleteInterp(interp);
}

TEST(NestingTest, LongAliasChainsEndInTheNestingError) {
    checkAliasChain();
    onStackOf(kSmallStack, checkAliasChain);
}

}  // namespace
