/*
 * Takes the program from launch to exit around one instrument library. InitInstance settles
 * m_libraryPath first, from the command line, then the registry, then a file dialog, and the later
 * steps depend on it: LoadProductInfo opens the library briefly for its splash image and names,
 * and the host object is then built on the same path. When InitInstance returns FALSE the program
 * ends, but ExitInstance still runs, so the early returns leave the host, the splash bitmap and
 * the instance claim for it to clean up.
 */
#include "host/VexaRackApp.h"

#include <commctrl.h>
#include <ole2.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/AllSheets.h"
#include "host/HostResources.h"
#include "host/HostStrings.h"
#include "host/MainFrame.h"
#include "host/SplashWnd.h"
#include "host/StandaloneHost.h"
#include "platform/mfc/FileDialog.h"
#include "platform/mfc/Wnd.h"
#include "utils/MessageBox.h"
#include "utils/Settings.h"

namespace {

constexpr char kDefaultProductName[] = "VexaRack VST Hosting Application";
constexpr char kDefaultMaker[] = "Korvel, Inc.";
constexpr char kAppTitle[] = "VexaRack";

bool IsExistingFile(const char* path)
{
    // An empty path is the normal state before the search has found something, so it counts as no
    // file.
    if (path == nullptr || path[0] == 0)
        return false;
    const DWORD attributes = GetFileAttributesA(path);
    // A folder has attributes too, so the directory bit is tested to keep a folder from passing as
    // a library.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Copies a path that fits (MAX_PATH less the terminator at most); a longer one leaves the
// buffer empty, since a cut path names another file.
bool CopyPath(char* dst, const std::string& src)
{
    // MAX_PATH is 260, so 259 characters plus the zero just fit and a path of 260 is refused.
    if (src.size() >= MAX_PATH) {
        dst[0] = 0;
        return false;
    }
    memcpy(dst, src.data(), src.size());
    dst[src.size()] = 0;
    return true;
}

// A fixed-size text field that need not be terminated.
std::string Field(const char* field, size_t size)
{
    // The scan stops at the first zero or at the field's end, so a field filled to its last byte
    // is read whole and never past it.
    return std::string(field, strnlen(field, size));
}

// The short name becomes part of the settings' registry paths: one plain key name only.
bool IsPlainKeyName(const std::string& name)
{
    // A separator would reach a deeper key: "A\B" would name key B inside A.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/") == std::string::npos;
}

typedef int(__cdecl* ProductInfoProc)(void* block4096);

} // namespace

CVexaRackApp::CVexaRackApp() : CWinApp(kAppTitle)
{
    // The record has no initializer of its own; zeroed, its text fields read as empty until
    // LoadProductInfo fills them.
    memset(&m_productInfo, 0, sizeof(m_productInfo));
}

CVexaRackApp::~CVexaRackApp()
{
    // ExitInstance normally ran; an application object that never started has nothing.
    delete m_host;
    m_host = nullptr;
    if (m_splash != nullptr)
        DeleteObject(m_splash);
}

void CVexaRackApp::SetCommandLine(int argc, const char* const* argv)
{
    m_argc = argc;
    m_argv = argv;
}

BOOL CVexaRackApp::ActivatePreviousInstance()
{
    // A successful claim makes this the running copy, and ExitInstance gives it up again.
    if (m_instance.Claim())
        return FALSE;
    CSingleInstance::ActivateStoredWindow();
    return TRUE;
}

BOOL CVexaRackApp::InitInstance()
{
    InitCommonControls();

    if (ActivatePreviousInstance())
        return FALSE;

    if (m_options.Parse(m_argc, m_argv) > 0) {
        // A path that fits is stored even when no such file exists, so that OfferBrowse can name
        // it; one that does not fit leaves m_libraryPath empty and is remembered in m_refusedPath
        // instead.
        if (m_options.HasOption("-p") && !CopyPath(m_libraryPath, m_options.GetOptionValue("-p")))
            m_refusedPath = m_options.GetOptionValue("-p");
        m_configOnly = m_options.HasOption("-config");
        if (m_options.HasOption("-load"))
            m_loadPath = m_options.GetOptionValue("-load");
        if (m_loadPath.size() >= MAX_PATH) {
            // Cut, it would name another file: nothing is loaded, and the user is told.
            ShowMessageBoxStr("This file is not loaded: its path is longer than 259 characters.\r\n\r\n" +
                                  m_loadPath,
                              m_pszAppName, MB_OK | MB_ICONEXCLAMATION);
            m_loadPath.clear();
        }
    }

    // The registry is asked only when the command line gave no existing file, so a working "-p"
    // path wins.
    if (!IsExistingFile(m_libraryPath))
        FindLibraryInRegistry();
    if (!IsExistingFile(m_libraryPath) && !OfferBrowse())
        return FALSE;
    // OfferBrowse only copies the chosen path, so the file is tested once more before anything
    // loads it.
    if (!IsExistingFile(m_libraryPath))
        return FALSE;

    // Needs the final library path, and must come before the settings key and the splash screen,
    // which use what it reads.
    LoadProductInfo();

    // The settings rows flagged as the product's live under the instrument's own key.
    const std::string shortName = Field(m_productInfo.szShortName, sizeof(m_productInfo.szShortName));
    // A short name "Abc" selects "Instruments\Abc"; an empty or unsuitable name leaves the
    // settings' product name as it was.
    if (IsPlainKeyName(shortName))
        SetSettingsProductName(("Instruments\\" + shortName).c_str());

    CSplashWnd::EnableSplashScreen(!m_configOnly);
    CSplashWnd::ShowSplashScreen(m_splash, nullptr);

    SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);

    m_host = new CStandaloneHost(m_libraryPath, m_loadPath.c_str());
    const tProductInfo* info = m_host->GetProductInfoPointer();
    // No product information means the host has no usable instrument. The host object stays in
    // m_host and ExitInstance destroys it.
    if (info == nullptr) {
        ShowMessageBoxStr(LoadHostString(IDS_NOT_COMPATIBLE), kIncompatibleCaption, MB_OK | MB_ICONSTOP);
        return FALSE;
    }
    // The host's record replaces the one LoadProductInfo read, so the window title and the
    // captions below come from the instrument as loaded.
    memcpy(&m_productInfo, info, sizeof(m_productInfo));
    m_title = Field(m_productInfo.szProductName, sizeof(m_productInfo.szProductName));

    // This check stands before the configuration branch, so "-config" also ends here when there is
    // no device.
    if (!HasAudioDevice()) {
        const std::string caption = Field(m_productInfo.szProductName, sizeof(m_productInfo.szProductName));
        ShowMessageBoxStr(LoadHostString(IDS_NO_AUDIO_INTERFACE), caption.c_str(), MB_OK | MB_ICONSTOP);
        return FALSE;
    }
    if (m_configOnly) {
        // Configuration only: the sheet, then the program ends without starting audio.
        CAllSheets::RunConfiguration(m_host, false, 0);
        m_host->Destroy();
        delete m_host;
        // Cleared because ExitInstance still runs after this FALSE and would otherwise destroy the
        // host a second time.
        m_host = nullptr;
        return FALSE;
    }
    return CreateMainWindow();
}

bool CVexaRackApp::HasAudioDevice() const
{
    // One device of either kind is enough; without a host the answer is false.
    return m_host != nullptr && (m_host->GetDeviceCount(kInterfaceKernelStreaming) > 0 ||
                                 m_host->GetDeviceCount(kInterfaceAsio) > 0);
}

BOOL CVexaRackApp::CreateMainWindow()
{
    // S_FALSE, meaning OLE was already initialized on this thread, also counts as success and also
    // needs its matching OleUninitialize, which ExitInstance makes only when this flag is set.
    m_oleInitialized = SUCCEEDED(OleInitialize(nullptr));
    auto* frame = new CMainFrame(m_host);
    if (!frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW)) {
        delete frame;
        return FALSE;
    }
    m_pMainWnd = frame;
    // Recorded so that a later copy can bring this window forward through ActivateStoredWindow.
    CSingleInstance::StoreWindow(frame->GetSafeHwnd());
    frame->ShowWindow(SW_SHOW);
    frame->UpdateWindow();
    frame->SetWindowText(m_title.c_str());
    CSplashWnd::HideSplashScreen();
    // Comes last, when the frame is visible, titled and no longer covered by the splash screen.
    frame->StartHost(true);
    return TRUE;
}

void CVexaRackApp::FindLibraryInRegistry()
{
    std::string program = m_options.GetProgramPath();
    if (program.empty()) {
        char path[MAX_PATH] = {};
        // A result equal to the buffer size means the path was cut, so it is not used; on failure
        // the buffer stays empty.
        if (GetModuleFileNameA(nullptr, path, MAX_PATH) < MAX_PATH)
            program = path;
    }
    const std::string key = kInstrumentsKey + ProgramBaseName(program);
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return;
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer and only learns type and size. The size counts bytes,
    // including the final zero when one was stored.
    if (RegQueryValueExA(handle, "image", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_SZ && size > 0 && size <= MAX_PATH) {
        // A stored text need not end with its zero: the buffer has room for one more.
        char path[MAX_PATH + 1] = {};
        if (RegQueryValueExA(handle, "image", nullptr, &type, reinterpret_cast<BYTE*>(path), &size) ==
                ERROR_SUCCESS &&
            size <= MAX_PATH) {
            // The size is at most 260 here, so this index stays inside the 261 bytes. A value of
            // 260 characters without a zero is then refused by CopyPath.
            path[size] = 0;
            CopyPath(m_libraryPath, path);
        }
    }
    RegCloseKey(handle);
}

bool CVexaRackApp::OfferBrowse()
{
    std::string text;
    // A path still held in m_libraryPath is named first, then the one that was too long; with
    // neither, the message says that there is no plug-in.
    const std::string named = m_libraryPath[0] != 0 ? std::string(m_libraryPath) : m_refusedPath;
    if (named.empty()) {
        text = LoadHostString(IDS_NO_PLUGIN);
    } else {
        // The extra 1024 bytes are for the message's own words; snprintf cuts a longer text
        // instead of running past the buffer.
        std::vector<char> formatted(named.size() + 1024);
        snprintf(formatted.data(), formatted.size(), LoadHostString(IDS_PLUGIN_NOT_FOUND).c_str(),
                 named.c_str());
        text = formatted.data();
    }
    if (ShowMessageBoxStr(text, m_pszAppName, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;

    // The window layer's dialog: its name field and its answer never hold more than a path.
    CFileDialog dialog(TRUE, "DLL", "*.dll", OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR,
                       "DLL Files (*.dll)|*.dll|All Files (*.*)|*.*||", AfxGetMainWnd());
    if (dialog.DoModal() != IDOK)
        return false;
    return CopyPath(m_libraryPath, dialog.GetPathName());
}

void CVexaRackApp::LoadProductInfo()
{
    memset(&m_productInfo, 0, sizeof(m_productInfo));
    // sizeof a literal array includes its final zero, so the default is copied with its
    // terminator.
    memcpy(m_productInfo.szProductName, kDefaultProductName, sizeof(kDefaultProductName));
    memcpy(m_productInfo.szManufacturer, kDefaultMaker, sizeof(kDefaultMaker));

    // The previous bitmap is freed first, so a repeated call does not leak it.
    if (m_splash != nullptr)
        DeleteObject(m_splash);
    m_splash = nullptr;
    // Resources and exports only: the library's code does not run from here.
    HMODULE library = LoadLibraryExA(m_libraryPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library != nullptr)
        m_splash = LoadBitmapA(library, "IDB_SPLASHSCREEN");
    // The host's own image stands in both when the library did not load and when it has no such
    // bitmap.
    if (m_splash == nullptr)
        m_splash = LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDB_SPLASH));
    // Without a library the default names set above remain.
    if (library == nullptr)
        return;
    FARPROC proc = GetProcAddress(library, "__productInfo");
    // The export is optional and may overwrite the defaults; its answer is ignored. The step
    // through a plain function pointer keeps compilers from warning about the cast between unlike
    // function types.
    if (proc != nullptr)
        reinterpret_cast<ProductInfoProc>(reinterpret_cast<void (*)()>(proc))(&m_productInfo);
    // The splash bitmap is a GDI object of its own, so it stays valid after the library is
    // unloaded.
    FreeLibrary(library);
}

int CVexaRackApp::ExitInstance()
{
    CSplashWnd::HideSplashScreen();
    m_instance.Release();
    if (m_splash != nullptr)
        DeleteObject(m_splash);
    // Cleared, as m_host is below, because the destructor frees whatever is still set.
    m_splash = nullptr;
    if (m_host != nullptr) {
        m_host->Destroy();
        delete m_host;
        m_host = nullptr;
    }
    // OLE is closed only after the host is gone, and only if CreateMainWindow opened it.
    if (m_oleInitialized)
        OleUninitialize();
    m_oleInitialized = false;
    return CWinApp::ExitInstance();
}
