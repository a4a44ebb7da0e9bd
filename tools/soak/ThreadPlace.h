// Where a thread of a soak stands when the soak gives up on it: its instruction pointer
// and the return addresses of this program found on its stack, for the executable's
// symbol table (x86_64-w64-mingw32-addr2line -e <program> <address>...).
#pragma once

#include <windows.h>

// From a thread's registers (an exception's context, or a suspended thread's).
void PrintPlace(const char* name, const CONTEXT& context);
// Suspends the thread (it stays suspended: the soak is ending) and prints its place.
void PrintThreadPlace(const char* name, HANDLE thread);
