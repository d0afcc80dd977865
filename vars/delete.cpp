// Destroying arrays and whole variable tables (a procedure's frame when it returns,
// its slots and its table, and the global table when the interpreter goes). Unset traces run on the way, and may
// do anything, so no cursor is kept across a trace call.
#include "vars/arraysearch.h"
#include "vars/trace.h"
#include "vars/var.h"
#include "vars/vars.h"

#include <vector>

void QelDestroyArray(Interp *ip, const char *arrayName, VarRecord *array, int flags) {
    QelDropSearches(array);
    ElementTable *table = array->elements;
    array->elements = nullptr;
    array->flags = (array->flags & ~VARIABLE_IS_ARRAY) | VARIABLE_UNDEFINED;
    table->array = nullptr;

    // Nothing can reach the table by name now, only single elements through links.
    // Holding every element first means no trace can free one or take its entry out,
    // so the cursor below stays valid.
    Qel_HashCursor cursor;
    for (Qel_HashEntry *entry = Qel_FirstHashEntry(&table->elements, &cursor); entry;
         entry = Qel_NextHashEntry(&cursor)) {
        QelVarOf(entry)->holdCount++;
    }
    for (Qel_HashEntry *entry = Qel_FirstHashEntry(&table->elements, &cursor); entry;
         entry = Qel_NextHashEntry(&cursor)) {
        VarRecord *element = QelVarOf(entry);
        QelDropValue(ip, element);
        element->entry = nullptr;
        element->flags =
            VARIABLE_UNDEFINED | VARIABLE_IN_ARRAY | (element->flags & VARIABLE_TRACED);
        if (element->traces) {
            QelRunVarTraces(ip, nullptr, element, arrayName, entry->key.string, flags);
            QelFreeTraces(ip, element);
        }
        // A link may keep the element alive, out of any table.
        if (--element->holdCount == 0) QelFreeVariable(element);
    }
    Qel_DeleteHashTable(&table->elements);
    QelFree(table);
}

namespace {

// Deletes a variable whose deletion calls nothing: a link, a scalar, or an
// undefined record, all untraced.
void deleteQuietly(Interp *ip, Qel_HashTable *table, VarRecord *var) {
    if (var->flags & VARIABLE_IS_LINK) {
        VarRecord *target = var->target;
        var->target = nullptr;
        // A target still in this table is deleted when the walk reaches it.
        if (target->entry && target->entry->table == table) {
            target->holdCount--;
        } else {
            QelReleaseTarget(ip, target);
        }
    } else {
        QelDropValue(ip, var);
    }
    QelDeleteVarEntry(ip, var->entry);
    var->entry = nullptr;
    var->flags = VARIABLE_UNDEFINED;
    if (var->holdCount == 0) QelFreeVariable(var);
}

// Deletes a held variable with traces or elements. Its name stays valid while its
// traces run; they may define and trace it again, which is undone the same way.
void deleteTraced(Interp *ip, VarRecord *var, int flags) {
    const char *name = var->entry->key.string;
    while (!(var->flags & VARIABLE_UNDEFINED) || var->traces)
        QelUnsetRecord(ip, nullptr, var, name, nullptr, flags);
    QelDeleteVarEntry(ip, var->entry);
    var->entry = nullptr;
    if (--var->holdCount == 0) QelFreeVariable(var);
}

// True when no variable of the table has traces, elements, a link or a hold: deleting
// them then calls nothing and no record outlives the table. The buckets are read
// directly, as the caller frees records between the walks.
bool allQuiet(const Qel_HashTable *table) {
    for (int i = 0; i < table->bucketCount; i++) {
        for (Qel_HashEntry *entry = table->bucketArray[i]; entry; entry = entry->chainNext) {
            const VarRecord *var = QelVarOf(entry);
            if (var->traces || var->holdCount ||
                (var->flags & (VARIABLE_IS_ARRAY | VARIABLE_IS_LINK)))
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" void QelDeleteVars(Qel_Interp *interp, Qel_HashTable *table) {
    Interp *ip = QelAsInterp(interp);
    int flags = QEL_TRACE_ON_UNSET;
    if (table == &ip->globalVars) {
        flags |= QEL_VAR_GLOBAL | QEL_TRACE_INTERP_GONE;
        ip->globalVarsEpoch++;
    }

    // The common case, a frame of plain locals: free the records, and their entries
    // with the table, without taking each entry out first.
    if (allQuiet(table)) {
        for (int i = 0; i < table->bucketCount; i++) {
            for (Qel_HashEntry *entry = table->bucketArray[i]; entry; entry = entry->chainNext) {
                QelDropValue(ip, QelVarOf(entry));
                QelFreeVariable(QelVarOf(entry));
            }
        }
        Qel_DeleteHashTable(table);
        return;
    }

    // Quiet variables go during the walk over the table; those whose deletion calls
    // traces are held and deleted after it. Traces may create variables in the table
    // meanwhile, so repeat until it is empty.
    std::vector<VarRecord *> traced;
    while (table->entryCount > 0) {
        Qel_HashCursor cursor;
        for (Qel_HashEntry *entry = Qel_FirstHashEntry(table, &cursor); entry;
             entry = Qel_NextHashEntry(&cursor)) {
            VarRecord *var = QelVarOf(entry);
            if (var->traces || (var->flags & VARIABLE_IS_ARRAY)) {
                var->holdCount++;
                traced.push_back(var);
            } else {
                deleteQuietly(ip, table, var);
            }
        }
        for (VarRecord *var : traced) deleteTraced(ip, var, flags);
        traced.clear();
    }
    Qel_DeleteHashTable(table);
}

void QelDeleteFrameVars(Interp *ip, ProcFrame *frame) {
    for (int i = 0; i < frame->slots.count; i++) {
        VarRecord *var = QelSlotRecord(frame, i);
        if (var->flags & VARIABLE_IS_LINK) {
            VarRecord *target = var->target;
            var->flags = VARIABLE_UNDEFINED | VARIABLE_SLOT;
            // A target among the frame's other locals is deleted with them.
            if (target->entry && frame->varTable && target->entry->table == frame->varTable) {
                target->holdCount--;
            } else {
                QelReleaseTarget(ip, target);
            }
        } else if (var->traces || (var->flags & VARIABLE_IS_ARRAY)) {
            while (!(var->flags & VARIABLE_UNDEFINED) || var->traces)
                QelUnsetRecord(ip, nullptr, var, frame->slots.names[i], nullptr, QEL_TRACE_ON_UNSET);
        } else {
            QelDropValue(ip, var);
        }
    }
    if (Qel_HashTable *table = frame->varTable) {
        QelDeleteVars(ip, table);
        QelFree(table);
        frame->varTable = nullptr;
    }
}
