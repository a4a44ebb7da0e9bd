// The convolution effect's calls and its impulse-set utility classes as an outside host
// program reaches them in the built instrument and effects libraries: loaded by path,
// resolved by their C++ names (the bare function names resolve to nothing, so no effect
// host takes either library for a single-effect library of the convolution effect).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/services/fxhost/FxHostCallbacks.h"
#include "engine/services/fxhost/QfxInterface.h"
#include "instfile/InstrFormat.h"
#include "tests/support/TestFiles.h"

// The convolution effect's object: the effect interface and, in the slot after it, the
// process call the engine's effect table reaches. It is declared outside
// the anonymous namespace: the compiler must not conclude from this file alone that no
// class implements it.
class CConvolutionEffect : public CQFXInterface
{
public:
    virtual int32_t Process(float* input, float* output, int32_t count) = 0;
};

namespace {

// void* QFXGetInterface(void* host, QFXHostCallback callback)
constexpr const char* kGetInterface = "_Z15QFXGetInterfacePvPFjS_jjjE";
// void QFXReleaseInterface(void* object)
constexpr const char* kReleaseInterface = "_Z19QFXReleaseInterfacePv";
// void CUtilsFIOIIS::IISVersionToString(uint32_t& version, char* text, bool toText) const
constexpr const char* kIisVersionToString = "_ZNK12CUtilsFIOIIS18IISVersionToStringERjPcb";
// static InstrEffectEntry* CUtilsFIOVXAIIS::AllocCopyInstrEffect(const InstrEffectEntry*)
constexpr const char* kAllocCopyInstrEffect =
    "_ZN15CUtilsFIOVXAIIS20AllocCopyInstrEffectEPK16InstrEffectEntry";
// static void CUtilsFIOVXAIIS::FreeInstrEffect(InstrEffectEntry*)
constexpr const char* kFreeInstrEffect = "_ZN15CUtilsFIOVXAIIS15FreeInstrEffectEP16InstrEffectEntry";

typedef void* (*PFN_GET)(void* host, QFXHostCallback callback);
typedef void (*PFN_RELEASE)(void* object);
// A member function as the library's code takes it: the object first.
typedef void (*PFN_VERSION_TO_STRING)(const void* self, uint32_t& version, char* text, bool toText);
typedef InstrEffectEntry* (*PFN_ALLOC_COPY)(const InstrEffectEntry* record);
typedef void (*PFN_FREE_COPY)(InstrEffectEntry* copy);

// A stand-in host: its callback keeps what it was called with and answers a marker.
struct tHostCall
{
    void* context = nullptr;
    uint32_t code = 0, a = 0, b = 0;
    int calls = 0;
};
tHostCall g_hostCall;
constexpr uint32_t kHostAnswer = 0x5A5A0001;

uint32_t StandInHost(void* context, uint32_t code, uint32_t a, uint32_t b)
{
    g_hostCall.context = context;
    g_hostCall.code = code;
    g_hostCall.a = a;
    g_hostCall.b = b;
    ++g_hostCall.calls;
    return kHostAnswer;
}

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = uint8_t(value >> (8 * i));
}

// The record a host holds after the convolution effect described itself into a cleared
// one, built byte by byte. Both libraries carry the effect's editor window and say so
// (the flag at 588); the size given is the editor's fixed size.
std::vector<uint8_t> ExpectedDescriptor()
{
    std::vector<uint8_t> bytes(608, 0);
    memcpy(&bytes[260], "UserModeVP-noKFilter", 20);
    Put32(bytes, 520, 0x30000000);
    Put32(bytes, 524, 12);
    Put32(bytes, 528, 492496);
    Put32(bytes, 532, 11232);
    memcpy(&bytes[536], "VexaPulse VIP", 13);
    Put32(bytes, 568, 0);
    Put32(bytes, 572, 0x10006);
    Put32(bytes, 576, 2);
    Put32(bytes, 580, 2);
    Put32(bytes, 584, 2);
    Put32(bytes, 588, 1);
    Put32(bytes, 592, 850);
    Put32(bytes, 596, 400);
    Put32(bytes, 600, 1);
    return bytes;
}

class ConvolutionExportsTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        g_hostCall = tHostCall();
        m_library = LoadLibraryA(BinaryPath(GetParam()).c_str());
        ASSERT_NE(m_library, nullptr) << GetParam();
        m_get = LibraryExport<PFN_GET>(m_library, kGetInterface);
        m_release = LibraryExport<PFN_RELEASE>(m_library, kReleaseInterface);
        ASSERT_NE(m_get, nullptr);
        ASSERT_NE(m_release, nullptr);
    }
    void TearDown() override
    {
        if (m_library)
            FreeLibrary(m_library);
    }

    HMODULE m_library = nullptr;
    PFN_GET m_get = nullptr;
    PFN_RELEASE m_release = nullptr;
};

} // namespace

TEST_P(ConvolutionExportsTest, BareNamesResolveToNothing)
{
    for (const char* name : {"QFXGetInterface", "QFXReleaseInterface"})
        EXPECT_EQ(GetProcAddress(m_library, name), nullptr) << name;
}

TEST_P(ConvolutionExportsTest, EffectMadeForAHostDescribesItselfAndIsReleased)
{
    int host = 0; // the host's effect object; the effect only hands it back
    auto* effect = static_cast<CConvolutionEffect*>(m_get(&host, StandInHost));
    ASSERT_NE(effect, nullptr);

    std::vector<uint8_t> descriptor(sizeof(FXDescriptor), 0);
    EXPECT_EQ(effect->GetDescriptor(reinterpret_cast<FXDescriptor*>(descriptor.data())), 1);
    EXPECT_EQ(descriptor, ExpectedDescriptor());

    // The host callback is the one it was made with.
    EXPECT_EQ(effect->CallHost(&host, 7, 11, 13), kHostAnswer);
    EXPECT_EQ(g_hostCall.calls, 1);
    EXPECT_EQ(g_hostCall.context, &host);
    EXPECT_EQ(g_hostCall.code, 7u);
    EXPECT_EQ(g_hostCall.a, 11u);
    EXPECT_EQ(g_hostCall.b, 13u);

    char text[32];
    memset(text, 'x', sizeof text);
    EXPECT_EQ(effect->Dispatch(kQfxOpProgramNameIndexed, 0, 0, text, 0.0f), 0);
    EXPECT_STREQ(text, "Generic");
    EXPECT_EQ(effect->Dispatch(kQfxOpBankCount, 0, 0, nullptr, 0.0f), 13);
    EXPECT_EQ(effect->Dispatch(kQfxOpCanBeAutomated, 0, 0, nullptr, 0.0f), 1);

    // Not attached to an instrument: the process call is refused and the bus left as it is.
    std::vector<float> bus(2 * 520, 0.25f);
    EXPECT_EQ(effect->Process(bus.data(), bus.data(), 32), 21);
    EXPECT_EQ(bus, std::vector<float>(2 * 520, 0.25f));
    EXPECT_EQ(effect->ShowEditor(0), 1);

    m_release(effect);
    m_release(nullptr);
    EXPECT_EQ(g_hostCall.calls, 1);
}

TEST_P(ConvolutionExportsTest, DescriptionObjectWithoutHostOrCallback)
{
    // What an effect host makes to read the descriptor only.
    auto* effect = static_cast<CConvolutionEffect*>(m_get(nullptr, nullptr));
    ASSERT_NE(effect, nullptr);
    std::vector<uint8_t> descriptor(sizeof(FXDescriptor), 0);
    EXPECT_EQ(effect->GetDescriptor(reinterpret_cast<FXDescriptor*>(descriptor.data())), 1);
    EXPECT_EQ(descriptor, ExpectedDescriptor());
    EXPECT_EQ(effect->CallHost(nullptr, 1, 2, 3), 0u);
    float sample = 0.5f;
    EXPECT_EQ(effect->Process(&sample, &sample, 1), 21);
    EXPECT_EQ(sample, 0.5f);
    m_release(effect);
}

TEST_P(ConvolutionExportsTest, ImpulseSetFileUtilityMemberRuns)
{
    auto toString = LibraryExport<PFN_VERSION_TO_STRING>(m_library, kIisVersionToString);
    ASSERT_NE(toString, nullptr);
    const char utility = 0; // the class holds no data
    struct tCase
    {
        uint32_t version;
        const char* text;
    };
    for (const tCase& c : {tCase{0x03000000, "03.00.0000"}, tCase{0x02000004, "02.00.0004"},
                           tCase{0xFFFFFFFF, "FF.FF.FFFF"}}) {
        char text[16];
        memset(text, 'x', sizeof text);
        uint32_t version = c.version;
        toString(&utility, version, text, true);
        EXPECT_STREQ(text, c.text);
        uint32_t parsed = 0;
        toString(&utility, parsed, text, false);
        EXPECT_EQ(parsed, c.version);
    }
}

TEST_P(ConvolutionExportsTest, InstrumentSetUtilityMembersCopyAndFreeAnEffectRecord)
{
    auto copy = LibraryExport<PFN_ALLOC_COPY>(m_library, kAllocCopyInstrEffect);
    auto release = LibraryExport<PFN_FREE_COPY>(m_library, kFreeInstrEffect);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(release, nullptr);
    InstrEffectEntry record;
    for (size_t i = 0; i < sizeof record; ++i)
        reinterpret_cast<uint8_t*>(&record)[i] = uint8_t(i * 7 + 1);
    InstrEffectEntry* made = copy(&record);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, &record);
    EXPECT_EQ(memcmp(made, &record, sizeof record), 0);
    release(made);
    EXPECT_EQ(copy(nullptr), nullptr);
    release(nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, ConvolutionExportsTest, ::testing::Values("VXI.dll", "QFX.dll"),
                         [](const ::testing::TestParamInfo<const char*>& library) {
                             return std::string(library.param).substr(0, 3);
                         });
