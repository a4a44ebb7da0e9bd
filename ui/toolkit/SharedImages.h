// A class-wide set of images: the first object of a class loads every image of the
// class's table, the last one to go frees them, and objects in between share them. A
// picture that several tables name is decoded once, for all of them.
//
//   static CSharedImages s_images({L"res\\pngs\\LedYellowOff.png", ...});
//   CLed::CLed(...) { s_images.AddRef(); }      CLed::~CLed() { s_images.Release(); }
//
// Each binary that carries the toolkit has its own tables (they are plain statics).
#pragma once

#include "ui/toolkit/BitmapResLoader.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

class CSharedImages
{
public:
    // An empty name leaves its slot without a loader.
    explicit CSharedImages(std::vector<std::wstring> names, const wchar_t* type = L"PNG");
    CSharedImages(const CSharedImages&) = delete;
    CSharedImages& operator=(const CSharedImages&) = delete;
    ~CSharedImages();

    void AddRef();
    void Release();

    size_t GetCount() const { return m_names.size(); }
    int GetUsers() const { return m_users; }
    const std::wstring& GetName(size_t index) const { return m_names[index]; }
    // Null while not loaded, for an empty name, or when the load failed: drawing code
    // skips missing images.
    CBitmapResLoader* GetLoader(size_t index) const;
    Gdiplus::Bitmap* GetImage(size_t index) const;

private:
    void LoadAll();
    void FreeAll();

    std::vector<std::wstring> m_names;
    std::wstring m_type;
    std::vector<CBitmapResLoader*> m_loaders; // shared with the other tables
    std::vector<std::pair<HMODULE, std::wstring>> m_keys;
    int m_users = 0;
};

// While keeping is on, a picture no table uses any more stays decoded for the next table
// that names it (an editor closed and opened again decodes nothing); turning it off frees
// those. The editor's UI turns it on while GDI+ runs and off before GDI+ shuts down.
void KeepSharedPictures(bool keep);
// Pictures decoded and held, in use or kept.
int CountSharedPictures();

// Holds one reference to a class's images for the life of an object: a member of the
// class, so every constructor and the destructor take part without further code.
class CSharedImagesUser
{
public:
    explicit CSharedImagesUser(CSharedImages& images) : m_images(images) { m_images.AddRef(); }
    ~CSharedImagesUser() { m_images.Release(); }
    CSharedImagesUser(const CSharedImagesUser&) = delete;
    CSharedImagesUser& operator=(const CSharedImagesUser&) = delete;

    CSharedImages& Get() const { return m_images; }

private:
    CSharedImages& m_images;
};
