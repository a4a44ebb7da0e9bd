#include "ui/toolkit/BitmapResLoader.h"

#include "platform/mfc/ModuleState.h"

#include <gdiplus.h>
#include <objidl.h>

#include <string>
#include <vector>

namespace {

// Larger loose files are not taken for pictures (the biggest built-in image is a few
// hundred kilobytes).
constexpr DWORD kMaxImageFileBytes = 32u * 1024u * 1024u;

// The resource module name, per binary: each library that carries the toolkit has its own.
std::wstring& ModuleName()
{
    static std::wstring name;
    return name;
}

bool IsRelativePath(const std::wstring& path)
{
    if (path.empty())
        return true;
    if (path[0] == L'\\' || path[0] == L'/')
        return false;
    return !(path.size() >= 2 && path[1] == L':');
}

bool FileExists(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The folder holding the resource module, without a trailing separator; empty when
// the module or its file name is unknown.
std::wstring ModuleFolder()
{
    const HMODULE module = GetResourceModule();
    if (module == nullptr)
        return {};
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        if (n < buffer.size()) {
            std::wstring file(buffer.data(), n);
            const size_t slash = file.find_last_of(L"\\/");
            return slash == std::wstring::npos ? std::wstring() : file.substr(0, slash);
        }
        if (buffer.size() >= 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

// The folder one level up ("folder\\.." canonicalised); a drive root stays itself.
std::wstring ParentFolder(const std::wstring& folder)
{
    const size_t slash = folder.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return folder;
    if (slash == 2 && folder[1] == L':')
        return folder.substr(0, 3);
    return folder.substr(0, slash);
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name)
{
    if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        return folder + name;
    return folder + L'\\' + name;
}

bool ReadWholeFile(const std::wstring& path, std::vector<BYTE>* out)
{
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size{};
    bool ok =
        ::GetFileSizeEx(file, &size) != FALSE && size.QuadPart > 0 && size.QuadPart <= kMaxImageFileBytes;
    if (ok) {
        out->resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        ok = ::ReadFile(file, out->data(), static_cast<DWORD>(out->size()), &read, nullptr) != FALSE &&
             read == out->size();
    }
    ::CloseHandle(file);
    return ok;
}

} // namespace

CBitmapLoader::~CBitmapLoader()
{
    delete m_image;
}

CBitmapResLoader::~CBitmapResLoader()
{
    Free();
}

void CBitmapResLoader::Free()
{
    // The bitmap holds the stream, and the stream owns the memory block: deleting the
    // bitmap releases both, once.
    delete m_image;
    m_image = nullptr;
    m_memory = nullptr;
}

bool CBitmapResLoader::MakeFromBytes(const void* data, DWORD size)
{
    Free();
    const HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, size);
    if (block == nullptr)
        return false;
    void* target = ::GlobalLock(block);
    if (target == nullptr) {
        ::GlobalFree(block);
        return false;
    }
    ::CopyMemory(target, data, size);
    ::GlobalUnlock(block);

    IStream* stream = nullptr;
    if (FAILED(::CreateStreamOnHGlobal(block, TRUE, &stream)) || stream == nullptr) {
        ::GlobalFree(block);
        return false;
    }
    m_memory = block;
    auto* bitmap = new Gdiplus::Bitmap(stream, FALSE);
    // The bitmap keeps its own reference to the stream while it needs it.
    stream->Release();
    if (bitmap->GetLastStatus() != Gdiplus::Ok) {
        delete bitmap;
        m_memory = nullptr;
        return false;
    }
    m_image = bitmap;
    return true;
}

bool CBitmapResLoader::LoadFromMemory(const void* data, DWORD size)
{
    if (data == nullptr || size == 0)
        return false;
    return MakeFromBytes(data, size);
}

bool CBitmapResLoader::LoadFromFile(LPCWSTR path, bool relative)
{
    if (path == nullptr || IS_INTRESOURCE(path))
        return false;
    const std::wstring name(path);
    // Candidates are full paths built from the module's folder: the process's current
    // directory is never changed, so other threads of the host are not disturbed.
    std::wstring found;
    if (relative && IsRelativePath(name)) {
        const std::wstring folder = ModuleFolder();
        if (!folder.empty()) {
            for (const std::wstring& candidate :
                 {JoinPath(folder, name), JoinPath(ParentFolder(folder), name)}) {
                if (FileExists(candidate)) {
                    found = candidate;
                    break;
                }
            }
        } else if (FileExists(name)) {
            found = name;
        }
    } else if (FileExists(name)) {
        found = name;
    }
    if (found.empty())
        return false;
    std::vector<BYTE> bytes;
    if (!ReadWholeFile(found, &bytes)) {
        Free();
        return false;
    }
    return MakeFromBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
}

bool CBitmapResLoader::Load(LPCWSTR name, LPCWSTR type, HMODULE module, bool relative)
{
    Free();
    if (name == nullptr)
        return false;
    if (!IS_INTRESOURCE(name) && LoadFromFile(name, relative))
        return true;
    const HRSRC resource = ::FindResourceW(module, name, type);
    if (resource == nullptr)
        return false;
    const DWORD size = ::SizeofResource(module, resource);
    if (size == 0)
        return false;
    const HGLOBAL loaded = ::LoadResource(module, resource);
    if (loaded == nullptr)
        return false;
    const void* data = ::LockResource(loaded);
    if (data == nullptr)
        return false;
    return MakeFromBytes(data, size);
}

bool CBitmapResLoader::LoadFromModule(LPCWSTR name, LPCWSTR type, bool relative)
{
    return Load(name, type, GetResourceModule(), relative);
}

void SetResourceModuleName(LPCWSTR name)
{
    ModuleName() = name != nullptr ? name : L"";
}

HMODULE GetResourceModule()
{
    const std::wstring name = ModuleName();
    // Unnamed: the resource module of the module state in force (this binary's own, or
    // the one an entry point put in force).
    if (name.empty())
        return AfxGetResourceHandle();
    return ::GetModuleHandleW(name.c_str());
}
