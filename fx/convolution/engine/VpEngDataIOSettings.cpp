// The engine's switches and settings beyond presence, levels and routing: fader
// switches, sum to mono, mid/side decoding, the microphone models' patterns and filters,
// the tail extension and its network constants, bypass with the host, the starting
// configuration of a set, and the engine's operation table. UI thread only; the audio
// thread reads whole bytes and words of what is written here.
#include <windows.h>
#include <cstdio>
#include <cstring>

#include "fx/convolution/engine/VpEngDataIO.h"
#include "fx/convolution/files/IisFile.h"
#include "fx/convolution/files/MapsFileIO_Master.h"
#include "utils/MessageBox.h"
#include "utils/Settings.h"

namespace {

int ClipSetting(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Stored switches and levels run from 0 to 127, so 128 can mark a microphone the set lacks without
// being taken for a setting. Code that wants to know whether a microphone plays must compare with
// 127, because 128 is non-zero too.
constexpr int kSettingOn = 127;
constexpr int kSettingAbsent = 128;
constexpr int kFaderAllMics = 7;
constexpr int kFaderInputLeft = 8;
constexpr int kFaderInputRight = 9;
// Groups are numbered 0 to 3; 5 addresses all of them at once. The getters that accept 5 answer
// with group 0.
constexpr int kAllGroups = 5;
// Marks a group's side on which no microphone model is selected.
constexpr int kNone = 255;
constexpr int kTailNotAvailable = 128;
// The tail extension needs impulses at least this long.
constexpr int kTailMinLength = 65536;
// The two delay lines of the network read this far back.
constexpr int32_t kTailDelays[2] = {2000, 1980};

// A stored value (0 to 127) to the network's scale: linear up to 64, then rising with
// the fourth power.
float TailCurve(int v)
{
    if (v <= 64)
        return float(v);
    // x is (v / 64) squared, so the two branches meet at 64. 96 gives x = 2.25 and a result of
    // 324; 128 gives x = 4 and 1024. Callers add 1 to the stored value, which is how 128 is
    // reached.
    const double x = double(v) * double(v) / 4096.0;
    return float(x * x * 64.0);
}

} // namespace

// Faders 0 to 6 are microphones, 7 is the switch for all of them, and 8 and 9 are the inputs,
// which refuse with a message. The all-microphones switch keeps the clipped value as given, while
// a microphone is reduced to on or off.
void CVpEngDataIO::SetFaderSwitch(int fader, int value)
{
    if (m_state == nullptr || fader < 0 || fader > kFaderInputRight)
        return;
    if (fader == kFaderInputLeft || fader == kFaderInputRight) {
        ShowMessageBox("The Input Faders cannot be turned off", "VexaPulse", MB_ICONWARNING | MB_TOPMOST);
        return;
    }
    if (fader == kFaderAllMics) {
        Param(vpparam::kAllMicsSwitch) = uint8_t(ClipSetting(value, 0, 127));
        return;
    }
    // The threshold is 64: 63 stores 0 and 64 stores 127.
    SetPresenceIfPresent(fader, value >= 64 ? kSettingOn : 0);
}

// The input faders report on because SetFaderSwitch refuses to change them. A microphone the set
// lacks answers 128, not 0.
int CVpEngDataIO::GetFaderSwitch(int fader) const
{
    if (m_state == nullptr || fader < 0 || fader > kFaderInputRight)
        return 0;
    if (fader == kFaderInputLeft || fader == kFaderInputRight)
        return kSettingOn;
    if (fader == kFaderAllMics)
        return Param(vpparam::kAllMicsSwitch);
    return GetPresence(fader);
}

// The new flags are built in a local copy and compared with the current ones, so a call that
// changes nothing does not make the convolution start over.
void CVpEngDataIO::SetSumToMono(int group, int value)
{
    if (m_state == nullptr || (group != kAllGroups && (group < 0 || group > 3)))
        return;
    uint8_t flags[4];
    std::memcpy(flags, m_state->centreFlag, sizeof flags);
    const uint8_t on = value != 0 ? 1 : 0;
    if (group == kAllGroups) {
        flags[0] = flags[1] = flags[2] = on;
        // A call for all groups leaves the fourth flag at 1 whatever the value: value 0 gives 0,
        // 0, 0, 1. A call naming group 3 can still clear it.
        flags[3] = 1;
    } else {
        flags[group] = on;
    }
    if (std::memcmp(flags, m_state->centreFlag, sizeof flags) == 0)
        return;
    // The summed microphones' convolution starts over on the centre input: the next
    // block reconfigures, so no segment of an input they did not hear is used.
    std::memcpy(m_state->centreFlag, flags, sizeof flags);
    // Raised after the flags are copied. The release order lets an audio thread that sees this bit
    // see the new flags as well.
    m_state->flags.fetch_or(kVpFlagReconfigure, std::memory_order_acq_rel);
}

int CVpEngDataIO::GetSumToMono(int group) const
{
    if (m_state == nullptr)
        return 0;
    if (group == kAllGroups)
        group = 0;
    return group >= 0 && group <= 3 ? m_state->centreFlag[group] : 0;
}

// Each pair's setting lives in two places that must agree: the level byte in the parameter block
// and one bit in m_header.midSide. Pair 1 with value 100 stores 100 and sets bit 1 (mask 2); with
// value 63 it stores 63 and clears that bit.
void CVpEngDataIO::SetMidSideDecode(int pair, int value)
{
    if (m_state == nullptr)
        return;
    if (pair == 3) {
        // The fourth pair is held at 0 whatever value is asked for, and it has no bit in the
        // header.
        Param(vpparam::kMidSide + 24) = 0;
        return;
    }
    if (pair != kAllGroups && (pair < 0 || pair > 2))
        return;
    const uint8_t level = uint8_t(ClipSetting(value, 0, 127));
    for (int p = 0; p < 3; ++p) {
        if (pair != kAllGroups && p != pair)
            continue;
        Param(vpparam::kMidSide + 8 * p) = level;
        if (level >= 64)
            m_header.midSide |= 1u << p;
        else
            m_header.midSide &= ~(1u << p);
    }
}

int CVpEngDataIO::GetMidSideDecode(int pair) const
{
    if (m_state == nullptr || pair < 0 || pair > 3)
        return 0;
    return Param(vpparam::kMidSide + 8 * pair);
}

// Shared by patterns and filters; the caller passes the count to check against and the array to
// write. The count is asked per side, so one limit holds even when all four groups are written. An
// index outside it changes nothing. With update false the choice is just stored, and no model is
// selected again.
void CVpEngDataIO::SetPatternOrFilter(int group, int side, int index, bool update, int countType,
                                      uint8_t (&store)[4][2])
{
    if (m_state == nullptr || m_files == nullptr || (group != kAllGroups && (group < 0 || group > 3)))
        return;
    side = side ? 1 : 0;
    if (index < 0 || index >= m_files->Models().GetMicModelValue(countType, side))
        return;
    for (int g = 0; g < 4; ++g) {
        if (group != kAllGroups && g != group)
            continue;
        store[g][side] = uint8_t(index);
        if (update)
            SelectModel(g, side, -1);
    }
}

// The stored index outlives the model it was chosen for, so the selected model is checked first
// and 255 is returned when there is none.
int CVpEngDataIO::GetPatternOrFilter(int group, int side, const uint8_t (&store)[4][2]) const
{
    if (group == kAllGroups)
        group = 0;
    if (group < 0 || group > 3 || m_model[group][side ? 1 : 0] == kNone)
        return kNone;
    return store[group][side ? 1 : 0];
}

void CVpEngDataIO::SetModelPattern(int group, int side, int index, bool update)
{
    // Type 2 is the selected model's pattern count.
    SetPatternOrFilter(group, side, index, update, 2, m_modelPattern);
}

void CVpEngDataIO::SetModelFilter(int group, int side, int index, bool update)
{
    // Type 7 is the selected model's filter count.
    SetPatternOrFilter(group, side, index, update, 7, m_modelFilter);
}

int CVpEngDataIO::GetModelPattern(int group, int side) const
{
    return GetPatternOrFilter(group, side, m_modelPattern);
}

int CVpEngDataIO::GetModelFilter(int group, int side) const
{
    return GetPatternOrFilter(group, side, m_modelFilter);
}

// Without a selected model the count is 0, whatever the array still holds from an earlier one.
int CVpEngDataIO::GetModelCount(int group, int side, const uint16_t (&store)[4][2]) const
{
    if (group == kAllGroups)
        group = 0;
    if (group < 0 || group > 3 || m_model[group][side ? 1 : 0] == kNone)
        return 0;
    return store[group][side ? 1 : 0];
}

int CVpEngDataIO::GetModelPatternCount(int group, int side) const
{
    return GetModelCount(group, side, m_modelPatternCount);
}

int CVpEngDataIO::GetModelFilterCount(int group, int side) const
{
    return GetModelCount(group, side, m_modelFilterCount);
}

// The full set writes fixed constants and ignores the stored tail values. The other set fixes the
// feedback and damping, then takes the output gain and the coefficients from the parameter block.
void CVpEngDataIO::SetTailNetworkDefaults(bool full)
{
    if (m_state == nullptr)
        return;
    tVpTailNetwork& network = m_state->tailNetwork;
    network.combDelay = 5;
    if (full) {
        network.combFeedback = 0.5f;
        network.inputCoeff = 0.017578f;
        network.damping = 0.75f;
        network.outputGain = 14.0f;
        network.coupling = 0.017578f;
        return;
    }
    network.combFeedback = 0.87f;
    network.damping = 0.998f;
    network.inputCoeff = 0.012f;
    // These two calls come last because they replace outputGain, inputCoeff and coupling with what
    // the stored bytes ask for.
    DeriveTailValue(1);
    DeriveTailValue(2);
}

// Turns a stored tail value into network constants. The switch has the first record and the three
// values the next ones, hence index + 1. Index 0 has a stored byte but sets no constant here.
// m_state must not be null; the callers check it.
void CVpEngDataIO::DeriveTailValue(int index)
{
    tVpTailNetwork& network = m_state->tailNetwork;
    const int value = Param(vpparam::kTailSwitch + 8 * (index + 1));
    if (index == 1) {
        // A stored 63 gives 64 * 0.0230713, about 1.48; the highest value, 127, gives 1024 *
        // 0.0230713, about 23.6.
        network.outputGain = TailCurve(value + 1) * 0.0230713f;
    } else if (index == 2) {
        // Halving and adding 64 keeps the curve in its steep part, from 64 to 128. Value 0 gives
        // 64 * 0.00027465 = 0.017578, the same as the full defaults; 127 gives about 0.281. The
        // integer division makes neighbours such as 1 and 2 share a result.
        const float coefficient = TailCurve((value + 1) / 2 + 64) * 0.00027465f;
        network.inputCoeff = coefficient;
        network.coupling = coefficient;
    }
}

// Returns the switch as stored afterwards, which can differ from the value asked for: 0 for
// anything below 64, 128 when the impulses are too short. Mode 1 sets a mark and mode -1 clears
// it, and both go on to write. Mode 0 is turned away while the mark is set, so such a call cannot
// override a marked setting.
int CVpEngDataIO::SetTailExtension(int value, int mode)
{
    if (m_state == nullptr)
        return kTailNotAvailable;
    uint8_t& tailSwitch = Param(vpparam::kTailSwitch);
    if (mode == 0 && m_tailMark)
        return tailSwitch;
    if (mode == 1)
        m_tailMark = true;
    else if (mode == -1)
        m_tailMark = false;
    // The mark is dropped too, so that a later mode 0 call, made once longer impulses are loaded,
    // is not turned away.
    auto notAvailable = [&] {
        m_tailMark = false;
        tailSwitch = kTailNotAvailable;
        m_state->flags.fetch_and(~uint32_t(kVpFlagTailExtension), std::memory_order_acq_rel);
    };
    if (m_state->impulseLength < kTailMinLength) {
        // A placement load keeps the switch for the longer impulse still to come.
        if (m_loadMode != kVpLoadPlacement)
            notAvailable();
        return tailSwitch;
    }
    if (value < 64) {
        tailSwitch = 0;
        m_state->flags.fetch_and(~uint32_t(kVpFlagTailExtension), std::memory_order_acq_rel);
        return tailSwitch;
    }
    tailSwitch = uint8_t(ClipSetting(value, 64, 127));
    SetTailNetworkDefaults(false);
    for (int m = 0; m < kVpMaxMics; ++m) {
        // Command takes a writable argument, so each microphone gets a fresh copy of the two
        // delays.
        int32_t delays[2] = {kTailDelays[0], kTailDelays[1]};
        int result = 0;
        Command(m_state, kVpCmdTailExtension0 + m, delays, &result);
    }
    // The flag comes after the constants and the delays, so the audio thread does not see the
    // extension switched on before its network is set up.
    m_state->flags.fetch_or(kVpFlagTailExtension, std::memory_order_acq_rel);
    return tailSwitch;
}

// Follows the same mode rules as SetTailExtension, with a separate mark for each value. The
// constants are derived at once even while the extension is off, so a value set beforehand is
// ready when it is switched on.
int CVpEngDataIO::SetTailExtensionValue(int index, int value, int mode)
{
    if (index < 0 || index > 2)
        return index - 2;
    if (m_state == nullptr)
        return 0;
    uint8_t& tailValue = Param(vpparam::kTailSwitch + 8 * (index + 1));
    if (mode == 0 && m_tailValueMark[index])
        return tailValue;
    if (mode == 1)
        m_tailValueMark[index] = true;
    else if (mode == -1)
        m_tailValueMark[index] = false;
    tailValue = uint8_t(ClipSetting(value, 0, 127));
    DeriveTailValue(index);
    return tailValue;
}

int CVpEngDataIO::GetTailExtension() const
{
    return m_state != nullptr ? Param(vpparam::kTailSwitch) : kTailNotAvailable;
}

int CVpEngDataIO::GetTailExtensionValue(int index) const
{
    if (m_state == nullptr || index < 0 || index > 2)
        return 0;
    return Param(vpparam::kTailSwitch + 8 * (index + 1));
}

// The parameter byte and m_lastBypass change together with the host, so the next SyncBypass finds
// all three in agreement and does not send the change round again. The host is told even when
// there is no state yet.
void CVpEngDataIO::SetBypass(bool on)
{
    m_bypass = on;
    m_lastBypass = on;
    if (m_services.setBypass != nullptr)
        m_services.setBypass(m_services.host, on ? 1 : 0);
    if (m_state != nullptr)
        Param(vpparam::kBypass) = on ? 127 : 0;
}

bool CVpEngDataIO::GetBypass() const
{
    return m_bypass;
}

// Compares the parameter byte and the host with m_lastBypass, the value they last agreed on, to
// find which side moved. If last is off and the byte is 127, the host is switched on; if the byte
// is still 0 and the host is on, the byte becomes 127. When both differ from last, the byte wins.
// Any byte other than 127 counts as not bypassed.
void CVpEngDataIO::SyncBypass()
{
    if (m_state == nullptr)
        return;
    const bool bypassed = Param(vpparam::kBypass) == 127;
    // A host that cannot be asked is taken to agree with the last value, so the byte alone
    // decides.
    const bool host =
        m_services.isBypassed != nullptr ? m_services.isBypassed(m_services.host) != 0 : m_lastBypass;
    if (bypassed != m_lastBypass) {
        // The byte changed (a restored state, a controller): the host follows.
        if (m_services.setBypass != nullptr)
            m_services.setBypass(m_services.host, bypassed ? 1 : 0);
        m_lastBypass = bypassed;
    } else if (host != m_lastBypass) {
        Param(vpparam::kBypass) = host ? 127 : 0;
        m_lastBypass = host;
    }
    m_bypass = m_lastBypass;
}

uint32_t CVpEngDataIO::GetPortChannel() const
{
    return m_services.portChannel != nullptr ? m_services.portChannel(m_services.host) : 0;
}

// With full set, the layout comes from the stored setting, and levels, routing and tail network
// return to their defaults first. Otherwise the present layout is kept. Both ways end with the
// first populated group playing and a route command.
void CVpEngDataIO::ApplyTurboSetting(bool full)
{
    if (m_state == nullptr)
        return;
    bool turbo = GetTurbo();
    if (full) {
        char text[32] = {};
        // One byte is held back, so the zero-filled buffer keeps its terminator.
        DWORD size = sizeof text - 1;
        // A setting that cannot be read counts as "Turbo".
        if (!ReadSetting(SettingId::ModePureTurbo, text, &size))
            std::strcpy(text, "Turbo");
        turbo = lstrcmpiA(text, "Turbo") == 0;
        ResetLevels(0, true);
        // Each microphone is routed to its own bit: microphone 0 gets 1, microphone 3 gets 8.
        for (int m = 0; m < kVpMaxMics; ++m)
            Param(vpparam::MicRecord(vpparam::kRouting, m)) = uint8_t(1u << m);
        SetTailNetworkDefaults(true);
    }
    for (int k = 0; k < 3; ++k)
        Param(vpparam::kInputMode + 8 * k) = k == 2 ? 127 : 0;
    m_state->flags.fetch_and(~uint32_t(kVpFlagSimStereo), std::memory_order_acq_rel);
    ResetLevels(0, false);
    // The impulses are rebuilt in the other layout (before any is loaded below).
    if (turbo != GetTurbo())
        SetTurbo(turbo);
    // The first group of the set that has members plays.
    if (m_files != nullptr) {
        CMapsPlacementAccess& sets = m_files->Sets();
        const int groups = sets.GetGroupCount();
        bool done = false;
        for (int g = 0; g < groups && g < 4 && !done; ++g) {
            for (int member = 0; member < 2; ++member) {
                const int mic = sets.GetGroupMember(0, g, member);
                if (mic < 0 || mic >= kVpMaxMics || GetPresence(mic) == kSettingAbsent)
                    continue;
                // Set even if the microphone already plays, so later groups are left alone. The
                // member loop still runs to its end, so both members of the group are started.
                done = true;
                // A microphone that is on and has its data loaded is not enabled again.
                if (GetPresence(mic) == kSettingOn && m_state->mic[mic] != nullptr)
                    continue;
                Param(vpparam::MicRecord(vpparam::kPresence, mic)) = kSettingOn;
                EnableMic(mic, true, true);
            }
        }
    }
    ResetLevels(0, true);
    SetSumToMono(kAllGroups, 0);
    int result = 0;
    // Sent last, when the routing bytes, levels and microphones are settled.
    Command(m_state, kVpCmdRoute, nullptr, &result);
}

// Reloads everything with the render mode switched to files, then puts the former mode back so
// that later loads behave as before. folder may be null. Returns 13 without a state or files,
// otherwise 0.
int CVpEngDataIO::RenderConfiguration(std::string* folder)
{
    if (m_state == nullptr || m_files == nullptr)
        return 13;
    const int renderMode = m_renderMode;
    m_renderMode = kVpRenderFiles;
    ReloadAll();
    m_renderMode = renderMode;
    if (folder != nullptr)
        *folder = m_cacheFolder;
    return 0;
}

// Returns 0 and renders nothing unless a playing microphone belongs to a group with a model on
// either side. Otherwise it switches on the silent microphones, renders, builds the optional layer
// and switches those microphones off again. out is filled through layer, so it is left alone when
// layer is null.
int CVpEngDataIO::RenderModels(std::string* folder, CMapsFileIO_SingleFileUtil* layer,
                               std::unique_ptr<_tagIISFile_>* out)
{
    if (m_state == nullptr || m_files == nullptr)
        return 0;
    bool modelled = false;
    for (int m = 0; m < kVpMaxMics && !modelled; ++m) {
        const int group = MicGroup(m);
        modelled = GetPresence(m) == kSettingOn && group >= 0 && group < 4 &&
                   (m_model[group][0] != kNone || m_model[group][1] != kNone);
    }
    if (!modelled)
        return 0;
    // Every microphone the set has is rendered; buffers are made at once, so nothing
    // needs to wait for them.
    uint32_t added = 0;
    // Microphones switched on for the rendering are remembered by bit: if 1 and 3 were off, added
    // becomes 2 + 8 = 10. Those the set lacks are passed over.
    for (int m = 0; m < kVpMaxMics; ++m) {
        if (GetPresence(m) == kSettingOn || GetPresence(m) == kSettingAbsent)
            continue;
        Param(vpparam::MicRecord(vpparam::kPresence, m)) = kSettingOn;
        EnableMic(m, true, false);
        added |= 1u << m;
    }
    RenderConfiguration(folder);
    // Built from the folder RenderConfiguration has just filled, so it has to follow that call.
    if (layer != nullptr)
        layer->BuildSingleFileImpulseSet(m_cacheFolder, -1, false, nullptr, out);
    // Restores just the microphones in added; those that played before stay on.
    for (int m = 0; m < kVpMaxMics; ++m) {
        if (!((added >> m) & 1u))
            continue;
        Param(vpparam::MicRecord(vpparam::kPresence, m)) = 0;
        EnableMic(m, false, false);
    }
    return 1;
}

// The pointer handed out leads into m_instruments and holds until the next call, which clears and
// refills the list. SelectDisplay chooses from the same list. Without a host service the list is
// empty and the count is 0.
int CVpEngDataIO::GetInstrumentList(const tVpInstrumentEntry** out)
{
    constexpr int kMostInstruments = 512;
    m_instruments.clear();
    if (m_services.instruments != nullptr) {
        m_instruments.resize(kMostInstruments);
        const int n = m_services.instruments(m_services.host, m_instruments.data(), kMostInstruments);
        // The host's count is held between 0 and the room it was given: a negative answer empties
        // the list, and a larger one cannot grow it past what was filled.
        m_instruments.resize(size_t(n < 0 ? 0 : (n > kMostInstruments ? kMostInstruments : n)));
        for (tVpInstrumentEntry& entry : m_instruments) {
            // Both texts are ended here, so the host need not have terminated a name or path that
            // fills its field.
            entry.name[sizeof entry.name - 1] = '\0';
            entry.path[sizeof entry.path - 1] = '\0';
        }
    }
    if (out != nullptr)
        *out = m_instruments.data();
    return int(m_instruments.size());
}

// Maps 0 to 16383 so that the middle comes out exact. Below 8191 the divisor is 16383; from there
// on value and divisor are both one higher, so 8191 gives 8192 / 16384 = 50 and 16383 gives 100.
// Larger values count as 16383.
float CVpEngDataIO::Percent(uint32_t value)
{
    constexpr uint32_t kMost = 16383;
    const uint32_t v = value > kMost ? kMost : value;
    if (v < 8191)
        return float(double(v) / 16383.0 * 100.0);
    return float(double(v + 1) / 16384.0 * 100.0);
}

namespace {

// The channel-pair class a location answers in.
enum : int
{
    kLocHardwareInput = 2,
    kLocOutputPair = 3,
    kLocHardwareOutput = 4,
};

// What a location query reads from a strip: positions, levels and pan-link mode.
struct tLocationValues
{
    // These stand for whatever a strip does not supply: no mode, centred positions and full
    // levels.
    int mode = -1;
    float position[2] = {50.0f, 50.0f};
    float level[2] = {100.0f, 100.0f};
};

float PercentOr(int32_t value, float otherwise)
{
    // The sign is tested before the cast, since a negative value would turn into a huge unsigned
    // one and read as 100 percent.
    return value < 0 ? otherwise : CVpEngDataIO::Percent(uint32_t(value));
}

void PairFrom(int first, int cls, int* channels, int* channelClass)
{
    channels[0] = first;
    // Flipping the lowest bit finds the partner from either side: 4 gives 5 and 5 gives 4. A
    // negative channel yields -1 throughout, since flipping -1 would give -2.
    channels[1] = first < 0 ? -1 : (first ^ 1);
    *channelClass = first < 0 ? -1 : cls;
}

template <typename T> void Put(T* out, T value)
{
    if (out != nullptr)
        *out = value;
}

} // namespace

// Kind 1 asks about the engine's own strip or one counted from it, kind 2 about a mixer strip by
// index, kind 3 about a hardware output channel. Kind 4 reads no further strip and answers with
// the own strip's kind and the default values. Any output pointer may be null. On -1 no output is
// written.
int32_t CVpEngDataIO::GetLocationMix(int kind, int index, int* mode, float* firstPosition, float* firstLevel,
                                     float* secondPosition, float* secondLevel, int* firstChannel,
                                     int* secondChannel, int* channelClass)
{
    tVpStripMix own{};
    if (kind < 1 || kind > 4 || m_services.strip == nullptr ||
        m_services.strip(m_services.host, kVpStripOwn, 0, &own) == 0)
        return -1;
    // The strip the kind names; the answer is the kind word of the strip read.
    tVpStripMix strip = own;
    bool found = true;
    int channels[2] = {-1, -1};
    int cls = -1;
    if (kind == 1) {
        // Index 0 is the own strip, which has already been read.
        if (index != 0)
            found = m_services.strip(m_services.host, kVpStripOwn, index, &strip) != 0;
        // A strip with a hardware input reports that pair; its output pair is used when it has
        // none.
        if (found && strip.inputChannel >= 0)
            PairFrom(strip.inputChannel, kLocHardwareInput, channels, &cls);
        else if (found)
            PairFrom(strip.outputPair, kLocOutputPair, channels, &cls);
    } else if (kind == 2) {
        found = index >= 0 && m_services.strip(m_services.host, kVpStripMixer, index, &strip) != 0;
        if (found)
            PairFrom(strip.outputPair, kLocOutputPair, channels, &cls);
    } else if (kind == 3) {
        channels[0] = index;
        channels[1] = index ^ 1;
        cls = kLocHardwareOutput;
    }
    // A strip that cannot be found still gets an answer, the kind of the own strip. For kind 3 it
    // is the own kind as well, because the output strip is read separately below.
    const int32_t answer = found ? strip.kind : own.kind;

    tLocationValues v;
    // A group strip is treated like an input for kind 1, but not when it is reached through the
    // mixer index.
    const bool inputLike = answer == kVpStripKindInput || (kind == 1 && answer == kVpStripKindGroup);
    tVpStripMix read = strip;
    bool readFound = found;
    if (kind == 3)
        readFound = m_services.strip(m_services.host, kVpStripOutput, index, &read) != 0;
    if (found && (kind == 1 || kind == 2) && inputLike) {
        for (int side = 0; side < 2; ++side) {
            v.position[side] = PercentOr(strip.pan[side], v.position[side]);
            v.level[side] = PercentOr(strip.level[side], v.level[side]);
        }
        v.mode = strip.mode;
    } else if (found && kind == 1 && answer == kVpStripKindAux) {
        v.level[0] = PercentOr(strip.level[0], v.level[0]);
        v.level[1] = PercentOr(strip.level[1], v.level[1]);
    } else if (kind == 2) {
        // A mixer strip that is missing or not an input reports zeros instead of the usual 50 and
        // 100.
        v = {-1, {0.0f, 0.0f}, {0.0f, 0.0f}};
    } else if (kind == 3 && readFound) {
        // The asked channel sits fully to one side and its partner to the other: an even device
        // channel gives 0 and 100, an odd one 100 and 0.
        const bool odd = (read.deviceChannel & 1) != 0;
        v.position[0] = odd ? 100.0f : 0.0f;
        v.position[1] = odd ? 0.0f : 100.0f;
        v.level[0] = PercentOr(read.level[0], v.level[0]);
        v.level[1] = PercentOr(read.level[1], v.level[1]);
        v.mode = 0;
    }
    // An unlinked strip plays no linked pan mode.
    if (readFound && !read.linked && v.mode == 2)
        v.mode = 0;

    Put(mode, v.mode);
    Put(firstPosition, v.position[0]);
    Put(firstLevel, v.level[0]);
    Put(secondPosition, v.position[1]);
    Put(secondLevel, v.level[1]);
    Put(firstChannel, channels[0]);
    Put(secondChannel, channels[1]);
    Put(channelClass, cls);
    return answer;
}

// Copies the chosen text into m_display, so it stays valid when the list is refilled. An index
// outside the list selects the first entry, and a text too long for the buffer is cut.
void CVpEngDataIO::SelectDisplay(int index, bool names)
{
    const char* text = "No Instruments are Loaded";
    if (!m_instruments.empty()) {
        const tVpInstrumentEntry& entry =
            m_instruments[size_t(index < 0 || size_t(index) >= m_instruments.size() ? 0 : index)];
        text = names ? entry.name : entry.path;
    }
    std::snprintf(m_display, sizeof m_display, "%s", text);
}

namespace {

// The records of the parameter block: offset, count, bytes apart, 32-byte records.
struct tRecordArray
{
    int offset, count, stride;
    bool full;
};
// Short records keep their value in byte 0, full ones in the word at offset 8. The order of the
// rows has no meaning of its own, but it must be the same on each pass, because
// ApplyControllerBlock matches headers to records by position.
constexpr tRecordArray kRecordArrays[] = {
    {vpparam::kPresence, 7, 8, false},
    {vpparam::kMute, 7, 8, false},
    {vpparam::kSelectedKind, 1, 8, false},
    {vpparam::kGroupValues, 4 * kVpMaxMics * 2, 32, true}, // value and DSP records
    {vpparam::kInputLevels, 4, 32, true},
    {vpparam::kAllMics, 5, 32, true},
    {vpparam::kFaderSwitches, 4, 8, false},
    {vpparam::kMicPlacement, 7, 8, false},
    {vpparam::kCurrentPlacement, 1, 8, false},
    {vpparam::kInputMode, 3, 8, false},
    {vpparam::kStereoWidth, 2, 8, false},
    {vpparam::kRouting, 7, 8, false},
    {vpparam::kTailSwitch, 4, 8, false},
    {vpparam::kCascade, 4, 8, false},
    {2464, 20, 8, false},
    {2624, 20, 8, false},
    {vpparam::kMidSide, 5, 8, false},
    {2832, 1, 32, true},
};
// Byte 1 of a record holds the assigned bit, the full-record bit and six bits of port; byte 2
// holds the channel and byte 3 the controller number.
constexpr uint8_t kAssigned = 0x80;
constexpr uint8_t kFullRecord = 0x40;
constexpr uint8_t kPortBits = 0x3F;
constexpr int kPorts = 8;
constexpr int kControllers = 124;

template <typename F> void ForEachRecord(F visit)
{
    for (const tRecordArray& a : kRecordArrays)
        for (int i = 0; i < a.count; ++i)
            visit(a.offset + i * a.stride, a.full);
}

} // namespace

// Adds the bit to the full records and leaves their binding as it is.
void VpMarkFullRecords(tVpEngState& state)
{
    ForEachRecord([&](int offset, bool full) {
        if (full)
            state.params[offset + 1] |= kFullRecord;
    });
}

// Works in two passes over the same records: the first copies and checks the headers, the second
// writes them. A wrong size or a single bad binding returns 13 with the state untouched. Without
// withValues just the bindings change.
int CVpEngDataIO::ApplyControllerBlock(const uint8_t* block, uint32_t size, int32_t portChannel,
                                       bool withValues)
{
    if (m_state == nullptr || block == nullptr || size != uint32_t(kVpParamBlockSize))
        return 13;
    // The block's bindings, with the override, checked whole before anything changes.
    uint8_t headers[kVpParamBlockSize / 8][4];
    int n = 0;
    bool sound = true;
    ForEachRecord([&](int offset, bool) {
        uint8_t* h = headers[n++];
        std::memcpy(h, block + offset, 4);
        // An unassigned record is not checked; its port, channel and controller bytes are never
        // bound.
        if (!(h[1] & kAssigned))
            return;
        // The override carries the channel in its low four bits and the port from bit 8: 0x0203
        // means port 2, channel 3. -1 keeps the block's own. It is applied before the check, so an
        // override naming port 9 fails the whole block.
        if (portChannel != -1) {
            h[2] = uint8_t((h[2] & 0xF0) | (portChannel & 0x0F));
            h[1] = uint8_t((h[1] & ~0x0F) | ((portChannel >> 8) & 0x0F));
        }
        sound = sound && (h[1] & kPortBits) < kPorts && h[2] < 16 && h[3] < kControllers;
    });
    if (!sound)
        return 13;
    n = 0;
    ForEachRecord([&](int offset, bool full) {
        const uint8_t* h = headers[n++];
        uint8_t* record = m_state->params + offset;
        // The old binding is released while the record still holds it; once the header is
        // overwritten, the host would be given the new one.
        if ((record[1] & kAssigned) && m_services.unbind != nullptr)
            m_services.unbind(m_services.host, record);
        // The full-record bit comes from the table, not from the block, so a block cannot change
        // how a record is read.
        record[1] = uint8_t((h[1] & (kAssigned | kPortBits)) | (full ? kFullRecord : 0));
        record[2] = h[2];
        record[3] = h[3];
        if (withValues) {
            if (full)
                std::memcpy(record + 8, block + offset + 8, 4);
            else
                record[0] = block[offset];
        }
        // Bound last, so the host receives a record with its new header and value in place.
        if ((record[1] & kAssigned) && m_services.bind != nullptr)
            m_services.bind(m_services.host, record);
    });
    if (!withValues)
        return 0;
    // The values the processing reads follow from the restored ones, within their limits.
    for (int kind = 0; kind < 4; ++kind)
        for (int m = 0; m < kVpMaxMics; ++m) {
            const int before = VpParamWord(*m_state, vpparam::GroupDspOffset(kind, m));
            int dsp = LimitForKind(kind, VpParamWord(*m_state, vpparam::GroupValueOffset(kind, m)));
            // A muted microphone is processed at level 0 while its stored value keeps the level.
            if (kind == kVpKindLevel && Param(vpparam::MicRecord(vpparam::kMute, m)) == 127)
                dsp = 0;
            VpSetParamWord(*m_state, vpparam::GroupDspOffset(kind, m), dsp);
            if (kind == kVpKindPerspective && dsp != before && MicLoaded(m))
                ApplyPerspectiveAtRunTime(m);
        }
    for (int side = 0; side < 2; ++side)
        VpSetParamWord(*m_state, vpparam::InputLevelDspOffset(side),
                       LimitForKind(4, VpParamWord(*m_state, vpparam::InputLevelValueOffset(side))));
    return 0;
}

// Releases the host's bindings without clearing the assigned bits here, so the records still say
// what was bound.
void CVpEngDataIO::DetachControllers()
{
    if (m_state == nullptr)
        return;
    ForEachRecord([&](int offset, bool) {
        uint8_t* record = m_state->params + offset;
        if ((record[1] & kAssigned) && m_services.unbind != nullptr)
            m_services.unbind(m_services.host, record);
    });
}

namespace {

// A plain function around the method, so the table can hold ordinary pointers. It runs the command
// on the engine's own state.
int OpCommand(CVpEngDataIO* engine, int code, void* arg, int* result)
{
    return engine->Command(engine->State(), code, arg, result);
}
int OpYes(CVpEngDataIO*)
{
    return 1;
}
// The empty operations keep the table free of null pointers, so a caller can use any entry without
// a test.
void OpNone(CVpEngDataIO*) {}
void OpNone4(CVpEngDataIO*, void*, void*, void*, void*) {}
tVpEngState* OpHostState(CVpEngDataIO* engine)
{
    return engine->State();
}

// Filled by position, so the order must follow the members of tOperations. OpCommand serves both
// the first and the last entry.
const CVpEngDataIO::tOperations kOperations = {&OpCommand, &OpYes,       &OpNone,   &OpNone,
                                               &OpNone4,   &OpHostState, &OpCommand};

} // namespace

// One constant table serves all engines; each call through it names its engine as the first
// argument.
const CVpEngDataIO::tOperations& CVpEngDataIO::Operations()
{
    return kOperations;
}
