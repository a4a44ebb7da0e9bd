// An instrument held in memory for the edit model's tests: engine region and
// dimension-region records with their parameter blocks, an instrument header, loops, a
// port controller table and a log of the MIDI messages and modified marks the model
// sends.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "instfile/InstrFormat.h"
#include "ui/instedit/model/EditInstrument.h"

// Answers the edit model's engine calls from plain memory, so a test can set up and inspect what
// the model reads and writes. AddRegion turns a list of these dimension descriptions into records,
// points the keys at them and registers an empty loop per dimension region; it has to run before a
// test touches those keys. The key lookups and loop calls then work on that storage, which tests
// also reach directly through RegionAt, Dim, Image and Loop. Public fields steer the remaining
// answers and hold what the model sent.
struct tFakeDim
{
    int type;
    int bits;
};

class CFakeEditInstrument : public IEditInstrument
{
public:
    // The record's slots point into dims and those entries point into params, so neither vector
    // may be resized once AddRegion has filled them.
    struct tRegion
    {
        tRegionRecord record{};
        std::vector<tDimRegionRecord> dims;
        std::vector<tParamBlock> params;
    };

    explicit CFakeEditInstrument(int kind = kEditKindFile) : m_kind(kind)
    {
        memset(m_header, 0, sizeof(m_header));
        memset(m_controllers, 0, sizeof(m_controllers));
        memset(m_velocities, 0, sizeof(m_velocities));
        memset(m_events, 0, sizeof(m_events));
    }

    // A region over keys low..high with the dimensions in slots 0, 1, ...; with
    // `perKey` every key gets records of its own (as wave-file instruments have).
    void AddRegion(int low, int high, const std::vector<tFakeDim>& dims, bool perKey = false)
    {
        // Without perKey the step jumps past high, so the body runs once and one region serves the
        // whole range. With it, keys 36..59 give 24 separate regions.
        for (int key = low; key <= high; key = perKey ? key + 1 : high + 1) {
            auto region = std::make_unique<tRegion>();
            int shift = 0;
            for (size_t s = 0; s < dims.size(); ++s) {
                tDimDef& d = region->record.Dims[s];
                d.bType = uint8_t(dims[s].type);
                d.bBits = uint8_t(dims[s].bits);
                // A dimension takes the next free bits of the dimension-region index: bKept[0] is
                // its shift, bKept[1] its mask in place. Two one-bit dimensions get shifts 0 and 1
                // and masks 1 and 2, which makes four dimension regions.
                d.bKept[0] = uint8_t(shift);
                d.bKept[1] = uint8_t(((1 << dims[s].bits) - 1) << shift);
                shift += dims[s].bits;
            }
            const size_t count = size_t(1) << shift;
            region->record.dwDimRegionCount = uint32_t(count);
            region->dims.resize(count);
            region->params.resize(count);
            for (size_t i = 0; i < count; ++i) {
                memset(&region->params[i], 0, sizeof(tParamBlock));
                region->dims[i] = tDimRegionRecord{};
                region->dims[i].pParams = &region->params[i];
                region->record.Slots[i].pUser = &region->dims[i];
                m_loops[&region->dims[i]] = tLoopFields{0, 0};
            }
            for (int k = key; k <= (perKey ? key : high); ++k)
                m_keys[size_t(k)] = region.get();
            // Moving the unique_ptr does not move the region, so the raw pointers just stored in
            // m_keys still hold.
            m_regions.push_back(std::move(region));
        }
    }

    tRegion* RegionAt(int key) { return m_keys[size_t(key)]; }
    // Indexes the vector, not the record's slots, so a test can still read dimension region 2
    // after lowering dwDimRegionCount to 2. The key must belong to an added region.
    tDimRegionRecord* Dim(int key, int i) { return &m_keys[size_t(key)]->dims[size_t(i)]; }
    uint8_t* Image(int key, int i) { return m_keys[size_t(key)]->params[size_t(i)].Image; }
    tLoopFields& Loop(int key, int i) { return m_loops[Dim(key, i)]; }

    void SetKeyRange(int low, int high, bool pianoRelease = false)
    {
        // The whole word is replaced, so leaving pianoRelease out also clears that flag. low and
        // high are not masked and have to fit their bit fields.
        const uint16_t w = uint16_t(low << kKeyRangeLowShift | high << kKeyRangeHighShift |
                                    (pianoRelease ? kKeyRangePianoRelease : 0));
        memcpy(m_header + offsetof(InstrParams, keyRangeWord), &w, 2);
    }

    // IEditInstrument.
    int GetKind() const override { return m_kind; }
    int EnsureEngineData() override { return 1; }
    uint16_t GetChannelMask(int port) const override
    {
        // A mask with one bit set: the default channel 2 gives 0x0004.
        return port == m_port ? uint16_t(1u << m_channel) : 0;
    }
    int GetDefaultKey() const override { return m_playedKey; }
    uint8_t* GetInstrumentHeader() override { return m_header; }
    int SetModified() override { return ++modifiedMarks > 0 ? 1 : 0; }
    tRegionRecord* GetRegionForKey(int key) override
    {
        return key >= 0 && key < 128 && m_keys[size_t(key)] ? &m_keys[size_t(key)]->record : nullptr;
    }
    bool GetDimensionRegions(int key, uint32_t* count, tDimRegionRecord** array) override
    {
        tRegionRecord* region = GetRegionForKey(key);
        if (!region) {
            *count = 0;
            return false;
        }
        // count comes in as the room in array and goes out as the number needed. Room 0 for a
        // region of four returns false with count 4 and array untouched, so a caller can ask for
        // the size first.
        const uint32_t room = *count;
        *count = region->dwDimRegionCount;
        if (room < *count)
            return false;
        for (uint32_t i = 0; i < *count; ++i)
            array[i] = region->Slots[i].pUser;
        return true;
    }
    bool GetLoop(tDimRegionRecord* dimRegion, tLoopFields* loop) override
    {
        auto it = m_loops.find(dimRegion);
        if (it == m_loops.end())
            return false;
        *loop = it->second;
        return true;
    }
    bool SetLoop(tDimRegionRecord* dimRegion, const tLoopFields& loop) override
    {
        auto it = m_loops.find(dimRegion);
        if (it == m_loops.end())
            return false;
        it->second = loop;
        return true;
    }
    const uint8_t* GetControllerTable(int port) override { return port == m_port ? m_controllers : nullptr; }
    bool SendShortMessage(int port, uint8_t status, uint8_t data1, uint8_t data2) override
    {
        // Logged only: a control change sent here does not alter m_controllers.
        sent.push_back({port, status, data1, data2});
        return true;
    }
    const uint8_t* GetKeyVelocities() override { return m_velocities; }
    const uint8_t* GetKeyEvents() override { return m_events; }
    bool GetKeySampleName(int key, std::string* name) override
    {
        *name = sampleNames[size_t(key)];
        return !name->empty();
    }
    std::string GetName() override { return "Fake"; }
    int GetStackMemberPosition(int, int) override { return 0; }
    bool ReadFileData(const std::vector<int>& lowKeys, tEditFileData* data) override
    {
        // Counted before the check, so failed reads show up as well.
        ++fileReads;
        if (!fileReadable)
            return false;
        *data = fileData;
        return true;
    }

    struct tMessage
    {
        int port;
        int status, data1, data2;
        // Lets a test compare a logged message as a whole, such as {0, 0xB2, 1, 100} for
        // controller 1 set to 100 on channel 2.
        bool operator==(const tMessage& o) const
        {
            return port == o.port && status == o.status && data1 == o.data1 && data2 == o.data2;
        }
    };
    std::vector<tMessage> sent;
    int modifiedMarks = 0;
    int fileReads = 0;
    bool fileReadable = true;
    tEditFileData fileData;
    std::array<std::string, 128> sampleNames;
    uint8_t m_controllers[128 * 16];
    int m_port = 0;
    int m_channel = 2;
    int m_playedKey = -1;

private:
    int m_kind;
    uint8_t m_header[16];
    uint8_t m_velocities[128];
    uint8_t m_events[128];
    // Null for a key without a region. Keys sharing a region hold the same pointer; m_regions owns
    // the target.
    std::array<tRegion*, 128> m_keys{};
    std::vector<std::unique_ptr<tRegion>> m_regions;
    std::map<tDimRegionRecord*, tLoopFields> m_loops;
};
