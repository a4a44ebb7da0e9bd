// The shipped binaries used as a host and a user meet them, one step at a time: the
// instrument loaded through its VST 2 entry, a note played and heard, its chunk saved
// and restored, its editor opened on a window of the host's with text drawn, the effects
// library's effects listed, and the stand-alone host's configuration started and closed.
// The same program runs against the 64-bit build in the tests and, on a machine that
// runs 32-bit code, built for i686 against the shipped binaries.
#pragma once

#include <string>

struct tSmokeOptions
{
    std::string binFolder;  // the folder of VXI.dll, QFX.dll and VXIx.exe
    std::string workFolder; // where the instrument and the screenshot go
};

// Runs every step and prints one line per step; false after the first step that fails,
// with its reason printed.
bool RunHostSmoke(const tSmokeOptions& options);
