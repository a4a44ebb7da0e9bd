/*
 * Shares one background picture and its brush among the editor windows by counting users. The
 * first user loads the picture if none was kept and makes the brush; the last one deletes the
 * brush and, unless keeping is on, the picture and the backdrops drawn from it. Each
 * EditorTextureAddRef needs its own EditorTextureRelease.
 */
#include "ui/window/base/EditorTexture.h"

#include <windows.h>

#include <gdiplus.h>

#include "ui/toolkit/BitmapResLoader.h"
#include "ui/window/base/EditorBackdrops.h"

namespace {

struct tEditorTexture
{
    int users = 0;
    bool keep = false;
    CBitmapResLoader* picture = nullptr;
    Gdiplus::TextureBrush* brush = nullptr;
};

tEditorTexture& Texture()
{
    static tEditorTexture texture;
    return texture;
}

} // namespace

void EditorTextureAddRef()
{
    tEditorTexture& t = Texture();
    if (t.users++ != 0)
        return;
    if (t.picture == nullptr) {
        // A picture decoded afresh: the still pictures of the last one go.
        FreeEditorBackdrops();
        t.picture = new CBitmapResLoader();
        t.picture->LoadFromModule(L"res\\pngs\\BackgroundTexture.png", L"PNG", true);
    }
    // The brush is made anew for each first user, even from a kept picture. On failure it stays
    // null and the user still counts.
    if (t.picture->GetImage() != nullptr) {
        auto* brush = new Gdiplus::TextureBrush(t.picture->GetImage());
        if (brush->GetLastStatus() == Gdiplus::Ok)
            t.brush = brush;
        else
            delete brush;
    }
}

void EditorTextureRelease()
{
    tEditorTexture& t = Texture();
    if (t.users == 0 || --t.users != 0)
        return;
    delete t.brush;
    t.brush = nullptr;
    // With no users left, this call does the freeing.
    if (!t.keep)
        EditorTextureKeep(false);
}

void EditorTextureKeep(bool keep)
{
    tEditorTexture& t = Texture();
    t.keep = keep;
    // While users remain only the flag changes; the last release acts on it.
    if (keep || t.users != 0)
        return;
    FreeEditorBackdrops();
    delete t.picture;
    t.picture = nullptr;
}

int EditorTextureUsers()
{
    return Texture().users;
}

Gdiplus::TextureBrush* GetEditorTextureBrush()
{
    return Texture().brush;
}
