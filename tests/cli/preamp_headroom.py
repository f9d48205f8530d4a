#!/usr/bin/env python3
"""--preamp and --headroom through the real tool, against Python's own
arithmetic and sox: a flat setting with a preamp is the samples times
10^(dB/20) rounded (sox -D vol gives the same 16-bit samples); with bands
the gain scales the filtered output; --headroom lowers a loud file just
enough that no sample reaches the edge, by what a float run of the same
samples says the filtered peak is.

    python3 preamp_headroom.py TOOL
"""
import math
import os
import random
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from scratch_case import ScratchCase  # noqa: E402

TOOL = None
BOOSTS = "--gains=0,0,0,0,3,6,9,6,3"
RATE = 44100
# (bits, format tag): the integer codings and 32-bit float.
CODINGS = [(8, 1), (16, 1), (24, 1), (32, 3)]


def wave_bytes(bits, tag, channels, values):
    """A canonical file of values given as shares of full scale (-1..1)."""
    if tag == 3:
        data = struct.pack("<%d%s" % (len(values), "d" if bits == 64 else "f"), *values)
    else:
        edge = 2 ** (bits - 1) - 1
        ints = [max(-edge - 1, min(edge, round(v * edge))) for v in values]
        if bits == 8:
            data = bytes(i + 128 for i in ints)
        else:
            data = b"".join(i.to_bytes(bits // 8, "little", signed=True) for i in ints)
    align = channels * bits // 8
    head = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, tag, channels, RATE,
                       RATE * align, align, bits, b"data", len(data))
    return head + data


def samples_of(wave):
    """(bits, tag, samples) of a file's data chunk: integers, or floats."""
    at, bits, tag, data = 12, 0, 0, b""
    while at + 8 <= len(wave):
        tag_name, size = struct.unpack("<4sI", wave[at:at + 8])
        body = wave[at + 8:at + 8 + size]
        if tag_name == b"fmt ":
            tag, _, _, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
        elif tag_name == b"data":
            data = body
        at += 8 + size + size % 2
    if tag == 3:
        code = "d" if bits == 64 else "f"
        return bits, tag, list(struct.unpack("<%d%s" % (len(data) // (bits // 8), code), data))
    if bits == 8:
        return bits, tag, [b - 128 for b in data]
    width = bits // 8
    return bits, tag, [int.from_bytes(data[i:i + width], "little", signed=True) for i in range(0, len(data), width)]


def first_difference(got, want):
    """None when equal, else where and what differs (a list diff would take minutes)."""
    if got == want:
        return None
    if len(got) != len(want):
        return "%d samples, not %d" % (len(got), len(want))
    at = next(i for i, (g, w) in enumerate(zip(got, want)) if g != w)
    return "sample %d is %r, not %r" % (at, got[at], want[at])


def noise(frames, channels, peak, seed=7):
    generator = random.Random(seed)
    return [generator.uniform(-peak, peak) for _ in range(frames * channels)]


def rounded(value):
    """Halves away from zero, as the precise design rounds."""
    return int(math.copysign(math.floor(abs(value) + 0.5), value))


def gain_of(db):
    return 10.0 ** (db / 20.0)


class ToolCase(ScratchCase):
    def run_tool(self, *args):
        return subprocess.run([TOOL, "-q", *args], capture_output=True, text=True, timeout=120)

    def write(self, name, wave):
        with open(self.path(name), "wb") as f:
            f.write(wave)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()


class Preamp(ToolCase):
    def test_flat_preamp_is_the_samples_times_the_gain(self):
        """Each coding, flat bands: the samples times 10^(dB/20), rounded and held (float: to float)."""
        for bits, tag in CODINGS:
            for db in (-6.1, -30.0, 2.5):
                with self.subTest(bits=bits, tag=tag, db=db):
                    values = noise(3000, 2, 0.6)
                    source = self.write("in.wav", wave_bytes(bits, tag, 2, values))
                    result = self.run_tool("--preamp=%g" % db, source, self.path("out.wav"))
                    self.assertEqual(result.returncode, 0, result.stderr)
                    _, _, given = samples_of(self.read("in.wav"))
                    _, _, out = samples_of(self.read("out.wav"))
                    if tag == 3:
                        expected = [struct.unpack("<f", struct.pack("<f", v * gain_of(db)))[0] for v in given]
                    else:
                        edge = 2 ** (bits - 1) - 1
                        expected = [max(-edge - 1, min(edge, rounded(v * gain_of(db)))) for v in given]
                    self.assertIsNone(first_difference(out, expected))

    def test_flat_preamp_gives_the_samples_of_sox_vol(self):
        source = self.write("in.wav", wave_bytes(16, 1, 2, noise(4000, 2, 0.9)))
        for db in ("-6.1", "-0.5", "-17"):
            with self.subTest(db=db):
                self.assertEqual(self.run_tool("--preamp", db, source, self.path("out.wav")).returncode, 0)
                sox = subprocess.run(["sox", "-D", source, self.path("sox.wav"), "vol", db + "dB"],
                                     capture_output=True, text=True)
                self.assertEqual(sox.returncode, 0, sox.stderr)
                self.assertIsNone(first_difference(samples_of(self.read("out.wav"))[2],
                                                   samples_of(self.read("sox.wav"))[2]))

    def test_no_gain_and_flat_bands_give_the_input_back(self):
        for bits, tag in CODINGS:
            with self.subTest(bits=bits, tag=tag):
                wave = wave_bytes(bits, tag, 2, noise(1000, 2, 0.99))
                source = self.write("in.wav", wave)
                for args in ([], ["--preamp=0"], ["--preamp=-0"]):
                    self.assertEqual(self.run_tool(*args, source, self.path("out.wav")).returncode, 0)
                    self.assertTrue(self.read("out.wav") == wave)

    def test_zero_preamp_keeps_each_designs_bytes(self):
        source = self.write("in.wav", wave_bytes(16, 1, 2, noise(5000, 2, 0.3)))
        for design in ("classic", "precise"):
            with self.subTest(design=design):
                self.run_tool("--design", design, BOOSTS, source, self.path("plain.wav"))
                self.run_tool("--design", design, BOOSTS, "--preamp=0", source, self.path("zero.wav"))
                self.assertTrue(self.read("plain.wav") == self.read("zero.wav"))

    def test_preamp_with_bands_scales_the_filtered_output(self):
        """Against the run without it: within a rounding step of gain times its samples."""
        source = self.write("in.wav", wave_bytes(16, 1, 2, noise(8000, 2, 0.2)))
        for design in ("classic", "precise"):
            for db in (-6.1, 4.0, -20.0):
                with self.subTest(design=design, db=db):
                    self.run_tool("--design", design, BOOSTS, source, self.path("plain.wav"))
                    result = self.run_tool("--design", design, BOOSTS, "--preamp=%g" % db, source,
                                           self.path("gain.wav"))
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertNotIn("clipped", result.stderr)
                    _, _, plain = samples_of(self.read("plain.wav"))
                    _, _, gained = samples_of(self.read("gain.wav"))
                    self.assertEqual(len(plain), len(gained))
                    worst = max(abs(g - gain_of(db) * p) for p, g in zip(plain, gained))
                    self.assertLessEqual(worst, 1.0 + gain_of(db))
                    energy = sum(g * g for g in gained) / sum(p * p for p in plain)
                    self.assertAlmostEqual(10 * math.log10(energy), db, delta=0.05)

    def test_a_batch_takes_the_gain_of_a_one_file_run(self):
        source = self.write("in.wav", wave_bytes(16, 1, 2, noise(3000, 2, 0.3)))
        self.run_tool(BOOSTS, "--preamp=-3.5", source, self.path("one.wav"))
        result = self.run_tool(BOOSTS, "--preamp=-3.5", "--output-dir", self.path("batch"), source)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(self.read("batch/in.wav") == self.read("one.wav"))

    def test_a_gain_outside_thirty_decibels_is_bad_usage(self):
        source = self.write("in.wav", wave_bytes(16, 1, 1, noise(100, 1, 0.1)))
        for value in ("30.01", "-31", "loud", ""):
            with self.subTest(value=value):
                result = self.run_tool("--preamp=" + value, source, self.path("out.wav"))
                self.assertEqual(result.returncode, 2)
                self.assertIn("--preamp takes a gain in dB from -30 to 30", result.stderr)
                self.assertFalse(os.path.exists(self.path("out.wav")))
        for value in ("30", "-30", "+3"):
            self.assertEqual(self.run_tool("--preamp=" + value, source, self.path("out.wav")).returncode, 0)


class Headroom(ToolCase):
    def filtered_peak(self, design, values, channels):
        """The filtered peak as a share of full scale, by a run on float64 samples (which nothing holds)."""
        source = self.write("float.wav", wave_bytes(64, 3, channels, values))
        self.assertEqual(self.run_tool("--design", design, BOOSTS, source, self.path("float-out.wav")).returncode, 0)
        _, _, out = samples_of(self.read("float-out.wav"))
        return max(abs(v) for v in out)

    def test_a_loud_file_is_lowered_to_just_below_full_scale(self):
        for design in ("precise", "classic"):
            for bits, tag in CODINGS:
                with self.subTest(design=design, bits=bits, tag=tag):
                    source = self.write("loud.wav", wave_bytes(bits, tag, 2, noise(20000, 2, 0.97)))
                    _, _, given = samples_of(self.read("loud.wav"))
                    plain = self.run_tool("--design", design, BOOSTS, source, self.path("plain.wav"))
                    self.assertIn("clipped" if tag == 1 else "above full scale", plain.stderr)
                    result = self.run_tool("--design", design, BOOSTS, "--headroom", source, self.path("out.wav"))
                    self.assertEqual(result.returncode, 0, result.stderr)
                    lines = result.stderr.splitlines()
                    self.assertEqual(len(lines), 1, result.stderr)
                    said = float(lines[0].split("lowered by ")[1].split(" dB to leave no sample clipped")[0])
                    _, _, out = samples_of(self.read("out.wav"))
                    edge = 1.0 if tag == 3 else 2 ** (bits - 1) - 1
                    # The same samples as floats: the peak the run without --headroom would hold.
                    scale = 1.0 if tag == 3 else 2 ** (bits - 1) / edge
                    values = [v * (1.0 if tag == 3 else 1.0 / 2 ** (bits - 1)) for v in given]
                    peak = self.filtered_peak(design, values, 2) * scale
                    # Integers: half a step below the step under the edge, allowing half a step more.
                    needed = peak if tag == 3 else (peak * edge + 0.5) / (edge - 0.5)
                    self.assertAlmostEqual(said, 20 * math.log10(needed), delta=0.051)
                    top = max(abs(v) for v in out)
                    if tag == 3:
                        self.assertLessEqual(top, 1.0)
                    else:
                        self.assertFalse(any(v in (edge, -edge - 1) for v in out), "a sample at the edge")
                    self.assertGreater(20 * math.log10(top / edge), -0.1)

    def test_a_file_that_does_not_clip_is_left_as_it_is(self):
        source = self.write("quiet.wav", wave_bytes(16, 1, 2, noise(5000, 2, 0.2)))
        for design in ("precise", "classic"):
            with self.subTest(design=design):
                self.run_tool("--design", design, BOOSTS, source, self.path("plain.wav"))
                result = self.run_tool("--design", design, BOOSTS, "--headroom", source, self.path("out.wav"))
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertTrue(self.read("out.wav") == self.read("plain.wav"))

    def test_a_headroom_run_is_the_run_with_that_preamp(self):
        """The lowering is a gain like --preamp: both beside a preamp of its own."""
        source = self.write("loud.wav", wave_bytes(16, 1, 2, noise(6000, 2, 0.97)))
        result = self.run_tool(BOOSTS, "--preamp=3", "--headroom", source, self.path("out.wav"))
        said = float(result.stderr.split("lowered by ")[1].split(" dB")[0])
        self.run_tool(BOOSTS, "--preamp=%g" % (3 - said - 0.05), source, self.path("below.wav"))
        self.run_tool(BOOSTS, "--preamp=%g" % (3 - said + 0.05), source, self.path("above.wav"))
        _, _, out = samples_of(self.read("out.wav"))
        _, _, below = samples_of(self.read("below.wav"))
        _, _, above = samples_of(self.read("above.wav"))
        self.assertLessEqual(max(map(abs, below)), max(map(abs, out)))
        self.assertLessEqual(max(map(abs, out)), max(map(abs, above)))

    def test_each_file_of_a_batch_gets_its_own_gain(self):
        loud = self.write("loud.wav", wave_bytes(16, 1, 2, noise(6000, 2, 0.97)))
        quiet = self.write("quiet.wav", wave_bytes(16, 1, 2, noise(6000, 2, 0.2, seed=3)))
        for name in ("loud", "quiet"):
            self.run_tool(BOOSTS, "--headroom", self.path(name + ".wav"), self.path(name + "-one.wav"))
        result = self.run_tool(BOOSTS, "--headroom", "--output-dir", self.path("batch"), loud, quiet)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("lowered by", result.stderr)
        for name in ("loud", "quiet"):
            self.assertTrue(self.read("batch/%s.wav" % name) == self.read(name + "-one.wav"))
        # The quiet file keeps its gain; the loud one is lowered.
        self.run_tool(BOOSTS, quiet, self.path("quiet-plain.wav"))
        self.assertTrue(self.read("quiet-one.wav") == self.read("quiet-plain.wav"))
        self.run_tool(BOOSTS, loud, self.path("loud-plain.wav"))
        self.assertTrue(self.read("loud-one.wav") != self.read("loud-plain.wav"))

    def test_the_report_gives_the_overall_gain(self):
        """--report's gain_db: the preamp, and the lowering the result line tells."""
        import json
        loud = self.write("loud.wav", wave_bytes(16, 1, 2, noise(6000, 2, 0.97)))
        quiet = self.write("quiet.wav", wave_bytes(16, 1, 2, noise(6000, 2, 0.1, seed=3)))
        for name, extra in (("loud", 0.0), ("quiet", None)):
            with self.subTest(name=name):
                report = self.path(name + ".jsonl")
                result = self.run_tool(BOOSTS, "--preamp=2", "--headroom", "--report", report,
                                       self.path(name + ".wav"), self.path("out.wav"))
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(report) as f:
                    gain = json.loads(f.read())["gain_db"]
                if extra is None:
                    self.assertEqual(gain, 2.0)
                else:
                    said = float(result.stderr.split("lowered by ")[1].split(" dB")[0])
                    self.assertAlmostEqual(gain, 2.0 - said, delta=0.051)

    def test_a_stream_is_refused_before_any_work(self):
        wave = wave_bytes(16, 1, 2, noise(2000, 2, 0.97))
        result = subprocess.run([TOOL, "-q", "--headroom", "-", self.path("out.wav")], input=wave,
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"--headroom reads the input twice: give a file, not - (standard input)", result.stderr)
        self.assertFalse(os.path.exists(self.path("out.wav")))
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        writer = subprocess.Popen(["sh", "-c", 'cat > "$0"', fifo], stdin=subprocess.PIPE)
        writer.stdin.write(wave)
        writer.stdin.close()
        result = self.run_tool("--headroom", fifo, self.path("out.wav"))
        writer.wait(timeout=60)
        # An input that cannot be read twice: no second try changes that.
        self.assertEqual(result.returncode, 1)
        self.assertIn("Not a regular file, which a run that keeps headroom reads twice", result.stderr)
        self.assertFalse(os.path.exists(self.path("out.wav")))


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
