// The device classes as they really behave on this system, which has no kernel-streaming
// device: the enumeration finds none, a device path that is not there does not open, a
// file that is no streaming device answers no pin question, and a pin that is not open
// refuses every request without changing its state.
#include <gtest/gtest.h>
#include <windows.h>
#include <mmreg.h>

#include <string>

#include "platform/ks/KsEnumFilters.h"
#include "platform/ks/KsFilter.h"
#include "platform/ks/KsGuids.h"
#include "platform/ks/KsPin.h"

namespace {

WAVEFORMATEX Pcm(int rate, int bits)
{
    WAVEFORMATEX f = {};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = DWORD(rate);
    f.wBitsPerSample = WORD(bits);
    f.nBlockAlign = WORD(2 * bits / 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    return f;
}

std::string TempFile()
{
    char folder[MAX_PATH] = {};
    char path[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    GetTempFileNameA(folder, "ks", 0, path);
    return path;
}

} // namespace

TEST(KsDevices, EnumerationFindsNoRenderDeviceHere)
{
    CKsEnumFilters filters;
    EXPECT_EQ(filters.EnumFilters(kKsCategoryAudio, &kKsCategoryRender, 1), S_OK);
    EXPECT_EQ(filters.GetCount(), 0);
    EXPECT_EQ(filters.GetFilter(0), nullptr);
    EXPECT_EQ(filters.GetFilter(-1), nullptr);
    // Again, without the alias condition: still none, and the list is rebuilt, not added to.
    EXPECT_EQ(filters.EnumFilters(kKsCategoryAudio, nullptr, 0), S_OK);
    EXPECT_EQ(filters.GetCount(), 0);
}

TEST(KsDevices, AMissingDeviceDoesNotOpen)
{
    CKsAudRenFilter filter("\\\\?\\no#such#device#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\wave", "Nowhere");
    EXPECT_TRUE(FAILED(filter.Open()));
    EXPECT_EQ(filter.GetHandle(), nullptr);
    EXPECT_STREQ(filter.GetFriendlyName(), "Nowhere");
    EXPECT_TRUE(FAILED(filter.EnumeratePins()));
    EXPECT_EQ(filter.GetRenderPinCount(), 0);
    const WAVEFORMATEX format = Pcm(48000, 16);
    HRESULT result = S_OK;
    EXPECT_EQ(filter.CreateRenderPin(&format, &result), nullptr);
    EXPECT_EQ(result, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
    EXPECT_FALSE(filter.IsFormatSupported(0, &format));
    int rate = 32000;
    int bits = 16;
    filter.GetMinRange(0, &rate, &bits);
    EXPECT_EQ(rate, 32000);
    EXPECT_EQ(bits, 16);
}

TEST(KsDevices, AFileThatIsNoStreamingDeviceAnswersNoPinQuestion)
{
    const std::string path = TempFile();
    {
        CKsAudRenFilter filter(path.c_str(), "Plain file");
        ASSERT_EQ(filter.Open(), S_OK);
        ULONG count = 99;
        EXPECT_TRUE(FAILED(filter.GetPinCount(&count)));
        EXPECT_EQ(count, 0u);
        std::vector<unsigned char> list(16, 1);
        EXPECT_TRUE(FAILED(filter.GetPinPropertyList(0, 3, &list)));
        EXPECT_TRUE(list.empty());
        EXPECT_TRUE(FAILED(filter.EnumeratePins()));
        EXPECT_EQ(filter.GetRenderPinCount(), 0);
        const WAVEFORMATEX format = Pcm(48000, 16);
        EXPECT_EQ(filter.CreateRenderPin(&format, nullptr), nullptr);
    }
    EXPECT_TRUE(DeleteFileA(path.c_str())) << "the filter closed its handle";
}

TEST(KsDevices, APinThatIsNotOpenRefusesEveryRequest)
{
    CKsAudRenFilter filter("\\\\?\\no#such#device", "Nowhere");
    CKsAudRenPin pin(&filter, 1, {{2, 16, 24, 44100, 96000}});
    EXPECT_EQ(pin.GetPinId(), 1u);
    EXPECT_FALSE(pin.IsOpen());
    const WAVEFORMATEX good = Pcm(48000, 24);
    const WAVEFORMATEX low = Pcm(32000, 16);
    EXPECT_TRUE(pin.IsFormatSupported(&good));
    EXPECT_FALSE(pin.IsFormatSupported(&low));
    int rate = 32000;
    int bits = 8;
    pin.GetMinRange(&rate, &bits);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(bits, 16);

    // The filter is not open, so the pin is not asked for.
    EXPECT_TRUE(FAILED(pin.CreatePin(&good)));
    EXPECT_FALSE(pin.IsOpen());
    EXPECT_TRUE(FAILED(pin.SetState(kKsStateRun)));
    EXPECT_EQ(pin.GetState(), kKsStateStop);
    EXPECT_TRUE(FAILED(pin.SetState(7)));
    EXPECT_TRUE(FAILED(pin.Reset()));
    KSSTREAM_HEADER header = {};
    header.Size = sizeof(header);
    OVERLAPPED overlapped = {};
    EXPECT_TRUE(FAILED(pin.WriteData(&header, &overlapped)));
    pin.ClosePin();
    EXPECT_FALSE(pin.IsOpen());
}
