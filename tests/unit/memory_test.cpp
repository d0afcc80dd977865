// The allocator, Qel_Panic, deferred freeing and asynchronous handlers.
#include "qel.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Checks block allocation, panic reporting, freeing that waits for the last hold, and handlers
// that are marked now and run later. Callbacks append to namespace-level vectors, and the fixtures
// empty these before each test, so a test can compare exact messages, pointers and call order.
// Tests that carry on after a panic need the recording procedure installed first, because the
// default one aborts; the aborting cases run as death tests.
std::vector<std::string> panics;

// Returns instead of aborting, so the code that called Qel_Panic carries on and the test can look
// at the state left behind. Messages longer than 1023 characters are cut.
void capturePanic(const char *format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    panics.push_back(message);
}

// Installs a panic procedure that records the message and returns.
class CapturedPanic : public ::testing::Test {
protected:
    void SetUp() override {
        panics.clear();
        Qel_SetPanicProc(capturePanic);
    }
    // A null procedure brings back the default that aborts, so later tests don't record into this
    // vector.
    void TearDown() override { Qel_SetPanicProc(nullptr); }
};

// Builds the address as the panic messages print it, 0x and lowercase hex digits. The %jx
// conversion reads a uintmax_t, hence the widening cast.
std::string hexAddress(const void *item) {
    char text[40];
    std::snprintf(text, sizeof text, "0x%jx", static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(item)));
    return text;
}

}  // namespace

// ---- Allocation and panic ----

TEST(Allocator, BlocksAreUsableAndResizable) {
    auto *block = static_cast<char *>(QelAlloc(16));
    std::snprintf(block, 16, "abc");
    // Resizing may move the block, so the pointer is replaced; the text written before must
    // survive the growth from 16 to 4096 bytes.
    block = static_cast<char *>(QelRealloc(block, 4096));
    EXPECT_STREQ(block, "abc");
    QelFree(block);
}

// A size of zero still gives a non-null block, even from a resize, so the caller keeps one block
// to free at the end.
TEST(Allocator, ZeroSizedRequestsStillReturnBlocks) {
    void *block = QelAlloc(0);
    ASSERT_NE(block, nullptr);
    block = QelRealloc(block, 0);
    ASSERT_NE(block, nullptr);
    QelFree(block);
}

TEST(Allocator, DebugVariantsAllocateAndFree) {
    void *block = Qel_DbCkalloc(8, "x.c", 1);
    block = Qel_DbCkrealloc(block, 64, "x.c", 2);
    EXPECT_EQ(Qel_DbCkfree(block, "x.c", 3), 0);
}

TEST(AllocatorDeathTest, ExhaustionPanicsWithTheRequestedSize) {
    // The child re-executes this program, so it sees an environment in which the
    // sanitizer's allocator returns null instead of reporting the request itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char *saved = std::getenv("ASAN_OPTIONS");
    // Copied because the setenv below may invalidate the string getenv returned; afterwards the
    // old pointer only tells whether the variable was set.
    std::string savedOptions = saved ? saved : "";
    setenv("ASAN_OPTIONS", (savedOptions + ":allocator_may_return_null=1").c_str(), 1);
    // 2 to the power 62 is 4611686018427387904, the number the expected messages spell out.
    const size_t huge = size_t(1) << 62;
    EXPECT_DEATH(QelAlloc(huge), "unable to alloc 4611686018427387904 bytes\n");
    EXPECT_DEATH(QelRealloc(nullptr, huge), "unable to realloc 4611686018427387904 bytes\n");
    EXPECT_DEATH(Qel_DbCkalloc(huge, "file.c", 12),
                 "unable to alloc 4611686018427387904 bytes, file.c line 12\n");
    EXPECT_DEATH(Qel_DbCkrealloc(nullptr, huge, "file.c", 13),
                 "unable to realloc 4611686018427387904 bytes, file.c line 13\n");
    if (saved) {
        setenv("ASAN_OPTIONS", savedOptions.c_str(), 1);
    } else {
        unsetenv("ASAN_OPTIONS");
    }
}

TEST_F(CapturedPanic, InstalledProcedureThatReturnsMakesPanicReturn) {
    Qel_Panic("bad %s number %d", "thing", 7);
    EXPECT_EQ(panics, std::vector<std::string>{"bad thing number 7"});
}

TEST(PanicDeathTest, DefaultWritesTheMessageAndAborts) {
    Qel_SetPanicProc(nullptr);
    EXPECT_DEATH(Qel_Panic("fatal %d", 42), "^fatal 42\n");
}

// ---- Deferred freeing ----

namespace {

std::vector<void *> released;

// Only records the pointer: the items are members of the fixture, not heap blocks, so nothing may
// really free them.
void recordRelease(char *item) { released.push_back(item); }

class Preservation : public CapturedPanic {
protected:
    void SetUp() override {
        CapturedPanic::SetUp();
        released.clear();
    }
    int items[4] = {};
};

}  // namespace

TEST_F(Preservation, EventuallyFreeOfUnpreservedItemFreesAtOnce) {
    Qel_EventuallyFree(&items[0], recordRelease);
    EXPECT_EQ(released, std::vector<void *>{&items[0]});
}

// Two holds need two releases. The free asked for in between stays pending after the first and
// runs within the second.
TEST_F(Preservation, LastReleaseFreesAfterEventuallyFree) {
    Qel_Preserve(&items[0]);
    Qel_Preserve(&items[0]);
    Qel_EventuallyFree(&items[0], recordRelease);
    Qel_Release(&items[0]);
    EXPECT_TRUE(released.empty());
    Qel_Release(&items[0]);
    EXPECT_EQ(released, std::vector<void *>{&items[0]});
    EXPECT_TRUE(panics.empty());
}

// A release with no free pending just drops the hold, so the later request finds none and runs at
// once.
TEST_F(Preservation, ReleasedItemIsFreedAtOnceByEventuallyFree) {
    Qel_Preserve(&items[0]);
    Qel_Release(&items[0]);
    EXPECT_TRUE(released.empty());
    Qel_EventuallyFree(&items[0], recordRelease);
    EXPECT_EQ(released, std::vector<void *>{&items[0]});
}

TEST_F(Preservation, GrownTableKeepsEveryItemFindable) {
    for (int i = 0; i < 3; i++) Qel_Preserve(&items[i]);
    Qel_Release(&items[0]); // moves the last record into the first slot
    Qel_EventuallyFree(&items[2], recordRelease);
    // Requested in the order 2, 1 and released in the same order, so each release must find its
    // own record after the move.
    Qel_EventuallyFree(&items[1], recordRelease);
    EXPECT_TRUE(released.empty());
    Qel_Release(&items[2]);
    Qel_Release(&items[1]);
    EXPECT_EQ(released, (std::vector<void *>{&items[2], &items[1]}));
    EXPECT_TRUE(panics.empty());
}

TEST_F(Preservation, AllocatorOwnedItemsAreFreedWithTheAllocator) {
    // Leak detection fails this test if either block survives.
    void *dynamic = QelAlloc(32);
    void *plain = QelAlloc(32);
    Qel_Preserve(dynamic);
    Qel_Preserve(plain);
    Qel_EventuallyFree(dynamic, QEL_RESULT_DYNAMIC);
    // Passes the allocator's free function as an ordinary procedure, while the block above uses
    // the QEL_RESULT_DYNAMIC marker; both ways must free the block.
    Qel_EventuallyFree(plain, reinterpret_cast<Qel_FreeProc *>(&QelFree));
    Qel_Release(dynamic);
    Qel_Release(plain);
    Qel_EventuallyFree(QelAlloc(8), QEL_RESULT_DYNAMIC);
}

// The items live inside the fixture, so passing them to the allocator would be an invalid free;
// the static marker ends the hold without calling anything.
TEST_F(Preservation, StaticItemsAreNeverFreed) {
    Qel_EventuallyFree(&items[0], QEL_RESULT_STATIC);
    Qel_Preserve(&items[1]);
    Qel_EventuallyFree(&items[1], QEL_RESULT_STATIC);
    Qel_Release(&items[1]);
    EXPECT_TRUE(panics.empty());
}

namespace {
int *nestedItem = nullptr;
// Takes and drops a hold from within a free callback, changing the table of holds while
// Qel_Release is still running.
void releaseAndTouchAnother(char *item) {
    Qel_Preserve(nestedItem);
    Qel_Release(nestedItem);
    released.push_back(item);
}
}  // namespace

TEST_F(Preservation, ReleaseProcedureMayPreserveOtherItems) {
    nestedItem = &items[1];
    Qel_Preserve(&items[0]);
    Qel_EventuallyFree(&items[0], releaseAndTouchAnother);
    Qel_Release(&items[0]);
    EXPECT_EQ(released, std::vector<void *>{&items[0]});
    Qel_EventuallyFree(&items[1], recordRelease); // no record left for it
    EXPECT_EQ(released.size(), 2u);
}

TEST_F(Preservation, ReleaseOfUnpreservedItemPanics) {
    Qel_Release(&items[3]);
    EXPECT_EQ(panics, std::vector<std::string>{"Qel_Release couldn't find reference for " +
                                               hexAddress(&items[3])});
}

// The panic procedure returns here, so the test can show that the second request leaves the first
// one pending and the item is freed once, not twice.
TEST_F(Preservation, SecondEventuallyFreePanics) {
    Qel_Preserve(&items[0]);
    Qel_EventuallyFree(&items[0], recordRelease);
    Qel_EventuallyFree(&items[0], recordRelease);
    EXPECT_EQ(panics, std::vector<std::string>{"Qel_EventuallyFree called twice for " +
                                               hexAddress(&items[0]) + "\n"});
    Qel_Release(&items[0]);
    EXPECT_EQ(released, std::vector<void *>{&items[0]});
}

// ---- Asynchronous handlers ----

namespace {

// One handler run; code is the value handed in, before the handler adds its own amount.
struct Call {
    int handler;
    Qel_Interp *interp;
    int code;
};
std::vector<Call> calls;
Qel_AsyncHandle chained = nullptr; // marked by handler 1 when set

// Each handler records its call and adds its number times 10 to the code.
int asyncProc(void *data, Qel_Interp *interp, int code) {
    // The handler number travels in the data pointer itself, so it is cast back through intptr_t
    // and never dereferenced.
    int handler = static_cast<int>(reinterpret_cast<intptr_t>(data));
    calls.push_back({handler, interp, code});
    if (handler == 1 && chained) {
        Qel_AsyncMark(chained);
        // Cleared after one use, so a later run of handler 1 does not mark the other again.
        chained = nullptr;
    }
    return code + 10 * handler;
}

class AsyncHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        for (int i = 0; i < 3; i++) {
            // Handler numbers start at 1, so handles[0] belongs to handler 1; creation order is
            // also the order in which marked handlers run.
            handles[i] = Qel_AsyncCreate(asyncProc, reinterpret_cast<void *>(intptr_t(i + 1)));
        }
    }
    void TearDown() override {
        for (Qel_AsyncHandle handle : handles) {
            // A test that deletes a handle itself must set its entry to null, or it would be
            // deleted twice here.
            if (handle) Qel_AsyncDelete(handle);
        }
    }
    Qel_AsyncHandle handles[3] = {};
    // Just a recognisable non-null address, not an interpreter; the handlers store it for
    // comparison and never read through it.
    Qel_Interp *fakeInterp = reinterpret_cast<Qel_Interp *>(&calls);
};

}  // namespace

TEST_F(AsyncHandlers, MarkedHandlersRunInListOrderThreadingTheCode) {
    EXPECT_EQ(Qel_AsyncReady(), 0);
    Qel_AsyncMark(handles[2]);
    Qel_AsyncMark(handles[0]);
    EXPECT_EQ(Qel_AsyncReady(), 1);
    // Handler 1 turns 5 into 15 and handler 3 turns that into 45, although 3 was marked first.
    EXPECT_EQ(Qel_AsyncInvoke(fakeInterp, 5), 5 + 10 + 30);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].handler, 1);
    EXPECT_EQ(calls[0].code, 5);
    EXPECT_EQ(calls[0].interp, fakeInterp);
    EXPECT_EQ(calls[1].handler, 3);
    EXPECT_EQ(calls[1].code, 15);
    EXPECT_EQ(Qel_AsyncReady(), 0);
    // With nothing marked, the code comes back unchanged and no handler is called.
    EXPECT_EQ(Qel_AsyncInvoke(fakeInterp, 7), 7);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(AsyncHandlers, NullInterpreterStartsFromCodeZero) {
    Qel_AsyncMark(handles[1]);
    // The 3 passed in is ignored without an interpreter: handler 2 receives 0 and returns 20.
    EXPECT_EQ(Qel_AsyncInvoke(nullptr, 3), 20);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, 0);
    EXPECT_EQ(calls[0].interp, nullptr);
}

TEST_F(AsyncHandlers, HandlerMarkedDuringInvokeRunsInTheSameCall) {
    chained = handles[1];
    Qel_AsyncMark(handles[2]);
    Qel_AsyncMark(handles[0]);
    // Handler 1 marks handler 2 while running, so all three add up: 10 + 20 + 30 = 60.
    EXPECT_EQ(Qel_AsyncInvoke(fakeInterp, 0), 60);
    ASSERT_EQ(calls.size(), 3u);
    // Rescanning from the head puts the newly marked second handler before the third.
    EXPECT_EQ(calls[1].handler, 2);
    EXPECT_EQ(calls[2].handler, 3);
    EXPECT_EQ(Qel_AsyncReady(), 0);
}

TEST_F(AsyncHandlers, DeletedHandlerIsNotRun) {
    Qel_AsyncMark(handles[0]);
    Qel_AsyncMark(handles[1]);
    Qel_AsyncDelete(handles[0]);
    handles[0] = nullptr;
    // Deleting handler 1 also discards its mark, leaving only the 20 from handler 2.
    EXPECT_EQ(Qel_AsyncInvoke(fakeInterp, 0), 20);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].handler, 2);
    // The list still ends at the last handle: a new one is appended and runs last.
    Qel_AsyncDelete(handles[2]);
    handles[2] = Qel_AsyncCreate(asyncProc, reinterpret_cast<void *>(intptr_t(3)));
    Qel_AsyncMark(handles[2]);
    Qel_AsyncMark(handles[1]);
    EXPECT_EQ(Qel_AsyncInvoke(fakeInterp, 0), 50);
    EXPECT_EQ(calls.back().handler, 3);
}

namespace {
Qel_AsyncHandle signalHandle = nullptr;
// The signal handler does nothing but mark; the recording, which allocates memory, waits until
// Qel_AsyncInvoke runs outside signal context.
void onSignal(int) { Qel_AsyncMark(signalHandle); }
}  // namespace

TEST_F(AsyncHandlers, SignalHandlerMarksForTheNextInvoke) {
    signalHandle = handles[1];
    struct sigaction action = {}, old = {};
    action.sa_handler = onSignal;
    sigaction(SIGUSR1, &action, &old);
    // raise returns only after the signal handler has run, so the mark is already set when the old
    // action is restored and readiness is checked.
    std::raise(SIGUSR1);
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(Qel_AsyncReady(), 1);
    EXPECT_EQ(Qel_AsyncInvoke(fakeInterp, 1), 21);
}
