// The `limit` subcommand of interp and of each slave's command: a master reads, sets
// and removes the resource limits of an interpreter below it. An interpreter never
// reaches its own limits, so a slave cannot read or lift what bounds it, neither
// itself nor through an alias its master gave it.
#include "interp/limitcmd.h"

#include "core/core.h"
#include "interp/alias.h"

#include <cstring>
#include <string>

namespace {

// By QEL_LIMIT_COMMANDS, QEL_LIMIT_TIME, QEL_LIMIT_MEMORY and QEL_LIMIT_SIZE.
const char *const kTypeNames[QEL_LIMIT_TYPES] = {"commands", "time", "memory", "size"};

int limitType(Interp *ip, const char *word) {
    for (int type = 0; type < QEL_LIMIT_TYPES; type++) {
        if (std::strcmp(word, kTypeNames[type]) == 0) return type;
    }
    Qel_AppendResult(ip, "bad limit type \"", word,
                     "\": must be commands, memory, size, or time", nullptr);
    return -1;
}

// Reads a non-negative integer of any size up to the largest 64-bit one.
bool readValue(Interp *ip, const char *text, int64_t *value) {
    int64_t result = 0;
    const char *at = text;
    for (; *at >= '0' && *at <= '9'; at++) {
        int digit = *at - '0';
        if (result > (INT64_MAX - digit) / 10) break;
        result = result * 10 + digit;
    }
    if (at == text || *at != '\0') {
        Qel_AppendResult(ip, "expected non-negative integer but got \"", text, "\"", nullptr);
        return false;
    }
    *value = result;
    return true;
}

}  // namespace

int QelLimitSubcommand(Interp *ip, Interp *target, const char *typeWord, const char *valueWord) {
    if (target == ip || QelAliasCalledFrom(target)) {
        Qel_AppendResult(ip, "an interpreter cannot change its own limits", nullptr);
        return QEL_ERROR;
    }
    int type = limitType(ip, typeWord);
    if (type < 0) return QEL_ERROR;
    if (!valueWord) {
        int64_t value;
        if (Qel_GetLimit(target, type, &value)) {
            std::string text = std::to_string(value);
            Qel_SetResult(ip, text.data(), QEL_RESULT_VOLATILE);
        }
        return QEL_OK;
    }
    if (*valueWord == '\0') {
        Qel_ClearLimit(target, type);
        return QEL_OK;
    }
    int64_t value;
    if (!readValue(ip, valueWord, &value)) return QEL_ERROR;
    Qel_SetLimit(target, type, value);
    return QEL_OK;
}
