#!/usr/bin/env python3
"""Computes the convolution effect's coefficient tables and a resource script naming
them as resources of type "Coeffs":

  1019  the resampling kernel: 65,536 phases of 32 taps (32-bit floats). Phase p is a
        windowed sinc centred at tap 15 + p / 65,536, scaled so that every phase sums
        to 1.0007: phase 0 is a single tap at tap 15, phase 32,768 has its two largest
        taps at taps 15 and 16.
  1020  the rate-halving kernel: a symmetric 32-tap half-band low-pass.

usage: make_coeffs.py <output folder>
"""
import math
import os
import sys
from array import array

PHASES = 65536
TAPS = 32
CENTRE = 15
GAIN = 1.0007
HALF_WIDTH = 16.0

# Taps 0 to 15 of the rate-halving kernel; tap 31 - k equals tap k.
HALVING = [-0.0000750947, -0.000376179, 0.00102748, 0.00208717, -0.00362096, -0.0057074,
           0.008447, 0.0119785, -0.016508, -0.0223662, 0.0301272, 0.0408858, -0.0570107,
           -0.0847025, 0.146782, 0.448926]


def window(t):
    # Blackman window over the kernel's span of 2 x HALF_WIDTH samples.
    if abs(t) >= HALF_WIDTH:
        return 0.0
    x = math.pi * t / HALF_WIDTH
    return 0.42 + 0.5 * math.cos(x) + 0.08 * math.cos(2.0 * x)


def resampling_kernel():
    table = array('f', bytes(4 * PHASES * TAPS))
    # sin(pi (k - c - f)) only changes sign from tap to tap: one sine per phase.
    for p in range(PHASES):
        f = p / PHASES
        base = CENTRE + f
        taps = [0.0] * TAPS
        if p == 0:
            taps[CENTRE] = 1.0
        else:
            s = math.sin(math.pi * f)
            for k in range(TAPS):
                t = k - base
                sign = -1.0 if (k - CENTRE) % 2 == 0 else 1.0
                taps[k] = sign * s / (math.pi * t) * window(t)
        total = sum(taps)
        row = p * TAPS
        for k in range(TAPS):
            table[row + k] = taps[k] * GAIN / total
    return table


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    kernel = resampling_kernel()
    halving = array('f', HALVING + HALVING[::-1])
    if sys.byteorder != 'little':
        kernel.byteswap()
        halving.byteswap()
    with open(os.path.join(out, 'Coeffs1019.bin'), 'wb') as f:
        kernel.tofile(f)
    with open(os.path.join(out, 'Coeffs1020.bin'), 'wb') as f:
        halving.tofile(f)
    with open(os.path.join(out, 'vp_coeffs.rc'), 'w') as f:
        f.write('// The convolution effect\'s coefficient tables, computed by make_coeffs.py.\n')
        f.write('1019 Coeffs "Coeffs1019.bin"\n')
        f.write('1020 Coeffs "Coeffs1020.bin"\n')


if __name__ == '__main__':
    main()
