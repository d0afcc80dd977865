// Fuzz inputs with several parts hold them as texts separated by NUL bytes, so
// seeds stay readable and any byte string is a valid input.
#pragma once

#include "qel.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// The parts of data; at least `minimum`, missing ones empty.
inline std::vector<std::string> SplitFields(const uint8_t *data, size_t size, size_t minimum) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size; i++) {
        if (data[i] == '\0') {
            fields.emplace_back();
        } else {
            fields.back() += static_cast<char>(data[i]);
        }
    }
    if (fields.size() < minimum) fields.resize(minimum);
    return fields;
}

// True when text holds a number of seven digits or more: as a width or precision
// of format it only costs time and memory (megabytes of padding).
inline bool HasHugeNumber(const std::string &text) {
    int run = 0;
    for (char c : text) {
        run = c >= '0' && c <= '9' ? run + 1 : 0;
        if (run > 6) return true;
    }
    return false;
}

// Calls the command of interp named words[0] with the words as its arguments.
inline int CallCommand(Qel_Interp *interp, const std::vector<std::string> &words) {
    Qel_CommandInfo info;
    if (!Qel_GetCommandInfo(interp, words[0].c_str(), &info)) std::abort();
    std::vector<const char *> argv;
    for (const std::string &word : words) argv.push_back(word.c_str());
    argv.push_back(nullptr);
    Qel_ResetResult(interp);
    return info.procedure(info.procedureData, interp, static_cast<int>(words.size()), argv.data());
}
