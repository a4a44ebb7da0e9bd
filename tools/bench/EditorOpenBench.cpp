// Editor open benchmark: the instrument's editor opened and closed as a host does it,
// again and again. VXI.dll (beside this program) is loaded through its VST 2 entry and
// switched on; a top-level window of the benchmark's own is the host's frame. Each
// round calls effEditGetRect, then effEditOpen on that window, pumps the messages that
// follow until the queue is empty (the first paint of the rack's 16 strips), idles the
// editor for a moment as a host's timer does, and calls effEditClose.
//
// It prints per round the wall and thread CPU time of effEditOpen, of the first paint
// and of effEditClose, and after each close the windows of the thread and the GDI
// objects of the process, which must not grow from round to round. Wine's thread clock
// ticks in 10-15 ms steps, so the CPU figures are good to about that.
//
// Wine answers 0 to GetGuiResources; the GDI objects are counted in the process's GDI
// handle table instead (the table the process environment block points to: one
// 24-byte entry per handle, its type byte nonzero while the handle lives).
//
//   editor_open_bench [rounds] [idle ms]   (defaults: 10 rounds; 300 ms)
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/bench/BenchSpread.h"
#include "tools/bench/ThreadClock.h"
#include "tools/render/VstHost.h"
#include "tools/smoke/EditorShot.h"
#include "utils/MessageBox.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr int32_t kBlock = 512;

int g_boxes = 0;
int PrintBox(const char* text, const char* caption, UINT)
{
    ++g_boxes;
    printf("editor_open_bench: a message box: %s: %s\n", caption ? caption : "", text ? text : "");
    return IDOK;
}

// Live entries of the process's GDI handle table. The table holds 65536 entries of 24
// bytes on x86-64 (the process environment block's pointer at offset 0xF8); the entry's
// type is the byte at offset 14.
int GdiObjects()
{
#ifdef _WIN64
    using tQuery = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, void*, ULONG, ULONG*);
    static const auto query = reinterpret_cast<tQuery>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION info = {};
    if (!query || query(GetCurrentProcess(), ProcessBasicInformation, &info, sizeof info, nullptr) != 0)
        return -1;
    const auto* peb = reinterpret_cast<const uint8_t*>(info.PebBaseAddress);
    const uint8_t* table = *reinterpret_cast<const uint8_t* const*>(peb + 0xF8);
    if (!table)
        return -1;
    int live = 0;
    for (size_t i = 0; i < 0x10000; ++i)
        live += table[i * 24 + 14] != 0 ? 1 : 0;
    return live;
#else
    return int(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
#endif
}

BOOL CALLBACK CountChild(HWND, LPARAM param)
{
    ++*reinterpret_cast<int*>(param);
    return TRUE;
}

BOOL CALLBACK CountThreadWindow(HWND wnd, LPARAM param)
{
    ++*reinterpret_cast<int*>(param);
    EnumChildWindows(wnd, CountChild, param);
    return TRUE;
}

// Every window of the calling thread, top-level or child.
int ThreadWindows()
{
    int count = 0;
    EnumThreadWindows(GetCurrentThreadId(), CountThreadWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void Idle(AEffect* effect, DWORD ms)
{
    const ULONGLONG end = GetTickCount64() + ms;
    do {
        Pump();
        effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
        Sleep(15);
    } while (GetTickCount64() < end);
}

struct tTimes
{
    double wall = 0, cpu = 0;
};

template <typename F> tTimes Time(F body)
{
    const double wall = WallSeconds(), cpu = ThreadSeconds();
    body();
    return {WallSeconds() - wall, ThreadSeconds() - cpu};
}

void PrintSpread(const char* what, const std::vector<double>& wall, const std::vector<double>& cpu)
{
    const tSpread w = SpreadOf(wall), c = SpreadOf(cpu);
    printf("%-12s wall %7.1f ms (%.1f-%.1f), cpu %7.1f ms (%.1f-%.1f)\n", what, w.median * 1e3, w.low * 1e3,
           w.high * 1e3, c.median * 1e3, c.low * 1e3, c.high * 1e3);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const DWORD idleMs = argc > 2 ? DWORD(std::max(0, atoi(argv[2]))) : 300;
    SetMessageBoxHandler(PrintBox);

    char exe[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        fprintf(stderr, "editor_open_bench: no path for the program\n");
        return 1;
    }
    std::string dll(exe);
    dll = dll.substr(0, dll.find_last_of("\\/") + 1) + "VXI.dll";
    CVstHost host;
    std::string error;
    if (!host.Load(dll.c_str(), kRate, kBlock, error)) {
        fprintf(stderr, "editor_open_bench: %s\n", error.c_str());
        return 1;
    }
    host.Start();
    AEffect* effect = host.GetEffect();
    ERect* rect = nullptr;
    effect->dispatcher(effect, effEditGetRect, 0, 0, &rect, 0.0f);
    if (!rect) {
        fprintf(stderr, "editor_open_bench: effEditGetRect gave no size\n");
        return 1;
    }
    HWND frame = MakeSmokeHostWindow(rect->right - rect->left, rect->bottom - rect->top);
    Pump();
    printf(
        "editor_open_bench: VXI.dll through its VST 2 entry, %d rounds of effEditGetRect, effEditOpen, the "
        "first paint, %lu ms of effEditIdle, effEditClose\n",
        rounds, static_cast<unsigned long>(idleMs));
    printf("before the first open: %d windows, %d GDI objects\n", ThreadWindows(), GdiObjects());

    std::vector<double> openWall, openCpu, paintWall, paintCpu, closeWall, closeCpu;
    int firstWindows = 0, firstGdi = 0, grownWindows = 0, grownGdi = 0;
    for (int round = 1; round <= rounds; ++round) {
        effect->dispatcher(effect, effEditGetRect, 0, 0, &rect, 0.0f);
        VstIntPtr opened = 0;
        const tTimes open =
            Time([&] { opened = effect->dispatcher(effect, effEditOpen, 0, 0, frame, 0.0f); });
        if (opened == 0 || FindWindowExA(frame, nullptr, nullptr, nullptr) == nullptr) {
            fprintf(stderr, "editor_open_bench: effEditOpen made no window in round %d\n", round);
            return 1;
        }
        const int openWindows = ThreadWindows();
        const tTimes paint = Time([&] {
            UpdateWindow(frame);
            RedrawWindow(frame, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            Pump();
        });
        Idle(effect, idleMs);
        const tTimes close = Time([&] { effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f); });
        Pump();
        const int windows = ThreadWindows(), gdi = GdiObjects();
        if (round == 1) {
            firstWindows = windows;
            firstGdi = gdi;
        } else {
            grownWindows = std::max(grownWindows, windows - firstWindows);
            grownGdi = std::max(grownGdi, gdi - firstGdi);
        }
        printf("round %2d: open %7.1f ms wall %7.1f ms cpu; first paint %6.1f ms wall %6.1f ms cpu; close "
               "%6.1f ms wall %6.1f ms cpu; %d windows open; after close %d windows, %d GDI objects\n",
               round, open.wall * 1e3, open.cpu * 1e3, paint.wall * 1e3, paint.cpu * 1e3, close.wall * 1e3,
               close.cpu * 1e3, openWindows, windows, gdi);
        fflush(stdout);
        openWall.push_back(open.wall);
        openCpu.push_back(open.cpu);
        paintWall.push_back(paint.wall);
        paintCpu.push_back(paint.cpu);
        closeWall.push_back(close.wall);
        closeCpu.push_back(close.cpu);
    }
    DestroyWindow(frame);
    Pump();
    printf("medians over %d rounds (smallest-largest):\n", rounds);
    PrintSpread("open", openWall, openCpu);
    PrintSpread("first paint", paintWall, paintCpu);
    PrintSpread("close", closeWall, closeCpu);
    printf("growth after the first close: %d windows, %d GDI objects (target: none)\n", grownWindows,
           grownGdi);
    host.Unload();
    if (g_boxes > 0) {
        printf("editor_open_bench: %d message box(es) came up\n", g_boxes);
        return 1;
    }
    return 0;
}
