// The result protocol every command uses: setting, appending text and list
// elements, resetting, and accumulating errorInfo and errorCode.
#include "core/eval.h"
#include "core/limits.h"
#include "core/memory.h"
#include "core/core.h"
#include "core/value.h"

#include <cstdlib>
#include <cstring>

namespace {

// Keeps the result as one string, resultString, which may point at the fixed resultBuffer, the
// growing appendBuffer, the text of resultValue, or a block that resultOwnership tells how to
// release. Appending first moves the result into appendBuffer through prepareAppendBuffer; later
// appends extend it in place, with appendLength marking its end. releaseResult leaves resultString
// on the old text, so its callers must install another string straight afterwards. The error
// functions share stateFlags, which record whether errorInfo was started and errorCode set, until
// Qel_ResetResult clears them.
void releaseResult(Interp *ip) {
    QelDropResultValue(ip);
    QelReleaseBlock(ip->resultString, ip->resultOwnership);
    ip->resultOwnership = QEL_RESULT_STATIC;
}

// appendLength can be relied on only while the result still is the append buffer and a NUL stands
// at that offset. If other code wrote a longer string in place, say 8 bytes where 5 were recorded,
// byte 5 is no longer NUL and the length is measured again.
bool appendBufferIntact(Interp *ip) {
    return ip->resultString == ip->appendBuffer && ip->appendBuffer[ip->appendLength] == '\0';
}

// Makes the result the append buffer with room for `needed` more bytes. False when
// the result would pass the largest text or a limit refuses the growth: the result
// stays as it is and the evaluator reports it.
bool prepareAppendBuffer(Interp *ip, size_t needed) {
    size_t length = static_cast<size_t>(ip->appendLength);
    if (!appendBufferIntact(ip)) QelResultBytes(ip, &length);
    // One large result should not keep its memory tied up for later appends.
    if (ip->resultString != ip->appendBuffer && ip->appendCapacity > 500) {
        QelFree(ip->appendBuffer);
        ip->appendBuffer = nullptr;
        ip->appendCapacity = 0;
    }
    size_t total = needed + length;
    // A total equal to the capacity already counts as too big, because the NUL needs a byte as
    // well.
    if (total >= static_cast<size_t>(ip->appendCapacity) && !QelValueFits(total, 2 * total)) {
        return false;
    }
    // Recorded only after the limit check, so a refused growth leaves the old length in place.
    ip->appendLength = static_cast<int>(length);
    if (total >= static_cast<size_t>(ip->appendCapacity)) {
        // Small results get 200 bytes at once: 5 bytes present and 20 needed make 25, which is
        // below 100.
        int capacity = total < 100 ? 200 : QelGrownCapacity(total);
        auto *buffer = static_cast<char *>(QelAlloc(capacity));
        std::memcpy(buffer, ip->resultString, ip->appendLength + 1);
        // The old append buffer is freed next, so a result living in it must follow to the new
        // one. The test further down then finds nothing left to release.
        if (ip->resultString == ip->appendBuffer) ip->resultString = buffer;
        QelFree(ip->appendBuffer);
        ip->appendBuffer = buffer;
        ip->appendCapacity = capacity;
    } else if (ip->resultString != ip->appendBuffer) {
        std::memcpy(ip->appendBuffer, ip->resultString, ip->appendLength + 1);
    }
    // The old result is released only after its bytes were copied into the append buffer.
    if (ip->resultString != ip->appendBuffer) releaseResult(ip);
    ip->resultString = ip->appendBuffer;
    ip->resultOwnership = QEL_RESULT_STATIC;
    return true;
}

}  // namespace

const char *QelResultBytes(Interp *ip, size_t *length) {
    // Only a value knows its length apart from the NUL, so a result with NUL bytes inside is
    // measured in full only while resultString is that value's text.
    Value *value = ip->resultValue;
    if (value && value->text == ip->resultString) {
        *length = value->length;
    } else {
        *length = std::strlen(ip->resultString);
    }
    return ip->resultString;
}

void Qel_SetResultBytes(Qel_Interp *interp, const char *bytes, int length) {
    Interp *ip = QelAsInterp(interp);
    Qel_ResetResult(ip);
    // A negative length means the bytes end at their first NUL. A count of zero leaves the empty
    // string that the reset installed.
    size_t count = length < 0 ? std::strlen(bytes) : static_cast<size_t>(length);
    if (count > 0) QelSetResultValue(ip, QelNewValue(bytes, count));
}

const char *Qel_GetResultBytes(Qel_Interp *interp, int *lengthOut) {
    size_t length;
    const char *bytes = QelResultBytes(QelAsInterp(interp), &length);
    if (lengthOut) *lengthOut = static_cast<int>(length);
    return bytes;
}

void Qel_SetResult(Qel_Interp *interp, char *text, Qel_FreeProc *ownership) {
    Interp *ip = QelAsInterp(interp);
    // The old text, its ownership and its value are set aside rather than released, since text may
    // point into them.
    char *oldText = ip->resultString;
    Qel_FreeProc *oldOwnership = ip->resultOwnership;
    Value *oldValue = ip->resultValue; // let go last: it may hold the new text
    ip->resultValue = nullptr;
    if (!text) {
        ip->resultBuffer[0] = '\0';
        ip->resultString = ip->resultBuffer;
        ip->resultOwnership = QEL_RESULT_STATIC;
    } else if (ownership == QEL_RESULT_VOLATILE) {
        size_t length = std::strlen(text);
        // Text too long for the fixed buffer needs an allocation; if that is refused, the result
        // becomes empty.
        if (length > QEL_RESULT_SIZE && !QelValueFits(length, length + 1)) {
            ip->resultBuffer[0] = '\0';
            ip->resultString = ip->resultBuffer;
            ip->resultOwnership = QEL_RESULT_STATIC;
        } else if (length > QEL_RESULT_SIZE) {
            ip->resultString = static_cast<char *>(QelAlloc(length + 1));
            std::memcpy(ip->resultString, text, length + 1);
            ip->resultOwnership = QEL_RESULT_DYNAMIC;
        } else {
            // The text may already lie inside resultBuffer, so the copy must allow overlap. Text
            // of exactly QEL_RESULT_SIZE bytes comes here too, so the buffer needs one byte more
            // for the NUL.
            std::memmove(ip->resultBuffer, text, length + 1);
            ip->resultString = ip->resultBuffer;
            ip->resultOwnership = QEL_RESULT_STATIC;
        }
    } else {
        // The text is adopted without a copy, so it must stay valid for as long as it is the
        // result.
        ip->resultString = text;
        ip->resultOwnership = ownership;
    }
    // The new text is installed first, so the old one may have been its source.
    if (oldText != ip->resultString) QelReleaseBlock(oldText, oldOwnership);
    if (oldValue) QelReleaseValueHold(oldValue);
}

void Qel_ResetResult(Qel_Interp *interp) {
    Interp *ip = QelAsInterp(interp);
    releaseResult(ip);
    ip->resultString = ip->resultBuffer;
    ip->resultBuffer[0] = '\0';
    // With these flags cleared, the next error starts a fresh errorInfo instead of adding to the
    // last one.
    ip->stateFlags &= ~(QEL_ERROR_IN_PROGRESS | QEL_ERROR_LOGGED | QEL_ERROR_CODE_SET);
}

void Qel_AppendResult(Qel_Interp *interp, ...) {
    Interp *ip = QelAsInterp(interp);
    va_list args;
    va_start(args, interp);
    // The arguments are walked twice, first to add up their lengths so the buffer grows at most
    // once, then to copy. The list must end with a null pointer.
    size_t total = 0;
    while (const char *part = va_arg(args, const char *)) total += std::strlen(part);
    va_end(args);
    if (!appendBufferIntact(ip) || ip->appendLength + total >= static_cast<size_t>(ip->appendCapacity)) {
        if (!prepareAppendBuffer(ip, total)) return;
    }
    va_start(args, interp);
    while (const char *part = va_arg(args, const char *)) {
        size_t length = std::strlen(part);
        // Each part brings its NUL, which the next part overwrites, so the buffer is terminated
        // after every step.
        std::memcpy(ip->appendBuffer + ip->appendLength, part, length + 1);
        ip->appendLength += static_cast<int>(length);
    }
    va_end(args);
}

void Qel_AppendElement(Qel_Interp *interp, const char *element) {
    Interp *ip = QelAsInterp(interp);
    int flags;
    // The scan also fills flags, which the conversion below needs, so it must run first. The extra
    // byte leaves room for a separating space.
    size_t size = QelElementRoom(element, &flags) + 1;
    if (!appendBufferIntact(ip) ||
        ip->appendLength + size >= static_cast<size_t>(ip->appendCapacity)) {
        if (!prepareAppendBuffer(ip, size)) return;
    }
    char *end = ip->appendBuffer + ip->appendLength;
    if (QelNeedSpace(ip->appendBuffer, end)) {
        *end++ = ' ';
        ip->appendLength++;
    }
    ip->appendLength += Qel_ConvertElement(element, end, flags);
}

void Qel_AddErrorInfo(Qel_Interp *interp, const char *message) {
    QelAddErrorInfoBytes(QelAsInterp(interp), message, std::strlen(message));
}

void QelAddErrorInfoBytes(Interp *ip, const char *message, size_t length) {
    Qel_Interp *interp = ip;
    LimitExemption exempt; // the trail of a reached limit must still reach the master
    // Only the first call for an error seeds errorInfo with the result; later calls just append
    // their message to it.
    if (!(ip->stateFlags & QEL_ERROR_IN_PROGRESS)) {
        ip->stateFlags |= QEL_ERROR_IN_PROGRESS;
        // Seeded with the whole message, NULs included.
        ip->variables.setValue(interp, "errorInfo", nullptr, QelGetResultValue(ip), QEL_VAR_GLOBAL);
        // An errorCode already set through Qel_SetErrorCode is kept; otherwise it becomes NONE, so
        // no code from an earlier error lingers.
        if (!(ip->stateFlags & QEL_ERROR_CODE_SET)) {
            ip->variables.set(interp, "errorCode", nullptr, "NONE", QEL_VAR_GLOBAL);
        }
    }
    constexpr int flags = QEL_VAR_GLOBAL | QEL_VAR_APPEND;
    // A message with NULs inside has to travel as a counted value. Any other is passed as a C
    // string, so a NUL must follow its last byte.
    if (std::memchr(message, '\0', length)) {
        ip->variables.setValue(interp, "errorInfo", nullptr, QelNewValue(message, length), flags);
    } else {
        ip->variables.set(interp, "errorInfo", nullptr, message, flags);
    }
}

void Qel_SetErrorCode(Qel_Interp *interp, ...) {
    Interp *ip = QelAsInterp(interp);
    LimitExemption exempt; // as for Qel_AddErrorInfo
    va_list args;
    va_start(args, interp);
    int flags = QEL_VAR_GLOBAL | QEL_VAR_LIST_ELEMENT;
    while (const char *element = va_arg(args, const char *)) {
        ip->variables.set(interp, "errorCode", nullptr, element, flags);
        // The first element replaces the old errorCode and the rest are appended, so "A" and "B"
        // give the list "A B".
        flags |= QEL_VAR_APPEND;
    }
    va_end(args);
    ip->stateFlags |= QEL_ERROR_CODE_SET;
}

int QelUpdateReturnInfo(Qel_Interp *interp) {
    Interp *ip = QelAsInterp(interp);
    int code = ip->returnCode;
    // The stored code is used up here, so a later return starts again from QEL_OK.
    ip->returnCode = QEL_OK;
    if (code == QEL_ERROR) {
        ip->variables.set(interp, "errorCode", nullptr,
                           ip->returnErrorCode ? ip->returnErrorCode : "NONE", QEL_VAR_GLOBAL);
        ip->stateFlags |= QEL_ERROR_CODE_SET;
        if (ip->returnErrorInfo) {
            ip->variables.set(interp, "errorInfo", nullptr, ip->returnErrorInfo, QEL_VAR_GLOBAL);
            // Marks the trace as started, so QelAddErrorInfoBytes appends to the supplied
            // errorInfo instead of seeding it again from the result.
            ip->stateFlags |= QEL_ERROR_IN_PROGRESS;
        }
    }
    return code;
}
