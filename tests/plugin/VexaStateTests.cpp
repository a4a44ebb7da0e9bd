// The performance state: its size, its byte layout, a save restored into another
// engine, the header version table, the late components, the UI records, query mode
// and damaged buffers that must change nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/base/EngineControlInserts.h"
#include "engine/core/effects/BuiltinEffects.h"
#include "engine/services/ports/MPort.h"
#include "engine/services/mixer/Mixer.h"
#include "engine/services/mixer/MixerState.h"
#include "engine/services/loader/XSLoader.h"
#include "plugin/VexaState.h"
#include "tests/plugin/StateFixture.h"
#include "tests/support/MessageBoxRecorder.h"

// Names of its own: the sources of this program are compiled in batches.
namespace vexastatetest {

namespace {

// The expected message texts are compared verbatim, so punctuation and even the double space after
// "Please" belong to the expectation.
const char kPrerelease[] = "This VexaStudio preset was built with a prerelease version of the software. The "
                           "performance manager has changed. Please  resave the preset.";
const char kMidiFailed[] = "We failed to load in the MIDI port information. This performance could have been "
                           "built by a new version of the software.";
const char kMidiIgnored[] =
    "The MIDI controller information will be ignored for this performance. Please resave "
    "the performance.";
const char kInvalidBuffer[] = "Invalid buffer(stream) passed to the process method.";

// Writes the low byte first whatever the host's byte order, so 0x30007 is appended as 07 00 03 00.
void Append32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// Returns the index of the first record with this id, or records.size() when there is none. That
// value is not a valid index, so check it wherever the record might be absent.
size_t Find(const std::vector<tRecordAt>& records, uint32_t id)
{
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].id == id)
            return i;
    return records.size();
}

using CVexaStateTest = CStateTest;

// With no buffer GetState returns false but still fills in the size, so here false is the expected
// answer to a size query and not an error.
TEST_F(CVexaStateTest, SizeQueryCountsHeadRecordHeadsAndEveryComponent)
{
    DressUp(a);
    CVexaState state(a);
    uint32_t size = 0;
    EXPECT_FALSE(state.GetState(nullptr, &size, false));
    // Starts at 4 for the port count that precedes the eight port states in the MIDI record.
    uint32_t midi = 4;
    for (int i = 0; i < 8; ++i)
        midi += a->GetPort(i)->GetStateSize();
    // Must be read after DressUp, since the loader's state grows with what is loaded: a 24-byte
    // header plus 584 bytes for the one instrument.
    const uint32_t instruments = a->GetLoader()->GetStateSize();
    EXPECT_EQ(24u + 584, instruments) << "one instrument on two channels";
    uint32_t dsp = 0;
    a->GetMixer()->SaveState(nullptr, &dsp);
    EXPECT_EQ(kMixStateFixedBytes, dsp) << "a mixer without effects";
    // In order: record count 4, header 320, configuration 136, six record heads of 8 bytes (48),
    // instruments, port map 8, MIDI, mixer, an empty UI record and the routing record of 1080.
    EXPECT_EQ(4u + 320 + 136 + 48 + instruments + 8 + midi + dsp + 0 + 1080, size);

    // A buffer one byte short is refused untouched, with the size needed.
    std::vector<uint8_t> buffer(size - 1, 0xEE);
    // The size argument works both ways: it goes in as the capacity of the buffer and comes back
    // as the size needed.
    uint32_t given = size - 1;
    EXPECT_FALSE(state.GetState(buffer.data(), &given, false));
    EXPECT_EQ(size, given);
    EXPECT_EQ(std::vector<uint8_t>(size - 1, 0xEE), buffer);

    uint8_t ui[10] = {};
    state.SetUIStateBuffer(ui, sizeof(ui));
    uint32_t withUi = 0;
    // The total grows by exactly the 10 data bytes, because the head of the UI record is counted
    // even when no UI buffer is attached.
    state.GetState(nullptr, &withUi, false);
    EXPECT_EQ(size + 10, withUi);
    // Detached while ui still exists: ui is declared after state, so it is gone before the
    // destructor of state runs.
    state.SetUIStateBuffer(nullptr, 0);
}

// Builds the expected bytes by hand instead of restoring them, so a change made alike to the
// saving and the loading code still shows up here. Each block starts where the one before ended,
// so a new field shifts everything after it.
TEST_F(CVexaStateTest, BytesOfAnEmptyInstanceMatchTheHandBuiltLayout)
{
    // A descending map has eight different bytes, so a swapped or reversed order cannot pass
    // unnoticed.
    const uint8_t map[8] = {0x80, 0x40, 0x20, 0x10, 8, 4, 2, 1};
    ASSERT_TRUE(a->SetPortMap(map));
    const std::vector<uint8_t> state = SaveState(a, {'a', 'b', 'c'});

    std::vector<uint8_t> want;
    Append32(want, 6);
    // Header: size, version 3.7, the rest zero.
    Append32(want, 320);
    Append32(want, 0x30007);
    // 312 is the header's 320 bytes less the two dwords already written, its size and its version.
    want.resize(want.size() + 312, 0);
    // Configuration: the full workspace.
    Append32(want, 136);
    Append32(want, 0);
    for (int i = 0; i < 32; ++i)
        Append32(want, 0xFFFFFFFFu);
    // 4 + 320 + 136 = 460 is where the first component record begins.
    ASSERT_EQ(460u, want.size());
    // Instruments: an instrument state header without records.
    for (uint32_t v : {0x100u, 24u, 0x305u, 0u, 0u, 24u, 4u, 16u})
        Append32(want, v);
    // Ports: the port map.
    Append32(want, 0x200);
    Append32(want, 8);
    want.insert(want.end(), map, map + 8);
    // Must be an ASSERT: the next line forms an iterator at want.size(), which would be invalid in
    // a shorter state.
    ASSERT_GE(state.size(), want.size());
    EXPECT_EQ(want, std::vector<uint8_t>(state.begin(), state.begin() + want.size()));

    // Midi: eight ports, each beginning with its state version and table size.
    size_t pos = want.size();
    EXPECT_EQ(0x300u, Dword(state, pos));
    const uint32_t midiSize = Dword(state, pos + 4);
    // The record's data opens with the port count; the first port's state follows at pos + 12.
    EXPECT_EQ(8u, Dword(state, pos + 8));
    EXPECT_EQ(0x300002u, Dword(state, pos + 12));
    EXPECT_EQ(0x808u, Dword(state, pos + 16));
    pos += 8 + midiSize;
    // DSP: the saved mixer, as the mixer itself saves it.
    EXPECT_EQ(0x400u, Dword(state, pos));
    uint32_t dspSize = Dword(state, pos + 4);
    EXPECT_EQ(kMixStateFixedBytes, dspSize);
    EXPECT_EQ(kMixStateVersion, Dword(state, pos + 8));
    std::vector<uint8_t> dsp(dspSize, 0);
    // Compares against a second, direct save of the mixer, so this test need not know the mixer's
    // own layout. dspSize goes in as the capacity taken from the record.
    ASSERT_EQ(1, a->GetMixer()->SaveState(dsp.data(), &dspSize));
    ASSERT_GE(state.size(), pos + 8 + dspSize);
    EXPECT_EQ(dsp, std::vector<uint8_t>(state.begin() + pos + 8, state.begin() + pos + 8 + dspSize));
    pos += 8 + dspSize;
    // VexaFrmwrk: the UI records.
    std::vector<uint8_t> tail;
    for (uint32_t v : {0x2000u, 3u})
        Append32(tail, v);
    tail.insert(tail.end(), {'a', 'b', 'c'});
    // MIDIRouting: its header section opens the 1080 bytes.
    for (uint32_t v : {0x8000u, 1080u, 0x100u, 20u, 0u, 2u, 20u, 0u, 0x35000u, 0xFEEDF00Du, 1080u})
        Append32(tail, v);
    ASSERT_GE(state.size(), pos + tail.size());
    EXPECT_EQ(tail, std::vector<uint8_t>(state.begin() + pos, state.begin() + pos + tail.size()));
    // The UI record takes 8 + 3 bytes and the routing record 8 + 1080; the equality shows that
    // nothing follows them.
    EXPECT_EQ(pos + 8 + 3 + 8 + 1080, state.size());
}

TEST_F(CVexaStateTest, SavedStateRestoresIntoAnotherEngineAndSavesToTheSameBytes)
{
    DressUp(a);
    const std::vector<uint8_t> ui = {1, 2, 3, 4, 5};
    const std::vector<uint8_t> saved = SaveState(a, ui);

    CVexaState restore(b);
    ASSERT_TRUE(restore.SetState(saved.data(), uint32_t(saved.size()), true));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    // Comparing a with b alone would also pass if both were empty, so a few known values of a are
    // checked first.
    const tClientPicture want = Picture(a);
    EXPECT_EQ((std::vector<std::string>{"0/0 Golden Keys", "1/3 Golden Keys"}), want.channels);
    // The table is indexed by port * 2048 + controller * 16 + channel. This is controller 1 on
    // port 0, channel 0; the next line is controller 10 on port 1, channel 3, at 2048 + 160 + 3 =
    // 2211.
    EXPECT_EQ(33, want.controllers[1 * 16 + 0]);
    EXPECT_EQ(20, want.controllers[2048 + 10 * 16 + 3]);
    EXPECT_EQ(want, Picture(b));
    ASSERT_EQ(ui.size(), restore.GetUIStateBufferSize());
    EXPECT_EQ(0, memcmp(ui.data(), restore.GetUIStateBuffer(), ui.size()));
    EXPECT_NE(ui.data(), restore.GetUIStateBuffer()) << "a copy of its own";
    restore.ReleaseUIStateBuffer();
    EXPECT_EQ(nullptr, restore.GetUIStateBuffer());

    // The restored instance saves the same bytes, but for the program numbers, which
    // the load resets and each instrument sets again.
    EXPECT_EQ(WithoutPrograms(saved), WithoutPrograms(SaveState(b, ui)));
}

// The high word is the major and the low word the minor version, so 0x30006 is 3.6. Only 3.7 is
// accepted. An older 3.x is refused with the prerelease message, while a newer 3.x or another
// major version is refused without any box.
TEST_F(CVexaStateTest, HeaderVersionTable)
{
    const std::vector<uint8_t> good = SaveState(a);
    struct
    {
        uint32_t version;
        bool accepted;
        bool message;
    } cases[] = {
        {0x30007, true, false},  {0x30006, false, true},  {0x30000, false, true},
        {0x30008, false, false}, {0x20007, false, false}, {0x40000, false, false},
    };
    for (const auto& c : cases) {
        CMessageBoxRecorder::Reset();
        std::vector<uint8_t> buffer = good;
        // Offset 8 is the version field: 4 bytes of record count and 4 bytes of header size come
        // before it.
        PutDword(buffer, 8, c.version);
        CVexaState state(b);
        EXPECT_EQ(c.accepted, state.IsValidStateBuffer(buffer.data(), uint32_t(buffer.size()), false))
            << std::hex << c.version;
        EXPECT_EQ(c.accepted, state.SetState(buffer.data(), uint32_t(buffer.size()), true))
            << std::hex << c.version;
        const auto& boxes = CMessageBoxRecorder::Boxes();
        if (c.message) {
            // Two boxes because both calls above check the header and report it:
            // IsValidStateBuffer with its last argument false, then SetState.
            ASSERT_EQ(2u, boxes.size()) << std::hex << c.version;
            EXPECT_EQ(kPrerelease, boxes[0].text);
            EXPECT_EQ("", boxes[0].caption);
        } else {
            EXPECT_TRUE(boxes.empty()) << std::hex << c.version;
        }
        // The boxes of the first two calls must go, or the check for silence below would count
        // them.
        CMessageBoxRecorder::Reset();
        EXPECT_EQ(c.accepted, state.IsValidStateBuffer(buffer.data(), uint32_t(buffer.size()), true));
        EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty()) << "silent";
    }
    CVexaState state(b);
    EXPECT_FALSE(state.IsValidStateBuffer(nullptr, 500, false));
    EXPECT_FALSE(state.IsValidStateBuffer(good.data(), 0, false));
    // The count and the header together take 324 bytes, so 323 is the largest size that is still
    // too short.
    EXPECT_FALSE(state.IsValidStateBuffer(good.data(), 323, false)) << "no complete header";
}

// Written by the callback and read by the test. They outlive a single test, so they are set back
// right before the load.
int g_phase0PortMapByte = -1;
int g_phases = 0;
int RecordPortMapAtPhase(int phase, void* context, CXSLoader* loader)
{
    // context is the second argument given to RegisterUICallback. A void pointer keeps no type, so
    // it has to be registered as the same pointer type it is cast to here.
    auto* client = static_cast<CVexaUserInterface*>(context);
    if (phase == 0) {
        uint8_t map[8];
        client->GetPortMap(map);
        g_phase0PortMapByte = map[0];
        EXPECT_NE(nullptr, loader);
    } else {
        EXPECT_EQ(nullptr, loader);
    }
    // Appends phase + 1 as a decimal digit, which records order and count together: phases 0 and 1
    // give 12, the reverse order 21, and a phase 0 on its own 1.
    g_phases = g_phases * 10 + phase + 1;
    return 0;
}

TEST_F(CVexaStateTest, PortsBeforeInstrumentsIsStillAppliedAfterTheLoad)
{
    DressUp(a);
    const std::vector<uint8_t> saved = SaveState(a);
    std::vector<tRecordAt> records = RecordsOf(saved);
    const size_t ports = Find(records, 0x200);
    ASSERT_LT(ports, records.size());
    // Only the port record moves to the front; the others keep their order, so a difference can
    // come only from that move.
    std::vector<tRecordAt> reordered = {records[ports]};
    for (size_t i = 0; i < records.size(); ++i)
        if (i != ports)
            reordered.push_back(records[i]);
    const std::vector<uint8_t> buffer = Rebuild(saved, reordered, uint32_t(reordered.size()));

    CVexaState restore(b);
    restore.RegisterUICallback(RecordPortMapAtPhase, b);
    g_phase0PortMapByte = -1;
    g_phases = 0;
    ASSERT_TRUE(restore.SetState(buffer.data(), uint32_t(buffer.size()), true));
    EXPECT_EQ(12, g_phases) << "phase 0, then phase 1";
    // At phase 0 the map of b still begins with 1, though the port record came first in the
    // buffer. The picture comparison below then shows that the map did arrive by the end of the
    // load.
    EXPECT_EQ(1, g_phase0PortMapByte) << "the port map waits for the instruments";
    EXPECT_EQ(Picture(a), Picture(b));
}

TEST_F(CVexaStateTest, UiRecordsOfSizeZeroAttachNothingAndQueryModeKeepsMidiAndUi)
{
    DressUp(a);
    {
        const std::vector<uint8_t> saved = SaveState(a);
        const std::vector<tRecordAt> records = RecordsOf(saved);
        ASSERT_EQ(0u, records[Find(records, 0x2000)].size);
        CVexaState restore(b);
        ASSERT_TRUE(restore.SetState(saved.data(), uint32_t(saved.size()), true));
        EXPECT_EQ(nullptr, restore.GetUIStateBuffer());
        EXPECT_EQ(0u, restore.GetUIStateBufferSize());
    }
    // Query mode on a fresh instance: instruments and port map arrive, the controllers
    // and the UI records do not.
    for (int channel = 0; channel < 16; ++channel)
        b->GetPort(0)->SendShortMessage(uint8_t(0xB0 | channel), 1, 100, 0, 0);
    const std::vector<uint8_t> saved = SaveState(a, {9, 9});
    CVexaState query(b);
    query.SetQueryMode(true);
    ASSERT_TRUE(query.SetState(saved.data(), uint32_t(saved.size()), true));
    EXPECT_TRUE(query.IsQueryMode());
    EXPECT_EQ(nullptr, query.GetUIStateBuffer());
    const tClientPicture got = Picture(b), want = Picture(a);
    // Channels and port map are compared one by one because the whole pictures must differ here:
    // the controllers stay those of b.
    EXPECT_EQ(want.channels, got.channels);
    EXPECT_EQ(want.portMap, got.portMap);
    // 100 is the value sent above; a restored MIDI record would have replaced it with that of a.
    EXPECT_EQ(100, got.controllers[1 * 16 + 0]);
}

// Each case changes one thing in a good save, so its message can be traced to one check. The cases
// run from the framing of the records down to the contents of the instrument, MIDI and routing
// records.
TEST_F(CVexaStateTest, DamagedBuffersAreRefusedBeforeAnythingChanges)
{
    DressUp(a);
    const std::vector<uint8_t> saved = SaveState(a);
    const std::vector<tRecordAt> records = RecordsOf(saved);
    const tRecordAt instruments = records[Find(records, 0x100)];
    const tRecordAt midi = records[Find(records, 0x300)];
    const tRecordAt routing = records[Find(records, 0x8000)];

    // The instance the damaged buffers meet: an instrument on 2/5, the mod wheel of 0/0
    // at 100.
    ASSERT_TRUE(LoadGolden(b, 2, 5));
    b->GetPort(0)->SendShortMessage(0xB0, 1, 100, 0, 0);
    const tClientPicture before = Picture(b);

    struct tCase
    {
        const char* what;
        std::vector<uint8_t> buffer;
        const char* message;
    };
    std::vector<tCase> cases;
    // Every case starts from a new copy of saved, so the damage does not add up.
    auto patched = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> x = saved;
        PutDword(x, at, v);
        return x;
    };
    // The save holds six records, so a count of 7 asks for a head beyond the end of the buffer.
    cases.push_back({"count beyond the records", patched(0, 7), kInvalidBuffer});
    // With this count a total such as count * 8 no longer fits in 32 bits, so a bounds check done
    // in 32-bit arithmetic could be fooled.
    cases.push_back({"count of 2^32 - 1", patched(0, 0xFFFFFFFFu), kInvalidBuffer});
    // offset points at a record's data, so offset - 4 is the size in its head. Routing is the last
    // record with 1080 bytes, so 1081 reaches exactly one byte past the buffer.
    cases.push_back({"a record's size past the end", patched(routing.offset - 4, 1081), kInvalidBuffer});
    cases.push_back(
        {"last byte missing", std::vector<uint8_t>(saved.begin(), saved.end() - 1), kInvalidBuffer});
    // The configuration occupies bytes 324 to 459, so 400 cuts it in the middle.
    cases.push_back(
        {"no configuration", std::vector<uint8_t>(saved.begin(), saved.begin() + 400), kInvalidBuffer});
    cases.push_back(
        {"instrument count beyond the record", patched(instruments.offset + 4, 0x7FFFFFFF), kInvalidBuffer});
    // 24 skips the instrument header, and 580 is the last dword of the 584-byte instrument state.
    // The whole record has 608 bytes, far fewer than 0x10000.
    cases.push_back({"instrument state past the record", patched(instruments.offset + 24 + 580, 0x10000),
                     kInvalidBuffer});
    cases.push_back({"nine MIDI ports", patched(midi.offset, 9), kMidiFailed});
    // The 4 skips the port count, so this is offset 2056 within the first port's state. That is
    // 0x808, the table size the layout test reads there.
    cases.push_back({"a port state's rule block past the record", patched(midi.offset + 4 + 2056, 0x100000),
                     kMidiFailed});
    // (size - 4) / 8 is the size of one port state, so this hits the version of the third port.
    // The two good ports before it must not have been applied when it is refused.
    cases.push_back({"a port state of a newer version",
                     patched(midi.offset + 4 + 2 * (midi.size - 4) / 8, 0x300003), kMidiFailed});
    cases.push_back({"routing without its magic", patched(routing.offset + 16 + 12, 0), kInvalidBuffer});
    // 36 passes the routing record's header section, and 16 is the offset within what follows.
    cases.push_back({"routing for nine ports", patched(routing.offset + 36 + 16, 9), kInvalidBuffer});

    for (const tCase& c : cases) {
        CMessageBoxRecorder::Reset();
        // A new CVexaState per case, but the same b throughout: a change slipping through in one
        // case would show in the picture check.
        CVexaState restore(b);
        EXPECT_FALSE(restore.SetState(c.buffer.data(), uint32_t(c.buffer.size()), true)) << c.what;
        ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size()) << c.what;
        EXPECT_EQ(c.message, CMessageBoxRecorder::Boxes()[0].text) << c.what;
        EXPECT_EQ(before, Picture(b)) << c.what;
    }
}

// Unlike a damaged MIDI record, one of exactly 8192 bytes does not fail the load: it is skipped
// with a warning and the other records restore.
TEST_F(CVexaStateTest, MidiRecordOfTheLegacySizeIsIgnoredWithAWarning)
{
    DressUp(a);
    const std::vector<uint8_t> saved = SaveState(a);
    std::vector<tRecordAt> records = RecordsOf(saved);
    // Keeps the count, header and configuration (4 + 320 + 136 = 460) and writes the records anew
    // behind them, because the replaced one has another size and shifts all that follow.
    std::vector<uint8_t> buffer(saved.begin(), saved.begin() + 460);
    std::vector<uint8_t> legacy(8192, 0x11);
    uint32_t count = 0;
    for (const tRecordAt& r : records) {
        const std::vector<uint8_t> data =
            r.id == 0x300 ? legacy
                          : std::vector<uint8_t>(saved.begin() + std::ptrdiff_t(r.offset),
                                                 saved.begin() + std::ptrdiff_t(r.offset + r.size));
        Append32(buffer, r.id);
        Append32(buffer, uint32_t(data.size()));
        buffer.insert(buffer.end(), data.begin(), data.end());
        ++count;
    }
    PutDword(buffer, 0, count);
    CVexaState restore(b);
    ASSERT_TRUE(restore.SetState(buffer.data(), uint32_t(buffer.size()), true));
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ(kMidiIgnored, CMessageBoxRecorder::Boxes()[0].text);
    EXPECT_EQ("Warning", CMessageBoxRecorder::Boxes()[0].caption);
    EXPECT_EQ(Picture(a).channels, Picture(b).channels);
    // 0x11 fills the whole legacy record, so finding it at controller 1, channel 0 would mean the
    // record had been read after all.
    EXPECT_NE(0x11, b->GetPort(0)->GetControllerTable()[1 * 16]);
}

TEST_F(CVexaStateTest, ComponentTableAndIteration)
{
    CVexaState state(a);
    std::vector<uint32_t> ids;
    // The argument is a mask on the component's properties: all bits give the six saved
    // components, 0x2 just ports and MIDI. GetNextActive is not told the position, so do not start
    // a second iteration on the same state inside the loop.
    for (const tPerfComponentProperty* p = state.GetFirstActive(0xFFFFFFFFu); p;
         p = state.GetNextActive(0xFFFFFFFFu))
        ids.push_back(p->ulId);
    EXPECT_EQ((std::vector<uint32_t>{0x100, 0x200, 0x300, 0x400, 0x2000, 0x8000}), ids);
    ids.clear();
    for (const tPerfComponentProperty* p = state.GetFirstActive(0x2); p; p = state.GetNextActive(0x2))
        ids.push_back(p->ulId);
    EXPECT_EQ((std::vector<uint32_t>{0x200, 0x300}), ids);

    const tPerfComponentProperty* hw = CVexaState::GetComponentProperty(0x500);
    ASSERT_NE(nullptr, hw);
    // Names are compared over 12 bytes with their padding, which a string compare would ignore:
    // Hardware is filled up with zeros, Ports with spaces and a closing zero.
    EXPECT_EQ(0, memcmp("Hardware\0\0\0\0", hw->szName, 12));
    EXPECT_EQ(0, memcmp("Ports      \0", CVexaState::GetComponentProperty(0x200)->szName, 12));
    EXPECT_EQ(nullptr, CVexaState::GetComponentProperty(0x123));

    // Held-back components are owned copies: the original may go at once, and a copy
    // of the state holds copies of its own.
    std::vector<uint8_t> map = {2, 1, 4, 8, 16, 32, 64, 128};
    tPerfComponent c{0x200, 0, map.data(), 8, PerfFreeNotOwned(), 0};
    // The last argument holds the component back: it is kept for RestoreDelayedComponents instead
    // of being applied now.
    EXPECT_EQ(1, state.SaveRestoreComponent(kPerfRestore, &c, false, true));
    // Zeroes the source, so a state that had kept only the pointer would restore 0 instead of 2.
    map.assign(8, 0);
    // The copy has to be made before the next line, while the component is still held back.
    CVexaState copy(state);
    state.RestoreDelayedComponents();
    uint8_t got[8];
    a->GetPortMap(got);
    EXPECT_EQ(2, got[0]);
    const uint8_t plain[8] = {1, 2, 4, 8, 16, 32, 64, 128};
    // Puts another map in place first; otherwise the 2 left by the first restore would let the
    // check of the copy pass by itself.
    a->SetPortMap(plain);
    copy.RestoreDelayedComponents();
    a->GetPortMap(got);
    EXPECT_EQ(2, got[0]);
    EXPECT_EQ(0, state.SaveRestoreComponent(2, &c, false, false)) << "unknown mode";
    tPerfComponent empty{0x200, 0, nullptr, 8, PerfFreeNotOwned(), 0};
    EXPECT_EQ(0, state.SaveRestoreComponent(kPerfRestore, &empty, false, true)) << "no data to hold back";

    // Without an engine nothing can be saved: a size, but never a buffer.
    CVexaState none(nullptr);
    uint32_t size = 0;
    EXPECT_FALSE(none.GetState(nullptr, &size, false));
    // The buffer has the very size the query gave, so the refusal below cannot come from a lack of
    // room.
    std::vector<uint8_t> buffer(size);
    EXPECT_FALSE(none.GetState(buffer.data(), &size, false));
    tPerfComponent midi{0x300, 0, nullptr, 0, nullptr, 0};
    // With the skip argument set the call returns 0 and leaves pData null, so there is nothing to
    // free.
    EXPECT_EQ(0, state.SaveRestoreComponent(kPerfSave, &midi, true, false)) << "skipped";
    EXPECT_EQ(nullptr, midi.pData);
}

} // namespace

namespace {

// The mixer travels in the DSP record; a damaged or foreign one is refused with the
// mixer as it was, and every other component still restores.
TEST_F(CVexaStateTest, MixerRestoresFromTheDspRecordAndADamagedOneIsRefusedAlone)
{
    DressUp(a);
    tLumoraEngine* ea = a->GetEngine();
    tLumoraEngine* eb = b->GetEngine();
    ea->Strips[2].Fader.dwValue = 4567;
    ea->AuxBuses[0].Right.dwValue = 3456;
    ASSERT_NE(nullptr, EngineCtl::InsertMixerEffect(ea, kQfxEqTypeId, kStripKindInput, 2, 1));
    const std::vector<uint8_t> saved = SaveState(a);
    const std::vector<tRecordAt> records = RecordsOf(saved);
    const size_t dsp = Find(records, 0x400);
    ASSERT_LT(dsp, records.size());
    const size_t at = records[dsp].offset;
    // The version is the first dword of the mixer's data, which is why the version cases below use
    // offset 0.
    EXPECT_EQ(kMixStateVersion, Dword(saved, at));

    struct tCase
    {
        const char* what;
        size_t offset;
        uint32_t value;
    };
    const tCase damaged[] = {
        {"a foreign version", 0, 0x61001},
        {"a prerelease version", 0, 0x51000},
        {"an effect state beyond the record", kMixOffEffects, 0x7FFFFFF0u},
        {"an effect state of another size", kMixOffEffects, 8},
    };
    for (const tCase& c : damaged) {
        SCOPED_TRACE(c.what);
        CMessageBoxRecorder::Reset();
        std::vector<uint8_t> bad = saved;
        memcpy(&bad[at + c.offset], &c.value, 4);
        // 11 differs from the saved 4567, so a fader that was restored in spite of the refusal is
        // seen. It is set again for each case.
        eb->Strips[2].Fader.dwValue = 11;
        CVexaState restore(b);
        // SetState succeeds although the mixer is refused: a bad mixer costs a warning, not the
        // load.
        ASSERT_TRUE(restore.SetState(bad.data(), uint32_t(bad.size()), true));
        EXPECT_EQ(11u, eb->Strips[2].Fader.dwValue);
        ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
        EXPECT_EQ("Mixer Setting warning", CMessageBoxRecorder::Boxes()[0].caption);
        // The pictures match while the faders differ, so Picture does not cover the mixer and its
        // values need checks of their own.
        EXPECT_EQ(Picture(a), Picture(b)) << "the other components restore";
    }

    CMessageBoxRecorder::Reset();
    // The undamaged save goes into the same b after four refusals, which shows that they left
    // nothing behind to hinder a good restore.
    CVexaState restore(b);
    ASSERT_TRUE(restore.SetState(saved.data(), uint32_t(saved.size()), true));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(4567u, eb->Strips[2].Fader.dwValue);
    EXPECT_EQ(3456u, eb->AuxBuses[0].Right.dwValue);
    // Strip 2, slot 1 is where the effect was inserted in a, so the restore must have created an
    // instance in b, not just set values.
    EXPECT_NE(nullptr, EngineCtl::EffectInstance(eb, &eb->Strips[2].Inserts[1]));
}

} // namespace

} // namespace vexastatetest
