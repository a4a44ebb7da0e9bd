// The MIDI processor's rule hooks: a port's key map, an instrument's message rules, a
// stack's member selection, and what an instrument's rules do when it starts playing on
// a channel or closes. The kernel puts them in place when it makes the processor.
#pragma once

class CMidiProcessor;

void InstallRuleHooks(CMidiProcessor* processor);
