/*
 * Turns readers' names into objects that feed one byte buffer at a time to an in-process parser
 * and then use whatever was parsed. A caller makes a reader by name, calls Setup once, Run for
 * each input, and Teardown last; Run depends on the paths, engine or plug-in host that Setup left
 * in the members. The instrument readers share one seed builder, which also leaves helper files in
 * the reader's folder for later steps. Models, MIDI files and loaders are built afresh for each
 * input, while the engine block and the plug-in host stay in place between inputs, so the playback
 * reader has to undo what each input did.
 */
#include "tools/fuzz/FuzzReaders.h"

#include "tools/fuzz/FuzzEditorReaders.h"
#include "tools/fuzz/FuzzStateReaders.h"
#include "tools/fuzz/FuzzSupport.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/base/EngineCommands.h"
#include "engine/core/base/RenderFence.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/base/EngineControlKernel.h"
#include "engine/core/load/FileHandler.h"
#include "engine/core/base/InstrumentFields.h"
#include "engine/core/kernel/LumoraManager.h"
#include "engine/core/base/MemMgr.h"
#include "engine/core/midi/MidiProcessor.h"
#include "engine/core/note/NoteHandler.h"
#include "engine/services/loader/XSLoader.h"
#include "instfile/InstrFile.h"
#include "tests/engine/core/TestInstrumentFiles.h"
#include "tests/engine/core/WaveInstrumentCommands.h"
#include "tests/engine/services/loader/FakeClientObjects.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/WaveFiles.h"
#include "tools/demo/DemoInstrument.h"
#include "tools/demo/HostOutputs.h"
#include "tools/render/MidiFile.h"
#include "tools/render/MidiFileWriter.h"
#include "tools/render/ProjectChunk.h"
#include "tools/render/VstHost.h"
#include "utils/FileIo.h"
#include "utils/Settings.h"

namespace {

// Instrument files of our own making: the golden files of both formats, the demo
// instrument, and generated variants (stereo, 24-bit, loops, an extension file). The
// extension files are written into `folder` under the names the main files give.
bool InstrumentSeeds(const std::string& folder, std::vector<tFuzzBytes>& seeds, std::string& error)
{
    // The order matters: CPluginChunkReader takes entries 0 and 1 of this list as the two golden
    // files.
    seeds.push_back(BuildGoldenInstrumentFile());
    seeds.push_back(BuildGoldenInstrumentFileV2());
    {
        tTestFile plan;
        plan.waves = {RampWave(200)};
        // The loop covers 20 up to 120, inside the 200 asked of RampWave, so this seed starts out
        // with a loop that fits its wave.
        plan.instruments[0].regions[0].loopCount = 1;
        plan.instruments[0].regions[0].loopStart = 20;
        plan.instruments[0].regions[0].loopLength = 100;
        seeds.push_back(BuildTestFiles(plan)[0]);
    }
    {
        tTestFile plan;
        tStoredWave stereo;
        stereo.channels = 2;
        stereo.data = RampData(150, 2);
        tStoredWave deep;
        deep.bits = 24;
        // 300 is a multiple of the three bytes a 24-bit sample takes, so the data ends on a whole
        // sample.
        deep.data.assign(300, 0x11);
        plan.waves = {stereo, deep};
        tTestRegion low, high;
        // The two regions meet without overlapping: low ends at key 59 and high begins at 60, so a
        // note on either side of that line reaches a different region.
        low.keyHigh = 59;
        low.types[0] = 0x80; // stereo
        low.bits[0] = 1;
        low.waves = {0, 0};
        high.keyLow = 60;
        high.types[0] = 0x82; // velocity
        high.bits[0] = 1;
        // The file stores only waves 0 and 1, so the second entry, 0xFFFFFFFF, matches neither of
        // them, and the seed carries an entry without a stored wave behind it.
        high.waves = {1, 0xFFFFFFFFu};
        plan.instruments[0].regions = {low, high};
        seeds.push_back(BuildTestFiles(plan)[0]);
    }
    {
        tTestFile plan;
        tStoredWave inExtension = RampWave(120);
        // Puts the second wave in the first extension file instead of the main one. The region
        // below uses only wave 1, so playing it depends on the extension being found.
        inExtension.file = 1;
        plan.waves = {RampWave(80), inExtension};
        plan.extensions = {"FuzzSeed.vx01"};
        tTestRegion r;
        r.waves = {1};
        plan.instruments[0].regions = {r};
        const auto files = BuildTestFiles(plan);
        seeds.push_back(files[0]);
        // The size test comes first because files[1] exists only when the builder really produced
        // an extension. The main file is already among the seeds here, so after a failure the list
        // is partly filled and the caller has to go by the return value.
        if (files.size() < 2 || !WriteWhole(folder + "\\FuzzSeed.vx01", files[1])) {
            error = "cannot write the extension file seed";
            return false;
        }
    }
    // The demo file stays in the folder after its bytes are read; CPluginChunkReader::Setup opens
    // it again under this same name.
    const std::string demo = folder + "\\Demo.vxa";
    if (!MakeDemoInstrument(demo.c_str())) {
        error = "cannot make the demo instrument";
        return false;
    }
    seeds.push_back(ReadWhole(demo));
    // The comma expression sets the reason and yields false in one step. An empty read leaves an
    // empty last seed behind, but Setup then fails.
    return !seeds.back().empty() || (error = "cannot read the demo instrument", false);
}

// ---------------------------------------------------------------------------------
// The model reader, full read or list mode.
class CModelReader : public CFuzzReader
{
public:
    // The flag picks both the reported name and the parse call in Run; seeds and cleanup are the
    // same for the two modes.
    explicit CModelReader(bool list) : m_list(list) {}
    const char* Name() const override { return m_list ? "model-list" : "model-full"; }
    EChunkLayout Layout() const override { return EChunkLayout::Riff; }
    bool Setup(const std::string& folder, std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        m_path = folder + "\\Input.vxa";
        // A model that lives as long as the worker keeps the process's edit folder, which
        // otherwise comes and goes with every input.
        m_resident = std::make_unique<CInstrFile>();
        return InstrumentSeeds(folder, seeds, error);
    }
    void Teardown() override { m_resident.reset(); }
    bool Run(const tFuzzBytes& input) override
    {
        // A failed write returns false, which the caller can't tell from an input the parser
        // refused.
        if (!WriteWhole(m_path, input))
            return false;
        bool accepted;
        {
            // The inner block destroys the model before RequireClosed is called on the path, so a
            // file the model holds for as long as it lives is not counted as left open.
            CInstrFile model;
            uint32_t pool = 0;
            // Only a return of exactly 1 counts as accepted; other values are refusals. The pool
            // value is required by the call but not used afterwards.
            accepted = m_list ? model.ReadInstrumentList(m_path.c_str(), &pool) == 1
                              : model.Read(m_path.c_str(), nullptr, nullptr) == 1;
        }
        RequireClosed(m_path, Name());
        return accepted;
    }

private:
    bool m_list;
    std::string m_path;
    std::unique_ptr<CInstrFile> m_resident;
};

// ---------------------------------------------------------------------------------
// The engine's playback reader, then notes on every region at both velocity ends,
// rendered, released and rendered again, then the unload.
// With `waveFile` the input is a RIFF WAVE file made into a single-wave instrument by the
// engine's wave-file command instead.
class CPlaybackReader : public CFuzzReader
{
public:
    // In wave-file mode the seeds, the input's extension and the load call differ; engine setup,
    // notes, rendering and unloading are shared.
    explicit CPlaybackReader(bool waveFile = false) : m_waveFile(waveFile) {}
    const char* Name() const override { return m_waveFile ? "wave-file" : "playback"; }
    EChunkLayout Layout() const override { return EChunkLayout::Riff; }
    bool FeedsAudio() const override { return true; }
    bool Setup(const std::string& folder, std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        m_path = folder + (m_waveFile ? "\\Input.wav" : "\\Input.vxi");
        if (m_waveFile ? !WaveSeeds(seeds) : !InstrumentSeeds(folder, seeds, error))
            return false;
        tEngineStartRecord record{};
        m_e = CreateEngineBlock(&record);
        if (!m_e || record.dwError) {
            error = "no engine block";
            return false;
        }
        ResetEngineDefaults(m_e, 0);
        m_e->dwSampleRate = 44100;
        m_e->dwMemLimit = 1u << 30;
        // The count is set before the memory manager is asked for 16 voices, and all three count
        // fields are set to 16 after it. Run later uses wVoiceCountReq as its bound when it walks
        // the voice table.
        m_e->wVoiceCount = 16;
        CMemMgr(m_e).SetVoiceCount(16);
        m_e->wVoiceCount = m_e->wVoiceCountReq = m_e->wVoiceCountAlloc = 16;
        EngineCtl::Initialise(m_e);
        // Events queued during initialisation are run here, before the running flag is set and
        // before anything is loaded.
        m_e->pKernel->RunQueuedEvents();
        m_e->dwStateFlags |= kStateRunning;
        m_e->wEngineFlags |= kEngineFlagNoDither;
        InstallNoteHooks(m_e->pMidiProcessor);
        // Render checks these two buffers after every tick, so they have to be linked before the
        // first input is played.
        LinkFloatHostOutputs(m_e, m_rings);
        m_e->dwStateFlags |= kStateDiskWorker;
        // A resident instrument keeps what the first instrument of an engine sets up (the
        // stream buffers) for the worker's life; each input is loaded beside it.
        // Its own id, bank and program keep it apart from every seed.
        tTestFile plan;
        plan.waves = {RampWave(64)};
        memset(plan.instruments[0].id, 0x5A, sizeof(plan.instruments[0].id));
        plan.instruments[0].bank = 120;
        plan.instruments[0].program = 127;
        const std::string resident = folder + "\\Resident.vxi";
        // Open returns 0 on success. The list is tested too, because its head is about to be taken
        // as the resident instrument.
        if (!WriteWhole(resident, BuildTestFiles(plan)[0]) || Open(resident) != 0 || !m_e->pFirstInstrument) {
            error = "cannot load the resident instrument";
            return false;
        }
        // This Setup has loaded nothing else, so the head of the list is the resident. Run
        // compares against this pointer to tell it from the input's instruments.
        m_resident = static_cast<tInstrumentRecord*>(m_e->pFirstInstrument);
        return true;
    }
    bool Run(const tFuzzBytes& input) override
    {
        if (!WriteWhole(m_path, input))
            return false;
        // This driver is the engine's audio thread: between its ticks the render is held,
        // so that the engine does the loads, notes and unloads at once instead of handing
        // them to a next tick that would come only after they return (and waiting for it
        // first).
        bool loaded;
        {
            CRenderHold held(m_e);
            // The two loads report success differently: the wave command by a non-null instrument,
            // Open by a zero error. The hold ends at the brace, so it does not cover the rendering
            // below.
            loaded = m_waveFile ? MakeWaveInstrument(m_e, true, m_path) != nullptr : Open(m_path) == 0;
        }
        tInstrumentRecord* ins = nullptr;
        // There is no break, so the last instrument that isn't the resident wins. With resident, A
        // and B in the list, B is played and A is only loaded and unloaded.
        for (auto* r = static_cast<tInstrumentRecord*>(m_e->pFirstInstrument); r; r = r->pNext)
            if (r != m_resident)
                ins = r;
        // A wave-file instrument is built even when its WAVE file is refused: the file was
        // taken when the instrument has a region to play.
        bool regions = false;
        // Stops at the first key with a region. When nothing was loaded, ins is null, the loop
        // body never runs and the input counts as refused.
        for (uint32_t k = 0; ins && k < 128 && !regions; ++k)
            regions = ins->pKeyRegionsK[k] != nullptr;
        const bool accepted = loaded && regions;
        if (accepted) {
            // Send uses status bytes 0x90 and 0x80, whose low four bits are zero, so the notes go
            // to channel 0, which is pointed at the new instrument here.
            m_e->Ports[0].pChannelInstrument[0] = ins;
            // The low end is 1, not 0, because a MIDI note-on with velocity 0 means note-off.
            for (uint8_t velocity : {uint8_t(127), uint8_t(1)}) {
                {
                    CRenderHold held(m_e);
                    // Keeps a region that spans many keys from starting a note on each of them.
                    // With one region on keys 0 to 59 and another on 60 to 127, notes start at
                    // keys 0 and 60 only. Keys without a region do not reset it, but a region that
                    // returns after a different one is played again.
                    const void* last = nullptr;
                    for (uint32_t k = 0; k < 128; ++k) {
                        const void* region = ins->pKeyRegionsK[k];
                        if (!region || region == last)
                            continue;
                        last = region;
                        Send(0x90, uint8_t(k), velocity);
                    }
                }
                // Runs outside the hold, so the engine can render the notes just started.
                Render(4);
                {
                    CRenderHold held(m_e);
                    // Releases all 128 keys, including those that got no note, so there is no need
                    // to remember which ones were started.
                    for (uint32_t k = 0; k < 128; ++k)
                        Send(0x80, uint8_t(k), 0);
                }
                Render(2);
            }
            // Two ticks after the release may not be enough for a voice to finish. Every voice is
            // therefore marked free by hand before the unload below, so none is still marked as
            // playing an instrument that is about to go.
            for (uint32_t i = 0; i < m_e->wVoiceCountReq; ++i)
                m_e->pVoiceTable[i].wState = int16_t(kVoiceFree);
            // The channel must stop pointing at the instrument before it is unloaded; otherwise
            // the pointer would outlive it into the next input.
            m_e->Ports[0].pChannelInstrument[0] = nullptr;
        }
        // Everything but the resident instrument goes again.
        CRenderHold held(m_e);
        // Runs for refused inputs as well, since a failed load may still have added an instrument.
        // The search starts again from the head after each unload because the record just unloaded
        // can no longer be followed. A failed unload ends the loop; without that the same record
        // would be tried forever.
        for (;;) {
            tInstrumentRecord* other = nullptr;
            for (auto* r = static_cast<tInstrumentRecord*>(m_e->pFirstInstrument); r && !other; r = r->pNext)
                if (r != m_resident)
                    other = r;
            if (!other || CFileHandler::UnloadInstrument(m_e, other) != 0)
                break;
        }
        RequireClosed(m_path, Name());
        return accepted;
    }
    void Teardown() override
    {
        // The pointer is null when Setup never got an engine block. Instruments go first, then the
        // engine's memory, then the block that both calls need; clearing the pointer makes a
        // second call do nothing.
        if (m_e) {
            CFileHandler::UnloadAll(m_e, 4);
            CMemMgr(m_e).FreeAllMemory();
            DestroyEngineBlock(m_e);
            m_e = nullptr;
        }
    }

private:
    // WAVE files of our own making: 16-bit mono with a loop, 24-bit stereo with a name.
    static bool WaveSeeds(std::vector<tFuzzBytes>& seeds)
    {
        // The peak of 20000 stays under the 16-bit limit of 32767, so the conversion does not
        // overflow.
        std::vector<int16_t> tone(3000);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = int16_t(20000.0 * std::sin(double(i) * 0.05));
        tTestWave mono;
        mono.data = Pcm16(tone);
        mono.withSmpl = true;
        mono.unityNote = 57;
        // Both loop points lie inside the 3000 samples made above.
        mono.loops = {{500, 2499}};
        seeds.push_back(BuildWaveFile(mono));
        // Interleaved stereo, 1200 frames: i >> 1 is the frame and i % 2 the channel. Entries 4
        // and 5 are both frame 2, with phases 0.04 and 0.06, so the channels differ and a swap or
        // mix-up would change the data. The peak of 3000000 fits the signed 24-bit limit of
        // 8388607.
        std::vector<int32_t> deep(2 * 1200);
        for (size_t i = 0; i < deep.size(); ++i)
            deep[i] = int32_t(3000000.0 * std::sin(double(i >> 1) * (i % 2 ? 0.03 : 0.02)));
        tTestWave stereo;
        stereo.channels = 2;
        stereo.bitsPerSample = 24;
        stereo.sampleRate = 48000;
        stereo.data = Pcm24(deep);
        stereo.name = "Stereo seed";
        seeds.push_back(BuildWaveFile(stereo));
        return true;
    }

    // Command 0x8005 on a whole file, as the command channel runs it; the reader's error.
    uint32_t Open(const std::string& path)
    {
        // The request is a view onto a buffer inside the engine block, so filling it in is how the
        // command gets its arguments. The whole buffer is cleared first, which drops the previous
        // path.
        tLoadRequest& req = *reinterpret_cast<tLoadRequest*>(m_e->LoadRequest);
        memset(m_e->LoadRequest, 0, sizeof(m_e->LoadRequest));
        req.dwLoadFlags = uint32_t(kLoadAll);
        req.bPatch = 255;
        req.bBank = 0;
        // Copying at most one byte less than the field leaves the cleared last byte as terminator;
        // a longer path is cut short.
        strncpy(req.szPath, path.c_str(), sizeof(req.szPath) - 1);
        // Cleared beforehand so that an error from an earlier command isn't read as this one's.
        m_e->dwCommandResult = 0;
        DispatchEngineCommand(m_e, kCmdOpenInstrument, 0, 0);
        // Only the low 16 bits are the error: a result of 0x20003 comes back as 3.
        return m_e->dwCommandResult & 0xFFFF;
    }
    void Send(uint8_t status, uint8_t key, uint8_t velocity)
    {
        // Starts from a zeroed record, so only the three MIDI bytes carry values. Run calls this
        // under a render hold.
        tMidiEventRecord rec{};
        rec.bStatus = status;
        rec.bData1 = key;
        rec.bData2 = velocity;
        EngineCtl::ProcessMidi(m_e, &rec);
    }
    void Render(int ticks)
    {
        for (int t = 0; t < ticks; ++t) {
            // The returned position goes into the next call and is kept between inputs, so each
            // input continues where the last one stopped rather than at 0.
            m_pos = m_e->pKernel->RenderTick(m_pos, 128);
            // Scans each ring in full, not just the newest part, so a value that is not finite is
            // met after the tick that wrote it.
            for (const std::vector<float>& ring : m_rings)
                RequireFinite(ring.data(), ring.size(), Name());
        }
    }

    bool m_waveFile;
    std::string m_path;
    tLumoraEngine* m_e = nullptr;
    // Points into the engine's own instrument list; the record is unloaded with the rest in
    // Teardown, not deleted here.
    tInstrumentRecord* m_resident = nullptr;
    std::vector<float> m_rings[2];
    uint32_t m_pos = 0;
};

// ---------------------------------------------------------------------------------
// The plug-in's chunk restore through VXI.dll as a host loads it, then a rendered
// phrase and a chunk save.
class CPluginChunkReader : public CFuzzReader
{
public:
    const char* Name() const override { return "plugin-chunk"; }
    EChunkLayout Layout() const override { return EChunkLayout::Riff; }
    bool FeedsAudio() const override { return true; }
    bool Setup(const std::string& folder, std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        // These files are not inputs themselves. They are raw material for the chunks, which is
        // what this reader takes.
        std::vector<tFuzzBytes> instruments;
        if (!InstrumentSeeds(folder, instruments, error) || !m_host.Load(error))
            return false;
        const std::string golden = folder + "\\Golden.vxa", v2 = folder + "\\GoldenV2.vxa";
        if (!WriteWhole(golden, instruments[0]) || !WriteWhole(v2, instruments[1])) {
            error = "cannot write the instrument files";
            return false;
        }
        // Each file gives up to two seeds: the chunk built here and the one the plug-in saves
        // after playing it. An empty save is skipped, and the result of Play is not checked.
        for (const std::string& path : {golden, v2, folder + "\\Demo.vxa"}) {
            tFuzzBytes chunk;
            if (!BuildInstrumentChunk(path.c_str(), m_host.ProductInfo(), chunk, error))
                return false;
            seeds.push_back(chunk);
            // The state the plug-in saves once the instrument is in.
            m_host.Play(chunk, Name());
            tFuzzBytes saved = m_host.Save();
            if (!saved.empty())
                seeds.push_back(saved);
        }
        return true;
    }
    // The same host object takes every input, from Setup until Teardown unloads it.
    bool Run(const tFuzzBytes& input) override { return m_host.Play(input, Name()); }
    void Teardown() override { m_host.Unload(); }

private:
    CFuzzPluginHost m_host;
};

// ---------------------------------------------------------------------------------
// The renderer's Standard MIDI File reader and its timing.
class CMidiFileReader : public CFuzzReader
{
public:
    const char* Name() const override { return "midi-file"; }
    EChunkLayout Layout() const override { return EChunkLayout::Smf; }
    bool Setup(const std::string&, std::vector<tFuzzBytes>& seeds, std::string&) override
    {
        {
            // A single track with one note, then a controller and a pitch bend inside it. The
            // bend's data bytes 0 and 80 make 80 * 128 = 10240, above the centre of 8192.
            CMidiFileWriter w(0, 96);
            w.AddNote(0, 0, 96, 0, 60, 100);
            w.AddMessage(0, 10, 0xB0, 1, 64);
            w.AddMessage(0, 20, 0xE0, 0, 80);
            seeds.push_back(w.Build());
        }
        {
            CMidiFileWriter w(1, 480);
            const int t = w.AddTrack();
            w.AddTempo(0, 0, 500000);
            // The tempo changes amid the notes. At 480 ticks per quarter, tick 1920 is four
            // quarters of 0.5 s, or 2 s, which is sample 88200 at 44100 Hz. The note at tick 2160
            // comes half a quarter later at 0.4 s per quarter, so 0.2 s on, at sample 97020.
            w.AddTempo(0, 1920, 400000);
            w.SetRunningStatus(true);
            for (int i = 0; i < 12; ++i)
                w.AddNote(t, uint32_t(i * 240), 200, uint8_t(i & 3), uint8_t(48 + i), uint8_t(20 + i * 9));
            // Program change and channel pressure carry one data byte instead of two, so a parser
            // that assumes two loses its place here. They follow the last note, which ends at tick
            // 2840.
            w.AddMessage(t, 3000, 0xC0, 5);
            w.AddMessage(t, 3010, 0xD0, 90);
            seeds.push_back(w.Build());
        }
        {
            CMidiFileWriter w(1, 24);
            for (int k = 0; k < 3; ++k) {
                // The three tracks are shifted by one tick each, and notes of 30 ticks start every
                // 12, so events of different tracks interleave and have to be merged by time.
                const int t = w.AddTrack();
                for (int i = 0; i < 6; ++i)
                    w.AddNote(t, uint32_t(i * 12 + k), 30, uint8_t(k), uint8_t(36 + i * 7), 100);
            }
            seeds.push_back(w.Build());
        }
        return true;
    }
    bool Run(const tFuzzBytes& input) override
    {
        CMidiFile file;
        std::string error;
        if (!file.Parse(input.data(), input.size(), error))
            return false;
        const auto timed = file.GetTimedEvents(44100);
        // The volatile sum makes the compiler keep the reads, so every timed event is really
        // touched.
        volatile uint64_t sum = 0;
        for (const auto& e : timed)
            sum = sum + e.sample + e.data[0];
        return true;
    }
};

// ---------------------------------------------------------------------------------
// The loader's state buffers: parsed into queue items, which are then walked.
class CLoaderStateReader : public CFuzzReader
{
public:
    const char* Name() const override { return "loader-state"; }
    EChunkLayout Layout() const override { return EChunkLayout::None; }
    bool Setup(const std::string& folder, std::vector<tFuzzBytes>& seeds, std::string& error) override
    {
        const std::string a = folder + "\\A.vxa", b = folder + "\\B.vxa";
        if (!WriteWhole(a, BuildGoldenInstrumentFile()) || !WriteWhole(b, BuildGoldenInstrumentFileV2())) {
            error = "cannot write the instrument files";
            return false;
        }
        // An 8-byte head, two 48-byte slots and 256 further zero bytes, 360 in all. The second
        // head value, 2, matches the slot count, and the slots begin with the same byte values,
        // 0x11 and 0x22, that are passed for Keys A and Keys B below.
        std::vector<uint8_t> stack(8 + 2 * 48 + 256, 0);
        const uint32_t head[2] = {0x305, 2};
        memcpy(stack.data(), head, 8);
        memset(stack.data() + 8, 0x11, 16);
        memset(stack.data() + 8 + 48, 0x22, 16);
        // The seeds grow step by step: Keys A alone, then with the stack, then with Keys B as
        // well.
        for (int variant = 0; variant < 3; ++variant) {
            auto* objects = new CFakeClientObjects;
            objects->Add(2, "Keys A", a.c_str(), 0x11, 0x1, {1, 2, 3});
            if (variant > 0)
                objects->Add(3, "Stack", "", 0x33, 0x4, stack);
            if (variant > 1)
                objects->Add(2, "Keys B", b.c_str(), 0x22, 0x4 | 0x100, std::vector<uint8_t>(40, 7));
            CXSLoader saver(nullptr, objects);
            uint32_t size = 0;
            // The first call has no buffer and only fetches the size; the second fills a buffer of
            // that size. A variant with size 0 or a failed save gives no seed.
            saver.SaveStates(nullptr, &size);
            tFuzzBytes buffer(size, 0);
            if (size && saver.SaveStates(buffer.data(), &size) == 0)
                seeds.push_back(buffer);
        }
        // One saved variant is enough to go on; Setup fails only when all three gave nothing.
        if (seeds.empty())
            error = "the loader saved no state";
        return !seeds.empty();
    }
    bool Run(const tFuzzBytes& input) override
    {
        CXSLoader loader(nullptr, new CFakeClientObjects);
        // Zero means the buffer was parsed; only then are the queues walked.
        if (loader.ParseStateBuffer(input.data(), uint32_t(input.size())) != 0)
            return false;
        volatile uint32_t seen = 0;
        // First and Next move a position held in the loader, so the instrument queue is walked to
        // its end before the stack queue.
        for (CQueuedInstrument* i = loader.FirstInstrument(); i; i = loader.NextInstrument())
            seen = seen + uint32_t(i->Targets().size()) + i->GetSavedStateSize();
        for (CQueuedStack* s = loader.FirstStack(); s; s = loader.NextStack())
            seen = seen + s->GetSavedStateSize();
        char text[256];
        // The mask turns the sum into a code from 0 to 7, for example 13 into 5, so different
        // inputs have different error texts formatted.
        CXSLoader::FormatError(int(seen & 7), text, sizeof(text));
        return true;
    }
};

} // namespace

std::vector<std::string> FuzzReaderNames()
{
    // These seven names are repeated in MakeFuzzReader. A reader added to one place only is either
    // listed but not made here, or made but never listed.
    std::vector<std::string> names = {"model-full",   "model-list", "playback",    "wave-file",
                                      "plugin-chunk", "midi-file",  "loader-state"};
    for (const std::string& name : StateFuzzReaderNames())
        names.push_back(name);
    for (const std::string& name : EditorFuzzReaderNames())
        names.push_back(name);
    return names;
}

std::unique_ptr<CFuzzReader> MakeFuzzReader(const std::string& name)
{
    if (name == "model-full")
        return std::make_unique<CModelReader>(false);
    if (name == "model-list")
        return std::make_unique<CModelReader>(true);
    if (name == "playback")
        return std::make_unique<CPlaybackReader>();
    if (name == "wave-file")
        return std::make_unique<CPlaybackReader>(true);
    if (name == "plugin-chunk")
        return std::make_unique<CPluginChunkReader>();
    if (name == "midi-file")
        return std::make_unique<CMidiFileReader>();
    if (name == "loader-state")
        return std::make_unique<CLoaderStateReader>();
    // The editor factory returns null for a name it does not know, and the search then moves on.
    // The state readers come last, so their factory's answer is also the answer for a name nobody
    // knows.
    if (auto editor = MakeEditorFuzzReader(name))
        return editor;
    return MakeStateFuzzReader(name);
}
