// The list commands that build lists from words: list, concat, join and split.
#include "core/core.h"
#include "commands/commands.h"

#include <cstring>

int Qel_ListCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc == 1) return QEL_OK;
    Qel_SetResult(interp, Qel_Merge(argc - 1, argv + 1), QEL_RESULT_DYNAMIC);
    return QEL_OK;
}

int Qel_ConcatCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc > 1) Qel_SetResult(interp, Qel_Concat(argc - 1, argv + 1), QEL_RESULT_DYNAMIC);
    return QEL_OK;
}

int Qel_JoinCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 2 && argc != 3) return QelWrongArgs(interp, argv[0], " list ?joinString?");
    const char *separator = argc == 3 ? argv[2] : " ";
    int count;
    char **elements;
    if (Qel_SplitList(interp, argv[1], &count, &elements) != QEL_OK) return QEL_ERROR;
    Qel_DString joined;
    Qel_DStringInit(&joined);
    for (int i = 0; i < count; i++) {
        if (i > 0) Qel_DStringAppend(&joined, separator, -1);
        Qel_DStringAppend(&joined, elements[i], -1);
    }
    QelFree(elements);
    Qel_DStringResult(interp, &joined);
    return QEL_OK;
}

int Qel_SplitCmd(void *, Qel_Interp *interp, int argc, const char *argv[]) {
    if (argc != 2 && argc != 3) return QelWrongArgs(interp, argv[0], " string ?splitChars?");
    const char *text = argv[1];
    const char *splitChars = argc == 3 ? argv[2] : " \n\t\r";
    if (*text == '\0') return QEL_OK;
    char one[2] = {0, 0};
    if (*splitChars == '\0') {
        for (const char *p = text; *p; p++) {
            one[0] = *p;
            Qel_AppendElement(interp, one);
        }
        return QEL_OK;
    }
    Qel_DString element;
    Qel_DStringInit(&element);
    const char *start = text;
    for (const char *p = text;; p++) {
        if (*p == '\0' || std::strchr(splitChars, *p)) {
            Qel_DStringSetLength(&element, 0);
            Qel_DStringAppend(&element, start, static_cast<int>(p - start));
            Qel_AppendElement(interp, element.text);
            if (*p == '\0') break;
            start = p + 1;
        }
    }
    Qel_DStringFree(&element);
    return QEL_OK;
}
