// A started engine for the client tests, and a message-only window that collects the
// engine's notifications.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "engine/core/kernel/LumoraManager.h"
#include "tests/support/RegistryFixture.h"

struct tNotice
{
    uint32_t code;
    uint32_t value;
    bool operator==(const tNotice& o) const { return code == o.code && value == o.value; }
};

// Message-only window that keeps every UWM_ENGINE_NOTIFY it receives, in order.
class CNotifyCollector
{
public:
    CNotifyCollector();
    ~CNotifyCollector();
    HWND Window() const { return m_wnd; }
    // Delivers the posted messages waiting for this thread.
    void Pump();
    std::vector<tNotice> notices;

private:
    static LRESULT CALLBACK WndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
    HWND m_wnd;
};

// An engine started as the plug-in starts it (short name "Abc"). The disk-engine
// worker's two events are put into the block as the worker would, so that clients can
// start and stop it.
class CStartedEngineTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    void GiveDiskWorkerEvents();

    CLumoraManager manager;
    tLumoraEngine* e = nullptr;
};
