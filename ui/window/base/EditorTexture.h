// The background texture the editor's strips and edit views paint with: a picture and a
// GDI+ texture brush made of it, loaded while the first editor window of the process
// exists and freed with the last. While the editor's UI keeps its pictures between opens
// (EditorTextureKeep, beside KeepSharedPictures) the decoded picture and the rack's still
// pictures drawn from it (EditorBackdrops) stay until EditorTextureKeep(false). A picture
// that fails to load leaves no brush.
#pragma once

namespace Gdiplus {
class TextureBrush;
}

void EditorTextureAddRef();
void EditorTextureRelease();
int EditorTextureUsers();
// Keeps the picture and the still pictures from one editor window to the next; turning
// it off frees them when no editor window exists.
void EditorTextureKeep(bool keep);
// Null while no editor window exists or when the picture could not be loaded.
Gdiplus::TextureBrush* GetEditorTextureBrush();
