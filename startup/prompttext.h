// The prompt as text, for a line editor, which must draw the prompt itself to
// redraw the line it edits.
#pragma once

#include <functional>
#include <string>

// Runs show, which prints a prompt on the standard output channel, and returns
// what it printed there instead of letting it reach the terminal.
std::string QelCapturePrompt(const std::function<void()> &show);
