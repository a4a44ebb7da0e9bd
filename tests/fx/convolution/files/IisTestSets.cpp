/*
 * Builds a repeatable impulse set in memory and writes the same set out as an INI file with a raw
 * data file, so that two readers can be compared on one source. MakeTestSet fills the records from
 * a shape and takes its audio from TestImpulse, which a test can call again to get the expected
 * samples. WriteIniSet turns such a set into text keys through WriteIniValue and WriteIniMask,
 * then dumps the samples through WriteAllBytes. An open that fails shows up as empty bytes or an
 * unwritten file, not as an error.
 */
#include "tests/fx/convolution/files/IisTestSets.h"

#include <windows.h>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "fx/convolution/files/UtilsFIOIIS.h"

// The result depends on the arguments alone, so tests may compare floats exactly. The frequency is
// in cycles per sample: placement 1, microphone 2 gives 0.01 + 0.013 + 0.062 = 0.085. The
// amplitude falls to about 37% after 200 samples. The phase term starts microphone 0 at exactly 0
// and microphone 1 at about 0.296.
std::vector<float> TestImpulse(uint32_t placement, uint32_t mic, uint32_t samples)
{
    std::vector<float> v(samples);
    const double freq = 0.01 + 0.013 * placement + 0.031 * mic;
    for (uint32_t i = 0; i < samples; ++i)
        v[i] = float(std::exp(-double(i) / 200.0) * std::sin(6.283185307 * freq * i + 0.3 * mic));
    return v;
}

// Converts whole floats only: a block of 10 bytes gives 2 floats and the last 2 bytes are dropped.
std::vector<float> AsFloats(const tIisBlock& bytes)
{
    std::vector<float> v(bytes.size() / 4);
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (!v.empty())
        memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

namespace {
// The block holds the characters without a terminating zero, so "labels" becomes 6 bytes.
tIisBlock TextBlock(const char* text)
{
    return tIisBlock(text, text + strlen(text));
}
} // namespace

_tagIISFile_ MakeTestSet(const tTestSetShape& shape)
{
    CUtilsFIOIIS utils;
    _tagIISFile_ file;
    file.fix.version = shape.version;
    snprintf(file.fix.name, sizeof(file.fix.name), "Test Hall");
    snprintf(file.fix.description, sizeof(file.fix.description), "A synthetic hall");
    // A varied byte pattern, so that lost or shifted bytes show. The cast wraps at 256: index 37
    // gives 259, stored as 3.
    for (size_t i = 0; i < sizeof(file.fix.carried); ++i)
        file.fix.carried[i] = uint8_t(i * 7);
    // Prefers a default other than 0, but only when placement 1 exists.
    file.fix.defaultPlacement = shape.placements > 1 ? 1 : 0;
    file.fix.roomRangeIsXY = 1;
    file.fix.roomMin[0] = 1.0f;
    file.fix.roomMin[1] = 2.0f;
    file.fix.roomMax[0] = 10.0f;
    file.fix.roomMax[1] = 20.0f;
    file.fix.wetDryPresent = 1;
    file.fix.wetDryPercent = 40;
    if (shape.pictures) {
        file.presetImage = TextBlock("preset picture");
        file.fix.presetImageFormat = kIisFmtPng;
        file.plcBkgndImage = TextBlock("background picture");
        file.fix.plcBkgndImageFormat = kIisFmtBmp;
        file.plcGridImage = TextBlock("grid picture");
        file.fix.plcGridImageFormat = kIisFmtBmp;
        file.fix.plcGridShown = 1;
        file.helpFile = TextBlock("help text");
        file.fix.helpFileFormat = kIisFmtTxt;
        file.guidHistory = TextBlock("0123456789abcdef");
        utils.AppendFileName(file.origFileNames, "C:\\rec\\hall set.wav", 0x1010000);
        utils.AppendFileName(file.origFileNames, "C:\\rec\\hall notes.txt", 0x1020000);
    }
    for (uint32_t m = 0; m < shape.mics; ++m) {
        tIisMicPosition mic = {};
        mic.id = 100 + m;
        mic.coords.value[0] = float(10 * m + 1);
        mic.coords.value[1] = 5.0f;
        // Odd microphones use XY and even ones polar coordinates, so one set of two microphones
        // covers both forms.
        mic.coords.isXY = m % 2;
        mic.attribute = int32_t(m * 3);
        // Only microphone 1 names a group; the others carry -1.
        mic.group = m == 1 ? 2 : -1;
        snprintf(mic.shortLabel, sizeof(mic.shortLabel), "M%u", m);
        snprintf(mic.label, sizeof(mic.label), "Mic %u", m);
        snprintf(mic.name, sizeof(mic.name), "Microphone %u", m);
        file.micPositions.push_back(mic);
    }
    for (uint32_t g = 0; g < 2; ++g) {
        tIisMicGroup group = {};
        group.size = 1;
        // The second group keeps the zeroed texts from its initializer, which gives readers a
        // group without names.
        if (g == 0) {
            snprintf(group.shortName, sizeof(group.shortName), "Near");
            snprintf(group.title, sizeof(group.title), "NEAR MICS");
            snprintf(group.abbreviation, sizeof(group.abbreviation), "N");
        }
        file.micGroups.push_back(group);
    }
    for (uint32_t p = 0; p < shape.placements; ++p) {
        tIisPlacement record = {};
        record.coords.value[0] = 45.0f * float(p);
        record.coords.value[1] = 10.0f;
        record.coords.whole[0] = int32_t(p);
        // Placement 0 gets an empty name on purpose of the format: the unused argument is ignored
        // by snprintf.
        snprintf(record.name, sizeof(record.name), p == 0 ? "" : "Stage %u", p);
        snprintf(record.label, sizeof(record.label), "Position %u", p);
        snprintf(record.shortLabel, sizeof(record.shortLabel), "P%u", p);
        record.impulseBmpFormat = kIisFmtPng;
        file.placements.push_back(record);
        tIisPlacementBlocks blocks;
        blocks.impulseSet = std::make_unique<_tagIIS_ImpulseSet>();
        blocks.impulseSet->header.sampleCount = shape.samples;
        blocks.impulseSet->header.sampleRate = shape.sampleRate;
        for (uint32_t m = 0; m < shape.mics; ++m) {
            tIisMicSlot slot;
            // The rate is narrowed to 16 bits here, so a shape must keep it at 65535 or less; the
            // default 48000 fits.
            utils.SetMicAttribs(&slot.attribs, shape.samples, uint16_t(shape.sampleRate), uint16_t(p),
                                uint16_t(m), 0);
            const std::vector<float> tone = TestImpulse(p, m, shape.samples);
            slot.samples.resize(tone.size() * 4);
            memcpy(slot.samples.data(), tone.data(), slot.samples.size());
            blocks.impulseSet->mics.push_back(std::move(slot));
        }
        if (shape.pictures) {
            char text[32];
            snprintf(text, sizeof(text), "placement picture %u", p);
            blocks.impulseBmp = TextBlock(text);
            blocks.impulseLabels = TextBlock("labels");
            char name[64];
            snprintf(name, sizeof(name), "D:\\takes\\take%u.wav", p);
            // The placement number goes into the second byte, so placement 2 gives 0x2010200. This
            // stays distinct up to placement 255.
            utils.AppendFileName(blocks.origFileNames, name, 0x2010000 | (p << 8));
        }
        // Records and blocks are pushed in the same pass, so index p means the same placement in
        // both lists. The move is needed because the impulse set is held by a unique_ptr.
        file.placementBlocks.push_back(std::move(blocks));
    }
    // Comes last, when all records and blocks are in place; anything added later would not be
    // covered by this call.
    file.SyncSizes();
    return file;
}

// A file that cannot be opened and an empty file both give an empty vector.
std::vector<uint8_t> ReadAllBytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    return bytes;
}

// Mode "wb" truncates, so an existing file is replaced; empty input leaves a file of zero length.
void WriteAllBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

void WriteIniValue(const std::string& path, const char* section, const char* key, const char* value)
{
    // Windows looks for a bare file name in its own directory, so callers pass a full path. A
    // missing file is created.
    WritePrivateProfileStringA(section, key, value, path.c_str());
}

void WriteIniMask(const std::string& path, const char* key, const std::vector<uint8_t>& mask)
{
    // This call writes the bytes as hex digits and appends a checksum byte: FF 00 FF is stored as
    // FF00FF followed by FE. The const_cast only satisfies the parameter type; the mask is read,
    // not changed.
    WritePrivateProfileStructA("PlacementInfo", key, const_cast<uint8_t*>(mask.data()), UINT(mask.size()),
                               path.c_str());
}

namespace {
// Bounded by the field width, so a field filled to its last byte without a terminator is still
// read correctly.
std::string Text(const char* field, size_t width)
{
    return std::string(field, strnlen(field, width));
}

std::string CoordText(const tIisCoords& c)
{
    char text[64];
    snprintf(text, sizeof(text), "%g,%g", c.value[0], c.value[1]);
    return text;
}
} // namespace

void WriteIniSet(const _tagIISFile_& file, const std::string& folder, const std::string& name)
{
    const std::string ini = folder + "\\" + name + ".ini";
    char number[32];
    // The buffer is shared between calls, but each call returns its own string, so earlier keys
    // stay valid. The format must hold exactly one %d.
    auto key = [&](const char* format, int i) {
        snprintf(number, sizeof(number), format, i);
        return std::string(number);
    };
    auto put = [&](const char* section, const std::string& k, const std::string& v) {
        WriteIniValue(ini, section, k.c_str(), v.c_str());
    };
    const int placements = int(file.placements.size()), mics = int(file.micPositions.size());
    put("General", "Placements", std::to_string(placements));
    put("General", "PlacementMaskCount", std::to_string(placements));
    put("General", "MicMaskCount", std::to_string(mics));
    put("MicGroups", "MicGroupCount", std::to_string(file.micGroups.size()));
    for (int g = 0; g < int(file.micGroups.size()); ++g) {
        const tIisMicGroup& r = file.micGroups[g];
        put("MicGroups", key("MicGroup%dTitle", g), Text(r.title, sizeof(r.title)));
        put("MicGroups", key("MicGroup%dName", g), Text(r.shortName, sizeof(r.shortName)));
        put("MicGroups", key("MicGroup%dLabel", g), Text(r.abbreviation, sizeof(r.abbreviation)));
        put("MicGroups", key("MicGroup%dSize", g), std::to_string(r.size));
    }
    for (int m = 0; m < mics; ++m) {
        const tIisMicPosition& r = file.micPositions[m];
        put("MicPlacement", key("Mic%dLabel", m), Text(r.shortLabel, sizeof(r.shortLabel)));
        put("MicPlacement", key("Mic%dDesc", m), Text(r.label, sizeof(r.label)));
        put("MicPlacement", key("Mic%dDescRM", m), Text(r.name, sizeof(r.name)));
        put("MicPlacement", key("Mic%dGroup", m), std::to_string(r.group));
        // The key name carries the coordinate form: microphone 1 is written as Mic1XY with "11,5",
        // microphone 0 as Mic0RadCoords with "1,5".
        put("MicPlacement", key(r.coords.isXY ? "Mic%dXY" : "Mic%dRadCoords", m), CoordText(r.coords));
    }
    for (int p = 0; p < placements; ++p) {
        const tIisPlacement& r = file.placements[p];
        put("General", key("Placement%dLabel", p), Text(r.shortLabel, sizeof(r.shortLabel)));
        put("General", key("Placement%dDesc", p), Text(r.label, sizeof(r.label)));
        put("General", key("Placement%dName", p), Text(r.name, sizeof(r.name)));
        put("General", key(r.coords.isXY ? "Placement%dXY" : "Placement%dRadCoords", p), CoordText(r.coords));
    }
    put("PlacementInfo", "Name", Text(file.fix.name, sizeof(file.fix.name)));
    // A bare file name, since the reader looks for the data file beside the INI file.
    put("PlacementInfo", "Impulse", name + ".dat");
    put("PlacementInfo", "DefaultPlacement", std::to_string(file.fix.defaultPlacement));
    put("PlacementInfo", "WetDryPercent", std::to_string(file.fix.wetDryPercent));
    WriteIniMask(ini, "PlacementMask", std::vector<uint8_t>(size_t(placements), 0xFF));
    WriteIniMask(ini, "MicMask", std::vector<uint8_t>(size_t(mics), 0xFF));

    std::vector<uint8_t> data;
    // Blocks follow in placement order without gaps or an index: one header, then the full channel
    // of each microphone in turn. Every placement must have an impulse set, because the pointer is
    // used unchecked.
    for (int p = 0; p < placements; ++p) {
        const _tagIIS_ImpulseSet* set = file.ImpulseSet(uint32_t(p));
        const uint8_t* header = reinterpret_cast<const uint8_t*>(&set->header);
        data.insert(data.end(), header, header + sizeof(set->header));
        for (const tIisMicSlot& slot : set->mics)
            data.insert(data.end(), slot.samples.begin(), slot.samples.end());
    }
    WriteAllBytes(folder + "\\" + name + ".dat", data);
}
