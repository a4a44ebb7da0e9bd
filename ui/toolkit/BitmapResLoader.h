// PNG images of the toolkit and the editor panels.
//
// An image is named by a path relative to the library, such as "res\\pngs\\knob_31.png".
// The loader looks for that file beside the library, then one folder up, and otherwise
// takes the library's resource of type "PNG" with the same name, so a library without
// loose files still finds every image and a loose file replaces the built-in picture.
#pragma once

#include <windows.h>

namespace Gdiplus {
class Bitmap;
}

class CBitmapLoader
{
public:
    CBitmapLoader() = default;
    CBitmapLoader(const CBitmapLoader&) = delete;
    CBitmapLoader& operator=(const CBitmapLoader&) = delete;
    virtual ~CBitmapLoader();

    // The picture for drawing and for its size; null when nothing is loaded.
    Gdiplus::Bitmap* GetImage() const { return m_image; }

protected:
    Gdiplus::Bitmap* m_image = nullptr;
};

class CBitmapResLoader : public CBitmapLoader
{
public:
    ~CBitmapResLoader() override;

    // The file first (unless name is an integer resource id), then the resource of the
    // given type in module.
    bool Load(LPCWSTR name, LPCWSTR type, HMODULE module, bool relative);
    // Load with the module named by the resource module name; what the controls call.
    bool LoadFromModule(LPCWSTR name, LPCWSTR type, bool relative);
    // A relative path is looked for beside the resource module and one folder up.
    bool LoadFromFile(LPCWSTR path, bool relative);
    bool LoadFromMemory(const void* data, DWORD size);
    void Free();

private:
    // Makes the bitmap from bytes copied into a movable memory block; the block belongs
    // to the stream made on it and goes with the bitmap.
    bool MakeFromBytes(const void* data, DWORD size);

    HGLOBAL m_memory = nullptr;
};

// The library whose folder and resources the loader uses, by module name; empty (the
// start) means the resource module of the module state in force. The plug-in names
// itself when it builds its editor.
void SetResourceModuleName(LPCWSTR name);
// The module named now: the module state's resource module while the name is empty,
// null when no module of that name is loaded (resources then come from the main module,
// and no folder is known).
HMODULE GetResourceModule();
