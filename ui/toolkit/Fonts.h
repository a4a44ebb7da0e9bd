// Font faces that always draw. Windows are drawn with named faces ("Arial"), but a
// machine may lack a face: a fresh Wine prefix has no Arial, and GDI+ then makes a font
// that measures and draws nothing at all. Every font of the windows is made with the face
// UsableFace() gives, which is the named one where it is installed.
#pragma once

#include <windows.h>

namespace toolkit {

// The installed face that stands in for `wanted`: the face itself when installed, else
// the first installed of Tahoma and Microsoft Sans Serif (every Windows has them), else
// GDI+'s generic sans-serif, else any installed family (one with "Sans" in its name
// first). Null or empty asks for the standard face. The answer is kept per name: the
// pointer stays valid for the life of the process. GDI+ must be started.
const wchar_t* UsableFace(const wchar_t* wanted);
// The same for the 8-bit names GDI fonts take (LOGFONTA, CFont::CreatePointFont).
const char* UsableFaceA(const char* wanted);

} // namespace toolkit
