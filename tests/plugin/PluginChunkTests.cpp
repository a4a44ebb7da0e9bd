// The VST chunk: its size and layout, a chunk restored into another engine with the UI
// records and the callback phases, and the chunks that are ignored or refused, which
// must leave the instance as it was.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/services/loader/XSLoader.h"
#include "plugin/PluginChunk.h"
#include "tests/plugin/StateFixture.h"
#include "tests/support/MessageBoxRecorder.h"

namespace {

// Compared character for character with the recorded box text, so the line break in the middle and
// the spacing have to match as well.
const char kWrongMagic[] =
    "This project was probably saved with a previous beta version\r\n of VexaVi. Please re-save and try again.";
const char kOtherProduct[] =
    "This project was probably saved with a pre-alpha version\r\n of VexaVi. Please re-save and try again.";
const char kInvalidBuffer[] = "Invalid buffer(stream) passed to the process method.";

class CPluginChunkTest : public CStateTest
{
protected:
    // Builds a chunk in the two steps a host needs: ask for the size, then fill a buffer of
    // exactly that size. The 0xEE fill makes bytes the builder leaves unwritten show up in later
    // comparisons. Empty UI records go in as a null pointer with length 0.
    std::vector<uint8_t> Chunk(CVexaUserInterface* client, const std::vector<uint8_t>& ui = {})
    {
        const uint32_t size = GetPluginChunkSize(client, uint32_t(ui.size()));
        std::vector<uint8_t> chunk(size, 0xEE);
        EXPECT_EQ(size, BuildPluginChunk(client, ui.empty() ? nullptr : ui.data(), uint32_t(ui.size()),
                                         chunk.data(), size));
        return chunk;
    }
};

// Global because the callback is a plain function. It is cleared before the restore whose order of
// phases is checked.
std::vector<int> g_phases;
// Expects a loader in phase 0 and none in any other phase. The context is cast to an int counter,
// so whoever passes this callback must pass the address of an int with it.
int RecordPhase(int phase, void* context, CXSLoader* loader)
{
    g_phases.push_back(phase);
    EXPECT_EQ(phase == 0, loader != nullptr);
    *static_cast<int*>(context) += 1;
    return 0;
}

TEST_F(CPluginChunkTest, ChunkIsMagicProductInformationAndTheStateOfTheSize)
{
    DressUp(a);
    const std::vector<uint8_t> ui = {7, 7, 7};
    CVexaState state(a);
    uint32_t stateSize = 0;
    // With a null buffer only the size is reported. It is the state without UI records, which is
    // why the 3 bytes are added to 4100, that is 4 bytes of magic and 4096 of product information.
    state.GetState(nullptr, &stateSize, false);
    EXPECT_EQ(4100 + stateSize + 3, GetPluginChunkSize(a, 3));

    const std::vector<uint8_t> chunk = Chunk(a, ui);
    ASSERT_EQ(4100 + stateSize + 3, chunk.size());
    // The magic is 0xDEADF00D stored low byte first.
    EXPECT_EQ((std::vector<uint8_t>{0x0D, 0xF0, 0xAD, 0xDE}),
              std::vector<uint8_t>(chunk.begin(), chunk.begin() + 4));
    EXPECT_EQ(0, memcmp(&e->ProductInfo, chunk.data() + 4, 4096));
    // Dwords 288 and 292 of the product information hold the engine version, here 3 and 54. The
    // refusal cases further down patch these same two offsets.
    EXPECT_EQ(3u, Dword(chunk, 4 + 288));
    EXPECT_EQ(54u, Dword(chunk, 4 + 292));
    const std::vector<uint8_t> state2(chunk.begin() + 4100, chunk.end());
    EXPECT_EQ(SaveState(a, ui), state2);
}

TEST_F(CPluginChunkTest, TooSmallABufferGivesNoChunkButTheSizeNeeded)
{
    DressUp(a);
    const uint32_t size = GetPluginChunkSize(a, 0);
    // One byte short, room for the head but no state, and less than the head itself.
    for (uint32_t given : {size - 1, 4100u, 10u}) {
        std::vector<uint8_t> chunk(given, 0xEE);
        uint32_t needed = 0;
        EXPECT_EQ(0u, BuildPluginChunk(a, nullptr, 0, chunk.data(), given, &needed)) << given;
        EXPECT_EQ(size, needed) << given;
        // The buffer went in filled with 0xEE, so all zeros means the builder cleared it in full
        // before giving up.
        EXPECT_EQ(std::vector<uint8_t>(given, 0), chunk) << "nothing half-written: " << given;
    }
    // A larger buffer gets the exact chunk and a zeroed tail.
    std::vector<uint8_t> chunk(size + 16, 0xEE);
    // The result is the size of the chunk, not of the buffer: size again, although size + 16 bytes
    // were offered.
    EXPECT_EQ(size, BuildPluginChunk(a, nullptr, 0, chunk.data(), size + 16));
    EXPECT_EQ(std::vector<uint8_t>(16, 0), std::vector<uint8_t>(chunk.end() - 16, chunk.end()));
    EXPECT_EQ(0u, GetPluginChunkSize(nullptr, 0));
}

TEST_F(CPluginChunkTest, ChunkRestoresIntoAnotherEngineWithItsUiRecords)
{
    DressUp(a);
    const std::vector<uint8_t> ui = {4, 5, 6, 7};
    const std::vector<uint8_t> chunk = Chunk(a, ui);

    // Starts non-empty so that a restore which never touches the vector cannot pass for one that
    // filled it.
    std::vector<uint8_t> restoredUi = {1};
    int calls = 0;
    g_phases.clear();
    EXPECT_EQ(kChunkRestored,
              RestorePluginChunk(b, chunk.data(), uint32_t(chunk.size()), RecordPhase, &calls, &restoredUi));
    EXPECT_EQ(ui, restoredUi);
    // Each phase comes once and in this order, hence the count of 2 below.
    EXPECT_EQ((std::vector<int>{0, 1}), g_phases);
    EXPECT_EQ(2, calls);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(Picture(a), Picture(b));

    // Without UI records in the chunk, none come back.
    const std::vector<uint8_t> plain = Chunk(a);
    EXPECT_EQ(kChunkRestored,
              RestorePluginChunk(b, plain.data(), uint32_t(plain.size()), nullptr, nullptr, &restoredUi));
    // The vector still held the four bytes of the first restore, so being empty shows it was
    // cleared.
    EXPECT_TRUE(restoredUi.empty());
}

TEST_F(CPluginChunkTest, IgnoredAndRefusedChunksLeaveTheInstanceAsItWas)
{
    DressUp(a);
    const std::vector<uint8_t> good = Chunk(a);
    // The instance gets content of its own first. If a refused chunk emptied or partly replaced
    // it, the picture taken here would no longer match.
    ASSERT_TRUE(LoadGolden(b, 2, 5));
    const tClientPicture before = Picture(b);

    // Works on a fresh copy of the good chunk, so each case carries only its own damage. Offsets
    // from 4 lie in the product information and those from 4100 in the state, so 4100 + 460 + 8 +
    // 4 is byte 472 of the state.
    auto patched = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> x = good;
        PutDword(x, at, v);
        return x;
    };
    std::vector<uint8_t> identity = good;
    identity[4 + 15] = 1;
    // At 260 bytes it is shorter than the 4100-byte head, so it is ignored silently and not
    // reported as a wrong magic.
    std::vector<uint8_t> path(260, 0);
    strcpy(reinterpret_cast<char*>(path.data()), "C:\\Instruments\\Piano.vxa");
    struct tCase
    {
        // A null message means that no box may appear at all. nullData passes a null pointer
        // together with the real size of the chunk.
        const char* what;
        std::vector<uint8_t> chunk;
        bool nullData;
        PluginChunkResult result;
        const char* message;
        const char* caption;
    };
    // The limit lies between 4099 bytes, ignored as too short for the head, and 4100, where the
    // head is whole but the state is empty and is refused without a box. Refusals with a wrong
    // head have a caption, while damaged states report with an empty one.
    const std::vector<tCase> cases = {
        {"null data", good, true, kChunkIgnored, nullptr, nullptr},
        {"a 260-byte path", path, false, kChunkIgnored, nullptr, nullptr},
        {"4099 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 4099), false, kChunkIgnored, nullptr,
         nullptr},
        {"4100 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 4100), false, kChunkStateRefused,
         nullptr, nullptr},
        {"wrong magic", patched(0, 0xDEADBEEF), false, kChunkWrongMagic, kWrongMagic, "VexaVi Error"},
        {"other identity", identity, false, kChunkOtherProduct, kOtherProduct, "VexaVi Error"},
        {"engine 3.55", patched(4 + 292, 55), false, kChunkOtherProduct, kOtherProduct, "VexaVi Error"},
        {"engine 4.0",
         [&] {
             // Both dwords change. The 0 is lower than the engine's 54, so a check of the second
             // number alone would take this chunk for an older one.
             auto x = patched(4 + 288, 4);
             PutDword(x, 4 + 292, 0);
             return x;
         }(),
         false, kChunkOtherProduct, kOtherProduct, "VexaVi Error"},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1), false, kChunkStateRefused,
         kInvalidBuffer, ""},
        {"record count 2^32 - 1", patched(4100, 0xFFFFFFFFu), false, kChunkStateRefused, kInvalidBuffer, ""},
        {"instrument count 2^31", patched(4100 + 460 + 8 + 4, 0x80000000u), false, kChunkStateRefused,
         kInvalidBuffer, ""},
    };
    for (const tCase& c : cases) {
        // Boxes add up across cases, so without this boxes[0] could belong to an earlier one.
        CMessageBoxRecorder::Reset();
        std::vector<uint8_t> ui = {1};
        int calls = 0;
        EXPECT_EQ(c.result, RestorePluginChunk(b, c.nullData ? nullptr : c.chunk.data(),
                                               uint32_t(c.chunk.size()), RecordPhase, &calls, &ui))
            << c.what;
        // Even a chunk refused only for its state must not reach the callback, not even with phase
        // 0.
        EXPECT_EQ(0, calls) << c.what;
        // The output is emptied on failure too, so the caller never sees its old records as
        // restored ones.
        EXPECT_TRUE(ui.empty()) << c.what;
        const auto& boxes = CMessageBoxRecorder::Boxes();
        if (c.message) {
            // Has to stop the test here, since the next lines index the first box.
            ASSERT_EQ(1u, boxes.size()) << c.what;
            EXPECT_EQ(c.message, boxes[0].text) << c.what;
            EXPECT_EQ(c.caption, boxes[0].caption) << c.what;
        } else {
            EXPECT_TRUE(boxes.empty()) << c.what;
        }
        EXPECT_EQ(before, Picture(b)) << c.what;
    }

    // An older engine's chunk (3.53) is taken.
    CMessageBoxRecorder::Reset();
    // 53 is below the engine's 54, where 55 was refused above.
    const std::vector<uint8_t> older = patched(4 + 292, 53);
    EXPECT_EQ(kChunkRestored,
              RestorePluginChunk(b, older.data(), uint32_t(older.size()), nullptr, nullptr, nullptr));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(Picture(a), Picture(b));
}

} // namespace
