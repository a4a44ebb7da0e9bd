#include "MidiFixture.h"

#include <windows.h>
#include <cstring>

#include "engine/core/midi/MidiDevices.h"

namespace {

class CMidiDevicesTest : public CMidiEngineTest
{
protected:
    uint32_t Count(uint32_t port) const { return e->Ports[port].dwOpenCount; }
    bool Running() const { return (e->dwHostFlags & kHostFlagMidiRunning) != 0; }
    uint32_t ExportWaiting() const
    {
        return RingWaiting(e->ExportMidiRing.dwWrite, e->ExportMidiRing.dwRead);
    }
};

TEST_F(CMidiDevicesTest, OpenAndCloseKeepPerPortCounts)
{
    // The process-wide engine answers none here: the export opens nothing.
    EXPECT_EQ(nullptr, OpenStrevelMidiEx(0));
    EXPECT_EQ(0, CloseStrevelMidi(e, 3)); // never opened: nothing
    EXPECT_EQ(0u, Count(3));
    EXPECT_EQ(nullptr, OpenStrevelMidiOn(e, 8));

    EXPECT_EQ(e, OpenStrevelMidiOn(e, 3));
    EXPECT_TRUE(Running());
    OpenStrevelMidiOn(e, 3);
    EXPECT_EQ(2u, Count(3));
    CloseStrevelMidi(e, 3);
    EXPECT_EQ(1u, Count(3));
    EXPECT_TRUE(Running());
    OpenStrevelMidiOn(e, 5);
    CloseStrevelMidi(e, 3);
    EXPECT_EQ(0u, Count(3));
    EXPECT_TRUE(Running()); // port 5 is still open
    CloseStrevelMidi(e, 5);
    EXPECT_FALSE(Running());
    EXPECT_EQ(0u, Count(5));
}

TEST_F(CMidiDevicesTest, SentMessagesReachTheChannelsThroughTheExportRing)
{
    e->Ports[0].pChannelInstrument[0] = NewInstrument(0, 0);
    tMidiEventRecord on = Record(0x90, 60, 100);
    tMidiEventRecord volume = Record(0xB0, 7, 33);
    // No port open: notes are dropped, other messages are processed at once.
    EXPECT_EQ(0, SendStrevelMidi(e, &on));
    EXPECT_EQ(0, SendStrevelMidi(e, &volume));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(33, Rows().wVolume[0]);
    EXPECT_EQ(0u, ExportWaiting());

    OpenStrevelMidiOn(e, 0);
    // A program change is processed at once; notes and controllers wait in the ring.
    tMidiEventRecord program = Record(0xC0, 9, 0);
    EXPECT_EQ(0, SendStrevelMidi(e, &program));
    EXPECT_EQ(9, e->Ports[0].bControllerTable[120][0]);
    volume.bData2 = 0xF0; // masked to 0x70
    EXPECT_EQ(0, SendStrevelMidi(e, &volume));
    e->Ports[0].pChannelInstrument[0] = NewInstrument(0, 0);
    EXPECT_EQ(0, SendStrevelMidi(e, &on));
    EXPECT_EQ(2u, ExportWaiting());
    EXPECT_EQ(33, Rows().wVolume[0]);
    tMidiEventRecord badPort = Record(0x90, 1, 1, 8);
    EXPECT_EQ(-1, SendStrevelMidi(e, &badPort));
    kernel->RenderTick(0, 128);
    EXPECT_EQ(0x70, Rows().wVolume[0]);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(60, calls[0].key);

    // A full ring refuses and counts instead of overwriting.
    for (int i = 0; i < 1023; ++i)
        ASSERT_EQ(0, SendStrevelMidi(e, &on)) << i;
    EXPECT_EQ(-1, SendStrevelMidi(e, &on));
    EXPECT_EQ(1, e->lMidiRingDropped);
    EXPECT_EQ(1023u, ExportWaiting());
}

TEST_F(CMidiDevicesTest, ExportRecordsFollowTheRoutingMask)
{
    // Ports 0 and 2 are fed by input slot 0: each receives what arrives for the other.
    e->MidiInConfig.dwCount = 1;
    memset(e->MidiInConfig.bPortMap, 255, sizeof(e->MidiInConfig.bPortMap));
    e->MidiInConfig.bPortMap[0] = 0;
    e->MidiInConfig.bPortMap[2] = 0;
    e->MidiOutConfig.dwCount = 8;
    ValidateMidiConfig(e);
    EXPECT_EQ(0x05, e->bPortRouting[0]);
    EXPECT_EQ(0x05, e->bPortRouting[2]);
    EXPECT_EQ(0x02, e->bPortRouting[1]);

    OpenStrevelMidiOn(e, 0);
    tMidiEventRecord rec = Record(0xB1, 7, 11, 2);
    SendStrevelMidi(e, &rec);
    rec.bData2 = 22;
    rec.bPort = 1;
    SendStrevelMidi(e, &rec);
    rec.bData2 = 44;
    rec.bPort = 0;
    rec.dwFlags = kMidiOnlyNamedPort;
    SendStrevelMidi(e, &rec);
    kernel->RenderTick(0, 128);
    EXPECT_EQ(44, Rows(0).wVolume[1]);
    EXPECT_EQ(22, Rows(1).wVolume[1]);
    EXPECT_EQ(11, Rows(2).wVolume[1]);
}

TEST_F(CMidiDevicesTest, StoredConfigurationIsBoundedAndRepaired)
{
    // A damaged stored input configuration: too many inputs, unterminated names, a
    // port map naming slots that do not exist.
    tMidiDeviceConfig stored;
    memset(&stored, 'x', sizeof(stored));
    stored.dwCount = 50;
    stored.bClosed = 1;
    for (uint32_t p = 0; p < 8; ++p)
        stored.bPortMap[p] = uint8_t(p == 1 ? 3 : 9 + p);
    ASSERT_TRUE(WriteSetting(15, &stored, kMidiDeviceConfigStored));
    InitMidiDevices(e);
    const tMidiDeviceConfig& in = e->MidiInConfig;
    EXPECT_EQ(8u, in.dwCount);
    for (const auto& name : in.szName)
        EXPECT_EQ(63u, strlen(name));
    EXPECT_EQ(3, in.bPortMap[1]);
    for (uint32_t p = 0; p < 8; ++p) {
        if (p != 1) {
            EXPECT_EQ(255, in.bPortMap[p]) << p;
        }
    }
    EXPECT_EQ(1u, e->MidiOutConfig.dwCount); // no stored outputs: one port
    // The repaired records were written back.
    tMidiDeviceConfig back;
    DWORD size = sizeof(back);
    ASSERT_TRUE(ReadSetting(15, &back, &size));
    EXPECT_EQ(kMidiDeviceConfigStored, size);
    EXPECT_EQ(8u, back.dwCount);
    EXPECT_EQ(255, back.bPortMap[0]);
    // A stored value of another size is not taken.
    ASSERT_TRUE(WriteSetting(15, &stored, 100));
    InitMidiDevices(e);
    EXPECT_NE(50u, e->MidiInConfig.dwCount);
    EXPECT_LE(e->MidiInConfig.dwCount, 1u);
}

TEST_F(CMidiDevicesTest, MissingDriverPortsFailToOpen)
{
    // Nothing here provides the driver's output ports: the last port's error comes
    // back and the MIDI-open setting is not written.
    InitMidiDevices(e);
    EXPECT_EQ(-1, OpenMidiDevices(nullptr));
    const int result = ExecuteMidiDeviceCommandOn(e, kMidiDevOpenAll);
    EXPECT_NE(0, result);
    EXPECT_EQ(0xFFFFFFFFu, ReadSettingDword(13, 0xFFFFFFFFu));
    EXPECT_EQ(0, ExecuteMidiDeviceCommandOn(e, kMidiDevReopen)); // not open: nothing
    // An input that cannot be opened is marked failed and reported.
    e->MidiInConfig.dwCount = 1;
    e->MidiInConfig.bClosed = 0;
    e->MidiInConfig.dwDeviceId[0] = 0xFFFE;
    e->MidiInConfig.bSlotState[0] = 0;
    EXPECT_EQ(kMidiInputFailed, ExecuteMidiDeviceCommandOn(e, kMidiDevOpenInputs));
    EXPECT_EQ(255, e->MidiInConfig.bSlotState[0]);
    EXPECT_EQ(0, ExecuteMidiDeviceCommandOn(e, kMidiDevCloseAll));
    EXPECT_EQ(0u, ReadSettingDword(13, 0xFFFFFFFFu));
    EXPECT_EQ(0u, e->MidiInConfig.dwCount);
    EXPECT_EQ(0, ExecuteMidiDeviceCommand(kMidiDevOpenAll)); // no process engine
    EXPECT_STREQ("Vexa4: Port 1 / Control", MidiOutputPortName(0));
    EXPECT_STREQ("Vexa4: Port 8", MidiOutputPortName(7));
}

} // namespace
