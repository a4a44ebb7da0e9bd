// An engine and an editor window of the rack tests' own: channels holding instruments and
// stacks, solo and mute per channel and member, a controller table, outputs, and a record
// of everything the rack sends, loads, assigns and asks the editor for.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/services/content/ContentTree.h"
#include "engine/services/fxhost/QfxInterface.h"
#include "platform/vst2/VstAbi.h"
#include "platform/mfc/Mfc.h"
#include "ui/window/rack/RackEngine.h"
#include "ui/toolkit/ToolkitMessages.h"

// An effect an instrument holds: banks, each with its presets, and what it was asked.
struct tFakeRackEffect
{
    // Opens each line this effect adds to effectCalls and to the window's log, so tests with two
    // effects need two names to tell them apart.
    std::string name;
    bool fails = false; // every request fails
    std::vector<std::string> banks;
    // Needs a list for each entry of banks: DispatchEffect checks a bank index against banks alone
    // and then indexes here with it.
    std::vector<std::vector<std::string>> presets; // by bank
    int currentBank = 0;
    int currentProgram = 0;
};

// The rack only carries the pointer and hands it back, so a cast serves as the handle.
// GetEffectName, DispatchEffect and ShowEffectEditor cast it back; a pointer to anything but a
// tFakeRackEffect must not reach them.
inline tRackEffect* EffectItemOf(tFakeRackEffect* effect)
{
    return reinterpret_cast<tRackEffect*>(effect);
}

// One struct stands for files and stacks alike, told apart by type. The pointers in fx and members
// are borrowed: the engine's effectStore and instruments own what they point to.
struct tFakeInstrument
{
    std::string name;
    int type = kRackItemFile;
    std::string path;
    uint32_t key = 0;
    tRackMemberKey memberKey{};
    // A bare number that CountEffects adds to the size of fx, so a test can ask for a count
    // without building effects.
    int effects = 0;
    std::vector<tFakeRackEffect*> fx;      // the effects the menu lists
    std::vector<tFakeInstrument*> members; // a stack's
    // Indexed directly by the parameter of GetStackMemberValue and SetStackMemberValue, so a
    // parameter must be 0 to 7.
    uint32_t memberValues[8] = {0, 100, 64, 64, 0, 64, 0, 0};
};

// A null pointer stays null through the cast, which is how an empty channel reaches the rack as a
// null item.
inline tRackItem* ItemOf(tFakeInstrument* instrument)
{
    return reinterpret_cast<tRackItem*>(instrument);
}
inline tFakeInstrument* FakeOf(tRackItem* item)
{
    return reinterpret_cast<tFakeInstrument*>(item);
}

class CFakeRackEngine : public IRackEngine
{
public:
    // The table has no initializer of its own; without this fill its bytes would be indeterminate
    // until a test wrote them.
    CFakeRackEngine() { std::fill(std::begin(table), std::end(table), uint8_t{0}); }

    // Creates the instrument but puts it on no channel; Put does that. The returned pointer stays
    // good while more are added, since the vector holds unique_ptrs and growing it moves those,
    // not the instruments.
    tFakeInstrument* Add(const std::string& name, int type = kRackItemFile, const std::string& path = "")
    {
        auto made = std::make_unique<tFakeInstrument>();
        made->name = name;
        made->type = type;
        made->path = path;
        // Both keys come from the count before this instrument is stored: the first gets key 0x100
        // and member key byte 1, the second 0x101 and 2.
        made->key = static_cast<uint32_t>(0x100 + instruments.size());
        made->memberKey[0] = static_cast<uint8_t>(instruments.size() + 1);
        instruments.push_back(std::move(made));
        return instruments.back().get();
    }
    // Members go through Add too, so they are instruments in their own right: Contains finds them
    // and GetAllItems lists them after their stack. A stack made first, with two members, has key
    // 0x100 and its members 0x101 and 0x102.
    tFakeInstrument* AddStack(const std::string& name, const std::vector<std::string>& memberNames)
    {
        tFakeInstrument* stack = Add(name, kRackItemStack);
        for (const std::string& m : memberNames)
            stack->members.push_back(Add(m));
        return stack;
    }
    // The store owns the effect and the instrument only points to it. The instrument's effects
    // number stays as it is, because CountEffects already adds the size of fx.
    tFakeRackEffect* AddEffect(tFakeInstrument* instrument, const std::string& name)
    {
        effectStore.push_back(std::make_unique<tFakeRackEffect>());
        effectStore.back()->name = name;
        instrument->fx.push_back(effectStore.back().get());
        return effectStore.back().get();
    }
    // The channel is an index from 0 to 15 and is not checked. Putting one instrument on several
    // channels is allowed and shows as several bits in GetChannelMask; null empties the channel.
    void Put(int channel, tFakeInstrument* instrument) { channels[channel] = instrument; }
    // Takes the instrument off the channels and marks it, but does not destroy it, so pointers a
    // test still holds can be read. Only this one is marked: a stack's members remain listed.
    void Unload(tFakeInstrument* instrument)
    {
        // Bound by reference so that the assignment clears the slot itself, and run to the end
        // because one instrument may sit on several channels.
        for (tFakeInstrument*& c : channels) {
            if (c == instrument)
                c = nullptr;
        }
        unloaded.insert(instrument);
    }

    // ---- IRackEngine ----
    bool IsReady() override { return true; }
    bool IsLoading() override { return loading; }
    tRackItem* GetChannelItem(int channel) override { return ItemOf(channels[channel]); }
    int GetType(tRackItem* item) override { return FakeOf(item)->type; }
    std::vector<tRackItem*> GetMembers(tRackItem* stack) override
    {
        std::vector<tRackItem*> members;
        for (tFakeInstrument* m : FakeOf(stack)->members)
            members.push_back(ItemOf(m));
        return members;
    }
    std::string GetName(tRackItem* item) override { return FakeOf(item)->name; }
    void SetName(tRackItem* item, const char* name) override { FakeOf(item)->name = name; }
    std::string GetFilePath(tRackItem* item) override { return FakeOf(item)->path; }
    uint32_t GetKey(tRackItem* item) override { return FakeOf(item)->key; }
    tRackMemberKey GetMemberKey(tRackItem* item) override { return FakeOf(item)->memberKey; }
    int CountEffects(tRackItem* item, int) override
    {
        return FakeOf(item)->effects + static_cast<int>(FakeOf(item)->fx.size());
    }
    // Lists only the effects in fx. With effects at 2 and one entry in fx, CountEffects says 3
    // while this returns one.
    std::vector<tRackEffect*> GetEffects(tRackItem* item, int) override
    {
        std::vector<tRackEffect*> out;
        for (tFakeRackEffect* e : FakeOf(item)->fx)
            out.push_back(EffectItemOf(e));
        return out;
    }
    std::string GetEffectName(tRackEffect* effect) override
    {
        return reinterpret_cast<tFakeRackEffect*>(effect)->name;
    }
    // Answers 0 for success and 1 for refusal, with the data written to buffer; effGetProgram is
    // the exception and returns its value directly. For the bank and preset requests index is the
    // bank and value the preset.
    intptr_t DispatchEffect(tRackEffect* item, int32_t opcode, int32_t index, intptr_t value, void* buffer,
                            float option) override
    {
        tFakeRackEffect& e = *reinterpret_cast<tFakeRackEffect*>(item);
        // Tested before the opcode, so a failing effect writes nothing to the buffer and its bank
        // and preset choices leave no trace in effectCalls.
        if (e.fails)
            return 1;
        // Writes a 32-bit integer whatever the width of size_t, so the caller's buffer needs four
        // bytes; memcpy asks no alignment of it.
        const auto word = [buffer](size_t n) {
            const auto v = static_cast<int32_t>(n);
            std::memcpy(buffer, &v, sizeof(v));
            return 0;
        };
        // The float option carries the size of the caller's buffer in bytes. "Hall" with an option
        // of 64 copies five bytes, the terminator among them.
        const auto text = [buffer, option](const std::string& t) {
            const auto room = static_cast<size_t>(option);
            std::memcpy(buffer, t.c_str(), std::min(room, t.size() + 1));
            return 0;
        };
        // Guards the name and count requests that index banks or presets. The select requests do
        // not use it and record whatever bank they are given.
        const bool bankOk = index >= 0 && static_cast<size_t>(index) < e.banks.size();
        switch (opcode) {
        case kQfxOpBankCount:
            return word(e.banks.size());
        case kQfxOpCurrentBank:
            return word(static_cast<size_t>(e.currentBank));
        case kQfxOpBankName:
            return bankOk ? text(e.banks[static_cast<size_t>(index)]) : 1;
        case kQfxOpPresetCount:
            return bankOk ? word(e.presets[static_cast<size_t>(index)].size()) : 1;
        case kQfxOpPresetName:
            return bankOk && value >= 0 &&
                           static_cast<size_t>(value) < e.presets[static_cast<size_t>(index)].size()
                       ? text(e.presets[static_cast<size_t>(index)][static_cast<size_t>(value)])
                       : 1;
        case effGetProgram:
            return e.currentProgram;
        // A choice is recorded but not carried out: currentBank and currentProgram keep their
        // values, so a test that wants the new choice reported back must set them itself.
        case kQfxOpSelectBank:
            effectCalls.push_back(e.name + ": bank " + std::to_string(index));
            return 0;
        case kQfxOpSelectBankPreset:
            effectCalls.push_back(e.name + ": bank " + std::to_string(index) + " preset " +
                                  std::to_string(value));
            return 0;
        // Other requests count as successful though the buffer is left untouched.
        default:
            return 0;
        }
    }
    // Bit c stands for channel c: an instrument on channels 0 and 3 gives 0x0009, one on no
    // channel gives 0.
    uint16_t GetChannelMask(tRackItem* item) override
    {
        uint16_t mask = 0;
        for (int c = 0; c < 16; ++c) {
            if (channels[c] == FakeOf(item))
                mask = static_cast<uint16_t>(mask | (1u << c));
        }
        return mask;
    }
    // Compares addresses and never reads through item, so a pointer this engine did not make, or
    // null, simply gives false.
    bool Contains(tRackItem* item) override
    {
        for (const auto& i : instruments) {
            if (ItemOf(i.get()) == item)
                return unloaded.count(i.get()) == 0;
        }
        return false;
    }
    std::vector<tRackItem*> GetAllItems() override
    {
        std::vector<tRackItem*> all;
        for (const auto& i : instruments) {
            if (unloaded.count(i.get()) == 0)
                all.push_back(ItemOf(i.get()));
        }
        return all;
    }
    // FakeOf does more than convert here: its type picks the overload that does the work, where
    // passing item itself would call this method again without end.
    bool Unload(tRackItem* item) override
    {
        Unload(FakeOf(item));
        return true;
    }
    bool HasPort() override { return true; }
    const uint8_t* GetControllerTable() override { return table; }
    // The status is written in hex and the data in decimal: 0xB0, 7, 100 becomes "B0 7 100".
    // Program changes and member values go to the same list, so a test can check their order among
    // each other.
    void SendShortMessage(uint8_t status, uint8_t data1, uint8_t data2) override
    {
        sent.push_back(Hex(status) + " " + std::to_string(data1) + " " + std::to_string(data2));
    }
    void SendProgramChange(int channel, int program) override
    {
        sent.push_back("program " + std::to_string(channel) + " " + std::to_string(program));
    }
    // Polling does not reset the value; a channel reports the same number until the test changes
    // it.
    uint8_t PollChannelActivity(int channel) override { return activity[channel]; }
    // Channel, stack and item must all match those the mute was set with, so muting a stack's
    // member leaves the channel's own entry alone.
    bool IsChannelMuted(int channel, tRackItem* stack, tRackItem* item) override
    {
        return muted.count(Slot(channel, stack, item)) != 0;
    }
    bool IsChannelSoloed(int channel, tRackItem* stack, tRackItem* item) override
    {
        return soloed.count(Slot(channel, stack, item)) != 0;
    }
    // otherSolo lets a test claim a solo that no slot of the rack accounts for.
    bool IsAnySoloActive() override { return !soloed.empty() || otherSolo; }
    void SetChannelMute(bool on, int channel, tRackItem* stack, tRackItem* item) override
    {
        // The casts to void give both branches one type, as insert and erase return different
        // ones. Setting a mute twice keeps one entry, and clearing one that is not set does
        // nothing.
        on ? (void)muted.insert(Slot(channel, stack, item)) : (void)muted.erase(Slot(channel, stack, item));
    }
    void SetChannelSolo(bool on, int channel, tRackItem* stack, tRackItem* item) override
    {
        on ? (void)soloed.insert(Slot(channel, stack, item)) : (void)soloed.erase(Slot(channel, stack, item));
    }
    int GetControllerDefault(int row) override { return row == 7 ? 127 : 64; }
    // The stack is ignored, so a member that sits in two stacks has the same values in both.
    bool GetStackMemberValue(tRackItem*, tRackItem* member, int parameter, uint32_t* value) override
    {
        *value = FakeOf(member)->memberValues[parameter];
        return true;
    }
    void SetStackMemberValue(tRackItem*, tRackItem* member, int parameter, uint32_t value) override
    {
        FakeOf(member)->memberValues[parameter] = value;
        sent.push_back("member " + FakeOf(member)->name + " " + std::to_string(parameter) + " " +
                       std::to_string(value));
    }
    // The initial selectedMember of -1 matches no member index, so nothing is selected until a
    // test sets it.
    bool IsSelectedMember(tRackItem*, int index) override { return index == selectedMember; }
    // Only notes the request, as in "Piano -> 3 1" for channel 3 and stack position 1; the
    // channels array does not change.
    void AssignInstrument(tRackItem* item, int channel, int stackPos) override
    {
        assigned.push_back(FakeOf(item)->name + " -> " + std::to_string(channel) + " " +
                           std::to_string(stackPos));
    }
    // Another instrument on the channel is left there. The removed one is not marked as unloaded,
    // so Contains still finds it.
    void RemoveFromChannel(tRackItem* item, int channel) override
    {
        if (channels[channel] == FakeOf(item))
            channels[channel] = nullptr;
    }
    // A channel or member with no output set reports index 0 of kind kRackOutputPair. The stack
    // part of the key is null here as in SetChannelOutput; the two must build it alike or a stored
    // output would not be found.
    void GetChannelOutput(int channel, tRackItem* member, int* index, int* kind) override
    {
        const auto it = outputs.find(Slot(channel, nullptr, member));
        *index = it != outputs.end() ? it->second.first : 0;
        *kind = it != outputs.end() ? it->second.second : kRackOutputPair;
    }
    void SetChannelOutput(int channel, tRackItem* member, int index, int kind) override
    {
        outputs[Slot(channel, nullptr, member)] = {index, kind};
    }
    int GetOutputCount() override { return 4; }
    // Channels count from 0 but are shown from 1: 0 gives "Host 1/2" and 2 gives "Host 3/4".
    std::string GetOutputPairName(int firstChannel) override
    {
        return "Host " + std::to_string(firstChannel + 1) + "/" + std::to_string(firstChannel + 2);
    }
    int GetBusStripLimit() override { return 2; }
    int GetBusOutputPair(int) override { return 1; }
    const CContentFolder* GetContentRoot() override { return &content; }
    // For a number not in contentFiles, path and index are left as the caller had them.
    bool GetContentItem(int n, std::string* path, int* index) override
    {
        const auto it = contentFiles.find(n);
        if (it == contentFiles.end())
            return false;
        *path = it->second.first;
        *index = it->second.second;
        return true;
    }

    static std::string Hex(uint8_t value)
    {
        char text[4];
        std::snprintf(text, sizeof(text), "%02X", value);
        return text;
    }

    // Nothing is taken out of here, even on unload, which keeps the raw pointers in channels,
    // members and unloaded valid for the engine's lifetime.
    std::vector<std::unique_ptr<tFakeInstrument>> instruments;
    std::set<tFakeInstrument*> unloaded;
    tFakeInstrument* channels[16] = {};
    uint8_t table[128 * 16];
    uint8_t activity[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    bool loading = false;
    bool otherSolo = false;
    int selectedMember = -1;
    std::vector<std::string> sent;
    std::vector<std::string> assigned;
    // The bank and preset choices the effects were sent.
    std::vector<std::string> effectCalls;
    std::vector<std::unique_ptr<tFakeRackEffect>> effectStore;
    // The built-in content: a tree, and the file and index of each numbered item.
    CContentFolder content;
    std::map<int, std::pair<std::string, int>> contentFiles;

private:
    using tSlot = std::tuple<int, tRackItem*, tRackItem*>;
    // The one place where the key's order is set. Mutes and solos include the stack; outputs pass
    // null for it.
    static tSlot Slot(int channel, tRackItem* stack, tRackItem* item) { return {channel, stack, item}; }
    std::set<tSlot> muted;
    std::set<tSlot> soloed;
    std::map<tSlot, std::pair<int, int>> outputs;
};

// The editor window's side: a real window that records the rack's requests and answers
// the selection as the editor does (the channel's instrument, or the chosen member).
class CFakeRackHost : public CWnd, public IRackHost
{
public:
    // The engine is borrowed and must outlive the window, which asks it for the channel's item on
    // each UWM_SELECT_INSTRUMENT.
    explicit CFakeRackHost(CFakeRackEngine* engine) : m_engine(engine) {}

    CWnd* GetEditorWnd() override { return this; }
    bool IsBusy() override { return busy != 0; }
    // Hands back the previous value, so a caller can restore it and nested busy spans end in the
    // state they began with.
    int SetBusy(int value) override { return std::exchange(busy, value); }
    int GetSelectedChannel() override { return selectedChannel; }
    tRackItem* GetCurrentItem() override { return current; }
    void SetModified() override { modified = true; }
    bool ShowBuiltIns() override { return true; }
    void ShowEditPage() override { log.push_back("edit page"); }
    void ShowLoaderWnd() override { log.push_back("loader window"); }
    void ShowEffectEditor(tRackEffect* effect) override
    {
        log.push_back("effect editor " + reinterpret_cast<tFakeRackEffect*>(effect)->name);
    }
    void UpdateLevelMasks() override { log.push_back("level masks"); }
    // Nothing reaches the engine's channels; the call is logged and loadAnswer returned. A test
    // that needs the instrument to appear must Put it itself.
    bool LoadFileOntoChannel(const char* path, int channel, int index, bool stack) override
    {
        log.push_back(std::string("load ") + path + " ch" + std::to_string(channel) + " index " +
                      std::to_string(index) + (stack ? " stack" : " replace"));
        return loadAnswer;
    }
    // Each file logged as the one-file road logs it, with the answer given to all.
    bool LoadFilesOntoChannel(const std::vector<tRackLoad>& loads, int channel, bool stackFirst,
                              std::vector<tRackLoadResult>* results) override
    {
        // Cleared first, so that results ends with one entry per load in the same order.
        results->clear();
        for (size_t i = 0; i < loads.size(); ++i) {
            // Only the first file can replace what is on the channel: three files with stackFirst
            // false are logged as replace, stack, stack.
            log.push_back("load " + loads[i].path + " ch" + std::to_string(channel) + " index " +
                          std::to_string(loads[i].index) + (i > 0 || stackFirst ? " stack" : " replace"));
            results->push_back({loadAnswer ? RackLoadOutcome::Loaded : RackLoadOutcome::NotLoaded,
                                loadAnswer ? "" : "it is not an instrument file, or it is damaged"});
        }
        // Stays true even when each file was refused; the outcome of a file is read from results.
        return true;
    }
    // An empty dialogPath plays a cancelled dialog: the opening is still logged, but path and
    // index are not written.
    bool RunOpenDialog(const char* startFolder, std::string* path, int* index) override
    {
        log.push_back(std::string("open dialog in '") + startFolder + "'");
        if (dialogPath.empty())
            return false;
        *path = dialogPath;
        *index = dialogIndex;
        return true;
    }
    bool RunRulesDialog(const char* title, tRackItem*, int channel, CWnd*) override
    {
        log.push_back(std::string(title) + " ch" + std::to_string(channel));
        return true;
    }
    uintptr_t GetInstanceTag() override { return 0xC0FFEE; }

    int busy = 0;
    int selectedChannel = 0;
    tRackItem* current = nullptr;
    bool modified = false;
    bool loadAnswer = true;
    std::string dialogPath;
    int dialogIndex = -1;
    std::vector<std::string> log;
    // UWM_SELECT_INSTRUMENT as received: (instrument, lParam).
    std::vector<std::pair<tRackItem*, LPARAM>> selects;
    int instrumentsChanged = 0;

protected:
    // The low four bits of lParam are the channel, so 0x13 selects channel 3, while selects keeps
    // the whole value. A null wParam falls back to the channel's own item, which leaves current
    // null if the channel is empty.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == UWM_SELECT_INSTRUMENT) {
            selects.emplace_back(reinterpret_cast<tRackItem*>(wParam), lParam);
            selectedChannel = static_cast<int>(lParam & 15);
            tRackItem* onChannel = m_engine->GetChannelItem(selectedChannel);
            current = wParam != 0 ? reinterpret_cast<tRackItem*>(wParam) : onChannel;
            return 0;
        }
        if (message == UWM_INSTRUMENTS_CHANGED) {
            ++instrumentsChanged;
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }

private:
    CFakeRackEngine* m_engine;
};
