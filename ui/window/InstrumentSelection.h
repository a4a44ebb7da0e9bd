// What selecting an instrument on a channel (UWM_SELECT_INSTRUMENT) makes current, kept
// apart from the windows so that the rule can be checked on its own. Instruments are
// opaque here: the rule only compares them.
#pragma once

#include <cstddef>
#include <vector>

struct tInstrumentChoice
{
    const void* instrument; // the choice, null for none
    int member;             // index among the stack's members; -1 for a plain instrument or the stack
};

// onChannel: the channel's instrument (null when empty); members: its stack members in
// order (empty unless it is a stack); requested: the message's instrument (null for
// "the channel's"); lastMember: the message asks for the last member of an expanded
// stack; expanded: the rack shows the channel's stack expanded.
tInstrumentChoice ChooseInstrument(const void* onChannel, const std::vector<const void*>& members,
                                   bool isStack, const void* requested, bool lastMember, bool expanded);
