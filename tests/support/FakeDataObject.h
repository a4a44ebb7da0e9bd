// A data object of the tests' own for drops: it offers global memory blocks by clipboard
// format, made from bytes the test builds by hand, as another program's drag would hand
// them over. Real drag loops cannot be driven without a desktop, so tests give such an
// object straight to a window's drop target.
#pragma once

#include <windows.h>

#include <ole2.h>
#include <shlobj.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

class CFakeDataObject : public IDataObject
{
public:
    CFakeDataObject() = default;
    virtual ~CFakeDataObject() = default;
    CFakeDataObject(const CFakeDataObject&) = delete;
    CFakeDataObject& operator=(const CFakeDataObject&) = delete;

    // Offers `bytes` in `format`; `blockSize` (when larger) makes the global block longer
    // than the bytes, as the system's allocations may be.
    void Offer(CLIPFORMAT format, const std::vector<uint8_t>& bytes, size_t blockSize = 0)
    {
        std::vector<uint8_t> block = bytes;
        if (blockSize > block.size())
            block.resize(blockSize, 0);
        m_blocks[format] = block;
    }
    int GetDataCalls() const { return m_getDataCalls; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
            *out = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The test owns the object on its stack; counts are kept only to be checked.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_refs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--m_refs); }
    int GetRefs() const { return m_refs; }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override
    {
        ++m_getDataCalls;
        const auto it = m_blocks.find(format->cfFormat);
        if (it == m_blocks.end() || (format->tymed & TYMED_HGLOBAL) == 0)
            return DV_E_FORMATETC;
        HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, it->second.empty() ? 1 : it->second.size());
        if (block == nullptr)
            return E_OUTOFMEMORY;
        void* to = ::GlobalLock(block);
        if (!it->second.empty())
            std::memcpy(to, it->second.data(), it->second.size());
        ::GlobalUnlock(block);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override
    {
        return m_blocks.count(format->cfFormat) != 0 && (format->tymed & TYMED_HGLOBAL) != 0 ? S_OK
                                                                                             : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override
    {
        out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override
    {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    std::map<CLIPFORMAT, std::vector<uint8_t>> m_blocks;
    int m_refs = 1;
    int m_getDataCalls = 0;
};

// The system's file-drop list (a DROPFILES header, then the names, each ended, and an
// empty name): narrow names, or wide ones.
inline std::vector<uint8_t> NarrowFileDrop(const std::vector<std::string>& names)
{
    std::vector<uint8_t> bytes(sizeof(DROPFILES), 0);
    DROPFILES header{};
    header.pFiles = sizeof(DROPFILES);
    std::memcpy(bytes.data(), &header, sizeof(header));
    for (const std::string& name : names)
        bytes.insert(bytes.end(), name.c_str(), name.c_str() + name.size() + 1);
    bytes.push_back(0);
    return bytes;
}

inline std::vector<uint8_t> WideFileDrop(const std::vector<std::wstring>& names)
{
    std::vector<uint8_t> bytes(sizeof(DROPFILES), 0);
    DROPFILES header{};
    header.pFiles = sizeof(DROPFILES);
    header.fWide = TRUE;
    std::memcpy(bytes.data(), &header, sizeof(header));
    for (const std::wstring& name : names) {
        const auto* raw = reinterpret_cast<const uint8_t*>(name.c_str());
        bytes.insert(bytes.end(), raw, raw + (name.size() + 1) * sizeof(wchar_t));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}
