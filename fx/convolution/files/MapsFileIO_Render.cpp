// The impulse-map file layer's impulse-set blocks built from a placement of the current
// set or from the files the engine's render leaves in a folder.
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fx/convolution/files/IisFileIo.h"
#include "fx/convolution/files/MapsFileIO_Master.h"
#include "utils/MessageBox.h"

namespace {
constexpr size_t kNameOffset = 32; // of the 16 name characters in the impulse-set header
constexpr size_t kNameChars = 16;
constexpr uint32_t kImpulseNameId = 0x2020000;
// The limit includes the header when there is one: 524288 - 88 leaves 524200 bytes, which is
// 131050 samples; without a header it is 131072.
constexpr uint64_t kRenderedBytesMax = 524288; // bytes of one rendered channel read
constexpr uint64_t kRenderedHeaderBytes = 88;
constexpr int kRenderedChannels = 7;

// A name of fewer than 15 printable characters becomes "Src<n> Impulse".
void CheckImpulseName(tIisImpulseHeader& header, int placement)
{
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&header);
    uint8_t* name = bytes + kNameOffset;
    // Set before the test, so a name that is kept also ends within its 16 bytes.
    name[kNameChars - 1] = 0;
    // A zero counts as unprintable, so a shorter name that ends early is replaced as well.
    const bool printable = std::all_of(name, name + kNameChars - 1, [](uint8_t c) { return c >= 32 && c <= 126; });
    if (printable)
        return;
    char text[kNameChars + 16];
    snprintf(text, sizeof(text), "Src%d Impulse", placement + 1);
    memset(name, 0, kNameChars);
    // At most 15 characters are copied over the cleared field, which leaves the terminator in
    // place. Placement 0 gives "Src1 Impulse".
    memcpy(name, text, std::min(strlen(text), kNameChars - 1));
}

uint32_t ImpulseId(int placement, int mic)
{
    // Placement and microphone take one byte each: placement 2, microphone 3 gives 0x2020203.
    // Numbers above 255 wrap around, so 256 gives the same id as 0.
    return kImpulseNameId | (uint32_t(placement) & 0xFF) << 8 | (uint32_t(mic) & 0xFF);
}

// A slot of the block with the header's rate, order and padded length; `samples` as read.
tIisMicSlot MakeSlot(const tIisImpulseHeader& header, int placement, int mic, tIisBlock samples)
{
    // Trailing zero samples are not part of the data.
    size_t count = samples.size() / 4;
    // Counts back from the end to the last sample that isn't zero: 0.5, 0, 0.25, 0, 0 keeps three
    // samples, the inner zero among them. A silent channel ends up with none.
    while (count > 0) {
        float value = 0;
        memcpy(&value, samples.data() + 4 * (count - 1), 4);
        if (value != 0.0f)
            break;
        --count;
    }
    samples.resize(count * 4);
    uint32_t order = 0;
    // The order is the first four bytes of the header.
    memcpy(&order, &header, 4);
    tIisMicSlot slot;
    slot.attribs.size = sizeof(_tagMicFaderAttribs);
    slot.attribs.scramble = kMicStatePlain;
    slot.attribs.dataBytes = uint32_t(samples.size());
    // The padded length comes from the header and not from the trimmed data, so a shortened or
    // empty slot still states the full length of the impulse.
    slot.attribs.paddedBytes = header.sampleCount * 4;
    slot.attribs.placementNumber = uint16_t(placement);
    slot.attribs.micNumber = uint16_t(mic);
    slot.attribs.reserved = 0;
    slot.attribs.sampleRate = uint16_t(header.sampleRate);
    slot.attribs.fftOrder = uint16_t(order);
    // Moved last, since dataBytes above still needs the size of the vector.
    slot.samples = std::move(samples);
    return slot;
}

std::unique_ptr<_tagIIS_ImpulseSet> NoBlock(uint32_t* size)
{
    ShowMessageBox("Unable to allocate Memory for Placement", "Error", MB_OK);
    if (size)
        *size = 0;
    return nullptr;
}
} // namespace

// Makes one slot per microphone of the current set, in microphone order. The header has to be read
// first because MakeSlot takes the rate, order and padded length of the slots from it.
std::unique_ptr<_tagIIS_ImpulseSet> CMapsFileIO_Master::BuildPlacementImpulseSet(int placement, uint32_t* size,
                                                                                  std::vector<tNamedImpulse>* names)
{
    const int mics = m_sets.GetMicCount();
    if (mics <= 0)
        return NoBlock(size);
    auto set = std::make_unique<_tagIIS_ImpulseSet>();
    m_sets.GetImpulseHeader(placement, &set->header, sizeof(set->header));
    CheckImpulseName(set->header, placement);
    for (int j = 0; j < mics; ++j) {
        const uint32_t count = m_sets.GetImpulseLength(placement, j, true);
        // Starts as silence: samples the set does not deliver stay zero, and MakeSlot trims them
        // off if they are at the end.
        tIisBlock samples(size_t(count) * 4, 0);
        m_sets.GetImpulseSamples(placement, j, 0, samples.data(), count);
        set->mics.push_back(MakeSlot(set->header, placement, j, std::move(samples)));
        if (names)
            names->push_back({ImpulseId(placement, j), m_sets.GetImpulseFileName(ImpulseId(placement, j))});
    }
    if (size)
        *size = set->StoredSize();
    return set;
}

// Builds the block from enc.pcm, which holds the header, and enc0.pcm to enc6.pcm, one for each
// channel. The files are used up on the way: the header file goes once the checks have passed, a
// channel file once its slot is made.
std::unique_ptr<_tagIIS_ImpulseSet> CMapsFileIO_Master::BuildRenderedImpulseSet(const std::string& folder,
                                                                                 int placement, int mics,
                                                                                 bool withHeader, uint32_t* size,
                                                                                 std::vector<tNamedImpulse>* names)
{
    const std::string headerPath = folder + "\\enc.pcm";
    tIisImpulseHeader header = {};
    {
        // The braces end the reader's life before DeleteFileA is called on the same file.
        CBoundedFileReader file(headerPath.c_str());
        if (!file.IsOpen()) {
            ShowMessageBox("Unable to Open Rendered Output (HDR)", "Error", MB_OK);
            return nullptr;
        }
        if (!file.Read(&header, sizeof(header))) {
            ShowMessageBox("Unable to Read Rendered Output (HDR)", "Error", MB_OK);
            return nullptr;
        }
    }
    CheckImpulseName(header, placement);
    if (mics <= 0)
        return NoBlock(size);
    // The header file is consumed only once the block is made.
    DeleteFileA(headerPath.c_str());
    auto set = std::make_unique<_tagIIS_ImpulseSet>();
    set->header = header;
    // Stops when enough slots are filled; channel files after that are neither read nor deleted.
    for (int k = 0; k < kRenderedChannels && int(set->mics.size()) < mics; ++k) {
        char name[32];
        snprintf(name, sizeof(name), "\\enc%d.pcm", k);
        const std::string channelPath = folder + name;
        tIisBlock samples;
        {
            CBoundedFileReader file(channelPath.c_str());
            // A missing channel takes up no slot, so later ones move up: with only enc0 and enc2
            // present they become microphones 0 and 1.
            if (!file.IsOpen())
                continue;
            const uint64_t skipped = withHeader ? kRenderedHeaderBytes : 0;
            // Skips no more than the file holds, so a file shorter than its header isn't an error
            // in itself.
            if (withHeader && !file.Skip(std::min(file.Remaining(), skipped)))
                continue;
            const uint64_t wanted = std::min(file.Remaining(), kRenderedBytesMax - skipped);
            // The length is rounded down to whole 4-byte samples. A failed read still gives the
            // channel its slot, just without samples.
            if (!file.ReadBlock(samples, wanted & ~uint64_t(3)))
                samples.clear();
        }
        // The microphone number is the next free slot, not the number in the file name.
        const int j = int(set->mics.size());
        set->mics.push_back(MakeSlot(header, placement, j, std::move(samples)));
        if (names) {
            char text[48];
            snprintf(text, sizeof(text), "RenderedImpulse_S%02d_M%02d", placement, j);
            names->push_back({ImpulseId(placement, j), text});
        }
        DeleteFileA(channelPath.c_str());
    }
    // Channels that were missing leave their slots empty.
    while (int(set->mics.size()) < mics)
        set->mics.push_back(MakeSlot(header, placement, int(set->mics.size()), tIisBlock()));
    if (size)
        *size = set->StoredSize();
    return set;
}
