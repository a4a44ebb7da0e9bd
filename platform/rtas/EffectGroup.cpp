/*
 * Keeps the active group pointer and two file-wide lists, view factories and exit routines, that
 * belong to no group object. Constructing a group makes it the active one that the host routines
 * look up; its last Release destroys it. Both lists are read and changed only under CPlugInLock
 * and stay filled until they are freed or run.
 */
#include "platform/rtas/EffectGroup.h"

namespace {

CEffectGroup* g_activeGroup = nullptr;

struct tViewFactory
{
    std::string name;
    PlugInViewFactory factory;
};
std::vector<tViewFactory> g_viewFactories;

struct tLibraryLock
{
    tLibraryLock() { InitializeCriticalSection(&cs); }
    CRITICAL_SECTION cs;
};

// Built on first use, so code that runs during static initialisation can already take the lock.
CRITICAL_SECTION& LibraryLock()
{
    static tLibraryLock lock;
    return lock.cs;
}

} // namespace

CEffectType::CEffectType(OSType typeId, OSType productId, int32_t category, int32_t version)
    : m_typeId(typeId), m_productId(productId), m_category(category), m_version(version)
{}

void CEffectType::DefineStemFormats(int32_t inputFormat, int32_t outputFormat)
{
    m_inputFormat = inputFormat;
    m_outputFormat = outputFormat;
}

CEffectGroup::CEffectGroup()
{
    g_activeGroup = this;
}

CEffectGroup::~CEffectGroup()
{
    // A newer group may have taken over the pointer; destroying an older one must not clear it.
    if (g_activeGroup == this)
        g_activeGroup = nullptr;
}

void CEffectGroup::Release()
{
    // The count starts at 1 for the maker, so a group with no AddRef goes at the first Release.
    if (--m_refs == 0)
        delete this;
}

void CEffectGroup::DefineManufacturerName(const char* names, OSType manufacturerId)
{
    m_manufacturerNames = names ? names : "";
    m_manufacturerId = manufacturerId;
}

ComponentResult CEffectGroup::Initialize()
{
    CreateEffectTypes();
    return kPlugInNoErr;
}

CEffectType* CEffectGroup::GetType(int32_t index) const
{
    if (index < 0 || index >= int32_t(m_types.size()))
        return nullptr;
    return m_types[size_t(index)].get();
}

void CEffectGroup::RegisterViewFactory(const char* name, PlugInViewFactory factory)
{
    CPlugInLock lock;
    if (name && factory)
        g_viewFactories.push_back({name, factory});
}

// With duplicate names the first registered wins; a null name finds nothing.
PlugInViewFactory CEffectGroup::FindViewFactory(const char* name) const
{
    CPlugInLock lock;
    for (const tViewFactory& f : g_viewFactories)
        if (name && f.name == name)
            return f.factory;
    return nullptr;
}

CEffectGroup* CEffectGroup::GetActiveGroup()
{
    return g_activeGroup;
}

CPlugInLock::CPlugInLock()
{
    EnterCriticalSection(&LibraryLock());
}

CPlugInLock::~CPlugInLock()
{
    LeaveCriticalSection(&LibraryLock());
}

void FreePlugInRegistrations()
{
    CPlugInLock lock;
    g_viewFactories.clear();
    g_viewFactories.shrink_to_fit();
}

namespace {

std::vector<void (*)()> g_exitRoutines;

} // namespace

void AddPlugInExitRoutine(void (*routine)())
{
    CPlugInLock lock;
    if (routine)
        g_exitRoutines.push_back(routine);
}

void RunPlugInExitRoutines()
{
    // Swapping the list out lets the routines run without the lock held, and a second call finds
    // nothing to run.
    std::vector<void (*)()> routines;
    {
        CPlugInLock lock;
        routines.swap(g_exitRoutines);
    }
    for (auto it = routines.rbegin(); it != routines.rend(); ++it)
        (*it)();
}
