#include "ui/toolkit/SharedImages.h"

#include <gdiplus.h>

#include <map>
#include <utility>

namespace {

// The pictures of every table of this binary, by module, type and name: a picture named
// in several tables (the buttons' unlit faces are in most of them) is decoded once and
// freed with the last table that uses it.
struct tSharedPicture
{
    CBitmapResLoader* loader = nullptr;
    int tables = 0;
};

using tPictureKey = std::pair<HMODULE, std::wstring>;

std::map<tPictureKey, tSharedPicture>& Pictures()
{
    static std::map<tPictureKey, tSharedPicture> pictures;
    return pictures;
}

bool g_keepPictures = false;

tPictureKey KeyOf(const std::wstring& type, const std::wstring& name)
{
    return {GetResourceModule(), type + L'\n' + name};
}

CBitmapResLoader* TakePicture(const tPictureKey& key, const std::wstring& name, const std::wstring& type)
{
    tSharedPicture& picture = Pictures()[key];
    if (picture.tables++ == 0 && picture.loader == nullptr) {
        // A failed load keeps its loader, without an image.
        picture.loader = new CBitmapResLoader;
        picture.loader->LoadFromModule(name.c_str(), type.c_str(), true);
    }
    return picture.loader;
}

void DropPicture(const tPictureKey& key)
{
    auto found = Pictures().find(key);
    if (found == Pictures().end() || --found->second.tables > 0 || g_keepPictures)
        return;
    delete found->second.loader;
    Pictures().erase(found);
}

} // namespace

void KeepSharedPictures(bool keep)
{
    g_keepPictures = keep;
    if (keep)
        return;
    for (auto it = Pictures().begin(); it != Pictures().end();) {
        if (it->second.tables > 0) {
            ++it;
            continue;
        }
        delete it->second.loader;
        it = Pictures().erase(it);
    }
}

int CountSharedPictures()
{
    return int(Pictures().size());
}

CSharedImages::CSharedImages(std::vector<std::wstring> names, const wchar_t* type)
    : m_names(std::move(names)), m_type(type)
{}

CSharedImages::~CSharedImages()
{
    // Nothing is held once the last user is gone. A table that still has users when the
    // binary unloads is left alone: GDI+ may already be shut down by then.
}

void CSharedImages::AddRef()
{
    if (m_users++ == 0)
        LoadAll();
}

void CSharedImages::Release()
{
    if (m_users > 0 && --m_users == 0)
        FreeAll();
}

CBitmapResLoader* CSharedImages::GetLoader(size_t index) const
{
    return index < m_loaders.size() ? m_loaders[index] : nullptr;
}

Gdiplus::Bitmap* CSharedImages::GetImage(size_t index) const
{
    const CBitmapResLoader* loader = GetLoader(index);
    return loader != nullptr ? loader->GetImage() : nullptr;
}

void CSharedImages::LoadAll()
{
    FreeAll();
    m_loaders.resize(m_names.size(), nullptr);
    m_keys.resize(m_names.size());
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i].empty())
            continue;
        m_keys[i] = KeyOf(m_type, m_names[i]);
        m_loaders[i] = TakePicture(m_keys[i], m_names[i], m_type);
    }
}

void CSharedImages::FreeAll()
{
    for (size_t i = 0; i < m_loaders.size(); ++i) {
        if (m_loaders[i] != nullptr)
            DropPicture(m_keys[i]);
    }
    m_loaders.clear();
    m_keys.clear();
}
