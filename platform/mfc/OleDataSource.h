// COleDataSource: data a window offers to a drag. The source holds global memory
// blocks, one per clipboard format, and answers the system's requests for them with
// copies; DoDragDrop runs the system's drag loop with it until the mouse button is let
// go (drop) or Escape is pressed (cancel).
//
// A real drag loop needs the user's mouse: tests install a drag hook instead, which is
// given the data object and answers the effect, as a drop target would.
#pragma once

#include <ole2.h>

#include <functional>

#include "platform/mfc/OleDrop.h"

class COleDataSource
{
public:
    COleDataSource();
    virtual ~COleDataSource();
    COleDataSource(const COleDataSource&) = delete;
    COleDataSource& operator=(const COleDataSource&) = delete;

    // Offers the block in `format` (global memory unless `formatEtc` says otherwise);
    // the source owns the block from now on. A block of a format offered before
    // replaces it.
    void CacheGlobalData(CLIPFORMAT format, HGLOBAL data, const FORMATETC* formatEtc = nullptr);
    // Forgets every block.
    void Empty();

    // Runs the drag with the effects allowed; the effect the drop took, DROPEFFECT_NONE
    // when it was cancelled or refused.
    DROPEFFECT DoDragDrop(DWORD allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);

    // The system's view of the source's data, for tests and for the clipboard.
    IDataObject* GetInterface();

private:
    class CDataObjectImpl;
    CDataObjectImpl* m_impl;
};

// The function every drag is run with: (data, effects allowed) -> the effect taken.
using AfxDragDropHook = std::function<DROPEFFECT(IDataObject* data, DWORD allowed)>;
// Installs a hook and answers the one it replaces; an empty hook brings back the
// system's own drag loop.
AfxDragDropHook AfxSetDragDropHook(AfxDragDropHook hook);
