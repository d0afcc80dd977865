// The shell's line editor: libedit reads each line with the prompt the main loop
// made, keeps the commands entered for recall, and reads keys through this file so
// that Ctrl-C, pressed while it waits, drops the command being typed.
#include "shell/lineeditor.h"

#include "startup/startup.h"
#include "shell/completion.h"
#include "shell/interrupt.h"

#include <histedit.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

constexpr int kHistorySize = 1000; // commands kept for recall

class Editor {
public:
    Editor(Qel_Interp *interp, EditLine *el);
    ~Editor();
    Editor(const Editor &) = delete;
    Editor &operator=(const Editor &) = delete;

    QelLineEditor hook; // what the main loop calls

private:
    static Editor *Of(EditLine *el) {
        void *self = nullptr;
        el_get(el, EL_CLIENTDATA, &self);
        return static_cast<Editor *>(self);
    }
    static int ReadLine(void *data, const char *prompt, Qel_DString *line);
    static void Remember(void *data, const char *command);
    static char *Prompt(EditLine *el) { return Of(el)->prompt_.data(); }
    static int ReadCharacter(EditLine *el, wchar_t *out);
    static unsigned char Complete(EditLine *el, int) { return CompleteName(el, Of(el)->interp_); }
    // Leaves the abandoned line on the screen and goes on below it.
    static unsigned char DropLine(EditLine *el, int) {
        Of(el)->dropped_ = true;
        Of(el)->EndScreenLine();
        return CC_NEWLINE;
    }
    void EndScreenLine() {
        FILE *out = nullptr;
        if (el_get(el_, EL_GETFP, 1, &out) != 0 || !out) return;
        std::fputc('\n', out);
        std::fflush(out);
    }

    Qel_Interp *interp_;
    EditLine *el_;
    History *history_;
    std::string prompt_; // shown for the line being read
    bool dropped_ = false; // the line being read was abandoned
};

Editor::Editor(Qel_Interp *interp, EditLine *el) : interp_(interp), el_(el) {
    hook = {ReadLine, Remember, this};
    history_ = history_init();
    HistEvent event;
    history(history_, &event, H_SETSIZE, kHistorySize);
    history(history_, &event, H_SETUNIQUE, 1);
    el_set(el_, EL_CLIENTDATA, this);
    el_set(el_, EL_EDITOR, "emacs");
    el_set(el_, EL_HIST, history, history_);
    el_set(el_, EL_PROMPT, Prompt);
    el_set(el_, EL_GETCFN, ReadCharacter);
    el_set(el_, EL_ADDFN, "qel-complete", "Complete a command or variable name", Complete);
    el_set(el_, EL_ADDFN, "qel-drop-line", "Abandon the command being typed", DropLine);
    el_set(el_, EL_BIND, "^I", "qel-complete", nullptr);
    el_set(el_, EL_BIND, "^C", "qel-drop-line", nullptr);
    el_set(el_, EL_BIND, "^R", "em-inc-search-prev", nullptr);
    el_source(el_, nullptr); // the user's ~/.editrc may change all of the above
}

Editor::~Editor() {
    el_end(el_);
    history_end(history_);
}

int Editor::ReadLine(void *data, const char *prompt, Qel_DString *line) {
    auto *self = static_cast<Editor *>(data);
    self->prompt_ = prompt;
    self->dropped_ = false;
    ForgetInterrupt(); // a press between commands had nothing to end
    // The terminal is the editor's before the prompt shows, so that keys typed as
    // soon as it shows are read by the editor and not by the terminal's own editing.
    el_set(self->el_, EL_PREP_TERM, 1);
    int count;
    const char *text = el_gets(self->el_, &count);
    if (self->dropped_) return QEL_LINE_DROPPED;
    if (!text) {
        if (count == 0) self->EndScreenLine(); // after the ^D shown for end of input
        return QEL_LINE_END;
    }
    size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n') length--;
    Qel_DStringAppend(line, text, int(length));
    return int(length);
}

void Editor::Remember(void *data, const char *command) {
    auto *self = static_cast<Editor *>(data);
    std::string text = command;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.find_first_not_of(" \t\n") == std::string::npos) return;
    HistEvent event;
    history(self->history_, &event, H_ENTER, text.c_str());
}

// Reads one character of the terminal's encoding; a Ctrl-C pressed meanwhile comes
// back as the character ^C, which drops the line. After a stop the terminal is
// taken back from whoever set it up meanwhile, and the line drawn again.
int Editor::ReadCharacter(EditLine *el, wchar_t *out) {
    std::mbstate_t state{};
    for (;;) {
        switch (WaitForInput(STDIN_FILENO)) {
        case InputWait::Interrupted: *out = L'\003'; return 1;
        case InputWait::Continued:
            el_set(el, EL_PREP_TERM, 0);
            el_set(el, EL_PREP_TERM, 1);
            el_set(el, EL_REFRESH);
            continue;
        case InputWait::Failed: return -1;
        case InputWait::Ready: break;
        }
        char byte;
        ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return int(got);
        wchar_t wide;
        size_t used = std::mbrtowc(&wide, &byte, 1, &state);
        if (used == size_t(-2)) continue; // more bytes to come
        // A byte the encoding does not allow goes through as it is.
        *out = used == size_t(-1) ? wchar_t(static_cast<unsigned char>(byte)) : wide;
        return 1;
    }
}

void DeleteEditor(void *data, Qel_Interp *) {
    delete static_cast<Editor *>(static_cast<QelLineEditor *>(data)->data);
}

bool EchoingTerminal() {
    struct termios mode;
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) &&
           tcgetattr(STDIN_FILENO, &mode) == 0 && (mode.c_lflag & ECHO);
}

}  // namespace

void InstallLineEditor(Qel_Interp *interp) {
    const char *interactive = Qel_GetVar(interp, "qel_interactive", QEL_VAR_GLOBAL);
    if (!interactive || std::strcmp(interactive, "1") != 0 || !EchoingTerminal()) return;
    std::setlocale(LC_CTYPE, ""); // the terminal's character encoding
    EditLine *el = el_init("qelshell", stdin, stdout, stderr);
    if (!el) return;
    auto *editor = new Editor(interp, el);
    Qel_SetAssocData(interp, QEL_LINE_EDITOR_KEY, DeleteEditor, &editor->hook);
    CatchInterrupts();
}
