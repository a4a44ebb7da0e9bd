/*
 * Builds Windows paths to the built binaries and reads whole files through the Win32 file calls.
 */
#include "tests/support/TestFiles.h"

#include <windows.h>

#include <cstdlib>

std::string BinaryPath(const char* name)
{
    std::string folder;
    const char* bin = getenv("VXI_BIN_DIR");
    // A host path goes through Wine's drive Z: and its slashes are turned below: /a/bin becomes
    // Z:\a\bin.
    if (bin != nullptr && bin[0] == '/')
        folder = std::string("Z:") + bin;
    else if (bin != nullptr && bin[0] != 0)
        folder = bin;
    else {
        char module[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, module, MAX_PATH);
        folder = module;
        // Cuts the last separator and the program's name, since the return adds its own separator.
        folder.resize(folder.find_last_of("\\/"));
    }
    for (char& c : folder)
        if (c == '/')
            c = '\\';
    return folder + "\\" + name;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::vector<uint8_t> out;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return out;
    uint8_t buffer[65536];
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with zero bytes, which ends the loop.
    while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got > 0)
        out.insert(out.end(), buffer, buffer + got);
    CloseHandle(f);
    return out;
}

bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}
