// host_cpp: a C++ program that embeds Qel the way an application does.
//
// The same host as host.c, written as C++ would: the interpreter lives in an
// owning holder, the counter is an object handed to its command as callback
// data, and no exception may leave a command procedure, since the library that
// calls it is C.
//
//     host_cpp examples/counter.qel
#include "qel.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

namespace {

struct InterpDeleter {
    void operator()(Qel_Interp *interp) const { Qel_DeleteInterp(interp); }
};
using InterpHolder = std::unique_ptr<Qel_Interp, InterpDeleter>;

class Counter {
  public:
    // Links value to the script variable name and adds the command "bump".
    void Attach(Qel_Interp *interp, const char *name) {
        name_ = name;
        Qel_LinkVar(interp, name, &value_, QEL_LINKED_INTEGER);
        Qel_CreateCommand(interp, "bump", &Counter::BumpCmd, this, nullptr);
    }
    int value() const { return value_; }

  private:
    // bump ?amount?: adds to the counter and returns its new value.
    static int BumpCmd(CallbackData data, Qel_Interp *interp, int argc, const char *argv[]) {
        auto *counter = static_cast<Counter *>(data);
        try {
            return counter->Bump(interp, argc, argv);
        } catch (const std::exception &failure) {
            Qel_SetResult(interp, const_cast<char *>(failure.what()), QEL_RESULT_VOLATILE);
            return QEL_ERROR;
        }
    }

    int Bump(Qel_Interp *interp, int argc, const char *argv[]) {
        if (argc > 2) {
            std::string usage = std::string("wrong # args: should be \"") + argv[0] +
                                " ?amount?\"";
            Qel_SetResult(interp, usage.data(), QEL_RESULT_VOLATILE);
            return QEL_ERROR;
        }
        int amount = 1;
        if (argc == 2 && Qel_GetInt(interp, argv[1], &amount) != QEL_OK) return QEL_ERROR;
        value_ += amount;
        Qel_UpdateLinkedVar(interp, name_.c_str());
        std::string result = std::to_string(value_);
        Qel_SetResult(interp, result.data(), QEL_RESULT_VOLATILE);
        return QEL_OK;
    }

    int value_ = 0;
    std::string name_;
};

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s script-file\n", argv[0]);
        return EXIT_FAILURE;
    }
    Qel_FindExecutable(argv[0]);
    // The counter outlives the interpreter that links to it: it is declared first.
    Counter counter;
    InterpHolder interp(Qel_CreateInterp());
    int code = Qel_Init(interp.get());
    if (code == QEL_OK) {
        counter.Attach(interp.get(), "count");
        code = Qel_EvalFile(interp.get(), argv[1]);
    }
    if (code != QEL_OK) {
        const char *trail = Qel_GetVar(interp.get(), "errorInfo", QEL_VAR_GLOBAL);
        std::fprintf(stderr, "%s\n", trail ? trail : interp->resultString);
        return EXIT_FAILURE;
    }
    std::printf("%s\nthe host's counter is %d\n", interp->resultString, counter.value());
    return EXIT_SUCCESS;
}
