// The state of one SoundFont 2 import: the bank's records as read ("the hydra") and the
// regions made from them until they are fixed up.
//
// Reading and building are kept apart. CheckVersion, ReadSampleChunk and ReadHydra read
// the outside bytes, and CheckStructure checks every index, bag, generator range, sample
// range and size against the arrays and the sample data; only a hydra that passed is
// handed to the building steps (ImportPreset and what it calls, ImportSamples,
// FixUpRegions), which then never index outside an array.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "instfile/SoundFontFormat.h"

class CDimRegion;
class CInstrFile;
class CInstrRegion;
class CInstrument;
class CRiffFile;

class SoundFontHydra
{
public:
    SoundFontHydra();

    // --- Reading
    // The 'ifil' version: false when the bank is refused (a major version of 1 or less,
    // or a later one the user declines), after the message.
    bool CheckVersion(int major, int minor);
    // Positioned inside LIST 'sdta': the place and size of the 'smpl' data.
    void ReadSampleChunk(CRiffFile& file);
    // Positioned inside LIST 'pdta': the nine arrays. A chunk whose size is not a whole
    // number of records is reported, read as the whole records it holds, and ends the
    // list. False when a chunk runs past the list (a cut-off hydra).
    bool ReadHydra(CRiffFile& file);
    // Empty when every record the import will use is consistent; else what is wrong.
    std::string CheckStructure() const;

    // --- Building (only after CheckStructure passed)
    // Preset `index` (not the terminal record) as a new instrument of the model, or none
    // when its bank and program are taken.
    void ImportPreset(CInstrFile& model, int index);
    // The sample group and one wave per sample header; `bankPath` holds the data.
    void ImportSamples(CInstrFile& model, const std::string& bankPath);
    // Wave links, unity notes and loops of the regions made, then every instrument's
    // regions combined; instruments left without regions leave the model.
    void FixUpRegions(CInstrFile& model);

    // Records, with the terminal record of each array (a missing chunk gives one zero
    // record).
    int PresetCount() const { return int(m_presets.size()); }
    int SampleCount() const { return int(m_samples.size()); }
    const tSfPresetHeader& Preset(int index) const { return m_presets[size_t(index)]; }
    const tSfSampleHeader& Sample(int index) const { return m_samples[size_t(index)]; }
    uint32_t SampleDataPos() const { return m_smplPos; }
    uint32_t SampleDataSize() const { return m_smplSize; }

private:
    // A region made and waiting for the fix-up, with its loop offsets in frames.
    struct tMadeRegion
    {
        CInstrRegion* region;
        int32_t loopStartOffset;
        int32_t loopEndOffset;
    };

    void ImportInstrumentZones(CInstrument* instrument, int header, const tSfGeneratorSet& presetSet);
    // A staged region of the instrument from an instrument zone's set and the preset
    // zone's set; none for a bad or ROM sample or an empty key or velocity range.
    void MakeRegion(CInstrument* instrument, tSfGeneratorSet instrumentSet, const tSfGeneratorSet& presetSet);
    void FixUpRegion(CInstrFile& model, const tMadeRegion& made);
    // Every array holds at least its terminal record.
    void KeepTerminals();
    // Applies the generators of zone `bag` of the bag and generator arrays to the set;
    // stops after the generator `endOper` (answering true) or at the zone's end (false).
    static bool ApplyZone(tSfGeneratorSet& set, const std::vector<tSfBag>& bags,
                          const std::vector<tSfGenerator>& gens, int bag, int endOper);

    std::vector<tSfPresetHeader> m_presets;
    std::vector<tSfBag> m_presetBags;
    std::vector<tSfModulator> m_presetMods;
    std::vector<tSfGenerator> m_presetGens;
    std::vector<tSfInstHeader> m_instruments;
    std::vector<tSfBag> m_instrumentBags;
    std::vector<tSfModulator> m_instrumentMods;
    std::vector<tSfGenerator> m_instrumentGens;
    std::vector<tSfSampleHeader> m_samples;
    uint32_t m_smplPos;
    uint32_t m_smplSize;
    bool m_romMessageShown;
    tSfGeneratorSet m_instrumentGlobal;
    tSfGeneratorSet m_presetGlobal;
    std::vector<tMadeRegion> m_made;
};
