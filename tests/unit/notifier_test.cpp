// The notifier and its callbacks: the event queue and its positions, event sources,
// Qel_DoOneEvent's flags, timers, idle callbacks, file handlers on pipes, waiting for
// one file, modal timeouts and background errors. The notifier is process-wide, so
// every test leaves nothing queued or pending behind it.
#include "qel.h"
#include "events/events.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> calls; // what the callbacks saw, in order

// Runs everything that is ready without waiting.
void Drain() {
    // Each call that services something returns nonzero, so the loop ends at the first pass that
    // finds nothing ready. QEL_EVENT_NO_WAIT means a timer due later is left pending rather than
    // waited for.
    while (Qel_DoOneEvent(QEL_EVENT_ALL | QEL_EVENT_NO_WAIT)) {}
}

// Callbacks get no pointer to the fixture, so they report through the file-wide calls vector,
// which has to start empty. Draining afterwards does not remove a timer that is not due yet, so
// tests that create far timers delete them themselves.
class NotifierTest : public ::testing::Test {
protected:
    void SetUp() override { calls.clear(); }
    void TearDown() override { Drain(); }
};

// ---- The event queue

struct NamedEvent {
    // Must stay the first member: the queue knows only the Qel_Event address, and ServiceNamed
    // casts that address back to NamedEvent.
    Qel_Event header;
    const char *name;
};

// Returning 1 tells the queue that the event is handled and can go. Returning 0 would leave it
// queued, as DeclineOnce shows.
int ServiceNamed(Qel_Event *event, int) {
    calls.push_back(reinterpret_cast<NamedEvent *>(event)->name);
    return 1;
}

// The event comes from QelAlloc because a queued event passes to the queue, which frees it after
// service. The returned pointer is therefore only for the case where the position is refused and
// the caller still owns the event. Only the name's pointer is stored, so callers pass literals.
NamedEvent *Queue(const char *name, int position) {
    auto *event = static_cast<NamedEvent *>(QelAlloc(sizeof(NamedEvent)));
    event->header.serviceProc = ServiceNamed;
    event->name = name;
    Qel_QueueEvent(&event->header, position);
    return event;
}

TEST_F(NotifierTest, QueuePositions) {
    Queue("t1", QEL_QUEUE_AT_TAIL);
    Queue("t2", QEL_QUEUE_AT_TAIL);
    Queue("h", QEL_QUEUE_AT_HEAD);
    Queue("m1", QEL_QUEUE_AT_MARK); // no mark yet: at the head
    Queue("m2", QEL_QUEUE_AT_MARK); // right after m1
    Queue("t3", QEL_QUEUE_AT_TAIL);
    QelFree(Queue("ignored", 7));   // not a position: not queued
    Drain();
    // The queue grows as t1 t2, then h t1 t2, then m1 h t1 t2, then m1 m2 h t1 t2, and t3 goes
    // last. Successive mark insertions keep their own order while staying ahead of the rest.
    EXPECT_EQ(calls, (std::vector<std::string>{"m1", "m2", "h", "t1", "t2", "t3"}));
}

// Once m1 is serviced its memory is gone, so a mark still pointing at it would link m2 behind a
// freed event. With the mark cleared, m2 is placed as if no mark had been set, ahead of t.
TEST_F(NotifierTest, ServicingTheMarkedEventClearsTheMark) {
    Queue("t", QEL_QUEUE_AT_TAIL);
    Queue("m1", QEL_QUEUE_AT_MARK);
    ASSERT_EQ(Qel_DoOneEvent(QEL_EVENT_NO_WAIT), 1); // services m1, the mark
    Queue("m2", QEL_QUEUE_AT_MARK);                // so this goes to the head
    Drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"m1", "m2", "t"}));
}

// A mark insertion into an empty queue has to set the tail pointer as well; otherwise appending t
// would not link it behind m1 and one of the two would be lost.
TEST_F(NotifierTest, MarkInsertionAtTheEndBecomesTheTail) {
    Queue("m1", QEL_QUEUE_AT_MARK); // empty queue: head, mark and tail
    Queue("t", QEL_QUEUE_AT_TAIL);
    Drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"m1", "t"}));
}

// Lives outside the procedure so that the test can reset it, which keeps the result the same when
// tests are repeated in one process.
bool declined = false;

int DeclineOnce(Qel_Event *, int) {
    if (!declined) {
        declined = true;
        return 0;
    }
    calls.push_back("declined-then-taken");
    return 1;
}

TEST_F(NotifierTest, EventLeftQueuedWhenItsProcedureDeclines) {
    declined = false;
    auto *event = static_cast<Qel_Event *>(QelAlloc(sizeof(Qel_Event)));
    event->serviceProc = DeclineOnce;
    Qel_QueueEvent(event, QEL_QUEUE_AT_TAIL);
    Queue("next", QEL_QUEUE_AT_TAIL);
    // One call passes over the declined event and goes on to the next, so it still returns 1. The
    // declined event stays at the front and is offered again by the following call.
    ASSERT_EQ(Qel_DoOneEvent(QEL_EVENT_NO_WAIT), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"next"}));
    Drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"next", "declined-then-taken"}));
}

// The procedure is compared first because it is what identifies a NamedEvent. Casting a bare
// Qel_Event would read a name beyond its allocation.
int IsNamed(Qel_Event *event, void *data) {
    return event->serviceProc == ServiceNamed &&
           std::string(reinterpret_cast<NamedEvent *>(event)->name) == static_cast<char *>(data);
}

// Deleting c takes away the tail and deleting a takes away the head, which leaves b as both. If
// the tail pointer still referred to c, d would be linked to freed memory and would not run.
TEST_F(NotifierTest, DeleteEventsKeepsTheTail) {
    Queue("a", QEL_QUEUE_AT_TAIL);
    Queue("b", QEL_QUEUE_AT_TAIL);
    Queue("c", QEL_QUEUE_AT_TAIL);
    Qel_DeleteEvents(IsNamed, const_cast<char *>("c"));
    Qel_DeleteEvents(IsNamed, const_cast<char *>("a"));
    Queue("d", QEL_QUEUE_AT_TAIL); // goes after b, the new tail
    Drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"b", "d"}));
}

// An event that deletes itself while it is being serviced, then declines.
int DeleteSelf(Qel_Event *event, int) {
    // The lambda captures nothing, so it converts to a plain function pointer; the event to match
    // travels in the data argument and is compared by address.
    Qel_DeleteEvents([](Qel_Event *e, void *self) { return e == self ? 1 : 0; }, event);
    calls.push_back("deleted-self");
    // The return value says "keep it queued" about an event that was just deleted. The queue has
    // to let the deletion win, free the event once and still move on to "after".
    return 0;
}

TEST_F(NotifierTest, EventDeletedDuringItsOwnServiceIsFreedOnce) {
    auto *event = static_cast<Qel_Event *>(QelAlloc(sizeof(Qel_Event)));
    event->serviceProc = DeleteSelf;
    Qel_QueueEvent(event, QEL_QUEUE_AT_TAIL);
    Queue("after", QEL_QUEUE_AT_TAIL);
    Drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"deleted-self", "after"}));
}

// An event whose service re-enters the loop: the nested call must skip it.
int Reenter(Qel_Event *, int) {
    calls.push_back("outer");
    // The outer event has not been finished yet at this point. If the nested loop offered it
    // again, this procedure would recurse without end.
    Drain();
    calls.push_back("outer-done");
    return 1;
}

TEST_F(NotifierTest, NestedLoopSkipsTheEventInService) {
    auto *event = static_cast<Qel_Event *>(QelAlloc(sizeof(Qel_Event)));
    event->serviceProc = Reenter;
    Qel_QueueEvent(event, QEL_QUEUE_AT_TAIL);
    Queue("inner", QEL_QUEUE_AT_TAIL);
    Drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner", "outer-done"}));
}

// ---- Qel_DoOneEvent

TEST_F(NotifierTest, NothingToDoReturnsAtOnce) {
    EXPECT_EQ(Qel_DoOneEvent(QEL_EVENT_NO_WAIT), 0);
    EXPECT_EQ(Qel_DoOneEvent(QEL_EVENT_ALL), 0); // nothing could ever wake a wait
    EXPECT_EQ(Qel_DoOneEvent(0), 0);
}

// Fits both timer and idle callbacks. The data must be a string if the callback is going to run;
// timers created with null data have to be deleted before they are due.
void Record(void *data) { calls.push_back(static_cast<const char *>(data)); }

TEST_F(NotifierTest, IdleFlagAloneRunsOnlyIdleCallbacks) {
    Queue("queued", QEL_QUEUE_AT_TAIL);
    Qel_TimerHandle timer = Qel_CreateTimerHandler(0, Record, const_cast<char *>("timer"));
    Qel_DoWhenIdle(Record, const_cast<char *>("idle"));
    // Makes sure the zero-delay timer is really due, so that its absence from calls is the work of
    // the flag and not of timing.
    Qel_Sleep(1);
    EXPECT_EQ(Qel_DoOneEvent(QEL_EVENT_IDLE), 1);
    EXPECT_EQ(Qel_DoOneEvent(QEL_EVENT_IDLE), 0); // does not block either
    EXPECT_EQ(calls, (std::vector<std::string>{"idle"}));
    // The timer is still pending and would otherwise run in TearDown. The queued event is left for
    // TearDown to service.
    Qel_DeleteTimerHandler(timer);
}

// Counts of the two source procedures' runs, reset by the test that uses them.
int sourcePrepared = 0, sourcePolled = 0;

// With non-null data the source limits the coming wait to zero time, so the notifier looks at its
// sources and returns instead of sleeping.
void PrepareSource(void *data, int) {
    sourcePrepared++;
    Qel_TimeValue zero = {0, 0};
    if (data) Qel_SetMaxBlockTime(&zero);
}

// Only the first poll queues an event. A source that queued one on every poll would keep a Drain
// loop running for as long as it was installed.
void PollSource(void *, int) {
    if (sourcePolled++ == 0) Queue("from-source", QEL_QUEUE_AT_TAIL);
}

TEST_F(NotifierTest, SourcesLimitTheWaitAndQueueEvents) {
    sourcePrepared = sourcePolled = 0;
    // Only the address matters: it identifies this source among others, and its value is not read.
    int token;
    Qel_CreateEventSource(PrepareSource, PollSource, &token);
    // A new source goes to the front of the list, so the head is the one just created.
    EXPECT_EQ(qelFirstEventSourcePtr->sourceData, &token);
    EXPECT_EQ(Qel_DoOneEvent(QEL_EVENT_ALL), 1); // the zero limit keeps this from blocking
    EXPECT_EQ(calls, (std::vector<std::string>{"from-source"}));
    // The source is found by the same procedures and data it was created with. It has to go before
    // the test returns, since its data points into this stack frame.
    Qel_DeleteEventSource(PrepareSource, PollSource, &token);
    // The list may be empty now, hence the null check before the head is read.
    EXPECT_NE(qelFirstEventSourcePtr ? qelFirstEventSourcePtr->sourceData : nullptr, &token);
    // A single pass, prepare, wait, poll and service, was enough for the one event.
    EXPECT_EQ(sourcePrepared, 1);
}

// ---- Timers

TEST_F(NotifierTest, TimersRunInDueOrderThenCreationOrder) {
    // Creation order differs from due order on purpose: 20, 0, 10, 0 must run as 0a, 0b, 10, 20,
    // with the two equal delays kept in creation order. The loop below counts recorded names
    // rather than calls, so it does not depend on how many due timers one call runs.
    Qel_CreateTimerHandler(20, Record, const_cast<char *>("20"));
    Qel_CreateTimerHandler(0, Record, const_cast<char *>("0a"));
    Qel_CreateTimerHandler(10, Record, const_cast<char *>("10"));
    Qel_CreateTimerHandler(0, Record, const_cast<char *>("0b"));
    while (calls.size() < 4) ASSERT_EQ(Qel_DoOneEvent(QEL_EVENT_TIMER), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"0a", "0b", "10", "20"}));
}

Qel_TimerHandle victim;

// Reads victim when it runs, not when it is created. That lets the test create this timer first,
// so that it is ahead of the one it deletes.
void DeleteVictim(void *) {
    calls.push_back("deleter");
    Qel_DeleteTimerHandler(victim);
}

TEST_F(NotifierTest, TimerDeletedByAnEarlierOneDoesNotRun) {
    Qel_CreateTimerHandler(0, DeleteVictim, nullptr);
    victim = Qel_CreateTimerHandler(0, Record, const_cast<char *>("victim"));
    // Gives the loop something to wait for after the deletion. Seeing "later" directly after
    // "deleter" proves that the victim was skipped and not merely delayed.
    Qel_CreateTimerHandler(2, Record, const_cast<char *>("later"));
    while (calls.size() < 2) ASSERT_EQ(Qel_DoOneEvent(QEL_EVENT_ALL), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"deleter", "later"}));
    Qel_DeleteTimerHandler(victim); // no longer pending: ignored
}

TEST_F(NotifierTest, TimerHandlesAreDistinctAndGrow) {
    Qel_TimerHandle a = Qel_CreateTimerHandler(1000, Record, nullptr);
    Qel_TimerHandle b = Qel_CreateTimerHandler(1000, Record, nullptr);
    EXPECT_NE(a, nullptr);
    // Compared as integers because ordering unrelated pointers with < has no defined result. The
    // handle behaves like a growing number, not like an address to look through.
    EXPECT_LT(reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b));
    Qel_DeleteTimerHandler(a);
    Qel_DeleteTimerHandler(b);
    // Had either timer survived, this call would wait for it and return 1 instead of 0.
    EXPECT_EQ(Qel_DoOneEvent(QEL_EVENT_ALL), 0); // nothing left to wait for
}

// "past" comes first on two counts: its due time is earlier and it was created first. A negative
// delay must not be taken for a very long one, which would leave the loop below waiting.
TEST_F(NotifierTest, NegativeDelayIsDueAtOnce) {
    Qel_CreateTimerHandler(-1500, Record, const_cast<char *>("past"));
    Qel_CreateTimerHandler(0, Record, const_cast<char *>("now"));
    while (calls.size() < 2) ASSERT_EQ(Qel_DoOneEvent(QEL_EVENT_ALL), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"past", "now"}));
}

// ---- Modal timeouts

void ModalFired(void *) {
    calls.push_back("modal");
    Qel_DeleteModalTimeout(ModalFired, nullptr);
}

TEST_F(NotifierTest, ModalTimeoutFiresWithoutTimerEvents) {
    Qel_CreateModalTimeout(0, ModalFired, nullptr);
    Qel_TimerHandle timer = Qel_CreateTimerHandler(0, Record, const_cast<char *>("timer"));
    // Lets both timeouts become due, so that the flags alone decide which of them runs.
    Qel_Sleep(1);
    while (calls.empty()) ASSERT_EQ(Qel_DoOneEvent(QEL_EVENT_FILE), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"modal"}));
    // The ordinary timer was due but not wanted by QEL_EVENT_FILE; left alone it would run in
    // TearDown.
    Qel_DeleteTimerHandler(timer);
}

std::string panicText;

// Stands in for the default panic procedure and returns, so the function that panicked carries on
// afterwards and the test can look at what is left.
void RecordPanic(const char *format, ...) {
    va_list args;
    va_start(args, format);
    panicText = va_arg(args, const char *); // installed procedures get ("%s", message)
    va_end(args);
}

TEST_F(NotifierTest, MismatchedModalTimeoutPanics) {
    Qel_SetPanicProc(RecordPanic);
    panicText.clear();
    Qel_DeleteModalTimeout(ModalFired, nullptr); // the stack is empty
    EXPECT_EQ(panicText, "Qel_DeleteModalTimeout found timeout stack corrupted");
    Qel_CreateModalTimeout(1000, ModalFired, nullptr);
    panicText.clear();
    // Record is not what is on top of the stack, so this panics and removes nothing. That is why
    // the matching call below still finds its entry and stays silent.
    Qel_DeleteModalTimeout(Record, nullptr);
    EXPECT_EQ(panicText, "Qel_DeleteModalTimeout found timeout stack corrupted");
    Qel_DeleteModalTimeout(ModalFired, nullptr);
    Qel_SetPanicProc(nullptr);
}

// ---- Idle callbacks

void RegisterAnother(void *) {
    calls.push_back("first");
    Qel_DoWhenIdle(Record, const_cast<char *>("registered"));
}

TEST_F(NotifierTest, IdleCallbacksRunInBatches) {
    Qel_DoWhenIdle(RegisterAnother, nullptr);
    Qel_DoWhenIdle(Record, const_cast<char *>("second"));
    EXPECT_EQ(QelIdlePending(), 1);
    // A batch covers just the callbacks that were registered when it began. "registered" joins
    // during the batch and waits for the next one; without that limit, a callback that registers
    // itself again would keep the service call from returning.
    EXPECT_EQ(QelServiceIdle(), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(QelServiceIdle(), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "registered"}));
    EXPECT_EQ(QelIdlePending(), 0);
    EXPECT_EQ(QelServiceIdle(), 0);
}

// Runs first in its batch and cancels calls that are waiting behind it in that same batch, so the
// service loop must cope with its list changing under it.
void CancelLater(void *) {
    calls.push_back("canceller");
    Qel_CancelIdleCall(Record, const_cast<char *>("cancelled"));
}

TEST_F(NotifierTest, CancelIdleCallRemovesEveryMatch) {
    Qel_DoWhenIdle(CancelLater, nullptr);
    Qel_DoWhenIdle(Record, const_cast<char *>("cancelled"));
    Qel_DoWhenIdle(Record, const_cast<char *>("kept"));
    Qel_DoWhenIdle(Record, const_cast<char *>("cancelled"));
    Drain();
    // "kept" uses the same procedure as the cancelled calls and sits between them. It survives
    // because the data has to match too.
    EXPECT_EQ(calls, (std::vector<std::string>{"canceller", "kept"}));
    Qel_DoWhenIdle(Record, const_cast<char *>("x"));
    Qel_CancelIdleCall(Record, const_cast<char *>("x")); // the tail goes too
    // Registering after the only entry was cancelled shows that the list is usable when empty: y
    // would be lost if it were linked behind the removed x.
    Qel_DoWhenIdle(Record, const_cast<char *>("y"));
    Drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"canceller", "kept", "y"}));
}

// ---- File handlers and the wait

struct Pipe {
    int fds[2];
    Qel_File readEnd, writeEnd;
    Pipe() {
        // EXPECT is used because ASSERT returns from the enclosing function, which a constructor
        // does not allow.
        EXPECT_EQ(pipe(fds), 0);
        readEnd = Qel_GetFile(uintptr_t(fds[0]), QEL_FILE_DESCRIPTOR);
        writeEnd = Qel_GetFile(uintptr_t(fds[1]), QEL_FILE_DESCRIPTOR);
    }
    ~Pipe() {
        Qel_DeleteFileHandler(readEnd);
        Qel_DeleteFileHandler(writeEnd);
        Qel_FreeFile(readEnd);
        Qel_FreeFile(writeEnd);
        close(fds[0]);
        close(fds[1]);
    }
    void Put(const char *text) { EXPECT_GT(write(fds[1], text, strlen(text)), 0); }
    // A single read of up to 64 bytes. It blocks if the pipe is empty while the write end is open,
    // so it is meant for handlers that were told there is data.
    std::string Take() {
        char buffer[64];
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, size_t(n)) : std::string();
    }
};

struct HandlerLog {
    const char *name;
    Pipe *pipe;
};

// Records "name:mask:data", for instance "reader:2:hello", where 2 is QEL_MASK_READ. Taking the
// data also matters for the loop: while bytes remain, the pipe stays readable and the handler
// would be called again.
void FileReadyHandler(void *data, int mask) {
    auto *log = static_cast<HandlerLog *>(data);
    calls.push_back(std::string(log->name) + ":" + std::to_string(mask) + ":" + log->pipe->Take());
}

TEST_F(NotifierTest, FileHandlerRunsWhenThePipeIsReadable) {
    Pipe p;
    HandlerLog log = {"reader", &p};
    Qel_CreateFileHandler(p.readEnd, QEL_MASK_READ, FileReadyHandler, &log);
    EXPECT_EQ(Qel_DoOneEvent(QEL_EVENT_NO_WAIT), 0);
    p.Put("hello");
    // Blocking is allowed here, but the data is already in the pipe, so the wait ends at once.
    EXPECT_EQ(Qel_DoOneEvent(QEL_EVENT_ALL), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"reader:2:hello"}));
    EXPECT_EQ(Qel_DoOneEvent(QEL_EVENT_TIMER | QEL_EVENT_NO_WAIT), 0); // files not wanted
}

TEST_F(NotifierTest, SecondFileHandlerReplacesTheFirst) {
    Pipe p;
    HandlerLog first = {"first", &p}, second = {"second", &p};
    Qel_CreateFileHandler(p.readEnd, QEL_MASK_READ, FileReadyHandler, &first);
    // A file has one handler, so this call swaps the procedure's data and the mask instead of
    // adding a second handler. The handler is later told only which conditions came true, so the
    // mask is 2 although exceptions were asked for as well.
    Qel_CreateFileHandler(p.readEnd, QEL_MASK_READ | QEL_MASK_EXCEPTION, FileReadyHandler, &second);
    p.Put("x");
    EXPECT_EQ(Qel_DoOneEvent(QEL_EVENT_FILE), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"second:2:x"}));
}

Pipe *deleterPipe;

// Deletes the other handler after its event may already have been queued, which is the situation
// the next test sets up.
void DeleteWriteHandler(void *data, int mask) {
    FileReadyHandler(data, mask);
    Qel_DeleteFileHandler(deleterPipe->writeEnd);
}

TEST_F(NotifierTest, DeletedFileHandlerConsumesItsQueuedEvent) {
    Pipe p;
    deleterPipe = &p;
    HandlerLog reader = {"reader", &p}, writer = {"writer", &p};
    // Handlers are polled newest first: both ends are found ready in one poll, and
    // the read end's event, serviced first, deletes the write end's handler.
    Qel_CreateFileHandler(p.writeEnd, QEL_MASK_WRITE, FileReadyHandler, &writer);
    Qel_CreateFileHandler(p.readEnd, QEL_MASK_READ, DeleteWriteHandler, &reader);
    p.Put("y");
    Drain();
    // The write end's event finds no handler and is consumed without calling anything. The write
    // end itself stays writable, so removing its handler is also what allows Drain to finish.
    EXPECT_EQ(calls, (std::vector<std::string>{"reader:2:y"}));
}

TEST_F(NotifierTest, WaitForFile) {
    Pipe p;
    // The last argument is the time limit: 0 only looks, 1 waits briefly, and -1 waits without
    // limit.
    EXPECT_EQ(QelWaitForFile(p.readEnd, QEL_MASK_READ, 0), 0);
    EXPECT_EQ(QelWaitForFile(p.readEnd, QEL_MASK_READ, 1), 0);
    // An empty pipe has room, so its write end is ready at once. The result holds just the
    // conditions that are true, not everything that was asked for.
    EXPECT_EQ(QelWaitForFile(p.writeEnd, QEL_MASK_READ | QEL_MASK_WRITE, -1), QEL_MASK_WRITE);
    p.Put("z");
    EXPECT_EQ(QelWaitForFile(p.readEnd, QEL_MASK_READ, -1), QEL_MASK_READ);
    EXPECT_EQ(QelWaitForFile(p.readEnd, 0, -1), 0); // no condition could ever come
}

TEST_F(NotifierTest, WatchAndReadyMergeMasksPerDescriptor) {
    Pipe p;
    p.Put("data");
    Qel_WatchFile(p.readEnd, QEL_MASK_READ);
    // A second watch on the same file adds to the first. If it replaced it, the readable state
    // checked below would be missed.
    Qel_WatchFile(p.readEnd, QEL_MASK_EXCEPTION);
    Qel_WatchFile(p.writeEnd, QEL_MASK_WRITE);
    Qel_TimeValue zero = {0, 0};
    EXPECT_EQ(Qel_WaitForEvent(&zero), 0);
    // The answer is limited to conditions that were both watched and found, so asking about
    // writing on the read end adds nothing.
    EXPECT_EQ(Qel_FileReady(p.readEnd, QEL_MASK_READ | QEL_MASK_WRITE), QEL_MASK_READ);
    EXPECT_EQ(Qel_FileReady(p.writeEnd, QEL_MASK_READ | QEL_MASK_WRITE), QEL_MASK_WRITE);
    // The next wait watches nothing, so nothing is ready afterwards.
    EXPECT_EQ(Qel_WaitForEvent(&zero), 0);
    EXPECT_EQ(Qel_FileReady(p.readEnd, QEL_MASK_READ), 0);
    // Null means no time limit, and nothing is being watched, so the wait could not end. It
    // returns 1 at once instead of blocking.
    EXPECT_EQ(Qel_WaitForEvent(nullptr), 1);
}

TEST_F(NotifierTest, DescriptorsAboveTheSelectLimitCanBeWatched) {
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int high = 1500; // past FD_SETSIZE (1024)
    // The limit is one more than the highest usable descriptor, so using 1500 needs at least 1501.
    // If the hard limit does not allow that, the test is skipped.
    if (limit.rlim_cur <= rlim_t(high)) {
        if (limit.rlim_max <= rlim_t(high)) GTEST_SKIP() << "descriptor limit too low";
        struct rlimit raised = {rlim_t(high) + 1, limit.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    }
    Pipe p;
    // Descriptor 1500 becomes a second name for the pipe's read end, so whatever Put writes makes
    // it readable too.
    ASSERT_EQ(dup2(p.fds[0], high), high);
    Qel_File file = Qel_GetFile(uintptr_t(high), QEL_FILE_DESCRIPTOR);
    EXPECT_EQ(QelWaitForFile(file, QEL_MASK_READ, 0), 0);
    p.Put("far");
    EXPECT_EQ(QelWaitForFile(file, QEL_MASK_READ, -1), QEL_MASK_READ);
    Qel_FreeFile(file);
    close(high);
    // The structure still holds the values read at the start, so this undoes the raise for the
    // tests that follow.
    setrlimit(RLIMIT_NOFILE, &limit);
}

// ---- Background errors

TEST_F(NotifierTest, BackgroundErrorWithoutBgerrorWritesErrorInfo) {
    Qel_Interp *interp = Qel_CreateInterp();
    EXPECT_EQ(Qel_Eval(interp, "error {went wrong}"), QEL_ERROR);
    Qel_BackgroundError(interp);
    // The error is saved for later and the result is cleared immediately; the report is written
    // only when the idle callback runs in Drain.
    EXPECT_STREQ(interp->resultString, "");
    testing::internal::CaptureStderr();
    Drain();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "went wrong\n    while executing\n\"error {went wrong}\"\n");
    Qel_DeleteInterp(interp);
}

TEST_F(NotifierTest, FailingBgerrorIsReportedWithBothErrors) {
    Qel_Interp *interp = Qel_CreateInterp();
    // This handler fails on purpose, so the report has to carry two messages: the original error
    // and the one raised while handling it.
    ASSERT_EQ(Qel_Eval(interp, "proc bgerror m {error \"handler broke on $m\"}"), QEL_OK);
    Qel_SetResult(interp, const_cast<char *>("first"), QEL_RESULT_STATIC);
    Qel_BackgroundError(interp);
    testing::internal::CaptureStderr();
    Drain();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "bgerror failed to handle background error.\n"
              "    Original error: first\n"
              "    Error in bgerror: handler broke on first\n");
    Qel_DeleteInterp(interp);
}

TEST_F(NotifierTest, BgerrorSeesErrorInfoAndErrorCode) {
    Qel_Interp *interp = Qel_CreateInterp();
    ASSERT_EQ(Qel_Eval(interp, "proc bgerror m {global errorInfo errorCode seen;"
                               " set seen [list $m $errorInfo $errorCode]}"),
              QEL_OK);
    Qel_Eval(interp, "error msg info CODE");
    Qel_BackgroundError(interp);
    // Overwrites both variables between the error and its report. The handler must still see
    // "info" and "CODE", so they have to be saved when Qel_BackgroundError is called and put back
    // before bgerror runs.
    Qel_Eval(interp, "set errorInfo changed; set errorCode changed");
    Drain();
    EXPECT_STREQ(Qel_GetVar(interp, "seen", QEL_VAR_GLOBAL), "msg info CODE");
    Qel_DeleteInterp(interp);
}

TEST_F(NotifierTest, InterpreterDeletedByBgerrorDropsTheRest) {
    Qel_Interp *interp = Qel_CreateInterp();
    Qel_CreateCommand(
        interp, "suicide",
        [](void *, Qel_Interp *self, int, const char *[]) {
            calls.push_back("bgerror");
            // Deletes the interpreter while bgerror is still running in it, with a second error
            // waiting. The remaining error has to be dropped and the interpreter's memory must
            // outlast the return from this command. The test makes no delete call of its own for
            // the same reason.
            Qel_DeleteInterp(self);
            return QEL_OK;
        },
        nullptr, nullptr);
    ASSERT_EQ(Qel_Eval(interp, "proc bgerror m suicide"), QEL_OK);
    Qel_SetResult(interp, const_cast<char *>("one"), QEL_RESULT_STATIC);
    Qel_BackgroundError(interp);
    Qel_SetResult(interp, const_cast<char *>("two"), QEL_RESULT_STATIC);
    Qel_BackgroundError(interp);
    Drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"bgerror"}));
}

TEST_F(NotifierTest, DeletingAnInterpreterDiscardsItsQueuedErrors) {
    Qel_Interp *interp = Qel_CreateInterp();
    Qel_SetResult(interp, const_cast<char *>("never reported"), QEL_RESULT_STATIC);
    Qel_BackgroundError(interp);
    // Here the deletion comes before the report has started, so the pending idle callback has to
    // be removed; otherwise it would later run with a freed interpreter.
    Qel_DeleteInterp(interp);
    EXPECT_EQ(QelIdlePending(), 0);
}

TEST_F(NotifierTest, DeletingAnInterpreterCancelsItsAfterScripts) {
    Qel_Interp *interp = Qel_CreateInterp();
    ASSERT_EQ(Qel_Eval(interp, "after 0 {set x 1}; after idle {set y 1}"), QEL_OK);
    // Only the "after idle" script counts as an idle callback. The "after 0" script is a timer and
    // is checked by the last line.
    EXPECT_EQ(QelIdlePending(), 1);
    Qel_DeleteInterp(interp);
    EXPECT_EQ(QelIdlePending(), 0);
    EXPECT_EQ(Qel_DoOneEvent(QEL_EVENT_ALL), 0); // the timer went too
}

// ---- Asynchronous handlers marked while a command waits

// Fails the command it runs in when it has an interpreter; counts its runs.
int FailWaitingCommand(void *data, Qel_Interp *interp, int code) {
    ++*static_cast<int *>(data);
    // Without an interpreter no command is waiting and there is nowhere to leave a message, so the
    // code is passed back unchanged.
    if (!interp) return code;
    Qel_ResetResult(interp);
    Qel_AppendResult(interp, "stopped by handler", nullptr);
    return QEL_ERROR;
}

// Returns the code it was given, which tells the waiting command to carry on.
int PassThrough(void *data, Qel_Interp *, int code) {
    ++*static_cast<int *>(data);
    return code;
}

// File-wide because signal handlers and capture-free lambdas have no other way to reach the
// handle.
Qel_AsyncHandle markedHandle = nullptr;
void MarkFromTimer(void *) { Qel_AsyncMark(markedHandle); }
void MarkFromThread(void *) {
    // No join is needed: the waiting command ends because of this mark, so the handle still exists
    // when the thread uses it.
    std::thread([] { Qel_AsyncMark(markedHandle); }).detach();
}
// raise returns only after the signal handler has run in this thread, so the mark is set by the
// time the timer callback ends.
void MarkFromSignal(void *) { raise(SIGUSR1); }

class AsyncDuringWait : public NotifierTest {
protected:
    void SetUp() override {
        NotifierTest::SetUp();
        interp = Qel_CreateInterp();
        previous = signal(SIGUSR1, [](int) { Qel_AsyncMark(markedHandle); });
    }
    void TearDown() override {
        // The order matters. The signal handler goes first so that a signal cannot mark a deleted
        // handle, and leftover scripts are cancelled before their interpreter is deleted. The base
        // class drains last, when nothing of this test can run any more.
        signal(SIGUSR1, previous);
        Qel_Eval(interp, "foreach id [after info] {after cancel $id}");
        Qel_DeleteInterp(interp);
        // Tests that delete the handle themselves set it to null, so it is not deleted twice.
        if (markedHandle) Qel_AsyncDelete(markedHandle);
        markedHandle = nullptr;
        NotifierTest::TearDown();
    }
    Qel_Interp *interp = nullptr;
    void (*previous)(int) = SIG_DFL;
    int runs = 0;
};

// The mark comes from a timer in the same loop, from another thread while the loop
// may already be waiting on a far timer, or from a signal handler.
TEST_F(AsyncDuringWait, HandlerEndsWaitingCommandsWithItsError) {
    struct Case {
        const char *script;
        Qel_TimerProc *mark;
    };
    const Case cases[] = {
        {"vwait forever", MarkFromTimer},
        {"vwait forever", MarkFromThread},
        {"vwait forever", MarkFromSignal},
        {"update", MarkFromTimer},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        markedHandle = Qel_AsyncCreate(FailWaitingCommand, &runs);
        runs = 0;
        // Gives vwait something that could end it: without a pending event that may set the
        // variable, there would be nothing to wait for. The delay is far longer than the test
        // should take.
        ASSERT_EQ(Qel_Eval(interp, "after 100000 {set forever 1}"), QEL_OK);
        // Marking from a timer means the mark arrives inside the command's own event loop and not
        // before the command starts.
        Qel_CreateTimerHandler(0, c.mark, nullptr);
        EXPECT_EQ(Qel_Eval(interp, c.script), QEL_ERROR);
        EXPECT_STREQ(interp->resultString, "stopped by handler");
        EXPECT_EQ(runs, 1);
        // The variable was not set, which shows that the handler's error ended the wait and not
        // the far timer.
        EXPECT_EQ(Qel_Eval(interp, "info exists forever"), QEL_OK);
        EXPECT_STREQ(interp->resultString, "0");
        Qel_Eval(interp, "foreach id [after info] {after cancel $id}");
        Qel_AsyncDelete(markedHandle);
        markedHandle = nullptr;
    }
}

TEST_F(AsyncDuringWait, HandlerEndsASleepAtOnce) {
    markedHandle = Qel_AsyncCreate(FailWaitingCommand, &runs);
    // The thread may mark before the sleep begins or in the middle of it. A mark stays pending
    // until its handler runs, so the outcome is the same.
    std::thread marker([] { Qel_AsyncMark(markedHandle); });
    EXPECT_EQ(Qel_Eval(interp, "after 100000"), QEL_ERROR);
    marker.join();
    EXPECT_STREQ(interp->resultString, "stopped by handler");
    EXPECT_EQ(runs, 1);
}

TEST_F(AsyncDuringWait, HandlerThatKeepsTheCodeLeavesTheWaitAlone) {
    markedHandle = Qel_AsyncCreate(PassThrough, &runs);
    Qel_CreateTimerHandler(0, MarkFromSignal, nullptr);
    // The mark arrives during vwait, which must go on until the timer sets done. The later "after
    // 1" must not be cut short either, as the single mark has been used up by then.
    ASSERT_EQ(Qel_Eval(interp, "after 1 {set done 1}; vwait done; after 1; set done"), QEL_OK);
    EXPECT_STREQ(interp->resultString, "1");
    EXPECT_EQ(runs, 1);
}

// A blocking gets waits for its input and for marked handlers together. The marks come
// from another thread once gets has taken the bytes waiting in the pipe: a failing
// handler ends gets with its error and the taken bytes stay queued; one that keeps the
// code lets gets wait on for the rest of the line.
TEST_F(AsyncDuringWait, HandlerEndsABlockingGetsKeepingItsInput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // One descriptor is passed for both directions, but the mask opens the channel for reading
    // only.
    Qel_Channel chan = Qel_MakeFileChannel(uintptr_t(fds[0]), uintptr_t(fds[0]), QEL_MASK_READ);
    Qel_RegisterChannel(interp, chan);
    Qel_SetVar(interp, "chan", Qel_GetChannelName(chan), 0);
    // Builds a thread that marks the handle once gets has emptied the pipe, then writes the rest
    // of the line, if there is one. The thread copies what it needs because the parameters are
    // gone when this lambda returns.
    auto markOnceTaken = [&](Qel_AsyncHandle handle, const char *rest) {
        return std::thread([=] {
            // FIONREAD gives the number of unread bytes in the pipe; zero means that gets has
            // taken them and is waiting for more. A failing ioctl ends the loop too, so it cannot
            // spin for ever.
            for (int queued = 1; ioctl(fds[0], FIONREAD, &queued) == 0 && queued > 0;) {
                std::this_thread::yield();
            }
            Qel_AsyncMark(handle);
            if (*rest) {
                EXPECT_EQ(write(fds[1], rest, strlen(rest)), ssize_t(strlen(rest)));
            }
        });
    };
    markedHandle = Qel_AsyncCreate(FailWaitingCommand, &runs);
    // There is no newline, so gets cannot complete a line and has to wait.
    ASSERT_EQ(write(fds[1], "par", 3), 3);
    std::thread marker = markOnceTaken(markedHandle, "");
    EXPECT_EQ(Qel_Eval(interp, "gets $chan"), QEL_ERROR);
    marker.join();
    EXPECT_STREQ(interp->resultString, "stopped by handler");
    EXPECT_EQ(runs, 1);

    int passes = 0;
    Qel_AsyncHandle passing = Qel_AsyncCreate(PassThrough, &passes);
    ASSERT_EQ(write(fds[1], "ti", 2), 2);
    marker = markOnceTaken(passing, "al\nnext\n");
    // The first line is put together from three pieces: "par" left over from the failed gets, "ti"
    // taken before the mark, and "al" written after it. The second gets then reads "next".
    EXPECT_EQ(Qel_Eval(interp, "list [gets $chan] [gets $chan]"), QEL_OK);
    marker.join();
    EXPECT_STREQ(interp->resultString, "partial next");
    EXPECT_EQ(passes, 1);
    // The first handler still exists but was not marked again, so its count stays at 1.
    EXPECT_EQ(runs, 1);
    Qel_AsyncDelete(passing);
    Qel_UnregisterChannel(interp, chan);
    // The read end belongs to the channel, so only the write end is closed by hand.
    close(fds[1]);
}

TEST_F(AsyncDuringWait, EventLoopWithoutAWaitingCommandRunsHandlersWithNoInterpreter) {
    markedHandle = Qel_AsyncCreate(FailWaitingCommand, &runs);
    Qel_AsyncMark(markedHandle);
    // Running a marked handler counts as an event, so the call returns 1 although nothing else is
    // pending.
    EXPECT_EQ(Qel_DoOneEvent(QEL_EVENT_ALL), 1);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(Qel_AsyncReady(), 0);
}

}  // namespace
