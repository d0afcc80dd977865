// Variables and traces: scalars, arrays and elements, the failure messages, value
// growth, trace order and flags, trace procedures that change what is being
// traced, links, and deletion of the global table with the interpreter.
#include "qel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;


// A trace procedure that logs each call as "LABEL NAME OPS" (NAME as name1 or
// name1(name2); OPS as letters r w u, then g for QEL_TRACE_VAR_GONE, i for
// QEL_TRACE_INTERP_GONE and G for QEL_VAR_GLOBAL) and then runs an action.
struct Tracer {
    using Action = std::function<const char *(Qel_Interp *, const char *, const char *, int)>;

    // The log is taken by reference, so tracers that share one log record their calls in the order
    // they happen. A null action makes a tracer that only logs.
    Tracer(std::vector<std::string> &log, std::string label, Action action = nullptr)
        : log(log), label(std::move(label)), action(std::move(action)) {}

    // Not owned: the vector has to outlive the tracer. In the fixture below `log` is declared
    // before `tracers`, so it is destroyed after them.
    std::vector<std::string> &log;
    std::string label;
    // Whatever the action returns becomes the answer of the trace: nullptr accepts the access, a
    // string refuses it. The string is read after the action has returned, so it must not live in
    // a local of the action.
    Action action;
};

// The letters come in a fixed order, so a whole call can be compared as one string: ("a", "x",
// unset and gone) gives "a(x) ug". A null name2 leaves the parentheses out, while an empty one
// would print "a()".
std::string describe(const char *name1, const char *name2, int flags) {
    std::string text = name1;
    if (name2) text += std::string("(") + name2 + ")";
    text += ' ';
    if (flags & QEL_TRACE_ON_READ) text += 'r';
    if (flags & QEL_TRACE_ON_WRITE) text += 'w';
    if (flags & QEL_TRACE_ON_UNSET) text += 'u';
    if (flags & QEL_TRACE_VAR_GONE) text += 'g';
    if (flags & QEL_TRACE_INTERP_GONE) text += 'i';
    if (flags & QEL_VAR_GLOBAL) text += 'G';
    return text;
}

// The one trace procedure behind nearly all tests. `data` is the Tracer given when the trace was
// placed and is used without a null check, so a trace placed with null data must not get to run.
const char *tracerProc(void *data, Qel_Interp *interp, const char *name1, const char *name2,
                       int flags) {
    auto *tracer = static_cast<Tracer *>(data);
    // Logged before the action runs, so calls caused by the action appear after the call that
    // caused them. Several tests read nesting from this order.
    tracer->log.push_back(tracer->label + " " + describe(name1, name2, flags));
    return tracer->action ? tracer->action(interp, name1, name2, flags) : nullptr;
}

constexpr int ALL_OPS = QEL_TRACE_ON_READ | QEL_TRACE_ON_WRITE | QEL_TRACE_ON_UNSET;
constexpr int REPORT = QEL_VAR_REPORT_ERRORS;

// Places a trace with the pair (tracerProc, tracer). To remove it, Qel_UntraceVar needs that same
// pair and the same operations. The return code matters only to tests that expect a refusal.
int trace(Qel_Interp *interp, const char *name, int ops, Tracer *tracer) {
    return Qel_TraceVar(interp, name, ops, tracerProc, tracer);
}


// Gives each test a fresh interpreter, one shared log and storage for its trace records. Tests
// that delete the interpreter themselves must set `interp` to null afterwards.
class Variables : public ::testing::Test {
protected:
    void SetUp() override { interp = Qel_CreateInterp(); }
    // Null means the test has already deleted the interpreter. Otherwise the deletion may still
    // call unset traces, which works because the log and the tracers are destroyed only after
    // TearDown.
    void TearDown() override {
        if (interp) Qel_DeleteInterp(interp);
    }

    std::string result() const { return interp->resultString; }
    // A real read, so read traces run and are logged. "<unset>" stands for any failed read,
    // including that of a whole array or one refused by a trace. The text is copied, so later
    // writes do not change what a test holds.
    std::string get(const char *name) {
        const char *value = Qel_GetVar(interp, name, 0);
        return value ? value : "<unset>";
    }
    // True only for something readable as a scalar or element: the bare name of an array gives
    // false. Like get(), it runs read traces.
    bool exists(const char *name) { return Qel_GetVar(interp, name, 0) != nullptr; }

    // Trace records live as long as the test: deleting the interpreter calls them.
    Tracer &tracer(std::string label, Tracer::Action action = nullptr) {
        // Adding at the end of a deque leaves references to its elements valid. Traces hold plain
        // pointers to these records, so a vector, which moves its elements when it grows, would
        // leave them dangling.
        return tracers.emplace_back(log, std::move(label), std::move(action));
    }

    Qel_Interp *interp = nullptr;
    Log log;
    std::deque<Tracer> tracers;
};

} // namespace

TEST_F(Variables, ScalarsAreSetReadAndUnset) {
    EXPECT_STREQ(Qel_SetVar(interp, "x", "hello", 0), "hello");
    EXPECT_EQ(get("x"), "hello");
    // A null value stores an empty string and does not unset: the unset on the next line still
    // finds the variable and succeeds, and only the second unset fails.
    EXPECT_STREQ(Qel_SetVar(interp, "x", nullptr, 0), "");
    EXPECT_EQ(Qel_UnsetVar(interp, "x", 0), QEL_OK);
    EXPECT_FALSE(exists("x"));
    EXPECT_EQ(Qel_UnsetVar(interp, "x", 0), QEL_ERROR);
}

// A name is split at its first "(" and only if it ends in ")". So "a(b(c))" is element "b(c)" of
// "a", while "a(b" and "a(b)c" are plain scalars. Both the array name and the element name may be
// empty, as in "(x)" and "a()".
TEST_F(Variables, OneNameFormsSplitArrayElementNames) {
    struct Case {
        const char *name, *array, *element;
    } cases[] = {
        {"a(b)", "a", "b"},       {"a(b(c))", "a", "b(c)"}, {"a()", "a", ""},
        {"a(b", "a(b", nullptr},  {"a(b)c", "a(b)c", nullptr}, {"(x)", "", "x"},
        {"a(long element name that does not fit the small copy at all, not at all)", "a",
         "long element name that does not fit the small copy at all, not at all"},
    };
    for (const Case &c : cases) {
        // Works on a copy so that the check two lines down can notice a split that writes into the
        // caller's string and fails to put it back.
        std::string name = c.name;
        ASSERT_STREQ(Qel_SetVar(interp, name.c_str(), "v", REPORT), "v") << c.name;
        EXPECT_EQ(name, c.name) << "the caller's name is left as it was";
        const char *value = Qel_GetVar2(interp, c.array, c.element, 0);
        EXPECT_STREQ(value, "v") << c.name;
        // Several cases use the array "a", so each one removes what it made. Unsetting the array
        // name also takes the element with it.
        EXPECT_EQ(Qel_UnsetVar(interp, c.array, 0), QEL_OK) << c.name;
    }
    // Without the split flag the two-name forms take the first name literally.
    Qel_SetVar2(interp, "p(q)", nullptr, "literal", 0);
    // The value went into a scalar whose name is literally "p(q)". No array "p" came into being,
    // so asking for element "q" of "p" finds nothing.
    EXPECT_STREQ(Qel_GetVar2(interp, "p(q)", nullptr, 0), "literal");
    EXPECT_EQ(Qel_GetVar2(interp, "p", "q", 0), nullptr);
    // With it the second name is ignored.
    Qel_SetVar(interp, "s", "plain", 0);
    EXPECT_STREQ(Qel_GetVar2(interp, "s", "ignored", QEL_VAR_SPLIT_NAME), "plain");
}

TEST_F(Variables, FailuresLeaveTheseMessages) {
    // The cases need one scalar, "x", and one array, "a", with the single element "1". Each
    // message then comes from using one as the other, or from a name or element that is missing.
    Qel_SetVar(interp, "x", "1", 0);
    Qel_SetVar(interp, "a(1)", "one", 0);
    struct Case {
        // Returns true when the call failed in its own way: null from a get or set, QEL_ERROR from
        // an unset or trace.
        std::function<bool(Qel_Interp *)> fails;
        const char *message;
    } cases[] = {
        {[](Qel_Interp *i) { return !Qel_GetVar(i, "nope", REPORT); },
         "can't read \"nope\": no such variable"},
        {[](Qel_Interp *i) { return !Qel_GetVar(i, "x(1)", REPORT); },
         "can't read \"x(1)\": variable isn't array"},
        {[](Qel_Interp *i) { return !Qel_GetVar(i, "a", REPORT); },
         "can't read \"a\": variable is array"},
        {[](Qel_Interp *i) { return !Qel_GetVar(i, "a(2)", REPORT); },
         "can't read \"a(2)\": no such element in array"},
        {[](Qel_Interp *i) { return !Qel_GetVar2(i, "a", "2", REPORT); },
         "can't read \"a(2)\": no such element in array"},
        {[](Qel_Interp *i) { return !Qel_GetVar(i, "nope(1)", REPORT); },
         "can't read \"nope(1)\": no such variable"},
        {[](Qel_Interp *i) { return !Qel_SetVar(i, "a", "v", REPORT); },
         "can't set \"a\": variable is array"},
        {[](Qel_Interp *i) { return !Qel_SetVar2(i, "x", "1", "v", REPORT); },
         "can't set \"x(1)\": variable isn't array"},
        {[](Qel_Interp *i) { return Qel_UnsetVar(i, "nope", REPORT) == QEL_ERROR; },
         "can't unset \"nope\": no such variable"},
        {[](Qel_Interp *i) { return Qel_UnsetVar(i, "a(2)", REPORT) == QEL_ERROR; },
         "can't unset \"a(2)\": no such element in array"},
        {[](Qel_Interp *i) { return Qel_UnsetVar(i, "x(2)", REPORT) == QEL_ERROR; },
         "can't unset \"x(2)\": variable isn't array"},
        {[](Qel_Interp *i) {
             // Null data is acceptable here only because the trace is refused: tracerProc would
             // dereference it.
             return Qel_TraceVar(i, "x(1)", QEL_TRACE_ON_READ, tracerProc, nullptr) == QEL_ERROR;
         },
         "can't trace \"x(1)\": variable isn't array"},
    };
    for (const Case &c : cases) {
        // Clears the message of the previous case, so that a call which fails without leaving a
        // message cannot pass on an old one.
        Qel_ResetResult(interp);
        EXPECT_TRUE(c.fails(interp)) << c.message;
        EXPECT_EQ(result(), c.message);
    }
    // Without QEL_VAR_REPORT_ERRORS the result is left alone.
    Qel_SetResult(interp, const_cast<char *>("untouched"), QEL_RESULT_STATIC);
    EXPECT_EQ(Qel_GetVar(interp, "nope", 0), nullptr);
    EXPECT_EQ(Qel_UnsetVar(interp, "nope", 0), QEL_ERROR);
    EXPECT_EQ(Qel_SetVar(interp, "a", "v", 0), nullptr);
    EXPECT_EQ(result(), "untouched");
}

TEST_F(Variables, ReadingAMissingElementLeavesNoElementBehind) {
    Qel_SetVar(interp, "a(1)", "one", 0);
    // Looking up a missing element must not create it. The unset that follows would otherwise find
    // an element to remove, or report something other than a missing one.
    EXPECT_EQ(Qel_GetVar(interp, "a(2)", 0), nullptr);
    EXPECT_EQ(Qel_UnsetVar(interp, "a(2)", REPORT), QEL_ERROR);
    EXPECT_EQ(result(), "can't unset \"a(2)\": no such element in array");
    EXPECT_EQ(get("a(1)"), "one");
}

TEST_F(Variables, AppendingAddsTextOrListElements) {
    // Appending to a variable that does not exist acts like setting it, with no separator put in
    // front.
    EXPECT_STREQ(Qel_SetVar(interp, "s", "abc", QEL_VAR_APPEND), "abc");
    EXPECT_STREQ(Qel_SetVar(interp, "s", "def", QEL_VAR_APPEND), "abcdef");
    // As a list element the value has to stay one element, so text with a space gets braces.
    // Appended to a value that is not empty, it also gets a separating space, and an empty element
    // is written as {} so that it does not vanish.
    EXPECT_STREQ(Qel_SetVar(interp, "l", "a b", QEL_VAR_APPEND | QEL_VAR_LIST_ELEMENT), "{a b}");
    Qel_SetVar(interp, "m", "x", 0);
    EXPECT_STREQ(Qel_SetVar(interp, "m", "a b", QEL_VAR_APPEND | QEL_VAR_LIST_ELEMENT),
                 "x {a b}");
    EXPECT_STREQ(Qel_SetVar(interp, "m", "", QEL_VAR_APPEND | QEL_VAR_LIST_ELEMENT),
                 "x {a b} {}");
    // Without QEL_VAR_APPEND a list element replaces the value.
    EXPECT_STREQ(Qel_SetVar(interp, "m", "p q", QEL_VAR_LIST_ELEMENT), "{p q}");
    EXPECT_STREQ(Qel_SetVar(interp, "e(k)", "1", QEL_VAR_APPEND), "1");
    EXPECT_STREQ(Qel_SetVar(interp, "e(k)", "2", QEL_VAR_APPEND), "12");
}

TEST_F(Variables, AValueMayBeStoredFromTheVariableItself) {
    // 23 letters and the terminator make exactly 24 bytes, so the first append has to find more
    // room while its source text still lies in the buffer being outgrown.
    Qel_SetVar(interp, "x", "abcdefghijklmnopqrstuvw", 0); // fills its 24-byte buffer
    std::string expected = "abcdefghijklmnopqrstuvw";
    for (int i = 0; i < 4; i++) {
        // Doubles along with the variable: 23, 46, 92, 184 and finally 368 characters.
        expected += expected;
        // The appended text is the variable's own buffer. Freeing that buffer before the copy, or
        // reading up to a terminator already overwritten, would corrupt the result.
        EXPECT_STREQ(Qel_SetVar(interp, "x", Qel_GetVar(interp, "x", 0), QEL_VAR_APPEND),
                     expected.c_str());
    }
    // Source and destination overlap here: the new value starts 3 characters into the buffer it is
    // written to, so 368 characters become 365. A copy that does not allow for overlap may garble
    // them.
    EXPECT_STREQ(Qel_SetVar(interp, "x", Qel_GetVar(interp, "x", 0) + 3, 0),
                 expected.substr(3).c_str());
    Qel_SetVar(interp, "y", "a b", 0);
    // The same for list elements: the old text "a b" is both the value kept and the element to be
    // quoted, so the quoting must not read text it has already changed.
    EXPECT_STREQ(Qel_SetVar(interp, "y", Qel_GetVar(interp, "y", 0),
                            QEL_VAR_APPEND | QEL_VAR_LIST_ELEMENT),
                 "a b {a b}");
}

TEST_F(Variables, AnAppendedValueMayBeTextThatTheReadTracesChange) {
    // The caller fetches x's text first and passes the pointer on. The append then runs y's read
    // trace, which replaces x, so the text must have been secured before any trace runs. The
    // result is "y:old", not "y:" followed by a hundred n's.
    Tracer &changer = tracer("c", [](Qel_Interp *i, const char *, const char *, int) {
        Qel_SetVar(i, "x", std::string(100, 'n').c_str(), 0); // reallocates x's buffer
        return nullptr;
    });
    Qel_SetVar(interp, "x", "old", 0);
    Qel_SetVar(interp, "y", "y:", 0);
    trace(interp, "y", QEL_TRACE_ON_READ, &changer);
    EXPECT_STREQ(Qel_SetVar(interp, "y", Qel_GetVar(interp, "x", 0), QEL_VAR_APPEND), "y:old");
}

TEST_F(Variables, RewritingAVariableReusesItsStorageWhileTheTextFits) {
    const char *first = Qel_SetVar(interp, "x", std::string(300, 'a').c_str(), 0);
    // 200 characters fit where 300 were, so the returned pointer must be the same one. The next
    // line reads the new text through the old pointer to confirm it.
    EXPECT_EQ(Qel_SetVar(interp, "x", std::string(200, 'b').c_str(), 0), first);
    EXPECT_STREQ(first, std::string(200, 'b').c_str());
}

TEST_F(Variables, AppendingReallocatesLogarithmicallyOften) {
    const char *last = nullptr;
    int reallocations = 0;
    for (int i = 0; i < 200000; i++) {
        const char *value = Qel_SetVar(interp, "x", "z", QEL_VAR_APPEND);
        // A changed pointer counts as one reallocation, and the first pass counts too because
        // `last` starts out null. Buffers that doubled from 24 bytes would hold 200000 characters
        // after 14 steps, well within the limit of 20, while growth by a fixed small step would
        // exceed it by far.
        if (value != last) reallocations++;
        last = value;
    }
    EXPECT_EQ(std::string(last).size(), 200000u);
    EXPECT_LE(reallocations, 20);
    last = nullptr;
    reallocations = 0;
    for (int i = 0; i < 100000; i++) {
        const char *value = Qel_SetVar(interp, "l", "a b", QEL_VAR_APPEND | QEL_VAR_LIST_ELEMENT);
        if (value != last) reallocations++;
        last = value;
    }
    // Each element adds "{a b}" and a space, so the list ends at 599999 characters. Doubling from
    // 24 bytes would get there in 15 steps.
    EXPECT_LE(reallocations, 25);
}

TEST_F(Variables, AResultPointingIntoAVariableOutlivesIt) {
    std::string big(300, 'q');
    Qel_SetVar(interp, "x", big.c_str(), 0);
    // The result is set as static, so it shows the variable's own text instead of a copy. The
    // unset that follows must therefore keep that text readable for as long as the result points
    // at it.
    Qel_SetResult(interp, const_cast<char *>(Qel_GetVar(interp, "x", 0)), QEL_RESULT_STATIC);
    Qel_UnsetVar(interp, "x", 0);
    EXPECT_EQ(result(), big);
    // Short values live inside the record itself.
    Qel_SetVar(interp, "s", "small", 0);
    Qel_SetResult(interp, const_cast<char *>(Qel_GetVar(interp, "s", 0)), QEL_RESULT_STATIC);
    Qel_UnsetVar(interp, "s", 0);
    EXPECT_EQ(result(), "small");
    Qel_SetVar(interp, "a(1)", "element", 0);
    Qel_SetResult(interp, const_cast<char *>(Qel_GetVar(interp, "a(1)", 0)), QEL_RESULT_STATIC);
    // Here the text belongs to an element and goes by way of its array, so the check for a result
    // pointing into a value has to cover elements removed with the whole array too.
    Qel_UnsetVar(interp, "a", 0);
    EXPECT_EQ(result(), "element");
    Qel_SetVar(interp, "y", "short", 0);
    Qel_SetResult(interp, const_cast<char *>(Qel_GetVar(interp, "y", 0)), QEL_RESULT_STATIC);
    Qel_SetVar(interp, "y", big.c_str(), 0); // outgrows the buffer the result shows
    EXPECT_EQ(result(), "short");
    Qel_ResetResult(interp);
}

TEST_F(Variables, GlobalFlagAndTracesSeeIt) {
    Tracer &t = tracer("t");
    trace(interp, "g", ALL_OPS | QEL_VAR_GLOBAL, &t);
    Qel_SetVar(interp, "g", "1", QEL_VAR_GLOBAL);
    Qel_GetVar(interp, "g", 0);
    // The G in the log comes from the flags of the access, not from those of the trace: the trace
    // was placed with QEL_VAR_GLOBAL, yet the plain read is logged without it.
    EXPECT_EQ(log, (Log{"t g wG", "t g r"}));
}

// An access to a(x) first runs the traces on the array, then those on the element, and within each
// group the one placed last comes first. With a1 placed before a2 the order is a2, a1, e2, e1.
TEST_F(Variables, ArrayTracesRunBeforeElementTracesNewestFirst) {
    Tracer &a1 = tracer("a1");
    Tracer &a2 = tracer("a2");
    Tracer &e1 = tracer("e1");
    Tracer &e2 = tracer("e2");
    Tracer &other = tracer("other");
    trace(interp, "a", ALL_OPS, &a1);
    trace(interp, "a", ALL_OPS, &a2);
    trace(interp, "a(x)", ALL_OPS, &e1);
    trace(interp, "a(x)", ALL_OPS, &e2);
    // a(y) has no value and exists only for this trace. It still gets its unset call when the
    // whole array goes, as the last check shows.
    trace(interp, "a(y)", QEL_TRACE_ON_UNSET, &other);
    Qel_SetVar(interp, "a(x)", "1", 0);
    Qel_GetVar2(interp, "a", "x", 0);
    EXPECT_EQ(log, (Log{"a2 a(x) w", "a1 a(x) w", "e2 a(x) w", "e1 a(x) w", "a2 a(x) r",
                        "a1 a(x) r", "e2 a(x) r", "e1 a(x) r"}));
    log.clear();
    Qel_UnsetVar(interp, "a(x)", 0);
    // The element's own traces go with it; the array's stay.
    EXPECT_EQ(log, (Log{"a2 a(x) u", "a1 a(x) u", "e2 a(x) ug", "e1 a(x) ug"}));
    log.clear();
    Qel_SetVar(interp, "a(x)", "2", 0);
    EXPECT_EQ(log, (Log{"a2 a(x) w", "a1 a(x) w"}));
    log.clear();
    Qel_UnsetVar(interp, "a", 0);
    // The array's traces are called with the array name alone, then the remaining element traces
    // with both names. e1 and e2 are absent because they went with the first unset of a(x).
    EXPECT_EQ(log, (Log{"a2 a ug", "a1 a ug", "other a(y) ug"}));
}

TEST_F(Variables, OnlyTheSelectedOperationsAreTraced) {
    Tracer &r = tracer("r");
    Tracer &w = tracer("w");
    trace(interp, "v", QEL_TRACE_ON_READ, &r);
    trace(interp, "v", QEL_TRACE_ON_WRITE, &w);
    Qel_SetVar(interp, "v", "1", 0);
    Qel_GetVar(interp, "v", 0);
    Qel_SetVar(interp, "v", "2", QEL_VAR_APPEND);
    Qel_UnsetVar(interp, "v", 0);
    // The second "r v r" comes from the append, which has to read the old value before it writes.
    // The final unset logs nothing because neither trace asked for it.
    EXPECT_EQ(log, (Log{"w v w", "r v r", "r v r", "w v w"}));
}

TEST_F(Variables, AReadTraceMaySupplyAnUndefinedValue) {
    // Passing on both names lets one action serve scalars and elements: n2 is null for "v" and
    // "new" for a(new). The read must look for the value after its traces have run, or it would
    // fail although one was supplied.
    Tracer &supply = tracer("s", [](Qel_Interp *i, const char *n1, const char *n2, int) {
        Qel_SetVar2(i, n1, n2, "supplied", 0);
        return nullptr;
    });
    trace(interp, "v", QEL_TRACE_ON_READ, &supply);
    EXPECT_STREQ(Qel_GetVar(interp, "v", REPORT), "supplied");
    Qel_SetVar(interp, "a(0)", "", 0);
    trace(interp, "a", QEL_TRACE_ON_READ, &supply);
    // The trace is on the array, yet it can supply an element that did not exist when the read
    // began.
    EXPECT_STREQ(Qel_GetVar(interp, "a(new)", REPORT), "supplied");
}

TEST_F(Variables, AWriteTraceThatUnsetsMakesTheWriteReturnEmpty) {
    Tracer &unsetter = tracer("u", [](Qel_Interp *i, const char *n1, const char *n2, int) {
        Qel_UnsetVar2(i, n1, n2, 0);
        return nullptr;
    });
    trace(interp, "v", QEL_TRACE_ON_WRITE, &unsetter);
    const char *value = Qel_SetVar(interp, "v", "1", REPORT);
    // Null would mean that the write failed. The write did succeed and its value was removed
    // afterwards, so the caller gets an empty string and not a pointer into a variable that is
    // gone.
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "");
    EXPECT_FALSE(exists("v"));
}

TEST_F(Variables, TraceMessagesFailTheAccess) {
    Tracer &refuse = tracer("x", [](Qel_Interp *, const char *, const char *, int) {
        return "not today";
    });
    trace(interp, "v", QEL_TRACE_ON_WRITE, &refuse);
    // The flags are 0, yet the next line finds a message: a refusal by a trace is reported even
    // without QEL_VAR_REPORT_ERRORS.
    EXPECT_EQ(Qel_SetVar(interp, "v", "new", 0), nullptr);
    EXPECT_EQ(result(), "can't set \"v\": not today");
    Qel_UntraceVar(interp, "v", QEL_TRACE_ON_WRITE, tracerProc, &refuse);
    EXPECT_EQ(get("v"), "new"); // the stored value stays

    trace(interp, "v", QEL_TRACE_ON_READ, &refuse);
    EXPECT_EQ(Qel_GetVar(interp, "v", 0), nullptr);
    EXPECT_EQ(result(), "can't read \"v\": not today");
    // The append is refused by the read trace, before anything is stored. That is why the message
    // says "read" and why the value is still "new" further down, unlike the refused write above,
    // which had already stored its value.
    EXPECT_EQ(Qel_SetVar(interp, "v", "more", QEL_VAR_APPEND), nullptr);
    EXPECT_EQ(result(), "can't read \"v\": not today");
    Qel_UntraceVar(interp, "v", QEL_TRACE_ON_READ, tracerProc, &refuse);
    EXPECT_EQ(get("v"), "new");

    // Unset traces cannot refuse; later ones still run.
    Tracer &after = tracer("after");
    trace(interp, "v", QEL_TRACE_ON_UNSET, &after);
    // Placed last and so called first, which makes the log show that its refusal does not keep
    // "after" from running.
    trace(interp, "v", QEL_TRACE_ON_UNSET, &refuse);
    log.clear();
    EXPECT_EQ(Qel_UnsetVar(interp, "v", 0), QEL_OK);
    EXPECT_EQ(log, (Log{"x v ug", "after v ug"}));
}

TEST_F(Variables, AMessageKeptInTheResultIsReportedIntact) {
    // The returned message lies in the interpreter's result, where the full error text is going to
    // be built. It must be saved before the result is rewritten, or the reported message would
    // lose its end.
    Tracer &inResult = tracer("m", [](Qel_Interp *i, const char *, const char *, int) {
        Qel_SetResult(i, const_cast<char *>("message held by the result itself"),
                      QEL_RESULT_VOLATILE);
        return static_cast<const char *>(i->resultString);
    });
    trace(interp, "v", QEL_TRACE_ON_READ, &inResult);
    Qel_SetVar(interp, "v", "1", 0);
    EXPECT_EQ(Qel_GetVar(interp, "v", 0), nullptr);
    EXPECT_EQ(result(), "can't read \"v\": message held by the result itself");
}

TEST_F(Variables, UnsettingAnUndefinedTracedVariableCallsAndRemovesItsTraces) {
    Tracer &t = tracer("t");
    trace(interp, "v", ALL_OPS, &t);
    // A trace alone makes the name known but gives it no value. The unset therefore fails with "no
    // such variable" and still calls the trace once, with the gone flag, and removes it.
    EXPECT_EQ(Qel_UnsetVar(interp, "v", REPORT), QEL_ERROR);
    EXPECT_EQ(result(), "can't unset \"v\": no such variable");
    EXPECT_EQ(log, (Log{"t v ug"}));
    EXPECT_EQ(Qel_VarTraceInfo(interp, "v", 0, tracerProc, nullptr), nullptr);
    Qel_SetVar(interp, "v", "1", 0);
    // Still a single entry: the write above created a variable without traces.
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(Variables, AnUnsetTraceMaySetTheVariableAgain) {
    Tracer &revive = tracer("r", [](Qel_Interp *i, const char *n1, const char *n2, int) {
        Qel_SetVar2(i, n1, n2, "back", 0);
        return nullptr;
    });
    Qel_SetVar(interp, "v", "1", 0);
    // The trace runs when the old value is already gone, so what it sets counts as a new value and
    // survives the unset, which reports success all the same.
    trace(interp, "v", QEL_TRACE_ON_UNSET, &revive);
    // A result showing the old value keeps it while the record takes the new one.
    Qel_SetResult(interp, const_cast<char *>(Qel_GetVar(interp, "v", 0)), QEL_RESULT_STATIC);
    EXPECT_EQ(Qel_UnsetVar(interp, "v", 0), QEL_OK);
    EXPECT_EQ(get("v"), "back");
    EXPECT_EQ(result(), "1");
}

TEST_F(Variables, AppendingRunsReadTracesThenWriteTraces) {
    Tracer &t = tracer("t");
    Qel_SetVar(interp, "v", "a", 0);
    trace(interp, "v", ALL_OPS, &t);
    EXPECT_STREQ(Qel_SetVar(interp, "v", "b", QEL_VAR_APPEND), "ab");
    EXPECT_EQ(log, (Log{"t v r", "t v w"}));
}

TEST_F(Variables, UntraceRemovesOneMatchingTrace) {
    Tracer &t = tracer("t");
    Tracer &u = tracer("u");
    trace(interp, "v", QEL_TRACE_ON_WRITE, &t);
    // Differs from the trace above only in its operations. The untrace for writes alone takes away
    // the first and leaves this one, so "t" still logs one write.
    trace(interp, "v", QEL_TRACE_ON_WRITE | QEL_TRACE_ON_READ, &t);
    trace(interp, "v", QEL_TRACE_ON_WRITE, &u);
    // Operations must match exactly; an unknown name is no error.
    Qel_UntraceVar(interp, "v", QEL_TRACE_ON_READ, tracerProc, &t);
    Qel_UntraceVar(interp, "nope", QEL_TRACE_ON_READ, tracerProc, &t);
    Qel_UntraceVar(interp, "v", QEL_TRACE_ON_WRITE, tracerProc, &t);
    Qel_SetVar(interp, "v", "1", 0);
    EXPECT_EQ(log, (Log{"u v w", "t v w"}));
}

TEST_F(Variables, UntracingTheLastTraceOfAnUndefinedVariableDropsIt) {
    Tracer &t = tracer("t");
    trace(interp, "v", QEL_TRACE_ON_WRITE, &t);
    trace(interp, "a(1)", QEL_TRACE_ON_WRITE, &t);
    Qel_UntraceVar(interp, "v", QEL_TRACE_ON_WRITE, tracerProc, &t);
    Qel_UntraceVar(interp, "a(1)", QEL_TRACE_ON_WRITE, tracerProc, &t);
    // "v" is gone altogether; "a" stays an (empty) array.
    EXPECT_EQ(Qel_UnsetVar(interp, "v", REPORT), QEL_ERROR);
    // The message names a missing element and not a missing variable, which shows that "a" is
    // still an array although its only element is gone.
    EXPECT_EQ(Qel_GetVar(interp, "a(1)", REPORT), nullptr);
    EXPECT_EQ(result(), "can't read \"a(1)\": no such element in array");
}

TEST_F(Variables, VarTraceInfoListsTheDataOfOneProcedure) {
    Tracer &t1 = tracer("1");
    Tracer &t2 = tracer("2");
    Tracer &t3 = tracer("3");
    // Without captures the lambda converts to the plain function pointer that Qel_TraceVar takes.
    // Its explicit return type is needed because a bare nullptr would be deduced as another type.
    auto otherProc = [](void *, Qel_Interp *, const char *, const char *, int) -> const char * {
        return nullptr;
    };
    trace(interp, "v", QEL_TRACE_ON_READ, &t1);
    Qel_TraceVar(interp, "v", QEL_TRACE_ON_READ, otherProc, &t2);
    trace(interp, "v", QEL_TRACE_ON_WRITE, &t2);
    trace(interp, "v", QEL_TRACE_ON_UNSET, &t3);
    std::vector<void *> seen;
    // Starts with null to get the newest trace of this procedure, then passes back the data just
    // received to get the next older one, until null ends the walk.
    for (void *data = Qel_VarTraceInfo(interp, "v", 0, tracerProc, nullptr); data;
         data = Qel_VarTraceInfo(interp, "v", 0, tracerProc, data)) {
        seen.push_back(data);
    }
    // t2 appears once, for its write trace; its read trace belongs to otherProc and is skipped.
    // Data that matches no trace, such as &log below, yields null.
    EXPECT_EQ(seen, (std::vector<void *>{&t3, &t2, &t1}));
    EXPECT_EQ(Qel_VarTraceInfo(interp, "v", 0, tracerProc, &log), nullptr);
    EXPECT_EQ(Qel_VarTraceInfo(interp, "nope", 0, tracerProc, nullptr), nullptr);
    EXPECT_EQ(Qel_VarTraceInfo2(interp, "v", nullptr, 0, otherProc, nullptr), &t2);
}

// ---- Trace procedures that change what is being traced ----

TEST_F(Variables, ATraceMayRemoveItselfAndTheTracesAfterIt) {
    Tracer &first = tracer("first");
    Tracer &second = tracer("second");
    Tracer &third = tracer("third");
    // The action must name its own record, which does not exist yet while the lambda is being
    // written. The pointer is captured by reference and filled in before any trace can run.
    Tracer *self = nullptr;
    Tracer &remover = tracer("remover", [&](Qel_Interp *i, const char *, const char *, int) {
        Qel_UntraceVar(i, "v", QEL_TRACE_ON_WRITE, tracerProc, self);
        // `second` is the next trace due after this one, so the walk in progress must step over it
        // and go on to `first` without touching a removed record.
        Qel_UntraceVar(i, "v", QEL_TRACE_ON_WRITE, tracerProc, &second);
        return nullptr;
    });
    self = &remover;
    trace(interp, "v", QEL_TRACE_ON_WRITE, &first);
    trace(interp, "v", QEL_TRACE_ON_WRITE, &second);
    trace(interp, "v", QEL_TRACE_ON_WRITE, &remover);
    trace(interp, "v", QEL_TRACE_ON_WRITE, &third);
    Qel_SetVar(interp, "v", "1", 0);
    EXPECT_EQ(log, (Log{"third v w", "remover v w", "first v w"}));
    log.clear();
    Qel_SetVar(interp, "v", "2", 0);
    EXPECT_EQ(log, (Log{"third v w", "first v w"}));
}

TEST_F(Variables, ATraceMayUnsetItsOwnVariableMidWalk) {
    Tracer &older = tracer("older");
    Tracer &unsetter = tracer("unsetter", [](Qel_Interp *i, const char *n1, const char *, int flags) {
        // Without this test the unset below would call this trace again and the action would unset
        // once more from inside it.
        if (flags & QEL_TRACE_ON_WRITE) Qel_UnsetVar(i, n1, 0);
        return nullptr;
    });
    trace(interp, "v", ALL_OPS, &older);
    trace(interp, "v", ALL_OPS, &unsetter);
    EXPECT_STREQ(Qel_SetVar(interp, "v", "1", 0), "");
    // The unset calls every trace once more and removes them; the write walk stops.
    EXPECT_EQ(log, (Log{"unsetter v w", "unsetter v ug", "older v ug"}));
    EXPECT_FALSE(exists("v"));
}

TEST_F(Variables, AnArrayTraceMayUnsetTheArrayMidWalk) {
    // The array's traces are walked for an element access; unsetting the array from
    // one of them takes the rest off that walk before they are freed.
    Tracer &older = tracer("older");
    Tracer &unsetter = tracer("unsetter", [](Qel_Interp *i, const char *n1, const char *, int flags) {
        // n1 is the array name without the element, so a read of a(x) takes down the whole array.
        // `older` was still to come in that walk and gets only the unset call, no read.
        if (flags & QEL_TRACE_ON_READ) Qel_UnsetVar(i, n1, 0);
        return nullptr;
    });
    Qel_SetVar(interp, "a(x)", "1", 0);
    trace(interp, "a", ALL_OPS, &older);
    trace(interp, "a", ALL_OPS, &unsetter);
    EXPECT_EQ(Qel_GetVar(interp, "a(x)", REPORT), nullptr);
    EXPECT_EQ(result(), "can't read \"a(x)\": no such variable");
    EXPECT_EQ(log, (Log{"unsetter a(x) r", "unsetter a ug", "older a ug"}));

    // The same with traces on the element, which go with the array.
    log.clear();
    Tracer &element = tracer("element");
    // The unset above took the traces with it, so the array, its element and all traces have to be
    // set up again.
    Qel_SetVar(interp, "a(x)", "1", 0);
    trace(interp, "a", ALL_OPS, &older);
    trace(interp, "a", ALL_OPS, &unsetter);
    trace(interp, "a(x)", ALL_OPS, &element);
    EXPECT_EQ(Qel_GetVar(interp, "a(x)", REPORT), nullptr);
    EXPECT_EQ(log, (Log{"unsetter a(x) r", "unsetter a ug", "older a ug", "element a(x) ug"}));
}

TEST_F(Variables, AnElementTraceMayUnsetItsArray) {
    Tracer &killer = tracer("k", [](Qel_Interp *i, const char *n1, const char *, int flags) {
        // Destroys the array from a trace on one of its elements, while the access still works on
        // that element. Leaving out unset calls keeps the trace from unsetting the array again
        // during its own removal.
        if (!(flags & QEL_TRACE_ON_UNSET)) Qel_UnsetVar(i, n1, 0);
        return nullptr;
    });
    Qel_SetVar(interp, "a(x)", "1", 0);
    Qel_SetVar(interp, "a(y)", "2", 0);
    trace(interp, "a(x)", ALL_OPS, &killer);
    EXPECT_EQ(Qel_GetVar(interp, "a(x)", REPORT), nullptr);
    EXPECT_EQ(result(), "can't read \"a(x)\": no such variable");
    EXPECT_EQ(log, (Log{"k a(x) r", "k a(x) ug"}));
    EXPECT_FALSE(exists("a(y)"));

    // Writing: the write trace destroys the array holding the new value.
    log.clear();
    Qel_SetVar(interp, "b(x)", "1", 0);
    trace(interp, "b(x)", ALL_OPS, &killer);
    // The value was stored before the trace destroyed it, so the write counts as done and returns
    // an empty string.
    EXPECT_STREQ(Qel_SetVar(interp, "b(x)", "2", REPORT), "");
    EXPECT_FALSE(exists("b(x)"));

    // Appending: the read trace destroys the array before the store.
    Qel_SetVar(interp, "c(x)", "1", 0);
    trace(interp, "c(x)", ALL_OPS, &killer);
    // An append runs its read traces before it stores. By the time of the store the element
    // belongs to no array, so this one fails where the plain write above succeeded.
    EXPECT_EQ(Qel_SetVar(interp, "c(x)", "2", REPORT | QEL_VAR_APPEND), nullptr);
    EXPECT_EQ(result(), "can't set \"c(x)\": upvar refers to element in deleted array");
}

TEST_F(Variables, AnAppendWhoseReadTraceMakesTheVariableAnArrayFails) {
    Tracer &arrayMaker = tracer("m", [](Qel_Interp *i, const char *n1, const char *, int) {
        // Removes the read trace together with the value, then turns the same name into an array.
        // The append has to look at the variable again after its traces, since it is no longer a
        // scalar.
        Qel_UnsetVar(i, n1, 0);
        Qel_SetVar2(i, n1, "k", "v", 0);
        return nullptr;
    });
    Qel_SetVar(interp, "v", "1", 0);
    trace(interp, "v", QEL_TRACE_ON_READ, &arrayMaker);
    EXPECT_EQ(Qel_SetVar(interp, "v", "2", REPORT | QEL_VAR_APPEND), nullptr);
    EXPECT_EQ(result(), "can't set \"v\": variable is array");
    EXPECT_EQ(get("v(k)"), "v");
}

TEST_F(Variables, AnAppendWhoseReadTraceUnsetsStartsAfresh) {
    Tracer &unsetter = tracer("u", [](Qel_Interp *i, const char *n1, const char *, int flags) {
        if (flags & QEL_TRACE_ON_READ) Qel_UnsetVar(i, n1, 0);
        return nullptr;
    });
    Qel_SetVar(interp, "v", "a long old value", 0);
    trace(interp, "v", QEL_TRACE_ON_READ, &unsetter);
    // The old text must be fetched after the read traces, not before: the result is "new" alone,
    // without "a long old value" in front.
    EXPECT_STREQ(Qel_SetVar(interp, "v", "new", QEL_VAR_APPEND), "new");
}

TEST_F(Variables, ElementUnsetTracesMayUseTheArrayBeingUnset) {
    Tracer &toucher = tracer("t", [](Qel_Interp *i, const char *n1, const char *, int) {
        Qel_GetVar(i, n1, 0); // fails: the array is undefined now
        // Makes a new element under the name of the array whose old elements are still being
        // removed. It must go into a fresh array and not into the old one, so that it is still
        // there when the unset is over.
        Qel_SetVar2(i, n1, "made", "by trace", 0);
        return nullptr;
    });
    Qel_SetVar(interp, "a(x)", "1", 0);
    Qel_SetVar(interp, "a(y)", "2", 0);
    trace(interp, "a(x)", QEL_TRACE_ON_UNSET, &toucher);
    trace(interp, "a(y)", QEL_TRACE_ON_UNSET, &toucher);
    EXPECT_EQ(Qel_UnsetVar(interp, "a", 0), QEL_OK);
    EXPECT_EQ(get("a(made)"), "by trace");
    EXPECT_FALSE(exists("a(x)"));
}

TEST_F(Variables, TracesMayUnsetOtherVariablesAndArrays) {
    Tracer &wrecker = tracer("w", [](Qel_Interp *i, const char *, const char *, int) {
        // Covers three kinds of removal from inside a write to "v": a scalar, a whole array with a
        // traced element, and a single element. The entry for "q" after that for "w" shows they
        // happen during the write.
        Qel_UnsetVar(i, "other", 0);
        Qel_UnsetVar(i, "arr", 0);
        Qel_UnsetVar(i, "arr2(1)", 0);
        return nullptr;
    });
    Tracer &quiet = tracer("q");
    Qel_SetVar(interp, "other", "1", 0);
    Qel_SetVar(interp, "arr(1)", "1", 0);
    Qel_SetVar(interp, "arr2(1)", "1", 0);
    trace(interp, "arr(1)", ALL_OPS, &quiet);
    trace(interp, "v", QEL_TRACE_ON_WRITE, &wrecker);
    Qel_SetVar(interp, "v", "1", 0);
    EXPECT_EQ(log, (Log{"w v w", "q arr(1) ug"}));
    EXPECT_FALSE(exists("other"));
    EXPECT_FALSE(exists("arr(1)"));
    EXPECT_FALSE(exists("arr2(1)"));
}

TEST_F(Variables, ATraceMayDeleteTheInterpreter) {
    Tracer &deleter = tracer("d", [](Qel_Interp *i, const char *, const char *, int flags) {
        // Deleting the interpreter calls this trace again for the unset of "v"; the test on the
        // flags keeps it from deleting twice. The interpreter has to stay usable until the outer
        // write has returned.
        if (!(flags & QEL_TRACE_ON_UNSET)) Qel_DeleteInterp(i);
        return nullptr;
    });
    trace(interp, "v", ALL_OPS, &deleter);
    EXPECT_EQ(Qel_SetVar(interp, "v", "1", 0), nullptr);
    interp = nullptr; // freed once the write returned
    // The second entry carries every mark of the deletion: unset, variable gone, interpreter gone,
    // global.
    EXPECT_EQ(log, (Log{"d v w", "d v ugiG"}));
}

TEST_F(Variables, TracesMayPlaceTracesAndRecurseIntoOtherVariables) {
    Tracer &inner = tracer("inner");
    Tracer &outer = tracer("outer", [&](Qel_Interp *i, const char *, const char *, int) {
        // Accesses to the traced variable itself call none of its traces.
        Qel_SetVar(i, "v", "from trace", 0);
        // Placed while the write of "v" is being traced, so it does not run for that write: the
        // log below has only the entry for "w". The next write does call it, and first, as it is
        // the newest.
        trace(i, "v", QEL_TRACE_ON_WRITE, &inner);
        Qel_SetVar(i, "w", "1", 0);
        return nullptr;
    });
    trace(interp, "w", QEL_TRACE_ON_WRITE, &inner);
    trace(interp, "v", QEL_TRACE_ON_WRITE, &outer);
    // The value returned is the one the trace stored last, not the "1" that was passed in.
    EXPECT_STREQ(Qel_SetVar(interp, "v", "1", 0), "from trace");
    EXPECT_EQ(log, (Log{"outer v w", "inner w w"}));
    log.clear();
    Qel_SetVar(interp, "v", "2", 0);
    EXPECT_EQ(log.front(), "inner v w");
}

// ---- Links ----

TEST_F(Variables, LinksStandForTheirTarget) {
    Qel_SetVar(interp, "x", "1", 0);
    // At the global level both names are in the same frame, so "y" becomes a second name for "x".
    ASSERT_EQ(Qel_UpVar(interp, "#0", "x", "y", 0), QEL_OK);
    EXPECT_EQ(get("y"), "1");
    Qel_SetVar(interp, "y", "2", 0);
    EXPECT_EQ(get("x"), "2");
    // Unsetting the link unsets its target and leaves the link in place, which is why the next
    // write to "y" brings "x" back.
    EXPECT_EQ(Qel_UnsetVar(interp, "y", 0), QEL_OK);
    EXPECT_FALSE(exists("x"));
    Qel_SetVar(interp, "y", "3", 0);
    EXPECT_EQ(get("x"), "3");
    // Linking again to the same target changes nothing.
    EXPECT_EQ(Qel_UpVar(interp, "#0", "x", "y", 0), QEL_OK);

    // "0" counts up from the current frame and "#0" is the outermost one; at the global level they
    // mean the same. Neither the array nor its element exists beforehand, the link creates both.
    ASSERT_EQ(Qel_UpVar(interp, "0", "a(k)", "e", 0), QEL_OK);
    Qel_SetVar(interp, "e", "elem", 0);
    EXPECT_EQ(get("a(k)"), "elem");
    ASSERT_EQ(Qel_UpVar2(interp, "#0", "a", nullptr, "whole", 0), QEL_OK);
    EXPECT_EQ(get("whole(k)"), "elem");
}

TEST_F(Variables, LinkFailuresLeaveTheseMessages) {
    Qel_SetVar(interp, "x", "1", 0);
    Qel_SetVar(interp, "held", "1", 0);
    Tracer &t = tracer("t");
    trace(interp, "traced", QEL_TRACE_ON_READ, &t);
    struct Case {
        const char *level, *other, *local, *message;
    } cases[] = {
        {"#0", "x", "x", "can't upvar from variable to itself"},
        {"#0", "x", "held", "variable \"held\" already exists"},
        {"#0", "x", "traced", "variable \"traced\" has traces: can't use for upvar"},
        {"1", "x", "z", "bad level \"1\""},
        {"#1", "x", "z", "bad level \"#1\""},
        {"#-1", "x", "z", "bad level \"#-1\""},
        {"#0", "x(1)", "z", "can't access \"x(1)\": variable isn't array"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Qel_UpVar(interp, c.level, c.other, c.local, 0), QEL_ERROR) << c.message;
        EXPECT_EQ(result(), c.message);
    }
    // Only the failure is checked here, not the text left for a level that is no number.
    EXPECT_EQ(Qel_UpVar(interp, "#x", "x", "z", 0), QEL_ERROR);
    EXPECT_EQ(get("x"), "1");
}

TEST_F(Variables, ALinkCanBeMovedToAnotherTarget) {
    ASSERT_EQ(Qel_UpVar(interp, "#0", "first", "l", 0), QEL_OK);
    ASSERT_EQ(Qel_UpVar(interp, "#0", "second", "l", 0), QEL_OK);
    Qel_SetVar(interp, "l", "v", 0);
    EXPECT_EQ(get("second"), "v");
    // "first" was only created for the link and went with it: it can now be linked.
    EXPECT_EQ(Qel_UpVar(interp, "#0", "third", "first", 0), QEL_OK);
}

TEST_F(Variables, AVariableOthersLinkToCannotBecomeALink) {
    // "x" exists only for the link "y"; a link "x" -> "z" would make "y" a link
    // to a link.
    ASSERT_EQ(Qel_UpVar(interp, "#0", "x", "y", 0), QEL_OK);
    EXPECT_EQ(Qel_UpVar(interp, "#0", "z", "x", 0), QEL_ERROR);
    EXPECT_EQ(result(), "variable \"x\" is in use: can't use for upvar");
    // After the refusal the first link must still work in both directions.
    EXPECT_STREQ(Qel_SetVar(interp, "y", "1", 0), "1");
    EXPECT_EQ(get("x"), "1");
}

TEST_F(Variables, ALinkToAnElementOfADeletedArray) {
    Qel_SetVar(interp, "a(k)", "1", 0);
    // The link keeps the record of a(k) after its array is gone. From then on reads find no value,
    // while writes and new traces are refused, because nothing could reach the element by its own
    // name.
    ASSERT_EQ(Qel_UpVar(interp, "#0", "a(k)", "e", 0), QEL_OK);
    Qel_UnsetVar(interp, "a", 0);
    EXPECT_EQ(Qel_GetVar(interp, "e", REPORT), nullptr);
    EXPECT_EQ(result(), "can't read \"e\": no such variable");
    EXPECT_EQ(Qel_SetVar(interp, "e", "2", REPORT), nullptr);
    EXPECT_EQ(result(), "can't set \"e\": upvar refers to element in deleted array");
    EXPECT_EQ(Qel_SetVar2(interp, "e", "k", "2", REPORT), nullptr);
    EXPECT_EQ(result(), "can't set \"e(k)\": variable isn't array");
    Tracer &t = tracer("t");
    EXPECT_EQ(trace(interp, "e", QEL_TRACE_ON_WRITE, &t), QEL_ERROR);
    EXPECT_EQ(result(), "can't trace \"e\": upvar refers to element in deleted array");
    EXPECT_EQ(Qel_UnsetVar(interp, "e", REPORT), QEL_ERROR);
    // The array itself can be made again, without the old element.
    Qel_SetVar(interp, "a(j)", "new", 0);
    // The link still holds the old element, but the new array is a different one and must not show
    // it.
    EXPECT_FALSE(exists("a(k)"));
    // Moving the link frees the old element.
    EXPECT_EQ(Qel_UpVar(interp, "#0", "a(j)", "e", 0), QEL_OK);
    EXPECT_EQ(get("e"), "new");
}

TEST_F(Variables, AnElementReachedThroughALinkCannotHoldElements) {
    ASSERT_EQ(Qel_UpVar(interp, "#0", "a(k)", "e", 0), QEL_OK);
    // "e" stands for a(k), and an element cannot itself be an array, so e(sub) has to fail even
    // though a(k) has no value yet.
    EXPECT_EQ(Qel_SetVar2(interp, "e", "sub", "v", REPORT), nullptr);
    EXPECT_EQ(result(), "can't set \"e(sub)\": variable isn't array");
}

TEST_F(Variables, LinksMadeAndDroppedByTraces) {
    Tracer &relinker = tracer("r", [](Qel_Interp *i, const char *, const char *, int flags) {
        if (!(flags & QEL_TRACE_ON_UNSET)) Qel_UpVar(i, "#0", "elsewhere", "e", 0);
        return nullptr;
    });
    // "e" links to a(k); a trace on a(k) moves "e" away while it is being read,
    // which takes the last hold off a(k) but the read still holds it.
    ASSERT_EQ(Qel_UpVar(interp, "#0", "a(k)", "e", 0), QEL_OK);
    trace(interp, "a(k)", ALL_OPS, &relinker);
    // Null because a(k) was created by the link and never given a value. What matters is that its
    // record lasts until the read is over, although "e" already points elsewhere.
    EXPECT_EQ(Qel_GetVar(interp, "e", 0), nullptr);
    Qel_SetVar(interp, "e", "1", 0);
    EXPECT_EQ(get("elsewhere"), "1");
}

// ---- Procedure frames ----

// Frame tests drive procedures through scripts, with two host commands:
// "link LEVEL OTHER LOCAL" (Qel_UpVar) and "watch NAME" (a logging trace on all
// operations of NAME, resolved where the command runs).
class Frames : public Variables {
protected:
    void SetUp() override {
        Variables::SetUp();
        Qel_CreateCommand(interp, "link", linkCmd, nullptr, nullptr);
        // Registers the address of the `watcher` pointer, not the tracer itself, so a test can put
        // another tracer there after SetUp and the command will use it.
        Qel_CreateCommand(interp, "watch", watchCmd, &watcher, nullptr);
    }
    static int linkCmd(void *, Qel_Interp *i, int argc, const char *argv[]) {
        if (argc != 4) return QEL_ERROR;
        // Passes on the code, so a refused link fails the script and its message comes out of
        // eval() as "error: ...".
        return Qel_UpVar(i, argv[1], argv[2], argv[3], 0);
    }
    static int watchCmd(void *data, Qel_Interp *i, int argc, const char *argv[]) {
        if (argc != 2) return QEL_ERROR;
        return Qel_TraceVar(i, argv[1], ALL_OPS, tracerProc, *static_cast<Tracer **>(data));
    }
    // Returns the result of a script, with "error: " in front for any code other than QEL_OK, so
    // one string comparison checks both outcome and text.
    std::string eval(const char *script) {
        int code = Qel_Eval(interp, script);
        return (code == QEL_OK ? "" : "error: ") + result();
    }

    // Set while the fixture is constructed, after the base members it uses and before SetUp hands
    // out its address.
    Tracer *watcher = &tracer("w");
};

TEST_F(Frames, LocalsAreUnsetWhenTheProcedureReturns) {
    // The closing `list` gives the procedure an empty result, so the check on "p" sees only
    // whether the return itself went well.
    eval("proc p {} {set x 1; set a(1) 2; set a(2) 3; watch x; watch a; watch a(2); list}");
    EXPECT_EQ(eval("p"), "");
    // Sorted because the test does not depend on the order in which the locals are removed.
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (Log{"w a ug", "w a(2) ug", "w x ug"}));
    EXPECT_EQ(eval("set x"), "error: can't read \"x\": no such variable");
}

TEST_F(Frames, UnsetTracesAtReturnRunInTheCallersFrame) {
    watcher = &tracer("w", [](Qel_Interp *i, const char *n1, const char *, int flags) {
        // Sets "seen" in whatever frame is current. In the frame of "p" it would vanish with the
        // procedure, so finding it afterwards shows that the caller's frame was current.
        if (flags & QEL_TRACE_ON_UNSET) Qel_SetVar(i, "seen", n1, QEL_VAR_APPEND);
        return nullptr;
    });
    eval("proc p {} {set local 1; watch local}");
    EXPECT_EQ(eval("p; set seen"), "local");
}

TEST_F(Frames, LinksReachTheCallersVariables) {
    eval("proc p {} {link 1 g l; set l 5; link 1 arr(k) e; set e 7; link #0 whole w;"
         " set w(j) 8}");
    EXPECT_EQ(eval("p; list $g $arr(k) $whole(j)"), "5 7 8");
    // From "deeper", level 1 would be the frame of "middle". Level 2 passes over it to the global
    // level, where "g2" is found afterwards.
    eval("proc deeper {} {link 2 g2 l; set l deep}; proc middle {} {deeper}");
    EXPECT_EQ(eval("middle; set g2"), "deep");
    EXPECT_EQ(eval("proc bad {} {link 5 g l}; bad"), "error: bad level \"5\"");
}

TEST_F(Frames, ALinkOutlivesTheArrayOfItsElement) {
    // The local "e" still refers to arr(k) when the caller's array is unset from within the
    // procedure. Writing through it has to fail and must not bring the element back.
    eval("proc p {} {link 1 arr(k) e; uplevel 1 {unset arr}; set e 1}");
    EXPECT_EQ(eval("set arr(k) 0; p"),
              "error: can't set \"e\": upvar refers to element in deleted array");
    EXPECT_EQ(eval("set arr(j) 1; list [catch {set arr(k)}]"), "1");
}

TEST_F(Frames, ALinkedVariableCannotBecomeALink) {
    // The first link makes "x" in the caller's frame exist only as the target of "y". The uplevel
    // then tries to turn that same "x" into a link, which would leave "y" linked to a link.
    eval("proc inner {} {link 1 x y; uplevel 1 {link #0 z x}}");
    eval("proc outer {} {inner}");
    EXPECT_EQ(eval("outer"), "error: variable \"x\" is in use: can't use for upvar");
    // The refusal is caught here, so that the write through "y" can show the first link still
    // leads to the caller's "x".
    eval("proc inner {} {link 1 x y; catch {uplevel 1 {link #0 z x}}; set y 1}");
    eval("proc outer {} {inner; set x}");
    EXPECT_EQ(eval("outer"), "1");
}

TEST_F(Frames, ReturnTracesMayChangeWhatTheDyingFrameLinksTo) {
    // While the callee's frame goes, the trace on its local unsets the caller's
    // variables that the frame's links lead to, and links them anew.
    watcher = &tracer("w", [](Qel_Interp *i, const char *, const char *, int flags) {
        if (!(flags & QEL_TRACE_ON_UNSET)) return nullptr;
        // Runs in the caller's frame, where "target" and "arr" are what the links "t" and "e" of
        // the dying frame stand for. It is called for both `local` and a(1), so the second call
        // also takes apart what the first one built.
        Qel_UnsetVar(i, "target", 0);
        Qel_UnsetVar(i, "arr", 0);
        Qel_UpVar(i, "0", "arr(new)", "target", 0);
        Qel_SetVar(i, "target", "relinked", 0);
        return nullptr;
    });
    eval("proc callee {} {link 1 target t; link 1 arr(k) e; set local 1; watch local;"
         " set e 2; set t 3; set a(1) 1; watch a(1)}");
    eval("proc caller {} {set target 0; set arr(k) 1; callee; list $arr(new)}");
    EXPECT_EQ(eval("caller"), "relinked");
}

// ---- Deleting the interpreter ----

TEST_F(Variables, DeletingTheInterpreterRunsUnsetTracesOnGlobals) {
    Tracer &scalar = tracer("s");
    Tracer &array = tracer("a");
    Tracer &element = tracer("e");
    Qel_SetVar(interp, "v", "1", 0);
    Qel_SetVar(interp, "arr(x)", "1", 0);
    trace(interp, "v", ALL_OPS, &scalar);
    trace(interp, "arr", ALL_OPS, &array);
    trace(interp, "arr(x)", ALL_OPS, &element);
    // The global variables are unset inside this call, so the log is complete when it returns.
    // Sorting it makes the check independent of the order in which they go.
    Qel_DeleteInterp(interp);
    interp = nullptr;
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (Log{"a arr ugiG", "e arr(x) ugiG", "s v ugiG"}));
}

TEST_F(Variables, DeletionTracesMayChangeTheGlobals) {
    // Each trace unsets the other variables, makes new ones and arrays, and traces
    // them again; nothing may crash and nothing may leak.
    int calls = 0;
    Tracer *self = nullptr;
    Tracer &chaos = tracer("c", [&](Qel_Interp *i, const char *n1, const char *, int flags) {
        // Acts only on calls caused by the deletion. The flag is tested first, so other calls are
        // not counted, and the limit of 50 bounds the work even if the traces keep making new
        // variables.
        if (!(flags & QEL_TRACE_INTERP_GONE) || ++calls > 50) return nullptr;
        for (const char *name : {"v1", "v2", "arr", "arr2(x)", "link"}) Qel_UnsetVar(i, name, 0);
        // Each generation gets a longer name, "v1", "v1+", "v1++", so the new array does not run
        // into the variable now being removed.
        std::string fresh = std::string(n1) + "+";
        Qel_SetVar2(i, fresh.c_str(), "elem", "v", 0);
        Qel_SetVar(i, "plain", "again", 0);
        Qel_UpVar(i, "#0", "arr(y)", "newlink", 0);
        // Tracing the new variable makes its own removal come back here. Stopping after nine such
        // rounds lets the deletion come to an end.
        if (calls < 10) trace(i, fresh.c_str(), QEL_TRACE_ON_UNSET, self);
        return nullptr;
    });
    self = &chaos;
    for (const char *name : {"v1", "v2", "v3"}) {
        Qel_SetVar(interp, name, "1", 0);
        trace(interp, name, ALL_OPS, &chaos);
    }
    Qel_SetVar(interp, "arr(x)", "1", 0);
    Qel_SetVar(interp, "arr2(x)", "1", 0);
    trace(interp, "arr(x)", ALL_OPS, &chaos);
    trace(interp, "arr2", ALL_OPS, &chaos);
    Qel_UpVar(interp, "#0", "arr2(x)", "link", 0);
    Qel_DeleteInterp(interp);
    interp = nullptr;
    // Shows that the action really ran several times and that the test did not pass by doing
    // nothing.
    EXPECT_GT(calls, 3);
}

// ---- Everything at once ----

// Random accesses, traces and links on a few names, where every trace procedure
// itself makes random accesses (a few levels deep) and sometimes refuses. Nothing
// is checked but that the store survives without a sanitizer report or a leak.
class Chaos : public Frames {
protected:
    void SetUp() override {
        Frames::SetUp();
        for (const char *label : {"h0", "h1", "h2", "h3", "h4", "h5", "h6", "h7"}) {
            // These eight join the "w" tracer of the base class, which only logs, so act() picks
            // from nine.
            tracer(label, [this](Qel_Interp *i, const char *, const char *, int) -> const char * {
                // `depth` is shared by all tracers and limits nesting: an action makes random
                // accesses only while fewer than three others are under way. Each makes 0, 1 or 2
                // of them, and one call in five ends in a refusal.
                if (depth < 3) {
                    depth++;
                    for (int n = random() % 3; n > 0; n--) act(i);
                    depth--;
                }
                return random() % 5 == 0 ? "refused" : nullptr;
            });
        }
        Qel_CreateCommand(interp, "act", actCmd, this, nullptr);
    }
    void TearDown() override {
        Qel_DeleteInterp(interp); // while the traces can still act
        interp = nullptr;
        // Guards against a run in which no trace was ever called, which would have tested nothing.
        EXPECT_FALSE(log.empty());
    }

    template <typename T, size_t N> T pick(T (&options)[N]) { return options[random() % N]; }

    void act(Qel_Interp *i) {
        // The names are meant to collide: "a" is used as a scalar, an array and a link, and its
        // elements turn up as targets. Failed accesses are part of the test, so act() ignores all
        // return values.
        static const char *names[] = {"a", "b", "c", "a(1)", "a(2)", "b(1)",
                                      "l", "m", "m(x)", "c(1)"};
        // At the global level "1", "2" and "#1" name no frame, so those links fail; inside the
        // nested procedures they can succeed.
        static const char *levels[] = {"#0", "0", "1", "2", "#1"};
        const char *name = pick(names);
        Tracer *t = &tracers[random() % tracers.size()];
        // Shifting the read flag by 0, 1 or 2 picks one operation. This depends on the three
        // operation flags being neighbouring bits with read the lowest.
        int ops = QEL_TRACE_ON_READ << (random() % 3);
        switch (random() % 10) {
        case 0: Qel_SetVar(i, name, "value", REPORT); break;
        case 1: Qel_SetVar(i, name, "more", QEL_VAR_APPEND); break;
        case 2: Qel_SetVar(i, name, "x y", QEL_VAR_APPEND | QEL_VAR_LIST_ELEMENT); break;
        case 3: Qel_GetVar(i, name, REPORT); break;
        case 4: Qel_UnsetVar(i, name, REPORT); break;
        // Half the time unset is added to the operations. Case 6 never adds it, and untracing
        // needs an exact match, so some traces stay until their variable is unset.
        case 5: trace(i, name, ops | (random() % 2 ? QEL_TRACE_ON_UNSET : 0), t); break;
        case 6: Qel_UntraceVar(i, name, ops, tracerProc, t); break;
        case 7: Qel_UpVar(i, pick(levels), name, pick(names), 0); break;
        // The value may be text of the very variable being written, or of one that the read traces
        // of this append change. It is null whenever the inner read fails.
        case 8: Qel_SetVar(i, name, Qel_GetVar(i, pick(names), 0), QEL_VAR_APPEND); break;
        case 9: Qel_SetVar(i, name, "g", QEL_VAR_GLOBAL); break;
        }
    }
    static int actCmd(void *data, Qel_Interp *i, int, const char *[]) {
        auto *chaos = static_cast<Chaos *>(data);
        // Failures inside act() do not reach the script: the command always returns QEL_OK, so the
        // procedures run to their end.
        for (int n = 0; n < 30; n++) chaos->act(i);
        return QEL_OK;
    }

    // The fixed seed gives the same sequence in every run, so a failure can be repeated. Each test
    // has its own fixture and starts again from this seed.
    std::mt19937 random{20261222};
    int depth = 0;
};

TEST_F(Chaos, AtTheGlobalLevel) {
    for (int n = 0; n < 3000; n++) act(interp);
}

TEST_F(Chaos, InNestedProcedures) {
    // One round of "act; p1" runs the command seven times: once directly, three times through p2
    // and its p3, and three more times from p1 with its own p3. At 30 accesses each that makes
    // 210, besides those made by traces.
    eval("proc p3 {} {act}; proc p2 {} {act; p3; act}; proc p1 {} {act; p2; act; p3}");
    for (int n = 0; n < 60; n++) eval("act; p1");
}
