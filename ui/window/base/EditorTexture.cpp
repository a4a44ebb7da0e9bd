#include "ui/window/base/EditorTexture.h"

#include <windows.h>

#include <gdiplus.h>

#include "ui/toolkit/BitmapResLoader.h"

namespace {

struct tEditorTexture
{
    int users = 0;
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
    t.picture = new CBitmapResLoader();
    if (t.picture->LoadFromModule(L"res\\pngs\\BackgroundTexture.png", L"PNG", true) &&
        t.picture->GetImage() != nullptr) {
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
