// Streamed notes heard whole: sine waves longer than the sample head played through the
// engine's render tick with the refill visits run between ticks, every voice's output
// captured sample by sample and compared with the sine the wave holds, over the whole
// note. A sample skipped, repeated, misplaced or lost anywhere in a note's life (at the
// head-to-ring switch, at a refill, at a loop, at the end of the data) breaks either the
// fit to one sine, the bound on the curvature, or the place where the note ends.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/midi/MidiProcessor.h"
#include "engine/core/note/NoteHandler.h"
#include "engine/core/stream/StreamAccess.h"
#include "engine/core/dsp/BusRoutines.h"
#include "instfile/SampleCodec.h"
#include "tests/engine/core/EngineBlockFixture.h"
#include "tests/engine/core/WaveInstrumentCommands.h"
#include "tests/engine/core/stream/ToneWaves.h"
#include "tests/support/BusyCores.h"
#include "tests/support/WaveFiles.h"
#include "tests/tools/ToneCheck.h"

namespace {

constexpr double kBusFull = double(1 << 28);

// What each voice rendered, by MIDI channel and side (0 mono, 1 left, 2 right), at the
// engine's sample clock. The render stage is wrapped: each voice renders into a bus of
// its own, which is read back and left out of the mix.
struct tCapture
{
    uint32_t (*render)(tLumoraEngine*, uint32_t, uint32_t, tVoiceRecord*, uint8_t*, uint32_t, int) = nullptr;
    uint64_t block = 0; // the tick in progress (one block per tick)
    size_t samples = 0; // length of every track
    std::map<uint32_t, std::vector<float>> tracks;
};
tCapture* g_capture = nullptr;

uint32_t CaptureRender(tLumoraEngine* e, uint32_t ringPos, uint32_t start, tVoiceRecord* v, uint8_t* bus,
                       uint32_t phase, int mode)
{
    alignas(16) static uint8_t own[2 * kBusChannelBytes];
    memset(own, 0, sizeof(own));
    (void)bus;
    const uint32_t next = g_capture->render(e, ringPos, start, v, own, phase, mode);
    const uint32_t code = v->wRenderCode % 12;
    const uint32_t side = mode == 1 ? 0 : code == 8 ? 2 : 1;
    std::vector<float>& track = g_capture->tracks[uint32_t(v->wChannel & 0xF) * 4 + side];
    track.resize(g_capture->samples, 0.0f);
    for (uint32_t i = 0; i < kBlockSamples; ++i) {
        const size_t at = size_t(g_capture->block) * kBlockSamples + i;
        int32_t s;
        memcpy(&s, own + ((ringPos + 4 * i) & 2047), 4);
        if (at < track.size())
            track[at] += float(s / kBusFull);
    }
    return next;
}

struct tNote
{
    uint8_t channel;
    uint8_t key;
    uint32_t on;  // block of the note-on
    uint32_t off; // block of the note-off (0: none)
};

class CStreamedToneTest : public CEngineBlockTest
{
protected:
    CStreamedToneTest()
    {
        stage = EStage::Running;
        voiceCount = 64;
        sampleRate = 44100;
    }
    void SetUp() override
    {
        CEngineBlockTest::SetUp();
        if (HasFatalFailure())
            return;
        e->wVoiceCountReq = e->wVoiceCountAlloc = voiceCount;
        e->wEngineFlags |= kEngineFlagStreamVisits;
        InstallNoteHooks(kernel->GetEngine()->pMidiProcessor);
        capture.render = kernel->Stages.pfnRenderVoice;
        g_capture = &capture;
        kernel->Stages.pfnRenderVoice = CaptureRender;
    }
    void TearDown() override
    {
        if (kernel && capture.render)
            kernel->Stages.pfnRenderVoice = capture.render;
        g_capture = nullptr;
        CEngineBlockTest::TearDown();
    }

    void Midi(uint8_t status, uint8_t key, uint8_t velocity)
    {
        tMidiEventRecord rec{};
        rec.bStatus = status;
        rec.bData1 = key;
        rec.bData2 = velocity;
        uint32_t out = 1;
        EngineControl(e, kCtlProcessMidi, &out, &rec);
    }

    // Loads the plan, gives every channel its instrument and plays the notes for
    // `blocks` one-block ticks; after every tick that left a voice short of data the
    // refill visit runs (every `serveEvery` ticks only, to let the streams fall behind).
    void Play(const tTestFile& plan, const std::vector<tNote>& notes, uint32_t blocks,
              uint32_t serveEvery = 1, const std::function<void(uint32_t)>& beforeBlock = nullptr)
    {
        // One instrument at a time: the last one goes first.
        if (loads)
            CFileHandler::UnloadAll(e, 4);
        tInstrumentRecord* instrument = Load(plan, "Tone" + std::to_string(loads++));
        ASSERT_NE(nullptr, instrument);
        found = nullptr;
        EngineControl(e, kCtlFindByProgram, &found, 0u, 0u);
        ASSERT_NE(nullptr, found);
        PlayOpen(notes, blocks, serveEvery, beforeBlock);
    }

    // Plays the notes on the instrument `found` names, as Play does. The visits run on the
    // test's thread between ticks (none in the blocks `withhold` names), or, with
    // `onWorker`, on the disk worker's own thread, woken after a tick as the engine
    // client wakes it.
    void PlayOpen(const std::vector<tNote>& notes, uint32_t blocks, uint32_t serveEvery = 1,
                  const std::function<void(uint32_t)>& beforeBlock = nullptr)
    {
        for (uint32_t c = 0; c < 16; ++c)
            EngineControl(e, kCtlSetChannelInstrument, nullptr, found, 0u, c);
        e->dwThreadFlags &= ~kThreadFlagStreamsPaused;
        capture.samples = size_t(blocks) * kBlockSamples;
        capture.tracks.clear();
        uint32_t pos = 0;
        for (uint32_t b = 0; b < blocks; ++b) {
            for (const tNote& n : notes) {
                if (n.on == b)
                    Midi(uint8_t(0x90 | n.channel), n.key, 127);
                if (n.off && n.off == b)
                    Midi(uint8_t(0x80 | n.channel), n.key, 0);
            }
            if (beforeBlock)
                beforeBlock(b);
            capture.block = b;
            pos = kernel->RenderTick(pos, kBlockSamples);
            if (!(e->dwStateFlags & kStateNeedStreamData))
                continue;
            if (onWorker) {
                RequestDiskRefill(e);
                SetEvent(e->hDiskCmdEvent);
            } else if ((b + 1) % serveEvery == 0 && !(withhold && withhold(b))) {
                CStreamAccess(e).ServiceStreams();
            }
        }
    }

    // Plays one held note of `wave` offline, the visits on the disk worker's thread (each
    // slowed a little), breaks its stream with `lose` at block kLostAt (a second in, on
    // the ring), and returns the last block in which a voice sounded.
    static constexpr uint32_t kLostAt = 44100 / kBlockSamples;
    uint32_t PlayOfflineAndLoseData(const tToneWave& wave, const std::function<void(tVoiceRecord&)>& lose)
    {
        uint32_t lastSounding = 0;
        if (!CStreamAccess(e).StartDiskEngine()) {
            ADD_FAILURE() << "the disk worker did not start";
            return 0;
        }
        e->lDiskVisitDelayMs = 5;
        InterlockedExchange(&e->lOfflineRender, 1);
        onWorker = true;
        Play(TonePlan(wave, ELoop::None), {{0, 60, 3, 0}}, wave.frames / kBlockSamples + 200, 1,
             [&](uint32_t b) {
                 for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i) {
                     tVoiceRecord& v = e->pVoiceTableUser[i];
                     if (v.wState == int16_t(kVoiceFree))
                         continue;
                     lastSounding = b;
                     if (b == kLostAt && v.pStreamRecordUser)
                         lose(v);
                 }
             });
        e->lDiskVisitDelayMs = 0;
        EXPECT_TRUE(CStreamAccess(e).StopDiskEngine());
        return lastSounding;
    }

    const std::vector<float>* Track(uint32_t channel, uint32_t side) const
    {
        auto it = capture.tracks.find(channel * 4 + side);
        return it == capture.tracks.end() ? nullptr : &it->second;
    }

    // Plays one note of the case at its key for `blocks` blocks (a looped case is let go
    // after `off` blocks) and returns what each track rendered.
    std::map<uint32_t, std::vector<float>> PlayCase(const tToneCase& c, uint32_t blocks, uint32_t off)
    {
        Play(TonePlan(c.wave, c.loop, c.version), {{0, c.key, 3, off}}, blocks);
        return capture.tracks;
    }

    tCapture capture;
    void* found = nullptr; // the instrument Play loaded, as the engine controls name it
    std::function<bool(uint32_t)> withhold;
    bool onWorker = false;
};

} // namespace

// One note of each kind, alone: every format and length, and each loop regime.
TEST_F(CStreamedToneTest, EveryStreamedNotePlaysItsWaveWholeAndClean)
{
    for (const tToneCase& c : OneShotToneCases()) {
        SCOPED_TRACE(c.Describe());
        const double ratio = c.Ratio();
        const uint32_t blocks = uint32_t(double(c.wave.frames) / ratio / kBlockSamples) + 200;
        Play(TonePlan(c.wave, c.loop, c.version), {{0, c.key, 3, 0}}, blocks);
        if (HasFatalFailure())
            return;
        for (uint32_t ch = 0; ch < c.wave.channels; ++ch) {
            const std::vector<float>* y = Track(0, c.wave.channels == 2 ? 1 + ch : 0);
            ASSERT_NE(nullptr, y);
            CheckToneNote(*y, 3 * kBlockSamples, 0, ch, c.wave.frames, ratio, ch ? "right" : "left", 64);
        }
    }
}

TEST_F(CStreamedToneTest, LoopedNotesPlayTheirLoopWithoutASeamToTheRelease)
{
    for (const tToneCase& c : LoopedToneCases()) {
        SCOPED_TRACE(c.Describe());
        const uint32_t off = 44100 * 4 / kBlockSamples;
        // Halfway and before the note-off: where each sounding voice's stream reads.
        uint32_t voices = 0;
        std::map<uint32_t, uint32_t> halfway, moved;
        Play(TonePlan(c.wave, c.loop, c.version), {{0, c.key, 3, off}}, off + 100, 1, [&](uint32_t b) {
            for (uint32_t i = 0; (b == off / 2 || b == off) && i < e->dwVoiceTableCount; ++i) {
                const tVoiceRecord& v = e->pVoiceTableUser[i];
                if (v.wState == int16_t(kVoiceFree) || !v.pStreamRecordUser)
                    continue;
                if (b == off / 2) {
                    halfway[i] = v.pStreamRecordUser->dwFilePos;
                } else {
                    ++voices;
                    moved[i] = v.pStreamRecordUser->dwFilePos != halfway[i];
                }
            }
        });
        if (HasFatalFailure())
            return;
        EXPECT_EQ(c.wave.channels, voices);
        if (c.loop == ELoop::Short && !c.wave.packed) {
            // A short loop is read from the file once and then played from the ring.
            for (const auto& [voice, readOn] : moved)
                EXPECT_FALSE(readOn) << "voice " << voice << " still reads the loop from the file";
        }
        for (uint32_t ch = 0; ch < c.wave.channels; ++ch) {
            const std::vector<float>* y = Track(0, c.wave.channels == 2 ? 1 + ch : 0);
            ASSERT_NE(nullptr, y);
            CheckToneNote(*y, 3 * kBlockSamples, size_t(off) * kBlockSamples, ch, c.wave.frames, 1.0,
                          ch ? "right" : "left", 64);
        }
    }
}

// Sixteen channels start the same long wave a little apart, so that their refills
// interleave and a refill that comes late or lands in the wrong ring shows in a note.
TEST_F(CStreamedToneTest, ManyVoicesStreamingAtOnceEachPlayWhole)
{
    // Visits after every block, or only after every fourth as a host's 128-sample
    // render calls wake the disk engine.
    const std::pair<uint16_t, uint32_t> runs[] = {{1, 1}, {1, 4}, {2, 4}};
    for (const auto& [channels, serveEvery] : runs) {
        SCOPED_TRACE(std::to_string(channels) + " channel(s), a visit every " + std::to_string(serveEvery) +
                     " blocks");
        const tToneWave wave{16, channels, 44100 * 3};
        std::vector<tNote> notes;
        for (uint8_t ch = 0; ch < 16; ++ch)
            notes.push_back({ch, 60, uint32_t(3 + 37 * ch), 0});
        const uint32_t blocks = 44100 * 3 / kBlockSamples + 37 * 16 + 200;
        Play(TonePlan(wave, ELoop::None), notes, blocks, serveEvery);
        if (HasFatalFailure())
            return;
        for (const tNote& n : notes)
            for (uint32_t c = 0; c < channels; ++c) {
                const std::vector<float>* y = Track(n.channel, channels == 2 ? 1 + c : 0);
                ASSERT_NE(nullptr, y) << "channel " << int(n.channel);
                CheckToneNote(*y, size_t(n.on) * kBlockSamples, 0, c, wave.frames, 1.0,
                              "channel " + std::to_string(n.channel), 64);
            }
    }
}

// The engine's note test: key 63 of the instrument at full velocity, without a channel
// that holds it. It streams like any note, answers the size of the wave it plays, is
// reported sounding until its note-off has let it die away, and ends with that note-off.
TEST_F(CStreamedToneTest, TheNoteTestPlaysItsKeyWholeUntilItsNoteOff)
{
    const tToneWave wave{16, 1, 44100 * 2};
    const uint32_t offBlock = 44100 / kBlockSamples; // about one second
    const uint32_t blocks = offBlock + 600;
    uint32_t dataBytes = 0, answer = 7, soundingEarly = 9, soundingLate = 9, soundingByCode = 9, nothing = 9;
    Play(TonePlan(wave, ELoop::None), {}, blocks, 1, [&](uint32_t b) {
        if (b == 3)
            EngineControl(e, kCtlTriggerCommand, &answer, kTriggerNoteOn, found, nullptr, &dataBytes);
        if (b == 200) {
            EngineControl(e, kCtlPreviewSounding, &soundingEarly, found);
            EngineControl(e, kCtlPreviewTrigger, &nothing, found);
        }
        if (b == offBlock)
            EngineControl(e, kCtlTriggerCommand, nullptr, kTriggerNoteOff, found, nullptr, nullptr);
        if (b == offBlock + 500) {
            EngineControl(e, kCtlPreviewSounding, &soundingLate, found);
            EngineControl(e, kCtlTriggerCommand, nullptr, kTriggerSounding, found, &soundingByCode, nullptr);
        }
    });
    if (HasFatalFailure())
        return;
    EXPECT_EQ(0u, answer);
    EXPECT_EQ(wave.frames * 2, dataBytes) << "the data bytes of the wave key 63 plays";
    EXPECT_EQ(1u, soundingEarly);
    EXPECT_EQ(0u, nothing);
    EXPECT_EQ(0u, soundingLate) << "the note test still sounds after its note-off";
    EXPECT_EQ(0u, soundingByCode);
    // Port 0, channel 0: three semitones above the wave's root.
    const std::vector<float>* y = Track(0, 0);
    ASSERT_NE(nullptr, y);
    const double ratio = std::pow(2.0, 3.0 / 12.0);
    const size_t release = size_t(offBlock) * kBlockSamples;
    CheckToneNote(*y, 3 * kBlockSamples, release, 0, wave.frames, ratio, "note test", 64);
    // A 10 ms release: silence well before the engine's answer above was asked for.
    EXPECT_LT(LastAbove(y->data(), y->size(), 1e-4f), release + 44100 / 10);
}

// Instruments the engine does not hold, and the code that does nothing, leave the
// answers where they were.
TEST_F(CStreamedToneTest, TheNoteTestRefusesWhatIsNotAnOpenInstrument)
{
    Play(TonePlan(tToneWave{16, 1, 4410}, ELoop::None), {}, 4);
    if (HasFatalFailure())
        return;
    uint8_t stranger[sizeof(tInstrumentRecord)] = {};
    uint32_t dataBytes = 5, answer = 7;
    EngineControl(e, kCtlTriggerCommand, &answer, kTriggerNoteOn, stranger, nullptr, &dataBytes);
    EngineControl(e, kCtlTriggerCommand, nullptr, kTriggerNoteOn, nullptr, nullptr, &dataBytes);
    EXPECT_EQ(5u, dataBytes);
    EXPECT_EQ(0u, answer);
    uint32_t sounding = 9;
    EngineControl(e, kCtlPreviewSounding, &sounding, stranger);
    EXPECT_EQ(9u, sounding);
    EngineControl(e, kCtlTriggerCommand, nullptr, kTriggerNothing, found, &sounding, &dataBytes);
    EXPECT_EQ(9u, sounding);
    EXPECT_EQ(5u, dataBytes);
    for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i)
        EXPECT_EQ(int16_t(kVoiceFree), e->pVoiceTable[i].wState) << "voice " << i;
}

// A WAVE file in a key of a key-mapped wave instrument plays like a wave of an
// instrument file: the whole note, streamed from the WAVE file past its head, at the
// key that is its root. The instrument's own parameters hold the level steady.
TEST_F(CStreamedToneTest, WaveFilesInKeysOfAWaveInstrumentStreamWholeAndClean)
{
    tInstrumentRecord* rec = MakeWaveInstrument(e, false);
    ASSERT_NE(nullptr, rec);
    const tToneWave waves[] = {{16, 1, 44100 * 3}, {24, 1, 44100 * 2}, {16, 2, 44100 * 2}};
    for (const tToneWave& w : waves) {
        SCOPED_TRACE(std::to_string(w.bits) + "-bit, " + std::to_string(w.channels) + " channel(s)");
        tTestWave file;
        file.channels = w.channels;
        file.bitsPerSample = w.bits;
        file.data = ToneWave(w).data;
        const std::string path =
            dir.File("key" + std::to_string(w.bits) + "-" + std::to_string(w.channels) + ".wav");
        ASSERT_TRUE(WriteBytesToFile(path, BuildWaveFile(file)));
        ASSERT_EQ(0u, LoadKeyWave(e, rec, kToneRootKey, path));
        const tWaveRecord* wave = rec->pWaves[kToneRootKey].pWave;
        ASSERT_NE(nullptr, wave);
        ASSERT_FALSE(wave->wFlags & kWaveInHead) << "the wave should stream";
        found = rec->pSelfK;
        PlayOpen({{0, uint8_t(kToneRootKey), 3, 0}}, w.frames / kBlockSamples + 200);
        if (HasFatalFailure())
            return;
        for (uint32_t ch = 0; ch < w.channels; ++ch) {
            const std::vector<float>* y = Track(0, w.channels == 2 ? 1 + ch : 0);
            ASSERT_NE(nullptr, y);
            CheckToneNote(*y, 3 * kBlockSamples, 0, ch, w.frames, 1.0, ch ? "right" : "left", 64);
        }
    }
}

// A wave coded by the sample coder, stored packed with its 'lxav' record, plays through
// the engine sample for sample like the plain wave it unpacks to, to its very last frame:
// 16-bit streams whose final block is short, 24-bit streams whose final block is short or
// holds no frame, coded at 24 bits or at 20 bits with the low bits filled.
TEST_F(CStreamedToneTest, AWaveCodedByTheSampleCoderPlaysLikeThePlainWave)
{
    struct
    {
        uint16_t bits, channels;
        uint32_t frames, shift;
    } const cases[] = {
        {16, 1, 2048 * 40, 0},      {16, 2, 2048 * 40 + 1000, 0}, {16, 1, 2048 * 30 + 1, 0},
        {24, 1, 44100 * 2 + 77, 0}, {24, 2, 256 * 300, 0},        {24, 2, 44100 + 255, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + "-bit, " + std::to_string(c.channels) + " channel(s), " +
                     std::to_string(c.frames) + " frames, shift " + std::to_string(c.shift));
        const tToneWave w{c.bits, c.channels, c.frames};
        tTestFile plain = TonePlan(w, ELoop::None);
        std::vector<uint8_t>& data = plain.waves[0].data;
        tCodedStream coded;
        if (c.bits == 16) {
            std::vector<int16_t> samples(data.size() / 2);
            memcpy(samples.data(), data.data(), samples.size() * 2);
            ASSERT_EQ(kCodecOk, EncodeStream16(samples.data(), w.frames, c.channels, coded));
        } else {
            std::vector<int32_t> samples(data.size() / 3);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = int32_t(uint32_t(data[3 * i]) << 8 | uint32_t(data[3 * i + 1]) << 16 |
                                     uint32_t(data[3 * i + 2]) << 24) >>
                             8;
            ASSERT_EQ(kCodecOk, EncodeStream24(samples.data(), w.frames, c.channels, c.shift, coded));
            // The plain wave is what the codec unpacks: 20-bit coding fills the low bits.
            ASSERT_TRUE(DecodeStream24(coded.bytes.data(), coded.bytes.size(), w.frames, c.channels, c.shift,
                                       false, samples));
            for (size_t i = 0; i < samples.size(); ++i)
                for (int k = 0; k < 3; ++k)
                    data[3 * i + k] = uint8_t(uint32_t(samples[i]) >> (8 * k));
        }
        ASSERT_LT(coded.bytes.size(), data.size());
        tTestFile packed = plain;
        packed.waves[0].data = coded.bytes;
        packed.waves[0].lxav =
            c.bits == 16 ? MakeLxav16(coded, c.channels) : MakeLxav24(coded, c.channels, c.shift, false);

        // The last engine block in which a voice sounds: the note ends in the same block.
        uint32_t lastSounding = 0;
        auto watch = [&](uint32_t b) {
            for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i)
                if (e->pVoiceTableUser[i].wState != int16_t(kVoiceFree))
                    lastSounding = b;
        };
        const uint32_t blocks = w.frames / kBlockSamples + 200;
        Play(plain, {{0, 60, 3, 0}}, blocks, 1, watch);
        if (HasFatalFailure())
            return;
        const std::map<uint32_t, std::vector<float>> expected = capture.tracks;
        const uint32_t plainEnd = lastSounding;
        Play(packed, {{0, 60, 3, 0}}, blocks, 1, watch);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(plainEnd, lastSounding);
        EXPECT_LT(lastSounding, blocks - 100);
        ASSERT_EQ(expected.size(), capture.tracks.size());
        for (const auto& [track, y] : expected) {
            const std::vector<float>* got = Track(track / 4, track % 4);
            ASSERT_NE(nullptr, got);
            ASSERT_EQ(y.size(), got->size());
            for (size_t i = 0; i < y.size(); ++i)
                ASSERT_EQ(y[i], (*got)[i]) << "track " << track << " sample " << i;
        }
        for (uint32_t ch = 0; ch < c.channels; ++ch) {
            const std::vector<float>* y = Track(0, c.channels == 2 ? 1 + ch : 0);
            ASSERT_NE(nullptr, y);
            CheckToneNote(*y, 3 * kBlockSamples, 0, ch, w.frames, 1.0, ch ? "packed right" : "packed left",
                          64);
        }
    }
}

// Real time: the disk worker makes no visit for a second and a half while a note plays
// (a slow disk, a starved worker). The voice plays silence where its data are missing
// and moves on as it would have played: everything it does play is the very sample the
// note plays when its data come in time, it never plays what its ring held before, it
// plays on where it has got to once the data come, and it ends where its wave ends. Each
// block played silent is counted.
TEST_F(CStreamedToneTest, AVoiceWhoseDataAreLatePlaysSilenceThereAndKeepsItsPlace)
{
    const tToneCase cases[] = {
        {"16-bit", {16, 1, 44100 * 4}, ELoop::None, 0x00030000, 60},
        {"24-bit", {24, 1, 44100 * 3}, ELoop::None, 0x00030000, 60},
        {"stereo", {16, 2, 44100 * 3}, ELoop::None, 0x00030000, 60},
        {"24-bit stereo", {24, 2, 44100 * 3}, ELoop::None, 0x00030000, 60},
        {"extension file", {16, 1, 44100 * 3, 1}, ELoop::None, 0x00030000, 60},
        {"transposed", {16, 1, 44100 * 4}, ELoop::None, 0x00030000, 67},
        {"packed", {16, 1, 256 * 690, 0, true}, ELoop::None, 0x00030000, 60},
        {"loop from the file", {16, 1, kToneLoopUnit * 60}, ELoop::FromFile, 0x00030000, 60},
        {"24-bit loop from the file", {24, 1, kToneLoopUnit * 40}, ELoop::FromFile, 0x00030000, 60},
        // The stall runs past the wave's end: nothing sounds after it.
        {"stalled to its end", {16, 1, 44100 * 3}, ELoop::None, 0x00030000, 60},
    };
    for (const tToneCase& c : cases) {
        SCOPED_TRACE(c.Describe());
        const bool loops = c.loop != ELoop::None;
        const bool toTheEnd = std::string(c.name) == "stalled to its end";
        const uint32_t off = loops ? 44100 * 4 / kBlockSamples : 0;
        const uint32_t blocks =
            loops ? off + 200 : uint32_t(double(c.wave.frames) / c.Ratio() / kBlockSamples) + 200;
        // From 0.9 s on (past the head, in the ring) for 1.5 s: longer than a ring lasts.
        const uint32_t stallFrom = 44100 * 9 / 10 / kBlockSamples;
        const uint32_t stallTo = toTheEnd ? blocks : stallFrom + 44100 * 3 / 2 / kBlockSamples;

        withhold = nullptr;
        LONG underruns = e->lStreamUnderruns;
        const std::map<uint32_t, std::vector<float>> expected = PlayCase(c, blocks, off);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(underruns, e->lStreamUnderruns) << "the visits in time left a voice short";

        withhold = [&](uint32_t b) { return b >= stallFrom && b < stallTo; };
        underruns = e->lStreamUnderruns;
        const std::map<uint32_t, std::vector<float>> got = PlayCase(c, blocks, off);
        withhold = nullptr;
        if (HasFatalFailure())
            return;
        EXPECT_GT(e->lStreamUnderruns, underruns) << "no block was counted as played silent";
        for (uint32_t i = 0; i < e->dwVoiceTableCount; ++i)
            EXPECT_EQ(int16_t(kVoiceFree), e->pVoiceTable[i].wState) << "voice " << i << " sounds on";

        ASSERT_EQ(expected.size(), got.size());
        for (const auto& [track, want] : expected) {
            SCOPED_TRACE("track " + std::to_string(track));
            const std::vector<float>& y = got.at(track);
            ASSERT_EQ(want.size(), y.size());
            size_t silent = 0, firstSilent = y.size(), lastSilent = 0, heardAfter = 0;
            for (size_t i = 0; i < y.size(); ++i) {
                if (y[i] == want[i]) {
                    heardAfter += i >= size_t(stallTo) * kBlockSamples && y[i] != 0.0f;
                    continue;
                }
                ASSERT_EQ(0.0f, y[i]) << "sample " << i << " is neither the note's (" << want[i]
                                      << ") nor silence: the voice played what its ring held";
                ++silent;
                firstSilent = std::min(firstSilent, i);
                lastSilent = i;
            }
            EXPECT_GT(silent, 0u) << "the stall was not heard";
            EXPECT_GE(firstSilent, size_t(stallFrom) * kBlockSamples) << "silence before the stall";
            if (!toTheEnd) {
                // Within a few blocks of the first visit after the stall the voice plays on
                // from where it has got to, and then to its very last sample.
                EXPECT_LT(lastSilent, (size_t(stallTo) + 16) * kBlockSamples)
                    << "the voice did not come back";
                EXPECT_GT(heardAfter, 44100u / 4) << "nothing sounded after the stall";
                EXPECT_EQ(LastAbove(want.data(), want.size(), 1e-6f), LastAbove(y.data(), y.size(), 1e-6f))
                    << "the note does not end where its wave ends";
            } else {
                EXPECT_LE(LastAbove(y.data(), y.size(), 1e-6f), LastAbove(want.data(), want.size(), 1e-6f))
                    << "the note sounds past its wave's end";
            }
        }
    }
}

// Offline (an export or a bounce): before each block the render waits for the disk
// worker to bring what the block reads, so every streamed note plays whole however far
// the render runs ahead of the worker. Here every visit of the worker is held back and
// every core of the machine is kept busy beside the render.
TEST_F(CStreamedToneTest, OfflineEveryStreamedNotePlaysWholeWhenTheWorkerIsSlowAndTheMachineBusy)
{
    ASSERT_TRUE(CStreamAccess(e).StartDiskEngine());
    e->lDiskVisitDelayMs = 5;
    InterlockedExchange(&e->lOfflineRender, 1);
    onWorker = true;
    const LONG underruns = e->lStreamUnderruns;
    {
        CBusyCores busy(1);
        for (const tToneCase& c : StreamingToneCases()) {
            SCOPED_TRACE(c.Describe());
            const bool loops = c.loop != ELoop::None;
            const uint32_t off = loops ? 44100 * 5 / 2 / kBlockSamples : 0;
            const uint32_t blocks =
                loops ? off + 100 : uint32_t(double(c.wave.frames) / c.Ratio() / kBlockSamples) + 200;
            Play(TonePlan(c.wave, c.loop, c.version), {{0, c.key, 3, off}}, blocks);
            if (HasFatalFailure())
                break;
            for (uint32_t ch = 0; ch < c.wave.channels; ++ch) {
                const std::vector<float>* y = Track(0, c.wave.channels == 2 ? 1 + ch : 0);
                ASSERT_NE(nullptr, y);
                CheckToneNote(*y, 3 * kBlockSamples, size_t(off) * kBlockSamples, ch, c.wave.frames,
                              c.Ratio(), ch ? "right" : "left", 64);
            }
        }
    }
    EXPECT_EQ(underruns, e->lStreamUnderruns) << "an offline block played silence";
    EXPECT_EQ(0, e->lOfflineWaitTimeouts);
    e->lDiskVisitDelayMs = 0;
    EXPECT_TRUE(CStreamAccess(e).StopDiskEngine());
}

// Offline, a file that cannot be read any more (it vanished) never holds the render up:
// the refill that fails ends the voice at once and is counted, and the render goes on
// without waiting for data that will not come.
TEST_F(CStreamedToneTest, OfflineAFileThatCannotBeReadEndsItsVoiceInsteadOfHoldingTheRender)
{
    const LONG failures = e->lStreamReadFailures;
    const uint32_t lastSounding = PlayOfflineAndLoseData({16, 1, 44100 * 4}, [](tVoiceRecord& v) {
        v.pStreamRecordUser->hFile = nullptr; // every later read fails
    });
    EXPECT_GT(e->lStreamReadFailures, failures);
    EXPECT_EQ(0, e->lOfflineWaitTimeouts) << "the render waited for data that could not come";
    EXPECT_LT(lastSounding, kLostAt + 44100 / kBlockSamples) << "the voice played on after its file vanished";
    const std::vector<float>* y = Track(0, 0);
    ASSERT_NE(nullptr, y);
    EXPECT_LT(LastAbove(y->data(), y->size(), 1e-6f), size_t(lastSounding + 1) * kBlockSamples);
}

// Offline, a voice whose data the worker will never bring (here its stream names another
// note's take, as a restart the worker missed would leave it) does not hold the render
// for a wait of seconds at every block it has left: once a whole visit of the worker has
// brought the waiting voices nothing, the voice ends in that block with the other channel
// of its note, both are counted, and the render goes on.
TEST_F(CStreamedToneTest, OfflineAVoiceWhoseDataWillNeverComeEndsAtOnce)
{
    const LONG ended = e->lVoicesEndedNoData;
    const uint32_t lastSounding = PlayOfflineAndLoseData({24, 2, 44100 * 4}, [](tVoiceRecord& v) {
        if (!(v.wVoiceFlags & kVfRightChannel))
            SharedStore(v.pStreamRecordUser->dwFedTake, v.dwTakeCount + 7);
    });
    EXPECT_EQ(0, e->lOfflineWaitTimeouts) << "a block waited out the clock for data that could not come";
    EXPECT_EQ(ended + 2, e->lVoicesEndedNoData)
        << "the starved note's two channels were not ended and counted";
    EXPECT_GE(lastSounding, kLostAt);
    // It plays what its ring was fed before (at most a ring of float samples), no further.
    EXPECT_LE(lastSounding, kLostAt + e->dwBufRingBytes / (4 * kBlockSamples) + 2)
        << "the voice played on past the data it had";
    EXPECT_EQ(0, e->lStreamUnderruns) << "an offline block played silence instead of ending the voice";
}
