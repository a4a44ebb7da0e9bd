/*
 * Loads a helper DLL from the configured install folder and hands out its three entry points.
 * Binding first drops an earlier library, then checks the name of the module containing this code,
 * and only then builds the path and loads. When the gate refuses, nothing is loaded or reported;
 * when the load fails, one flavour shows a message and the other writes a log line. In both cases
 * the entries stay null.
 */
#include "fx/convolution/files/MapsConfigLibrary.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "utils/MessageBox.h"
#include "utils/Settings.h"

namespace {
constexpr DWORD kPathMax = 260;
constexpr int kSettingInstallDirectory = 19;
constexpr int kSettingVstInstallDirectory = 184;

// The effect's own stand-alone products, the only modules that bind the library. None
// of them is the name of a binary this system ships.
const char* const kStandAloneProducts[5] = {"VexaPulse.exe", "VexaPulse.dll", "VexaPulseVST.dll",
                                            "VexaPulse.dpm", "VexaPulseFX.dll"};

std::string g_moduleNameForTesting;

std::string OwnModuleName()
{
    if (!g_moduleNameForTesting.empty())
        return g_moduleNameForTesting;
    // Looking the module up by the address of a function in it finds the DLL that holds this code,
    // not the program that loaded it. The reference count is left alone, so no FreeLibrary is
    // owed.
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&OwnModuleName), &self))
        return std::string();
    char name[kPathMax + 1] = {};
    const DWORD length = GetModuleFileNameA(self, name, kPathMax);
    return std::string(name, length < kPathMax ? length : kPathMax);
}

bool IsStandAloneProduct(const std::string& moduleName)
{
    for (const char* product : kStandAloneProducts)
        if (moduleName.find(product) != std::string::npos)
            return true;
    return false;
}

template <typename T> T LibraryEntry(HMODULE module, const char* name)
{
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
} // namespace

CMapsConfigLibrary::~CMapsConfigLibrary()
{
    Release();
}

std::string CMapsConfigLibrary::LibraryPath(bool vstFlavour)
{
    std::vector<char> folder(kPathMax + 1, '\0');
    DWORD size = kPathMax;
    // A setting that cannot be read leaves an empty folder, so the path is then just a backslash
    // and the file name.
    if (!ReadSetting(vstFlavour ? kSettingVstInstallDirectory : kSettingInstallDirectory, folder.data(),
                     &size))
        folder[0] = '\0';
    return std::string(folder.data(), strnlen(folder.data(), kPathMax)) +
           (vstFlavour ? "\\VPulseMgrVST.dll" : "\\VPulseMgr.dll");
}

void CMapsConfigLibrary::Bind(bool vstFlavour)
{
    // Releasing first means a refused or failed rebind cannot leave entries of the earlier library
    // behind.
    Release();
    if (!IsStandAloneProduct(OwnModuleName()))
        return;
    const std::string path = LibraryPath(vstFlavour);
    // A path that would not fit is refused rather than cut to a different file.
    m_module = path.size() < MAX_PATH ? LoadLibraryA(path.c_str()) : nullptr;
    if (m_module) {
        // Each entry is looked up separately and may be null although the library loaded, so
        // callers test the one they use.
        m_launchCfgDlg = LibraryEntry<PFN_LAUNCH_CFG_DLG>(m_module, "VPulseCfg_LaunchCfgDlg");
        m_addDiscoveredDir = LibraryEntry<PFN_ADD_DISCOVERED_DIR>(m_module, "VPulseCfg_AddDiscoveredDir");
        m_reSearchDirs = LibraryEntry<PFN_RESEARCH_DIRS>(m_module, "VPulseCfg_ReSearchDirs");
        return;
    }
    if (!vstFlavour) {
        ShowMessageBox("Cannot connect to 'VPULSE_CFG_DLL'", "Warning", MB_OK);
        return;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    // The fixed text and the time stamp take about 65 characters, so 128 spare bytes hold them
    // with any path.
    std::vector<char> text(path.size() + 128, '\0');
    snprintf(text.data(), text.size(),
             "%04d-%02d-%02d %02d::%02d::%02d: CMapsFileIO_Master : Can't Load Library <%s>", now.wYear,
             now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, path.c_str());
    WriteLayerLog(text.data());
}

void CMapsConfigLibrary::Release()
{
    // The entries go before the library does, so none is left pointing into unloaded code.
    m_launchCfgDlg = nullptr;
    m_reSearchDirs = nullptr;
    m_addDiscoveredDir = nullptr;
    if (m_module)
        FreeLibrary(m_module);
    m_module = nullptr;
}

void CMapsConfigLibrary::WriteLayerLog(const char* text)
{
    FILE* file = fopen(LogPath(), "ab");
    if (!file)
        return;
    fwrite(text, 1, strlen(text), file);
    fclose(file);
}

void CMapsConfigLibrary::SetModuleNameForTesting(const char* name)
{
    g_moduleNameForTesting = name ? name : "";
}
