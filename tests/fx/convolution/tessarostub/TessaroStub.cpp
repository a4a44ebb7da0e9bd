// A stand-in for the outside impulse-set editing library: its entries log how they were
// called to the file named by VXI_TESSARO_LOG. The two editing entries answer the path in
// VXI_TESSARO_RESULT (nothing when it is unset), as the library answers the file it
// wrote; the encoder writes the state record it was given into the instrument file it
// was named (or, without one, into the file VXI_TESSARO_RESULT names), as the library
// writes the encoded preset into the instrument.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

void Record(const char* what, const char* path, const void* image, const char* wave)
{
    char logPath[MAX_PATH] = {};
    if (GetEnvironmentVariableA("VXI_TESSARO_LOG", logPath, MAX_PATH) == 0)
        return;
    FILE* log = fopen(logPath, "ab");
    if (log == nullptr)
        return;
    fprintf(log, "%s <%s> %s %s\n", what, path ? path : "", image ? "image" : "noimage", wave ? wave : "-");
    fclose(log);
}

void Answer(char* result)
{
    char value[MAX_PATH] = {};
    if (GetEnvironmentVariableA("VXI_TESSARO_RESULT", value, MAX_PATH) == 0)
        return;
    strncpy(result, value, 259);
    result[259] = '\0';
}

constexpr size_t kRecordSize = 11232;

} // namespace

extern "C" {
__declspec(dllexport) void VPulseFXB_LaunchEditBank(const char* bankPath, char* result)
{
    Record("bank", bankPath, nullptr, nullptr);
    Answer(result);
}

__declspec(dllexport) void VPulseIIS_LaunchEditContext(const char* iisPath, void* image, char* result,
                                                       const char* wavePath)
{
    Record("context", iisPath, image, wavePath);
    Answer(result);
}

__declspec(dllexport) void VPulseIIS_LaunchEncode2Vxa(const void* record, const char* target, void* image,
                                                      const char* instrumentPath)
{
    Record("encode", target, image, instrumentPath);
    char output[MAX_PATH] = {};
    if (instrumentPath != nullptr)
        strncpy(output, instrumentPath, MAX_PATH - 1);
    else if (GetEnvironmentVariableA("VXI_TESSARO_RESULT", output, MAX_PATH) == 0)
        return;
    FILE* file = fopen(output, "wb");
    if (file == nullptr)
        return;
    if (record != nullptr)
        fwrite(record, 1, kRecordSize, file);
    fclose(file);
}
}
