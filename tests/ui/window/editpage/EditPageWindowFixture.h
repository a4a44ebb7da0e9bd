// The editor window opened by the test host with the golden instrument on channel 0 of
// port 0, selected and shown in the edit view: the edit page as a user reaches it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/ports/MPort.h"
#include "plugin/VexaPlugin.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/ui/window/EditorTestHost.h"
#include "ui/window/EditorSelection.h"
#include "ui/window/EditorViews.h"
#include "ui/window/PluginEditorWnd.h"

// The golden file with its instrument's id changed in the last byte, so that it loads as
// another instrument.
inline std::vector<uint8_t> GoldenTwin(uint8_t lastIdByte)
{
    std::vector<uint8_t> twin = BuildGoldenInstrumentFileV2();
    const std::vector<uint8_t> id(golden::kInstrumentGuid, golden::kInstrumentGuid + 16);
    for (auto at = std::search(twin.begin(), twin.end(), id.begin(), id.end()); at != twin.end();
         at = std::search(at + 16, twin.end(), id.begin(), id.end()))
        at[15] = lastIdByte;
    return twin;
}

class CEditPageWindowTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        CMessageBoxRecorder::Reset();
        ASSERT_TRUE(host.Open());
        wnd = host.Window();
        ASSERT_NE(nullptr, wnd);
        // A file instrument on channel 0, selected, is what the edit page edits.
        ASSERT_TRUE(WriteBytesToFile(dir.File("golden.vxa"), BuildGoldenInstrumentFile()));
        CMPort* port = host.Plugin()->GetEngineClient()->GetPort(0);
        ASSERT_TRUE(port->LoadOrAssign(dir.File("golden.vxa").c_str(), 0, 0, 0, 255, -1, nullptr));
        wnd->SendMessage(UWM_SELECT_INSTRUMENT, 0, 0);
        wnd->Views().ShowEditPage();
        ASSERT_EQ(CPluginEditorWnd::kViewEditPage, wnd->Views().GetView());
        PumpMessages();
    }

    void TearDown() override
    {
        if (m_rendering)
            host.Dispatch(effMainsChanged, 0, 0);
        host.Close();
        CKorvelRegistryTest::TearDown();
    }

    // A mouse click in the middle of a window, as the user makes it.
    static void Click(CWnd* target)
    {
        CRect rect;
        target->GetClientRect(&rect);
        const LPARAM at = MAKELPARAM(rect.Width() / 2, rect.Height() / 2);
        target->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
        target->SendMessage(WM_LBUTTONUP, 0, at);
        PumpMessages();
    }

    // Blocks of audio rendered as a host does, so the engine plays what the editor sent;
    // the first output's samples.
    std::vector<float> RenderBlocks(int count)
    {
        constexpr int kBlock = 256;
        if (!m_rendering) {
            host.Dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0F);
            host.Dispatch(effSetBlockSize, 0, kBlock);
            host.Dispatch(effMainsChanged, 0, 1);
            m_rendering = true;
        }
        AEffect* effect = host.Effect();
        std::vector<std::vector<float>> memory(static_cast<size_t>(effect->numOutputs),
                                               std::vector<float>(kBlock));
        std::vector<float*> pointers;
        for (auto& channel : memory)
            pointers.push_back(channel.data());
        std::vector<float> first;
        for (int n = 0; n < count; ++n) {
            effect->processReplacing(effect, nullptr, pointers.data(), kBlock);
            first.insert(first.end(), memory[0].begin(), memory[0].end());
        }
        return first;
    }

    CTempDir dir;
    CEditorTestHost host;
    CPluginEditorWnd* wnd = nullptr;
    bool m_rendering = false;
};
