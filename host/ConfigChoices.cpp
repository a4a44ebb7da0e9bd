/*
 * Turns stored settings and device masks into list selections, numbers and texts for the
 * configuration pages, and edits the stored list of recent instruments. Most functions work on
 * their arguments alone; only the setting readers and the recent-instrument rewrite touch the
 * settings. The slider functions are a pair, and the latency text is computed from the block size
 * they give.
 */
#include "host/ConfigChoices.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "engine/core/base/EngineRecords.h"
#include "host/AsioDriverInfo.h"
#include "utils/Settings.h"

namespace {

bool BeginsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t length = strlen(prefix);
    // The size test comes first, so the comparison never reads past a text shorter than the
    // prefix.
    return text.size() >= length &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text.c_str(), static_cast<int>(length), prefix,
                          static_cast<int>(length)) == CSTR_EQUAL;
}

// A fixed-size text field of a record, up to its zero or its end.
std::string Field(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

// Most recently used instruments that are looked at.
constexpr DWORD kMaxRecentInstruments = 64;

} // namespace

int PickStoredEntry(const std::vector<std::string>& entries, const char* stored)
{
    if (entries.empty())
        return -1;
    if (stored == nullptr || stored[0] == 0)
        return 0;
    // The exact name first: a name that begins another ("USB Audio", "USB Audio 2")
    // must select itself.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (lstrcmpiA(entries[i].c_str(), stored) == 0)
            return static_cast<int>(i);
    }
    const size_t count = entries.size();
    for (size_t step = 1; step <= count; ++step) {
        // With three entries the order is 1, 2, 0; with a single entry 1 % 1 is 0, so that one is
        // still tested.
        const size_t i = step % count;
        if (BeginsWithNoCase(entries[i], stored))
            return static_cast<int>(i);
    }
    return 0;
}

int PickListedValue(const std::vector<int>& rates, int stored, int fallback)
{
    if (rates.empty())
        return -1;
    for (int wanted : {stored, fallback}) {
        auto found = std::find(rates.begin(), rates.end(), wanted);
        if (found != rates.end())
            return static_cast<int>(found - rates.begin());
    }
    return 0;
}

namespace {

// A mask of 6 on the rate table holds the bits 2 and 4 and gives 44100 and 48000. Bits the table
// lacks are ignored, so one mask can carry rates and depths together.
template <size_t N> std::vector<int> ValuesOfMask(const tRateBit (&table)[N], int mask)
{
    std::vector<int> values;
    for (const tRateBit& entry : table) {
        if ((mask & entry.bit) != 0)
            values.push_back(entry.rate);
    }
    return values;
}

} // namespace

std::vector<int> RatesOfMask(int mask)
{
    return ValuesOfMask(SampleRateTable, mask);
}

std::vector<int> DepthsOfMask(int mask)
{
    return ValuesOfMask(BitDepthTable, mask);
}

std::string ReadSettingText(int id)
{
    char text[MAX_PATH + 1] = {};
    // One byte less than the buffer holds, so the zero written at text[MAX_PATH] ends the text
    // even when the value fills the rest.
    DWORD size = MAX_PATH;
    if (!ReadSetting(id, text, &size))
        return std::string();
    text[MAX_PATH] = 0;
    return text;
}

// 512 frames give (512 - 128) / 128 = 3, and BlockFramesOfSlider(3) returns 512; 500 frames give
// 2, which stands for 384.
int LatencySliderPosition(int blockFrames)
{
    // Rounded down; a stored size outside the slider's range shows at its nearest end.
    const int position = blockFrames >= 128 ? (blockFrames - 128) / 128 : 0;
    return std::clamp(position, 0, kLatencySliderMax);
}

// Position 0 is 128 frames and position 120 is 121 * 128 = 15488, still below the 16384 frames a
// channel buffer holds.
int BlockFramesOfSlider(int position)
{
    return (std::clamp(position, 0, kLatencySliderMax) + 1) * 128;
}

std::string LatencyText(bool asio, int rate, int sliderPosition)
{
    if (asio)
        return "latency: not applicable";
    // Keeps the division below from dividing by zero. Position 3 at 44100 Hz gives 512 * 1000 /
    // 44100 = 11.61 msec.
    if (rate <= 0)
        rate = 44100;
    char text[96];
    snprintf(text, sizeof(text), "Latency at %d Hz is %5.2f msec", rate,
             double(BlockFramesOfSlider(sliderPosition)) * 1000.0 / double(rate));
    return text;
}

std::string AsioStatusText(int outputs, int sampleWidth, int preferredSize, int rate)
{
    char text[256];
    // Counts two buffers: 512 samples at 48000 Hz give 2 * 512 * 1000 / 48000 = 21.33 msec.
    const double latency = rate > 0 ? 2.0 * double(preferredSize) * 1000.0 / double(rate) : 0.0;
    snprintf(
        text, sizeof(text),
        "%d chans @ %d bits of resolution, with \r\nASIO Hardward buffers= %d samples\r\nLatency = %5.2f "
        "msec@%d Hz",
        outputs, sampleWidth, preferredSize, latency, rate);
    return text;
}

bool IsOemProduct(const tProductInfo* info)
{
    if (info == nullptr)
        return false;
    const std::string maker = Field(info->szManufacturer, sizeof(info->szManufacturer));
    const std::string product = Field(info->szProductName, sizeof(info->szProductName));
    return !BeginsWithNoCase(maker, "Korvel") || lstrcmpiA(product.c_str(), "VXI") != 0;
}

bool RewriteRecentPath(const std::string& path, const std::string& oldFolder, const std::string& newFolder,
                       std::string& rewritten)
{
    // The closing backslash keeps sibling folders out: with "C:\Inst" as the old folder,
    // "C:\Inst2\a.vxa" does not match, while "C:\Inst\a.vxa" moved to "D:\New" becomes
    // "D:\New\a.vxa".
    const std::string prefix = oldFolder + "\\";
    if (oldFolder.empty() || !BeginsWithNoCase(path, prefix.c_str()))
        return false;
    rewritten = newFolder + "\\" + path.substr(prefix.size());
    return true;
}

void RewriteRecentInstruments(const std::string& oldFolder, const std::string& newFolder, bool oem)
{
    const DWORD count = std::min(ReadSettingDword(SettingId::MaxRecentVxas, 0), kMaxRecentInstruments);
    for (DWORD n = 1; n <= count; ++n) {
        char suffix[16];
        snprintf(suffix, sizeof(suffix), "%lu", static_cast<unsigned long>(n));
        char entry[MAX_PATH + 1] = {};
        DWORD size = MAX_PATH;
        // A missing number is passed over and does not end the loop, because the deletion below
        // can leave gaps in the numbering.
        if (!ReadSetting(SettingId::RecentVxaFile, entry, &size, suffix) || entry[0] == 0)
            continue;
        entry[MAX_PATH] = 0;
        std::string rewritten;
        if (RewriteRecentPath(entry, oldFolder, newFolder, rewritten))
            WriteSettingString(SettingId::RecentVxaFile, rewritten.c_str(), suffix);
        else if (oem)
            DeleteSetting(SettingId::RecentVxaFile, suffix);
    }
}
