// The prompt as text: what the prompt script (or the default) prints is collected
// instead of reaching the terminal, for a line editor to draw.
#include "core/core.h"
#include "startup/prompttext.h"

#include <unistd.h>

#include <cstdio>

namespace {

void FlushStandardOutput() {
    if (Qel_Channel out = Qel_GetStdChannel(QEL_STD_OUTPUT)) Qel_Flush(out);
}

}  // namespace

// Descriptor 1 points at a temporary file while show runs, so whatever reaches it
// (the channel's buffer flushed, or a program the prompt script runs) is kept.
std::string QelCapturePrompt(const std::function<void()> &show) {
    FlushStandardOutput();
    FILE *sink = std::tmpfile();
    int terminal = sink ? dup(1) : -1;
    if (terminal < 0 || dup2(fileno(sink), 1) < 0) { // nowhere to collect: print it
        if (terminal >= 0) close(terminal);
        if (sink) std::fclose(sink);
        show();
        return "";
    }
    show();
    FlushStandardOutput();
    dup2(terminal, 1);
    close(terminal);

    std::string text;
    std::rewind(sink);
    char chunk[256];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, sink)) > 0) text.append(chunk, got);
    std::fclose(sink);
    return text;
}
