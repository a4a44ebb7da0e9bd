// Drag and drop onto a window: COleDropTarget registers a window with the system's
// drag-and-drop and hands the drag's events to overridable members; COleDataObject
// wraps the dragged data for those members.
//
// Registering needs OLE on the calling thread (OleInitialize); the window that owns the
// drop target calls it when its host has not. Dragged data comes from another process as
// often as not: the members here hand over what the data object offers and check nothing
// of its contents.
#pragma once

#include <ole2.h>

#include "platform/mfc/Wnd.h"

using DROPEFFECT = DWORD;

class COleDataObject
{
public:
    COleDataObject() = default;
    ~COleDataObject() { Release(); }
    COleDataObject(const COleDataObject&) = delete;
    COleDataObject& operator=(const COleDataObject&) = delete;

    // Wraps a data object; with autoRelease the wrapper releases it when done.
    void Attach(IDataObject* data, BOOL autoRelease = TRUE);
    IDataObject* Detach();
    void Release();
    IDataObject* GetIDataObject() const { return m_data; }

    // Whether the data is offered in the format (in global memory unless `format` says
    // otherwise).
    BOOL IsDataAvailable(CLIPFORMAT format, FORMATETC* formatEtc = nullptr) const;
    // The data in the format as a global memory block the caller frees with GlobalFree;
    // null when it is not offered in global memory.
    HGLOBAL GetGlobalData(CLIPFORMAT format, FORMATETC* formatEtc = nullptr) const;
    // The data in the format; the caller releases the medium (ReleaseStgMedium).
    BOOL GetData(CLIPFORMAT format, STGMEDIUM* medium, FORMATETC* formatEtc = nullptr) const;

private:
    IDataObject* m_data = nullptr;
    bool m_autoRelease = false;
};

class COleDropTarget
{
public:
    COleDropTarget();
    virtual ~COleDropTarget();
    COleDropTarget(const COleDropTarget&) = delete;
    COleDropTarget& operator=(const COleDropTarget&) = delete;

    // Makes `wnd` a drop target; false when the system refuses (no OLE on the thread, or
    // the window is registered already).
    BOOL Register(CWnd* wnd);
    void Revoke();
    CWnd* GetRegisteredWindow() const { return m_wnd; }

    // The events of a drag over the registered window; points are in its client
    // coordinates and keyState holds MK_CONTROL, MK_SHIFT and the buttons. Enter answers
    // what Over answers unless overridden; the defaults refuse the drop.
    virtual DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point);
    virtual DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point);
    virtual void OnDragLeave(CWnd* wnd);
    virtual BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point);

    // The system's interface of this target, for tests that play a drag without the
    // system's drag loop.
    IDropTarget* GetInterface();

private:
    class CDropTargetImpl;
    CDropTargetImpl* m_impl;
    CWnd* m_wnd = nullptr;
};
