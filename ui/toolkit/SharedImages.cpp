#include "ui/toolkit/SharedImages.h"

#include <gdiplus.h>

#include <utility>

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
    for (size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i].empty())
            continue;
        // A failed load keeps its loader, without an image.
        m_loaders[i] = new CBitmapResLoader;
        m_loaders[i]->LoadFromModule(m_names[i].c_str(), m_type.c_str(), true);
    }
}

void CSharedImages::FreeAll()
{
    for (CBitmapResLoader* loader : m_loaders)
        delete loader;
    m_loaders.clear();
}
