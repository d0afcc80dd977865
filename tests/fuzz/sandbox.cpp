// The fuzz sandbox: a guarded safe slave (see sandbox.h).
#include "sandbox.h"

#include "fields.h"
#include "commands/commands.h"
#include "events/events.h"
#include "interp/interp.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

namespace {

constexpr int kCommandBudget = 20000; // guarded calls per input
constexpr int kNestingLimit = 40;     // evaluation depth of every slave
constexpr long kMaxDelay = 5;         // milliseconds, for after in event runs
constexpr auto kTimeLimit = std::chrono::milliseconds(500); // wall time per input

constexpr const char *kGuardedKey = "fuzzGuarded"; // association marking a guarded slave

struct Guard {
    Qel_CommandInfo original; // the command the guard stands in front of
};

// State of the current input's run.
std::deque<Guard> guards;
int commandsRun = 0;
bool eventsKept = false; // the run keeps after, update and vwait
std::atomic<bool> expired{false};
std::atomic<long> deadline{0}; // steady-clock milliseconds; 0 when no run is on
Qel_AsyncHandle watchdogHandle;

long nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int fail(Qel_Interp *interp, const char *message) {
    Qel_ResetResult(interp);
    Qel_SetResult(interp, const_cast<char *>(message), QEL_RESULT_STATIC);
    return QEL_ERROR;
}

// Turns the completion of whatever command is running into an error once the run
// has expired; the guards then refuse every further command.
int WatchdogAsync(void *, Qel_Interp *interp, int code) {
    if (!expired || !interp) return code;
    return fail(interp, "fuzz time limit reached");
}

void watchdogLoop() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        long until = deadline;
        if (until && nowMs() > until) {
            expired = true;
            Qel_AsyncMark(watchdogHandle);
        }
    }
}

void guardCommands(Qel_Interp *interp);

// Runs "after ms ..." with a long delay shortened.
int callAfter(const Guard &guard, Qel_Interp *interp, int argc, const char *argv[]) {
    char *end;
    if (argc < 2 || std::strtol(argv[1], &end, 10) <= kMaxDelay || *end) {
        return guard.original.procedure(guard.original.procedureData, interp, argc, argv);
    }
    std::vector<const char *> words(argv, argv + argc + 1);
    std::string delay = std::to_string(kMaxDelay);
    words[1] = delay.c_str();
    return guard.original.procedure(guard.original.procedureData, interp, argc, words.data());
}

int GuardedCommand(void *data, Qel_Interp *interp, int argc, const char *argv[]) {
    const Guard &guard = *static_cast<const Guard *>(data);
    if (expired) return fail(interp, "fuzz time limit reached");
    if (++commandsRun > kCommandBudget) return fail(interp, "fuzz command budget exhausted");
    Qel_CommandProc *procedure = guard.original.procedure;
    for (int i = 0; i < argc; i++) {
        if (std::strlen(argv[i]) > kSandboxMaxValue) return fail(interp, "fuzz word too long");
        if (procedure == QelStringEntry<Qel_FormatCmd> && HasHugeNumber(argv[i])) {
            return fail(interp, "fuzz format width too large");
        }
    }
    int code = procedure == QelStringEntry<Qel_AfterCmd>
                   ? callAfter(guard, interp, argc, argv)
                   : procedure(guard.original.procedureData, interp, argc, argv);
    if (std::strlen(interp->resultString) > kSandboxMaxValue) {
        return fail(interp, "fuzz result too long");
    }
    // A slave the script makes (its path is the result) gets the same guards.
    if (code == QEL_OK && procedure == QelStringEntry<Qel_InterpCmd>) {
        Qel_Interp *slave = Qel_GetSlave(interp, interp->resultString);
        if (slave && !Qel_GetAssocData(slave, kGuardedKey, nullptr)) guardCommands(slave);
    }
    return code;
}

void guardCommands(Qel_Interp *interp) {
    Qel_SetAssocData(interp, kGuardedKey, nullptr, interp);
    Qel_SetRecursionLimit(interp, kNestingLimit);
    if (!eventsKept) {
        for (const char *name : {"after", "update", "vwait"}) Qel_DeleteCommand(interp, name);
    }
    // Called directly: a script evaluated now could meet the watchdog's error.
    if (CallCommand(interp, {"info", "commands"}) != QEL_OK) std::abort();
    int count;
    char **names;
    if (Qel_SplitList(nullptr, interp->resultString, &count, &names) != QEL_OK) std::abort();
    for (int i = 0; i < count; i++) {
        Qel_CommandInfo info;
        Qel_GetCommandInfo(interp, names[i], &info);
        guards.push_back({info});
        info.procedure = GuardedCommand;
        info.procedureData = &guards.back();
        Qel_SetCommandInfo(interp, names[i], &info);
    }
    QelFree(names);
    // Background errors are expected; they go nowhere.
    Qel_Eval(interp, "proc bgerror args {}");
    Qel_ResetResult(interp);
}

Qel_Interp *master() {
    static Qel_Interp *interp = [] {
        watchdogHandle = Qel_AsyncCreate(WatchdogAsync, nullptr);
        std::thread(watchdogLoop).detach();
        return Qel_CreateInterp();
    }();
    return interp;
}

}  // namespace

Sandbox::Sandbox(SandboxOptions options) {
    slave_ = Qel_CreateSlave(master(), "fuzz", 1);
    if (!slave_) std::abort();
    eventsKept = options.events;
    guardCommands(slave_);
    commandsRun = 0;
    expired = false;
    deadline = nowMs() + kTimeLimit.count();
}

Sandbox::~Sandbox() {
    // The script may have deleted its own interpreter already.
    if (Qel_GetSlave(master(), "fuzz")) Qel_Eval(master(), "interp delete fuzz");
    while (Qel_DoOneEvent(QEL_EVENT_ALL | QEL_EVENT_NO_WAIT)) {
    }
    deadline = 0;
    expired = false;
    Qel_AsyncInvoke(master(), QEL_OK); // drop a mark left by the watchdog
    Qel_ResetResult(master());
    guards.clear();
}
