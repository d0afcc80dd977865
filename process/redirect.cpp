// Reading a pipeline's words: bars between commands and the redirection operators
// ("<", "<@", "<<", ">", ">@", ">>", ">&", ">&@", ">>&", "2>", "2>@", "2>>"), whose
// target is glued to the operator or is the next word. Files named as targets are
// opened here; channels named with "@" lend their OS file.
#include "process/redirect.h"

#include "files/files.h"
#include "platform/nulwords.h"
#include "platform/platform.h"
#include "process/process.h"

#include <cstring>
#include <cstdio>
#include <string>
#include <fcntl.h>

namespace {

bool IsRedirection(const char *word) {
    return word[0] == '<' || word[0] == '>' || (word[0] == '2' && word[1] == '>');
}

// What a redirection word asks for.
struct Operator {
    bool input = false, output = false, error = false; // the streams redirected
    bool append = false;  // ">>", ">>&", "2>>"
    bool value = false;   // "<<": the target is the input text itself
    bool channel = false; // "@" glued on: the target names a channel
    size_t length = 0;    // characters of the operator; the target may follow
};

Operator ReadOperator(const char *word) {
    Operator op;
    size_t n;
    if (word[0] == '<') {
        n = 1;
        if (word[1] == '<') {
            op.value = true;
            n = 2;
        } else {
            op.input = true;
        }
    } else {
        op.output = word[0] == '>';
        op.error = !op.output;
        n = op.output ? 1 : 2;
        if (word[n] == '>') {
            op.append = true;
            n++;
        }
        if (op.output && word[n] == '&') {
            op.error = true;
            n++;
        }
    }
    // "@" means a channel only where a channel form exists; elsewhere it belongs to
    // the file name.
    if (!op.value && !op.append && word[n] == '@') {
        op.channel = true;
        n++;
    }
    op.length = n;
    return op;
}

// A command word holding a NUL: the program's name, or one of its arguments.
bool RefuseCommandWord(Qel_Interp *interp, const std::vector<const char *> &words,
                       const char *word, size_t length) {
    if (words.empty() || QelIsPipelineBar(words.back())) {
        QelNulWordFailure(interp, "couldn't execute ", word, length, ": name holds a NUL byte");
        return false;
    }
    size_t program = words.size() - 1;
    while (program > 0 && !QelIsPipelineBar(words[program - 1])) program--;
    std::string before = std::string("couldn't execute \"") + words[program] + "\": argument ";
    QelNulWordFailure(interp, before.c_str(), word, length, " holds a NUL byte");
    return false;
}

// The file a redirection's target names, or false with the message. Channel files
// stay the channel's; files opened here are the pipeline's.
bool OpenTarget(Qel_Interp *interp, const Operator &op, const char *target, size_t length,
                Redirection *to) {
    const char *direction = op.input ? "reading" : "writing";
    if (QelHoldsNul(target, length)) {
        QelNulWordFailure(interp,
                          op.channel ? "can not find channel named "
                          : op.input ? "couldn't read file "
                                     : "couldn't write file ",
                          target, length, op.channel ? "" : ": name holds a NUL byte");
        return false;
    }
    if (op.channel) {
        Qel_Channel chan = Qel_GetChannel(interp, target, nullptr);
        if (!chan) return false;
        to->file = Qel_GetChannelFile(chan, op.input ? QEL_MASK_READ : QEL_MASK_WRITE);
        if (!to->file) {
            Qel_AppendResult(interp, "channel \"", target, "\" wasn't opened for ", direction,
                             nullptr);
            return false;
        }
        // What the script wrote to the channel comes before what the commands write.
        if (!op.input) Qel_Flush(chan);
        return true;
    }
    SystemName name;
    if (!name.Translate(interp, target)) return false;
    int flags = op.input ? O_RDONLY : O_WRONLY | O_CREAT | (op.append ? 0 : O_TRUNC);
    to->file = QelOpenFile(name.native(), flags);
    if (!to->file) {
        Qel_AppendResult(interp, op.input ? "couldn't read file \"" : "couldn't write file \"",
                         target, "\": ", Qel_PosixError(interp), nullptr);
        return false;
    }
    to->owned = true;
    if (op.append) QelSeekFile(to->file, 0, SEEK_END);
    return true;
}

}  // namespace

Redirections::~Redirections() {
    if (input.owned) QelClosePipeFile(input.file);
    if (output.owned) QelClosePipeFile(output.file);
    if (error.owned && error.file != output.file) QelClosePipeFile(error.file);
}

bool Redirections::Uses(Qel_File file) const {
    return input.file == file || output.file == file || error.file == file;
}

void Redirections::Set(Redirection Redirections::*stream, Redirection with) {
    Redirection old = this->*stream;
    this->*stream = with;
    if (old.owned && !Uses(old.file)) QelClosePipeFile(old.file);
}

bool Redirections::Parse(Qel_Interp *interp, int argc, const char **argv,
                         const size_t *lengths) {
    auto lengthOf = [&](int i) { return lengths ? lengths[i] : std::strlen(argv[i]); };
    for (int i = 0; i < argc; i++) {
        const char *word = argv[i];
        size_t length = lengthOf(i);
        if (QelHoldsNul(word, length) && !IsRedirection(word)) {
            return RefuseCommandWord(interp, words, word, length);
        }
        if (QelIsPipelineBar(word)) {
            // A bar needs a command on each side; one after a command made only of
            // redirections counts as following the previous bar.
            if (words.empty() || QelIsPipelineBar(words.back()) || i == argc - 1) {
                Qel_AppendResult(interp, "illegal use of | or |& in command", nullptr);
                return false;
            }
            words.push_back(word);
            commandCount++;
            continue;
        }
        if (!IsRedirection(word)) {
            words.push_back(word);
            continue;
        }
        Operator op = ReadOperator(word);
        const char *target = word + op.length;
        size_t targetLength = length - op.length;
        if (targetLength == 0) {
            if (i == argc - 1) {
                Qel_AppendResult(interp, "can't specify \"", word, "\" as last word in command",
                                 nullptr);
                return false;
            }
            target = argv[++i];
            targetLength = lengthOf(i);
        }
        if (op.value) {
            Set(&Redirections::input, {});
            inputValue = target;
            inputLength = targetLength;
            continue;
        }
        Redirection to;
        if (!OpenTarget(interp, op, target, targetLength, &to)) return false;
        if (op.input) {
            Set(&Redirections::input, to);
            inputValue = nullptr;
            inputLength = 0;
        }
        if (op.output) Set(&Redirections::output, to);
        if (op.error) Set(&Redirections::error, to);
    }
    if (!words.empty() && QelIsPipelineBar(words.back())) {
        Qel_AppendResult(interp, "illegal use of | or |& in command", nullptr);
        return false;
    }
    return true;
}
