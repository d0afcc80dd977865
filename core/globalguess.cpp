// Finding a global variable's record once for code that names it.
#include "core/globalguess.h"

VarHead *QelFindGlobal(Interp *ip, GlobalGuess *guess, const char *name) {
    Qel_HashEntry *entry = Qel_FindHashEntry(&ip->globalVars, name);
    if (!entry) return nullptr;
    *guess = {ip, ip->globalVarsEpoch, static_cast<VarHead *>(entry->value)};
    return guess->head;
}
