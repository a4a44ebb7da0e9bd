// The convolution file layer's optional configuration library: a separate DLL that
// manages the content search folders and writes the list files the layer reads. It is
// bound only inside the effect's own stand-alone products (by the file name of the
// module holding this code), so in this system's binaries it stays unbound and its
// three entries stay null; every caller copes with that.
#pragma once

#include <windows.h>
#include <cstdint>
#include <string>

class CMapsConfigLibrary
{
public:
    // The library's entries: plain functions, whose results the layer ignores.
    typedef int (*PFN_LAUNCH_CFG_DLG)();
    typedef int (*PFN_RESEARCH_DIRS)();
    typedef int (*PFN_ADD_DISCOVERED_DIR)(const char* folder, uint32_t lists, uint32_t option);

    CMapsConfigLibrary() = default;
    ~CMapsConfigLibrary();
    CMapsConfigLibrary(const CMapsConfigLibrary&) = delete;
    CMapsConfigLibrary& operator=(const CMapsConfigLibrary&) = delete;

    // Binds the library when the module holding this code is one of the effect's own
    // stand-alone products. vstFlavour chooses the folder setting and the file name. A
    // failed load is logged (VST flavour) or shown (the other flavour) once.
    void Bind(bool vstFlavour);
    // Frees the library; the entries become null.
    void Release();

    HMODULE Module() const { return m_module; }
    PFN_LAUNCH_CFG_DLG LaunchCfgDlg() const { return m_launchCfgDlg; }
    PFN_RESEARCH_DIRS ReSearchDirs() const { return m_reSearchDirs; }
    PFN_ADD_DISCOVERED_DIR AddDiscoveredDir() const { return m_addDiscoveredDir; }

    // The full path the library is loaded from in a flavour.
    static std::string LibraryPath(bool vstFlavour);
    // Appends text, unchanged and without a line end, to the layer's log file.
    static void WriteLayerLog(const char* text);
    static const char* LogPath() { return "c:\\VPVst.log"; }

    // Tests only: the module file name the gate looks at instead of this code's own;
    // null goes back to the real one.
    static void SetModuleNameForTesting(const char* name);

private:
    HMODULE m_module = nullptr;
    PFN_LAUNCH_CFG_DLG m_launchCfgDlg = nullptr;
    PFN_RESEARCH_DIRS m_reSearchDirs = nullptr;
    PFN_ADD_DISCOVERED_DIR m_addDiscoveredDir = nullptr;
};
