// The rack's engine and editor interfaces answered by the editor window and its engine
// client: instruments are the instrument list's objects, the port is the first port.
//
// The two dialogs the strip menu opens are reached through replaceable functions: the
// performance open dialog (by default the performance manager's) and the rule host
// dialog (by default the stack rule or channel key map dialog of the first port).
#pragma once

#include <functional>
#include <string>

#include "ui/window/rack/PluginToolbar.h"
#include "ui/window/rack/RackEngine.h"

class CPluginEditorWnd;
class CLXInstrument;
class CMPort;

// One object answers all three interfaces, so a function that IRackHost and IToolbarHost declare
// with the same signature needs a single override here, and a call through either base reaches it.
// The rack side sees instruments as tRackItem handles; InstrumentOf and ItemOf convert between
// those and CLXInstrument pointers.
class CEditorRackLink : public IRackEngine, public IRackHost, public IToolbarHost
{
public:
    // (start folder, path out, instrument index out) -> chosen.
    using tOpenDialog = std::function<bool(const char* startFolder, std::string* path, int* index)>;
    // (title, stack or null for the channel, channel, strip window) -> closed with OK.
    using tRulesDialog =
        std::function<bool(const char* title, CLXInstrument* stack, int channel, CWnd* strip)>;

    // Keeps the editor pointer without owning it. Both dialog functions start out empty, and
    // calling an empty std::function throws std::bad_function_call, so code that uses them has to
    // test them first.
    explicit CEditorRackLink(CPluginEditorWnd* editor) : m_editor(editor) {}
    virtual ~CEditorRackLink() = default;

    tOpenDialog openDialog;
    tRulesDialog rulesDialog;

    // The cast changes the type and not the address, and checks nothing, so the item must have
    // come from ItemOf. Null stays null in both directions.
    static CLXInstrument* InstrumentOf(tRackItem* item) { return reinterpret_cast<CLXInstrument*>(item); }
    static tRackItem* ItemOf(CLXInstrument* instrument) { return reinterpret_cast<tRackItem*>(instrument); }

    // ---- IRackEngine ----
    bool IsReady() override;
    bool IsLoading() override;
    tRackItem* GetChannelItem(int channel) override;
    int GetType(tRackItem* item) override;
    // The vector belongs to the caller, but its elements are plain handles that do not keep the
    // instruments alive: a stored handle dangles once its instrument is destroyed.
    std::vector<tRackItem*> GetMembers(tRackItem* stack) override;
    std::string GetName(tRackItem* item) override;
    void SetName(tRackItem* item, const char* name) override;
    std::string GetFilePath(tRackItem* item) override;
    uint32_t GetKey(tRackItem* item) override;
    tRackMemberKey GetMemberKey(tRackItem* item) override;
    int CountEffects(tRackItem* item, int channel) override;
    std::vector<tRackEffect*> GetEffects(tRackItem* item, int channel) override;
    std::string GetEffectName(tRackEffect* effect) override;
    intptr_t DispatchEffect(tRackEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* buffer,
                            float option) override;
    uint16_t GetChannelMask(tRackItem* item) override;
    bool Contains(tRackItem* item) override;
    std::vector<tRackItem*> GetAllItems() override;
    bool Unload(tRackItem* item) override;
    bool HasPort() override;
    const uint8_t* GetControllerTable() override;
    // In MIDI the status byte has its top bit set and the data bytes run from 0 to 127, although
    // uint8_t would let larger values through. For example, status 0x93 is a note on for the
    // fourth channel.
    void SendShortMessage(uint8_t status, uint8_t data1, uint8_t data2) override;
    void SendProgramChange(int channel, int program) override;
    uint8_t PollChannelActivity(int channel) override;
    bool IsChannelMuted(int channel, tRackItem* stack, tRackItem* item) override;
    bool IsChannelSoloed(int channel, tRackItem* stack, tRackItem* item) override;
    bool IsAnySoloActive() override;
    void SetChannelMute(bool on, int channel, tRackItem* stack, tRackItem* item) override;
    void SetChannelSolo(bool on, int channel, tRackItem* stack, tRackItem* item) override;
    int GetControllerDefault(int row) override;
    bool GetStackMemberValue(tRackItem* stack, tRackItem* member, int parameter, uint32_t* value) override;
    void SetStackMemberValue(tRackItem* stack, tRackItem* member, int parameter, uint32_t value) override;
    bool IsSelectedMember(tRackItem* stack, int index) override;
    void AssignInstrument(tRackItem* item, int channel, int stackPos) override;
    void RemoveFromChannel(tRackItem* item, int channel) override;
    // Both results come back through the pointers. SetChannelOutput takes index and kind in the
    // same order, so a pair read here can be passed back as it stands.
    void GetChannelOutput(int channel, tRackItem* member, int* index, int* kind) override;
    void SetChannelOutput(int channel, tRackItem* member, int index, int kind) override;
    int GetOutputCount() override;
    std::string GetOutputPairName(int firstChannel) override;
    int GetBusStripLimit() override;
    int GetBusOutputPair(int bus) override;
    const CContentFolder* GetContentRoot() override;
    bool GetContentItem(int n, std::string* path, int* index) override;

    // ---- IRackHost ----
    CWnd* GetEditorWnd() override;
    bool IsBusy() override;
    int SetBusy(int busy) override;
    int GetSelectedChannel() override;
    tRackItem* GetCurrentItem() override;
    void SetModified() override;
    bool ShowBuiltIns() override;
    void ShowEditPage() override;
    void ShowLoaderWnd() override;
    void ShowEffectEditor(tRackEffect* effect) override;
    void UpdateLevelMasks() override;
    bool LoadFileOntoChannel(const char* path, int channel, int index, bool stack) override;
    bool LoadFilesOntoChannel(const std::vector<tRackLoad>& loads, int channel, bool stackFirst,
                              std::vector<tRackLoadResult>* results) override;
    bool RunOpenDialog(const char* startFolder, std::string* path, int* index) override;
    // The item is a handle while rulesDialog expects a CLXInstrument, with null standing for the
    // channel; InstrumentOf bridges the two and keeps null as null.
    bool RunRulesDialog(const char* title, tRackItem* item, int channel, CWnd* strip) override;
    uintptr_t GetInstanceTag() override;

    // ---- IToolbarHost (beyond what IRackHost shares) ----
    int GetView() override;
    void ShowView(int view, POINT screen) override;
    void SavePreset() override;
    void ShowPresetsWnd() override;
    void ExportPerformance() override;
    void ResetSampler() override;
    void ResetMidiControllers() override;
    void ResetSliderAssignments() override;
    void ForgetOpenEffect() override;
    void SetPresetNames(const char* name, const char* bank) override;
    // The flag picks the list, and LoadPreset takes the same flag, so an index has to be used with
    // the flag of the list it was taken from.
    std::vector<tToolbarPreset> ListPresets(bool factory) override;
    PresetLoad LoadPreset(int index, bool factory) override;
    bool DeletePreset(int index) override;

private:
    // No field holds the port, so it is looked up on request and not cached in the link.
    CMPort* Port() const;

    // Not owned: the defaulted destructor leaves it alone, so the editor must outlive any use of
    // the link.
    CPluginEditorWnd* m_editor;
};
