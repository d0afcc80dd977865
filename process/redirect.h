// The words of a pipeline sorted into commands and redirections: which file each of
// the three streams goes to, and the command words with the redirections taken out.
#pragma once

#include "qel.h"

#include <cstring>
#include <vector>

// "|" or "|&", the words between the commands of a pipeline.
inline bool QelIsPipelineBar(const char *word) {
    return std::strcmp(word, "|") == 0 || std::strcmp(word, "|&") == 0;
}

// Where one stream of the pipeline goes.
struct Redirection {
    Qel_File file = nullptr; // null: not redirected
    bool owned = false;      // opened for the pipeline, closed when it is done with it
};

class Redirections {
public:
    Redirections() = default;
    ~Redirections(); // closes the files it owns, each once
    Redirections(const Redirections &) = delete;
    Redirections &operator=(const Redirections &) = delete;

    // Sorts the words, whose byte counts `lengths` gives when they came from values
    // (null: each ends at its NUL); false with the message in interp. Only "<<" text
    // may hold a NUL: the system takes every other word as a C string.
    bool Parse(Qel_Interp *interp, int argc, const char **argv, const size_t *lengths);
    // Points a stream elsewhere; an owned file no other stream uses is closed at once.
    void Set(Redirection Redirections::*stream, Redirection with);

    Redirection input, output, error;
    const char *inputValue = nullptr; // "<<" text, when the input is not a file
    size_t inputLength = 0;           // its bytes
    std::vector<const char *> words;  // the commands and the bars between them
    int commandCount = 1;

private:
    bool Uses(Qel_File file) const;
};
