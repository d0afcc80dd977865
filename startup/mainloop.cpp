// The shell main loop, Qel_Main: publishes the command line to scripts, runs the
// application's initialisation hook, then evaluates the script file named on the
// command line ("-" for standard input) or reads commands from standard input one
// complete command at a time, with prompts and printed results when standard input
// is a terminal, through the application's line editor if it installed one.
#include "core/core.h"
#include "channels/channels.h"
#include "startup/prompttext.h"
#include "startup/startup.h"

#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// The standard channels, fetched again after anything a script runs, since a
// script may close or replace them. Any of them may be missing.
struct StdChannels {
    Qel_Channel in, out, err;

    void Fetch() {
        in = Qel_GetStdChannel(QEL_STD_INPUT);
        out = Qel_GetStdChannel(QEL_STD_OUTPUT);
        err = Qel_GetStdChannel(QEL_STD_ERROR);
    }
    void WriteLine(Qel_Channel chan, const char *text) {
        if (!chan) return;
        Qel_Write(chan, text, -1);
        Qel_Write(chan, "\n", 1);
    }
    // The whole result, NUL bytes included, and a newline; nothing for an empty result.
    void WriteResult(Qel_Channel chan, Qel_Interp *interp) {
        int length;
        const char *bytes = Qel_GetResultBytes(interp, &length);
        if (!chan || length == 0) return;
        Qel_Write(chan, bytes, length);
        Qel_Write(chan, "\n", 1);
    }
};

void WriteError(const char *before, const char *text) {
    StdChannels channels;
    channels.Fetch();
    if (!channels.err) return;
    Qel_Write(channels.err, before, -1);
    channels.WriteLine(channels.err, text);
}

void SetNumber(Qel_Interp *interp, const char *name, int value) {
    std::string text = std::to_string(value);
    Qel_SetVar(interp, name, text.c_str(), QEL_VAR_GLOBAL);
}

// Sources the start-up file named by qel_rcFileName, if it exists; a failure
// prints only its message.
void SourceStartupFile(Qel_Interp *interp) {
    const char *rcName = Qel_GetVar(interp, "qel_rcFileName", QEL_VAR_GLOBAL);
    if (!rcName) return;
    std::string name = rcName;
    Qel_DString translated;
    const char *fullName = Qel_TranslateFileName(interp, name.c_str(), &translated);
    if (!fullName) {
        WriteError("", interp->resultString);
        return;
    }
    if (Qel_Channel probe = Qel_OpenFileChannel(nullptr, fullName, "r", 0)) {
        Qel_Close(nullptr, probe);
        if (Qel_EvalFile(interp, fullName) != QEL_OK) WriteError("", interp->resultString);
    }
    Qel_DStringFree(&translated);
}

// Prints the prompt for a new command or a continuation line: the output of the
// script in qel_prompt1 or qel_prompt2, or "% " and continuation when there is
// none or it fails.
void Prompt(Qel_Interp *interp, StdChannels &channels, bool partial, const char *continuation) {
    const char *script = Qel_GetVar(interp, partial ? "qel_prompt2" : "qel_prompt1",
                                    QEL_VAR_GLOBAL);
    bool useDefault = script == nullptr;
    if (script) {
        std::string text = script; // the script may set its own variable
        int code = Qel_Eval(interp, text.c_str());
        channels.Fetch();
        if (code != QEL_OK) {
            channels.WriteLine(channels.err, interp->resultString);
            Qel_AddErrorInfo(interp, "\n    (script that generates prompt)");
            useDefault = true;
        }
    }
    if (!channels.out) return;
    if (useDefault) Qel_Write(channels.out, partial ? continuation : "% ", -1);
    Qel_Flush(channels.out);
}

// The prompt as text for a line editor, which draws it itself.
std::string EditorPrompt(Qel_Interp *interp, StdChannels &channels, bool partial) {
    return QelCapturePrompt([&] { Prompt(interp, channels, partial, "> "); });
}

// Reads and evaluates commands until standard input ends or fails.
void CommandLoop(Qel_Interp *interp, bool interactive) {
    Qel_DString command;
    Qel_DStringInit(&command);
    bool partial = false;
    StdChannels channels;
    channels.Fetch();
    QelLineEditor *editor = interactive ? QelFindLineEditor(interp) : nullptr;
    for (;;) {
        std::string prompt;
        if (editor) prompt = EditorPrompt(interp, channels, partial);
        else if (interactive) Prompt(interp, channels, partial, "");
        if (!channels.in) break;
        int length = editor ? editor->readLine(editor->data, prompt.c_str(), &command)
                            : Qel_Gets(channels.in, &command);
        if (length == QEL_LINE_DROPPED) {
            Qel_DStringSetLength(&command, 0);
            partial = false;
            continue;
        }
        if (length < 0) break;
        if (length == 0 && Qel_Eof(channels.in) && !partial) break;
        Qel_DStringAppend(&command, "\n", 1);
        if (!Qel_CommandComplete(Qel_DStringValue(&command))) {
            partial = true;
            continue;
        }
        partial = false;
        if (editor) editor->remember(editor->data, Qel_DStringValue(&command));
        int code = Qel_RecordAndEval(interp, Qel_DStringValue(&command), 0);
        channels.Fetch();
        Qel_DStringSetLength(&command, 0);
        if (code != QEL_OK) {
            channels.WriteLine(channels.err, interp->resultString);
        } else if (interactive) {
            channels.WriteResult(channels.out, interp);
        }
    }
    Qel_DStringFree(&command);
}

}  // namespace

void Qel_Main(int argc, char **argv, Qel_AppInitProc *appInitProc) {
    int exitCode = 0;
    // A process may be started without even a program name.
    const char *program = argc > 0 ? argv[0] : "";
    Qel_FindExecutable(argc > 0 ? argv[0] : nullptr);
    Qel_Interp *interp = Qel_CreateInterp();

    const char *fileName = nullptr;
    int first = argc > 0 ? 1 : 0; // the first argument left for "argv"
    if (argc >= 2 && (argv[1][0] != '-' || std::strcmp(argv[1], "-") == 0)) {
        fileName = argv[1];
        first = 2;
    }
    int count = argc - first;
    char *args = Qel_Merge(count, argv + first);
    Qel_SetVar(interp, "argv", args, QEL_VAR_GLOBAL);
    QelFree(args);
    SetNumber(interp, "argc", count);
    Qel_SetVar(interp, "argv0", fileName ? fileName : program, QEL_VAR_GLOBAL);
    bool interactive = fileName == nullptr && isatty(0);
    Qel_SetVar(interp, "qel_interactive", interactive ? "1" : "0", QEL_VAR_GLOBAL);

    if (appInitProc && appInitProc(interp) != QEL_OK) {
        WriteError("application-specific initialization failed: ", interp->resultString);
    }

    if (fileName) {
        bool fromInput = std::strcmp(fileName, "-") == 0;
        if ((fromInput ? QelEvalStandardInput(interp) : Qel_EvalFile(interp, fileName)) != QEL_OK) {
            Qel_AddErrorInfo(interp, "");
            const char *info = Qel_GetVar(interp, "errorInfo", QEL_VAR_GLOBAL);
            WriteError("", info ? info : interp->resultString);
            exitCode = 1;
        }
    } else {
        SourceStartupFile(interp);
        CommandLoop(interp, interactive);
    }

    std::string exitCommand = "exit " + std::to_string(exitCode);
    Qel_Eval(interp, exitCommand.c_str());
    // exit was redefined and did not end the process.
    Qel_DeleteInterp(interp);
}
