#!/usr/bin/env python3
"""Sine tones at and between the band centres through tavrelle-cli --design precise.

One channel per centre (or per log-midpoint between centres) below 0.45 x
the rate carries a sine at that frequency; the gain of each channel is the least-squares ratio of output to
input away from the edges (the design has no delay, so the output is the
input scaled). Each must be within 0.5 dB of the target worked out by
precise_targets.py.

    python3 precise_tones.py TOOL
"""
import array
import math
import os
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "design"))
import precise_targets  # noqa: E402

RATES = [8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000]
ZIGZAG = [0, 100, 0, 100, 0, 100, 0, 100, 0]
ZAGZIG = [100, 0, 100, 0, 100, 0, 100, 0, 100]
SECONDS = 1.1
EDGE_SECONDS = 0.4  # beyond the filter's reach from either end
AMPLITUDE = 0.05
TOLERANCE_DB = 0.5


def centres_below(rate):
    return [f for f in precise_targets.CENTRES if f < 0.45 * rate]


def midpoints_below(rate):
    centres = precise_targets.CENTRES
    return [f for f in (math.sqrt(a * b) for a, b in zip(centres, centres[1:])) if f < 0.45 * rate]


def write_tones(path, rate, sample_width, tones):
    frames = int(SECONDS * rate)
    channels = [[AMPLITUDE * math.sin(2 * math.pi * f * n / rate) for n in range(frames)] for f in tones]
    interleaved = [channels[c][n] for n in range(frames) for c in range(len(tones))]
    if sample_width == 2:
        data = array.array("h", [round(v * 32767) for v in interleaved]).tobytes()
        write_pcm(path, rate, len(tones), data)
    else:
        write_float(path, rate, len(tones), array.array("f", interleaved).tobytes())


def write_pcm(path, rate, channels, data):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(data)


def write_float(path, rate, channels, data):
    import struct
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * channels * 4, channels * 4, 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def read_samples(path):
    with open(path, "rb") as f:
        raw = f.read()
    at = raw.index(b"data") + 8
    import struct
    size = struct.unpack("<I", raw[at - 4:at])[0]
    fmt_at = raw.index(b"fmt ") + 8
    tag, channels, _, _, _, bits = struct.unpack("<HHIIHH", raw[fmt_at:fmt_at + 16])
    samples = array.array("f" if tag == 3 else "h")
    samples.frombytes(raw[at:at + size])
    return channels, samples


def gains(tool, path, out, rate, levels):
    subprocess.run([tool, "-q", "--design", "precise", "--levels", ",".join(map(str, levels)), path, out],
                   check=True, stdout=subprocess.DEVNULL)
    channels, x = read_samples(path)
    _, y = read_samples(out)
    if len(x) != len(y):
        sys.exit("%s: %d samples in, %d out" % (out, len(x), len(y)))
    edge = int(EDGE_SECONDS * rate)
    frames = len(x) // channels
    result = []
    for c in range(channels):
        xs = x[edge * channels + c:(frames - edge) * channels:channels]
        ys = y[edge * channels + c:(frames - edge) * channels:channels]
        ratio = sum(a * b for a, b in zip(xs, ys)) / sum(a * a for a in xs)
        result.append(20 * math.log10(ratio) if ratio > 0 else -math.inf)
    return result


def main():
    tool = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        runs = [(rate, 4, [ZIGZAG, ZAGZIG], centres_below) for rate in RATES]
        runs.append((44100, 2, list(precise_targets.cases()), centres_below))
        # Between the centres, at the rates most files have.
        runs += [(rate, 4, [ZIGZAG, ZAGZIG], midpoints_below) for rate in (22050, 48000, 96000)]
        runs.append((44100, 4, list(precise_targets.cases()), midpoints_below))
        for rate, width, settings, tones_below in runs:
            path = os.path.join(folder, "tones.wav")
            tones = tones_below(rate)
            write_tones(path, rate, width, tones)
            worst = 0.0
            for levels in settings:
                measured = gains(tool, path, os.path.join(folder, "out.wav"), rate, levels)
                for f, got in zip(tones, measured):
                    miss = got - precise_targets.target(f, levels)
                    worst = max(worst, abs(miss))
                    if abs(miss) > TOLERANCE_DB:
                        failures += 1
                        print("%d Hz, %s: %g Hz realised %+.3f dB, %+.3f dB off" % (rate, levels, f, got, miss))
            print("%6d Hz, %d-byte samples, %s: worst miss %.3f dB" % (rate, width, tones_below.__name__, worst))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
