/*
 * Holds the constant table of editor parameters (kind, texts, default, limits) and the lists of
 * named choices, and turns ids and values into limits and text. Row lookups work at any time. The
 * lists are heap objects shared by all users: the first AddRef builds them, the last Release frees
 * them, and outside that span list queries fall back to 0, null or ####. A list parameter involves
 * two numbers, the key that is its value and the position of the entry in the list, and each call
 * here takes one or the other.
 */
#include "ui/instedit/model/InstrParamTable.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ui/instedit/model/ValueNameList.h"

namespace {

// Stored as single-precision values widened to double.
constexpr double kRelease1Default = double(0.3f);
// 0.1f widened is about 0.1000000015, slightly above 0.1, so Clamp moves a plain 0.1 up to it.
constexpr double kLfoMin = double(0.1f);

// After the two texts come default, lowest, highest and value list, an index into g_lists or -1
// for none. The limits of a list row aren't used: GetMin, GetMax and Clamp get theirs another way.
// The two sustain-infinite rows are of the list kind with no list, so FormatValue writes #### and
// returns false for them.
constexpr tInstrParamRow kRows[kParamCount] = {
    {kParamEg1PreAttack, kParamReal2, "EG1 Pre-attack", "Pre-attack level (%)", 0, 0, 100, -1, 0},
    {kParamEg1Attack, kParamTime, "EG1 Attack time", "Attack time (sec)", 0, 0, 10, -1, 0},
    {kParamEg1Decay1, kParamTime, "EG1 Decay time", "Decay 1 time (sec)", 0.005, 0.005, 60, -1, 0},
    {kParamEg1Hold, kParamList, "EG1 Hold", "Hold", 0, 0, 0, 13, 0},
    {kParamEg1Sustain, kParamReal2, "EG1 Sustain level", "Sustain level (%)", 100, 0, 100, -1, 0},
    {kParamEg1Decay2, kParamSpecial, "EG1 Sustain time", "Decay 2 time (sec)", 61, 0, 61, -1, 0},
    {kParamEg1SustainInfinite, kParamList, "EG1 Sustain time", "Sustain infinite", 0, 0, 0, -1, 0},
    {kParamEg1Release, kParamTime, "EG1 Release time", "Release time (sec)", kRelease1Default, 0, 60, -1, 0},
    {kParamEg2PreAttack, kParamReal2, "EG2 Pre-attack", "Pre-attack level (%)", 0, 0, 100, -1, 0},
    {kParamEg2Attack, kParamTime, "EG2 Attack time", "Attack time (sec)", 0, 0, 60, -1, 0},
    {kParamEg2Decay1, kParamTime, "EG2 Decay time", "Decay 1 time (sec)", 0.005, 0.005, 60, -1, 0},
    {kParamEg2Sustain, kParamReal2, "EG2 Sustain level", "Sustain level (%)", 100, 0, 100, -1, 0},
    {kParamEg2Decay2, kParamSpecial, "EG2 Sustain time", "Decay 2 time (sec)", 61, 0, 61, -1, 0},
    {kParamEg2SustainInfinite, kParamList, "EG2 Sustain time", "Sustain infinite", 0, 0, 0, -1, 0},
    {kParamEg2Release, kParamTime, "EG2 Release time", "Release time(sec)", 2, 0, 60, -1, 0},
    {kParamEg3Depth, kParamInteger, "EG3 Depth", "Depth (cents)", 0, -1200, 1200, -1, 0},
    {kParamEg3Attack, kParamTime, "EG3 Attack time", "Attack time (sec)", 0, 0, 60, -1, 0},
    {kParamLfo1Frequency, kParamReal2, "LFO1 Frequency", "Frequency (Hz)", 3, kLfoMin, 10, -1, 0},
    {kParamLfo1InternalDepth, kParamInteger, "LFO1 Internal depth", "Internal depth (cents)", 0, -4800, 4800,
     -1, 0},
    {kParamLfo1ExternalDepth, kParamInteger, "LFO1 External depth", "External depth (cents)", 0, -4800, 4800,
     -1, 0},
    {kParamLfo1ControlSource, kParamList, "LFO1 Control source", "Control source", 0, 0, 0, 2, 0},
    {kParamLfo1PhaseFlip, kParamList, "LFO1 Phase flip", "Phase flip", 0, 0, 0, 13, 0},
    {kParamLfo1Synch, kParamList, "LFO1 Synch", "Synch", 0, 0, 0, 13, 0},
    {kParamLfo2Frequency, kParamReal2, "LFO2 Frequency", "Frequency (Hz)", 3, kLfoMin, 10, -1, 0},
    {kParamLfo2InternalDepth, kParamInteger, "LFO2 Internal depth", "Internal depth (cents)", 0, -4800, 4800,
     -1, 0},
    {kParamLfo2ExternalDepth, kParamInteger, "LFO2 External depth", "External depth (cents)", 0, -4800, 4800,
     -1, 0},
    {kParamLfo2ControlSource, kParamList, "LFO2 Control source", "Control source", 0, 0, 0, 3, 0},
    {kParamLfo2PhaseFlip, kParamList, "LFO2 Phase flip", "Phase flip", 0, 0, 0, 13, 0},
    {kParamLfo2Synch, kParamList, "LFO2 Synch", "Synch", 0, 0, 0, 13, 0},
    {kParamLfo3Frequency, kParamReal2, "LFO3 Frequency", "Frequency (Hz)", 5, kLfoMin, 10, -1, 0},
    {kParamLfo3InternalDepth, kParamInteger, "LFO3 Internal depth", "Internal depth (cents)", 0, -1200, 1200,
     -1, 0},
    {kParamLfo3ExternalDepth, kParamInteger, "LFO3 External depth", "External depth (cents)", 0, -1200, 1200,
     -1, 0},
    {kParamLfo3ControlSource, kParamList, "LFO3 Control source", "Control source", 0, 0, 0, 4, 0},
    {kParamLfo3Synch, kParamList, "LFO3 Synch", "Synch", 0, 0, 0, 13, 0},
    {kParamVelocityCurve, kParamList, "Velocity curve", "Velocity curve", 0, 0, 0, 8, 0},
    {kParamVelocityCurveRange, kParamList, "Velocity curve range", "Velocity curve range", 0, 0, 0, 9, 0},
    {kParamVelocityScaling, kParamInteger, "Velocity scaling", "Velocity curve scaling", 20, 0, 127, -1, 0},
    {kParamReleaseCurve, kParamList, "Release curve", "Release curve", 0, 0, 0, 8, 0},
    {kParamReleaseCurveRange, kParamList, "Release curve range", "Release curve range", 0, 0, 0, 9, 0},
    {kParamReleaseTriggerDecay, kParamList, "Release trigger decay", "Release trigger decay", 3, 0, 0, 10, 0},
    {kParamPan, kParamInteger, "Pan", "Pan", 0, -64, 63, -1, 0},
    {kParamChannelOffset, kParamInteger, "Channel offset", "Channel offset", 0, 0, 9, -1, 0},
    {kParamSampleStart, kParamInteger, "Sample start offset", "Sample start offset", 0, 0, 2000, -1, 0},
    {kParamPitchTracking, kParamList, "Pitch tracking", "Pitch tracking", 0, 0, 0, 15, 0},
    {kParamDimensionBypass, kParamList, "Dimension bypass", "Dimension bypass", 0, 0, 0, 11, 0},
    {kParamAttenuationController, kParamList, "Attenuation ctrl", "Attenuation controller", 0, 0, 0, 12, 0},
    {kParamAttenuationControlInvert, kParamList, "Attn ctrl invert", "Attn control invert", 0, 0, 0, 13, 0},
    {kParamAttenuationThreshold, kParamInteger, "Attn ctrl threshold", "Attn control threshold", 0, 0, 127,
     -1, 0},
    {kParamSelfMask, kParamList, "Self mask", "Self mask", 0, 0, 0, 13, 0},
    {kParamSustainDefeat, kParamList, "Sustain defeat", "Sustain defeat", 0, 0, 0, 13, 0},
    {kParamMidSideDecode, kParamList, "Mid/side decode", "Mid/side decode", 0, 0, 0, 13, 0},
    {kParamAttenuation, kParamInteger, "Attenuation", "Attenuation", 0, 0, 96, -1, 0},
    {kParamBoost6dB, kParamList, "6 dB boost", "6 dB boost", 0, 0, 0, 13, 0},
    {kParamReserved, kParamInteger, "Reserved", "Reserved", 0, 0, 2000000000, -1, 0},
    {kParamCrossfadeInStart, kParamCrossfade, "Crossfade in start", "Crossfade in start", 0, 0, 127, -1, 0},
    {kParamCrossfadeInFinish, kParamCrossfade, "Crossfade in finish", "Crossfade in finish", 0, 0, 127, -1,
     0},
    {kParamCrossfadeOutStart, kParamCrossfade, "Crossfade out start", "Crossfade out start", 0, 0, 127, -1,
     0},
    {kParamCrossfadeOutFinish, kParamCrossfade, "Crossfade out finish", "Crossfade out finish", 0, 0, 127, -1,
     0},
    {kParamFilterType, kParamList, "Filter type", "Filter type", 0, 0, 0, 5, 0},
    {kParamCutoffController, kParamList, "Filter controller", "Cutoff controller", 1, 0, 0, 6, 0},
    {kParamFilterVelocityCurve, kParamList, "Filter vel curve", "Velocity curve", 3, 0, 0, 8, 0},
    {kParamFilterVelocityRange, kParamList, "Filter vel range", "Velocity range", 0, 0, 0, 9, 0},
    {kParamFilterCutoff, kParamInteger, "Filter cutoff", "Cutoff freq (0-127)", 127, 0, 127, -1, 0},
    {kParamFilterMinCutoff, kParamInteger, "Filter min cutoff", "Minimum cutoff", 20, 0, 127, -1, 0},
    {kParamFilterResonance, kParamInteger, "Filter resonance", "Resonance (0-127)", 0, 0, 127, -1, 0},
    {kParamFilterDynamicResonance, kParamList, "Filter dynamic res", "Dynamic resonance", 0, 0, 0, 13, 0},
    {kParamFilterKeyTracking, kParamList, "Filter key tracking", "Key tracking", 0, 0, 0, 13, 0},
    {kParamFilterKeyBreakpoint, kParamInteger, "Filter key breakpoint", "Keytrack breakpoint", 60, 0, 127, -1,
     0},
    {kParamFilterTurboLowPass, kParamList, "Filter turbo LPF", "Turbo LPF", 0, 0, 0, 15, 0},
    {kParamResonanceController, kParamList, "Filter res controller", "Resonance controller", 0, 0, 0, 7, 0},
    {kParamFilterControlInvert, kParamList, "Filter ctrl invert", "Control invert", 0, 0, 0, 13, 0},
    {kParamEg1ModSource, kParamList, "EG1 mod source", "Modulation source", 0, 0, 0, 0, 0},
    {kParamEg1ModInvert, kParamList, "EG1 mod invert", "Modulation invert", 0, 0, 0, 13, 0},
    {kParamEg1AttackModDepth, kParamList, "EG1 attack mod depth", "Attack mod depth", 0, 0, 0, 1, 0},
    {kParamEg1DecayModDepth, kParamList, "EG1 decay mod depth", "Decay mod depth", 0, 0, 0, 1, 0},
    {kParamEg1ReleaseModDepth, kParamList, "EG1 release mod depth", "Release mod depth", 0, 0, 0, 1, 0},
    {kParamEg2ModSource, kParamList, "EG2 mod source", "Modulation source", 0, 0, 0, 0, 0},
    {kParamEg2ModInvert, kParamList, "EG2 mod invert", "Modulation invert", 0, 0, 0, 13, 0},
    {kParamEg2AttackModDepth, kParamList, "EG2 attack mod depth", "Attack mod depth", 0, 0, 0, 1, 0},
    {kParamEg2DecayModDepth, kParamList, "EG2 decay mod depth", "Decay mod depth", 0, 0, 0, 1, 0},
    {kParamEg2ReleaseModDepth, kParamList, "EG2 release mod depth", "Release mod depth", 0, 0, 0, 1, 0},
    {kParamUnityNote, kParamSpecial, "Unity note", "Unity note", 60, 0, 127, -1, 0},
    {kParamFineTuning, kParamInteger, "Fine tuning", "Fine tuning", 0, -49, 50, -1, 0},
    {kParamLoopEnabled, kParamList, "Loop enabled", "Loop enabled", 0, 0, 0, 13, 0},
    {kParamLoopStart, kParamInteger, "Loop start", "Loop start", 0, 0, 2000000000, -1, 0},
    {kParamLoopEnd, kParamInteger, "Loop end", "Loop end", 0, 0, 2000000000, -1, 0},
    {kParamLoopLength, kParamInteger, "Loop length", "Loop length", 0, 0, 2000000000, -1, 0},
    {kParamVelocitySplitPoint, kParamInteger, "Velocity split point", "Velocity split point", 0, 0, 127, -1,
     0},
    {kParamVolume, kParamSpecial, "Volume", "Volume", 0, -96, 0, -1, 0},
    {kParamPitchBendRange, kParamInteger, "Pitch bend range", "Pitch bend range", 2, 0, 12, -1, 0},
    {kParamPianoReleaseMode, kParamList, "Piano release mode", "Piano release mode", 0, 0, 0, 13, 0},
};

// Each row sits at its id.
constexpr bool RowsInIdOrder()
{
    // GetRow indexes by id without comparing it, so a row out of place would answer for another
    // parameter. A row left out is caught too: the array is then padded with zeroed rows at its
    // end, and their id 0 doesn't match their place.
    for (int id = 0; id < kParamCount; ++id)
        if (kRows[id].id != id)
            return false;
    return true;
}
static_assert(RowsInIdOrder());

// One choice of a list. The key is the number kept as the parameter's value; it needn't match the
// entry's place or the number printed in its text.
struct tEntry
{
    int32_t key;
    const char* longName;
    const char* shortName;
};

// Controller list 0 (envelope modulation sources); list 12 has its keys and long names.
const tEntry kModSources[] = {
    {-1, "None", "None"},
    {1, "(1) Mod wheel", "Mod"},
    {2, "(2) Breath controller", "Breath"},
    {3, "(4) Foot controller", "Foot"},
    {5, "(5) Portamento time", "PortTime"},
    {6, "(12) Effect control 1", "Eff 1"},
    {7, "(13) Effect control 2", "Eff 2"},
    {8, "(16) Gen. purpose 1", "Gen 1"},
    {9, "(17) Gen. purpose 2", "Gen 2"},
    {10, "(18) Gen. purpose 3", "Gen 3"},
    {11, "(19) Gen. purpose 4", "Gen 4"},
    {0, "(64) Sustain pedal", "Sust"},
    {12, "(65) Portamento", "Port"},
    {13, "(66) Sostenuto pedal", "Sost"},
    {4, "(67) Soft pedal", "Soft"},
    {14, "(80) Gen. purpose 5", "Gen 5"},
    {15, "(81) Gen. purpose 6", "Gen 6"},
    {16, "(82) Gen. purpose 7", "Gen 7"},
    {17, "(83) Gen. purpose 8", "Gen 8"},
    {18, "(91) Effect 1 depth", "EffDpth1"},
    {19, "(92) Effect 2 depth", "EffDpth2"},
    {20, "(93) Effect 3 depth", "EffDpth3"},
    {21, "(94) Effect 4 depth", "EffDpth4"},
    {22, "(95) Effect 5 depth", "EffDpth5"},
    {23, "Channel aftertouch", "AfTouch"},
    {127, "Velocity", "Velocity"},
};
// Keys 0 to 3 without a gap. GetListRange repeats the top of 3 as a constant for list 1, so a new
// entry here needs a change there.
const tEntry kModDepths[] = {
    {0, "0 - Off", "Off"}, {1, "1 - Low", "Low"}, {2, "2 - Medium", "Med"}, {3, "3 - High", "High"}};
// The three LFO lists differ in entries 2 and 4, which name breath, foot or aftertouch, so a key
// means something only together with its parameter's own list.
const tEntry kLfo1Sources[] = {{0, "0 - Internal", "Int"},
                               {1, "1 - Mod wheel", "Mod"},
                               {2, "2 - Breath ctrl", "Breath"},
                               {3, "3 - Int+Mod wheel", "Int+Mod"},
                               {4, "4 - Int+Breath ctrl", "Int+Brth"}};
const tEntry kLfo2Sources[] = {{0, "0 - Internal", "Int"},
                               {1, "1 - Mod wheel", "Mod"},
                               {2, "2 - Foot ctrl", "Foot"},
                               {3, "3 - Int+Mod wheel", "Int+Mod"},
                               {4, "4 - Int+Foot ctrl", "Int+Foot"}};
const tEntry kLfo3Sources[] = {{0, "0 - Internal", "Int"},
                               {1, "1 - Mod wheel", "Mod"},
                               {2, "2 - Aftertouch", "Aft"},
                               {3, "3 - Int+Mod wheel", "Int+Mod"},
                               {4, "4 - Int+Aftertouch", "Int+Aft"}};
// The printed number and the key can differ: Bandpass is printed as 3 and stored as 1. None is -1,
// which is what the codec reads when the filter's enable bit is clear.
const tEntry kFilterTypes[] = {{-1, "0 - None", "None"},
                               {0, "1 - Lowpass", "Lowpass"},
                               {2, "2 - Highpass", "Highpass"},
                               {1, "3 - Bandpass", "Bandpass"},
                               {3, "4 - Bandreject", "Notch"}};
// Apart from -1 and 0 the keys are the controller numbers in the texts. kModSources has a
// numbering of its own: key 4 is the foot controller here and the soft pedal there.
const tEntry kCutoffControllers[] = {
    {-1, "None", "None"},
    {1, "(1) Mod wheel", "Mod"},
    {2, "(2) Breath controller", "Breath"},
    {4, "(4) Foot controller", "Foot"},
    {12, "(12) Effect control 1", "Eff 1"},
    {13, "(13) Effect control 2", "Eff 2"},
    {64, "(64) Sustain pedal", "Sustain"},
    {67, "(67) Soft pedal", "Soft"},
    {82, "(82) Gen. purpose 7", "Gen 7"},
    {83, "(83) Gen. purpose 8", "Gen 8"},
    {0, "Channel aftertouch", "AfTouch"},
};
// Key 0 is a real controller in this list, so None has to be recognised by -1 and not by zero.
const tEntry kResonanceControllers[] = {{-1, "None", "None"},
                                        {0, "(18) Gen. purpose 3", "Gen 3"},
                                        {1, "(19) Gen. purpose 4", "Gen 4"},
                                        {2, "(80) Gen. purpose 5", "Gen 5"},
                                        {3, "(81) Gen. purpose 6", "Gen 6"}};
const tEntry kCurves[] = {
    {0, "0 - Nonlinear", "Nonlin"}, {1, "1 - Linear", "Linear"}, {2, "2 - Special", "Special"}};
// Texts count from 1, keys from 0. The codec packs a range as curve x 5 + range, which leaves room
// for just these five keys: a key of 5 with curve 0 would read back as curve 1, range 0.
const tEntry kCurveRanges[] = {{0, "1 - High", "High"},
                               {1, "2 - Med high", "Med high"},
                               {2, "3 - Medium", "Medium"},
                               {3, "4 - Med low", "Med low"},
                               {4, "5 - Low", "Low"}};
// GetListRange repeats the top key, 8, for list 10.
const tEntry kReleaseDecays[] = {
    {0, "0 - Fastest", "0 Fast"}, {1, "1 - Fast", "1 Fast"},  {2, "2 - Fast", "2 Fast"},
    {3, "3 - Medium", "3 Med"},   {4, "4 - Medium", "4 Med"}, {5, "5 - Medium", "5 Med"},
    {6, "6 - Slow", "6 Slow"},    {7, "7 - Slow", "7 Slow"},  {8, "8 - Slowest", "8 Slow"}};
// None is key 0 here and not -1, in line with the codec, which keeps this parameter as a plain
// number without a present bit.
const tEntry kBypassControllers[] = {
    {0, "None", "None"}, {1, "(94) Effect 4 depth", "Eff 4"}, {2, "(95) Effect 5 depth", "Eff 5"}};
const tEntry kNoYes[] = {{0, "0 - No", "No"}, {1, "1 - Yes", "Yes"}};
// The texts of kNoYes in the same order with the keys swapped, for a value where 1 means no: the
// first entry, No, has key 1.
const tEntry kNoYesInverted[] = {{1, "0 - No", "No"}, {0, "1 - Yes", "Yes"}};
const tEntry kOffOn[] = {{0, "0 - Off", "Off"}, {1, "1 - On", "On"}};
const tEntry kOffOnInverted[] = {{1, "0 - Off", "Off"}, {0, "1 - On", "On"}};

// Keys up to 95 are the MIDI controller numbers printed in the texts. Sources that aren't
// controllers start at 128, past the highest number a MIDI controller can have, so the two kinds
// can't collide. This table isn't in g_lists; the GetController calls reach it.
const tEntry kControllers[] = {
    {1, "(1) Mod wheel", "Mod"},
    {2, "(2) Breath controller", "Breath"},
    {4, "(4) Foot controller", "Foot"},
    {5, "(5) Portamento time", "PortTime"},
    {11, "(11) Expression", "Express"},
    {12, "(12) Effect control 1", "Eff 1"},
    {13, "(13) Effect control 2", "Eff 2"},
    {16, "(16) Gen. purpose 1", "Gen 1"},
    {17, "(17) Gen. purpose 2", "Gen 2"},
    {18, "(18) Gen. purpose 3", "Gen 3"},
    {19, "(19) Gen. purpose 4", "Gen 4"},
    {64, "(64) Sustain pedal", "Sustain"},
    {65, "(65) Portamento", "Port"},
    {66, "(66) Sostenuto pedal", "Sost"},
    {67, "(67) Soft pedal", "Soft"},
    {80, "(80) Gen. purpose 5", "Gen 5"},
    {81, "(81) Gen. purpose 6", "Gen 6"},
    {82, "(82) Gen. purpose 7", "Gen 7"},
    {83, "(83) Gen. purpose 8", "Gen 8"},
    {91, "(91) Effect 1 depth", "EffDpth1"},
    {92, "(92) Effect 2 depth", "EffDpth2"},
    {93, "(93) Effect 3 depth", "EffDpth3"},
    {94, "(94) Effect 4 depth", "EffDpth4"},
    {95, "(95) Effect 5 depth", "EffDpth5"},
    {128, "Stereo", "Stereo"},
    {129, "Layer", "Layer"},
    {130, "Velocity", "Velocity"},
    {131, "Channel aftertouch", "AfTouch"},
    {132, "Release trigger", "RelTrig"},
    {133, "Keyboard", "Keyboard"},
    {134, "Round robin", "RndRobin"},
    {135, "Random", "Random"},
    {136, "Smart MIDI processor", "SmartMIDI"},
    {137, "Round robin across keyboard", "RndRobinK"},
};

constexpr int kListCount = 17;
constexpr int kAttenuationControllerList = 12;

// AddRef calls not yet matched by a Release. While it is 0 the pointers below are null, and the
// lookups test for that.
int g_references = 0;
CValueNameList* g_lists[kListCount] = {};
CValueNameList* g_controllers = nullptr;

template <size_t N> void Fill(CValueNameList* list, const tEntry (&entries)[N])
{
    for (const tEntry& e : entries)
        list->Add(e.key, e.longName, e.shortName);
}

// The attenuation controller list: the modulation sources with a few shorter names.
void FillAttenuationControllers(CValueNameList* list)
{
    // Indexed by key - 18, so key 20 gets EffDp 3; the test on 18..22 keeps the index within these
    // five names. Key 0, the sustain pedal, gets Sustain where list 0 has Sust.
    static const char* const kEffectDepths[] = {"EffDp 1", "EffDp 2", "EffDp 3", "EffDp 4", "EffDp 5"};
    for (const tEntry& e : kModSources) {
        const char* shortName = e.shortName;
        if (e.key == 0)
            shortName = "Sustain";
        else if (e.key >= 18 && e.key <= 22)
            shortName = kEffectDepths[e.key - 18];
        list->Add(e.key, e.longName, shortName);
    }
}

// The slot numbers are the value list numbers written in kRows, so moving a list means changing
// both places. The loop takes each pointer by reference; with a copy the new lists would be lost
// and the slots stay null.
void BuildLists()
{
    g_controllers = new CValueNameList;
    Fill(g_controllers, kControllers);
    for (auto& list : g_lists)
        list = new CValueNameList;
    Fill(g_lists[0], kModSources);
    Fill(g_lists[1], kModDepths);
    Fill(g_lists[2], kLfo1Sources);
    Fill(g_lists[3], kLfo2Sources);
    Fill(g_lists[4], kLfo3Sources);
    Fill(g_lists[5], kFilterTypes);
    Fill(g_lists[6], kCutoffControllers);
    Fill(g_lists[7], kResonanceControllers);
    Fill(g_lists[8], kCurves);
    Fill(g_lists[9], kCurveRanges);
    Fill(g_lists[10], kReleaseDecays);
    Fill(g_lists[11], kBypassControllers);
    FillAttenuationControllers(g_lists[kAttenuationControllerList]);
    Fill(g_lists[13], kNoYes);
    Fill(g_lists[14], kNoYesInverted);
    Fill(g_lists[15], kOffOn);
    Fill(g_lists[16], kOffOnInverted);
}

// Resets the pointers as well, so that later lookups see null and a new AddRef can build afresh. A
// list pointer obtained from ListOf is dead after this.
void FreeLists()
{
    g_controllers->Clear();
    delete g_controllers;
    g_controllers = nullptr;
    for (auto& list : g_lists) {
        list->Clear();
        delete list;
        list = nullptr;
    }
}

// A text that is too long is cut and still terminated. kParamTextSize is taken as the size of the
// caller's buffer, so buffers passed to the text calls need at least that much room.
void Copy(char* text, const char* from)
{
    snprintf(text, kParamTextSize, "%s", from);
}

// Rounds half away from zero into the 32-bit range.
int32_t RoundToInt(double value)
{
    const double r = std::round(value);
    if (!(r > -2147483648.0))
        return INT32_MIN;
    return r > 2147483647.0 ? INT32_MAX : int32_t(r);
}

int32_t TruncateToInt(double value)
{
    // List keys are cut toward zero: 2.9 looks up key 2 and -0.5 key 0. The limits are tested
    // before the cast because converting a double outside the int32_t range is undefined; NaN ends
    // up as INT32_MIN.
    if (!(value > -2147483648.0))
        return INT32_MIN;
    return value > 2147483647.0 ? INT32_MAX : int32_t(value);
}

} // namespace

void CInstrParamTable::AddRef()
{
    // Just the first user pays for building; later calls only count. Each AddRef needs one
    // Release.
    if (g_references == 0)
        BuildLists();
    ++g_references;
}

void CInstrParamTable::Release()
{
    // A surplus Release is ignored. If it took the count to -1, the next AddRef would not see 0
    // and would leave the lists unbuilt.
    if (g_references == 0)
        return;
    if (--g_references == 0)
        FreeLists();
}

const tInstrParamRow* CInstrParamTable::GetRow(int id)
{
    // The range check for ids in one place: the other row queries go through here and take null as
    // an unknown id.
    return id >= 0 && id < kParamCount ? &kRows[id] : nullptr;
}

int CInstrParamTable::GetKind(int id)
{
    const tInstrParamRow* row = GetRow(id);
    return row ? row->kind : 0;
}

double CInstrParamTable::GetDefault(int id)
{
    const tInstrParamRow* row = GetRow(id);
    return row ? row->defaultValue : 0;
}

double CInstrParamTable::GetMin(int id)
{
    const tInstrParamRow* row = GetRow(id);
    // For a list this is the first position, so it is 0 even where the lowest key is -1.
    return !row || row->kind == kParamList ? 0 : row->minValue;
}

double CInstrParamTable::GetMax(int id)
{
    const tInstrParamRow* row = GetRow(id);
    if (!row)
        return 0;
    if (row->kind != kParamList)
        return row->maxValue;
    // For a list the limit is the last position, not the highest key: the filter type has five
    // entries and gives 4, though its keys end at 3. GetListKey turns a position into a value.
    // Before AddRef the count is 0, and so is the result.
    const int count = GetListCount(id);
    return count > 0 ? count - 1 : 0;
}

const char* CInstrParamTable::GetName(int id)
{
    const tInstrParamRow* row = GetRow(id);
    return row ? row->name : nullptr;
}

const char* CInstrParamTable::GetLabel(int id)
{
    const tInstrParamRow* row = GetRow(id);
    return row ? row->label : nullptr;
}

// Succeeds for lists 1, 9 and 10, whose keys are the steps of a scale from 0 to the top. Any other
// list, and any parameter that isn't a list, gives false and leaves low and high alone. The tops
// are constants, so this works without AddRef.
bool CInstrParamTable::GetListRange(int id, int* low, int* high)
{
    const tInstrParamRow* row = GetRow(id);
    if (!row || row->kind != kParamList)
        return false;
    int top;
    switch (row->valueList) {
    case 1:
        top = 3;
        break;
    case 9:
        top = 4;
        break;
    case 10:
        top = 8;
        break;
    default:
        return false;
    }
    if (low)
        *low = 0;
    if (high)
        *high = top;
    return true;
}

bool CInstrParamTable::IsNumeric(int id)
{
    const tInstrParamRow* row = GetRow(id);
    if (!row)
        return false;
    // A list parameter counts as numeric if its keys form one of the scales GetListRange knows,
    // such as a modulation depth of 0 to 3.
    return row->kind != kParamList || GetListRange(id, nullptr, nullptr);
}

// Moves a value outside the limits to the nearer end: pan 70 becomes 63. A list with a
// GetListRange is held to its keys, not to its positions; the value of any other list stays as it
// is, as does that of an unknown id.
void CInstrParamTable::Clamp(int id, double* value)
{
    const tInstrParamRow* row = GetRow(id);
    if (!row || !value)
        return;
    double low = row->minValue, high = row->maxValue;
    if (row->kind == kParamList) {
        int l = 0, h = 0;
        if (!GetListRange(id, &l, &h))
            return;
        low = l;
        high = h;
    }
    if (*value < low)
        *value = low;
    if (*value > high)
        *value = high;
}

bool CInstrParamTable::FormatValue(char* text, int id, double value, bool shortForm)
{
    // Emptied first, so a false result still leaves a valid string. It is empty then, except for a
    // list parameter without a list, which gets ####.
    text[0] = 0;
    const tInstrParamRow* row = GetRow(id);
    if (!row)
        return false;
    switch (row->kind) {
    case kParamInteger:
    case kParamCrossfade:
        snprintf(text, kParamTextSize, "%d", RoundToInt(value));
        return true;
    case kParamReal1:
        snprintf(text, kParamTextSize, "%0.1f", value);
        return true;
    case kParamReal2:
        snprintf(text, kParamTextSize, "%0.2f", value);
        return true;
    case kParamTime:
        snprintf(text, kParamTextSize, "%0.3f", value);
        return true;
    case kParamList:
        // GetListText would write the same text but returns nothing, so the missing list is tested
        // here to give false.
        if (!ListOf(id)) {
            Copy(text, "####");
            return false;
        }
        GetListText(text, id, value, shortForm);
        return true;
    case kParamSpecial:
        if (id == kParamEg1Decay2 || id == kParamEg2Decay2) {
            // The same threshold as in the codec, which reads an infinite second decay as 61. A
            // value of 60 still prints as 60.00.
            if (value > 60)
                Copy(text, "Infinite");
            else
                snprintf(text, kParamTextSize, "%0.2f", value);
            return true;
        }
        if (id == kParamUnityNote) {
            Copy(text, "TBD");
            return true;
        }
        if (id == kParamVolume) {
            // Each bound lies half a printed step from its end of the range. Below -95.95 one
            // decimal would round to -96.0, the lowest volume, and a small negative such as -0.04
            // would print as -0.0. Between the bounds -6 prints as -6.0.
            if (value < -95.95)
                Copy(text, "-Inf");
            else if (value > -0.05)
                Copy(text, "0.0");
            else
                snprintf(text, kParamTextSize, "%0.1f", value);
            return true;
        }
        return false;
    default:
        return false;
    }
}

const CValueNameList* CInstrParamTable::ListOf(int id)
{
    const tInstrParamRow* row = GetRow(id);
    // A list number of -1 stops here. Before AddRef the slot itself is null, so callers need one
    // null test for an unknown id, a parameter without a list and lists that aren't built.
    if (!row || row->kind != kParamList || row->valueList < 0 || row->valueList >= kListCount)
        return nullptr;
    return g_lists[row->valueList];
}

int CInstrParamTable::GetListCount(int id)
{
    const CValueNameList* list = ListOf(id);
    return list ? list->GetCount() : 0;
}

void CInstrParamTable::GetListEntryName(char* text, int id, int position, bool shortForm)
{
    const CValueNameList* list = ListOf(id);
    // Takes a position where GetListText takes a key. For the filter type the entry after None is
    // Lowpass, while key 1 is Bandpass.
    Copy(text, list ? list->GetName(position, shortForm) : "####");
}

int32_t CInstrParamTable::GetListKey(int id, int position)
{
    const CValueNameList* list = ListOf(id);
    // 0 is also a real key in many lists, so a caller who has to tell a missing list apart can ask
    // GetListCount.
    return list ? list->GetKey(position) : 0;
}

int CInstrParamTable::GetListPosition(int id, int32_t key)
{
    const CValueNameList* list = ListOf(id);
    return list ? list->FindPosition(key) : 0;
}

void CInstrParamTable::GetListText(char* text, int id, double value, bool shortForm)
{
    const CValueNameList* list = ListOf(id);
    if (!list) {
        Copy(text, "####");
        return;
    }
    const int32_t key = TruncateToInt(value);
    const char* name = list->FindName(key, shortForm);
    // A key the list lacks is shown as its number: 9 as an LFO control source prints as 9.
    if (name)
        Copy(text, name);
    else
        snprintf(text, kParamTextSize, "%d", key);
}

void CInstrParamTable::GetControllerName(char* text, int number, bool shortForm)
{
    // The numbered text serves for a number the table lacks, such as 7, which gives Controller 7,
    // and also for every number while the table isn't built.
    const char* name = g_controllers ? g_controllers->FindName(number, shortForm) : nullptr;
    if (name)
        Copy(text, name);
    else
        snprintf(text, kParamTextSize, "Controller %d", number);
}

int CInstrParamTable::GetControllerCount()
{
    // The bound for walking the table with GetControllerKey. It is 0 before AddRef, so such a loop
    // does nothing then.
    return g_controllers ? g_controllers->GetCount() : 0;
}

int32_t CInstrParamTable::GetControllerKey(int position)
{
    return g_controllers ? g_controllers->GetKey(position) : 0;
}
