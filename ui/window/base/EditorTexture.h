// The background texture the editor's strips and edit views paint with: a picture and a
// GDI+ texture brush made of it, loaded while the first editor window of the process
// exists and freed with the last. A picture that fails to load leaves no brush.
#pragma once

namespace Gdiplus {
class TextureBrush;
}

void EditorTextureAddRef();
void EditorTextureRelease();
int EditorTextureUsers();
// Null while no editor window exists or when the picture could not be loaded.
Gdiplus::TextureBrush* GetEditorTextureBrush();
