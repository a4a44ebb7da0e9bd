// The built-in effect objects against a stand-in host effect: a block of engine memory
// and an engine that links the assigned parameter records to their controllers.
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/effects/BuiltinEffects.h"
#include "fx/qfx/QfxApp.h"
#include "fx/qfx/QfxEffects.h"
#include "fx/qfx/QfxHostEffect.h"

namespace {
// Stands in for the engine side of one effect. Tests compare the order of the logged calls as one
// string, so a step done too early or twice shows up there.
struct tFakeHost
{
    // Sized once in SetUp and not resized afterwards: the entries of linked are raw pointers into
    // this memory and a reallocation would leave them dangling.
    std::vector<uint8_t> block;
    std::vector<uint8_t*> linked; // records the engine holds in its controller lists
    std::string calls;            // "U<n>" unlink, "P<n>" put, by record number
    size_t recordOffset = 0;

    // Turns a record's address back into its index, at 8 bytes a record. With records starting at
    // 636, a record at block offset 652 is (652 - 636) / 8 = 2.
    int Number(const uint8_t* record) const { return int((record - block.data() - recordOffset) / 8); }
    void Log(char what, const uint8_t* record)
    {
        char entry[16];
        snprintf(entry, sizeof(entry), "%c%d", what, Number(record));
        calls += entry;
    }
};

// The entries are positional, so their order must match the struct: block address, link count,
// unlink, put, write. The lambdas capture nothing and find their tFakeHost through the host
// pointer, the same one handed to Create.
const tQfxHostOps kFakeOps = {
    [](void* host) { return static_cast<tFakeHost*>(host)->block.data(); },
    [](void* host, uint8_t* record) {
        auto* h = static_cast<tFakeHost*>(host);
        // Zero means the record is in no controller list; the restore tests expect no unlink call
        // for such a record.
        return int(std::count(h->linked.begin(), h->linked.end(), record));
    },
    [](void* host, uint8_t* record) {
        auto* h = static_cast<tFakeHost*>(host);
        h->Log('U', record);
        // Removes every entry of the record, so one call is enough even if it had been linked
        // twice.
        h->linked.erase(std::remove(h->linked.begin(), h->linked.end(), record), h->linked.end());
    },
    [](void* host, uint8_t* record) {
        auto* h = static_cast<tFakeHost*>(host);
        h->Log('P', record);
        uint32_t link;
        // Bytes 4 to 7 of a record hold the engine's link, which has no meaning after a restore
        // and must be zero by the time the record is put.
        memcpy(&link, record + 4, 4);
        // The extra mark makes the log differ from what AllPuts builds, so a stale link fails the
        // comparison of the calls.
        if (link != 0)
            h->calls += "!"; // a record handed over with a stale link
        // Unassigned records are put and logged too, but do not enter the list.
        if (record[1] & kQfxRecordAssigned)
            h->linked.push_back(record);
        return uint32_t(1);
    },
    [](void* host, const uint8_t* bytes, uint32_t length) {
        auto* h = static_cast<tFakeHost*>(host);
        h->calls += "W";
        // Copies to the start of the block only; the bytes past length keep their values.
        memcpy(h->block.data(), bytes, length);
    },
};

// Runs each TEST_P once per effect index. Sizes and offsets come from the effect's info, so one
// test body fits differing layouts.
class QfxEffectTest : public ::testing::TestWithParam<uint32_t>
{
protected:
    void SetUp() override
    {
        SetQfxHostOps(&kFakeOps);
        const tQfxEffectInfo& info = QfxEffectInfo(GetParam());
        // The 256 extra bytes stand for engine memory behind the saved part, where a copy that
        // runs too far can be noticed.
        m_host.block.assign(info.stateSize + 256, 0);
        m_host.recordOffset = info.recordOffset;
        m_effect = CQFXEffect::Create(GetParam(), &m_host, nullptr);
        ASSERT_NE(m_effect, nullptr);
    }
    void TearDown() override
    {
        // The effect goes first, while the operations it was created with are still set.
        CQFXEffect::Destroy(m_effect);
        SetQfxHostOps(nullptr);
    }
    const tQfxEffectInfo& Info() const { return m_effect->GetInfo(); }
    // A saved state with a pattern, every record unassigned: the first patch, no
    // write-back request, the record values counting up from 5.
    std::vector<uint8_t> State(uint8_t fill = 0) const
    {
        // With fill 0 the bytes follow a pattern, so shifted copies show; any other fill gives a
        // flat state that differs from the patterned one.
        std::vector<uint8_t> state(Info().stateSize, fill);
        for (size_t i = 0; !fill && i < state.size(); ++i)
            state[i] = uint8_t(i * 7 + 3);
        // The patch number begins at bit 4 of this byte, so 0x06 with the next byte zero names
        // patch 0.
        state[0] = 0x06; // initialised, patch applied
        state[1] = state[2] = state[3] = 0;
        for (uint32_t r = 0; r < Info().recordCount; ++r) {
            // Clears the pattern from the whole record, link included, so a successful restore can
            // be compared byte for byte with this state.
            memset(&state[Info().recordOffset + r * 8], 0, 8);
            state[Info().recordOffset + r * 8] = uint8_t(5 + r);
        }
        return state;
    }
    static void Assign(std::vector<uint8_t>& state, size_t offset, uint8_t port, uint8_t channel, uint8_t cc)
    {
        // The assigned flag is 0x80 and the port sits in the bits below: port 7 gives 0x87, port 0
        // gives 0x80.
        state[offset + 1] = uint8_t(kQfxRecordAssigned | port);
        state[offset + 2] = channel;
        state[offset + 3] = cc;
        memset(&state[offset + 4], 0xEE, 4); // a link left over from the engine that saved it
    }
    // The calls before the puts, then one put per record in order.
    std::string AllPuts(const char* before = "") const
    {
        // AllPuts("U0W") expects record 0 unlinked, then the copy, then P0, P1 and so on. Every
        // record is put, assigned or not.
        std::string puts = before;
        for (uint32_t r = 0; r < Info().recordCount; ++r) {
            char entry[16];
            snprintf(entry, sizeof(entry), "P%u", r);
            puts += entry;
        }
        return puts;
    }

    tFakeHost m_host;
    CQFXEffect* m_effect = nullptr;
};
} // namespace

TEST_P(QfxEffectTest, SaveCopiesTheStartOfTheEngineBlock)
{
    // The pattern leaves nonzero bytes in the link fields, so a save that copied them unchanged
    // would fail the comparison.
    for (size_t i = 0; i < m_host.block.size(); ++i)
        m_host.block[i] = uint8_t(i ^ 0x5A);
    // Eight spare zero bytes follow the state and must still be zero afterwards, which catches a
    // save that writes too much.
    std::vector<uint8_t> saved(Info().stateSize + 8, 0);
    // Success answers the position just after the data, where the next reader or writer would go
    // on; failure answers null.
    EXPECT_EQ(m_effect->SaveState(saved.data(), Info().stateSize), saved.data() + Info().stateSize);
    // The records' engine links are not saved.
    std::vector<uint8_t> expected(m_host.block.begin(), m_host.block.begin() + Info().stateSize);
    for (uint32_t r = 0; r < Info().recordCount; ++r)
        memset(&expected[Info().recordOffset + r * 8 + 4], 0, 4);
    EXPECT_EQ(std::vector<uint8_t>(saved.begin(), saved.end() - 8), expected);
    EXPECT_EQ(std::vector<uint8_t>(saved.end() - 8, saved.end()), std::vector<uint8_t>(8, 0));
}

TEST_P(QfxEffectTest, RestoreWithNothingAssignedCopiesAndLinksNothing)
{
    std::vector<uint8_t> state = State();
    m_host.block.back() = 0x77; // past the saved state: the engine's own
    EXPECT_EQ(m_effect->RestoreState(state.data(), Info().stateSize), state.data() + Info().stateSize);
    EXPECT_TRUE(std::equal(state.begin(), state.end(), m_host.block.begin()));
    EXPECT_EQ(m_host.block.back(), 0x77);
    // The block starts zeroed with nothing linked, so the log has no unlink before the copy.
    EXPECT_EQ(m_host.calls, AllPuts("W"));
    EXPECT_TRUE(m_host.linked.empty());
}

TEST_P(QfxEffectTest, RestoreUnlinksBeforeCopyingAndRelinksWithoutStaleLinks)
{
    const size_t first = Info().recordOffset;
    const size_t last = Info().recordOffset + (Info().recordCount - 1) * 8;
    std::vector<uint8_t> before = State();
    // Port 7, channel 15 and controller 123 are the highest values accepted; the refusal test
    // below starts one past each.
    Assign(before, first, 7, 15, 123);
    ASSERT_NE(m_effect->RestoreState(before.data(), Info().stateSize), nullptr);
    ASSERT_EQ(m_host.linked.size(), 1u);
    EXPECT_EQ(m_host.linked[0], m_host.block.data() + first);

    // Now the first record gives up its controller and the last takes one.
    std::vector<uint8_t> after = State();
    Assign(after, last, 0, 3, 7);
    m_host.calls.clear();
    ASSERT_NE(m_effect->RestoreState(after.data(), Info().stateSize), nullptr);
    // Record 0 must leave its list before the copy overwrites it: afterwards its bytes no longer
    // tell which controller it was linked to.
    EXPECT_EQ(m_host.calls, AllPuts("U0W"));
    ASSERT_EQ(m_host.linked.size(), 1u);
    EXPECT_EQ(m_host.linked[0], m_host.block.data() + last);
    // Value, flag with port, channel and controller arrive unchanged, while the four 0xEE link
    // bytes have become zero.
    EXPECT_EQ(std::vector<uint8_t>(&m_host.block[last], &m_host.block[last] + 8),
              (std::vector<uint8_t>{uint8_t(5 + Info().recordCount - 1), 0x80, 3, 7, 0, 0, 0, 0}));
}

TEST_P(QfxEffectTest, RestoreRefusesRecordsNamingWhatTheEngineHasNot)
{
    struct tCase
    {
        uint8_t port, channel, cc;
    };
    const std::vector<uint8_t> current = State();
    ASSERT_NE(m_effect->RestoreState(current.data(), Info().stateSize), nullptr);
    // Each limit is tried just past its end and far beyond it: ports end at 7, channels at 15,
    // controllers at 123. The other two fields stay valid, so only one can cause the refusal.
    for (const tCase& bad : {tCase{8, 0, 1}, tCase{63, 0, 1}, tCase{0, 16, 1}, tCase{0, 255, 1},
                             tCase{0, 0, 124}, tCase{0, 0, 255}}) {
        SCOPED_TRACE(testing::Message() << int(bad.port) << "/" << int(bad.channel) << "/" << int(bad.cc));
        // The flat fill differs from the current block, so even a partial copy would be seen.
        std::vector<uint8_t> state = State(0x11);
        // The second record is the bad one, so checking only the first would not pass.
        Assign(state, Info().recordOffset + 8, bad.port, bad.channel, bad.cc);
        m_host.calls.clear();
        EXPECT_EQ(m_effect->RestoreState(state.data(), Info().stateSize), nullptr);
        EXPECT_TRUE(std::equal(current.begin(), current.end(), m_host.block.begin()));
        // An empty log shows that all records are checked before the first unlink, not while they
        // are being put.
        EXPECT_EQ(m_host.calls, "");
    }
}

// What the engine would refuse in a restored state is refused before anything changes:
// a patch past the effect's table (where the 7-bit number can name one), a value past
// 127, a record marked as a full slot.
TEST_P(QfxEffectTest, RestoreRefusesStatesTheEngineWouldRefuse)
{
    const std::vector<uint8_t> current = State();
    ASSERT_NE(m_effect->RestoreState(current.data(), Info().stateSize), nullptr);
    const size_t record = Info().recordOffset + 8;
    struct tCase
    {
        const char* what;
        size_t at;
        uint8_t value;
    };
    std::vector<tCase> cases = {
        {"value 128", record, 128}, {"value 255", record, 255}, {"full slot", record + 1, 0xC0}};
    // Patches count from 0, so the count itself is the first number past the table. A table of 8
    // would give 0x06 | 8 << 4 = 0x86.
    const uint32_t patches = BuiltinQfxLayout(GetParam())->dwPatchCount;
    if (patches < 128)
        cases.push_back({"patch past the table", 0, uint8_t(0x06 | patches << 4)});
    for (const tCase& c : cases) {
        std::vector<uint8_t> state = State();
        // Changes one byte of an otherwise acceptable state, so that byte alone explains the
        // refusal.
        state[c.at] = c.value;
        m_host.calls.clear();
        EXPECT_EQ(m_effect->RestoreState(state.data(), Info().stateSize), nullptr) << c.what;
        EXPECT_TRUE(std::equal(current.begin(), current.end(), m_host.block.begin())) << c.what;
        EXPECT_EQ(m_host.calls, "") << c.what;
    }
}

// A restored state's write-back request (its working record copied over the engine's
// algorithm table) is dropped: restored bytes never reach the engine's tables.
TEST_P(QfxEffectTest, RestoreDropsTheWriteBackRequest)
{
    std::vector<uint8_t> state = State();
    // Bit 3 of the second byte lies just above the 7-bit patch number, so setting it leaves the
    // patch at 0.
    state[1] |= 0x08;
    ASSERT_NE(m_effect->RestoreState(state.data(), Info().stateSize), nullptr);
    EXPECT_EQ(m_host.block[1] & 0x08, 0);
    // Takes the request out of the expected state as well; the comparison then proves that no
    // other bit was dropped.
    state[1] &= 0xF7;
    EXPECT_TRUE(std::equal(state.begin(), state.end(), m_host.block.begin()));
}

TEST_P(QfxEffectTest, WrongLengthsTouchNeitherSideOfTheCopy)
{
    std::vector<uint8_t> state = State();
    const std::vector<uint8_t> block = m_host.block;
    // Large enough for the longest length tried.
    std::vector<uint8_t> out(Info().stateSize * 2, 0x33);
    // The length must match exactly. A longer one is refused as well, not cut down to the state's
    // size.
    for (uint32_t length : {Info().stateSize - 8, Info().stateSize + 8, Info().stateSize * 2}) {
        EXPECT_EQ(m_effect->RestoreState(state.data(), length), nullptr);
        EXPECT_EQ(m_effect->SaveState(out.data(), length), nullptr);
    }
    EXPECT_EQ(m_host.block, block);
    EXPECT_EQ(out, std::vector<uint8_t>(Info().stateSize * 2, 0x33));
    EXPECT_EQ(m_host.calls, "");
}

TEST_P(QfxEffectTest, WithoutAHostContextRestoreSkipsTheData)
{
    CQFXEffect* orphan = CQFXEffect::Create(GetParam(), nullptr, nullptr);
    ASSERT_NE(orphan, nullptr);
    std::vector<uint8_t> state = State();
    // The data counts as consumed although there is no block to copy it to, so a caller reading on
    // from the answer stays in step.
    EXPECT_EQ(orphan->RestoreState(state.data(), Info().stateSize), state.data() + Info().stateSize);
    EXPECT_EQ(m_host.calls, "");
    CQFXEffect::Destroy(orphan);
}

INSTANTIATE_TEST_SUITE_P(FourEffects, QfxEffectTest, testing::Values(0u, 1u, 2u, 3u));

TEST(QfxEffectRecords, TapDelayRecordsStartEarlierAndThereIsOneMore)
{
    EXPECT_EQ(QfxEffectInfo(0).recordOffset, 636u);
    EXPECT_EQ(QfxEffectInfo(2).recordOffset, 612u);
    EXPECT_EQ(QfxEffectInfo(2).recordCount, 19u);
    // For effect 2 the records end at 612 + 19 * 8 = 764, which its state size must reach.
    for (uint32_t i = 0; i < 4; ++i) // the records lie inside the saved state
        EXPECT_LE(QfxEffectInfo(i).recordOffset + QfxEffectInfo(i).recordCount * 8,
                  QfxEffectInfo(i).stateSize);
}

namespace {
uint32_t g_hostCall[4];
uint32_t RecordingCallback(void* context, uint32_t code, uint32_t a, uint32_t b)
{
    // Keeps the low 32 bits of the pointer, enough for the small made-up context used below.
    g_hostCall[0] = uint32_t(reinterpret_cast<uintptr_t>(context));
    g_hostCall[1] = code;
    g_hostCall[2] = a;
    g_hostCall[3] = b;
    return 0x5150;
}
} // namespace

TEST(QfxEffectQueries, DispatchAnswersAndTexts)
{
    CQFXEffect* effect = CQFXEffect::Create(0, nullptr, RecordingCallback);
    ASSERT_NE(effect, nullptr);
    char text[32];
    memset(text, 'x', sizeof(text));
    EXPECT_EQ(effect->Dispatch(4, 0, 0, text, 0.0f), 0);
    // Compares 16 bytes: 14 characters, the terminator and one untouched x, which shows that the
    // text is terminated and not padded.
    EXPECT_EQ(memcmp(text, "Generic Param1\0x", 16), 0);
    for (int32_t opcode : {5, 6}) {
        memset(text, 'x', sizeof(text));
        EXPECT_EQ(effect->Dispatch(opcode, 0, 0, text, 0.0f), 0);
        EXPECT_EQ(memcmp(text, "dbs\0x", 5), 0);
    }
    EXPECT_EQ(effect->Dispatch(7, 0, 0, nullptr, 0.0f), 1);
    memset(text, 'x', sizeof(text));
    // These opcodes answer 0 and must leave the text alone. The buffer is refilled once before the
    // loop, so a write to its first byte by any of them is still visible after it.
    for (int32_t opcode : {0, 1, 2, 3, 8, -1, int32_t(0x80000008), int32_t(0x8000000D), int32_t(0x80000012)})
        EXPECT_EQ(effect->Dispatch(opcode, 0, 0, text, 260.0f), 0) << opcode;
    EXPECT_EQ(text[0], 'x');
    EXPECT_EQ(effect->GetParameterCount(), 0);
    EXPECT_EQ(effect->GetParameter(0), 0.0f);
    EXPECT_EQ(effect->OpenEditor(nullptr), nullptr);
    EXPECT_EQ(effect->ShowEditor(1), 0);
    // Only the address matters: the effect has to hand back the same pointer.
    int instrument = 0;
    effect->AttachInstrument(&instrument, nullptr);
    EXPECT_EQ(effect->GetInstrument(), &instrument);
    // The context is the one given in this call, not the null host from Create, and the callback's
    // answer comes back unchanged.
    EXPECT_EQ(effect->CallHost(reinterpret_cast<void*>(uintptr_t(0x1234)), 9, 10, 11), 0x5150u);
    EXPECT_EQ(g_hostCall[0], 0x1234u);
    EXPECT_EQ(g_hostCall[1], 9u);
    EXPECT_EQ(g_hostCall[2], 10u);
    EXPECT_EQ(g_hostCall[3], 11u);
    CQFXEffect::Destroy(effect);
}

TEST(QfxEffectQueries, ImportDoneDeletesOnlyTheEffectsOwnSettingsFile)
{
    char windows[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryA(windows, MAX_PATH), 0u);
    // Effect index 1 goes with QFX2.INI, so the number in the name is one higher than the index.
    const std::string own = std::string(windows) + "\\QFX2.INI";
    const std::string other = std::string(windows) + "\\QFX1.INI";
    char current[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, current);
    // Deleting by bare file name would hit this copy instead. The test needs a current directory
    // other than the Windows directory, or both paths would name one file.
    const std::string local = std::string(current) + "\\QFX2.INI"; // found first on the search path
    for (const std::string& path : {own, other, local}) {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
        CloseHandle(file);
    }
    CQFXEffect* effect = CQFXEffect::Create(1, nullptr, nullptr);
    ASSERT_NE(effect, nullptr);
    EXPECT_NE(effect->Dispatch(int32_t(kQfxOpLegacyImportDone), 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(GetFileAttributesA(own.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA(other.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA(local.c_str()), INVALID_FILE_ATTRIBUTES);
    // The file is already gone, so a second request finds nothing to delete and answers 0.
    EXPECT_EQ(effect->Dispatch(int32_t(kQfxOpLegacyImportDone), 0, 0, nullptr, 0.0f), 0);
    CQFXEffect::Destroy(effect);
    DeleteFileA(other.c_str());
    DeleteFileA(local.c_str());
}

TEST(QfxApplication, IsTheApplicationOfItsModuleAndStartsUp)
{
    // Read before the object exists; the check at the end requires that the test program has no
    // application object of its own.
    CWinApp* before = AfxGetApp();
    {
        // The inner scope ends the object's life before the last checks, which expect its
        // destruction to clear the registration.
        CQFXApp app;
        EXPECT_EQ(AfxGetApp(), &app);
        EXPECT_TRUE(app.InitInstance());
    }
    EXPECT_EQ(AfxGetApp(), nullptr);
    EXPECT_EQ(before, nullptr);
}
