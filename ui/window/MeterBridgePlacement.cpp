/*
 * Turns a window corner into one DWORD and back, keeps it in the settings and picks the corner to
 * open at. A stored value comes from ReadMeterWndPos and goes to ChooseMeterBridgePos, which
 * unpacks it and tests it against the given screen. The choice reads no settings or metrics
 * itself, so it depends on its arguments alone.
 */
#include "ui/window/MeterBridgePlacement.h"

#include <cstdint>
#include <cstring>

#include "utils/Settings.h"

namespace {

constexpr int kFallbackOffset = 100;

bool Contains(const RECT& outer, const RECT& inner)
{
    // Shared edges count as inside, so a window flush with the screen's border still fits.
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

RECT At(int x, int y, SIZE size)
{
    return RECT{x, y, x + size.cx, y + size.cy};
}

} // namespace

DWORD PackMeterWndPos(POINT topLeft)
{
    // Ending in an unsigned 16-bit type keeps a negative x from spreading sign bits into y's half:
    // (-100, 50) packs to 0x0032FF9C.
    const auto x = static_cast<uint16_t>(static_cast<int16_t>(topLeft.x));
    const auto y = static_cast<uint16_t>(static_cast<int16_t>(topLeft.y));
    return (static_cast<DWORD>(y) << 16) | x;
}

POINT UnpackMeterWndPos(DWORD value)
{
    // The int16_t casts bring the sign back: 0xFF9C becomes -100 again.
    return POINT{static_cast<int16_t>(value & 0xFFFF), static_cast<int16_t>(value >> 16)};
}

std::optional<DWORD> ReadMeterWndPos()
{
    // The settings layer reads a shorter value zero-extended; here only a true DWORD
    // counts, so the value is queried directly.
    char keyPath[kSettingLocationChars] = {};
    char valueName[kSettingLocationChars] = {};
    HKEY root = nullptr;
    if (GetSettingLocation(SettingId::MeterWndPos, keyPath, valueName, nullptr, nullptr, &root) < 0)
        return std::nullopt;
    HKEY key = nullptr;
    if (::RegOpenKeyExA(root, keyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0;
    BYTE data[8] = {};
    // Goes in as the buffer's capacity and comes back as the stored length, which the test below
    // compares with 4.
    DWORD size = sizeof(data);
    const LONG status = ::RegQueryValueExA(key, valueName, nullptr, &type, data, &size);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(DWORD))
        return std::nullopt;
    DWORD value = 0;
    memcpy(&value, data, sizeof(value));
    return value;
}

void WriteMeterWndPos(POINT topLeft)
{
    WriteSettingDword(SettingId::MeterWndPos, PackMeterWndPos(topLeft));
}

RECT GetVirtualScreenRect()
{
    const int left = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
    return RECT{left, top, left + ::GetSystemMetrics(SM_CXVIRTUALSCREEN),
                top + ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

POINT ChooseMeterBridgePos(const std::optional<DWORD>& saved, SIZE size, const RECT& screen,
                           const RECT& editor)
{
    if (saved) {
        const POINT corner = UnpackMeterWndPos(*saved);
        if (Contains(screen, At(corner.x, corner.y, size)))
            return corner;
    }
    // Listed in order of preference, the first that fits wins. On a screen starting at 0, a window
    // 200 high over an editor whose top is 50 would start at -150, so below is tried next.
    const POINT candidates[] = {
        {editor.left, editor.top - size.cy}, // above
        {editor.left, editor.bottom},        // below
        {editor.left - size.cx, editor.top}, // left
        {editor.right, editor.top},          // right
    };
    for (const POINT& p : candidates) {
        if (Contains(screen, At(p.x, p.y, size)))
            return p;
    }
    return POINT{editor.left + kFallbackOffset, editor.top + kFallbackOffset};
}
