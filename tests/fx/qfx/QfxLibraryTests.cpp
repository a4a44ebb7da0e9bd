// QFX.dll loaded as the effect host loads it: its exports, the descriptors it writes and
// the lengths its state calls take.
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/services/fxhost/EffectsPlugin.h"
#include "engine/services/fxhost/QfxInterface.h"
#include "tests/support/TestFiles.h"

namespace {
const char* const kExports[] = {
    "QFX1GetInterface",     "QFX2GetInterface",      "QFX3GetInterface",     "QFX4GetInterface",
    "QFX1ReleaseInterface", "QFX2ReleaseInterface",  "QFX3ReleaseInterface", "QFX4ReleaseInterface",
    "QFXGetInterfaceEx",    "QFXReleaseInterfaceEx",
};

// An export as the function type it has.
template <typename T> T Export(HMODULE library, const char* name)
{
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

class QfxLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_library = LoadLibraryA(BinaryPath("QFX.dll").c_str());
        ASSERT_NE(m_library, nullptr);
        m_get = Export<PFN_QFX_GET_INTERFACE_EX>(m_library, kQfxGetInterfaceEx);
        m_release = Export<PFN_QFX_RELEASE_INTERFACE_EX>(m_library, kQfxReleaseInterfaceEx);
        ASSERT_TRUE(m_get && m_release);
    }
    void TearDown() override
    {
        if (m_library)
            FreeLibrary(m_library);
    }

    HMODULE m_library = nullptr;
    PFN_QFX_GET_INTERFACE_EX m_get = nullptr;
    PFN_QFX_RELEASE_INTERFACE_EX m_release = nullptr;
};

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = uint8_t(value >> (8 * i));
}

// The record the host should hold after GetDescriptor, built byte by byte.
std::vector<uint8_t> ExpectedDescriptor(const char* name, uint32_t engineSize, uint32_t stateSize,
                                        uint32_t id, uint32_t height)
{
    std::vector<uint8_t> bytes(608, 0);
    memcpy(&bytes[260], "lx.sys", 6);
    Put32(bytes, 520, 0x30000000);
    Put32(bytes, 524, 3);
    Put32(bytes, 528, engineSize);
    Put32(bytes, 532, stateSize);
    memcpy(&bytes[536], name, strlen(name));
    Put32(bytes, 568, 3);
    Put32(bytes, 572, id);
    Put32(bytes, 580, 2);
    Put32(bytes, 584, 2);
    Put32(bytes, 588, 1);
    Put32(bytes, 592, 583);
    Put32(bytes, 596, height);
    return bytes;
}
} // namespace

TEST_F(QfxLibraryTest, EveryExportResolvesByItsPlainName)
{
    for (const char* name : kExports)
        EXPECT_NE(GetProcAddress(m_library, name), nullptr) << name;
}

TEST_F(QfxLibraryTest, DescriptorsMatchTheirRecordsByteForByte)
{
    const std::vector<uint8_t> expected[4] = {
        ExpectedDescriptor("QFX1 Reverb/Multi (Stereo)", 734756, 1288, 256, 409),
        ExpectedDescriptor("QFX2 Chorus/Mod (Stereo)", 734756, 1288, 257, 409),
        ExpectedDescriptor("QFX3 Tap/Delay (Stereo) ", 722548, 1432, 258, 409),
        ExpectedDescriptor("QFX4 EQ (Stereo Contour)", 13772, 1288, 259, 278),
    };
    for (uint32_t index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        // The host makes a description object with no context and no callback.
        CQFXInterface* effect = m_get(nullptr, nullptr, index);
        ASSERT_NE(effect, nullptr);
        FXDescriptor descriptor;
        memset(&descriptor, 0, sizeof(descriptor));
        EXPECT_EQ(effect->GetDescriptor(&descriptor), 1);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&descriptor);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + sizeof(descriptor)), expected[index]);
        m_release(effect, index);
    }
}

TEST_F(QfxLibraryTest, SingleEffectPairsMakeTheirOwnEffect)
{
    for (uint32_t n = 1; n <= 4; ++n) {
        char get[32], release[32];
        wsprintfA(get, "QFX%uGetInterface", n);
        wsprintfA(release, "QFX%uReleaseInterface", n);
        auto make = Export<PFN_QFX_GET_INTERFACE>(m_library, get);
        auto free = Export<PFN_QFX_RELEASE_INTERFACE>(m_library, release);
        ASSERT_TRUE(make && free);
        CQFXInterface* effect = make(nullptr, nullptr);
        ASSERT_NE(effect, nullptr);
        FXDescriptor descriptor = {};
        effect->GetDescriptor(&descriptor);
        EXPECT_EQ(descriptor.typeId, 255 + n);
        EXPECT_EQ(effect->GetInfoValue(), n == 4 ? 1u : 32u);
        free(effect);
    }
}

TEST_F(QfxLibraryTest, IndexPastTheFourEffectsMakesNothingAndFreesNothing)
{
    EXPECT_EQ(m_get(nullptr, nullptr, 4), nullptr);
    EXPECT_EQ(m_get(nullptr, nullptr, 0xFFFFFFFF), nullptr);
    CQFXInterface* effect = m_get(nullptr, nullptr, 2);
    ASSERT_NE(effect, nullptr);
    m_release(effect, 4); // must leave the object alive
    FXDescriptor descriptor = {};
    EXPECT_EQ(effect->GetDescriptor(&descriptor), 1);
    EXPECT_EQ(descriptor.typeId, 258u);
    m_release(effect, 2);
}

TEST_F(QfxLibraryTest, StateCallsTakeExactlyTheSavedStateSize)
{
    // An inserted effect that the engine gave no block (it has no engine).
    CEffectsPlugin host(nullptr, nullptr, nullptr, 0, 0, 0, 1);
    for (uint32_t index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        CQFXInterface* effect = m_get(&host, nullptr, index);
        ASSERT_NE(effect, nullptr);
        const uint32_t size = index == 2 ? 1432 : 1288;
        // A state the engine would take: the first patch (bits 4-10 of the first word).
        std::vector<uint8_t> buffer(size + 64, 0x05);
        buffer[1] = 0;
        const std::vector<uint8_t> before = buffer;
        for (uint32_t wrong : {0u, 1u, size - 1, size + 1, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            EXPECT_EQ(effect->SaveState(buffer.data(), wrong), nullptr) << wrong;
            EXPECT_EQ(effect->RestoreState(buffer.data(), wrong), nullptr) << wrong;
        }
        EXPECT_EQ(effect->SaveState(buffer.data(), size), buffer.data() + size);
        EXPECT_EQ(effect->RestoreState(buffer.data(), size), buffer.data() + size);
        EXPECT_EQ(buffer, before); // nothing to copy without a block
        m_release(effect, index);
    }
}

// Built with the instrument's subsystems, the library exports what the instrument
// exports for outside host programs, but it is no plug-in: it has neither the plug-in
// entries nor the product block, and no plug-in object or editor is linked into it.
TEST_F(QfxLibraryTest, SharesTheInstrumentsExportsButIsNoPlugin)
{
    for (const char* name :
         {"OpenStrevelMidiEx", "SendStrevelMidi", "CloseStrevelMidi", "IsNTOsRunning", "_XSEngineDispatch@12",
          "_ZN8_tstringC1Ev", "_ZN8_tstring9GetStringEv", "_ZN10CVexaStateC1EP9CXSEngine",
          "_ZN10CVexaState8GetStateEPvPjb", "_ZN15CPerformanceMgrC1EP9CXSEngine", "_ZN8CStgFileC1Ev",
          "_ZN8CStgFile9CreateStgEPKc"})
        EXPECT_NE(GetProcAddress(m_library, name), nullptr) << name;
    for (const char* name : {"__productInfo", "main", "VSTPluginMain"})
        EXPECT_EQ(GetProcAddress(m_library, name), nullptr) << name;
    auto running = Export<int (*)()>(m_library, "IsNTOsRunning");
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running(), 1);
    auto open = Export<void* (*)(uint32_t)>(m_library, "OpenStrevelMidiEx");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open(0), nullptr);

    const std::vector<uint8_t> image = ReadFileBytes(BinaryPath("QFX.dll"));
    ASSERT_FALSE(image.empty());
    // Type names of classes with virtual functions are in every binary that links them.
    for (const char* type : {"10VexaPlugin", "12PluginEditor"}) {
        const size_t n = strlen(type);
        EXPECT_EQ(std::search(image.begin(), image.end(), type, type + n), image.end()) << type;
    }
}
