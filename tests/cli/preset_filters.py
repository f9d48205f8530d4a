#!/usr/bin/env python3
"""The preset files of tests/cli/presets/ read by the tool against this
script's own reading of them: each filter is the Audio EQ Cookbook's biquad
(Robert Bristow-Johnson) at 48 kHz, a channel's response the sum of its
filters' dB and its GraphicEQ curves, each band the response at its centre
within -12..12 dB, position = round(50 - gain / 0.24). Also the preamp, the
channels of their own, the limit notes and the departure note (the largest
difference from 31 Hz to 8 kHz, on 200 log-spaced points, between the
response and the nine gains joined linearly in log frequency).

The tool is asked for --preset-format graphiceq, which writes the preamp,
the nine gains and each channel's difference from them.
Usage: preset_filters.py TAVRELLE_CLI"""
import cmath
import json
import math
import os
import re
import subprocess
import sys

RATE = 48000.0
CENTRES = [31, 62, 125, 250, 500, 1000, 2000, 4000, 8000]
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "presets")


def biquad(kind, f0, gain, q=None, octaves=None, slope=None):
    A = 10 ** (gain / 40)
    w0 = 2 * math.pi * f0 / RATE
    cw, sw = math.cos(w0), math.sin(w0)
    if octaves:
        alpha = sw * math.sinh(math.log(2) / 2 * octaves * w0 / sw)
    elif slope:
        alpha = sw / 2 * math.sqrt((A + 1 / A) * (1 / slope - 1) + 2)
    else:
        alpha = sw / (2 * q)
    sA = math.sqrt(A)
    if kind == "peak":
        return [1 + alpha * A, -2 * cw, 1 - alpha * A], [1 + alpha / A, -2 * cw, 1 - alpha / A]
    if kind == "lowshelf":
        return ([A * ((A + 1) - (A - 1) * cw + 2 * sA * alpha), 2 * A * ((A - 1) - (A + 1) * cw),
                 A * ((A + 1) - (A - 1) * cw - 2 * sA * alpha)],
                [(A + 1) + (A - 1) * cw + 2 * sA * alpha, -2 * ((A - 1) + (A + 1) * cw),
                 (A + 1) + (A - 1) * cw - 2 * sA * alpha])
    if kind == "highshelf":
        return ([A * ((A + 1) + (A - 1) * cw + 2 * sA * alpha), -2 * A * ((A - 1) + (A + 1) * cw),
                 A * ((A + 1) + (A - 1) * cw - 2 * sA * alpha)],
                [(A + 1) - (A - 1) * cw + 2 * sA * alpha, 2 * ((A - 1) - (A + 1) * cw),
                 (A + 1) - (A - 1) * cw - 2 * sA * alpha])
    if kind == "highpass":
        return [(1 + cw) / 2, -(1 + cw), (1 + cw) / 2], [1 + alpha, -2 * cw, 1 - alpha]
    if kind == "lowpass":
        return [(1 - cw) / 2, 1 - cw, (1 - cw) / 2], [1 + alpha, -2 * cw, 1 - alpha]
    raise ValueError(kind)


def db(coefficients, f):
    b, a = coefficients
    z = cmath.exp(-2j * math.pi * f / RATE)
    h = (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z)
    return 20 * math.log10(abs(h))


def curve_at(points, f):
    if f <= points[0][0]:
        return points[0][1]
    if f >= points[-1][0]:
        return points[-1][1]
    for (fa, ga), (fb, gb) in zip(points, points[1:]):
        if fa <= f <= fb:
            return ga + (math.log10(f) - math.log10(fa)) / (math.log10(fb) - math.log10(fa)) * (gb - ga)


def response(chain, f):
    return sum(db(c, f) if kind == "filter" else curve_at(c, f) for kind, c in chain)


def levels_of(chain):
    gains = [response(chain, c) for c in CENTRES]
    return [math.floor(50 - max(-12, min(12, g)) / 0.24 + 0.5) for g in gains], gains


def departure(chain, levels):
    points = [(c, (50 - l) * 0.24) for c, l in zip(CENTRES, levels)]
    grid = [10 ** (math.log10(31) + (math.log10(8000) - math.log10(31)) * i / 199) for i in range(200)]
    return max(abs(response(chain, f) - curve_at(points, f)) for f in grid)


# Equalizer APO's lines, read as the fixtures write them.
KINDS = {"PK": "peak", "PEQ": "peak", "LS": "lowshelf", "LSC": "lowshelf", "HS": "highshelf",
         "HSC": "highshelf", "HP": "highpass", "LP": "lowpass"}
CHANNELS = {"L": 0, "R": 1, "C": 2, "SUB": 3, "RL": 4, "RR": 5, "SL": 6, "SR": 7}


def apo_entries(path, selection=None, entries=None, preamp=None):
    entries = [] if entries is None else entries
    preamp = [0.0, False] if preamp is None else preamp
    for line in open(path, encoding="utf-8").read().splitlines():
        line = line.split("#")[0].strip()
        m = re.match(r"(\w+)(?:\s+\d+)?\s*:(.*)", line)
        if not m:
            continue
        command, rest = m.group(1).lower(), m.group(2).split()
        if command == "preamp" and selection is None:
            preamp[0] += float(rest[0])
            preamp[1] = True
        elif command == "channel":
            selection = None if rest == ["all"] else {CHANNELS[w] if w in CHANNELS else int(w) - 1 for w in rest}
        elif command == "include":
            apo_entries(os.path.join(os.path.dirname(path), m.group(2).strip()), selection, entries, preamp)
        elif command == "graphiceq":
            points = [tuple(map(float, p.split())) for p in m.group(2).split(";") if p.strip()]
            entries.append((selection, ("curve", points)))
        elif command == "filter" and rest[0] == "ON" and rest[1] in KINDS:
            entries.append((selection, ("filter", apo_filter(rest[1], rest[2:]))))
    return entries, (preamp[0] if preamp[1] else None)


def apo_filter(kind, words):
    """Equalizer APO's reading: a shelf takes its Q, else its slope (S = dB /
    12), else S = 0.9; LS and HS with a Q or a slope name the corner, moved
    to the midpoint by 10^(|gain| / 80 / S)."""
    slope = None
    m = re.match(r"([0-9.]+)(dB)?$", words[0])
    if kind in ("LS", "HS", "LSC", "HSC") and m:
        slope = float(m.group(1)) / 12
        words = words[1:] if m.group(2) else words[2:]
    values = {}
    i = 0
    while i < len(words):
        if words[i] == "BW":
            values["BW"] = float(words[i + 2])
            i += 3
        elif words[i] in ("Fc", "Gain", "Q"):
            values[words[i]] = float(words[i + 1])
            i += 2
        else:
            i += 1
    gain, fc = values.get("Gain", 0.0), values["Fc"]
    q = values.get("Q", 0.7071067811865476)
    if kind in ("LS", "HS", "LSC", "HSC"):
        if "Q" not in values and slope is None:
            slope = 0.9
        elif kind in ("LS", "HS"):
            A = 10 ** (gain / 40)
            s = slope if "Q" not in values else 1 / ((1 / q ** 2 - 2) / (A + 1 / A) + 1)
            factor = 10 ** (abs(gain) / 80 / s)
            fc = fc * factor if kind == "LS" else fc / factor
        if "Q" in values:
            slope = None
    return biquad(KINDS[kind], fc, gain, q, values.get("BW"), slope)


def apo_settings(path):
    entries, preamp = apo_entries(path)
    common = [e for s, e in entries if s is None]
    own = sorted({c for s, _ in entries if s is not None for c in s})
    channels = {c: [e for s, e in entries if s is None or c in s] for c in own}
    return common, channels, preamp


EE_KINDS = {"Bell": "peak", "Lo-shelf": "lowshelf", "Hi-shelf": "highshelf", "Hi-pass": "highpass",
            "Lo-pass": "lowpass"}


def easyeffects_settings(path):
    chain = json.load(open(path))["output"]
    order = chain.get("plugins_order", [k for k in chain if isinstance(chain[k], dict)])
    sides = {"left": [], "right": []}
    gain, split = 0.0, False
    for name in order:
        if not name.startswith("equalizer"):
            continue
        eq = chain[name]
        split = split or eq.get("split-channels", False)
        for side in sides:
            bands = eq[side if eq.get("split-channels") else "left"]
            for i in range(eq.get("num-bands", 32)):
                band = bands.get(f"band{i}")
                if not band or band.get("mute") or band["type"] not in EE_KINDS:
                    continue
                repeats = int(band.get("slope", "x1")[1]) if band["type"] in ("Hi-pass", "Lo-pass") else 1
                for _ in range(repeats):
                    sides[side].append(("filter", biquad(EE_KINDS[band["type"]], band["frequency"], band["gain"],
                                                         band["q"])))
        gain += eq.get("input-gain", 0.0) + eq.get("output-gain", 0.0)
    channels = {}
    if split and levels_of(sides["right"])[0] != levels_of(sides["left"])[0]:
        channels[1] = sides["right"]
    # EasyEffects writes both gains always; 0 dB sets no preamp.
    return sides["left"], channels, gain or None


def tool_settings(tool, path):
    run = subprocess.run([tool, "--preset", path, "--preset-format", "graphiceq", "--save-preset", "-"],
                         capture_output=True, text=True)
    if run.returncode != 0:
        raise SystemExit(f"{path}: the tool refused it: {run.stderr}")
    preamp, common, channels, channel = None, None, {}, None
    for line in run.stdout.splitlines():
        if line.startswith("Preamp:"):
            preamp = float(line.split()[1])
        elif line.startswith("Channel:"):
            channel = int(line.split()[1]) - 1
        elif line.startswith("GraphicEQ:"):
            gains = [float(p.split()[1]) for p in line[10:].split(";")]
            if channel is None:
                common = gains
            else:
                channels[channel] = [round(50 - (c + g) / 0.24) for c, g in zip(common, gains)]
    return [round(50 - g / 0.24) for g in common], channels, preamp, run.stderr


def check(tool, name, reader):
    path = os.path.join(HERE, name)
    common, channels, preamp = reader(path)
    levels, gains = levels_of(common)
    got_levels, got_channels, got_preamp, notes = tool_settings(tool, path)
    failures = []
    if got_levels != levels:
        failures.append(f"levels {got_levels}, expected {levels} (gains {[f'{g:.2f}' for g in gains]})")
    expected_channels = {c: levels_of(chain)[0] for c, chain in channels.items()}
    if got_channels != expected_channels:
        failures.append(f"channels {got_channels}, expected {expected_channels}")
    if (preamp is None) != (got_preamp is None) or (preamp is not None and abs(preamp - got_preamp) > 0.005):
        failures.append(f"preamp {got_preamp}, expected {preamp}")
    for centre, gain in zip(CENTRES, gains):
        limited = abs(gain) > 12.005
        said = re.search(rf"(^|: ){centre if centre < 1000 else f'{centre / 1000:.1f} k'}\S* ?Hz: [+-]\d+\.\d dB limited",
                         notes, re.M) is not None
        if limited and f"{gain:+.1f} dB limited to {'+' if gain > 0 else '-'}12 dB" not in notes:
            failures.append(f"no note that {centre} Hz ({gain:+.1f} dB) was limited: {notes}")
        if not limited and said:
            failures.append(f"a note says {centre} Hz was limited ({gain:+.1f} dB): {notes}")
    told = [float(m) for m in re.findall(r"follow the file's curve within (\d+\.\d) dB", notes)]
    expected = [departure(common, levels)] + [departure(ch, expected_channels[c]) for c, ch in channels.items()]
    if len(told) != len(expected) or any(abs(t - e) > 0.051 for t, e in zip(told, expected)):
        failures.append(f"departure notes {told}, expected {[f'{e:.2f}' for e in expected]}")
    for failure in failures:
        print(f"{name}: {failure}")
    if not failures:
        print(f"{name}: {levels} {expected_channels} preamp {preamp}, within {[f'{e:.2f}' for e in expected]} dB")
    return not failures


def main():
    tool = sys.argv[1]
    rows = [
        ("autoeq-wh1000xm4-FixedBandEQ.txt", apo_settings),
        ("autoeq-wh1000xm4-ParametricEQ.txt", apo_settings),
        ("rew-minidsp-filter-settings.txt", apo_settings),
        ("rew-jambox-filter-settings.txt", apo_settings),
        ("apo-config.txt", apo_settings),
        ("easyeffects-perfect-eq.json", easyeffects_settings),
        ("easyeffects-split-channels.json", easyeffects_settings),
    ]
    results = [check(tool, name, reader) for name, reader in rows]
    sys.exit(0 if all(results) else 1)


if __name__ == "__main__":
    main()
