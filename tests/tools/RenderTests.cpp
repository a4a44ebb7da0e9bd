// The renderer end to end against a stand-in instrument library: notes start exactly at
// their sample positions and sound at their keys' pitches, every block size gives the
// same file, the plug-in's latency is compensated, the plug-in is driven as a host
// drives it, and failures leave no file.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/GoldenInstruments.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/PitchMeasure.h"
#include "platform/vst2/VstAbi.h"
#include "tests/tools/fakesynth/FakeSynth.h"
#include "tools/render/MidiFile.h"
#include "tools/render/MidiFileWriter.h"
#include "tools/render/ProjectChunk.h"
#include "tools/render/Renderer.h"

namespace {

typedef std::vector<uint8_t> Bytes;

void WriteAll(const std::string& path, const Bytes& bytes)
{
    ASSERT_TRUE(WriteBytesToFile(path, bytes));
}

// The samples of a 16-bit stereo file as the renderer writes it (44-byte header).
struct tStereo
{
    std::vector<float> left, right;
};

bool ReadStereo16(const Bytes& file, tStereo& out)
{
    if (file.size() < 44 || memcmp(file.data(), "RIFF", 4) != 0 || memcmp(file.data() + 36, "data", 4) != 0 ||
        file[22] != 2 || file[34] != 16)
        return false;
    uint32_t size;
    memcpy(&size, file.data() + 40, 4);
    if (size != file.size() - 44)
        return false;
    for (size_t i = 44; i + 3 < file.size(); i += 4) {
        int16_t l, r;
        memcpy(&l, &file[i], 2);
        memcpy(&r, &file[i + 2], 2);
        out.left.push_back(float(l) / 32767.0f);
        out.right.push_back(float(r) / 32767.0f);
    }
    return true;
}

// The stand-in library's record, through a reference of the test's own that keeps the
// library (and what it recorded) loaded after the renderer has let it go.
class CFakeSynth
{
public:
    explicit CFakeSynth(const char* name = "fake_synth.dll")
    {
        m_library = LoadLibraryA(BinaryPath(name).c_str());
        if (m_library) {
            m_record = reinterpret_cast<const tFakeSynthRecord* (*)()>(
                reinterpret_cast<void (*)()>(GetProcAddress(m_library, "FakeSynthGetRecord")));
            m_chunk = reinterpret_cast<uint32_t (*)(uint8_t*, uint32_t)>(
                reinterpret_cast<void (*)()>(GetProcAddress(m_library, "FakeSynthGetChunk")));
            m_latency = reinterpret_cast<void (*)(int32_t)>(
                reinterpret_cast<void (*)()>(GetProcAddress(m_library, "FakeSynthSetLatency")));
        }
    }
    ~CFakeSynth()
    {
        SetLatency(0);
        if (m_library)
            FreeLibrary(m_library);
    }
    // The latency the library's next instance reports (the library has no default but 0).
    void SetLatency(int32_t samples)
    {
        if (m_latency)
            m_latency(samples);
    }
    bool Ok() const { return m_record && m_chunk; }
    const tFakeSynthRecord& Record() const { return *m_record(); }
    Bytes Chunk() const
    {
        Bytes out(m_chunk(nullptr, 0));
        m_chunk(out.data(), uint32_t(out.size()));
        return out;
    }

private:
    HMODULE m_library = nullptr;
    const tFakeSynthRecord* (*m_record)() = nullptr;
    uint32_t (*m_chunk)(uint8_t*, uint32_t) = nullptr;
    void (*m_latency)(int32_t) = nullptr;
};

struct tNote
{
    uint32_t tick, length;
    uint8_t key, velocity;
};

// A song in two tracks with a tempo change between its notes; each note stands alone
// long enough to measure its pitch, and the last two sound together.
const tNote kSong[] = {
    {0, 900, 69, 100},    {1000, 900, 57, 80}, // not on a beat
    {2000, 900, 81, 127},                      // after the tempo change
    {3000, 200, 60, 50},  {3000, 200, 64, 60},
};

// Runs a program's command line (wide characters, the program first) with its output
// and errors going to the file `errors`: the exit code (9999 when it did not start or end
// within a minute) and what it printed.
std::pair<DWORD, std::string> RunCapturing(const std::wstring& program, std::wstring line,
                                           const std::string& errors)
{
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE err = CreateFileA(errors.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdError = err;
    si.hStdOutput = err;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    DWORD code = 9999;
    if (err != INVALID_HANDLE_VALUE &&
        CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    if (err != INVALID_HANDLE_VALUE)
        CloseHandle(err);
    const std::vector<uint8_t> text = ReadFileBytes(errors);
    return {code, std::string(text.begin(), text.end())};
}

std::wstring Widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

class RenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMidiFileWriter writer(1, 480);
        writer.AddTempo(0, 0, 500000);
        writer.AddTempo(0, 1920, 400000);
        writer.SetRunningStatus(true);
        for (const tNote& n : kSong)
            writer.AddNote(1, n.tick, n.length, 0, n.key, n.velocity);
        std::string error;
        ASSERT_TRUE(writer.Save(Song().c_str(), error)) << error;
        ASSERT_TRUE(WriteBytesToFile(Instrument(), BuildGoldenInstrumentFile()));
        options.pluginPath = BinaryPath("fake_synth.dll");
        options.instrumentPath = Instrument();
        options.midiPath = Song();
        options.outputPath = dir.File("song.wav");
        options.tailSeconds = 0.25;
    }

    std::string Song() const { return dir.File("song.mid"); }
    std::string Instrument() const { return dir.File("Piano.vxi"); }

    CTempDir dir;
    tRenderOptions options;
};

} // namespace

TEST(PitchMeasure, FindsTheFrequencyOfASine)
{
    std::vector<float> wave(8000);
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = float(0.3 * std::sin(6.283185307179586 * 261.6255653 * double(i) / 44100.0 + 0.4));
    EXPECT_NEAR(0.0, CentsFromKey(MeasureFrequency(wave.data(), wave.size(), 44100.0), 60), 0.5);
    EXPECT_NEAR(100.0, CentsFromKey(MeasureFrequency(wave.data(), wave.size(), 44100.0), 59), 0.5);
    EXPECT_EQ(0.0, MeasureFrequency(wave.data(), 10, 44100.0));
}

TEST_F(RenderTest, NotesStartAtTheirSamplesWithTheirPitchAtEveryBlockSize)
{
    CFakeSynth fake;
    ASSERT_TRUE(fake.Ok());
    // Onsets: 120 bpm up to tick 1920, 150 bpm after it.
    const uint64_t onsets[] = {0, 45938, 91140, 127890};
    CMidiFile midi;
    std::string error;
    ASSERT_TRUE(midi.Load(Song().c_str(), error));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(onsets[i], midi.TickToSample(kSong[i].tick, 44100));

    Bytes first;
    for (int block : {1, 32, 100, 4096}) {
        SCOPED_TRACE(block);
        options.blockSize = block;
        tRenderSummary summary;
        ASSERT_TRUE(RenderMidiToWav(options, summary, error)) << error;
        const tFakeSynthRecord& r = fake.Record();
        EXPECT_EQ(block, r.blockSize);
        EXPECT_EQ(0u, r.badEvents);
        EXPECT_EQ(0u, r.framesAboveBlockSize);
        EXPECT_EQ(0u, r.eventsWithoutProcess);
        EXPECT_EQ(0u, r.processWhileOff);
        EXPECT_EQ(10u, r.events);

        const Bytes file = ReadFileBytes(options.outputPath);
        EXPECT_FALSE(FileExists(options.outputPath + ".tmp"));
        if (first.empty()) {
            first = file;
            continue;
        }
        EXPECT_TRUE(file == first) << "the file differs from the one rendered in blocks of 1";
    }

    tStereo wave;
    ASSERT_TRUE(ReadStereo16(first, wave));
    // Last note-off at tick 3200 (127 ms after the chord), then the tail.
    const uint64_t end = midi.TickToSample(3200, 44100) + 1 + 11025;
    EXPECT_EQ(end, wave.left.size());
    // The onset marker is the only sound on output 2: exactly one sample per onset.
    std::vector<uint64_t> marked;
    for (size_t i = 0; i < wave.right.size(); ++i)
        if (wave.right[i] != 0.0f)
            marked.push_back(i);
    EXPECT_EQ(std::vector<uint64_t>(onsets, onsets + 4), marked);
    EXPECT_NEAR((50 + 60) / 127.0, wave.right[onsets[3]], 1e-4); // the chord's two notes at once
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(kSong[i].key);
        // A stretch inside the note, away from its start and end.
        const float* stretch = wave.left.data() + onsets[i] + 200;
        EXPECT_NEAR(0.0, CentsFromKey(MeasureFrequency(stretch, 20000, 44100.0), kSong[i].key), 3.0);
        EXPECT_EQ(0.0f, wave.left[onsets[i]]); // the sine starts at its onset, with phase 0
        if (onsets[i] > 0) {
            EXPECT_EQ(0.0f, wave.left[onsets[i] - 1]);
        }
    }
}

TEST_F(RenderTest, ThePlugInsLatencyIsRenderedOnAndCutFromTheStart)
{
    CFakeSynth fake;
    ASSERT_TRUE(fake.Ok());
    std::string error;
    tRenderSummary summary;
    options.blockSize = 100;
    ASSERT_TRUE(RenderMidiToWav(options, summary, error)) << error;
    const Bytes plain = ReadFileBytes(options.outputPath);
    ASSERT_GT(plain.size(), 44u);

    // A latency shorter and one longer than a block, and one that spans many blocks:
    // the file is the one of the plug-in without latency.
    for (int32_t latency : {37, 300, 5000}) {
        for (int block : {1, 100, 4096}) {
            SCOPED_TRACE(std::to_string(latency) + " samples late, blocks of " + std::to_string(block));
            fake.SetLatency(latency);
            options.blockSize = block;
            ASSERT_TRUE(RenderMidiToWav(options, summary, error)) << error;
            EXPECT_TRUE(ReadFileBytes(options.outputPath) == plain);
            EXPECT_EQ(uint64_t(plain.size() - 44) / 4, summary.frames);
        }
    }

    // A latency no host could honour is refused before any file is made.
    const std::string other = dir.File("other.wav");
    for (int32_t latency : {-1, kRenderMaxLatency + 1}) {
        SCOPED_TRACE(latency);
        fake.SetLatency(latency);
        tRenderOptions bad = options;
        bad.outputPath = other;
        EXPECT_FALSE(RenderMidiToWav(bad, summary, error));
        EXPECT_NE(std::string::npos, error.find("latency")) << error;
        EXPECT_FALSE(FileExists(other));
        EXPECT_EQ(uint32_t(effClose), fake.Record().opcodes[fake.Record().opcodeCount - 1]);
    }
}

TEST_F(RenderTest, ThePlugInIsDrivenAsAHostDrivesIt)
{
    CFakeSynth fake;
    ASSERT_TRUE(fake.Ok());
    options.blockSize = 100;
    options.sampleRate = 48000;
    tRenderSummary summary;
    std::string error;
    ASSERT_TRUE(RenderMidiToWav(options, summary, error)) << error;
    const tFakeSynthRecord& r = fake.Record();
    // After the song the renderer asks what the plug-in's disk streaming missed and what of
    // the notes did not sound (questions of VXI's own protocol, which other plug-ins
    // answer with 0).
    const uint32_t expected[] = {effOpen,           effSetSampleRate, effSetBlockSize,
                                 effMainsChanged,   effSetChunk,      effVendorSpecific,
                                 effVendorSpecific, effMainsChanged,  effClose};
    ASSERT_EQ(9u, r.opcodeCount);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(expected[i], r.opcodes[i]) << i;
    EXPECT_FALSE(summary.streamStats);
    EXPECT_FALSE(summary.noteStats);
    // A render that runs as fast as it goes is an export: the host says it renders offline.
    EXPECT_EQ(kVstProcessLevelOffline, r.hostProcessLevel);
    EXPECT_EQ(48000.0f, r.sampleRate);
    EXPECT_EQ(0, r.mains);
    EXPECT_EQ(kVstVersion, r.hostVersion);
    EXPECT_EQ(48000, r.hostSampleRate);
    EXPECT_EQ(100, r.hostBlockSize);
    EXPECT_EQ(0, r.hostCanDo);
    EXPECT_EQ(0, r.hostVendorSpecific);
    EXPECT_EQ(0, r.hostCurrentId);
    EXPECT_EQ(1u, r.chunkCalls);
    EXPECT_EQ(0, r.chunkIsPreset);

    // The chunk: its magic, then the library's product information.
    uint8_t product[kProductInfoSize];
    for (uint32_t i = 0; i < kProductInfoSize; ++i)
        product[i] = FakeSynthProductByte(i);
    Bytes chunk;
    ASSERT_TRUE(BuildInstrumentChunk(Instrument().c_str(), product, chunk, error));
    EXPECT_EQ(chunk, fake.Chunk());
    ASSERT_GE(chunk.size(), 4100u);
    EXPECT_EQ(0x0D, chunk[0]);
    EXPECT_EQ(0xF0, chunk[1]);
    EXPECT_EQ(0xAD, chunk[2]);
    EXPECT_EQ(0xDE, chunk[3]);
    EXPECT_EQ(0, memcmp(chunk.data() + 4, product, kProductInfoSize));

    // The summary: the file, its length and its loudest sample (the full-scale marker).
    EXPECT_EQ(summary.frames, (ReadFileBytes(options.outputPath).size() - 44) / 4);
    EXPECT_DOUBLE_EQ(double(summary.frames) / 48000, summary.seconds);
    EXPECT_NEAR(0.0, summary.PeakDbfs(), 0.01);

    // A render paced as a live host plays, or one that says it plays live, is real time.
    for (const bool paced : {true, false}) {
        tRenderOptions live = options;
        live.maxSpeed = paced ? 1000.0 : 0.0;
        live.realTime = !paced;
        ASSERT_TRUE(RenderMidiToWav(live, summary, error)) << error;
        EXPECT_EQ(kVstProcessLevelRealtime, fake.Record().hostProcessLevel) << "paced " << paced;
    }
}

TEST_F(RenderTest, ALibraryWithOnlyTheOlderEntryAndNoProductInformation)
{
    CFakeSynth fake("fake_synth_oldentry.dll");
    ASSERT_TRUE(fake.Ok());
    options.pluginPath = BinaryPath("fake_synth_oldentry.dll");
    tRenderSummary summary;
    std::string error;
    ASSERT_TRUE(RenderMidiToWav(options, summary, error)) << error;
    // The chunk's product information is all zeros; the instrument's state follows it.
    const Bytes chunk = fake.Chunk();
    ASSERT_GT(chunk.size(), 4100u);
    EXPECT_EQ(Bytes(4096, 0), Bytes(chunk.begin() + 4, chunk.begin() + 4100));
    EXPECT_TRUE(FileExists(options.outputPath));
}

TEST_F(RenderTest, MissingOrDamagedInputsGiveAnErrorAndNoFile)
{
    WriteAll(dir.File("damaged.mid"),
             {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 1});
    // A bank whose form claims more bytes than the file holds.
    WriteAll(dir.File("damaged.sf2"), {'R', 'I', 'F', 'F', 100, 0, 0, 0, 's', 'f', 'b', 'k'});
    struct Case
    {
        const char* name;
        std::string tRenderOptions::*field;
        std::string value;
        const char* reason;
    } cases[] = {
        {"missing plug-in", &tRenderOptions::pluginPath, dir.File("VXI.dll"), "plug-in not found"},
        {"not a plug-in", &tRenderOptions::pluginPath, "C:\\windows\\system32\\kernel32.dll",
         "not a VST 2 plug-in"},
        {"missing instrument", &tRenderOptions::instrumentPath, dir.File("None.vxi"),
         "instrument file not found"},
        {"damaged SoundFont bank", &tRenderOptions::instrumentPath, dir.File("damaged.sf2"),
         "SoundFont bank cannot be imported"},
        {"missing MIDI file", &tRenderOptions::midiPath, dir.File("none.mid"), "MIDI file not found"},
        {"damaged MIDI file", &tRenderOptions::midiPath, dir.File("damaged.mid"), "damaged MIDI file"},
        {"output folder missing", &tRenderOptions::outputPath, dir.File("gone\\song.wav"), "cannot create"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tRenderOptions bad = options;
        bad.*c.field = c.value;
        tRenderSummary summary;
        std::string error;
        EXPECT_FALSE(RenderMidiToWav(bad, summary, error));
        EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
        EXPECT_FALSE(FileExists(bad.outputPath));
        EXPECT_FALSE(FileExists(bad.outputPath + ".tmp"));
    }
}

TEST_F(RenderTest, AFailureMidRenderLeavesTheEarlierFileUntouched)
{
    CFakeSynth fake;
    ASSERT_TRUE(fake.Ok());
    const Bytes earlier = {'k', 'e', 'e', 'p'};
    WriteAll(options.outputPath, earlier);
    // Key 0 makes the stand-in write a sample that is not a number, a second into the song.
    CMidiFileWriter writer(0, 480);
    writer.AddNote(0, 0, 480, 0, 60, 100);
    writer.AddNote(0, 960, 480, 0, 0, 100);
    std::string error;
    ASSERT_TRUE(writer.Save(Song().c_str(), error));
    tRenderSummary summary;
    EXPECT_FALSE(RenderMidiToWav(options, summary, error));
    EXPECT_NE(std::string::npos, error.find("not a number")) << error;
    EXPECT_NE(std::string::npos, error.find("at 1.000 s")) << error;
    EXPECT_EQ(earlier, ReadFileBytes(options.outputPath));
    EXPECT_FALSE(FileExists(options.outputPath + ".tmp"));
    // The plug-in was still taken down properly.
    EXPECT_EQ(0, fake.Record().mains);
    EXPECT_EQ(uint32_t(effClose), fake.Record().opcodes[fake.Record().opcodeCount - 1]);
}

TEST_F(RenderTest, TheCommandLineToolReportsByItsExitCode)
{
    const std::string exe = BinaryPath("vxi_render.exe");
    auto run = [&](const std::string& args) -> DWORD {
        std::string line = "\"" + exe + "\" " + args;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessA(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return 9999;
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 9999;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return code;
    };
    const std::string common = "--plugin \"" + options.pluginPath + "\" --instrument \"" + Instrument() +
                               "\" --out \"" + options.outputPath + "\" --block 64 --tail 0.1";
    EXPECT_EQ(1u, run(common + " --midi \"" + dir.File("none.mid") + "\""));
    EXPECT_FALSE(FileExists(options.outputPath));
    EXPECT_EQ(2u, run(common + " --midi \"" + Song() + "\" --rate 12"));
    EXPECT_EQ(2u, run("--plugin x.dll"));
    EXPECT_EQ(0u, run(common + " --midi \"" + Song() + "\" --float"));
    const Bytes file = ReadFileBytes(options.outputPath);
    ASSERT_GT(file.size(), 58u);
    EXPECT_EQ(3, file[20]); // IEEE float
}

// A plug-in that crashes while it renders (the stand-in divides by zero on key 1): the
// command fails with its own message and a non-zero exit code, and writes no file.
TEST_F(RenderTest, ACrashInThePlugInFailsTheCommandWithAMessage)
{
    CMidiFileWriter writer(1, 480);
    writer.AddNote(1, 0, 480, 0, 1, 100);
    std::string error;
    const std::string song = dir.File("crash.mid");
    ASSERT_TRUE(writer.Save(song.c_str(), error)) << error;
    const std::string exe = BinaryPath("vxi_render.exe");
    const std::wstring line = L"\"" + Widen(exe) + L"\" --plugin \"" + Widen(options.pluginPath) +
                              L"\" --instrument \"" + Widen(Instrument()) + L"\" --midi \"" + Widen(song) +
                              L"\" --out \"" + Widen(options.outputPath) + L"\" --tail 0.1";
    const auto [code, printed] = RunCapturing(Widen(exe), line, dir.File("stderr.txt"));
    EXPECT_EQ(3u, code) << printed;
    EXPECT_NE(std::string::npos, printed.find("vxi_render: crashed")) << printed;
    EXPECT_FALSE(FileExists(options.outputPath));
}

// An instrument path longer than a load takes is told as too long (the plug-in would
// refuse it as no instrument file); a name the ANSI code page cannot spell plays through
// its file's short name from the command line, and one no file has is told as not found.
TEST_F(RenderTest, InstrumentPathsTooLongOrNotInTheCodePageAreToldForWhatTheyAre)
{
    const std::string longPath = dir.File(std::string(256 - dir.Path().size() - 5, 'l') + ".vxi");
    ASSERT_EQ(256u, longPath.size());
    ASSERT_TRUE(WriteBytesToFile(longPath, BuildGoldenInstrumentFile()));
    tRenderOptions tooLong = options;
    tooLong.instrumentPath = longPath;
    tRenderSummary summary;
    std::string error;
    EXPECT_FALSE(RenderMidiToWav(tooLong, summary, error));
    EXPECT_NE(std::string::npos, error.find("too long")) << error;
    EXPECT_FALSE(FileExists(tooLong.outputPath));

    const std::wstring folder(dir.Path().begin(), dir.Path().end());
    const std::wstring cyrillic = folder + L"\\\x0421\x043A\x0440\x0438\x043F\x043A\x0430.vxi";
    const Bytes bytes = BuildGoldenInstrumentFile();
    HANDLE file = CreateFileW(cyrillic.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr));
    CloseHandle(file);
    const std::wstring exe = Widen(BinaryPath("vxi_render.exe"));
    auto run = [&](const std::wstring& instrument) {
        const std::wstring line = L"\"" + exe + L"\" --plugin \"" + Widen(options.pluginPath) +
                                  L"\" --instrument \"" + instrument + L"\" --midi \"" + Widen(Song()) +
                                  L"\" --out \"" + Widen(options.outputPath) + L"\" --tail 0.1";
        return RunCapturing(exe, line, dir.File("stderr.txt"));
    };
    const auto played = run(cyrillic);
    EXPECT_EQ(0u, played.first) << played.second;
    EXPECT_TRUE(FileExists(options.outputPath)) << played.second;
    DeleteFileA(options.outputPath.c_str());
    const auto missing = run(folder + L"\\\x4E2D\x6587.vxi");
    EXPECT_EQ(1u, missing.first) << missing.second;
    EXPECT_NE(std::string::npos, missing.second.find("instrument file not found")) << missing.second;
}
