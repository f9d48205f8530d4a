#!/usr/bin/env python3
"""tavrelle-cli --save-ir and --phase against ffmpeg's afir and a plain DFT.

- The saved response, convolved with a short noise by ffmpeg's afir (in
  double precision, without its auto gain), is the tool's own float output
  of that noise: shifted by the stated latency for the linear phase, as it
  is for the minimum phase (whose run keeps its few samples of delay).
- The minimum-phase response's magnitude, by a DFT here, is the linear
  one's within 0.1 dB at the band centres and on a grid from 31 Hz to
  8 kHz (eight points an octave), and 99 % of its energy lies in its first
  5 ms (the figure worked out here, from the file alone).
- A click through a --phase minimum run has nothing before it (below
  -120 dB of the click), where the linear run rings before it.
- The file is a float WAVE: format 3, 32 bits, a fact chunk with the frame
  count.

    python3 impulse_response.py TOOL
"""
import array
import math
import os
import random
import subprocess
import sys
import tempfile

SETTINGS = {
    "zigzag": "--levels=0,100,0,100,0,100,0,100,0",
    "bass": "--levels=0,50,50,50,50,50,50,50,50",
    "cut-presence": "--gains=3,2,0,-1,-4,-6,-2,4,6",
}
RATES = [44100, 48000]
CENTRES = [31, 62, 125, 250, 500, 1000, 2000, 4000, 8000]
GRID = [31 * 2 ** (i / 8) for i in range(65)]  # 31 Hz to 7.9 kHz
MAGNITUDE_TOLERANCE_DB = 0.1
EARLY_SECONDS = 0.005
EARLY_SHARE = 0.99
NOISE_SECONDS = 0.25
# afir convolves the float taps of the file, the tool its double taps; both
# round to float: a few of float's steps (6e-8 near 1) apart at most.
REPRODUCTION_TOLERANCE = 2.5e-7
SILENCE = 1e-6  # -120 dB of a full-scale click

failures = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else ": " + detail))
    if not ok:
        failures.append(name)


def chunks(data):
    at = 12
    while at + 8 <= len(data):
        size = int.from_bytes(data[at + 4:at + 8], "little")
        yield data[at:at + 4], data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)


def read_float_wave(path):
    """(format fields, fact frames, channels of samples) of a float WAVE."""
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", path
    found = dict(chunks(data))
    fmt = found[b"fmt "]
    tag, channels, rate = (int.from_bytes(fmt[0:2], "little"), int.from_bytes(fmt[2:4], "little"),
                           int.from_bytes(fmt[4:8], "little"))
    bits = int.from_bytes(fmt[14:16], "little")
    fact = int.from_bytes(found[b"fact"][0:4], "little") if b"fact" in found else None
    samples = array.array("f", found[b"data"])
    return (tag, channels, rate, bits), fact, [list(samples[c::channels]) for c in range(channels)]


def write_float_wave(path, rate, samples):
    data = array.array("f", samples).tobytes()
    fmt = ((3).to_bytes(2, "little") + (1).to_bytes(2, "little") + rate.to_bytes(4, "little") +
           (4 * rate).to_bytes(4, "little") + (4).to_bytes(2, "little") + (32).to_bytes(2, "little"))
    body = b"WAVE" + b"fmt " + len(fmt).to_bytes(4, "little") + fmt + b"data" + len(data).to_bytes(4, "little") + data
    open(path, "wb").write(b"RIFF" + len(body).to_bytes(4, "little") + body)


def run(*args):
    done = subprocess.run(list(args), capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(" ".join(args) + " failed: " + done.stderr)
    return done.stdout


def magnitude_db(taps, frequency, rate):
    w = 2 * math.pi * frequency / rate
    re = im = 0.0
    for k, tap in enumerate(taps):
        if tap:
            re += tap * math.cos(w * k)
            im -= tap * math.sin(w * k)
    return 20 * math.log10(math.hypot(re, im))


def afir_options():
    help_text = run("ffmpeg", "-hide_banner", "-h", "filter=afir")
    gain = "gtype=none" if "gtype" in help_text else "irnorm=-1"
    return gain + ":irfmt=mono:precision=double" if "precision" in help_text else gain + ":irfmt=mono"


def afir(signal_path, ir_path, out_path):
    run("ffmpeg", "-v", "error", "-y", "-i", signal_path, "-i", ir_path, "-filter_complex",
        "[0:a][1:a]afir=" + afir_options(), "-c:a", "pcm_f32le", out_path)
    return read_float_wave(out_path)[2][0]


def afir_gain(tmp, length, rate):
    """What afir multiplies by beside the response (ffmpeg 5.1 doubles it):
    a click through a response of that length whose first tap is 0.5."""
    click, response = os.path.join(tmp, "gain-click.wav"), os.path.join(tmp, "gain-ir.wav")
    write_float_wave(click, rate, [1.0] + [0.0] * 99)
    write_float_wave(response, rate, [0.5] + [0.0] * (length - 2) + [0.001])
    return afir(click, response, os.path.join(tmp, "gain-out.wav"))[0] / 0.5


def convolve_with_afir(tmp, signal_path, ir_path, out_path, length, rate):
    gain = afir_gain(tmp, length, rate)
    return [v / gain for v in afir(signal_path, ir_path, out_path)]


def save_ir(tool, tmp, name, setting, rate, phase):
    path = os.path.join(tmp, name + ".wav")
    line = run(tool, setting, "--phase", phase, "--save-ir", path, "--rate", str(rate))
    latency = int(line.split("latency ")[1].split(" ")[0])
    fields, fact, channels = read_float_wave(path)
    check(name + ": a one-channel 32-bit float WAVE at the rate, its frames in the fact chunk",
          fields == (3, 1, rate, 32) and fact == len(channels[0]), str((fields, fact)))
    return path, channels[0], latency


def reproduces(tool, tmp, name, setting, rate, phase):
    ir_path, taps, latency = save_ir(tool, tmp, name, setting, rate, phase)
    random.seed(rate)
    frames = int(NOISE_SECONDS * rate)
    noise = [random.uniform(-0.25, 0.25) for _ in range(frames)]
    signal = os.path.join(tmp, name + "-noise.wav")
    write_float_wave(signal, rate, noise)
    # afir's output stops with its input: the noise is followed by the filter's length of silence.
    padded = os.path.join(tmp, name + "-padded.wav")
    write_float_wave(padded, rate, noise + [0.0] * len(taps))
    tool_out = os.path.join(tmp, name + "-tool.wav")
    run(tool, setting, "--design", "precise", "--phase", phase, "-q", signal, tool_out)
    ours = read_float_wave(tool_out)[2][0]
    theirs = convolve_with_afir(tmp, padded, ir_path, os.path.join(tmp, name + "-afir.wav"), len(taps), rate)
    shifted = theirs[latency:latency + frames]
    worst = max(abs(a - b) for a, b in zip(ours, shifted)) if len(shifted) == frames else float("inf")
    check("%s: afir with the response is the tool's output, %d samples later" % (name, latency),
          len(ours) == frames and worst <= REPRODUCTION_TOLERANCE, "worst difference %.3g" % worst)
    return taps


def minimum_follows_linear(name, linear, minimum, rate):
    worst = max(abs(magnitude_db(linear, f, rate) - magnitude_db(minimum, f, rate)) for f in CENTRES + GRID)
    check(name + ": the minimum phase's magnitude is the linear one's within 0.1 dB",
          worst <= MAGNITUDE_TOLERANCE_DB, "worst %.4f dB" % worst)
    energy = sum(v * v for v in minimum)
    early = sum(v * v for v in minimum[:int(EARLY_SECONDS * rate)]) / energy
    check(name + ": 99 % of the minimum phase's energy in its first 5 ms", early >= EARLY_SHARE,
          "%.4f" % early)


def click_response(tool, tmp, setting, rate, phase):
    frames, at = rate // 2, rate // 4
    signal = os.path.join(tmp, "click.wav")
    write_float_wave(signal, rate, [1.0 if n == at else 0.0 for n in range(frames)])
    out = os.path.join(tmp, "click-" + phase + ".wav")
    run(tool, setting, "--design", "precise", "--phase", phase, "-q", signal, out)
    return read_float_wave(out)[2][0], at


def no_pre_ringing(tool, tmp, name, setting, rate):
    minimum, at = click_response(tool, tmp, setting, rate, "minimum")
    before = max(abs(v) for v in minimum[:at])
    peak = max(range(len(minimum)), key=lambda n: abs(minimum[n]))
    check(name + ": a click through --phase minimum has nothing before it, its peak within 1 ms",
          before <= SILENCE and at <= peak <= at + rate // 1000, "%.3g before, peak at +%d" % (before, peak - at))
    linear, _ = click_response(tool, tmp, setting, rate, "linear")
    ringing = max(abs(v) for v in linear[:at])
    check(name + ": the linear run rings before the click (what minimum takes away)", ringing > SILENCE,
          "%.3g" % ringing)


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        for label, setting in SETTINGS.items():
            for rate in RATES:
                name = "%s at %d Hz" % (label, rate)
                linear = reproduces(tool, tmp, name + " linear", setting, rate, "linear")
                minimum = reproduces(tool, tmp, name + " minimum", setting, rate, "minimum")
                minimum_follows_linear(name, linear, minimum, rate)
        no_pre_ringing(tool, tmp, "zigzag at 44100 Hz", SETTINGS["zigzag"], 44100)
        _, flat, latency = save_ir(tool, tmp, "flat", "--levels=50,50,50,50,50,50,50,50,50", 48000, "linear")
        check("flat: the response is the unit impulse, no latency", flat == [1.0] and latency == 0,
              str((flat[:3], latency)))
    if failures:
        print("%d failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
