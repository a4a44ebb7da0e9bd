// The host entries of the library: the exported open, close and routine-table entries
// and the routines themselves. Each routine checks its arguments, calls the group or
// the process and turns anything thrown into a result code.
#include "platform/rtas/PlugInHost.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/rtas/EffectGroup.h"
#include "platform/rtas/PlugInProcess.h"

// A process as the host holds it: the process, its render side and the output pointers
// of one render, sized when the process is made so that rendering allocates nothing.
struct tPlugInProcess
{
    // Owned by this record and deleted with it in DeleteProcess.
    CEffectProcess* process = nullptr;
    // The same object as process seen through its render class, so it is never deleted separately;
    // null when the process is of another class.
    CEffectProcessRTAS* render = nullptr;
    // One entry more than the process has outputs, for the closing null pointer.
    std::vector<float*> outputs;
};

namespace {

// Text too long for the field is cut, and the result still ends in a zero byte.
void CopyText(char* dst, size_t size, const std::string& text)
{
    snprintf(dst, size, "%s", text.c_str());
}

// Runs one routine body; an error thrown by the library or the plug-in becomes its code.
template <typename Body> ComponentResult Guarded(Body body)
{
    // No exception may leave a routine, since the host calls it through a plain function pointer.
    // The library's own exception carries its code; the last handler catches whatever the first
    // two do not.
    try {
        return body();
    } catch (const CPlugInException& e) {
        return e.GetCode();
    } catch (const std::bad_alloc&) {
        return kPlugInErrNoMemory;
    } catch (...) {
        return kPlugInErrException;
    }
}

// A missing group is reported before a bad argument. The record is reset before it is filled, so
// the host sees no leftovers of an earlier call.
ComponentResult __cdecl GetGroupInfo(tPlugInGroupInfo* info)
{
    CEffectGroup* group = CEffectGroup::GetActiveGroup();
    if (group == nullptr)
        return kPlugInErrNoGroup;
    if (info == nullptr)
        return kPlugInErrBadParam;
    *info = tPlugInGroupInfo{};
    CopyText(info->fGroupNames, sizeof(info->fGroupNames), group->GetGroupNames());
    CopyText(info->fManufacturerNames, sizeof(info->fManufacturerNames), group->GetManufacturerNames());
    info->fManufacturerId = group->GetManufacturerId();
    info->fSetupValue = group->GetSetupValue();
    info->fTypeCount = group->GetNumTypes();
    return kPlugInNoErr;
}

ComponentResult __cdecl GetTypeInfo(int32_t index, tPlugInTypeInfo* info)
{
    CEffectGroup* group = CEffectGroup::GetActiveGroup();
    if (group == nullptr)
        return kPlugInErrNoGroup;
    const CEffectType* type = group->GetType(index);
    if (type == nullptr || info == nullptr)
        return kPlugInErrBadParam;
    *info = tPlugInTypeInfo{};
    info->fTypeId = type->GetTypeId();
    info->fProductId = type->GetProductId();
    info->fCategory = type->GetCategory();
    info->fVersion = type->GetVersion();
    info->fInputFormat = type->GetInputFormat();
    info->fOutputFormat = type->GetOutputFormat();
    // Settings beyond kPlugInMaxTypeSettings are dropped; the count started at zero with the reset
    // above and doubles as the write position.
    for (int32_t setting : type->GetSettings())
        if (info->fSettingCount < kPlugInMaxTypeSettings)
            info->fSettings[info->fSettingCount++] = setting;
    CopyText(info->fNames, sizeof(info->fNames), type->GetNames());
    return kPlugInNoErr;
}

// Makes a process in a fixed order: factory, type and host figures, stem formats, EffectInit, then
// the output pointer array. The host's reference is set only after every step has succeeded, so on
// failure it stays null and nothing is left to delete.
ComponentResult __cdecl NewProcess(int32_t typeIndex, double sampleRate, int32_t blockSize,
                                   PlugInProcessRef* out)
{
    if (out == nullptr)
        return kPlugInErrBadParam;
    *out = nullptr;
    CEffectGroup* group = CEffectGroup::GetActiveGroup();
    if (group == nullptr)
        return kPlugInErrNoGroup;
    const CEffectType* type = group->GetType(typeIndex);
    // Written as a negated comparison so that a NaN sample rate is refused along with zero and
    // negative ones.
    if (type == nullptr || !(sampleRate > 0.0) || blockSize < 1)
        return kPlugInErrBadParam;
    // This allocation lies outside Guarded, so it reports failure by null and not by throwing.
    tPlugInProcess* ref = new (std::nothrow) tPlugInProcess;
    if (ref == nullptr)
        return kPlugInErrNoMemory;
    const ComponentResult result = Guarded([&]() -> ComponentResult {
        ref->process = type->CreateProcess();
        if (ref->process == nullptr)
            return kPlugInErrNoMemory;
        // Done once here, so that rendering and metering need only a null check and no cast per
        // call.
        ref->render = dynamic_cast<CEffectProcessRTAS*>(ref->process);
        // Type, sample rate, block size and stem formats are set before EffectInit, so that
        // initialisation can rely on them.
        ref->process->SetType(type);
        ref->process->SetHostFigures(sampleRate, blockSize);
        ref->process->SetStemFormats(type->GetInputFormat(), type->GetOutputFormat());
        const ComponentResult init = ref->process->EffectInit();
        if (init != kPlugInNoErr)
            return init;
        // An EffectInit that returns no error is not enough; the process must also report itself
        // as initialised.
        if (!ref->process->IsInitialized())
            return kPlugInErrNotInitialized;
        // Sized only after EffectInit, when the output count is read. With 2 outputs this makes 3
        // entries, the last for the closing null.
        ref->outputs.assign(size_t(ref->process->GetNumOutputs()) + 1, nullptr);
        return kPlugInNoErr;
    });
    // Undoes a partial creation. The process is still null if the factory gave none or threw, and
    // deleting null does nothing.
    if (result != kPlugInNoErr) {
        Guarded([&]() -> ComponentResult {
            delete ref->process;
            return kPlugInNoErr;
        });
        delete ref;
        return result;
    }
    *out = ref;
    return kPlugInNoErr;
}

// Takes null as nothing to do. The process goes first, then the record that holds it, after which
// the reference is no longer valid.
void __cdecl DeleteProcess(PlugInProcessRef ref)
{
    if (ref == nullptr)
        return;
    Guarded([&]() -> ComponentResult {
        delete ref->process;
        return kPlugInNoErr;
    });
    delete ref;
}

ComponentResult __cdecl GetProcessInfo(PlugInProcessRef ref, tPlugInProcessInfo* info)
{
    if (ref == nullptr || info == nullptr)
        return kPlugInErrBadParam;
    const CEffectProcess* p = ref->process;
    // A process without MIDI support gives null here and so reports 0 nodes.
    const CEffectProcessMIDI* midi = dynamic_cast<const CEffectProcessMIDI*>(p);
    *info = tPlugInProcessInfo{};
    info->fInputs = p->GetNumInputs();
    info->fMainOutputs = p->GetMainOutputChannels();
    info->fOutputs = p->GetNumOutputs();
    info->fAuxStems = p->GetNumAuxStems();
    info->fControls = p->GetNumControls();
    info->fChunks = p->GetNumChunks();
    info->fMidiNodes = midi ? midi->GetNumMidiNodes() : 0;
    info->fMasterBypassIndex = p->GetMasterBypassControlIndex();
    info->fProcessingMode = p->GetProcessingMode();
    return kPlugInNoErr;
}

ComponentResult __cdecl GetStemInfo(PlugInProcessRef ref, int32_t index, tPlugInStemInfo* info)
{
    if (ref == nullptr || info == nullptr)
        return kPlugInErrBadParam;
    std::string name;
    *info = tPlugInStemInfo{};
    // The channel is written straight into the record, the name by way of a string that is then
    // cut to the field. A refused index leaves no name in the record.
    if (!ref->process->GetAuxStem(index, &info->fChannel, &name))
        return kPlugInErrBadParam;
    CopyText(info->fName, sizeof(info->fName), name);
    return kPlugInNoErr;
}

ComponentResult __cdecl GetControlInfo(PlugInProcessRef ref, int32_t index, tPlugInControlInfo* info)
{
    // A null reference and an index without a control both end as a null control, so one test
    // covers them.
    const CPlugInControl* control = ref ? ref->process->GetControl(index) : nullptr;
    if (control == nullptr || info == nullptr)
        return kPlugInErrBadParam;
    *info = tPlugInControlInfo{};
    CopyText(info->fName, sizeof(info->fName), control->GetName());
    info->fMinimum = control->GetMinimum();
    info->fMaximum = control->GetMaximum();
    info->fDefault = control->GetDefault();
    info->fValue = control->GetValue();
    info->fAutomatable = control->IsAutomatable() ? 1 : 0;
    return kPlugInNoErr;
}

ComponentResult __cdecl SetControlValue(PlugInProcessRef ref, int32_t index, double value)
{
    if (ref == nullptr)
        return kPlugInErrBadParam;
    // Index and value are not checked here; the process judges them and its result code goes back
    // unchanged.
    return Guarded([&]() -> ComponentResult { return ref->process->SetControlValue(index, value); });
}

// Finds a node for the two MIDI routines. A null reference and a process without MIDI support both
// give null, so callers need only one check.
CBufferedMidiNode* Node(PlugInProcessRef ref, int32_t index)
{
    const CEffectProcessMIDI* midi = ref ? dynamic_cast<const CEffectProcessMIDI*>(ref->process) : nullptr;
    return midi ? midi->GetMidiNode(index) : nullptr;
}

ComponentResult __cdecl GetMidiNodeInfo(PlugInProcessRef ref, int32_t index, tPlugInMidiNodeInfo* info)
{
    const CBufferedMidiNode* node = Node(ref, index);
    if (node == nullptr || info == nullptr)
        return kPlugInErrBadParam;
    *info = tPlugInMidiNodeInfo{};
    CopyText(info->fName, sizeof(info->fName), node->GetName());
    info->fCapacity = node->GetCapacity();
    info->fOther = node->IsOther() ? 1 : 0;
    info->fChannelMask = node->GetChannelMask();
    return kPlugInNoErr;
}

// Copies the three bytes into an event of its own, so the host's buffer need not outlive the call.
// data3 must point to at least three bytes, also for shorter messages.
ComponentResult __cdecl PostMidi(PlugInProcessRef ref, int32_t index, uint64_t sampleTime,
                                 const uint8_t* data3)
{
    CBufferedMidiNode* node = Node(ref, index);
    if (node == nullptr || data3 == nullptr)
        return kPlugInErrBadParam;
    tPlugInTimedMidi event = {};
    event.fSampleTime = sampleTime;
    memcpy(event.fData, data3, sizeof(event.fData));
    // A full node buffer is reported as kPlugInErrNoMemory; the event is not queued, and the host
    // may post it again after a render has drained the node.
    return node->Post(event) ? kPlugInNoErr : kPlugInErrNoMemory;
}

// Renders one block through the pointer array made in NewProcess. The host must pass at least as
// many output pointers as the process had outputs at creation; the input pointers go through
// unchecked.
ComponentResult __cdecl Render(PlugInProcessRef ref, float** inputs, float** outputs, int32_t frames)
{
    if (ref == nullptr || ref->render == nullptr || outputs == nullptr)
        return kPlugInErrBadParam;
    // The block size given at creation is the upper limit; shorter blocks are accepted.
    if (frames < 1 || frames > ref->process->GetBlockSize())
        return kPlugInErrBadParam;
    // The process sees one pointer per output channel and a null after the last.
    const size_t count = ref->outputs.size() - 1;
    for (size_t i = 0; i < count; ++i)
        ref->outputs[i] = outputs[i];
    // Written at every render because the process receives the array in writable form.
    ref->outputs[count] = nullptr;
    const ComponentResult result = Guarded([&]() -> ComponentResult {
        ref->render->RenderAudio(inputs, ref->outputs.data(), frames);
        return kPlugInNoErr;
    });
    // The window moves on even when RenderAudio threw, so a failed block does not leave the
    // process's timeline behind by its frames.
    ref->render->AdvanceWindow(frames);
    return result;
}

ComponentResult __cdecl GetMeter(PlugInProcessRef ref, int32_t channel, int32_t* value)
{
    // Channels count from 1 here, so 0 is refused; the upper end is left to the process.
    if (ref == nullptr || ref->render == nullptr || value == nullptr || channel < 1)
        return kPlugInErrBadParam;
    return Guarded([&]() -> ComponentResult {
        *value = ref->render->GetMeterValue(channel);
        return kPlugInNoErr;
    });
}

// The answer is cleared first, so a handler that throws leaves the key marked as not taken.
ComponentResult __cdecl KeyEvent(PlugInProcessRef ref, const tPlugInKeyEvent* event, int32_t* taken)
{
    if (ref == nullptr || event == nullptr || taken == nullptr)
        return kPlugInErrBadParam;
    *taken = 0;
    return Guarded([&]() -> ComponentResult {
        *taken = ref->process->HandleKeystroke(event);
        return kPlugInNoErr;
    });
}

ComponentResult __cdecl Idle(PlugInProcessRef ref)
{
    if (ref == nullptr)
        return kPlugInErrBadParam;
    return Guarded([&]() -> ComponentResult {
        ref->process->DoIdle();
        return kPlugInNoErr;
    });
}

ComponentResult __cdecl GetViewRect(PlugInProcessRef ref, tPlugInRect* rect)
{
    if (ref == nullptr || rect == nullptr)
        return kPlugInErrBadParam;
    return Guarded([&]() -> ComponentResult {
        ref->process->GetViewRect(rect);
        return kPlugInNoErr;
    });
}

ComponentResult __cdecl SetViewWindow(PlugInProcessRef ref, const tPlatformWindow* window)
{
    if (ref == nullptr)
        return kPlugInErrBadParam;
    return Guarded([&]() -> ComponentResult {
        // The view is made when the first window arrives and kept for later ones. A null window
        // creates no view but still reaches SetViewPort, so the process learns that its window is
        // gone.
        if (window != nullptr && ref->process->GetView() == nullptr)
            ref->process->SetView(ref->process->CreateView());
        ref->process->SetViewPort(window);
        return kPlugInNoErr;
    });
}

ComponentResult __cdecl GetChunkInfo(PlugInProcessRef ref, int32_t index, tPlugInChunkInfo* info)
{
    if (ref == nullptr || info == nullptr)
        return kPlugInErrBadParam;
    std::string name;
    *info = tPlugInChunkInfo{};
    if (!ref->process->GetChunkInfo(index, &info->fChunkId, &name))
        return kPlugInErrBadParam;
    CopyText(info->fName, sizeof(info->fName), name);
    return kPlugInNoErr;
}

// The size is zeroed before the call, so the host never reads a stale figure after an early
// failure in the process.
ComponentResult __cdecl GetChunkSize(PlugInProcessRef ref, OSType id, int32_t* size)
{
    if (ref == nullptr || size == nullptr)
        return kPlugInErrBadParam;
    *size = 0;
    return Guarded([&]() -> ComponentResult { return ref->process->GetChunkSize(id, size); });
}

// Prepares the record header, lets the process fill in the rest and then checks the size it
// claims. The length stays 0 unless every step succeeded.
ComponentResult __cdecl GetChunk(PlugInProcessRef ref, OSType id, void* buffer, int32_t capacity,
                                 int32_t* length)
{
    if (ref == nullptr || buffer == nullptr || length == nullptr)
        return kPlugInErrBadParam;
    *length = 0;
    // Must come before the header is written, since a smaller buffer could not hold it.
    if (capacity < kPlugInChunkHeaderSize)
        return kPlugInErrChunkTooSmall;
    auto* record = static_cast<tPlugInChunkHeader*>(buffer);
    // Clears the whole buffer, so bytes the process leaves unwritten are zero and fSize starts at
    // 0.
    memset(buffer, 0, size_t(capacity));
    record->fChunkId = id;
    record->fVersion = kPlugInChunkVersion;
    // Looks up the chunk's name by its id. An unknown id just leaves the name empty; refusing it
    // is left to the process's GetChunk.
    for (int32_t i = 0; i < ref->process->GetNumChunks(); ++i) {
        OSType known = 0;
        std::string name;
        if (ref->process->GetChunkInfo(i, &known, &name) && known == id)
            snprintf(record->fName, sizeof(record->fName), "%s", name.c_str());
    }
    const ComponentResult result =
        Guarded([&]() -> ComponentResult { return ref->process->GetChunk(id, record, capacity); });
    if (result != kPlugInNoErr)
        return result;
    // The size counts the header too and must fit the buffer. A process that never sets it leaves
    // 0, which is refused here.
    if (record->fSize < kPlugInChunkHeaderSize || record->fSize > capacity)
        return kPlugInErrBadChunk;
    *length = record->fSize;
    return kPlugInNoErr;
}

ComponentResult __cdecl SetChunk(PlugInProcessRef ref, OSType id, const void* buffer, int32_t length)
{
    if (ref == nullptr || buffer == nullptr)
        return kPlugInErrBadParam;
    // Checked before the record is read, because the id test below already looks into the header.
    if (length < kPlugInChunkHeaderSize)
        return kPlugInErrBadChunk;
    const auto* record = static_cast<const tPlugInChunkHeader*>(buffer);
    // A chunk saved under another id is refused before the process sees it.
    if (record->fChunkId != id)
        return kPlugInErrBadChunk;
    return Guarded([&]() -> ComponentResult { return ref->process->SetChunk(id, record, length); });
}

// Filled by position, so the entries must stand in the order of the members of tPlugInRoutines.
// The first entry gives the table's size in bytes.
const tPlugInRoutines kRoutines = {
    sizeof(tPlugInRoutines),
    GetGroupInfo,
    GetTypeInfo,
    NewProcess,
    DeleteProcess,
    GetProcessInfo,
    GetStemInfo,
    GetControlInfo,
    SetControlValue,
    GetMidiNodeInfo,
    PostMidi,
    Render,
    GetMeter,
    KeyEvent,
    Idle,
    GetViewRect,
    SetViewWindow,
    GetChunkInfo,
    GetChunkSize,
    GetChunk,
    SetChunk,
};

} // namespace

// Makes no group: until one is constructed, the group, type and process-making routines answer
// kPlugInErrNoGroup to otherwise valid calls.
extern "C" ComponentResult __cdecl WinPlugInOpen()
{
    return kPlugInNoErr;
}

// The group is released before the exit routines run, so a routine must not count on finding it.
// Both steps run plug-in code, and Guarded turns what they throw into a result code.
extern "C" ComponentResult __cdecl WinPlugInClose()
{
    return Guarded([]() -> ComponentResult {
        DestroyPlugInGroup();
        RunPlugInExitRoutines();
        return kPlugInNoErr;
    });
}

// Only an exact version match gets the table; any other version gets null. The table is static, so
// the host must not free it or use it after the library is unloaded.
extern "C" const tPlugInRoutines* __cdecl _PI_GetRoutineDescriptor(uint32_t version)
{
    return version == kPlugInRoutinesVersion ? &kRoutines : nullptr;
}
