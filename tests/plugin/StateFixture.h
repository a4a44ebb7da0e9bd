// Two started engines, each with a plug-in client, for the state and chunk tests: the
// golden instrument file in a private folder (which is also the installation folder,
// so the loader's log lands there), helpers that put it on channels and read back what
// a client holds.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/kernel/LumoraManager.h"
#include "engine/services/client/VexaUserInterface.h"
#include "tests/engine/services/EngineFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"

// What a test compares between two clients.
struct tClientPicture
{
    std::vector<std::string> channels; // "port/channel name" of every occupied channel
    std::vector<uint8_t> portMap;
    // Ports 0 and 1, 2048 bytes each, without the program row: a restore resets the
    // programs and each loaded instrument sets its own.
    std::vector<uint8_t> controllers;
    bool operator==(const tClientPicture& o) const
    {
        return channels == o.channels && portMap == o.portMap && controllers == o.controllers;
    }
};
// Channels, port map and the controller entries that differ from 0 (row/channel=value).
void PrintTo(const tClientPicture& p, std::ostream* os);

class CStateTest : public CStartedEngineTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The golden instrument onto a channel of a client.
    bool LoadGolden(CVexaUserInterface* client, int port, int channel);
    tClientPicture Picture(CVexaUserInterface* client) const;
    // The state of a client as GetState writes it.
    std::vector<uint8_t> SaveState(CVexaUserInterface* client, const std::vector<uint8_t>& ui = {});
    // A rich state: the golden instrument on 0/0 and 1/3, the mod wheel of 0/0 at 33
    // and the pan of 1/3 at 20, ports 0 and 1 swapped in the port map.
    void DressUp(CVexaUserInterface* client);
    // The rich state, and a mixer that differs from a fresh one: strip 2's fader at 4567,
    // aux bus 0's right level at 3456 and an EQ inserted in slot 1 of input strip 2.
    void DressUpWithMixer(CVexaUserInterface* client);

    CTempDir dir;
    std::string goldenPath;
    CLumoraManager manager2;
    tLumoraEngine* e2 = nullptr;
    CVexaUserInterface* a = nullptr; // on the fixture's engine
    CVexaUserInterface* b = nullptr; // on the second engine
};

// The component records of a state buffer: id, offset of the data, size.
struct tRecordAt
{
    uint32_t id;
    size_t offset;
    uint32_t size;
};
std::vector<tRecordAt> RecordsOf(const std::vector<uint8_t>& state);
// A state buffer with the same head and the given records in the given order.
std::vector<uint8_t> Rebuild(const std::vector<uint8_t>& state, const std::vector<tRecordAt>& records,
                             uint32_t count);
// A state buffer with the program row of every port's controller table zeroed: a load
// resets the programs and each instrument sets its own.
std::vector<uint8_t> WithoutPrograms(std::vector<uint8_t> state);
