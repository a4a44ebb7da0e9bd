/*
 * Builds two engines with a client each and turns a client's state into something a test can
 * compare. SetUp puts client a on the base fixture's engine and client b on a second one; the
 * DressUp methods give a client a recognisable state, SaveState writes it to bytes and Picture
 * reads it back through the ports. RecordsOf, Rebuild and WithoutPrograms work on the saved bytes
 * and share one layout: a 460-byte head that starts with the record count, then records of id,
 * size and data.
 */
#include "tests/plugin/StateFixture.h"

#include <cstring>

#include "engine/core/base/EngineCommands.h"
#include "engine/core/base/EngineControlInserts.h"
#include "engine/core/effects/BuiltinEffects.h"
#include "engine/services/instruments/LXInstrument.h"
#include "engine/services/ports/MPort.h"
#include "plugin/VexaState.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/RiffBuilder.h"
#include "utils/Settings.h"

namespace {

// As the engine-services tests do: the disk-engine start command starts no worker.
void DispatchWithoutDiskWorker(tLumoraEngine* engine, uint16_t command, uint16_t a, uint32_t b)
{
    if (command == 0x8013)
        return;
    DispatchEngineCommand(engine, command, a, b);
}

void GiveVersion(tLumoraEngine* engine)
{
    engine->ProductInfo.dwEngineVersion[0] = 3;
    engine->ProductInfo.dwEngineVersion[1] = 54;
}

} // namespace

void PrintTo(const tClientPicture& p, std::ostream* os)
{
    *os << "{";
    for (const std::string& c : p.channels)
        *os << "[" << c << "]";
    *os << " map";
    for (uint8_t m : p.portMap)
        *os << " " << int(m);
    *os << " controllers";
    // An entry's index is port * 2048 + row * 16 + channel, so a nonzero entry 2065 prints as
    // 1:1/1.
    for (size_t i = 0; i < p.controllers.size(); ++i)
        if (p.controllers[i])
            *os << " " << i / 2048 << ":" << (i % 2048) / 16 << "/" << i % 16 << "=" << int(p.controllers[i]);
    *os << "}";
}

std::vector<tRecordAt> RecordsOf(const std::vector<uint8_t>& state)
{
    std::vector<tRecordAt> out;
    size_t pos = 460;
    const uint32_t count = Dword(state, 0);
    // Stops early when fewer than 8 bytes are left for a record's id and size, so a cut buffer
    // gives fewer records than its head announces.
    for (uint32_t i = 0; i < count && pos + 8 <= state.size(); ++i) {
        const uint32_t size = Dword(state, pos + 4);
        out.push_back({Dword(state, pos), pos + 8, size});
        pos += 8 + size;
    }
    return out;
}

std::vector<uint8_t> Rebuild(const std::vector<uint8_t>& state, const std::vector<tRecordAt>& records,
                             uint32_t count)
{
    // The state must hold at least the 460 bytes of the head. The count is written as given and
    // not taken from the number of records, so a test can make the two disagree.
    std::vector<uint8_t> out(state.begin(), state.begin() + 460);
    PutDword(out, 0, count);
    for (const tRecordAt& r : records) {
        const size_t at = out.size();
        out.resize(at + 8);
        PutDword(out, at, r.id);
        PutDword(out, at + 4, r.size);
        out.insert(out.end(), state.begin() + std::ptrdiff_t(r.offset),
                   state.begin() + std::ptrdiff_t(r.offset + r.size));
    }
    return out;
}

std::vector<uint8_t> WithoutPrograms(std::vector<uint8_t> state)
{
    for (const tRecordAt& r : RecordsOf(state)) {
        if (r.id != 0x300)
            continue;
        const uint32_t ports = Dword(state, r.offset);
        // After the 4-byte port count the data splits into equal shares, one for each port. A
        // share has 8 bytes in front of its controller table, and row 120 starts 120 * 16 = 1920
        // bytes into the table, so port 1's row is at 4 + each + 1928. The test for zero ports
        // avoids a division by zero.
        const size_t each = ports ? (r.size - 4) / ports : 0;
        for (uint32_t i = 0; i < ports; ++i)
            memset(&state[r.offset + 4 + i * each + 8 + 120 * 16], 0, 16);
    }
    return state;
}

void CStateTest::SetUp()
{
    // Has to come first, because the engine e used below is the base fixture's.
    CStartedEngineTest::SetUp();
    ASSERT_TRUE(WriteSettingString(SettingId::InstallDirectory19, dir.Path().c_str()));
    goldenPath = dir.File("golden.vxa");
    ASSERT_TRUE(WriteBytesToFile(goldenPath, BuildGoldenInstrumentFile()));
    GiveVersion(e);
    a = new CVexaUserInterface(kClientPlugin, e);

    tProductInfo info{};
    strcpy(info.szShortName, "Abc");
    ASSERT_TRUE(manager2.InitLumoraManager(1, 0, &info));
    e2 = manager2.GetEngine();
    // Put in place before client b is made, so from then on command 0x8013 sent through this
    // pointer is dropped.
    e2->pfnDispatch = DispatchWithoutDiskWorker;
    GiveVersion(e2);
    b = new CVexaUserInterface(kClientPlugin, e2);
    ASSERT_TRUE(a->IsAttached());
    ASSERT_TRUE(b->IsAttached());
}

void CStateTest::TearDown()
{
    // Clients go before the engines they are attached to. If SetUp stopped early, a client that
    // was not made is still null, which delete accepts, and e2 tells whether there is a second
    // engine to shut down.
    delete b;
    delete a;
    if (e2)
        manager2.Shutdown();
    CStartedEngineTest::TearDown();
}

bool CStateTest::LoadGolden(CVexaUserInterface* client, int port, int channel)
{
    return client->GetPort(port)->LoadOrAssign(goldenPath.c_str(), 0, channel, 0, 255, -1, nullptr);
}

tClientPicture CStateTest::Picture(CVexaUserInterface* client) const
{
    tClientPicture p;
    for (int port = 0; port < 8; ++port)
        for (int channel = 0; channel < 16; ++channel)
            if (CLXInstrument* i = client->GetPort(port)->GetChannelInstrument(channel))
                p.channels.push_back(std::to_string(port) + "/" + std::to_string(channel) + " " +
                                     i->GetName());
    p.portMap.resize(8);
    client->GetPortMap(p.portMap.data());
    for (int port = 0; port < 2; ++port) {
        const uint8_t* t = client->GetPort(port)->GetControllerTable();
        // Appending in port order puts each table at port * 2048, which the memset below relies
        // on: port 1's program row begins at 2048 + 1920 = 3968.
        p.controllers.insert(p.controllers.end(), t, t + 2048);
        memset(&p.controllers[port * 2048 + 120 * 16], 0, 16);
    }
    return p;
}

std::vector<uint8_t> CStateTest::SaveState(CVexaUserInterface* client, const std::vector<uint8_t>& ui)
{
    CVexaState state(client);
    if (!ui.empty())
        state.SetUIStateBuffer(const_cast<uint8_t*>(ui.data()), uint32_t(ui.size()));
    uint32_t size = 0;
    // Called without a buffer, GetState returns false but reports the size needed, which the
    // second call must then write exactly.
    EXPECT_FALSE(state.GetState(nullptr, &size, false));
    std::vector<uint8_t> buffer(size, 0xEE);
    uint32_t written = size;
    EXPECT_TRUE(state.GetState(buffer.data(), &written, false));
    EXPECT_EQ(size, written);
    state.SetUIStateBuffer(nullptr, 0);
    return buffer;
}

void CStateTest::DressUp(CVexaUserInterface* client)
{
    ASSERT_TRUE(LoadGolden(client, 0, 0));
    ASSERT_TRUE(LoadGolden(client, 1, 3));
    // 0xB0 and 0xB3 are control changes on channels 0 and 3, the channels that were just loaded.
    ASSERT_TRUE(client->GetPort(0)->SendShortMessage(0xB0, 1, 33, 0, 0));
    ASSERT_TRUE(client->GetPort(1)->SendShortMessage(0xB3, 10, 20, 0, 0));
    // Each entry is a mask with one port's bit: entry 0 holds bit 1 and entry 1 holds bit 0, which
    // swaps the first two ports.
    const uint8_t map[8] = {2, 1, 4, 8, 16, 32, 64, 128};
    ASSERT_TRUE(client->SetPortMap(map));
}

void CStateTest::DressUpWithMixer(CVexaUserInterface* client)
{
    DressUp(client);
    tLumoraEngine* engine = client->GetEngine();
    engine->Strips[2].Fader.dwValue = 4567;
    engine->AuxBuses[0].Right.dwValue = 3456;
    ASSERT_NE(nullptr, EngineCtl::InsertMixerEffect(engine, kQfxEqTypeId, kStripKindInput, 2, 1));
}
