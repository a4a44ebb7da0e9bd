/*
 * Starts a fresh engine for each client test and shuts it down afterwards, and offers a hidden
 * window that turns engine notifications into a list. SetUp points the engine's pfnDispatch at a
 * filter that swallows command 0x8013 and passes the others to DispatchEngineCommand.
 * Notifications posted to the window wait in the creating thread's queue, so a test calls Pump
 * before it reads notices.
 */
#include "tests/engine/services/EngineFixture.h"

#include <cstring>

#include "engine/services/access/XSEngine.h"
#include "tests/support/MessageBoxRecorder.h"
#include "utils/Settings.h"

#include "engine/core/base/EngineCommands.h"

namespace {
const char kCollectorClass[] = "VxiTestNotifyCollector";

// The client tests drive the disk-engine worker's events themselves: the start and stop
// command leaves its result as the caller set it and starts no worker thread, so a
// test decides whether the events exist (GiveDiskWorkerEvents) and sees every signal.
void DispatchWithoutDiskWorker(tLumoraEngine* engine, uint16_t command, uint16_t a, uint32_t b)
{
    if (command == 0x8013)
        return;
    DispatchEngineCommand(engine, command, a, b);
}
}

CNotifyCollector::CNotifyCollector()
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kCollectorClass;
    RegisterClassA(&wc); // fails harmlessly when already registered
    m_wnd =
        CreateWindowExA(0, kCollectorClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    // Messages sent during CreateWindowExA arrive before this pointer is stored, which is why
    // WndProc tests it for null.
    SetWindowLongPtrA(m_wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

CNotifyCollector::~CNotifyCollector()
{
    DestroyWindow(m_wnd);
}

void CNotifyCollector::Pump()
{
    MSG msg;
    // PeekMessageA returns at once on an empty queue, so Pump never waits for a notification.
    while (PeekMessageA(&msg, m_wnd, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

LRESULT CALLBACK CNotifyCollector::WndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == UWM_ENGINE_NOTIFY) {
        auto* self = reinterpret_cast<CNotifyCollector*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
        if (self)
            self->notices.push_back({uint32_t(wp), uint32_t(lp)});
        return 0;
    }
    return DefWindowProcA(wnd, msg, wp, lp);
}

void CStartedEngineTest::SetUp()
{
    CKorvelRegistryTest::SetUp();
    CMessageBoxRecorder::Reset();
    SetSettingsProductName(nullptr);
    tProductInfo info{};
    strcpy(info.szShortName, "Abc");
    ASSERT_TRUE(manager.InitLumoraManager(1, 0, &info));
    e = manager.GetEngine();
    e->pfnDispatch = DispatchWithoutDiskWorker;
}

void CStartedEngineTest::GiveDiskWorkerEvents()
{
    // Auto-reset and initially unsignalled: one successful wait consumes the signal.
    e->hDiskCmdEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    e->hDiskAckEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

void CStartedEngineTest::TearDown()
{
    // Google Test runs TearDown even when SetUp failed an assertion; e is then still null.
    if (e) {
        // Nulling the handles before Shutdown keeps closed ones out of the engine block.
        for (HANDLE* h : {&e->hDiskCmdEvent, &e->hDiskAckEvent}) {
            if (*h)
                CloseHandle(*h);
            *h = nullptr;
        }
        manager.Shutdown();
    }
    SetSettingsProductName(nullptr);
    CKorvelRegistryTest::TearDown();
}
