// What the rack and its strips read and change of the engine and of the editor window,
// as two small interfaces: the rack is written against these, the editor gives it the
// adapters over its engine client and itself (RackAdapters.h), and the tests give it
// fakes that hold stacks, solo and mute states and record what is sent.
//
// Instruments appear as opaque items: a channel's instrument, a stack, or one member of
// a stack. The engine's adapter hands out its instrument objects as items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/window/base/RackState.h"

class CContentFolder;
class CWnd;
struct tRackItem;   // never defined: an engine's instrument object seen from the rack
struct tRackEffect; // never defined: an effect an instrument holds

// Instrument types.
enum : int
{
    kRackItemPlain = 0,
    kRackItemBuiltIn = 1,
    kRackItemFile = 2,
    kRackItemStack = 3,
};

// Whether "Unload all instruments" unloads an instrument of this type: built-in
// instruments and stacks are never unloaded by it.
inline bool IsUnloadedByUnloadAll(int type)
{
    return type != kRackItemBuiltIn && type != kRackItemStack;
}

// Members one stack holds at most, as the engine's stacks hold them: a strip shows no
// more, and a drop loads no more onto it.
constexpr size_t kRackStackMembers = 255;

// Kinds of a channel's output.
enum : int
{
    kRackOutputPair = 0, // a pair of the host's outputs
    kRackOutputBus = 1,  // an effects bus
};

class IRackEngine
{
public:
    // False while there is no engine client or instrument list: the rack then keeps what
    // it shows.
    virtual bool IsReady() = 0;
    virtual bool IsLoading() = 0;

    // ---- Instruments (channels of the first port) -----------------------------------
    virtual tRackItem* GetChannelItem(int channel) = 0;
    virtual int GetType(tRackItem* item) = 0;
    virtual std::vector<tRackItem*> GetMembers(tRackItem* stack) = 0;
    virtual std::string GetName(tRackItem* item) = 0;
    virtual void SetName(tRackItem* item, const char* name) = 0;
    virtual std::string GetFilePath(tRackItem* item) = 0;
    // The key an unload names the instrument by (the low 32 bits of its engine handle).
    virtual uint32_t GetKey(tRackItem* item) = 0;
    // The id the slider assignments keep for a stack member.
    virtual tRackMemberKey GetMemberKey(tRackItem* item) = 0;
    // Effects of kind 0 the instrument holds on a channel of the first port: how many,
    // and which, in the instrument's order.
    virtual int CountEffects(tRackItem* item, int channel) = 0;
    virtual std::vector<tRackEffect*> GetEffects(tRackItem* item, int channel) = 0;
    // The effect's program name.
    virtual std::string GetEffectName(tRackEffect* effect) = 0;
    // The effect's dispatch, with the plug-in host's opcodes (the bank and preset requests,
    // bit 31 set, as the effect interface numbers them); the effect's answer.
    virtual intptr_t DispatchEffect(tRackEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                    void* buffer, float option) = 0;
    // The channels of the first port that hold the instrument (a bit each).
    virtual uint16_t GetChannelMask(tRackItem* item) = 0;
    // Whether the item is a live instrument of the list (an item from a drop may be gone).
    virtual bool Contains(tRackItem* item) = 0;
    virtual std::vector<tRackItem*> GetAllItems() = 0;
    virtual bool Unload(tRackItem* item) = 0;

    // ---- The first port --------------------------------------------------------------
    virtual bool HasPort() = 0;
    // The controller table the MIDI processor keeps: row r, channel c at r * 16 + c.
    virtual const uint8_t* GetControllerTable() = 0;
    virtual void SendShortMessage(uint8_t status, uint8_t data1, uint8_t data2) = 0;
    virtual void SendProgramChange(int channel, int program) = 0;
    // 255 no activity, 254 unchanged, else the activity.
    virtual uint8_t PollChannelActivity(int channel) = 0;
    virtual bool IsChannelMuted(int channel, tRackItem* stack, tRackItem* item) = 0;
    virtual bool IsChannelSoloed(int channel, tRackItem* stack, tRackItem* item) = 0;
    virtual bool IsAnySoloActive() = 0;
    virtual void SetChannelMute(bool on, int channel, tRackItem* stack, tRackItem* item) = 0;
    virtual void SetChannelSolo(bool on, int channel, tRackItem* stack, tRackItem* item) = 0;
    virtual int GetControllerDefault(int row) = 0;
    virtual bool GetStackMemberValue(tRackItem* stack, tRackItem* member, int parameter, uint32_t* value) = 0;
    virtual void SetStackMemberValue(tRackItem* stack, tRackItem* member, int parameter, uint32_t value) = 0;
    // Whether the stack's information marks member `index` as its selected one.
    virtual bool IsSelectedMember(tRackItem* stack, int index) = 0;
    // Places an instrument on a channel: stackPos -1 replaces the channel's instrument,
    // 0 joins its stack.
    virtual void AssignInstrument(tRackItem* item, int channel, int stackPos) = 0;
    virtual void RemoveFromChannel(tRackItem* item, int channel) = 0;
    // Where a channel (or a member of its stack) plays: the pair or bus index and kind.
    virtual void GetChannelOutput(int channel, tRackItem* member, int* index, int* kind) = 0;
    virtual void SetChannelOutput(int channel, tRackItem* member, int index, int kind) = 0;
    // The host's output channels and the name of a pair (from its first channel).
    virtual int GetOutputCount() = 0;
    virtual std::string GetOutputPairName(int firstChannel) = 0;
    // Effects buses offered in the output menu (twice the buses, raised to one past the
    // highest insert strip in use) and the output pair a bus plays to (-1 none).
    virtual int GetBusStripLimit() = 0;
    virtual int GetBusOutputPair(int bus) = 0;

    // ---- The built-in content library ------------------------------------------------
    // Its folder tree (null without one), and the file and in-file index of its
    // instrument n (the number the tree gives each item); false for an n it does not hold.
    virtual const CContentFolder* GetContentRoot() = 0;
    virtual bool GetContentItem(int n, std::string* path, int* index) = 0;

protected:
    ~IRackEngine() = default;
};

// One file of a load onto a channel (the instrument in it, -1 for all), and what became
// of it.
struct tRackLoad
{
    std::string path;
    int index = -1;
};
enum class RackLoadOutcome
{
    Loaded,
    NotLoaded,      // refused or missing: `reason` says why
    SameInstrument, // it holds an instrument the channel plays already (`reason` names it)
    Cancelled,      // the user stopped the load before this file
};
struct tRackLoadResult
{
    RackLoadOutcome outcome = RackLoadOutcome::NotLoaded;
    std::string reason;
};

// The editor window as the rack sees it.
class IRackHost
{
public:
    // The window the rack's requests go to (UWM_SELECT_INSTRUMENT, UWM_INSTRUMENTS_CHANGED).
    virtual CWnd* GetEditorWnd() = 0;
    virtual bool IsBusy() = 0;
    virtual int SetBusy(int busy) = 0;
    virtual int GetSelectedChannel() = 0;
    // The editor's current instrument (a member when a member is chosen), or null.
    virtual tRackItem* GetCurrentItem() = 0;
    virtual void SetModified() = 0;
    virtual bool ShowBuiltIns() = 0;
    virtual void ShowEditPage() = 0;
    virtual void ShowLoaderWnd() = 0;
    // Shows the effect's own editor in the editor window.
    virtual void ShowEffectEditor(tRackEffect* effect) = 0;
    // A channel's output changed: the status bar's level pane follows what plays where.
    virtual void UpdateLevelMasks() = 0;
    // The editor's load road onto a channel; false when nothing was loaded.
    virtual bool LoadFileOntoChannel(const char* path, int channel, int index, bool stack) = 0;
    // Instrument files onto a channel in one load, in order: the first replaces the
    // channel's instrument (joins its stack with stackFirst), the others join the stack.
    // The load shows its progress, with a Cancel for several files; `results` gets one
    // entry per file. False when the editor went away meanwhile: nothing of the rack may
    // be touched then.
    virtual bool LoadFilesOntoChannel(const std::vector<tRackLoad>& loads, int channel, bool stackFirst,
                                      std::vector<tRackLoadResult>* results) = 0;
    // The performance open dialog: true with the chosen path and instrument index.
    virtual bool RunOpenDialog(const char* startFolder, std::string* path, int* index) = 0;
    // The rule host dialog over a stack or a channel: true when closed with OK.
    virtual bool RunRulesDialog(const char* title, tRackItem* item, int channel, CWnd* strip) = 0;
    // The instance context drops of instrument lists are checked against.
    virtual uintptr_t GetInstanceTag() = 0;

protected:
    ~IRackHost() = default;
};
