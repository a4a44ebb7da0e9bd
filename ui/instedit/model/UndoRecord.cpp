#include "ui/instedit/model/UndoRecord.h"

#include <cstdio>

#include "ui/instedit/model/EditModel.h"

CUndoRecord::CUndoRecord(CEditModel* owner) : model(owner)
{
    for (int i = 0; i < 8; ++i) {
        controllers[i] = kNoController;
        controllerValues[i] = 0;
    }
    snprintf(name, sizeof(name), "%s", "Uninitialized");
}

// Every inverse is taken before any record of the chain is written: records of one
// gesture may save the same fields (a loop drag saves the loop twice), and an inverse
// taken after an earlier record was written would hold the undone values, so redoing
// would put those back.
std::unique_ptr<CUndoRecord> CUndoRecord::ApplyChain() const
{
    std::unique_ptr<CUndoRecord> inverse;
    std::unique_ptr<CUndoRecord>* link = &inverse;
    for (const CUndoRecord* r = this; r; r = r->next.get()) {
        model->RestoreRecordState(*r);
        *link = model->MakeUndoRecord(r->paramId);
        link = &(*link)->next;
    }
    for (const CUndoRecord* r = this; r; r = r->next.get())
        model->WriteRecordValues(*r);
    return inverse;
}

const CUndoRecord* CUndoRecord::FindInChain(int id) const
{
    for (const CUndoRecord* r = this; r; r = r->next.get())
        if (r->paramId == id)
            return r;
    return nullptr;
}
