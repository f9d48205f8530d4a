#!/usr/bin/env python3
"""Expected output files of the data phase for the wider sample formats.

Worked out afresh from the filter's arithmetic, apart from the program:
every channel on its own, output frame m = 0.0 + the sum of taps[k] times
the input k frames earlier for k = 0, 1, ..., 63, each product rounded
before its add, frames before the first and bytes behind the file's end
silent; then integers truncated toward zero and held to their range (NaN
is 0), floats rounded to the file's width (not finite is 0), each held or
zeroed sample counted as clipped and each float beyond -1..1 kept and
counted as above full scale. Output: the input's header with the data
rounded up to whole blocks of 256 frames.

    python3 format_vectors.py            prints the table (FormatVectors.inc)
    python3 format_vectors.py --check F  fails unless F holds that table
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import vector_table  # noqa: E402

TAPS = 64
BLOCK_FRAMES = 256
RATE = 44100
START_PROGRESS = 20.0

PCM, FLOAT = 1, 3

# (format tag, bits) -> (bytes per sample, kind, lowest, highest)
CODINGS = {
    (PCM, 8): (1, "u8", -128, 127),
    (PCM, 16): (2, "int", -32768, 32767),
    (PCM, 24): (3, "int", -8388608, 8388607),
    (PCM, 32): (4, "int", -2147483648, 2147483647),
    (FLOAT, 32): (4, "f32", None, None),
    (FLOAT, 64): (8, "f64", None, None),
}


class Lcg:
    """A small deterministic source of numbers for the inputs."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        return self.state >> 33


def smooth_taps():
    # A centre-heavy set with negative side taps; the gain on a square wave
    # is well above 1, so full-scale inputs must be held.
    taps = []
    for k in range(TAPS):
        bump = math.exp(-((k - 21) / 7.0) ** 2)
        ripple = 0.06 * math.cos(k * 0.7)
        taps.append(0.19 * bump + ripple - 0.01 * (k % 5))
    return taps


def with_tap(taps, k, value):
    changed = list(taps)
    changed[k] = value
    return changed


TAP_SETS = {
    "kTapsSmooth": smooth_taps(),
    "kTapsWithNaN": with_tap(smooth_taps(), 40, float("nan")),
    "kTapsWithInfinity": with_tap(smooth_taps(), 3, float("inf")),
}


def int_samples(lo, hi, frames, channels, seed):
    """Runs of the range's extremes between random values and small ones."""
    lcg = Lcg(seed)
    values = []
    for n in range(frames):
        for c in range(channels):
            phase = (n // 11 + c) % 5
            if phase == 0:
                values.append(hi)
            elif phase == 1:
                values.append(lo)
            elif phase == 2:
                values.append(lo + lcg.next() % (hi - lo + 1))
            elif phase == 3:
                values.append(lcg.next() % 201 - 100)
            else:
                values.append(0)
    return values


def float_samples(frames, channels, seed, specials=()):
    """Values within -1.25..1.25, runs of full scale, and any (index, value) specials."""
    lcg = Lcg(seed)
    values = []
    for n in range(frames):
        for c in range(channels):
            phase = (n // 13 + c) % 4
            if phase == 0:
                values.append(1.0 if (n // 13) % 2 else -1.0)
            elif phase == 3:
                values.append(0.0)
            else:
                values.append((lcg.next() % 2000001 - 1000000) / 800000.0)
    for index, value in specials:
        values[index] = value
    return values


def encode(kind, size, value):
    if kind == "u8":
        return bytes([value + 128])
    if kind == "int":
        return (value & ((1 << (8 * size)) - 1)).to_bytes(size, "little")
    if kind == "f32":
        return struct.pack("<f", value)
    return struct.pack("<d", value)


def decode(kind, size, raw):
    if kind == "u8":
        return float(raw[0] - 128)
    if kind == "int":
        return float(int.from_bytes(raw, "little", signed=True))
    if kind == "f32":
        return struct.unpack("<f", raw)[0]
    return struct.unpack("<d", raw)[0]


class Counts:
    def __init__(self):
        self.clipped = 0
        self.above = 0


def finish(kind, size, lo, hi, total, counts):
    """The written bytes of one filtered value."""
    if kind in ("u8", "int"):
        if math.isnan(total):
            counts.clipped += 1
            whole = 0
        elif math.isinf(total):
            counts.clipped += 1
            whole = hi if total > 0 else lo
        else:
            whole = math.trunc(total)
            if whole < lo or whole > hi:
                counts.clipped += 1
                whole = min(max(whole, lo), hi)
        return encode(kind, size, whole)
    if not math.isfinite(total):
        counts.clipped += 1
        return encode(kind, size, 0.0)
    if kind == "f32":
        try:
            narrowed = struct.unpack("<f", struct.pack("<f", total))[0]
        except OverflowError:  # rounds to infinity in 32 bits
            counts.clipped += 1
            return encode(kind, size, 0.0)
    else:
        narrowed = total
    if abs(narrowed) > 1.0:
        counts.above += 1
    return encode(kind, size, narrowed)


def header(tag, bits, channels, align, data_size):
    return (b"RIFF" + struct.pack("<I", 36 + data_size) + b"WAVE" + b"fmt " +
            struct.pack("<IHHIIHH", 16, tag, channels, RATE, RATE * align, align, bits) +
            b"data" + struct.pack("<I", data_size))


def run(case):
    tag, bits, channels = case["tag"], case["bits"], case["channels"]
    size, kind, lo, hi = CODINGS[(tag, bits)]
    align = size * channels
    samples = case["samples"]
    data = b"".join(encode(kind, size, v) for v in samples)
    data_size = case.get("declared", len(data))
    data = data[:case.get("supplied", len(data))]
    taps = TAP_SETS[case["taps"]]

    step = BLOCK_FRAMES * align
    blocks = (data_size + step - 1) // step
    frames = blocks * BLOCK_FRAMES
    silence = b"\x80" if kind == "u8" else b"\x00"
    padded = data[:frames * align] + silence * max(0, frames * align - len(data))

    def sample(frame, channel):
        if frame < 0:
            return 0.0
        at = frame * align + channel * size
        return decode(kind, size, padded[at:at + size])

    counts = Counts()
    out = bytearray()
    for m in range(frames):
        for c in range(channels):
            total = 0.0
            for k in range(TAPS):
                total = total + taps[k] * sample(m - k, c)
            out += finish(kind, size, lo, hi, total, counts)

    share = float(bits * 20480 * channels) / float(8 * data_size) if data_size else 0.0
    progress = START_PROGRESS
    for _ in range(blocks):
        progress = progress + share
    file_in = header(tag, bits, channels, align, data_size) + data
    file_out = header(tag, bits, channels, align, len(out)) + bytes(out)
    return file_in, file_out, counts, blocks, progress


def ints(bits, frames, channels, seed):
    _, _, lo, hi = CODINGS[(PCM, bits)]
    return int_samples(lo, hi, frames, channels, seed)


FLT_BIG = 3.0e38
DBL_BIG = 1.5e308

CASES = [
    # name, format, channels, samples; declared/supplied bytes when the file
    # holds less than its header says
    dict(name="S24Mono", tag=PCM, bits=24, channels=1, taps="kTapsSmooth", samples=ints(24, 300, 1, 1)),
    dict(name="S24StereoThreeBlocks", tag=PCM, bits=24, channels=2, taps="kTapsSmooth",
         samples=ints(24, 600, 2, 2)),
    dict(name="S24SixChannels", tag=PCM, bits=24, channels=6, taps="kTapsSmooth",
         samples=ints(24, 100, 6, 3)),
    dict(name="S24MonoInfiniteTap", tag=PCM, bits=24, channels=1, taps="kTapsWithInfinity",
         samples=ints(24, 150, 1, 4)),
    dict(name="S32Mono", tag=PCM, bits=32, channels=1, taps="kTapsSmooth", samples=ints(32, 300, 1, 5)),
    dict(name="S32Stereo", tag=PCM, bits=32, channels=2, taps="kTapsSmooth", samples=ints(32, 300, 2, 6)),
    dict(name="S32SixChannels", tag=PCM, bits=32, channels=6, taps="kTapsSmooth", samples=ints(32, 100, 6, 7)),
    # The file ends after 100 frames of the 768 declared: two blocks of silence.
    dict(name="S32StereoFileEndsEarly", tag=PCM, bits=32, channels=2, taps="kTapsSmooth",
         samples=ints(32, 768, 2, 8), supplied=100 * 8),
    dict(name="F32Mono", tag=FLOAT, bits=32, channels=1, taps="kTapsSmooth", samples=float_samples(300, 1, 9)),
    dict(name="F32Stereo", tag=FLOAT, bits=32, channels=2, taps="kTapsSmooth",
         samples=float_samples(300, 2, 10)),
    dict(name="F32SixChannels", tag=FLOAT, bits=32, channels=6, taps="kTapsSmooth",
         samples=float_samples(100, 6, 11)),
    # Loud enough that sums overflow 32 bits, and a NaN and an infinity in the input.
    dict(name="F32MonoOverflowAndNonFiniteInput", tag=FLOAT, bits=32, channels=1, taps="kTapsSmooth",
         samples=float_samples(300, 1, 12, [(n, FLT_BIG if n % 2 else -FLT_BIG) for n in range(40, 60)] +
                               [(n, FLT_BIG) for n in range(100, 130)] +
                               [(180, float("nan")), (230, float("-inf"))])),
    dict(name="F32StereoNaNTap", tag=FLOAT, bits=32, channels=2, taps="kTapsWithNaN",
         samples=float_samples(100, 2, 13)),
    dict(name="F64Mono", tag=FLOAT, bits=64, channels=1, taps="kTapsSmooth", samples=float_samples(300, 1, 14)),
    dict(name="F64Stereo", tag=FLOAT, bits=64, channels=2, taps="kTapsSmooth",
         samples=float_samples(300, 2, 15, [(2 * 70 + 1, DBL_BIG), (2 * 71 + 1, DBL_BIG), (2 * 200, float("nan"))])),
    dict(name="F64SixChannels", tag=FLOAT, bits=64, channels=6, taps="kTapsSmooth",
         samples=float_samples(100, 6, 16)),
    # The file ends inside a frame, and more than a block before its declared end.
    dict(name="F64MonoFileEndsInsideAFrame", tag=FLOAT, bits=64, channels=1, taps="kTapsSmooth",
         samples=float_samples(700, 1, 17), supplied=260 * 8 + 5),
    dict(name="U8SixChannels", tag=PCM, bits=8, channels=6, taps="kTapsSmooth", samples=ints(8, 100, 6, 18)),
    dict(name="U8ThreeChannelsFileEndsEarly", tag=PCM, bits=8, channels=3, taps="kTapsSmooth",
         samples=ints(8, 768, 3, 19), supplied=50 * 3),
    dict(name="S16ThreeChannels", tag=PCM, bits=16, channels=3, taps="kTapsSmooth",
         samples=ints(16, 300, 3, 20)),
    dict(name="U8ThirtyTwoChannels", tag=PCM, bits=8, channels=32, taps="kTapsSmooth",
         samples=ints(8, 40, 32, 21)),
]


def bits_of(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def hex_lines(data, per_line=48, indent="  "):
    return [indent + '"' + data[n:n + per_line].hex() + '"' for n in range(0, len(data), per_line)]


def table():
    lines = ["// Generated by tests/engine/format_vectors.py; regenerate with"
             " python3 tests/engine/format_vectors.py > tests/engine/FormatVectors.inc"]
    for name, taps in TAP_SETS.items():
        lines.append("constexpr std::uint64_t %s[kTapCount] = {" % name)
        words = ["0x%016xu" % bits_of(t) for t in taps]
        lines += ["  " + ", ".join(words[n:n + 4]) + "," for n in range(0, len(words), 4)]
        lines.append("};")
    lines.append("constexpr TFormatVector kFormatVectors[] = {")
    for case in CASES:
        file_in, file_out, counts, blocks, progress = run(case)
        lines.append('{"%s", %s,' % (case["name"], case["taps"]))
        lines += hex_lines(file_in)
        lines[-1] += ","
        lines += hex_lines(file_out)
        lines[-1] += ","
        lines.append("  %d, %d, %d, 0x%016xu}," % (counts.clipped, counts.above, blocks, bits_of(progress)))
    lines.append("};")
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    sys.exit(vector_table.run(sys.argv, table, "format_vectors.py", __doc__))
