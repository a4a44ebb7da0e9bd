// TestEndWatch.dll: a test program's main tells it where the program keeps the name of the
// running test and the state of its run (tests/support/TestEndWatch.h). A process that
// ends through exit, _exit or ExitProcess calls the detach of its libraries, not of the
// program itself: when the run has not ended by then, this names the end and the test.
//
// With VXI_TEST_END_FILE set (scripts/wine-run sets it), the file it names says "armed"
// from the start of the run and "ended" once the process ends through its own exit. A
// program that ends without it (its Wine server ended under it, TerminateProcess) leaves
// "armed" alone, which wine-run reads: such an end gives exit status 0 and no word.
#include <windows.h>

#include <algorithm>
#include <cstring>

namespace {

const char* g_running = nullptr;
const volatile LONG* g_state = nullptr;
HANDLE g_endFile = INVALID_HANDLE_VALUE;

void Write(const char* part, char* text, size_t& used, size_t size)
{
    const size_t n = std::min(strlen(part), size - 2 - used);
    std::copy_n(part, n, text + used); // the caller ends the text itself
    used += n;
}

} // namespace

extern "C" __declspec(dllexport) void ArmTestEndWatch(const char* running, const volatile LONG* state)
{
    g_running = running;
    g_state = state;
    char path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("VXI_TEST_END_FILE", path, sizeof path);
    if (n == 0 || n >= sizeof path || g_endFile != INVALID_HANDLE_VALUE)
        return;
    g_endFile = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (g_endFile != INVALID_HANDLE_VALUE)
        WriteFile(g_endFile, "armed\n", 6, &written, nullptr);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID processEnds)
{
    // Only while the process ends (not at a FreeLibrary).
    if (reason != DLL_PROCESS_DETACH || !processEnds)
        return TRUE;
    if (g_endFile != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(g_endFile, "ended\n", 6, &written, nullptr);
        CloseHandle(g_endFile);
        g_endFile = INVALID_HANDLE_VALUE;
    }
    // An exit while tests still run.
    if (!g_state || *g_state != 0)
        return TRUE;
    char text[700];
    size_t used = 0;
    Write("\nThe test program is ending before its run ended (exit, _exit or ExitProcess was called); "
          "the test running: ",
          text, used, sizeof text);
    Write(g_running ? g_running : "(unknown)", text, used, sizeof text);
    text[used++] = '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(used), &written, nullptr);
    return TRUE;
}
