/*
 * Loads a DLL from a given folder and passes three launch calls on to it. Each call looks up its
 * entry by name when it is made and returns false if the DLL or the entry is missing, so a failed
 * load needs no separate check.
 */
#include "fx/convolution/model/TessaroLibrary.h"

namespace {

using PFN_EDIT_BANK = void(__cdecl*)(const char* bankPath, char* result);
using PFN_EDIT_CONTEXT = void(__cdecl*)(const char* iisPath, _tagIISFile_* image, char* result,
                                        const char* wavePath);
using PFN_ENCODE = void(__cdecl*)(const void* record, const char* target, _tagIISFile_* image,
                                  const char* instrumentPath);

// A null module gives a null entry. The type T must match the exported function, since the cast
// cannot check it.
template <typename T> T Entry(HMODULE module, const char* name)
{
    return module != nullptr ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                             : nullptr;
}

} // namespace

CTessaroLibrary::CTessaroLibrary(const std::string& folder)
{
    if (folder.empty())
        return;
    std::string path = folder;
    if (path.back() != '\\')
        path += '\\';
    // The length test below is strict to leave room for the terminating zero. The load flag makes
    // Windows search for the DLL's own dependencies in its folder first.
    path += kFileName;
    // A path that would not fit is refused rather than cut to a different file.
    if (path.size() < MAX_PATH)
        m_module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

CTessaroLibrary::~CTessaroLibrary()
{
    if (m_module != nullptr)
        FreeLibrary(m_module);
}

// True means that the entry was called, not that it succeeded; its answer is in result.
bool CTessaroLibrary::LaunchEditBank(const char* bankPath, char (&result)[kTessaroPathChars])
{
    const auto entry = Entry<PFN_EDIT_BANK>(m_module, "VPulseFXB_LaunchEditBank");
    if (entry == nullptr)
        return false;
    ZeroMemory(result, sizeof result);
    entry(bankPath, result);
    // Ends the text even if the entry filled the whole buffer.
    result[kTessaroPathChars - 1] = '\0';
    return true;
}

bool CTessaroLibrary::LaunchEditContext(const char* iisPath, _tagIISFile_* image,
                                        char (&result)[kTessaroPathChars], const char* wavePath)
{
    const auto entry = Entry<PFN_EDIT_CONTEXT>(m_module, "VPulseIIS_LaunchEditContext");
    if (entry == nullptr)
        return false;
    ZeroMemory(result, sizeof result);
    entry(iisPath, image, result, wavePath);
    result[kTessaroPathChars - 1] = '\0';
    return true;
}

bool CTessaroLibrary::LaunchEncode2Vxa(const void* record, const char* target, _tagIISFile_* image,
                                       const char* instrumentPath)
{
    const auto entry = Entry<PFN_ENCODE>(m_module, "VPulseIIS_LaunchEncode2Vxa");
    if (entry == nullptr)
        return false;
    // The entry returns nothing, so a failed encode still gives true.
    entry(record, target, image, instrumentPath);
    return true;
}
