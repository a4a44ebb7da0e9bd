// User presets carrying the real performance state: a preset saved from one instance and
// applied to another gives it the same instruments, ports, controllers, mixer and editor
// records; a preset whose state is damaged or of another version is refused with one
// clear message and changes nothing.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/base/EngineControlInserts.h"
#include "engine/services/content/ContentManager.h"
#include "engine/services/content/PresetFile.h"
#include "plugin/VexaPresetPerformance.h"
#include "tests/plugin/StateFixture.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestFiles.h"
#include "utils/MemoryReader.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// The editor's records as an open editor keeps them.
struct tEditorRecords
{
    // What the editor hands out on saving is kept apart from what it receives on restoring, so a
    // test can tell the two directions apart.
    Bytes records;
    Bytes restored;
};

// Plays the editor for the content manager. The size it reports must equal the number of bytes it
// writes on saving, so both come from the same vector. Unknown operations answer 0.
int EditorCallback(int operation, void* context, CMemoryReader* cursor)
{
    tEditorRecords* editor = static_cast<tEditorRecords*>(context);
    switch (operation) {
    case kUiStateSize:
        return int(editor->records.size());
    case kUiStateSave:
        cursor->Write(editor->records.data(), uint32_t(editor->records.size()));
        return 1;
    case kUiStateRestore:
        // Takes everything left in the cursor, so any byte too many or too few handed over shows
        // in the comparison with the saved records.
        editor->restored.assign(cursor->m_pPosition, cursor->m_pPosition + cursor->m_nRemaining);
        return 1;
    default:
        return 0;
    }
}

class CPresetStateTest : public CStateTest
{
protected:
    void SetUp() override
    {
        // Must come first, because the engines and clients used below belong to the base fixture.
        CStateTest::SetUp();
        // Both instances are one product of this test process only.
        const std::string product = "Preset State " + std::to_string(GetCurrentProcessId());
        // Both engines get the same identity, 0x30 to 0x3F, and the same name, so that one
        // instance finds and accepts the presets the other has saved.
        for (tLumoraEngine* engine : {e, e2}) {
            for (int i = 0; i < 16; ++i)
                engine->ProductInfo.bIdentity[i] = uint8_t(0x30 + i);
            strcpy(engine->ProductInfo.szProductName, product.c_str());
        }
        char appData[MAX_PATH] = {};
        ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, appData)));
        root = std::string(appData) + "\\Korvel\\VXI\\Presets\\" + product;
        // Process ids are reused, so a run that ended early may have left a folder of the same
        // name behind.
        RemoveTree(root);
        ca = a->GetContentManager();
        cb = b->GetContentManager();
        ASSERT_EQ(root, ca->GetPresetRoot());
        // The performances are fixture members and not locals, so the addresses passed to the
        // content managers stay valid throughout the test.
        pa = CVexaPresetPerformance(a);
        pb = CVexaPresetPerformance(b);
        ca->SetPerformance(&pa);
        cb->SetPerformance(&pb);
    }
    void TearDown() override
    {
        EXPECT_TRUE(RemoveTree(root));
        CStateTest::TearDown();
    }

    std::string root;
    CContentManager* ca = nullptr;
    CContentManager* cb = nullptr;
    // Built with null because the clients exist only once SetUp has run, which then assigns the
    // real ones.
    CVexaPresetPerformance pa{nullptr};
    CVexaPresetPerformance pb{nullptr};
};

TEST_F(CPresetStateTest, APresetAppliedToAnotherInstanceRestoresThePerformanceAndTheMixer)
{
    DressUpWithMixer(a);
    tEditorRecords editorA{{1, 2, 3, 4, 5, 6, 7}, {}};
    tEditorRecords editorB;
    ca->RegisterUIStateCallback(EditorCallback, &editorA);
    cb->RegisterUIStateCallback(EditorCallback, &editorB);
    ASSERT_EQ(1, ca->SavePreset("Full", "Live", false));

    // The file holds the state the instance writes with the editor's records.
    const Bytes file = ReadFileBytes(root + "\\User presets\\Live\\Full");
    ASSERT_GT(file.size(), kPresetHeadSize);
    // Past the preset head the file is byte for byte the saved state, including the records the
    // callback wrote.
    EXPECT_EQ(SaveState(a, editorA.records), Bytes(file.begin() + kPresetHeadSize, file.end()));

    // Makes sure the two instances differ beforehand, or the equality after loading would prove
    // nothing.
    EXPECT_NE(Picture(a), Picture(b));
    // The file was written through the other instance's manager, so this one has to read the
    // folder again before it can find the entry.
    cb->Rescan();
    const int entry = cb->FindNextPreset(-1, cb->FindGroupOrBank("Live", false));
    ASSERT_GE(entry, 0);
    PresetEditorResult editor = kPresetEditorNone;
    ASSERT_EQ(1, cb->LoadListEntry(entry, false, &editor));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(kPresetEditorRestored, editor);
    EXPECT_EQ(editorA.records, editorB.restored);

    EXPECT_EQ(Picture(a), Picture(b));
    tLumoraEngine* eb = b->GetEngine();
    // Mixer values are read from the engine itself, and the insert must have a live effect
    // instance, not just stored settings.
    EXPECT_EQ(4567u, eb->Strips[2].Fader.dwValue);
    EXPECT_EQ(3456u, eb->AuxBuses[0].Right.dwValue);
    EXPECT_NE(nullptr, EngineCtl::EffectInstance(eb, &eb->Strips[2].Inserts[1]));
    // Without an editor the performance is restored all the same, and reported so.
    cb->RegisterUIStateCallback(nullptr, nullptr);
    // The variable still holds kPresetEditorRestored from the first load, so the value checked
    // next must have been written by this import.
    ASSERT_EQ(1, cb->ImportPreset("Full", "Live", nullptr, &editor));
    EXPECT_EQ(kPresetEditorNone, editor);
    EXPECT_EQ(Picture(a), Picture(b));
    EXPECT_EQ(WithoutPrograms(SaveState(a)), WithoutPrograms(SaveState(b)));
}

TEST_F(CPresetStateTest, APresetWithADamagedStateIsRefusedWithOneMessageAndChangesNothing)
{
    DressUpWithMixer(a);
    ASSERT_EQ(1, ca->SavePreset("Good", "", false));
    const Bytes good = ReadFileBytes(root + "\\User presets\\Good");
    ASSERT_GT(good.size(), kPresetHeadSize + 460);
    const tClientPicture before = Picture(b);
    // Kept beside the picture so that a change to the mixer is noticed as well.
    const uint32_t fader = b->GetEngine()->Strips[2].Fader.dwValue;

    // Offsets count from the start of the state. The preset head in front stays intact, so a
    // refusal is due to the state and not to the file around it.
    auto withWord = [&](size_t at, uint32_t value) {
        Bytes bad = good;
        memcpy(&bad[kPresetHeadSize + at], &value, 4);
        return bad;
    };
    Bytes cut = good;
    // The state's header is 460 bytes long, so 200 bytes end inside it.
    cut.resize(kPresetHeadSize + 200);
    struct tCase
    {
        const char* what;
        Bytes bytes;
        const char* text; // null: any text
    };
    // The version is the dword at offset 8, with the major number in its upper half: 0x40000 is
    // major 4, while 0x30008 and 0x30005 are major 3 and differ only below. The pre-release one
    // has its own text. Offset 0 holds the record count, and 460 + 4 is the length of the first
    // record.
    const tCase cases[] = {
        {"cut inside the state's header", cut, "This preset is damaged and cannot be loaded."},
        {"a state of another major version", withWord(8, 0x40000),
         "This preset is damaged and cannot be loaded."},
        {"a newer state", withWord(8, 0x30008), "This preset is damaged and cannot be loaded."},
        {"a pre-release state", withWord(8, 0x30005),
         "This VexaStudio preset was built with a prerelease version of the software. The performance manager "
         "has changed. Please  resave the preset."},
        {"a record count beyond the state", withWord(0, 0x7FFFFFFF), nullptr},
        {"a record longer than the state", withWord(460 + 4, 0x7FFFFFF0), nullptr},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        CMessageBoxRecorder::Reset();
        // The name is the same in every turn, so from the second case on the write has to replace
        // an existing file.
        ASSERT_EQ(1, cb->WritePresetFile("Bad", "", c.bytes.data(), uint32_t(c.bytes.size()), true));
        EXPECT_EQ(0, cb->ImportPreset("Bad", "", nullptr));
        // Exactly one box per refusal, and the test stops here if there is none, before the first
        // box is read.
        ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
        if (c.text) {
            EXPECT_EQ(c.text, CMessageBoxRecorder::Boxes()[0].text);
        }
        // Each case is compared with the picture taken before the loop, so a change left by any
        // earlier refusal would show too.
        EXPECT_EQ(before, Picture(b));
        EXPECT_EQ(fader, b->GetEngine()->Strips[2].Fader.dwValue);
    }
}

} // namespace
