// Tiny SoundFont 2 banks for tests, written field by field from a description of their
// samples, instruments and presets. The records follow the bank format as it is (every
// array ends in its terminal record; each sample is followed by 46 zero points), and the
// generators of a zone are written in the order given, so a test decides what a zone
// holds. Damaged banks are made by changing the built bytes (see HydraRecordOffset).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct tSfTestSample
{
    std::string name;
    std::vector<int16_t> points;
    uint32_t loopStart = 0; // points from the sample's start
    uint32_t loopEnd = 0;
    uint32_t rate = 44100;
    uint8_t originalPitch = 60;
    int8_t pitchCorrection = 0;
    uint16_t type = 1; // mono; above 8 a sample in ROM (its points are not written)
};

// Generator number and amount; ranges as SfRange(low, high).
typedef std::vector<std::pair<uint16_t, int16_t>> tSfTestZone;
inline int16_t SfRange(int low, int high)
{
    return int16_t(uint16_t(low | high << 8));
}

struct tSfTestHeader
{
    std::string name;
    std::vector<tSfTestZone> zones;
    uint16_t preset = 0; // presets only
    uint16_t bank = 0;
};

class CSoundFontBuilder
{
public:
    // Each answers the new record's index.
    int AddSample(const tSfTestSample& sample);
    int AddInstrument(const tSfTestHeader& instrument);
    int AddPreset(const tSfTestHeader& preset);
    void SetVersion(int major, int minor)
    {
        m_major = major;
        m_minor = minor;
    }

    std::vector<uint8_t> Build() const;

private:
    std::vector<tSfTestSample> m_samples;
    std::vector<tSfTestHeader> m_instruments;
    std::vector<tSfTestHeader> m_presets;
    int m_major = 2, m_minor = 1;
};

// Offset of the data of the chunk with this id, or of the type of the list of this type
// (the first one), in built bytes; 0 when there is none.
size_t SfChunkData(const std::vector<uint8_t>& bank, const char* id);
// Offset of record `index` of a hydra chunk ("phdr", "shdr", ...) of `recordSize` bytes.
size_t HydraRecordOffset(const std::vector<uint8_t>& bank, const char* id, size_t recordSize, size_t index);
