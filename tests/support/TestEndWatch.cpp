/*
 * Reports on standard error which test was running when the program crashes, aborts or overruns
 * its deadline. Start registers a listener that keeps s_running current under s_lock, and sets up
 * the crash filter, the abort handler and the hang thread, which all report through Name. s_state
 * starts at 0, goes to 1 when RunEnded finds it untouched, and to 2 when one of the three reports.
 * Start has to run before RunEnded, because it initialises the lock.
 */
#include "tests/support/TestEndWatch.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>

namespace {

// Numbers put together by hand (see CTestEndWatch::Name), into a buffer of the caller's.
const char* Decimal(uint64_t value, char (&buffer)[24])
{
    // Digits are filled in from the end, so the result points into the buffer and lives only as
    // long as it does. The do loop makes 0 come out as "0", and the 20 digits of the largest value
    // fit.
    char* digits = buffer + sizeof buffer;
    *--digits = 0;
    do {
        *--digits = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return digits;
}

const char* Hex(uint64_t value, int digits, char (&buffer)[24])
{
    char* at = buffer;
    *at++ = '0';
    *at++ = 'x';
    // Starts at the highest digit and keeps leading zeros: 0xC5 with 8 digits starts at shift 28
    // and gives 0x000000C5.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        *at++ = "0123456789ABCDEF"[(value >> shift) & 0xF];
    *at = 0;
    return buffer;
}

// Wine's own exception codes; the process ends with status 1 for both.
constexpr DWORD kWineUnimplemented = 0x80000100;
constexpr DWORD kWineAssertion = 0x80000101;

typedef void (*tArmEndWatch)(const char* running, const volatile LONG* state);

} // namespace

volatile LONG CTestEndWatch::s_state = 0;
CRITICAL_SECTION CTestEndWatch::s_lock;
char CTestEndWatch::s_running[512] = "(before the first test)";
LPTOP_LEVEL_EXCEPTION_FILTER CTestEndWatch::s_previousFilter = nullptr;

void CTestEndWatch::Start(unsigned deadlineSeconds)
{
    // Comes first because the listener and Name both use the lock.
    InitializeCriticalSection(&s_lock);
    ::testing::UnitTest::GetInstance()->listeners().Append(new CTestEndWatch);
    s_previousFilter = SetUnhandledExceptionFilter(&CTestEndWatch::OnCrash);
    std::signal(SIGABRT, &CTestEndWatch::OnAbort);
    // The library beside the test programs; a program run from elsewhere goes without.
    if (HMODULE library = LoadLibraryA("TestEndWatch.dll")) {
        // The library is handed addresses rather than values, so it can follow later changes. It
        // is not unloaded here.
        if (auto arm = reinterpret_cast<tArmEndWatch>(
                reinterpret_cast<void*>(GetProcAddress(library, "ArmTestEndWatch"))))
            arm(s_running, &s_state);
    } else {
        const char* const parts[] = {
            "\nTestEndWatch.dll is missing: an exit before the run ends goes unnamed", nullptr};
        Name(parts);
    }
    if (deadlineSeconds == 0)
        return;
    // The deadline travels in the pointer value itself, so no variable has to outlive Start.
    HANDLE thread =
        CreateThread(nullptr, 0, &CTestEndWatch::WatchForHang,
                     reinterpret_cast<void*>(static_cast<ULONG_PTR>(deadlineSeconds)), 0, nullptr);
    if (thread != nullptr) {
        // Closing the handle does not stop the thread.
        CloseHandle(thread);
    } else {
        const char* const parts[] = {"\nNo hang watch: its thread could not be made", nullptr};
        Name(parts);
    }
}

void CTestEndWatch::RunEnded()
{
    EnterCriticalSection(&s_lock);
    strcpy(s_running, "(none: the run has ended)");
    LeaveCriticalSection(&s_lock);
    // Changes 0 to 1 only, so a 2 set by a report stays.
    InterlockedCompareExchange(&s_state, 1, 0);
}

void CTestEndWatch::OnTestStart(const ::testing::TestInfo& info)
{
    EnterCriticalSection(&s_lock);
    const char* parts[] = {info.test_suite_name(), ".", info.name()};
    size_t used = 0;
    for (const char* part : parts) {
        // Keeps one byte for the terminator: a name longer than 511 characters is cut.
        const size_t n = std::min(strlen(part), sizeof s_running - 1 - used);
        memcpy(s_running + used, part, n);
        used += n;
    }
    s_running[used] = 0;
    LeaveCriticalSection(&s_lock);
}

void CTestEndWatch::OnTestEnd(const ::testing::TestInfo&)
{
    EnterCriticalSection(&s_lock);
    strcpy(s_running, "(between tests)");
    LeaveCriticalSection(&s_lock);
}

// Runs in a process that may already be broken, so it uses a stack buffer and WriteFile and stays
// clear of the heap and stdio. The list of parts must end in a null pointer.
void CTestEndWatch::Name(const char* const* parts)
{
    char text[sizeof s_running + 400] = "";
    size_t used = 0;
    auto add = [&](const char* part) {
        // Leaves room for the newline, so long parts are cut.
        const size_t n = std::min(strlen(part), sizeof text - 2 - used);
        std::copy_n(part, n, text + used); // the text is ended after the last part
        used += n;
    };
    for (; *parts; ++parts)
        add(*parts);
    add("; the test running: ");
    // A crashed thread may hold the lock: the name is read without it then.
    const bool locked = TryEnterCriticalSection(&s_lock) != 0;
    add(s_running);
    if (locked)
        LeaveCriticalSection(&s_lock);
    text[used++] = '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(used), &written, nullptr);
}

DWORD WINAPI CTestEndWatch::WatchForHang(void* param)
{
    const auto seconds = static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(param));
    Sleep(seconds * 1000U);
    char number[24];
    const char* const parts[] = {"\nThe run did not end within ", Decimal(seconds, number), " s", nullptr};
    InterlockedExchange(&s_state, 2);
    Name(parts);
    // Ends the process at once with status 3, without exit handlers that a hung test could block.
    TerminateProcess(GetCurrentProcess(), 3);
    return 0;
}

LONG WINAPI CTestEndWatch::OnCrash(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* r = info->ExceptionRecord;
    char code[24], address[24], thread[24], detail[24];
    const char* what = "";
    // Unused parts are empty strings, because a null would end the list early and lose the address
    // and thread.
    const char* more[4] = {"", "", "", ""};
    if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2) {
        what = r->ExceptionInformation[0] == 1   ? " (writing "
               : r->ExceptionInformation[0] == 8 ? " (running "
                                                 : " (reading ";
        // The second parameter is the address accessed, shown with 16 digits on 64-bit builds and
        // 8 on 32-bit ones.
        more[0] = Hex(r->ExceptionInformation[1], 2 * int(sizeof(void*)), detail);
        more[1] = ")";
    } else if (r->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
        what = " (stack overflow)";
    } else if (r->ExceptionCode == kWineUnimplemented) {
        // The parameters are the library's name and the function's (or its ordinal).
        what = " (a function Wine does not implement was called: ";
        // Values up to 0xFFFF are not string pointers and must not be read as text.
        if (r->NumberParameters >= 2 && r->ExceptionInformation[0] > 0xFFFF) {
            more[0] = reinterpret_cast<const char*>(r->ExceptionInformation[0]);
            more[1] = ".";
            more[2] = r->ExceptionInformation[1] > 0xFFFF
                          ? reinterpret_cast<const char*>(r->ExceptionInformation[1])
                          : Decimal(r->ExceptionInformation[1], detail);
        }
        more[3] = ")";
    } else if (r->ExceptionCode == kWineAssertion) {
        what = " (an assertion failed inside Wine)";
    }
    const char* const parts[] = {
        "\nThe test program crashed: exception ",
        Hex(r->ExceptionCode, 8, code),
        what,
        more[0],
        more[1],
        more[2],
        more[3],
        " at ",
        Hex(reinterpret_cast<uintptr_t>(r->ExceptionAddress), 2 * int(sizeof(void*)), address),
        " on thread ",
        Decimal(GetCurrentThreadId(), thread),
        nullptr};
    // Set before reporting, so an abort that follows prints no second message.
    InterlockedExchange(&s_state, 2);
    Name(parts);
    // Passes the exception on to the filter that was in place before Start.
    return s_previousFilter ? s_previousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

void CTestEndWatch::OnAbort(int)
{
    const char* const parts[] = {"\nThe test program called abort()", nullptr};
    // The exchange claims the report and tells in one step whether another was made already.
    if (InterlockedExchange(&s_state, 2) != 2)
        Name(parts);
}
