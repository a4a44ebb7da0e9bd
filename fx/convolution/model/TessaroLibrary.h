// The outside impulse-set editing library: loaded for one use, one entry called, then
// released. It is loaded by its full path from the effect's own folder, never through
// the library search path, so a file of that name planted in the current folder or on
// the path is not picked up.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

struct _tagIISFile_;

constexpr int kTessaroPathChars = 260;
// The encoder keeps the instrument path in a buffer of this many bytes.
constexpr size_t kTessaroInstrumentChars = 244;

class CTessaroLibrary
{
public:
    explicit CTessaroLibrary(const std::string& folder);
    ~CTessaroLibrary();
    CTessaroLibrary(const CTessaroLibrary&) = delete;
    CTessaroLibrary& operator=(const CTessaroLibrary&) = delete;

    bool IsLoaded() const { return m_module != nullptr; }
    // Each call answers false, and calls nothing, when the library or its entry is
    // missing. The result buffer receives the path of the file the library wrote (or
    // stays empty); it is terminated within its size whatever the library left there.
    bool LaunchEditBank(const char* bankPath, char (&result)[kTessaroPathChars]);
    bool LaunchEditContext(const char* iisPath, _tagIISFile_* image, char (&result)[kTessaroPathChars],
                           const char* wavePath);
    // Encodes a state record and a set into the instrument file (target: the set's path,
    // or null to encode `image`).
    bool LaunchEncode2Vxa(const void* record, const char* target, _tagIISFile_* image,
                          const char* instrumentPath);

    static constexpr const char* kFileName = "Tessaro.dll";

private:
    HMODULE m_module = nullptr;
};
