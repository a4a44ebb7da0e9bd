// One instrument of an instrument file: bank and program, its regions in ascending key
// order and its instrument-wide parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "instfile/InstrFormat.h"
#include "instfile/InstrParamsCodec.h"
#include "instfile/InstrRegion.h"

class CRiffFile;
class CReadLayout;

class CInstrument
{
public:
    CInstrument();
    ~CInstrument();
    CInstrument(const CInstrument&) = delete;
    CInstrument& operator=(const CInstrument&) = delete;

    const std::string& GetName() const { return m_name; }
    // Cut to the 64 characters the file holds.
    void SetName(const std::string& name);
    uint32_t GetBank() const { return m_bank; }
    uint32_t GetProgram() const { return m_program; }
    void SetBankProgram(uint32_t bank, uint32_t program);
    const uint8_t* GetGuid() const { return m_guid; }
    void SetGuid(const uint8_t guid[16]);

    // Regions in ascending order of their low key; the instrument owns them.
    int GetRegionCount() const { return int(m_regions.size()); }
    CInstrRegion* GetRegion(int index) const;
    // The first region whose key range holds the key, else null.
    CInstrRegion* FindRegionForKey(int key) const;
    // Takes ownership; inserted before the first region whose low key is not below the
    // new one's. Answers the position.
    int InsertRegion(CInstrRegion* region);
    // Takes a region out without deleting it (the caller owns it then); null when the
    // index is out of range.
    CInstrRegion* RemoveRegion(int index);

    // Regions waiting to be combined (used by an import).
    int AddStagedRegion(CInstrRegion* region);
    int GetStagedRegionCount() const { return int(m_stagedRegions.size()); }
    // Cuts the key ranges of the staged regions into regions of their own, layers and
    // velocity-splits overlapping ones, and deletes the staged regions.
    void BuildRegionsFromStaged();

    // Instrument parameters ('3lxg').
    tInstrParamValues& Params() { return m_params; }
    const tInstrParamValues& Params() const { return m_params; }
    int GetPitchBendRange() const { return m_params.pitchBendRange; }
    void SetPitchBendRange(int semitones) { m_params.pitchBendRange = semitones; }
    bool GetPianoRelease() const { return m_params.pianoRelease; }
    void SetPianoRelease(bool on) { m_params.pianoRelease = on; }
    int GetKeyRangeLow() const { return m_params.keyRangeLow; }
    int GetKeyRangeHigh() const { return m_params.keyRangeHigh; }
    // The key-switch (keyboard dimension) range, clamped to 0-127.
    void SetKeyRange(int low, int high);
    const tInitialController& GetInitialController(int index) const
    {
        return m_params.controllers[index & 1];
    }
    void SetInitialController(int index, const tInitialController& controller);

    // The effect table: none until created; creating one gives a zeroed table.
    InstrEffectTable* GetEffectTable() const { return m_effectTable.get(); }
    // Creates the table when asked and none exists; answers whether it was created.
    bool GetEffectTable(bool create);

    // Bytes the instrument takes in a file.
    uint64_t EstimateSize() const;

    // Reading, inside LIST 'ins ' / LIST 'lart'. 0 when the file is damaged.
    int Read(CRiffFile& file, CReadLayout& layout);
    int ReadParams(CRiffFile& file, CReadLayout& layout);
    // Writing LIST 'ins ' (links mapped through the pool map: an index past the map
    // becomes -1) and LIST 'lart'. 1 on success.
    int Write(CRiffFile& file, const std::vector<uint32_t>& poolMap);
    int WriteParams(CRiffFile& file);

private:
    std::string m_name;
    uint32_t m_bank; // bit 31 the drum flag of old files
    uint32_t m_program;
    std::vector<std::unique_ptr<CInstrRegion>> m_regions;
    std::vector<std::unique_ptr<CInstrRegion>> m_stagedRegions;
    uint8_t m_guid[16];
    tInstrParamValues m_params;
    std::unique_ptr<InstrEffectTable> m_effectTable;
};
