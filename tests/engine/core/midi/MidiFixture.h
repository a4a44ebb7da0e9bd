// An engine with a small voice table, its MIDI processor's hooks recording what reaches
// voice allocation, and instrument records of our own on the open-instrument list.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/midi/MidiProcessor.h"
#include "engine/core/midi/RuleHeader.h"
#include "engine/core/voice/LiveVoices.h"
#include "tests/engine/core/EngineBlockFixture.h"

struct tNoteCall
{
    bool on;
    void* instrument;
    uint8_t key, velocity;
    tStackMember* layer;
};

class CMidiEngineTest : public CEngineBlockTest
{
protected:
    CMidiEngineTest()
    {
        stage = EStage::Running;
        sampleRate = 44100;
    }
    void SetUp() override
    {
        CEngineBlockTest::SetUp();
        if (HasFatalFailure())
            return;
        proc = kernel->GetEngine()->pMidiProcessor;
        ASSERT_NE(nullptr, proc);
        s_calls = &calls;
        proc->Hooks.pfnNoteOn = RecordNoteOn;
        proc->Hooks.pfnNoteOff = RecordNoteOff;
    }
    void TearDown() override
    {
        s_calls = nullptr;
        CEngineBlockTest::TearDown();
    }

    static int32_t RecordNoteOn(CMidiProcessor*, void* instrument, uint8_t key, uint8_t velocity,
                                tStackMember* layer)
    {
        s_calls->push_back({true, instrument, key, velocity, layer});
        return 0;
    }
    static void RecordNoteOff(CMidiProcessor*, void* instrument, uint8_t key, uint8_t velocity,
                              tStackMember* layer)
    {
        s_calls->push_back({false, instrument, key, velocity, layer});
    }

    // An open instrument record of ours with a bank and program, appended to the
    // kernel-side list.
    void* NewInstrument(uint32_t bank, uint32_t program, uint16_t flags = 0x1)
    {
        records.push_back(std::make_unique<std::vector<uint8_t>>(InstrumentFields::kRecordBytes, 0));
        uint8_t* r = records.back()->data();
        memcpy(r + InstrumentFields::kFlags, &flags, 2);
        memcpy(r + InstrumentFields::kBank, &bank, 4);
        memcpy(r + InstrumentFields::kProgram, &program, 4);
        void** link = &e->pFirstInstrumentK;
        while (*link)
            link = reinterpret_cast<void**>(static_cast<uint8_t*>(*link) + InstrumentFields::kNextKernel);
        *link = r;
        return r;
    }

    tMidiEventRecord Record(uint8_t status, uint8_t d1, uint8_t d2, uint8_t port = 0, uint32_t flags = 0)
    {
        tMidiEventRecord rec{};
        rec.bStatus = status;
        rec.bData1 = d1;
        rec.bData2 = d2;
        rec.bPort = port;
        rec.dwFlags = flags;
        return rec;
    }
    // Sends one message at once, as the engine services do.
    void Send(uint8_t status, uint8_t d1, uint8_t d2, uint8_t port = 0, uint32_t flags = 0)
    {
        const tMidiEventRecord rec = Record(status, d1, d2, port, flags);
        uint32_t out = 1;
        EngineControl(e, kCtlProcessMidi, &out, &rec);
    }
    tChannelRows& Rows(uint32_t port = 0)
    {
        return *reinterpret_cast<tChannelRows*>(e->Ports[port].pChannelBlock);
    }
    // A sounding voice of the port and channel.
    tVoiceRecord& Sound(uint32_t index, uint16_t port, uint16_t channel)
    {
        tVoiceRecord& v = e->pVoiceTable[index];
        v.wState = 0;
        MarkVoiceLive(e, index); // as a voice start marks it for the render's walk
        v.wPort = port;
        v.wChannel = channel;
        v.wKeyState = 1;
        return v;
    }

    CMidiProcessor* proc = nullptr;
    std::vector<tNoteCall> calls;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> records;
    static inline std::vector<tNoteCall>* s_calls = nullptr;
};
