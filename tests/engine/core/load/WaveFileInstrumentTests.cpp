// Wave-file instruments: the records the engine makes for a single-wave and a
// key-mapped instrument, WAVE files loaded into keys (heads, dimension regions, memory
// figures), freeing and replacing them, and damaged WAVE files refused without a
// change.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/load/WaveFileHandler.h"
#include "tests/engine/core/EngineBlockFixture.h"
#include "tests/engine/core/WaveInstrumentCommands.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/WaveFiles.h"

namespace {

// The records, the wave array, the pool record and (key-mapped) the keys' file names.
constexpr uint32_t kKeyMappedBytes = 128 * 2338 + 18317 + 128 * 8 + 290 + 128 * 260;
constexpr uint32_t kSingleWaveBytes = 2338 + 18317 + 8 + 290;

class CWaveInstrumentTest : public CEngineBlockTest
{
protected:
    // A WAVE file of the samples, written to the private folder.
    std::string WaveFile(const std::string& name, const tTestWave& wave)
    {
        return Write(name, BuildWaveFile(wave));
    }

    static tTestWave Ramp(uint16_t channels, uint16_t bits, uint32_t frames)
    {
        tTestWave w;
        w.channels = channels;
        w.bitsPerSample = bits;
        if (bits == 24) {
            std::vector<int32_t> s(size_t(frames) * channels);
            for (size_t i = 0; i < s.size(); ++i)
                s[i] = int32_t(i * 4099 % 16777216) - 8388608;
            w.data = Pcm24(s);
        } else {
            std::vector<int16_t> s(size_t(frames) * channels);
            for (size_t i = 0; i < s.size(); ++i)
                s[i] = int16_t(int32_t(i * 37 % 65536) - 32768);
            w.data = Pcm16(s);
        }
        return w;
    }

    // The stream buffers the first open instrument builds count in the memory figure.
    uint32_t StreamBytes() const { return e->pFirstInstrument ? 0 : CMemMgr(e).StreamBufferBytes(); }

    uint32_t Image32(const tDimRegionRecord* dim, uint32_t at) const
    {
        uint32_t v;
        memcpy(&v, dim->pParams->Image + at, 4);
        return v;
    }
};

} // namespace

TEST_F(CWaveInstrumentTest, AKeyMappedInstrumentHasAKeyForEachRegionWithDefaultParameters)
{
    const uint32_t before = e->dwMemUsed;
    const uint32_t streams = StreamBytes();
    tInstrumentRecord* rec = MakeWaveInstrument(e, false, "C:\\waves\\kit");
    ASSERT_NE(nullptr, rec);
    EXPECT_EQ(kKeyMappedBytes + streams, e->dwMemUsed - before);
    EXPECT_TRUE(rec->wFlags & kInstrKeyMapped);
    EXPECT_FALSE(rec->wFlags & kInstrSingleWave);
    EXPECT_TRUE(rec->wFlags & kInstrCurrentFormat);
    EXPECT_STREQ("C:\\waves\\kit", rec->szPath);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(0xFF, rec->bId[i]);
    EXPECT_EQ(0, rec->bId[14]);
    EXPECT_EQ(e->wInstrumentCount & 0xFF, rec->bId[15]);
    EXPECT_EQ(128u, rec->dwRegionCount);
    uint16_t bend, keyWord;
    memcpy(&bend, rec->Params + 8, 2);
    memcpy(&keyWord, rec->Params + 10, 2);
    EXPECT_EQ(2, bend);
    EXPECT_EQ(9016, keyWord);
    for (uint32_t k = 0; k < 128; ++k) {
        ASSERT_NE(nullptr, rec->pKeyRegions[k]);
        EXPECT_EQ(1u, rec->pKeyRegions[k]->dwDimRegionCount);
        const tDimRegionRecord* dim = CWaveFileHandler::KeyDimRegion(rec, k);
        ASSERT_NE(nullptr, dim);
        EXPECT_EQ(k, dim->wKeyLow);
        EXPECT_EQ(k, dim->wKeyHigh);
        EXPECT_EQ(k, dim->pParams->wUnityNote);
        EXPECT_EQ(nullptr, dim->pWave);
    }
    const tDimRegionRecord* dim = CWaveFileHandler::KeyDimRegion(rec, 60);
    const uint32_t words[][2] = {{4, 0x0AE2504F}, {32, 0xDC2B5F61},  {64, 0x04B00000},  {88, 0x7FFFFFFF},
                                 {100, 10},       {132, 0x0014017F}, {136, 0x00033C80}, {12, 0}};
    for (const auto& w : words)
        EXPECT_EQ(w[1], Image32(dim, w[0])) << "image byte " << w[0];

    EXPECT_EQ(0u, CFileHandler::UnloadInstrument(e, rec->pSelfK));
    EXPECT_EQ(before, e->dwMemUsed);
}

TEST_F(CWaveInstrumentTest, SingleWaveInstrumentsTakeTheirBanksInTurnAndReserveAStereoHead)
{
    const uint32_t before = e->dwMemUsed;
    const uint32_t streams = StreamBytes();
    tInstrumentRecord* first = MakeWaveInstrument(e, true);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(kSingleWaveBytes + 2 * e->dwSampleHeadBytes + 130 + streams, e->dwMemUsed - before);
    tInstrumentRecord* second = MakeWaveInstrument(e, true);
    tInstrumentRecord* third = MakeWaveInstrument(e, true);
    ASSERT_NE(nullptr, third);
    EXPECT_EQ(1000u, first->dwBank);
    EXPECT_EQ(1001u, second->dwBank);
    EXPECT_EQ(1002u, third->dwBank);
    EXPECT_EQ(128u, third->dwProgram);
    EXPECT_TRUE(third->wFlags & kInstrSingleWave);
    for (uint8_t b : third->bId)
        EXPECT_EQ(0xFF, b);
    // One region, at key 63, with the reserved wave in its slot but not yet linked.
    for (uint32_t k = 0; k < 128; ++k)
        EXPECT_EQ(k == 63, third->pKeyRegions[k] != nullptr) << k;
    ASSERT_NE(nullptr, third->pWaves[0].pWave);
    EXPECT_EQ(e->dwSampleHeadBytes, third->pWaves[0].pWave->dwHeadBytes);
    EXPECT_TRUE(third->pWaves[0].pWave->wFlags & kWaveStereo);

    // Unloading everything but the single-wave instruments keeps them.
    CFileHandler::UnloadAll(e, 0);
    EXPECT_EQ(3, e->wInstrumentCount);
    CFileHandler::UnloadAll(e, 4);
    EXPECT_EQ(before, e->dwMemUsed);
}

TEST_F(CWaveInstrumentTest, AStereo24BitWaveOnKey60SharesOneDimensionRegionAndHasFloatHeads)
{
    tInstrumentRecord* rec = MakeWaveInstrument(e, false);
    ASSERT_NE(nullptr, rec);
    const uint32_t frames = 3000;
    const tTestWave wave = Ramp(2, 24, frames);
    const std::string path = WaveFile("stereo24.wav", wave);
    const uint32_t before = e->dwMemUsed;
    e->dwHostFlags &= ~uint32_t(kHostFlagVoicePairs);
    ASSERT_EQ(0u, LoadKeyWave(e, rec, 60, path));

    const tRegionRecord* region = rec->pKeyRegions[60];
    ASSERT_EQ(2u, region->dwDimRegionCount);
    EXPECT_EQ(region->Slots[0].pUser, region->Slots[1].pUser);
    EXPECT_EQ(0x80, region->Dims[0].bType);
    EXPECT_EQ(1, region->Dims[0].bBits);
    EXPECT_EQ(1, region->Dims[0].bKept[1]);
    EXPECT_TRUE(rec->wFlags & kInstrStereoDim);
    EXPECT_TRUE(e->dwHostFlags & kHostFlagVoicePairs);

    const tDimRegionRecord* dim = region->Slots[0].pUser;
    const tWaveRecord* w = dim->pWave;
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(w, rec->pWaves[60].pWave);
    EXPECT_EQ(kWaveStereo | kWave24Bit | kWaveInHead, w->wFlags);
    EXPECT_EQ(44100u, w->dwSampleRate);
    EXPECT_EQ(44100u, dim->pParams->dwSampleRate);
    EXPECT_EQ(frames * 6, w->dwDataBytes);
    EXPECT_EQ(frames * 3, w->dwLengthPerChannel);
    // The head holds the whole sample per channel as floats, then silence.
    const uint32_t head = HeadBytesPerChannel(frames * 4, e->dwSampleHeadBytes, false);
    EXPECT_EQ(head, w->dwHeadBytes);
    EXPECT_EQ(2 * head + 130, e->dwMemUsed - before);
    for (uint32_t c = 0; c < 2; ++c) {
        const uint8_t* h = c ? w->pHeadRight : w->pHeadLeft;
        ASSERT_NE(nullptr, h);
        for (uint32_t i = 0; i < frames; ++i) {
            const uint8_t* s = &wave.data[(size_t(i) * 2 + c) * 3];
            const int32_t v = int32_t(uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 24) >> 8;
            float f;
            memcpy(&f, h + size_t(i) * 4, 4);
            ASSERT_EQ(float(v) / 8388608.0f, f) << "channel " << c << " frame " << i;
        }
        for (uint32_t at = frames * 4; at < head; ++at)
            ASSERT_EQ(0, h[at]) << "channel " << c << " byte " << at;
    }

    // Freeing the key's wave gives back what the wave took and leaves the region.
    ASSERT_EQ(0u, FreeKeyWave(e, rec, 60));
    EXPECT_EQ(before, e->dwMemUsed);
    EXPECT_EQ(nullptr, rec->pWaves[60].pWave);
    EXPECT_EQ(nullptr, dim->pWave);
    EXPECT_EQ(nullptr, dim->pWaveK);
    EXPECT_EQ(region, rec->pKeyRegions[60]);
    EXPECT_EQ(1u, region->dwDimRegionCount);
    // The file is closed: it can go.
    EXPECT_TRUE(DeleteFileA(path.c_str()));
}

TEST_F(CWaveInstrumentTest, MonoWavesOfBothDepthsLoadIntoTheirKeysAndFreeingAllKeysRestoresMemory)
{
    tInstrumentRecord* rec = MakeWaveInstrument(e, false);
    ASSERT_NE(nullptr, rec);
    const uint32_t before = e->dwMemUsed;
    const std::string a = WaveFile("a.wav", Ramp(1, 16, 5000));
    const std::string b = WaveFile("b.wav", Ramp(1, 24, 100000));
    ASSERT_EQ(0u, LoadKeyWave(e, rec, 10, a));
    ASSERT_EQ(0u, LoadKeyWave(e, rec, 127, b));
    const tWaveRecord* wa = rec->pWaves[10].pWave;
    const tWaveRecord* wb = rec->pWaves[127].pWave;
    ASSERT_TRUE(wa && wb);
    EXPECT_EQ(kWaveInHead, wa->wFlags);
    EXPECT_EQ(nullptr, wa->pHeadRight);
    // A long 24-bit wave keeps a full head of floats and streams the rest.
    EXPECT_EQ(kWave24Bit, wb->wFlags);
    EXPECT_EQ(e->dwSampleHeadBytes, wb->dwHeadBytes);
    EXPECT_EQ(1u, rec->pKeyRegions[10]->dwDimRegionCount);
    EXPECT_TRUE(rec->wFlags & kInstrHas16Bit);
    EXPECT_TRUE(rec->wFlags & kInstrHas24Bit);
    // Each key names the file it plays; a key without one names none.
    auto name = [&](uint32_t key) { return std::string(rec->pKeyWaveNames + key * kKeyWaveNameBytes); };
    ASSERT_NE(nullptr, rec->pKeyWaveNames);
    EXPECT_EQ(a, name(10));
    EXPECT_EQ(b, name(127));
    EXPECT_EQ("", name(11));
    // A new file in a key replaces the old one; a file that is no WAVE file leaves it.
    ASSERT_EQ(0u, LoadKeyWave(e, rec, 10, b));
    EXPECT_EQ(kWave24Bit, rec->pWaves[10].pWave->wFlags);
    EXPECT_EQ(b, name(10));
    EXPECT_TRUE(DeleteFileA(a.c_str())) << "the replaced file is still open";
    EXPECT_NE(0u, LoadKeyWave(e, rec, 10, dir.File("missing.wav")));
    EXPECT_EQ(b, name(10));

    ASSERT_EQ(0u, FreeKeyWave(e, rec, kFreeAllKeys));
    EXPECT_EQ(before, e->dwMemUsed);
    for (uint32_t k = 0; k < 128; ++k) {
        EXPECT_EQ(nullptr, rec->pWaves[k].pWave) << k;
        EXPECT_NE(nullptr, rec->pKeyRegions[k]) << k;
        EXPECT_EQ("", name(k)) << k;
    }
    EXPECT_TRUE(DeleteFileA(b.c_str()));
}

TEST_F(CWaveInstrumentTest, ASingleWaveInstrumentClosesItsFileBeforeTheNextOne)
{
    tInstrumentRecord* rec = MakeWaveInstrument(e, true);
    ASSERT_NE(nullptr, rec);
    const uint32_t before = e->dwMemUsed;
    const std::string a = WaveFile("one.wav", Ramp(1, 16, 2000));
    const std::string b = WaveFile("two.wav", Ramp(2, 16, 2000));
    ASSERT_EQ(0u, LoadKeyWave(e, rec, 0, a));
    EXPECT_EQ(kWaveStateRun | kWaveStateFile, rec->dwWaveState);
    const tDimRegionRecord* dim = CWaveFileHandler::KeyDimRegion(rec, 63);
    ASSERT_NE(nullptr, dim->pWave);
    EXPECT_EQ(0u, dim->pWave->wFlags & kWaveStereo);
    EXPECT_EQ(e->dwSampleHeadBytes, dim->pWave->dwHeadBytes);
    EXPECT_FALSE(DeleteFileA(a.c_str())) << "the wave streams from its file";

    // A damaged file leaves the wave that plays.
    tTestWave damaged = Ramp(1, 16, 10);
    damaged.bitsPerSample = 8;
    EXPECT_EQ(257u, LoadKeyWave(e, rec, 0, WaveFile("eight.wav", damaged)));
    EXPECT_EQ(kWaveStateRun | kWaveStateFile, rec->dwWaveState);
    EXPECT_NE(nullptr, dim->pWave);
    EXPECT_FALSE(DeleteFileA(a.c_str())) << "the wave streams from its file";

    ASSERT_EQ(0u, LoadKeyWave(e, rec, 0, b));
    EXPECT_TRUE(DeleteFileA(a.c_str())) << "the first file is still open";
    EXPECT_EQ(2u, rec->pKeyRegions[63]->dwDimRegionCount);
    EXPECT_TRUE(dim->pWave->wFlags & kWaveStereo);
    // The reserved head was stereo to begin with.
    EXPECT_EQ(before, e->dwMemUsed);

    EXPECT_EQ(0u, CFileHandler::UnloadInstrument(e, rec->pSelfK));
    EXPECT_TRUE(DeleteFileA(b.c_str()));
}

// An instrument file named in place of a WAVE file becomes the single-wave instrument's
// wave source: the instrument keeps its tables and files open until the next file.
TEST_F(CWaveInstrumentTest, AnInstrumentFileBecomesTheSingleWaveSourceUntilTheNextFile)
{
    tInstrumentRecord* rec = MakeWaveInstrument(e, true);
    ASSERT_NE(nullptr, rec);
    const uint32_t before = e->dwMemUsed;
    const std::string source = Write("source.vxi", BuildGoldenInstrumentFile());
    ASSERT_EQ(0u, LoadKeyWave(e, rec, 0, source));
    EXPECT_EQ(kWaveStateRun | kWaveStateSource, rec->dwWaveState);
    EXPECT_STREQ(source.c_str(), rec->szPath);
    ASSERT_EQ(1, rec->wFileCount);
    ASSERT_NE(nullptr, rec->pFileTable);
    EXPECT_NE(nullptr, rec->pFileTable[0].hFile);
    EXPECT_NE(nullptr, rec->pSourcePool);
    EXPECT_LT(0u, rec->dwSourcePoolCount);
    // The command left the engine's pool table to the instrument.
    EXPECT_EQ(nullptr, e->pPoolTable);
    EXPECT_EQ(nullptr, e->pWaveMask);
    EXPECT_FALSE(DeleteFileA(source.c_str())) << "the source file is open";

    const std::string wave = WaveFile("after.wav", Ramp(1, 16, 500));
    ASSERT_EQ(0u, LoadKeyWave(e, rec, 0, wave));
    EXPECT_EQ(kWaveStateRun | kWaveStateFile, rec->dwWaveState);
    EXPECT_EQ(0, rec->wFileCount);
    EXPECT_EQ(nullptr, rec->pSourcePool);
    EXPECT_TRUE(DeleteFileA(source.c_str())) << "the source file is still open";
    // A damaged source is refused like a damaged instrument file.
    const std::string bad = Write("bad.vxi", std::vector<uint8_t>(64, 0));
    EXPECT_EQ(0x1001u, LoadKeyWave(e, rec, 0, bad));
    EXPECT_EQ(nullptr, rec->pSourcePool);
    EXPECT_TRUE(DeleteFileA(wave.c_str())) << "the wave file is still open";
    EXPECT_EQ(0u, CFileHandler::UnloadInstrument(e, rec->pSelfK));
    EXPECT_EQ(before - kSingleWaveBytes - 2 * e->dwSampleHeadBytes - 130 - CMemMgr(e).StreamBufferBytes(),
              e->dwMemUsed);
}

TEST_F(CWaveInstrumentTest, WaveCommandsNeedAWaveFileInstrumentAndAKey)
{
    const std::string a = WaveFile("k.wav", Ramp(1, 16, 100));
    // No instrument, and an instrument from an instrument file.
    EXPECT_EQ(257u, LoadKeyWave(e, nullptr, 60, a));
    tInstrumentRecord* golden = Load(BuildGoldenInstrumentFile());
    ASSERT_NE(nullptr, golden);
    EXPECT_EQ(257u, LoadKeyWave(e, golden, 60, a));
    EXPECT_EQ(257u, FreeKeyWave(e, golden, 60));
    tInstrumentRecord* rec = MakeWaveInstrument(e, false);
    ASSERT_NE(nullptr, rec);
    EXPECT_EQ(257u, LoadKeyWave(e, rec, 128, a));
    EXPECT_EQ(257u, FreeKeyWave(e, rec, 200));
    // A file that is no WAVE file, or none at all.
    EXPECT_EQ(256u, LoadKeyWave(e, rec, 60, dir.File("Golden0.vxi")));
    EXPECT_EQ(256u, LoadKeyWave(e, rec, 60, dir.File("missing.wav")));
    EXPECT_EQ(0u, LoadKeyWave(e, rec, 60, a));
}

TEST_F(CWaveInstrumentTest, DamagedWaveFilesAreRefusedAndChangeNothing)
{
    struct tCase
    {
        const char* name;
        std::function<void(tTestWave&)> change;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const auto none = [](tTestWave&) {};
    const auto intact = [](std::vector<uint8_t>&) {};
    // Byte positions in a file of 'fmt ' (16 bytes) then 'data'.
    constexpr size_t kFmtSize = 16, kDataSize = 40;
    const std::vector<tCase> cases = {
        {"no 'fmt '", [](tTestWave& w) { w.withFmt = false; }, intact},
        {"no 'data'", [](tTestWave& w) { w.withData = false; }, intact},
        {"float samples", [](tTestWave& w) { w.formatTag = 3; }, intact},
        {"8-bit samples", [](tTestWave& w) { w.bitsPerSample = 8; }, intact},
        {"32-bit samples", [](tTestWave& w) { w.bitsPerSample = 32; }, intact},
        {"no channels",
         [](tTestWave& w) {
             w.channels = 0;
             w.blockAlign = 2;
         },
         intact},
        {"three channels", [](tTestWave& w) { w.channels = 3; }, intact},
        {"block alignment of another format", [](tTestWave& w) { w.blockAlign = 4; }, intact},
        {"no sample rate", [](tTestWave& w) { w.sampleRate = 0; }, intact},
        {"less than a frame of data", [](tTestWave& w) { w.data.resize(1); }, intact},
        {"short 'fmt '", none, [](std::vector<uint8_t>& f) { PutDword(f, kFmtSize, 12); }},
        {"'data' past the file", none,
         [](std::vector<uint8_t>& f) { PutDword(f, kDataSize, Dword(f, kDataSize) + 2); }},
        {"form past the file", none, [](std::vector<uint8_t>& f) { PutDword(f, 4, Dword(f, 4) + 100); }},
        {"truncated", none, [](std::vector<uint8_t>& f) { f.resize(f.size() - 10); }},
        {"chunk past the form", none,
         [](std::vector<uint8_t>& f) {
             // An unknown chunk after the data that claims far more than the form.
             f.insert(f.end(), {'j', 'u', 'n', 'k', 0xFF, 0xFF, 0xFF, 0x7F});
             PutDword(f, 4, uint32_t(f.size() - 8));
         }},
        {"loop past the data",
         [](tTestWave& w) {
             w.withSmpl = true;
             w.loops = {{10, 200}};
         },
         intact},
        {"loop ending before it starts",
         [](tTestWave& w) {
             w.withSmpl = true;
             w.loops = {{50, 40}};
         },
         intact},
        {"more loops than the chunk holds",
         [](tTestWave& w) {
             w.withSmpl = true;
             w.loops = {{0, 10}};
         },
         [](std::vector<uint8_t>& f) {
             // The loop count of 'smpl', after 'fmt ' and 'data'.
             const size_t smpl = 12 + 8 + 16 + 8 + 200;
             PutDword(f, smpl + 8 + 28, 3);
         }},
    };
    tInstrumentRecord* rec = MakeWaveInstrument(e, false);
    ASSERT_NE(nullptr, rec);
    const uint32_t before = e->dwMemUsed;
    int n = 0;
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        tTestWave w = Ramp(1, 16, 100);
        c.change(w);
        std::vector<uint8_t> bytes = BuildWaveFile(w);
        c.damage(bytes);
        const std::string path = Write("bad" + std::to_string(n++) + ".wav", bytes);
        EXPECT_EQ(257u, LoadKeyWave(e, rec, 60, path));
        EXPECT_EQ(nullptr, rec->pWaves[60].pWave);
        EXPECT_EQ(nullptr, CWaveFileHandler::KeyDimRegion(rec, 60)->pWave);
        EXPECT_EQ(before, e->dwMemUsed);
        EXPECT_TRUE(DeleteFileA(path.c_str())) << "the refused file was left open";
    }
    // The same file undamaged loads, with its loop inside the data.
    tTestWave w = Ramp(1, 16, 100);
    w.withSmpl = true;
    w.loops = {{10, 99}};
    EXPECT_EQ(0u, LoadKeyWave(e, rec, 60, Write("good.wav", BuildWaveFile(w))));
    // An extensible-format header with PCM samples is a plain PCM file.
    tTestWave x = Ramp(2, 24, 100);
    x.formatTag = 0xFFFE;
    x.fmtSize = 40;
    std::vector<uint8_t> bytes = BuildWaveFile(x);
    const uint8_t extension[24] = {22,   0,    24,   0,    3,    0,    0,    0,    1,    0,    0,    0,
                                   0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    memcpy(&bytes[12 + 8 + 16], extension, sizeof(extension));
    EXPECT_EQ(0u, LoadKeyWave(e, rec, 61, Write("extensible.wav", bytes)));
    ASSERT_NE(nullptr, rec->pWaves[61].pWave);
    EXPECT_EQ(kWaveStereo | kWave24Bit | kWaveInHead, rec->pWaves[61].pWave->wFlags);
}
