/*
 * Wraps dragged data and routes OLE's drop-target calls to overridable handlers. OLE calls
 * CDropTargetImpl, which keeps the data object from DragEnter until the leave or drop, turns
 * screen points into client points and calls the owning COleDropTarget while that has a window.
 * When the owner goes it revokes the registration, detaches itself and then releases its
 * reference, so a late call from another holder finds no owner. The base handlers refuse
 * everything, so a target has to override both OnDragOver and OnDrop to accept a drop.
 */
#include "platform/mfc/OleDrop.h"

#include <cstring>
#include <utility>

namespace {

FORMATETC GlobalFormat(CLIPFORMAT format, const FORMATETC* given)
{
    // A given description is used whole; the separate format argument then plays no part.
    if (given != nullptr)
        return *given;
    FORMATETC etc{};
    etc.cfFormat = format;
    etc.dwAspect = DVASPECT_CONTENT;
    etc.lindex = -1;
    etc.tymed = TYMED_HGLOBAL;
    return etc;
}

} // namespace

// ---- COleDataObject -------------------------------------------------------------------

void COleDataObject::Attach(IDataObject* data, BOOL autoRelease)
{
    // Lets go of the previous object first. With autoRelease the wrapper takes over a reference
    // and adds none, so a caller that only borrowed the pointer calls AddRef beforehand, as
    // DragEnter and Drop do.
    Release();
    m_data = data;
    m_autoRelease = autoRelease != FALSE;
}

IDataObject* COleDataObject::Detach()
{
    // The object is not released here: a reference the wrapper owned passes to the caller.
    m_autoRelease = false;
    return std::exchange(m_data, nullptr);
}

void COleDataObject::Release()
{
    // The member is emptied before the call out, so code that runs during the release finds the
    // wrapper already empty, and a second Release does nothing.
    IDataObject* data = std::exchange(m_data, nullptr);
    if (data != nullptr && m_autoRelease)
        data->Release();
    m_autoRelease = false;
}

BOOL COleDataObject::IsDataAvailable(CLIPFORMAT format, FORMATETC* formatEtc) const
{
    if (m_data == nullptr)
        return FALSE;
    FORMATETC etc = GlobalFormat(format, formatEtc);
    // Only S_OK counts as available; another success code such as S_FALSE is a no.
    return m_data->QueryGetData(&etc) == S_OK ? TRUE : FALSE;
}

BOOL COleDataObject::GetData(CLIPFORMAT format, STGMEDIUM* medium, FORMATETC* formatEtc) const
{
    if (m_data == nullptr || medium == nullptr)
        return FALSE;
    FORMATETC etc = GlobalFormat(format, formatEtc);
    // Zeroed so that a failed request leaves an empty medium rather than stale handles.
    std::memset(medium, 0, sizeof(*medium));
    return m_data->GetData(&etc, medium) == S_OK ? TRUE : FALSE;
}

HGLOBAL COleDataObject::GetGlobalData(CLIPFORMAT format, FORMATETC* formatEtc) const
{
    STGMEDIUM medium{};
    if (!GetData(format, &medium, formatEtc))
        return nullptr;
    // An answer in another medium, such as a stream, is released here because the caller can only
    // take a global block.
    if (medium.tymed != TYMED_HGLOBAL || medium.hGlobal == nullptr) {
        ::ReleaseStgMedium(&medium);
        return nullptr;
    }
    // By OLE's rule a null pUnkForRelease means the receiver owns the handle, so it can be passed
    // on without copying.
    if (medium.pUnkForRelease == nullptr)
        return medium.hGlobal; // the caller's now
    // The block stays the source's: hand out a copy of it.
    HGLOBAL copy = nullptr;
    // The copy is made before ReleaseStgMedium, after which the source may free its block.
    const SIZE_T size = ::GlobalSize(medium.hGlobal);
    const void* from = ::GlobalLock(medium.hGlobal);
    if (from != nullptr) {
        copy = ::GlobalAlloc(GMEM_MOVEABLE, size);
        void* to = copy != nullptr ? ::GlobalLock(copy) : nullptr;
        if (to != nullptr) {
            std::memcpy(to, from, size);
            ::GlobalUnlock(copy);
        }
        ::GlobalUnlock(medium.hGlobal);
    }
    ::ReleaseStgMedium(&medium);
    return copy;
}

// ---- COleDropTarget -------------------------------------------------------------------

// The system's view of the target, counted by its references: the owning COleDropTarget
// holds one and lets go of it (and of the target) when it goes, and a drop in progress
// holds one, so that a drop whose handler ends the target's window (a load that pumps
// messages while the editor closes) returns through an object that still exists and
// touches the target no more.
class COleDropTarget::CDropTargetImpl : public IDropTarget
{
public:
    // The owner is a plain back pointer without a count; Detach clears it before the owner is
    // gone.
    explicit CDropTargetImpl(COleDropTarget* owner) : m_owner(owner) {}
    virtual ~CDropTargetImpl() { m_data.Release(); }
    // The owner is going: nothing reaches it from here on.
    void Detach() { m_owner = nullptr; }
    CDropTargetImpl(const CDropTargetImpl&) = delete;
    CDropTargetImpl& operator=(const CDropTargetImpl&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
            *out = static_cast<IDropTarget*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&m_refs)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = ::InterlockedDecrement(&m_refs);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keyState, POINTL point,
                                        DWORD* effect) override
    {
        if (effect == nullptr)
            return E_INVALIDARG;
        // Drops data left from an earlier drag, should it have ended without a leave or a drop.
        m_data.Release();
        // OLE only lends the pointer for the call. The added reference is the one that m_data
        // gives back when it releases.
        if (data != nullptr)
            data->AddRef();
        m_data.Attach(data, TRUE);
        CWnd* wnd = m_owner != nullptr ? m_owner->m_wnd : nullptr;
        *effect = wnd != nullptr ? m_owner->OnDragEnter(wnd, &m_data, keyState, ClientPoint(point))
                                 : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keyState, POINTL point, DWORD* effect) override
    {
        if (effect == nullptr)
            return E_INVALIDARG;
        CWnd* wnd = m_owner != nullptr ? m_owner->m_wnd : nullptr;
        *effect = wnd != nullptr && m_data.GetIDataObject() != nullptr
                      ? m_owner->OnDragOver(wnd, &m_data, keyState, ClientPoint(point))
                      : DROPEFFECT_NONE;
        // A refusal is told through the effect; the call itself still succeeds.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override
    {
        if (m_owner != nullptr && m_owner->m_wnd != nullptr)
            m_owner->OnDragLeave(m_owner->m_wnd);
        m_data.Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override
    {
        if (effect == nullptr)
            return E_INVALIDARG;
        // The drop has its own wrapper, separate from m_data: if a handler pumps messages and
        // another drag enters, the data being dropped stays in place.
        COleDataObject dropped;
        if (data != nullptr)
            data->AddRef();
        dropped.Attach(data, TRUE);
        m_data.Release();
        CWnd* wnd = m_owner != nullptr ? m_owner->m_wnd : nullptr;
        *effect = DROPEFFECT_NONE;
        if (wnd == nullptr || data == nullptr)
            return S_OK;
        // Held while the handlers run: the owner may go meanwhile, this object not.
        AddRef();
        const CPoint at = ClientPoint(point);
        // Asks once more with the final position and keys, and passes that answer to OnDrop as the
        // effect to carry out.
        const DROPEFFECT wanted = m_owner->OnDragOver(wnd, &dropped, keyState, at);
        // OnDrop runs only if the effect is not DROPEFFECT_NONE. A refused drop ends as a leave,
        // since OLE sends no DragLeave after Drop and the window may still show drag feedback.
        // m_owner is read again for that because OnDrop may have destroyed the target, which sets
        // it to null.
        if (wanted != DROPEFFECT_NONE && m_owner->OnDrop(wnd, &dropped, wanted, at))
            *effect = wanted;
        else if (m_owner != nullptr && m_owner->m_wnd != nullptr)
            m_owner->OnDragLeave(m_owner->m_wnd);
        // This may be the last reference, so no member is used after it.
        Release();
        return S_OK;
    }

private:
    CPoint ClientPoint(POINTL point) const
    {
        POINT at{point.x, point.y};
        // Without an owner or window the point stays in screen coordinates.
        if (m_owner != nullptr && m_owner->m_wnd != nullptr)
            ::ScreenToClient(m_owner->m_wnd->m_hWnd, &at);
        return CPoint(at.x, at.y);
    }

    COleDropTarget* m_owner;
    // The first reference belongs to the owning COleDropTarget; the system adds its own on
    // registration.
    LONG m_refs = 1;
    COleDataObject m_data; // the data of the drag in progress
};

COleDropTarget::COleDropTarget() : m_impl(new CDropTargetImpl(this)) {}

COleDropTarget::~COleDropTarget()
{
    Revoke();
    m_impl->Detach();
    m_impl->Release();
}

BOOL COleDropTarget::Register(CWnd* wnd)
{
    // A target serves one window at a time: a second Register fails until Revoke has been called.
    if (wnd == nullptr || wnd->m_hWnd == nullptr || m_wnd != nullptr)
        return FALSE;
    if (FAILED(::RegisterDragDrop(wnd->m_hWnd, m_impl)))
        return FALSE;
    // Set only after success, so Revoke never ends a registration this target did not make.
    m_wnd = wnd;
    return TRUE;
}

void COleDropTarget::Revoke()
{
    // Cleared first, which makes a repeated Revoke harmless; a window without a handle has nothing
    // to revoke.
    CWnd* wnd = std::exchange(m_wnd, nullptr);
    if (wnd != nullptr && wnd->m_hWnd != nullptr)
        ::RevokeDragDrop(wnd->m_hWnd);
}

IDropTarget* COleDropTarget::GetInterface()
{
    // No reference is added for the caller.
    return m_impl;
}

DROPEFFECT COleDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point)
{
    return OnDragOver(wnd, data, keyState, point);
}

DROPEFFECT COleDropTarget::OnDragOver(CWnd*, COleDataObject*, DWORD, CPoint)
{
    // DROPEFFECT_NONE also keeps Drop from calling OnDrop.
    return DROPEFFECT_NONE;
}

void COleDropTarget::OnDragLeave(CWnd*) {}

BOOL COleDropTarget::OnDrop(CWnd*, COleDataObject*, DROPEFFECT, CPoint)
{
    return FALSE;
}
