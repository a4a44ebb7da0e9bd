// The UI state's lookups answered by an engine client's instrument list: whether the
// current instrument of a restored state is a loaded file instrument, and whether a
// stack member of the rack's entries is loaded in the stack on port 0.
#pragma once

#include "ui/window/EditorUiState.h"
#include "ui/window/base/RackState.h"

class CInstrumentList;

class CInstrumentListLookup : public IEditorInstrumentLookup, public IRackMemberLookup
{
public:
    explicit CInstrumentListLookup(CInstrumentList* list) : m_list(list) {}
    virtual ~CInstrumentListLookup() = default;

    bool IsFileInstrumentLoaded(const uint8_t* id) override;
    bool IsStackMemberLoaded(int channel, const uint8_t* id) override;

private:
    CInstrumentList* m_list;
};
