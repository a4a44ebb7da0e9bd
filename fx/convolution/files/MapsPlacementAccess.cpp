/*
 * Opens the placement sets of one file and passes questions about microphones, placements, groups
 * and impulses on to the current set, with fixed answers when there is none. OpenImpulseSets fills
 * the list, which must be empty at that point, and makes the set it loaded last current; SelectSet
 * changes the choice and CloseImpulseSets drops everything. Opening, selecting and closing take a
 * new generation number, so a change can be noticed by comparing numbers. The last part turns
 * polar positions into x and y, finds the bounds of the room and maps its points to pixels in a
 * view.
 */
#include "fx/convolution/files/MapsPlacementAccess.h"

#include <windows.h>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "fx/convolution/files/MapsFileIO_Plc_IIS.h"
#include "fx/convolution/files/MapsFileIO_Plc_INIDAT.h"
#include "fx/convolution/files/MapsFileIO_Plc_VXA.h"

namespace {
// The value of pi the room drawing has always used.
constexpr double kPi = 3.1415926535;
// The most sets one instrument file is opened for.
constexpr int kMaxInstrumentSets = 1024;

int32_t RoundHalfAway(double v)
{
    // Negative values are rounded by their size: 2.5 gives 3 and -2.5 gives -3, where a plain
    // floor(v + 0.5) would give -2.
    return int32_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}
} // namespace

CMapsPlacementAccess::CMapsPlacementAccess()
{
    for (int i = 0; i < 7; ++i)
        m_groupMembers[i] = -2;
    m_groupMembers[7] = -1;
    EmptyRoomBounds();
    NextGeneration();
}

CMapsPlacementAccess::~CMapsPlacementAccess() = default;

void CMapsPlacementAccess::NextGeneration()
{
    // The counter is shared by all objects of the class, so two of them don't get the same number
    // until 32 bits wrap around. Relaxed order is enough, as only the number itself has to be
    // unique. The first one is 1.
    static std::atomic<uint32_t> next{0};
    m_generation = next.fetch_add(1, std::memory_order_relaxed) + 1;
}

void CMapsPlacementAccess::SetInstrumentContext(const InstrEffectEntry* effect, int setSelector)
{
    // Only the pointer is kept, so the record must still exist when OpenImpulseSets runs; the
    // instrument set then makes its own copy.
    m_effect = effect;
    m_setSelector = setSelector;
}

void CMapsPlacementAccess::CloseImpulseSets()
{
    NextGeneration();
    // The pointer is dropped first because the list owns the set it points to.
    m_current = nullptr;
    m_sets.clear();
    EmptyRoomBounds();
}

bool CMapsPlacementAccess::SelectSet(int n)
{
    NextGeneration();
    if (n < 0 || size_t(n) >= m_sets.size()) {
        // A number out of range leaves no set current, and the calls below fall back to their
        // fixed answers.
        m_current = nullptr;
        return false;
    }
    m_current = m_sets[n].get();
    FillGroupCache();
    return true;
}

int CMapsPlacementAccess::OpenImpulseSets(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // Open sets have to be closed first; a second call is refused and leaves them as they are.
    if (!m_sets.empty() || path.empty() || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return kMapsNotFound;
    m_path = path;
    NextGeneration();
    int answer = kMapsNotFound;
    int count = 0;
    int i = 0;
    // INI and IIS files leave count at 0 and so take one pass. An instrument file sets count when
    // its first set is built, and the loop then runs once for each bank, with i as the bank
    // number. With no banks the one set built fails to load.
    do {
        std::unique_ptr<CMapsFileIO_Plc> set;
        switch (GetMapsFileKind(path)) {
        case kMapsKindIni:
            set = std::make_unique<CMapsFileIO_Plc_INIDAT>(path);
            break;
        case kMapsKindIis:
            set = std::make_unique<CMapsFileIO_Plc_IIS>(path);
            break;
        case kMapsKindInstrument:
            set = std::make_unique<CMapsFileIO_Plc_VXA>(path, m_effect, i, &count, nullptr);
            count = std::min(count, kMaxInstrumentSets);
            break;
        default:
            m_current = nullptr;
            break;
        }
        if (!set)
            break;
        answer = set->Load();
        if (answer != kMapsOk) {
            m_current = nullptr;
            // In a do-while loop this goes on to the ++i < count test, so a bank that fails
            // doesn't keep the later ones from being tried.
            continue;
        }
        m_sets.push_back(std::move(set));
        m_current = m_sets.back().get();
        FillGroupCache();
    } while (++i < count);
    // The result of the last set tried, not a summary of them.
    return answer;
}

// Needs a current set. Group and member share one index: group 2, member 1 is entry 5.
void CMapsPlacementAccess::FillGroupCache()
{
    for (int g = 0; g < 4; ++g)
        for (int k = 0; k < 2; ++k)
            m_groupMembers[g * 2 + k] = m_current->FindGroupMic(0, g, k);
}

int CMapsPlacementAccess::GetMicCount()
{
    return m_current ? m_current->GetMicCount() : 0;
}

int CMapsPlacementAccess::GetPlacementCount()
{
    return m_current ? m_current->GetPlacementCount() : 0;
}

int CMapsPlacementAccess::GetMicId(const void* which, int mic)
{
    return m_current ? m_current->IndexToId(which, mic) : -1;
}

int CMapsPlacementAccess::FindMicById(const void* which, int id)
{
    return m_current ? m_current->IdToIndex(which, id) : -1;
}

std::string CMapsPlacementAccess::GetImpulseSetName()
{
    // The text is preset and stays when no set is current; the other text calls work the same way,
    // some with an empty string.
    std::string out = "Invalid Impulse Set";
    if (m_current)
        m_current->GetSetName(out);
    return out;
}

std::string CMapsPlacementAccess::GetMicText(int mic, int type)
{
    std::string out;
    if (m_current && mic < m_current->GetMicCount())
        m_current->GetMicText(out, mic, type);
    return out;
}

std::string CMapsPlacementAccess::GetPlacementText(int placement, int type)
{
    std::string out = "Invalid Impulse Set Src";
    if (m_current)
        m_current->GetPlacementText(out, placement, type);
    return out;
}

std::string CMapsPlacementAccess::GetPictureFile(int which, const uint8_t** data, uint32_t* size,
                                                 uint32_t* gridShown)
{
    std::string out = "Invalid Impulse Set Src";
    if (m_current)
        m_current->GetImageFile(out, which, data, size, gridShown);
    return out;
}

int CMapsPlacementAccess::GetMicGroup(int mic)
{
    return m_current && mic < m_current->GetMicCount() ? m_current->GetMicGroup(mic) : 0;
}

int CMapsPlacementAccess::GetMicAttribute(int mic)
{
    return m_current && mic < m_current->GetMicCount() ? m_current->GetMicAttribute(mic) : -1;
}

int CMapsPlacementAccess::GetGroupCount()
{
    return m_current ? m_current->GetMicGroupCount() : 0;
}

int CMapsPlacementAccess::GetGroupSize(int group)
{
    return m_current ? m_current->GetMicGroupSize(group) : 0;
}

std::string CMapsPlacementAccess::GetGroupText(int group, int kind)
{
    std::string out;
    if (m_current)
        m_current->GetMicGroupText(out, group, kind);
    return out;
}

int CMapsPlacementAccess::HasGroupMember(int group, int n)
{
    return m_current && m_current->HasGroupMic(group, n) ? 1 : 0;
}

std::string CMapsPlacementAccess::GetGroupMemberText(int group, int n, int type)
{
    std::string out;
    if (m_current)
        m_current->GetGroupMicText(out, group, n, type);
    return out;
}

int CMapsPlacementAccess::GetDefaultPlacement()
{
    return m_current ? m_current->GetDefaultPlacement() : -1;
}

int CMapsPlacementAccess::GetHelpFile(std::string* out)
{
    // Cleared first, so without a set the caller doesn't see an old path.
    if (out)
        out->clear();
    return m_current ? m_current->GetHelpFile(out) : 0;
}

uint32_t CMapsPlacementAccess::GetImpulseLength(int placement, int mic, bool perMic)
{
    return m_current ? m_current->GetImpulseLength(placement, mic, perMic) : 0;
}

void CMapsPlacementAccess::GetImpulseHeader(int placement, void* destination, uint32_t length)
{
    if (m_current)
        m_current->GetPlacementHeader(placement, destination, length);
}

void CMapsPlacementAccess::GetImpulseSamples(int placement, int mic, uint32_t byteOffset, void* destination,
                                             uint32_t count)
{
    if (m_current)
        m_current->ReadMicSamples(placement, mic, byteOffset, destination, count);
}

std::string CMapsPlacementAccess::GetImpulseFileName(uint32_t id)
{
    std::string out;
    if (m_current)
        m_current->GetOrigFileName(out, id);
    return out;
}

int CMapsPlacementAccess::GetGroupMember(int ignored, int group, int member) const
{
    if (m_current == nullptr || group < 0 || member < 0)
        return -1;
    if (group > 3 || member > 1)
        return m_groupMembers[7];
    return m_groupMembers[group * 2 + member];
}

// Asks the set itself instead of the cached members and stops at the first match, going through
// groups 0 to 3 and both members of each. The member number comes back through the pointer, which
// may be null.
int CMapsPlacementAccess::FindGroupMember(int ignored, int mic, int* member)
{
    if (member)
        *member = -1;
    if (m_current == nullptr)
        return -1;
    for (int g = 0; g < 4; ++g)
        for (int k = 0; k < 2; ++k)
            if (m_current->FindGroupMic(0, g, k) == mic) {
                if (member)
                    *member = k;
                return g;
            }
    return -1;
}

int CMapsPlacementAccess::GetPlacementPosition(int placement, tMapsCoord* coord, bool asXY)
{
    if (m_current == nullptr)
        return kMapsBadData;
    const int result = m_current->GetPlacementCoords(placement, coord);
    // Only a position that was read successfully is converted, and coord may be null. The
    // reference of -1 means that y isn't mirrored.
    if (result == kMapsOk && coord && coord->form != kCoordXY && asXY)
        ConvertPosition(*coord, -1);
    return result;
}

int CMapsPlacementAccess::GetMicPosition(int mic, tMapsCoord* coord, bool asXY)
{
    if (m_current == nullptr)
        return kMapsBadData;
    const int result = m_current->GetMicCoords(mic, coord);
    if (result == kMapsOk && coord && coord->form != kCoordXY && asXY)
        ConvertPosition(*coord, -1);
    return result;
}

// Zeros are the sign for GetRoomBounds that the bounds still have to be worked out.
void CMapsPlacementAccess::EmptyRoomBounds()
{
    std::fill(m_bounds, m_bounds + kBoundsValues, 0.0);
    m_boundsComputed = false;
}

// Works the bounds out on first use and keeps them. They come from the range the set states or,
// failing that, from the box around its microphones and placements. The answer is 0 when they come
// from the box and 1 when they come from the stated range. Without a set the outputs stay -1.
int CMapsPlacementAccess::GetRoomBounds(double a[2], double b[2], double c[2], bool cornerForm)
{
    a[0] = a[1] = b[0] = b[1] = -1.0;
    if (c)
        c[0] = c[1] = -1.0;
    if (m_current == nullptr)
        return m_boundsComputed ? 0 : 1;
    if (std::all_of(m_bounds, m_bounds + 6, [](double v) { return v == 0.0; })) {
        double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
        tMapsCoord min = {}, max = {};
        // Only an answer of 3 is taken as a stated range; with any other the corners are ignored.
        if (m_current->GetRoomRange(&min, &max) == 3) {
            ConvertPosition(min, -1);
            ConvertPosition(max, -1);
            for (int k = 0; k < 3; ++k) {
                lo[k] = min.value[k];
                hi[k] = max.value[k];
            }
            m_boundsComputed = false;
        } else {
            bool any = false;
            auto widen = [&](const tMapsCoord& p) {
                for (int k = 0; k < 3; ++k) {
                    // The first point replaces the starting values instead of widening them.
                    // Points at 50 and 80 therefore give 50 to 80, not 0 to 80.
                    lo[k] = any ? std::min(lo[k], double(p.value[k])) : p.value[k];
                    hi[k] = any ? std::max(hi[k], double(p.value[k])) : p.value[k];
                }
                any = true;
            };
            for (int i = 0; i < m_current->GetMicCount(); ++i) {
                tMapsCoord p;
                // Asked for as x and y, so that polar positions can be compared with the others.
                if (GetMicPosition(i, &p, true) == kMapsOk)
                    widen(p);
            }
            for (int i = 0; i < m_current->GetPlacementCount(); ++i) {
                tMapsCoord p;
                if (GetPlacementPosition(i, &p, true) == kMapsOk)
                    widen(p);
            }
            // A set without a single readable position gets a box from 0 to 1, so the extents
            // below are 2.
            if (!any) {
                std::fill(lo, lo + 3, 0.0);
                std::fill(hi, hi + 3, 1.0);
            }
            m_boundsComputed = true;
        }
        m_bounds[kMinX] = lo[0];
        m_bounds[kMinY] = lo[1];
        m_bounds[kMinZ] = lo[2];
        m_bounds[kMaxX] = hi[0];
        m_bounds[kMaxY] = hi[1];
        m_bounds[kMaxZ] = hi[2];
        // Both ends count, hence the 1: from -100 to 300 the extent is 401. The offset is then
        // 100, which moves the lowest point to 0. A room whose points share one x has an extent of
        // 1.
        m_bounds[kExtentX] = hi[0] - lo[0] + 1;
        m_bounds[kExtentY] = hi[1] - lo[1] + 1;
        m_bounds[kExtentZ] = hi[2] - lo[2] + 1;
        m_bounds[kOffsetX] = -lo[0];
        m_bounds[kOffsetY] = -lo[1];
        m_bounds[kOffsetZ] = -lo[2];
    }
    const double* v = m_bounds;
    // The first pair goes to a, the second to b and the z pair to c. Corner form gives maximum and
    // minimum, the other form extent and offset as MapRoomPointToView takes them.
    const double out[3][2] = {
        {cornerForm ? v[kMaxX] : v[kExtentX], cornerForm ? v[kMaxY] : v[kExtentY]},
        {cornerForm ? v[kMinX] : v[kOffsetX], cornerForm ? v[kMinY] : v[kOffsetY]},
        {cornerForm ? v[kMaxZ] : v[kExtentZ], cornerForm ? v[kMinZ] : v[kOffsetZ]},
    };
    std::copy(out[0], out[0] + 2, a);
    std::copy(out[1], out[1] + 2, b);
    if (c)
        std::copy(out[2], out[2] + 2, c);
    return m_boundsComputed ? 0 : 1;
}

int CMapsPlacementAccess::GetWetDryPercent()
{
    const int percent = m_current ? m_current->GetWetDryPercent() : 100;
    // A set with no usable value, such as -1, counts as 100.
    return percent >= 0 && percent <= 100 ? percent : 100;
}

// The angle is in degrees. A reference other than -1 mirrors y: angle 90 and radius 100 give y =
// 100 without a reference and 380 with a reference of 480.
void CMapsPlacementAccess::PolarToXY(double angle, double radius, double reference, double* x, double* y)
{
    const double theta = angle * kPi / 180.0;
    *x = radius * std::cos(theta);
    *y = reference != -1 ? reference - radius * std::sin(theta) : radius * std::sin(theta);
}

void CMapsPlacementAccess::ConvertPosition(tMapsCoord& coord, double reference)
{
    // A position already in x and y is left alone, so converting twice does no harm.
    if (coord.form == kCoordXY)
        return;
    double x, y;
    // In polar form the first value is the angle and the second the radius; the third is kept as
    // it is. Angle 30 and radius 200 become 173 and 100 after rounding.
    PolarToXY(coord.value[0], coord.value[1], reference, &x, &y);
    coord.value[0] = float(RoundHalfAway(x));
    coord.value[1] = float(RoundHalfAway(y));
    coord.form = kCoordXY;
    coord.converted = 1;
}

// Gives the top left corner of an icon for a room point. With a width of 421, a margin of 10, an
// extent of 401 and an offset of 100 the scale is 1. Point 300 then lies at 10 + 400, and the
// 17-pixel icon starts at 410 - 8 = 402.
void CMapsPlacementAccess::MapRoomPointToView(int viewWidth, int viewHeight, double extentX, double extentY,
                                              double pointX, double pointY, double offsetX, double offsetY,
                                              double marginX, double marginY, bool flip, bool smallIcon,
                                              int32_t* x, int32_t* y)
{
    const int iconW = smallIcon ? 15 : 17, iconH = smallIcon ? 11 : 17;
    // The large number stands in for a division by zero when there is no extent.
    const double scaleX = extentX == 0 ? 9999999.0 : (viewWidth - 2.0 * marginX) / extentX;
    const double scaleY = extentY == 0 ? 9999999.0 : (viewHeight - 2.0 * marginY) / extentY;
    const double u = pointX + offsetX;
    double v = pointY + offsetY;
    // Turns y upside down within the extent: with 401 the values run from 0 to 400, so 0 becomes
    // 400.
    if (flip)
        v = extentY - 1 - v;
    // The icon is centred on the point by whole pixels.
    const int halfW = iconW / 2, halfH = iconH / 2;
    *x = RoundHalfAway(marginX + u * scaleX - halfW);
    *y = RoundHalfAway(marginY + v * scaleY - halfH);
    // With an extent of 1 there is just one place along this axis, and the scale would put it at
    // the margin. The icon is centred in the view instead, at 202 for a width of 421 and an icon
    // of 17.
    if (extentX == 1 && u == 0)
        *x = (viewWidth - iconW) / 2;
    if (extentY == 1 && v == 0)
        *y = (viewHeight - iconH) / 2;
}
