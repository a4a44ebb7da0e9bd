/*
 * Checks how an input source names itself and forms its value: a hardware input derives both from
 * the arguments of SetHardwareInput, while a sampler source refuses them and takes fixed default
 * names.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/services/mixer/InputSource.h"
#include "tests/support/RegistryFixture.h"
#include "utils/Settings.h"

namespace {

class CInputSourceTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        SetSettingsProductName(nullptr);
        // The long names of hardware inputs start with this stored text, so it has to be written
        // before a source builds them.
        WriteSettingString(SettingId::WaveOutDrv56, "Line In");
    }
};

TEST_F(CInputSourceTest, HardwareInputNamesAndValue)
{
    struct tCase
    {
        uint32_t first;
        bool mono;
        const char* shortName;
        const char* longName;
        uint32_t value;
    };
    // Channels go in zero-based and appear one-based: 4 reads as 5, 6 and 11 in mono as 12. Mono
    // also sets bit 31 of the value, turning 0x21 into 0x80000021.
    const tCase cases[] = {
        {4, false, "Hw  5, 6", "Line In  5, 6", 0x21},
        {11, true, "Hw 12", "Line In 12 (mono)", 0x80000021u},
    };
    for (const tCase& c : cases) {
        CInputSource source(nullptr, kInputSourceHardware, 0);
        EXPECT_EQ(1, source.SetHardwareInput(c.first, 0x21, c.mono));
        EXPECT_STREQ(c.shortName, source.ShortName().GetString());
        EXPECT_STREQ(c.longName, source.LongName().GetString());
        EXPECT_EQ(c.mono, source.IsMono());
        EXPECT_EQ(c.value, source.GetSourceValue());
        EXPECT_EQ(0, source.SetDefaultNames());
    }
}

TEST_F(CInputSourceTest, SamplerSourceHasDefaultNamesOnly)
{
    CInputSource source(nullptr, kInputSourceSampler, 0);
    EXPECT_EQ(0, source.SetHardwareInput(0, 5, false));
    EXPECT_EQ(0u, source.GetSourceValue());
    EXPECT_EQ(1, source.SetDefaultNames());
    EXPECT_STREQ("Vexa", source.ShortName().GetString());
    EXPECT_STREQ("VexaStudio Sampler", source.LongName().GetString());
}

} // namespace
