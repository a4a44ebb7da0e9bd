// The edit model's binding to the engine services: an engine instrument (CLXInstrument)
// of an engine client, the MIDI port it plays on, the client's key activity, the loop
// control of its dimension regions and, for instruments of a file, the file's record of
// the instrument read through the instrument-file model.
#pragma once

#include <memory>

#include "ui/instedit/model/EditInstrument.h"

class CXSEngine;
class CLXInstrument;
class CInstrumentFileInfo;

class CEngineEditInstrument : public IEditInstrument
{
public:
    CEngineEditInstrument(CXSEngine* client, CLXInstrument* instrument);
    ~CEngineEditInstrument() override;
    CEngineEditInstrument(const CEngineEditInstrument&) = delete;
    CEngineEditInstrument& operator=(const CEngineEditInstrument&) = delete;

    int GetKind() const override;
    int EnsureEngineData() override;
    uint16_t GetChannelMask(int port) const override;
    int GetDefaultKey() const override;
    uint8_t* GetInstrumentHeader() override;
    int SetModified() override;
    tRegionRecord* GetRegionForKey(int key) override;
    bool GetDimensionRegions(int key, uint32_t* count, tDimRegionRecord** array) override;
    bool GetLoop(tDimRegionRecord* dimRegion, tLoopFields* loop) override;
    bool SetLoop(tDimRegionRecord* dimRegion, const tLoopFields& loop) override;
    const uint8_t* GetControllerTable(int port) override;
    bool SendShortMessage(int port, uint8_t status, uint8_t data1, uint8_t data2) override;
    const uint8_t* GetKeyVelocities() override;
    const uint8_t* GetKeyEvents() override;
    bool GetKeySampleName(int key, std::string* name) override;
    std::string GetName() override;
    int GetStackMemberPosition(int port, int channel) override;
    bool ReadFileData(const std::vector<int>& lowKeys, tEditFileData* data) override;

private:
    CXSEngine* m_client;
    CLXInstrument* m_instrument;
    // The engine's name service of a wave-file instrument, made on first need.
    std::unique_ptr<CInstrumentFileInfo> m_fileInfo;
};
