// An engine that opens an instrument written inline by the test (CTestInstrument), plays
// it on channel 0 of port 0 and renders the first output in 128-sample ticks.
#pragma once

#include <algorithm>
#include <vector>

#include "tests/engine/core/note/NoteFixture.h"
#include "tests/support/instrument/TestInstrument.h"
#include "engine/core/kernel/EngineKernel.h"

class CInlineInstrumentTest : public CNoteEngineTest
{
protected:
    // The builder's file, opened whole under program 0 of bank 0 onto channel 0 of port 0;
    // the outputs are linked.
    tInstrumentRecord* Play(const CTestInstrument& builder, const char* fileName = "Inline.vxi")
    {
        const std::vector<uint8_t> bytes = builder.Build();
        EXPECT_FALSE(bytes.empty()) << builder.LastError();
        if (bytes.empty())
            return nullptr;
        EXPECT_EQ(kCommandDone, OpenInstrument(Write(fileName, bytes), -1, 0, 0));
        auto* played = static_cast<tInstrumentRecord*>(e->pFirstInstrument);
        e->Ports[0].pChannelInstrument[0] = played;
        LinkFloatOutputs(rings);
        return played;
    }

    // Renders `ticks` ticks of 128 samples, appending the first output's samples in order.
    void Render(int ticks, std::vector<float>& out)
    {
        for (int t = 0; t < ticks; ++t) {
            std::fill(rings[0].begin(), rings[0].end(), 0.0f);
            const uint32_t at = e->HostPorts[0].dwPosition / 4;
            pos = e->pKernel->RenderTick(pos, 128);
            for (uint32_t i = 0; i < 128; ++i)
                out.push_back(rings[0][(at + i) % rings[0].size()]);
        }
    }
    std::vector<float> Render(int ticks)
    {
        std::vector<float> out;
        Render(ticks, out);
        return out;
    }

    std::vector<float> rings[2] = {std::vector<float>(4096, 0.0f), std::vector<float>(4096, 0.0f)};
    uint32_t pos = 0;
};
