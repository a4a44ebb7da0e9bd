// The kernel-streaming render path: the wave formats a render pin is opened with, the
// formats a device accepts (as a mask of the rate and bit-depth tables), and the render
// loop that keeps four packets of one block each in flight and refills each packet with
// a fresh block as soon as the device hands it back.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include "platform/ks/KsRenderPin.h"

class CStandaloneHost;

constexpr int kKsPacketCount = 4;

// The bit widths the path writes (others are taken as 16), and the container a width is
// written in: 32 bits above 16.
int ValidKsBitWidth(int width);
int KsContainerBits(int width);

// The pin's format: WAVE_FORMAT_EXTENSIBLE with `width` valid bits in their container,
// or (extensible false) the plain PCM fallback, which names the container the buffers
// really have so that 20 and 24-bit samples play at the right speed.
void BuildKsWaveFormat(WAVEFORMATEXTENSIBLE* format, int channels, int rate, int width, bool extensible);

// Rate and bit-depth bits of every format one of the filter's pins accepts.
int GetKsDeviceFormats(const IKsRenderFilter* filter);

// The render thread's work for `filter`: opens the pin, then answers packet completions
// and the host's control events until quit. False when no pin accepted either format
// (reported to the user).
bool RunKsRenderLoop(CStandaloneHost* host, IKsRenderFilter* filter);

// VXIx's kernel-streaming audio thread (its parameter is the host object): the render
// loop on the host's device.
DWORD WINAPI KsRenderThreadProc(LPVOID host);
