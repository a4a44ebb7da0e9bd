// The stand-alone program's application object: start-up in a fixed order (one running
// copy, the command line, the search for the instrument library, its product
// information, the host object that loads it) and shut-down.
#pragma once

#include <windows.h>

#include <string>

#include "engine/core/base/EngineRecords.h"
#include "host/CommandLineOptions.h"
#include "host/SingleInstance.h"
#include "platform/mfc/WinApp.h"

class CStandaloneHost;

// Caption of the box that refuses a library that is no usable instrument.
constexpr char kIncompatibleCaption[] = "VXI-powered Instrument";
// Registry key under HKLM that names an instrument library by program name (value "image").
constexpr char kInstrumentsKey[] = "SOFTWARE\\Korvel\\Instruments\\";

class CVexaRackApp : public CWinApp
{
public:
    CVexaRackApp();
    ~CVexaRackApp() override;

    // The arguments InitInstance reads (argv[0] is the program path); the strings must
    // outlive InitInstance.
    void SetCommandLine(int argc, const char* const* argv);

    BOOL InitInstance() override;
    int ExitInstance() override;

    // TRUE when another copy runs (after bringing its window forward).
    BOOL ActivatePreviousInstance();
    // The block's defaults, then the library's splash image and product information.
    void LoadProductInfo();

    const tProductInfo& GetProductInfo() const { return m_productInfo; }
    const char* GetLibraryPath() const { return m_libraryPath; }
    const std::string& GetLoadPath() const { return m_loadPath; }
    bool IsConfigOnly() const { return m_configOnly; }
    CStandaloneHost* GetHost() const { return m_host; }
    HBITMAP GetSplashImage() const { return m_splash; }
    const std::string& GetWindowTitle() const { return m_title; }

protected:
    // True when a kernel-streaming render device or an ASIO driver exists.
    virtual bool HasAudioDevice() const;

private:
    // The main window with the instrument's editor; audio starts.
    BOOL CreateMainWindow();
    void FindLibraryInRegistry();
    bool OfferBrowse();

    tProductInfo m_productInfo;
    HBITMAP m_splash = nullptr;
    char m_libraryPath[MAX_PATH] = {};
    // A library path given on the command line that does not fit a path: named in the
    // browse offer, never cut into another path.
    std::string m_refusedPath;
    std::string m_loadPath;
    std::string m_title;
    bool m_configOnly = false;
    bool m_oleInitialized = false;
    CStandaloneHost* m_host = nullptr;
    CSingleInstance m_instance;
    CCommandLineOptions m_options;
    int m_argc = 0;
    const char* const* m_argv = nullptr;
};
