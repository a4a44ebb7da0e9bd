/*
 * Maps a wanted font face to an installed one and remembers the answer under the wanted name.
 * UsableFace searches through StandInFor, which tries fixed names first and lists the installed
 * families only as a last resort. UsableFaceA keeps its own table of 8-bit names and asks
 * UsableFace for a name it lacks. One mutex guards both tables.
 */
#include "ui/toolkit/Fonts.h"

#include <gdiplus.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace toolkit {

namespace {

constexpr const wchar_t* kStandardFace = L"Arial";
// Faces Windows has always shipped, and Wine's own font set has too.
constexpr const wchar_t* kStandIns[] = {L"Tahoma", L"Microsoft Sans Serif"};

bool IsInstalled(const wchar_t* face)
{
    const Gdiplus::FontFamily family(face);
    return family.GetLastStatus() == Gdiplus::Ok && family.IsAvailable() != FALSE;
}

std::wstring NameOf(const Gdiplus::FontFamily& family)
{
    wchar_t name[LF_FACESIZE] = {};
    return family.GetFamilyName(name) == Gdiplus::Ok ? std::wstring(name) : std::wstring();
}

// Any installed family, a sans-serif one (by its name) first.
std::wstring AnyInstalledFace()
{
    const Gdiplus::InstalledFontCollection installed;
    const INT count = installed.GetFamilyCount();
    if (count <= 0)
        return {};
    std::vector<Gdiplus::FontFamily> families(static_cast<size_t>(count));
    INT found = 0;
    if (installed.GetFamilies(count, families.data(), &found) != Gdiplus::Ok || found <= 0)
        return {};
    std::wstring first;
    for (INT i = 0; i < found; ++i) {
        std::wstring name = NameOf(families[static_cast<size_t>(i)]);
        if (name.empty())
            continue;
        // "DejaVu Sans" is returned at once, while "DejaVu Sans Mono" and "DejaVu Serif" can only
        // be the fallback kept in first.
        const bool sans = name.find(L"Sans") != std::wstring::npos &&
                          name.find(L"Mono") == std::wstring::npos &&
                          name.find(L"Serif") == std::wstring::npos;
        if (sans)
            return name;
        if (first.empty())
            first = name;
    }
    return first;
}

std::wstring StandInFor(const wchar_t* wanted)
{
    if (IsInstalled(wanted))
        return wanted;
    for (const wchar_t* face : kStandIns)
        if (IsInstalled(face))
            return face;
    // GDI+'s own choice, through the flat call: the class's cached family outlives the
    // GDI+ session that made it.
    Gdiplus::GpFontFamily* generic = nullptr;
    if (Gdiplus::DllExports::GdipGetGenericFontFamilySansSerif(&generic) == Gdiplus::Ok &&
        generic != nullptr) {
        wchar_t name[LF_FACESIZE] = {};
        const bool named = Gdiplus::DllExports::GdipGetFamilyName(generic, name, LANG_NEUTRAL) == Gdiplus::Ok;
        Gdiplus::DllExports::GdipDeleteFontFamily(generic);
        // The generic family's name is copied out before the family is deleted, then checked like
        // the other candidates.
        if (named && name[0] != 0 && IsInstalled(name))
            return name;
    }
    std::wstring any = AnyInstalledFace();
    // With no font at all nothing draws whatever the name: the wanted one is kept.
    return any.empty() ? std::wstring(wanted) : any;
}

std::mutex g_lock;

} // namespace

const wchar_t* UsableFace(const wchar_t* wanted)
{
    const std::wstring key = wanted != nullptr && wanted[0] != 0 ? wanted : kStandardFace;
    // Entries are never erased or changed and map nodes do not move, so the returned c_str()
    // pointers stay valid as the table grows.
    static std::map<std::wstring, std::wstring> faces;
    const std::lock_guard<std::mutex> hold(g_lock);
    auto it = faces.find(key);
    if (it == faces.end())
        it = faces.emplace(key, StandInFor(key.c_str())).first;
    return it->second.c_str();
}

const char* UsableFaceA(const char* wanted)
{
    const std::string key = wanted != nullptr && wanted[0] != 0 ? wanted : "Arial";
    static std::map<std::string, std::string> faces;
    {
        // This lock must end with the block: UsableFace takes the same non-recursive mutex, and
        // calling it with the lock held would deadlock.
        const std::lock_guard<std::mutex> hold(g_lock);
        const auto it = faces.find(key);
        if (it != faces.end())
            return it->second.c_str();
    }
    wchar_t wide[LF_FACESIZE] = {};
    ::MultiByteToWideChar(CP_ACP, 0, key.c_str(), -1, wide, LF_FACESIZE - 1);
    const wchar_t* face = UsableFace(wide);
    char narrow[LF_FACESIZE] = {};
    ::WideCharToMultiByte(CP_ACP, 0, face, -1, narrow, LF_FACESIZE - 1, nullptr, nullptr);
    const std::lock_guard<std::mutex> hold(g_lock);
    // Another thread may have added the key while the lock was free; emplace then keeps that
    // entry, so pointers already handed out still hold.
    return faces.emplace(key, narrow).first->second.c_str();
}

} // namespace toolkit
