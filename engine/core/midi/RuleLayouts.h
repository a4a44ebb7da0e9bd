// MIDI rules: the byte layouts of the rule data the engine reads (the rule word and the
// rule codes are in RuleCodes.h). Rule data travels in presets and plug-in chunks, so these layouts are a
// file format: every offset here is counted from the first data byte (the byte after an
// instrument block's rule word, or the first byte of a header's data block).
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/base/LittleEndian.h"
#include "engine/core/midi/RuleCodes.h"

// Rule storage sizes.
constexpr uint32_t kRuleSlots = 4;
constexpr uint32_t kRuleBlockBytes = 4096;
constexpr uint32_t kRuleBlockData = kRuleBlockBytes - 4; // data bytes of an instrument block
constexpr uint32_t kRuleStorageBytes = kRuleSlots * kRuleBlockBytes;
constexpr uint32_t kRuleHeaderBytes = 16;                               // one header as saved
constexpr uint32_t kRuleHeaderSetBytes = kRuleSlots * kRuleHeaderBytes; // the four as saved
// The largest data a header may hold: what an instrument block holds.
constexpr uint32_t kRuleDataMax = kRuleBlockData;
// The instrument block that always holds the expression-filter rule.
constexpr uint32_t kExpressionBlock = 3;

// "Zones / Keyboard Mapping" (a port's key map).
namespace KeyMapRule {
constexpr uint32_t kLiveImage = 0;
constexpr uint32_t kKeyMaps = 16;          // 16 channels x 128 keys: new key, or kDrop
constexpr uint32_t kStatusDrop = 2064;     // by status & 0x7F (0 for note-offs), 128 bytes
constexpr uint32_t kControllerDrop = 2192; // by controller number, 128 bytes
constexpr uint32_t kBytes = 2320;
constexpr uint8_t kDrop = 0xFF;
} // namespace KeyMapRule

// "Filter MIDI".
namespace FilterRule {
constexpr uint32_t kStatusDrop = 0;       // by status & 0x7F; a note-off by its channel
constexpr uint32_t kControllerDrop = 128; // by controller number
constexpr uint32_t kBytes = 256;
} // namespace FilterRule

// "Stack Rule". The member count is kept in the word at kCount, which both the rule
// model and the engine use.
namespace StackRule {
constexpr uint32_t kSelected = 0;
constexpr uint32_t kMode = 8; // bit 0 by controller, bit 1 by key switch
constexpr uint32_t kCount = 16;
constexpr uint32_t kSwitchLow = 32, kSwitchHigh = 33;
constexpr uint32_t kController = 34;
constexpr uint32_t kRanges = 166; // member m: lowest, highest at 166 + 2m
constexpr uint32_t kMaxMembers = 255;
constexpr uint32_t kHeadBytes = 38;
constexpr uint32_t BytesFor(uint32_t count)
{
    return kRanges + 2 * count;
}
} // namespace StackRule

// Expression parameters: the block at data offset 42 of "Mono Mode" and of "Dynamic
// Expression Filter".
namespace ExpressionParams {
constexpr uint32_t kAt = 42;
constexpr uint32_t kBytes = 3328;
constexpr uint32_t kFlags = 0; // bit 0 glide time from a controller
constexpr uint32_t kTimeController = 4;
constexpr uint32_t kTimeAt127 = 8;
constexpr uint32_t kTimeAt0 = 12;
constexpr uint32_t kFixedTime = 16; // u16, 7 bits
constexpr uint32_t kVelocitySpeed = 20;
constexpr uint32_t kCrossfade = 24;
constexpr uint32_t kInstances = 28;
constexpr uint32_t kKeyOffset = 32;
constexpr uint32_t kSensitivityA = 36;
constexpr uint32_t kGlideShape = 40;
constexpr uint32_t kControllerB = 52;
constexpr uint32_t kUpperBreak = 56;
constexpr uint32_t kLowerBreak = 60;
constexpr uint32_t kFollowEg2 = 64;
constexpr uint32_t kPressureOffset = 68;
constexpr uint32_t kSourceB = 72;
constexpr uint32_t kControllerMode = 124;
constexpr uint32_t kEntries = 512; // 88 entries of 32 bytes, keys 21..108
constexpr uint32_t kEntryBytes = 32;
constexpr uint32_t kEntryCount = 88;
} // namespace ExpressionParams

// "Repetition Mode" and "Pattern Alternation": the shared pattern state.
namespace PatternRule {
constexpr uint32_t kFlags = 1; // bit 0 by key, 1 by controller, 2 advance, 3 one note
constexpr uint32_t kCount = 2;
constexpr uint32_t kCurrent = 3;
constexpr uint32_t kStep = 4;
constexpr uint32_t kZones = 5;
constexpr uint32_t kZoneValue = 6;
constexpr uint32_t kSelectLow = 7, kSelectHigh = 8;
constexpr uint32_t kSelectController = 9;
constexpr uint32_t kKeyLow = 10, kKeyHigh = 11;
constexpr uint32_t kPatternBytes = 49; // length, then up to 48 steps
constexpr uint32_t kMaxSteps = 48;
constexpr uint32_t kMaxPatterns = 31;
// Repetition Mode.
constexpr uint32_t kOffDelay = 12;
constexpr uint32_t kOnDelay = 16;
constexpr uint32_t kRepetitionPatterns = 40;
constexpr uint32_t kPendingOff = 1592; // per key: pending note-off event (run-time)
constexpr uint32_t kRepetitionBytes = 2104;
// Pattern Alternation.
constexpr uint32_t kAlternationPatterns = 1052;
constexpr uint32_t kAlternationBytes = 2604;
} // namespace PatternRule

// "Controller Triggered".
namespace TriggerRule {
constexpr uint32_t kCount = 0;
constexpr uint32_t kController = 4;
constexpr uint32_t kPrevious = 5;
constexpr uint32_t kPreviousTime = 6;
constexpr uint32_t kTriggers = 10; // 8 bytes each
constexpr uint32_t kTriggerBytes = 8;
constexpr uint32_t kMaxTriggers = 32;
constexpr uint32_t kBytes = kTriggers + kMaxTriggers * kTriggerBytes;
} // namespace TriggerRule

// "Rule Builder".
namespace BuilderRule {
constexpr uint32_t kCount = 0;
constexpr uint32_t kOrder = 4;
constexpr uint32_t kEntries = 128; // 16 bytes each
constexpr uint32_t kEntryBytes = 16;
constexpr uint32_t kMaxEntries = 128;
constexpr uint32_t kBytes = kEntries + kMaxEntries * kEntryBytes;
} // namespace BuilderRule

// "Mando-Tremolo".
namespace TremoloRule {
constexpr uint32_t kInterval = 2;
constexpr uint32_t kIntervalCopy = 6;
constexpr uint32_t kRateController = 10;
constexpr uint32_t kRateBase = 19;
constexpr uint32_t kRateRange = 23;
constexpr uint32_t kReleaseDelay = 27;
constexpr uint32_t kRepeatAlternation = 31;
constexpr uint32_t kNoteAlternation = 32;
constexpr uint32_t kZoneWidth = 33;
constexpr uint32_t kHeldVelocity = 34;    // per key
constexpr uint32_t kPendingRepeat = 162;  // per key, u32 (run-time)
constexpr uint32_t kRepeatCounter = 1186; // per key
constexpr uint32_t kNoteCounter = 1314;
constexpr uint32_t kLastVoice = 1442;    // per key, u32 (run-time)
constexpr uint32_t kReleaseVoice = 1954; // per key, u32 (run-time)
constexpr uint32_t kKeyLow = 2466, kKeyHigh = 2467;
constexpr uint32_t kBytes = 2468;
} // namespace TremoloRule

// "Mono Mode".
namespace MonoRule {
constexpr uint32_t kCurrentKey = 1;
constexpr uint32_t kRetriggerDelay = 2;
constexpr uint32_t kFlags = 10; // u16; with the phase, a u32 flag word
constexpr uint32_t kPhase = 12;
constexpr uint32_t kState = 14;
constexpr uint32_t kSoundingVoice = 18; // run-time
constexpr uint32_t kReleaseVoice = 22;  // run-time
constexpr uint32_t kPreviousKey = 26;
constexpr uint32_t kLastNoteOnTime = 27;
constexpr uint32_t kClearedAtNoteOn = 31;
constexpr uint32_t kChordWindow = 35;
constexpr uint32_t kOriginKey = 39;
constexpr uint32_t kKeyLow = 40, kKeyHigh = 41;
constexpr uint32_t kMaxUp = 86;
constexpr uint32_t kMaxDown = 90;
constexpr uint32_t kHeldCount = 3370;
constexpr uint32_t kHeldVelocity = 3374; // per key
constexpr uint32_t kClearedWithState = 3502;
constexpr uint32_t kClearedBytes = 224;
constexpr uint32_t kLastVelocity = 3726;
constexpr uint32_t kBytes = 3727;
} // namespace MonoRule

// "Legato(Mono) Mode Selection".
namespace LegatoRule {
constexpr uint32_t kBytes = 35;
}
