// The placement sets of the current impulse-set path: opened by the path's kind, one of
// them current, every question about it answered through here (with fixed answers when
// no set is current), plus the caches and coordinate conversions the editor uses to
// draw the room.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fx/convolution/files/MapsFileIO_Plc.h"
#include "instfile/InstrFormat.h"

class CMapsPlacementAccess
{
public:
    CMapsPlacementAccess();
    ~CMapsPlacementAccess();
    CMapsPlacementAccess(const CMapsPlacementAccess&) = delete;
    CMapsPlacementAccess& operator=(const CMapsPlacementAccess&) = delete;

    // The instrument whose effect record an instrument-file set belongs to, and the set
    // it selects.
    void SetInstrumentContext(const InstrEffectEntry* effect, int setSelector);
    // Opens the sets of the path: one for an INI or IIS file, one per stored set for an
    // instrument file (the last one opened is current). 1168 when sets are open already,
    // the file does not exist or its kind has no sets; else the result of the last open.
    int OpenImpulseSets(const std::string& path);
    // Destroys every open set and empties both caches.
    void CloseImpulseSets();
    // Makes open set n current (for bank selection); false, and no set current, when
    // there is no set n.
    bool SelectSet(int n);
    int GetOpenSetCount() const { return int(m_sets.size()); }
    CMapsFileIO_Plc* GetCurrentSet() const { return m_current; }
    // A number that changes (unique in the process) whenever the sets are opened,
    // closed or another one is made current: what an impulse was loaded from is still
    // what the sets hold while it stays the same.
    uint32_t Generation() const { return m_generation; }
    // Open set n, or null.
    CMapsFileIO_Plc* GetSet(int n) const
    {
        return n >= 0 && size_t(n) < m_sets.size() ? m_sets[n].get() : nullptr;
    }
    const std::string& GetImpulseSetPath() const { return m_path; }

    // --- Forwarded to the current set
    int GetMicCount();
    int GetPlacementCount();
    int GetMicId(const void* which, int mic);
    int FindMicById(const void* which, int id);
    std::string GetImpulseSetName();
    std::string GetMicText(int mic, int type);
    std::string GetPlacementText(int placement, int type);
    std::string GetPictureFile(int which, const uint8_t** data, uint32_t* size, uint32_t* gridShown);
    int GetMicGroup(int mic);
    int GetMicAttribute(int mic);
    int GetGroupCount();
    int GetGroupSize(int group);
    std::string GetGroupText(int group, int kind);
    int HasGroupMember(int group, int n);
    std::string GetGroupMemberText(int group, int n, int type);
    int GetDefaultPlacement();
    int GetHelpFile(std::string* out);
    uint32_t GetImpulseLength(int placement, int mic, bool perMic);
    void GetImpulseHeader(int placement, void* destination, uint32_t length);
    void GetImpulseSamples(int placement, int mic, uint32_t byteOffset, void* destination, uint32_t count);
    std::string GetImpulseFileName(uint32_t id);

    // --- Groups (members 0 and 1 of groups 0 to 3, cached on every open)
    int GetGroupMember(int ignored, int group, int member) const;
    // The group of the microphone (asked of the set), its member number in `member`;
    // -1 when it is none of the eight.
    int FindGroupMember(int ignored, int mic, int* member);

    // --- Room geometry
    // The set's position in x/y when asked (polar positions converted). 13 without a set.
    int GetPlacementPosition(int placement, tMapsCoord* coord, bool asXY);
    int GetMicPosition(int mic, tMapsCoord* coord, bool asXY);
    // With `cornerForm`: a = max x/y, b = min x/y, c = max z/min z; else a = extent x/y,
    // b = offset x/y, c = extent z/offset z. 1 when the set's own range gave them, 0 when
    // they were computed from the positions (and without a set).
    int GetRoomBounds(double a[2], double b[2], double c[2], bool cornerForm);
    void EmptyRoomBounds();
    // 0 to 100; 100 when the set has none.
    int GetWetDryPercent();

    static void PolarToXY(double angle, double radius, double reference, double* x, double* y);
    // A polar record in x/y, rounded to whole numbers; x/y records stay as they are.
    static void ConvertPosition(tMapsCoord& coord, double reference);
    static void MapRoomPointToView(int viewWidth, int viewHeight, double extentX, double extentY,
                                   double pointX, double pointY, double offsetX, double offsetY,
                                   double marginX, double marginY, bool flip, bool smallIcon, int32_t* x,
                                   int32_t* y);

private:
    void NextGeneration();
    void FillGroupCache();
    // Index of a bounds value in the cache.
    enum
    {
        kExtentX,
        kExtentY,
        kOffsetX,
        kOffsetY,
        kExtentZ,
        kOffsetZ,
        kMinX,
        kMinY,
        kMaxX,
        kMaxY,
        kMaxZ,
        kMinZ,
        kBoundsValues
    };

    std::string m_path;
    std::vector<std::unique_ptr<CMapsFileIO_Plc>> m_sets;
    CMapsFileIO_Plc* m_current = nullptr;
    uint32_t m_generation;
    const InstrEffectEntry* m_effect = nullptr;
    int m_setSelector = 0;
    int32_t m_groupMembers[8];
    double m_bounds[kBoundsValues];
    bool m_boundsComputed = true;
};
