// A bus tap of the render to the mixer's buses: where the rendered samples of one bus
// come from, how the bus is panned in the host's mixer and where it plays, with the
// texts that name each kind in the render's reports.
#pragma once

#include <cstdint>
#include <memory>

// Source kinds: 0 the impulse bus, 1 a primary bus, 2 a group bus, 3 a hardware output
// bus, 4 an output bus. Pan and destination kinds use 1 to 4 the same way.
enum : int32_t
{
    kVpBusImpulse = 0,
    kVpBusPrimary = 1,
    kVpBusGroup = 2,
    kVpBusHardwareOut = 3,
    kVpBusOutput = 4,
};

struct tVpRenderBus
{
    float* samples = nullptr; // owned by the render command
    int32_t count = 0;
    int32_t caller = 0; // the caller's own value (a mixing target: its source's bus)
    int32_t sourceKind = -1;
    const char* sourceText = "";
    int32_t panKind = -1;
    const char* panText = "";
    int32_t destinationKind = -1; // -1 unknown
    const char* destinationText = "";
    int32_t pairPartner = -1; // the caller's channel xor 1 for kinds 1 to 3, -1 for kind 0
    int32_t bus = -1;
    int32_t busPartner = -1;
    int32_t destination = -1;
    int32_t secondDestination = -1;
    double pan = -1.0; // 0 (left) to 100 (right), -1 unknown
    double gain = -1.0;
    double pairGain = 1.0; // 1 for the impulse bus, 2 for a pair of buses
    // How many sources feed the bus: a microphone's tap is one, a mixing target counts
    // the sources mixed into it.
    int32_t sources = 0;
};

// A mixing target of the render to the stations' outputs: a bus descriptor that owns
// the buffer it sums into. A target that was passed on gives up its buffer and is out of
// the mix; it is kept until the render ends, since callers further up the routing still
// know it.
constexpr int kVpMixTargetFloats = 131072;
struct tVpMixTarget
{
    tVpRenderBus bus;
    std::unique_ptr<float[]> buffer;
    bool retired = false;
};

// The kinds' texts ("ImpBus", "PriBus", ...; unknown kinds "UnkSrc*", "UnkPan*" and
// "UnkDst*").
const char* RenderBusSourceText(int kind);
const char* RenderBusPanText(int kind);
const char* RenderBusDestinationText(int kind);

// The pan of a bus from the mixer's pan mode and values: mode 0 the value, mode 1 the
// value mirrored, mode 2 (stereo width) the pair's spread around the centre clamped to
// 0..100; any other mode hard right for odd buses and hard left for even ones.
double RenderBusPan(int mode, int bus, double value, double second);
