/*
 * Serves global memory blocks to OLE through a data object and runs a drag with it. Blocks come in
 * through CacheGlobalData, which settles their format and passes them to the reference-counted
 * object; GetData answers with a fresh copy, so the stored block stays where it is. DoDragDrop
 * gives the object to the installed hook, or else enters the system's loop with a drop source on
 * its own stack. The destructor only gives up the owner's reference, so the blocks last until the
 * final outside holder releases the object or Empty is called.
 */
#include "platform/mfc/OleDataSource.h"

#include <shlobj.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

// Drags run on the user-interface thread; the hook is replaced only by tests.
AfxDragDropHook& Hook()
{
    // Built on first use, so it is ready even for a call made during static initialization.
    static AfxDragDropHook hook;
    return hook;
}

HGLOBAL CopyGlobal(HGLOBAL block)
{
    // GlobalSize gives the allocated size, which can exceed the size asked for, so a receiver
    // cannot take it as the exact length of the data.
    const SIZE_T size = ::GlobalSize(block);
    const void* from = ::GlobalLock(block);
    if (from == nullptr)
        return nullptr;
    HGLOBAL copy = ::GlobalAlloc(GMEM_MOVEABLE, size);
    void* to = copy != nullptr ? ::GlobalLock(copy) : nullptr;
    if (to != nullptr) {
        std::memcpy(to, from, size);
        ::GlobalUnlock(copy);
    } else if (copy != nullptr) {
        ::GlobalFree(copy);
        // A copy that cannot be locked is freed and becomes null, which leaves callers a single
        // failure value to test.
        copy = nullptr;
    }
    ::GlobalUnlock(block);
    return copy;
}

// The system's half of a drag's source: the loop asks it whether to go on and which
// cursor to show.
class CDropSource : public IDropSource
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropSource)) {
            *out = static_cast<IDropSource*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the stack of DoDragDrop, which outlasts the loop.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keyState) override
    {
        // Escape is tested first, so it cancels even when the buttons are released at the same
        // moment.
        if (escape)
            return DRAGDROP_S_CANCEL;
        // The drop comes once neither button is down. With only Ctrl held, keyState is 8, and 8 &
        // (1 | 2) is 0, so it drops; with the right button still down, 2 & 3 is 2 and the drag
        // goes on.
        if ((keyState & (MK_LBUTTON | MK_RBUTTON)) == 0)
            return DRAGDROP_S_DROP;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

} // namespace

// The data object: counted references, since the system and a drop target may hold it
// past the drag; the COleDataSource holds one of them.
class COleDataSource::CDataObjectImpl : public IDataObject
{
public:
    CDataObjectImpl() = default;
    virtual ~CDataObjectImpl() { Empty(); }
    CDataObjectImpl(const CDataObjectImpl&) = delete;
    CDataObjectImpl& operator=(const CDataObjectImpl&) = delete;

    // Takes ownership of the block. Entries are matched by clipboard format alone, so the list
    // holds at most one block per format, and one offered with a different aspect replaces the
    // earlier one.
    void Cache(const FORMATETC& format, HGLOBAL data)
    {
        for (tEntry& entry : m_entries) {
            if (entry.format.cfFormat == format.cfFormat) {
                ::GlobalFree(entry.data);
                entry = {format, data};
                return;
            }
        }
        m_entries.push_back({format, data});
    }
    void Empty()
    {
        for (tEntry& entry : m_entries)
            ::GlobalFree(entry.data);
        m_entries.clear();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
            *out = static_cast<IDataObject*>(this);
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

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        if (format == nullptr || medium == nullptr)
            return E_INVALIDARG;
        const tEntry* entry = Find(*format);
        if (entry == nullptr)
            return DV_E_FORMATETC;
        // The receiver frees what it gets, so it must be a copy: the stored block has to answer
        // later requests too.
        HGLOBAL copy = CopyGlobal(entry->data);
        if (copy == nullptr)
            return E_OUTOFMEMORY;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = copy;
        medium->pUnkForRelease = nullptr; // the caller's block
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override
    {
        if (format == nullptr)
            return E_INVALIDARG;
        return Find(*format) != nullptr ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override
    {
        // The data does not depend on a target device, so the answer is "same format" with the
        // device pointer cleared, as the interface requires.
        if (out != nullptr)
            out->ptd = nullptr;
        return DATA_S_SAMEFORMATETC;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        *out = nullptr;
        if (direction != DATADIR_GET)
            return E_NOTIMPL;
        std::vector<FORMATETC> formats;
        for (const tEntry& entry : m_entries)
            formats.push_back(entry.format);
        // The enumerator works on its own copy of the array, so the local vector may go when this
        // returns.
        return ::SHCreateStdEnumFmtEtc(static_cast<UINT>(formats.size()), formats.data(), out);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override
    {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    struct tEntry
    {
        FORMATETC format;
        HGLOBAL data;
    };
    // The entry of the format, when the medium asked for includes global memory.
    const tEntry* Find(const FORMATETC& format) const
    {
        // tymed is a set of bits: a request for global memory or a stream (1 | 4 = 5) passes, one
        // for a stream alone (4) does not.
        if ((format.tymed & TYMED_HGLOBAL) == 0)
            return nullptr;
        for (const tEntry& entry : m_entries) {
            if (entry.format.cfFormat == format.cfFormat && entry.format.dwAspect == format.dwAspect)
                return &entry;
        }
        return nullptr;
    }

    // Starts at one for the owning COleDataSource, whose destructor releases it.
    LONG m_refs = 1;
    std::vector<tEntry> m_entries;
};

AfxDragDropHook AfxSetDragDropHook(AfxDragDropHook hook)
{
    // The old hook is handed back so that the caller can install it again afterwards.
    return std::exchange(Hook(), std::move(hook));
}

COleDataSource::COleDataSource() : m_impl(new CDataObjectImpl) {}

COleDataSource::~COleDataSource()
{
    m_impl->Release();
}

void COleDataSource::CacheGlobalData(CLIPFORMAT format, HGLOBAL data, const FORMATETC* formatEtc)
{
    FORMATETC etc{};
    if (formatEtc != nullptr) {
        etc = *formatEtc;
    } else {
        etc.dwAspect = DVASPECT_CONTENT;
        // An index of -1 stands for the whole of the data.
        etc.lindex = -1;
    }
    // These are set after the copy and win over whatever formatEtc holds; only its aspect and
    // index are kept. The device pointer is cleared so that no entry refers to memory the caller
    // owns.
    etc.cfFormat = format;
    etc.tymed = TYMED_HGLOBAL;
    etc.ptd = nullptr;
    m_impl->Cache(etc, data);
}

void COleDataSource::Empty()
{
    // The blocks are freed even while others hold the data object; their next request gets
    // DV_E_FORMATETC.
    m_impl->Empty();
}

IDataObject* COleDataSource::GetInterface()
{
    // No reference is added: a caller that keeps the pointer beyond the source's life must call
    // AddRef itself.
    return m_impl;
}

DROPEFFECT COleDataSource::DoDragDrop(DWORD allowed)
{
    if (Hook())
        return Hook()(m_impl, allowed);
    CDropSource source;
    DWORD effect = DROPEFFECT_NONE;
    const HRESULT hr = ::DoDragDrop(m_impl, &source, allowed, &effect);
    // Cancelling also returns a success code, so the test is for DRAGDROP_S_DROP itself and not
    // for SUCCEEDED; the effect counts only after a real drop.
    return hr == DRAGDROP_S_DROP ? effect : DROPEFFECT_NONE;
}
