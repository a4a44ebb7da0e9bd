// Calls a function on a stack whose alignment the test chooses, as a host does that
// calls in with less alignment than the compiler assumes. The 32-bit Windows ABI only
// promises 4 bytes: a function keeping 32-byte values on its stack must realign it
// itself. The 64-bit ABI promises 16, so there only the offsets that keep 16 are legal
// (they still leave the stack 16 bytes away from 32-byte alignment half the time).
#pragma once

#include <cstdint>
#include <vector>

typedef void (*PFN_SHIFTED_CALL)(void* context);

// Calls fn(context) with the stack pointer at the call `shift` bytes (modulo 32) away
// from 32-byte alignment (on 64-bit builds a multiple of 16; other shifts are refused:
// the function is not called and false is returned).
bool CallOnShiftedStack(PFN_SHIFTED_CALL fn, void* context, uint32_t shift);

// The shifts an ABI-abiding caller of this build can leave: 0, 4, ... 28 on 32-bit
// builds, 0 and 16 on 64-bit ones.
std::vector<uint32_t> LegalStackShifts();
