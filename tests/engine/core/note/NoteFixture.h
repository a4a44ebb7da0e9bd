// An engine whose MIDI processor plays through the real note hooks, and instrument,
// region, dimension-region and wave records built in memory by the test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/note/NoteHandler.h"
#include "engine/core/kernel/EngineKernel.h"
#include "tests/engine/core/midi/MidiFixture.h"

namespace Dr = DimRegionLayout;

namespace note_test {

constexpr int32_t kNone = int32_t(0x80000000u);

// One dimension definition: type, bits, shift, zone count.
struct tDim
{
    uint8_t type, bits, shift, zones;
};

// Image words of a plain dimension region: no envelope times, full sustain, the
// linear velocity curves, filter off.
inline void DefaultImage(uint8_t* image)
{
    memset(image, 0, Dr::kRecordBytes);
    auto put = [&](uint32_t off, uint32_t v) { memcpy(image + off, &v, 4); };
    put(Dr::kSize, Dr::kRecordBytes);
    for (uint32_t off : {Dr::kLfo3Frequency, Dr::kEg3Attack, Dr::kEg1Attack, Dr::kEg1Decay1, Dr::kEg1Release,
                         Dr::kLfo1Frequency, Dr::kEg2Attack, Dr::kEg2Decay1, Dr::kEg2Release,
                         Dr::kLfo2Frequency, Dr::kEg1Decay2, Dr::kEg2Decay2})
        put(off, uint32_t(kNone));
    put(Dr::kEg1Sustain, 1000u << 16);
    put(Dr::kEg2Sustain, 1000u << 16);
    image[Dr::kCurveWord] = 5;     // linear level curve
    image[Dr::kCurveWord + 1] = 5; // linear time curve
    put(Dr::kFilterWord1, 127u | (20u << 16));
    put(Dr::kFilterWord2, 60u << 8);
}

} // namespace note_test

class CNoteEngineTest : public CMidiEngineTest
{
protected:
    void SetUp() override
    {
        CMidiEngineTest::SetUp();
        CMemMgr(e).SetVoiceCount(16);
        e->wVoiceCount = e->wVoiceCountReq = e->wVoiceCountAlloc = 16;
        // The rebuilt table queues a reset of its records for the next tick; it runs
        // now, so that it cannot stop the first note a test renders.
        kernel->RunQueuedEvents();
        InstallNoteHooks(proc);
        instrument = NewInstrumentRecord();
        e->Ports[0].pChannelInstrument[0] = instrument;
    }

    tInstrumentRecord* NewInstrumentRecord()
    {
        owned.push_back(std::make_unique<std::vector<uint8_t>>(sizeof(tInstrumentRecord), 0));
        auto* r = reinterpret_cast<tInstrumentRecord*>(owned.back()->data());
        r->wFlags = kInstrCreated | kInstrCurrentFormat;
        return r;
    }

    template <typename T> T* Make()
    {
        owned.push_back(std::make_unique<std::vector<uint8_t>>(sizeof(T) + 16, 0));
        return reinterpret_cast<T*>(owned.back()->data());
    }

    // A 16-bit mono wave of `frames` frames held whole in its head.
    tWaveRecord* NewWave(uint32_t frames, uint32_t rate = 44100, bool stereo = false)
    {
        tWaveRecord* w = Make<tWaveRecord>();
        const uint32_t bytes = frames * 2;
        owned.push_back(std::make_unique<std::vector<uint8_t>>(bytes + 2048, 0));
        w->pHeadLeft = w->pHeadLeftK = owned.back()->data();
        if (stereo) {
            owned.push_back(std::make_unique<std::vector<uint8_t>>(bytes + 2048, 0));
            w->pHeadRight = w->pHeadRightK = owned.back()->data();
        }
        w->wFlags = uint16_t(kWaveInHead | (stereo ? kWaveStereo : 0));
        w->dwSampleRate = rate;
        w->dwLengthPerChannel = bytes;
        w->dwDataBytes = bytes * (stereo ? 2 : 1);
        w->dwHeadBytes = bytes + 1024;
        w->dwDataOffset = 100;
        w->dwReadPos = 100 + w->dwDataBytes;
        return w;
    }

    // A region over keys lo..hi with the given dimensions; every dimension region plays
    // `wave` (a new one when null) at unity note 60.
    tRegionRecord* NewRegion(uint32_t lo, uint32_t hi, std::initializer_list<note_test::tDim> dims,
                             tWaveRecord* wave = nullptr)
    {
        tRegionRecord* region = Make<tRegionRecord>();
        uint32_t bits = 0, slot = 0;
        for (const auto& d : dims) {
            region->Dims[slot].bType = d.type;
            region->Dims[slot].bBits = d.bits;
            region->Dims[slot].bKept[0] = d.shift;
            region->Dims[slot].bKept[1] = uint8_t(((1u << d.bits) - 1) << d.shift);
            region->Dims[slot].bKept[2] = d.zones;
            bits += d.bits;
            ++slot;
        }
        if (!wave)
            wave = NewWave(1000);
        region->dwDimRegionCount = 1u << bits;
        for (uint32_t i = 0; i < region->dwDimRegionCount; ++i) {
            tDimRegionRecord* dr = Make<tDimRegionRecord>();
            tParamBlock* p = Make<tParamBlock>();
            dr->pParams = dr->pParamsK = p;
            dr->pWave = dr->pWaveK = wave;
            p->wUnityNote = 60;
            p->dwSampleRate = wave->dwSampleRate;
            note_test::DefaultImage(p->Image);
            region->Slots[i].pUser = region->Slots[i].pKernel = dr;
        }
        for (uint32_t k = lo; k <= hi; ++k)
            instrument->pKeyRegions[k] = instrument->pKeyRegionsK[k] = region;
        return region;
    }

    static uint8_t* Image(tRegionRecord* region, uint32_t choice)
    {
        return region->Slots[choice].pKernel->pParams->Image;
    }
    static void Put32(uint8_t* image, uint32_t offset, uint32_t value) { memcpy(image + offset, &value, 4); }
    static void Put16(uint8_t* image, uint32_t offset, uint16_t value) { memcpy(image + offset, &value, 2); }

    // The choice a sounding voice plays, as its index in its region.
    static int32_t ChoiceOf(const tVoiceRecord& v)
    {
        const auto* region = static_cast<const tRegionRecord*>(v.pRegion);
        for (int32_t i = 0; i < kRegionSlots; ++i)
            if (region->Slots[i].pKernel == v.pDimRegion)
                return i;
        return -1;
    }
    std::vector<uint32_t> Sounding() const
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < e->wVoiceCountReq; ++i)
            if (e->pVoiceTable[i].wState != int16_t(kVoiceFree))
                out.push_back(i);
        return out;
    }
    // Two float host ports take the main output pair, one ring each, as a host's render
    // call would; the disk worker counts as running.
    void LinkFloatOutputs(std::vector<float> (&rings)[2])
    {
        for (uint32_t p = 0; p < 2; ++p) {
            tHostPortRecord& port = e->HostPorts[p];
            port.dwFlags = kPortOutput | kPortOpen | kPortInUse | kPortFloat;
            port.dwRingMask = uint32_t(rings[p].size() * 4 - 1);
            port.lOwner = int32_t(p);
            port.pBufferMapped[0] = reinterpret_cast<uint8_t*>(rings[p].data());
            EngineControl(e, kCtlHostPortLink, nullptr, p, 4);
        }
        e->dwStateFlags |= kStateDiskWorker;
    }

    void Note(uint8_t key, uint8_t velocity, uint8_t channel = 0)
    {
        Send(uint8_t(0x90 | channel), key, velocity);
    }
    void Off(uint8_t key, uint8_t channel = 0) { Send(uint8_t(0x80 | channel), key, 0); }

    tInstrumentRecord* instrument = nullptr;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> owned;
};
