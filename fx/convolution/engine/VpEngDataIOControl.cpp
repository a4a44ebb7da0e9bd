// The engine's parameters and control operations: presence and buffers of the
// microphones, group values, routing, input modes, placements, models, holds and
// reloads. They run on the UI thread; the audio thread reads only whole bytes and
// words of the parameter block and what the engine commands publish.
#include <windows.h>
#include <cstring>

#include "fx/convolution/engine/SignalDispatch.h"
#include "fx/convolution/engine/VpEngDataIO.h"
#include "fx/convolution/files/MapsFileIO_Master.h"
#include "utils/MessageBox.h"

namespace {

int Clip(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The two marks of the presence byte besides 0, which is off. Loads, PresentMics and the pair
// logic test for exactly 127; the buffers are wanted for the whole range 64 to 127.
constexpr int kPresenceOn = 127;
constexpr int kPresenceAbsent = 128;
// The order in which simulated stereo looks for the one microphone it keeps.
constexpr int kMonoOrder[kVpMaxMics] = {0, 2, 4, 6, 1, 3, 5};

} // namespace

// Defined here, where CMapsFileIO_Master is a complete type. The header merely declares the class,
// and deleting an incomplete type would not run its destructor.
void VpDeleteFileLayer(CMapsFileIO_Master* layer)
{
    delete layer;
}

std::string VpModuleFolder()
{
    // The address of this function picks out the module that contains it, so a plug-in DLL finds
    // its own folder and not that of the host program. The reference count is left as it was, so
    // there is no handle to free.
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&VpModuleFolder), &self);
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
    // GetModuleFileNameA answers the buffer size when the path did not fit. Such a cut path is
    // dropped, and the empty string then ends as "." below.
    std::string folder(path, n < MAX_PATH ? n : 0);
    const size_t slash = folder.find_last_of('\\');
    return slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
}

void CVpEngDataIO::SetFileLayer(std::unique_ptr<CMapsFileIO_Master> layer)
{
    // The argument deletes with the default deleter and m_files through a function pointer, so the
    // raw pointer changes hands and m_files keeps its own deleter. A layer held before is deleted
    // here.
    m_files.reset(layer.release());
}

int CVpEngDataIO::MicGroup(int mic) const
{
    // -1 matches none of the groups 0 to 3, so without a file layer ReloadGroup passes over every
    // microphone when asked for a single group.
    return m_files ? m_files->Sets().FindGroupMember(0, mic, nullptr) : -1;
}

int CVpEngDataIO::MicAttribute(int mic) const
{
    const int attribute = m_files ? m_files->Sets().GetMicAttribute(mic) : 0;
    return attribute < 0 ? 0 : attribute;
}

int CVpEngDataIO::PlacementOfMic(int mic) const
{
    // Reads the state block unchecked: callers make sure first that there is a state and that mic
    // is 0 to 6. The answer 0 means that the microphone has no placement of its own.
    return Param(vpparam::MicRecord(vpparam::kMicPlacement, mic));
}

int CVpEngDataIO::GetCurrentPlacement() const
{
    return m_state ? Param(vpparam::kCurrentPlacement) : 0;
}

void CVpEngDataIO::SetCurrentPlacement(int placement)
{
    // A placement outside the open set leaves the byte as it was, without an error to the caller.
    if (m_state != nullptr && m_files != nullptr && placement >= 1 &&
        placement <= m_files->Sets().GetPlacementCount())
        Param(vpparam::kCurrentPlacement) = uint8_t(placement);
}

int CVpEngDataIO::GetMicPlacement(int mic) const
{
    return m_state != nullptr && mic >= 0 && mic < kVpMaxMics ? PlacementOfMic(mic) : 0;
}

int CVpEngDataIO::GetPresence(int mic) const
{
    if (m_state != nullptr && mic == kVpMasterOutput)
        return Param(vpparam::kAllMicsSwitch) >= 64 ? kPresenceOn : 0;
    // An unknown microphone reads as absent, so SetPresenceIfPresent leaves it alone, as it does a
    // microphone the set lacks.
    if (m_state == nullptr || mic < 0 || mic >= kVpMaxMics)
        return kPresenceAbsent;
    return Param(vpparam::MicRecord(vpparam::kPresence, mic));
}

void CVpEngDataIO::SetPresence(int mic, int value)
{
    // The master's switch is the all-microphones switch; the microphones themselves
    // follow their own groups' switches.
    if (m_state != nullptr && mic == kVpMasterOutput) {
        // Values of 128 and more switch off just as those below 64 do: 100 stores 127, 128 stores
        // 0.
        Param(vpparam::kAllMicsSwitch) = value >= 64 && value <= kPresenceOn ? kPresenceOn : 0;
        return;
    }
    if (m_state == nullptr || mic < 0 || mic >= kVpMaxMics)
        return;
    // The byte is all that changes here. The buffer follows when SyncMicBuffers next runs, as
    // EnableMic makes it do, so presence has to be set before EnableMic is called.
    Param(vpparam::MicRecord(vpparam::kPresence, mic)) = uint8_t(Clip(value, 0, 255));
    if (value != kPresenceOn)
        return;
    const int mode = GetInputMode();
    if (mode != 2) {
        // Simulated stereo keeps one microphone, stereo a pair: this one and the one
        // switched on before it.
        for (int m = 0; m < kVpMaxMics; ++m) {
            // In stereo with m_recent at {2, 0}, switching on 3 spares 3 and 2 and switches 0 off;
            // m_recent then becomes {3, 2}. Microphones that are not at 127 are skipped, so an
            // absent one keeps its mark.
            if (m == mic || (mode == 1 && m == m_recent[0]) || GetPresence(m) != kPresenceOn)
                continue;
            Param(vpparam::MicRecord(vpparam::kPresence, m)) = 0;
        }
    }
    // Switching the same microphone on twice in a row must not shift the list, or both entries
    // would name it.
    if (m_recent[0] != mic) {
        m_recent[1] = m_recent[0];
        m_recent[0] = mic;
    }
}

void CVpEngDataIO::SetPresenceIfPresent(int mic, int value)
{
    if (GetPresence(mic) != kPresenceAbsent)
        SetPresence(mic, value);
}

// Brings the buffers in line with the presence bytes for all microphones at once, whichever one
// the caller is concerned with. Callers have checked m_state.
void CVpEngDataIO::SyncMicBuffers()
{
    for (int m = 0; m < kVpMaxMics; ++m) {
        const int presence = GetPresence(m);
        const bool wanted = presence >= 64 && presence <= kPresenceOn;
        int result = 0;
        if (wanted && m_state->mic[m] == nullptr) {
            // The create codes are one bit per microphone, so the base is shifted; the remove
            // codes below are consecutive, so the number is added. For microphone 3 that is the
            // base shifted left by three against the base plus three.
            Command(m_state, kVpCmdCreateMic0 << m, nullptr, &result);
            // The new buffer has no spectra yet. Dropping the bit keeps HandAgain from taking the
            // microphone for one that already plays its impulse.
            m_handedMics &= ~(1u << m);
        } else if (!wanted && m_state->mic[m] != nullptr) {
            Command(m_state, kVpCmdRemoveMic0 + m, nullptr, &result);
            m_handedMics &= ~(1u << m);
            // With the model bits cleared, EnableMic reads the model filters again when the
            // microphone comes back.
            m_state->flags.fetch_and(~(VpOriginalModelBit(m) | VpReplacementModelBit(m)),
                                     std::memory_order_acq_rel);
            m_loadedMics &= ~(1u << m);
        }
    }
}

// The buffer depends on the stored presence and not on `on`, which merely decides whether the
// microphone's own placement becomes the current one. That placement stays current afterwards, and
// the load below reads from it.
void CVpEngDataIO::EnableMic(int mic, bool on, bool reload)
{
    if (m_state == nullptr || mic < 0 || mic >= kVpMaxMics)
        return;
    if (on && PlacementOfMic(mic) != 0)
        Param(vpparam::kCurrentPlacement) = uint8_t(PlacementOfMic(mic));
    SyncMicBuffers();
    if (!reload || m_state->mic[mic] == nullptr)
        return;
    int result = 0;
    Command(m_state, kVpCmdClearTails, nullptr, &result);
    const int group = MicGroup(mic);
    const uint32_t models = VpOriginalModelBit(mic) | VpReplacementModelBit(mic);
    m_loadMic = mic;
    // The filters are read when neither model bit is set, and before the placement load, which
    // runs the impulse through them.
    if (group >= 0 && !(m_state->flags.load(std::memory_order_acquire) & models)) {
        LoadImpulses(group, 0);
        LoadImpulses(group, 1);
    }
    LoadAndHand(mic, 2);
}

void CVpEngDataIO::LoadAndHand(int mic, int kind)
{
    m_loadMic = mic;
    // Spectra reach the microphone from a plain placement load alone. Model loads fill filters,
    // and cache writes and renders produce files, so what plays stays untouched in those cases.
    const bool hands = kind == 2 && m_cacheMode == kVpCacheRead && m_renderMode == kVpRenderNone;
    // A set or bank choice reloads its microphones several times over (the set, its
    // default placement, the microphones' slots, the model's values written back): a
    // microphone already playing what the load would give keeps it.
    if (hands && HandAgain(mic))
        return;
    // The record goes before the load starts. Should the load or the hand-over fail, no old key is
    // left that would let HandAgain vouch for spectra that are no longer known.
    if (mic >= 0 && mic < kVpMaxMics)
        m_handedMics &= ~(1u << mic);
    // One load: a second one from the same inputs would give the same spectra and write
    // the same files (the engine's very first preparation transforms its first
    // partition twice by itself).
    LoadImpulses(4, kind);
    if (!hands)
        return;
    // Read before HandToMic runs, so that it tells what the load itself left, whatever the
    // hand-over does to the field.
    const bool prepared = m_preparedFor == mic;
    // A load through the cascade cache read files that may change under it.
    if (HandToMic(mic) == 0 && prepared && m_state->mic[mic] != nullptr && Param(vpparam::kCascade) <= 64) {
        // The key is recorded after a hand-over that succeeded, from the same state the load has
        // just read. Callers that switch the current placement for a load put it back only after
        // this returns.
        m_handedKey[mic] = LoadKey(mic);
        m_handedMics |= 1u << mic;
    }
}

// Gathers what decides the spectra of a placement load, for comparison as a whole with the key of
// the last one. Needs m_state and m_files. The placement is the current one, so the caller must
// have made the microphone's own placement current first.
CVpEngDataIO::tLoadKey CVpEngDataIO::LoadKey(int mic)
{
    tLoadKey key;
    key.setGeneration = m_files->Sets().Generation();
    key.filterGeneration = m_filterGeneration;
    // Masked to the bits that concern this microphone, so that switching another one on or off
    // does not force a reload here.
    key.flags = m_state->flags.load(std::memory_order_acquire) &
                (kVpFlagTurbo | VpMicFlag(mic) | VpOriginalModelBit(mic) | VpReplacementModelBit(mic));
    key.rate = m_state->sampleRate;
    key.placement = Param(vpparam::kCurrentPlacement);
    // The limited DSP words are compared and not the values as set: perspectives of 2,047 and
    // 3,000 both store 16,376 and so count as the same input.
    key.preDelay = VpParamWord(*m_state, vpparam::GroupDspOffset(kVpKindPreDelay, mic));
    key.perspective = VpParamWord(*m_state, vpparam::GroupDspOffset(kVpKindPerspective, mic));
    // Zeroed first, so that a header call which writes nothing still gives the same bytes each
    // time. Placements count from 1 here and from 0 in the file layer.
    tVpImpulseHeader header = {};
    m_files->Sets().GetImpulseHeader(key.placement - 1, &header, 32);
    std::memcpy(key.header, &header, sizeof key.header);
    return key;
}

bool CVpEngDataIO::HandAgain(int mic)
{
    // Refused during a hold and with the cascade above 64. The cascade test mirrors LoadAndHand,
    // which records no key in that case.
    if (mic < 0 || mic >= kVpMaxMics || !((m_handedMics >> mic) & 1u) || m_hold > 0 || m_state == nullptr ||
        m_files == nullptr || Param(vpparam::kCascade) > 64)
        return false;
    // Has to come before the tests below: it may create or remove this very buffer and then clears
    // the handed bit, which is why that bit is tested a second time.
    SyncMicBuffers();
    const bool enabled =
        (m_state->flags.load(std::memory_order_acquire) & VpMicFlag(mic)) && m_state->mic[mic] != nullptr;
    // (A buffer made afresh above has silent spectra and clears the microphone's bit.)
    if (!enabled || !MicLoaded(mic) || !((m_handedMics >> mic) & 1u) || !(LoadKey(mic) == m_handedKey[mic]))
        return false;
    // What the load does besides the spectra: the header copy, the level published,
    // the engine reconfigured (every tail cleared) and the decode bytes set.
    std::memcpy(&m_header, m_handedKey[mic].header, sizeof m_handedKey[mic].header);
    int result = 0;
    Command(m_state, kVpCmdPublishLevel0 + mic, nullptr, &result);
    // Takes its length and decode bytes from m_header, so the header copy above must be done by
    // now.
    ReconfigureForHeader();
    m_failedMics &= ~(1u << mic);
    // Nothing was prepared for this microphone, so m_spectra is marked as belonging to none. If
    // the repost below fails, the answer is false and LoadAndHand goes on to a full load.
    m_preparedFor = -1;
    return CVpEngDsp(*m_state).RepostMic(mic) == 0;
}

void CVpEngDataIO::SetMute(int mic, int value)
{
    const uint8_t now = value >= 64 && value <= 127 ? 127 : 0;
    if (m_state != nullptr && mic == kVpMasterOutput) {
        // The render fades the summed output out and in again.
        Param(vpparam::kMasterMute) = now;
        return;
    }
    if (m_state == nullptr || mic < 0 || mic >= kVpMaxMics)
        return;
    uint8_t& mute = Param(vpparam::MicRecord(vpparam::kMute, mic));
    if (mute == now)
        return;
    mute = now;
    // Setting the level again to its stored value makes SetGroupValue work out the DSP word anew,
    // with the mute byte written just before. At level 97, muting leaves the value at 97 and the
    // DSP word at 0; unmuting brings the DSP word back to 97.
    SetGroupValue(mic, GetGroupValue(mic, kVpKindLevel, false), false, kVpKindLevel);
}

int CVpEngDataIO::GetMute(int mic) const
{
    if (m_state != nullptr && mic == kVpMasterOutput)
        return Param(vpparam::kMasterMute);
    if (m_state == nullptr || mic < 0 || mic >= kVpMaxMics)
        return 0;
    return Param(vpparam::MicRecord(vpparam::kMute, mic));
}

// The DSP form of a value. Perspective is kept times eight, so the neutral 1,024 becomes 8,192 and
// anything above 2,047 becomes 16,376; GetGroupValue divides by eight again. Wet/dry has 14 bits;
// levels and pre-delay have 7.
int CVpEngDataIO::LimitForKind(int kind, int value)
{
    switch (kind) {
    case kVpKindPerspective:
        return Clip(value, 0, 2047) * 8;
    case kVpKindWetDry:
        return Clip(value, 0, 16383);
    default:
        return Clip(value, 0, 127);
    }
}

void CVpEngDataIO::SetGroupValue(int index, int value, bool reload, int kind)
{
    if (m_state == nullptr)
        return;
    // Replaced before the range check, so that a stored kind beyond 4 is refused too.
    if (kind == -1)
        kind = Param(vpparam::kSelectedKind);
    const int members = kind == 4 ? 2 : kVpMaxMics;
    if (kind < 0 || kind > 4 || index < 0 || (index >= members && index != 7))
        return;
    // The all-microphones record is storage alone: the value is neither limited nor passed on to
    // the members.
    if (index == 7) {
        VpSetParamWord(*m_state, vpparam::AllMicsValueOffset(kind), value);
        return;
    }
    if (kind == 4) {
        VpSetParamWord(*m_state, vpparam::InputLevelValueOffset(index), value);
        VpSetParamWord(*m_state, vpparam::InputLevelDspOffset(index), LimitForKind(kind, value));
        return;
    }
    // The value record takes the value as given even while the microphone is muted, so a level set
    // during a mute is heard once it ends.
    VpSetParamWord(*m_state, vpparam::GroupValueOffset(kind, index), value);
    int dsp = LimitForKind(kind, value);
    if (kind == kVpKindLevel && Param(vpparam::MicRecord(vpparam::kMute, index)) == 127)
        dsp = 0;
    VpSetParamWord(*m_state, vpparam::GroupDspOffset(kind, index), dsp);
    m_loadMic = index;
    // Perspective reshapes the impulse that is playing, at once and whatever `reload` says.
    // Pre-delay changes the silence before the impulse or the cut at its start, which needs the
    // whole placement load below.
    if (kind == kVpKindPerspective)
        ApplyPerspectiveAtRunTime(index);
    if (kind == kVpKindPreDelay && reload && m_state->mic[index] != nullptr) {
        int result = 0;
        Command(m_state, kVpCmdClearTails, nullptr, &result);
        // The load reads from the current placement, so the microphone's own one is put there for
        // its duration. Restoring it afterwards keeps the placement shown by the editor.
        const uint8_t placement = Param(vpparam::kCurrentPlacement);
        if (PlacementOfMic(index) != 0)
            Param(vpparam::kCurrentPlacement) = uint8_t(PlacementOfMic(index));
        LoadAndHand(index, 2);
        Param(vpparam::kCurrentPlacement) = placement;
    }
}

// Index 7 has a single record, so `dsp` makes no difference there. For the input levels the valid
// indices are 0, 1 and 7; anything else answers 0.
int CVpEngDataIO::GetGroupValue(int index, int kind, bool dsp) const
{
    if (m_state == nullptr || kind < 0 || kind > 4 || index < 0 || index > 7 ||
        (kind == 4 && index > 1 && index != 7))
        return 0;
    if (index == 7)
        return VpParamWord(*m_state, vpparam::AllMicsValueOffset(kind));
    if (kind == 4)
        return VpParamWord(*m_state,
                           dsp ? vpparam::InputLevelDspOffset(index) : vpparam::InputLevelValueOffset(index));
    if (!dsp)
        return VpParamWord(*m_state, vpparam::GroupValueOffset(kind, index));
    const int word = VpParamWord(*m_state, vpparam::GroupDspOffset(kind, index));
    return kind == kVpKindPerspective ? word / 8 : word;
}

int CVpEngDataIO::SetRouting(int mic, int mask)
{
    if (m_state == nullptr || mic < 0 || mic >= kVpMaxMics)
        return 0;
    // At most two channels are served, however many the bus has.
    const int served = m_state->channelCount >= 2 ? 2 : 1;
    // A mask outside the served channels folds to one bus by whether its lowest bit is even or
    // odd. With two channels, 0 to 3 stay as they are, 12 (lowest bit 2) becomes 1 and 8 (lowest
    // bit 3) becomes 2; with one channel, any mask out of range becomes 1. The mask as stored is
    // the answer.
    if (mask < 0 || mask > (1 << served) - 1) {
        int lowest = 0;
        while (mask != 0 && !((mask >> lowest) & 1))
            ++lowest;
        mask = (lowest % 2 == 0 || served == 1) ? 1 : 2;
    }
    Param(vpparam::MicRecord(vpparam::kRouting, mic)) = uint8_t(mask);
    // The output channels follow at once (a restored state sets the masks this way).
    int result = 0;
    Command(m_state, kVpCmdRoute, nullptr, &result);
    return mask;
}

void CVpEngDataIO::RestoreRouting(int mic, uint32_t mask)
{
    if (m_state == nullptr || mic < 0 || mic >= kVpMaxMics)
        return;
    if (mask > 0xFFu) {
        // The mask is above 255 and so has a bit set, which ends this loop. 0x100 gives bit 8 and
        // mask 1, 0x200 gives bit 9 and mask 2; SetRouting then limits that to the channels served
        // now, so 2 becomes 1 on a single channel.
        int lowest = 0;
        while (!((mask >> lowest) & 1u))
            ++lowest;
        SetRouting(mic, lowest % 2 == 0 ? 1 : 2);
        return;
    }
    // Stored unlimited, as the input mode's default routing stores it: the render plays
    // a mask by its lowest bit (modulo the served channels) and, in simulated stereo,
    // mixes a microphone by its mask, so only the mask itself plays as it played.
    Param(vpparam::MicRecord(vpparam::kRouting, mic)) = uint8_t(mask);
    int result = 0;
    Command(m_state, kVpCmdRoute, nullptr, &result);
}

void CVpEngDataIO::ToggleRouting(int mic, int bus)
{
    if (m_state == nullptr || mic < 0 || mic >= kVpMaxMics || bus < 0 || bus > 7)
        return;
    uint8_t& routing = Param(vpparam::MicRecord(vpparam::kRouting, mic));
    const int mode = GetInputMode();
    // In the stereo and third modes the bus replaces the old routing, and choosing the same bus
    // again changes nothing. In simulated stereo its bit flips: from mask 3, bus 1 gives 1, and
    // once more gives 3.
    routing = mode == 1 || mode == 2 ? uint8_t(1u << bus) : uint8_t(routing ^ (1u << bus));
    int result = 0;
    Command(m_state, kVpCmdRoute, nullptr, &result);
}

int CVpEngDataIO::GetRouting(int mic) const
{
    if (m_state == nullptr || mic < 0 || mic >= kVpMaxMics)
        return 0;
    return Param(vpparam::MicRecord(vpparam::kRouting, mic));
}

int CVpEngDataIO::GetFirstBusChannel() const
{
    // The setup is read only when it is marked valid; until then the first channel counts as 0.
    return m_state != nullptr && m_state->setupValid ? m_state->setup.firstChannel : 0;
}

int CVpEngDataIO::GetBusChannelCount() const
{
    return m_state != nullptr ? m_state->channelCount : 0;
}

int CVpEngDataIO::StereoDelayFor(int image)
{
    // Image 0 gives 154 samples, the default 90 gives 874 and 104 gives 986. From 105 on the delay
    // stays at 992, where the formula would already give 994.
    return image < 105 ? image * 8 + 154 : 992;
}

float CVpEngDataIO::StereoWidthFor(int width)
{
    // The default width 90 gives 35.25; the range 0 to 127 gives 12.75 to 44.5.
    return float(width + 51) / 4.0f;
}

void CVpEngDataIO::SendStereoSetup()
{
    // The command takes two 32-bit words: the delay as an integer and the bits of the width as a
    // float, hence the memcpy and not a conversion. Each microphone is sent the same pair, whether
    // it is on or not.
    int32_t words[2];
    words[0] = StereoDelayFor(Param(vpparam::kStereoImage));
    const float width = StereoWidthFor(Param(vpparam::kStereoWidth));
    std::memcpy(&words[1], &width, sizeof width);
    for (int m = 0; m < kVpMaxMics; ++m) {
        int result = 0;
        Command(m_state, kVpCmdSimStereo0 + m, words, &result);
    }
}

void CVpEngDataIO::SetStereoWidth(int value)
{
    if (m_state == nullptr)
        return;
    Param(vpparam::kStereoWidth) = uint8_t(Clip(value, 0, 127));
    SendStereoSetup();
}

void CVpEngDataIO::SetStereoImage(int value)
{
    if (m_state == nullptr)
        return;
    Param(vpparam::kStereoImage) = uint8_t(Clip(value, 0, 127));
    SendStereoSetup();
}

int CVpEngDataIO::GetStereoWidth() const
{
    return m_state != nullptr ? Param(vpparam::kStereoWidth) : 0;
}

int CVpEngDataIO::GetStereoImage() const
{
    return m_state != nullptr ? Param(vpparam::kStereoImage) : 0;
}

void CVpEngDataIO::SetInputMode(int mode)
{
    if (m_state == nullptr || mode < 0 || mode > 2)
        return;
    // The mode is held as three switch bytes, eight apart, of which exactly one is left at 127.
    for (int k = 0; k < 3; ++k)
        Param(vpparam::kInputMode + 8 * k) = k == mode ? 127 : 0;
    if (mode == 0) {
        // The setup goes out ahead of the flag, so that simulated stereo does not start on the
        // delay and width of an earlier setup.
        SendStereoSetup();
        m_state->flags.fetch_or(kVpFlagSimStereo, std::memory_order_acq_rel);
    } else {
        m_state->flags.fetch_and(~uint32_t(kVpFlagSimStereo), std::memory_order_acq_rel);
    }
    // Overwrites the routing of every microphone, the user's choices included, so callers should
    // not set a mode that is already in force without need. The route command comes last because
    // the output channels follow from these masks.
    DefaultRouting(mode);
    NormalisePresence(mode);
    int result = 0;
    Command(m_state, kVpCmdRoute, nullptr, &result);
}

int CVpEngDataIO::GetInputMode()
{
    if (m_state == nullptr)
        return 2;
    if (Param(vpparam::kInputMode) == 127)
        return 0;
    if (Param(vpparam::kInputMode + 8) == 127)
        return 1;
    // With neither of the first two switches at 127 the third mode holds and is written down,
    // which is why this getter is not const.
    Param(vpparam::kInputMode + 16) = 127;
    return 2;
}

void CVpEngDataIO::DefaultRouting(int mode)
{
    // Stereo starts on bus 0 alone, the third mode on the mask of buses 0 to 4, and simulated
    // stereo on buses 0 and 1. The masks are stored without regard to the number of channels
    // served.
    const uint8_t routing = mode == 1 ? 1 : (mode == 2 ? 31 : 3);
    for (int m = 0; m < kVpMaxMics; ++m)
        Param(vpparam::MicRecord(vpparam::kRouting, m)) = routing;
}

// Makes the presence bytes fit an input mode: one microphone for simulated stereo, one pair for
// stereo. The third mode keeps what is on, unless fewer than two are, and then takes a pair as
// well. Impulses are not loaded here; the caller sees to any microphone this switches on.
void CVpEngDataIO::NormalisePresence(int mode)
{
    auto present = [&](int m) { return GetPresence(m) == kPresenceOn; };
    // Absent microphones keep their mark, so a pair with one absent half ends up with a single
    // microphone on.
    auto setOn = [&](int m, bool on) {
        if (GetPresence(m) != kPresenceAbsent)
            Param(vpparam::MicRecord(vpparam::kPresence, m)) = on ? kPresenceOn : 0;
    };
    int n = 0;
    for (int m = 0; m < kVpMaxMics; ++m)
        n += present(m);
    if (mode == 0) {
        // Among the microphones that are on, the first in kMonoOrder stays: with 1 and 4 on, that
        // is 4. With none on, the first one that is present but off is taken. If there is none of
        // either, keep stays -1 and nothing is switched on.
        int keep = -1;
        for (int m : kMonoOrder)
            if (keep < 0 && (n > 0 ? present(m) : GetPresence(m) == 0))
                keep = m;
        for (int m = 0; m < kVpMaxMics; ++m)
            setOn(m, m == keep);
    } else if (mode == 1 || n < 2) {
        // Looks for a pair (0/1, 2/3 or 4/5) with both microphones on, then for one with a single
        // microphone on, then for one that has any microphone to offer. With only 3 on, the second
        // pass finds pair 1, and 2 and 3 are both on afterwards.
        int pair = -1;
        for (int want = 2; want >= 0 && pair < 0; --want)
            for (int p = 0; p < 3 && pair < 0; ++p)
                if (int(present(2 * p)) + int(present(2 * p + 1)) == want &&
                    (want == 2 || GetPresence(2 * p) != kPresenceAbsent ||
                     GetPresence(2 * p + 1) != kPresenceAbsent))
                    pair = p;
        // Stops before microphone 6, which belongs to no pair and keeps its presence.
        for (int m = 0; m < 6; ++m)
            setOn(m, pair >= 0 && m / 2 == pair);
    }
    // The bytes were written directly, so the buffers are brought in line here. EnableMic also
    // makes a present microphone's own placement the current one, which callers that depend on the
    // current placement have to set again.
    for (int m = 0; m < kVpMaxMics; ++m)
        EnableMic(m, present(m), false);
}

void CVpEngDataIO::SetTurbo(bool on)
{
    if (m_state == nullptr)
        return;
    // The spectra are laid out differently in Turbo, so everything is loaded anew once the flag
    // has changed. Inside a hold of the caller the inner EndUpdate reloads nothing, and the work
    // waits for the outermost one.
    BeginUpdate();
    if (on)
        m_state->flags.fetch_or(kVpFlagTurbo, std::memory_order_acq_rel);
    else
        m_state->flags.fetch_and(~uint32_t(kVpFlagTurbo), std::memory_order_acq_rel);
    EndUpdate(true);
}

bool CVpEngDataIO::GetTurbo() const
{
    return m_state != nullptr && (m_state->flags.load(std::memory_order_acquire) & kVpFlagTurbo);
}

int CVpEngDataIO::EndUpdate(bool reload)
{
    // An end without a begin does not take the count below zero. Only the call that reaches zero
    // has its `reload` looked at: after two begins, EndUpdate(true) and then EndUpdate(false) load
    // nothing.
    if (m_hold > 0)
        --m_hold;
    if (m_hold == 0 && reload)
        ReloadAll();
    return m_hold;
}

void CVpEngDataIO::ReloadAll()
{
    if (m_state == nullptr)
        return;
    m_loading = true;
    // Models come first because each placement impulse is run through the filters they leave
    // behind.
    for (int g = 0; g < 4; ++g) {
        ReloadGroup(g, kVpLoadOriginalModel);
        ReloadGroup(g, kVpLoadReplacementModel);
    }
    ReloadGroup(4, kVpLoadPlacement);
    m_loading = false;
}

void CVpEngDataIO::ReloadGroup(int group, int mode)
{
    if (m_state == nullptr || m_hold > 0)
        return;
    // Group 4 stands for every microphone and always means placement loads, since a model belongs
    // to a single group.
    if (group == 4 || mode < kVpLoadPlacement || mode > kVpLoadReplacementModel)
        mode = group == 4 ? kVpLoadPlacement : mode;
    // The load modes become the kinds LoadImpulses takes: placement 1 becomes 2, original model 2
    // becomes 0 and replacement model 3 becomes 1.
    const int kind = mode == kVpLoadPlacement ? 2 : mode - 2;
    if (m_cacheMode == kVpCacheWriteS)
        MoveCacheFiles();
    // Each microphone's own placement is made current for its load, so the byte is kept here and
    // put back after the loop.
    const uint8_t placement = Param(vpparam::kCurrentPlacement);
    for (int m = 0; m < kVpMaxMics; ++m) {
        if (group != 4 && MicGroup(m) != group)
            continue;
        if (GetPresence(m) == kPresenceOn) {
            if (PlacementOfMic(m) != 0)
                Param(vpparam::kCurrentPlacement) = uint8_t(PlacementOfMic(m));
            if (mode == kVpLoadPlacement) {
                LoadAndHand(m, kind);
            } else {
                m_loadMic = m;
                LoadImpulses(group, kind);
            }
        } else if (m_cacheMode == kVpCacheWriteN) {
            // A microphone that is not on writes no file, so one left from an earlier run is
            // deleted and cannot be taken for part of this one.
            DeleteFileA(CacheFileName("cascN", m).c_str());
        } else if (m_renderMode != kVpRenderNone) {
            DeleteFileA(CacheFileName("enc", m).c_str());
        }
    }
    Param(vpparam::kCurrentPlacement) = placement;
    // The impulse length may have changed: the tail extension is offered again.
    SetTailExtension(Param(vpparam::kTailSwitch), 0);
}

void CVpEngDataIO::SelectModel(int group, int side, int model)
{
    if (m_state == nullptr || m_files == nullptr || group < 0 || group > 3)
        return;
    side = side ? 1 : 0;
    const int mode = side ? kVpLoadReplacementModel : kVpLoadOriginalModel;
    CMapsMicModelSets& models = m_files->Models();
    models.GetModelCount(side, 0); // opens the sets of the kind when they are not open
    // Choosing the selected model again makes it the file layer's current one and loads nothing. A
    // model of -1 goes past this to the reload with the selection kept.
    if (model != -1 && model == m_model[group][side]) {
        models.SelectMicModel(side, model);
        return;
    }
    if (model == kVpNoModel) {
        // The group's microphones lose their filters of that side; the placements
        // reload without them.
        m_model[group][side] = uint8_t(kVpNoModel);
        m_modelPattern[group][side] = m_modelFilter[group][side] = uint8_t(kVpNoModel);
        m_modelPatternCount[group][side] = m_modelFilterCount[group][side] = 0;
        for (int m = 0; m < kVpMaxMics; ++m)
            if (MicGroup(m) == group)
                m_state->flags.fetch_and(~(side ? VpReplacementModelBit(m) : VpOriginalModelBit(m)),
                                         std::memory_order_acq_rel);
        m_loading = true;
        // Covers every group, but LoadAndHand keeps a microphone whose load key is unchanged. The
        // cleared model bits are part of that key, so those that lost a filter are loaded again.
        ReloadGroup(4, kVpLoadPlacement);
        m_loading = false;
        return;
    }
    if (model != -1) {
        // Limited to 254 because 255 is the mark for no model.
        m_model[group][side] = uint8_t(Clip(model, 0, 254));
        models.SelectMicModel(side, model);
        // GetMicModelValue is given a side and no model, so it answers for the selected one and
        // has to follow SelectMicModel. The counts are copied so that they can be answered later,
        // when another group's model is selected in the file layer.
        m_modelPattern[group][side] = uint8_t(Clip(models.GetMicModelValue(3, side), 0, 255));
        m_modelFilter[group][side] = uint8_t(Clip(models.GetMicModelValue(8, side), 0, 255));
        m_modelPatternCount[group][side] = uint16_t(Clip(models.GetMicModelValue(2, side), 0, 65535));
        m_modelFilterCount[group][side] = uint16_t(Clip(models.GetMicModelValue(7, side), 0, 65535));
    }
    m_loading = true;
    m_loadMode = mode;
    ReloadGroup(group, mode);
    m_loadMode = kVpLoadPlacement;
    // The filters are in place now, so the placement impulses can be run through them. A newly
    // stored filter changes m_filterGeneration, which is in every microphone's key, so the
    // microphones of other groups load again too.
    ReloadGroup(4, kVpLoadPlacement);
    m_loading = false;
}

void CVpEngDataIO::MoveMicsToPlacement(uint32_t micMask, int placement)
{
    if (m_state == nullptr || placement < 1 || placement > 255)
        return;
    for (int m = 0; m < kVpMaxMics; ++m) {
        if (!((micMask >> m) & 1u) || GetPresence(m) != kPresenceOn)
            continue;
        // The microphone leaves its old slot first, and a slot without microphones becomes free.
        // What remains is held by at most six other microphones, so among the seven slots one is
        // always free for a new placement.
        for (tPlacementSlot& slot : m_slots) {
            slot.mics &= ~(1u << m);
            if (slot.mics == 0)
                slot.placement = 0;
        }
        Param(vpparam::MicRecord(vpparam::kMicPlacement, m)) = uint8_t(placement);
        // A slot that already has this placement is shared; failing that, the first free one is
        // taken.
        tPlacementSlot* target = nullptr;
        for (tPlacementSlot& slot : m_slots)
            if (slot.placement == placement)
                target = &slot;
        for (tPlacementSlot& slot : m_slots)
            if (target == nullptr && slot.placement == 0)
                target = &slot;
        if (target != nullptr) {
            target->placement = placement;
            target->mics |= 1u << m;
        }
        Param(vpparam::kCurrentPlacement) = uint8_t(placement);
        LoadAndHand(m, 2);
    }
}

void CVpEngDataIO::SelectPlacementAll(int placement, bool force)
{
    if (m_state == nullptr || placement < 1 || placement > 255)
        return;
    // Without force, nothing happens when each microphone that is on is already at the placement,
    // and that includes the case where none is on.
    if (!force) {
        bool all = true;
        for (int m = 0; m < kVpMaxMics; ++m)
            if (GetPresence(m) == kPresenceOn && PlacementOfMic(m) != placement)
                all = false;
        if (all)
            return;
    }
    // All microphones that are on share one placement now, so the table starts again with slot 0
    // alone. Those that are off keep their own placement byte.
    std::memset(m_slots, 0, sizeof m_slots);
    m_slots[0].placement = placement;
    for (int m = 0; m < kVpMaxMics; ++m) {
        if (GetPresence(m) != kPresenceOn)
            continue;
        Param(vpparam::MicRecord(vpparam::kMicPlacement, m)) = uint8_t(placement);
        m_slots[0].mics |= 1u << m;
    }
    Param(vpparam::kCurrentPlacement) = uint8_t(placement);
    ReloadGroup(4, kVpLoadPlacement);
    // Taken after the load, which fills the m_header that ApplySetDefaults reads, and before the
    // defaults, which may change the input mode and with it the microphones that are on.
    const uint32_t before = PresentMics();
    ApplySetDefaults();
    // Switching a microphone on makes its own placement the current one: one that the
    // set's input mode switched on would otherwise leave its old placement current, and
    // load its impulse from there while it is put on this placement.
    Param(vpparam::kCurrentPlacement) = uint8_t(placement);
    // Microphones that the set's input mode switched on get their impulses too.
    const uint32_t added = PresentMics() & ~before;
    if (added != 0) {
        for (int m = 0; m < kVpMaxMics; ++m)
            if ((added >> m) & 1u) {
                Param(vpparam::MicRecord(vpparam::kMicPlacement, m)) = uint8_t(placement);
                m_slots[0].mics |= 1u << m;
            }
        for (int m = 0; m < kVpMaxMics; ++m)
            if ((added >> m) & 1u)
                LoadAndHand(m, 2);
    }
}

uint32_t CVpEngDataIO::PresentMics() const
{
    uint32_t mask = 0;
    for (int m = 0; m < kVpMaxMics; ++m)
        if (GetPresence(m) == kPresenceOn)
            mask |= 1u << m;
    return mask;
}

void CVpEngDataIO::ApplySetDefaults()
{
    // Byte 0 is the switch, the next three are overlap, level and cutoff: 0x192D757F gives on,
    // 117, 45 and 25. Mode 0 in these calls leaves alone whatever the user has set.
    const uint32_t tail = m_header.tailDefaults;
    for (int k = 0; k < 3; ++k)
        SetTailExtensionValue(k, int((tail >> (8 * (k + 1))) & 0xFF), 0);
    SetTailExtension((tail & 0xFF) >= 64 ? 127 : 0, 0);
    const uint32_t stereo = m_header.stereoDefaults;
    int mode = 2;
    // A low byte of 64 or more, or a top byte of 1, means simulated stereo; otherwise a top byte
    // of 2 means stereo and anything else the third mode. 0x005A5A7F gives simulated stereo with
    // width and image 90, 0x02000000 gives stereo.
    if ((stereo & 0xFF) >= 64 || (stereo >> 24) == 1) {
        mode = 0;
        Param(vpparam::kStereoWidth) = uint8_t(Clip(int((stereo >> 8) & 0xFF), 0, 127));
        Param(vpparam::kStereoImage) = uint8_t(Clip(int((stereo >> 16) & 0xFF), 0, 127));
    } else if (stereo >= 0x2000000 && stereo <= 0x2FFFFFF) {
        mode = 1;
    }
    // An unchanged mode is not set again, as SetInputMode would put every routing back to its
    // default.
    if (mode != GetInputMode())
        SetInputMode(mode);
}

int CVpEngDataIO::LoadImpulseSetFile(const char* path)
{
    if (m_state == nullptr || m_files == nullptr || path == nullptr)
        return kVpInvalidParameter;
    CMapsPlacementAccess& sets = m_files->Sets();
    // An instrument file holds several sets, of which its bank choice made one current:
    // opened again from the same file, the sets keep that one current (opening leaves
    // the last one current).
    int current = -1;
    // Paths are compared without regard to case, as Windows treats them. The set is remembered by
    // its number, since the set objects do not outlast the close below.
    if (_stricmp(sets.GetImpulseSetPath().c_str(), path) == 0) {
        for (int n = 0; n < sets.GetOpenSetCount(); ++n) {
            if (sets.GetSet(n) == sets.GetCurrentSet())
                current = n;
        }
    }
    sets.CloseImpulseSets();
    m_files->SetImpulsePath(path);
    const int result = sets.OpenImpulseSets(path);
    // By now the earlier sets are closed, so a failure leaves the engine without them while the
    // impulses already handed over are not touched here.
    if (result != 0)
        return result;
    // The file may hold fewer sets than when it was last opened; in that case the one that opening
    // left current is used.
    if (current >= 0 && current < sets.GetOpenSetCount())
        sets.SelectSet(current);
    return InstallOpenSet();
}

int CVpEngDataIO::ResetLevels(int mode, bool all)
{
    if (m_state == nullptr)
        return 0;
    constexpr int kUnityLevel = 97;
    constexpr int kNeutralPerspective = 1024;
    constexpr int kNeutralPreDelay = 64;
    const int percent = m_files ? Clip(m_files->Sets().GetWetDryPercent(), 0, 100) : 100;
    // Turns the percentage into 14 bits: 100 gives 16,383, 50 gives 8,191, and 0 gives -1, which
    // is limited to 0.
    const int wetDry = Clip(percent * 16384 / 100 - 1, 0, 16383);
    for (int m = 0; m < kVpMaxMics; ++m) {
        // Goes through SetGroupValue so that a muted microphone keeps its DSP level at 0. With
        // reload false the pre-delay is only stored and takes effect at the next placement load.
        SetGroupValue(m, kUnityLevel, false, kVpKindLevel);
        SetGroupValue(m, kNeutralPerspective, false, kVpKindPerspective);
        SetGroupValue(m, kNeutralPreDelay, false, kVpKindPreDelay);
        if (all)
            SetGroupValue(m, wetDry, false, kVpKindWetDry);
    }
    SetGroupValue(7, kUnityLevel, false, kVpKindLevel);
    SetGroupValue(7, kNeutralPerspective, false, kVpKindPerspective);
    SetGroupValue(7, kNeutralPreDelay, false, kVpKindPreDelay);
    // The input levels' all-microphones record is the master the model polls: left
    // at unity with the master at 0 would read as a master pulled down to silence.
    SetGroupValue(7, kUnityLevel, false, 4);
    if (all) {
        SetGroupValue(7, wetDry, false, kVpKindWetDry);
        SetGroupValue(0, kUnityLevel, false, 4);
        SetGroupValue(1, kUnityLevel, false, 4);
    }
    Param(vpparam::kStereoWidth) = 90;
    Param(vpparam::kStereoImage) = 90;
    Param(vpparam::kTailSwitch + 8) = 117;
    Param(vpparam::kTailSwitch + 16) = 45;
    Param(vpparam::kTailSwitch + 24) = 25;
    return Param(vpparam::kCurrentPlacement);
}

int CVpEngDataIO::BindInstrument(const InstrEffectEntry* entry, const char* path)
{
    if (m_state == nullptr)
        return kVpInvalidParameter;
    SelectDisplay(0, true);
    // A layer made before is kept, and the entry and path of this call are then ignored; only the
    // display text has been renewed.
    if (m_files != nullptr)
        return 0;
    m_files.reset(new CMapsFileIO_Master(false, entry, path));
    // Comes after the layer is made, because the wet/dry default is read from it. The layer stays
    // in place even when the content check below fails.
    ResetLevels(0, true);
    return m_files->CheckContent();
}

int CVpEngDataIO::InstallOpenSet()
{
    CMapsPlacementAccess& sets = m_files->Sets();
    const int mics = sets.GetMicCount();
    // Fits the presence bytes to the new set. With four microphones, 4 to 6 become absent; one of
    // 0 to 3 that was absent becomes available but off, and one that was on stays on.
    for (int m = 0; m < kVpMaxMics; ++m) {
        uint8_t& presence = Param(vpparam::MicRecord(vpparam::kPresence, m));
        if (m >= mics)
            presence = kPresenceAbsent;
        else if (presence == kPresenceAbsent)
            presence = 0;
    }
    if (PresentMics() == 0)
        NormalisePresence(GetInputMode());
    // NormalisePresence switches on at least one microphone when the set has any, so this is
    // reached with a set that has none. The engine is not marked ready on this path.
    if (PresentMics() == 0) {
        ShowMessageBox("This Impulse Set has no enabled Mic Placements", "VexaPulse",
                       MB_ICONWARNING | MB_TOPMOST);
        return 1168;
    }
    int placement = Param(vpparam::kCurrentPlacement);
    // A placement that exists in this set is kept across the change of set. Otherwise the default
    // is taken, which the file layer counts from 0; an answer of -1 ends as placement 1.
    if (placement < 1 || placement > sets.GetPlacementCount())
        placement = sets.GetDefaultPlacement() + 1;
    // Forced, because the same placement number in another set means other impulses, and the
    // unforced test looks at numbers alone.
    SelectPlacementAll(placement < 1 ? 1 : placement, true);
    // A microphone without a routing plays on its own side's bus; that choice is
    // written down, so that the routing matrix shows it and a saved state names it.
    for (int m = 0; m < kVpMaxMics; ++m) {
        uint8_t& routing = Param(vpparam::MicRecord(vpparam::kRouting, m));
        if (routing == 0)
            routing = uint8_t(1u << (m & 1));
    }
    int result = 0;
    // Sent once all routings are final and before the engine is marked ready, so that the first
    // blocks it renders find their output channels.
    Command(m_state, kVpCmdRoute, nullptr, &result);
    // From the first set on the render runs the engine; before, the audio passes.
    m_state->ready.store(1, std::memory_order_release);
    return 0;
}
