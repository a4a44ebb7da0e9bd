// What the edit model needs of the engine, behind one narrow interface: the current
// instrument's live records (regions, dimension regions, instrument header), its loop
// control, the MIDI port it plays on with that port's controller table, the editor's key
// activity arrays and what the instrument's file says about waves and names. The engine
// binding is CEngineEditInstrument; tests supply an instrument held in memory.
//
// The records are the engine's own: the model reads and writes them in place, on the
// user-interface thread, while the audio thread may be reading them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/base/EngineRecords.h"
#include "ui/instedit/model/EditParamCodec.h"

// Instrument kinds the editor knows.
enum : int
{
    kEditKindWaveFiles = 0, // single wave files named per key
    kEditKindFile = 2,      // an instrument of an instrument file
    kEditKindStack = 3,     // never edited itself
};

// What the instrument's file says about the editor's regions (each found at its low key).
struct tEditFileData
{
    int waveCount = 0;
    std::vector<std::vector<int32_t>> regionWaves;        // per region, the wave of each dimension region
    std::vector<std::vector<std::string>> dimensionNames; // per region, its 8 slots
    std::vector<std::vector<std::vector<std::string>>> zoneNames; // per region and slot
    std::string instrumentName;
    // Where each wave of the file is: its file (0 the instrument file, k the extension
    // file k) and the position of its LIST 'wave' in that file.
    struct tWavePlace
    {
        uint32_t fileIndex;
        uint32_t listPos;
    };
    std::vector<tWavePlace> wavePlaces;
    std::string filePath;                    // the instrument file
    std::vector<std::string> extensionFiles; // names, at most 99, in the file's folder
};

class IEditInstrument
{
public:
    virtual ~IEditInstrument() = default;

    virtual int GetKind() const = 0;
    virtual int EnsureEngineData() = 0;
    // Channels of port 0..7 that play the instrument.
    virtual uint16_t GetChannelMask(int port) const = 0;
    // The last key played, -1 when the engine has none.
    virtual int GetDefaultKey() const = 0;
    // The instrument header (pitch bend range at byte 8, flag word at byte 10); null
    // without engine data.
    virtual uint8_t* GetInstrumentHeader() = 0;
    // Marks the instrument modified and notifies its windows; the engine's answer.
    virtual int SetModified() = 0;

    virtual tRegionRecord* GetRegionForKey(int key) = 0;
    // As the engine answers it: the count set to the key's number of dimension regions,
    // the array filled when `*count` (its capacity) suffices; false otherwise.
    virtual bool GetDimensionRegions(int key, uint32_t* count, tDimRegionRecord** array) = 0;
    // The dimension region's loop through the engine's loop control; false when it has
    // no loop or the engine refused.
    virtual bool GetLoop(tDimRegionRecord* dimRegion, tLoopFields* loop) = 0;
    virtual bool SetLoop(tDimRegionRecord* dimRegion, const tLoopFields& loop) = 0;

    // The port that plays the instrument: its 128 x 16 controller table (controller x 16
    // + channel), null without one; a short message into the engine's MIDI input.
    virtual const uint8_t* GetControllerTable(int port) = 0;
    virtual bool SendShortMessage(int port, uint8_t status, uint8_t data1, uint8_t data2) = 0;
    // The editor's key activity: per key the last note-on velocity and an event stamp.
    virtual const uint8_t* GetKeyVelocities() = 0;
    virtual const uint8_t* GetKeyEvents() = 0;

    // Instruments of wave files: the wave file named for a key (false for none), the
    // instrument's name and its position in the stack playing on the port and channel.
    virtual bool GetKeySampleName(int key, std::string* name) = 0;
    virtual std::string GetName() = 0;
    virtual int GetStackMemberPosition(int port, int channel) = 0;

    // Instruments of a file: reads the file's record of this instrument for the regions
    // whose low keys are given. False when the file cannot be read.
    virtual bool ReadFileData(const std::vector<int>& lowKeys, tEditFileData* data) = 0;
};

// How the model tells its owner window what changed.
class IEditModelNotifier
{
public:
    virtual ~IEditModelNotifier() = default;
    // Sent at once: the selection was restored from the history.
    virtual void SelectionChanged() = 0;
    // Posted: the history changed.
    virtual void ModelChanged(bool canUndo, bool canRedo) = 0;
    // Around reading an instrument file.
    virtual void BeginWait() = 0;
    virtual void EndWait() = 0;
};
