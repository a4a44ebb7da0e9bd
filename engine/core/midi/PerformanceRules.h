// The performance rules of an instrument's first rule block: legato selection,
// repetition, pattern alternation, controller triggers, release tracking, the rule
// builder and mando-tremolo. They decide message by message whether a note sounds now,
// later, again or not at all, and which zone of the instrument's rule-driven dimension
// the next note takes. Delayed and repeated messages go through the processor's
// scheduled-event pool; the rule keeps its state in its own data.
#pragma once

#include <cstdint>

class CMidiProcessor;

// Runs the rule of `code` on the current message: 0, or -1 when it is consumed.
int RunModeRule(CMidiProcessor* p, void* instrument, uint32_t code, uint8_t* data);
// After a note-on of the instrument started voices (the processor's wVoice is the
// note's first voice).
void ModeRulesAfterNoteOn(CMidiProcessor* p, void* instrument);
// After every note-off of the instrument: a mono line with legato transitions returns
// to the key still held.
void MonoNoteOffFollowUp(CMidiProcessor* p, void* instrument);
// A mono rule returns to idle (its offsets of state cleared).
void ResetMonoState(uint8_t* data);
// Every mono rule of the instrument returns to idle (when one of its voices is reset).
void ResetInstrumentMonoState(void* instrument);
// The zone a note of `key` takes in the instrument's rule-driven dimension, from the
// first performance rule of its rule blocks; 0 without one.
uint8_t ModeRuleValue(const void* instrument, uint32_t key);
