#!/usr/bin/env python3
"""The AutoEq-like GraphicEQ line of GraphicEqTest.cpp and the slider
positions its nine bands should take, worked out here apart from the tool:
the curve linear in log10 frequency between its points (the nearest end's
gain outside them), within -12..12 dB, position = round(50 - gain / 0.24)."""
import math

# AutoEq's frequency grid, 20 Hz to 19871 Hz.
GRID = [20, 21, 22, 23, 24, 26, 27, 29, 30, 32, 34, 36, 38, 40, 43, 45, 48, 50, 53, 56, 59, 63, 66, 70, 74,
        78, 83, 87, 92, 97, 103, 109, 115, 121, 128, 136, 143, 151, 160, 169, 178, 188, 199, 210, 222, 235,
        248, 262, 277, 292, 309, 326, 345, 364, 385, 406, 429, 453, 479, 506, 534, 565, 596, 630, 665, 703,
        743, 784, 829, 875, 924, 977, 1032, 1090, 1151, 1216, 1284, 1357, 1433, 1514, 1599, 1689, 1784,
        1885, 1991, 2103, 2221, 2347, 2479, 2618, 2766, 2921, 3086, 3260, 3443, 3637, 3842, 4058, 4287,
        4528, 4783, 5052, 5337, 5637, 5955, 6290, 6644, 7018, 7414, 7831, 8272, 8738, 9230, 9749, 10298,
        10878, 11490, 12137, 12821, 13543, 14305, 15110, 15961, 16860, 17809, 18812, 19871]
CENTRES = [31, 62, 125, 250, 500, 1000, 2000, 4000, 8000]


def curve(f):
    bass = 13.5 / (1 + (f / 90) ** 2)
    dip = -4 * math.exp(-((math.log10(f) - math.log10(3000)) / 0.15) ** 2)
    treble = -16 / (1 + (6000 / f) ** 6)
    return round(bass + dip + treble, 1)


def at(points, f):
    if f <= points[0][0]:
        return points[0][1]
    if f >= points[-1][0]:
        return points[-1][1]
    for (fa, ga), (fb, gb) in zip(points, points[1:]):
        if fa <= f <= fb:
            t = (math.log10(f) - math.log10(fa)) / (math.log10(fb) - math.log10(fa))
            return ga + t * (gb - ga)


def positions(points):
    """The nine bands' slider positions for a curve of rising (f, dB) points."""
    gains = [min(12.0, max(-12.0, at(points, c))) for c in CENTRES]
    return [math.floor(50 - g / 0.24 + 0.5) for g in gains], gains


if __name__ == "__main__":
    points = [(f, curve(f)) for f in GRID]
    print("GraphicEQ: " + "; ".join(f"{f} {g:.1f}" for f, g in points))
    levels, gains = positions(points)
    print(levels)
    print([f"{g:.4f}" for g in gains])
