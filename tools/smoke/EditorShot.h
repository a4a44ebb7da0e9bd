// The instrument's editor opened as a VST 2 host opens it (effEditGetRect, effEditOpen
// on a top-level window of the host's, effEditIdle from the host's timer, effEditClose),
// looked at, and kept as a picture.
#pragma once

#include <windows.h>

#include <string>

#include "platform/vst2/VstAbi.h"

struct tEditorShot
{
    int width = 0;
    int height = 0;
    int windows = 0;        // windows inside the host's window
    int labelsLookedAt = 0; // buttons with a caption, fully in view
    int labelsWithText = 0; // of those, the ones that show text inside their frame
    std::string picture;    // where the PNG went
};

// A visible top-level window of the host's whose client area is width x height.
HWND MakeSmokeHostWindow(int width, int height);

// Opens the editor, idles it for two seconds, looks at it and closes it. False with a
// reason when it does not open inside the host's window, shows too few windows, draws no
// caption in its buttons, or leaves windows behind when it closes.
bool OpenEditorAndLook(AEffect* effect, const char* pictureName, tEditorShot& shot, std::string& error);
