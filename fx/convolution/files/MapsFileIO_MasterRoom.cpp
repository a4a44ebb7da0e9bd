// The impulse-map file layer's answers about the current set as the effect's editor
// shows it: which engine channel plays a microphone, the type of a microphone group, and
// where the icons of the placements and microphones go in the placement area.
#include <algorithm>
#include <cstdint>

#include "fx/convolution/files/MapsFileIO_Master.h"

namespace {
// Margins around the room when the set gives its own range: 16 pixels across and a
// thirteenth of the area's height down.
constexpr double kRoomMarginX = 16.0;
constexpr double kRoomMarginRows = 13.0;
} // namespace

int CMapsFileIO_Master::GetMicChannel(int mic)
{
    return mic >= 0 && mic < std::min(m_sets.GetMicCount(), kMicChannels) ? mic : -1;
}

int CMapsFileIO_Master::GetChannelMic(int channel)
{
    return GetMicChannel(channel);
}

int CMapsFileIO_Master::GetMicGroupType(int group)
{
    return group >= 0 && group < m_sets.GetGroupCount() ? m_sets.GetGroupSize(group) : 0;
}

bool CMapsFileIO_Master::MapIconPosition(const tMapsCoord& coord, int viewWidth, int viewHeight, float* x,
                                         float* y)
{
    double extent[2], offset[2];
    const bool ownRange = m_sets.GetRoomBounds(extent, offset, nullptr, false) == 1;
    const double marginX = ownRange ? kRoomMarginX : 0.0;
    const double marginY = ownRange ? viewHeight / kRoomMarginRows : 0.0;
    int32_t ix = 0, iy = 0;
    CMapsPlacementAccess::MapRoomPointToView(viewWidth, viewHeight, extent[0], extent[1], coord.value[0],
                                             coord.value[1], offset[0], offset[1], marginX, marginY, false,
                                             false, &ix, &iy);
    *x = float(ix);
    *y = float(iy);
    return true;
}

bool CMapsFileIO_Master::GetPlacementIconPosition(int placement, int viewWidth, int viewHeight, float* x,
                                                  float* y)
{
    tMapsCoord coord = {};
    if (x == nullptr || y == nullptr || placement < 0 || placement >= m_sets.GetPlacementCount() ||
        m_sets.GetPlacementPosition(placement, &coord, true) != kMapsOk)
        return false;
    return MapIconPosition(coord, viewWidth, viewHeight, x, y);
}

bool CMapsFileIO_Master::GetMicIconPosition(int mic, int viewWidth, int viewHeight, float* x, float* y)
{
    tMapsCoord coord = {};
    if (x == nullptr || y == nullptr || mic < 0 || mic >= m_sets.GetMicCount() ||
        m_sets.GetMicPosition(mic, &coord, true) != kMapsOk)
        return false;
    return MapIconPosition(coord, viewWidth, viewHeight, x, y);
}
