#!/usr/bin/env python3
"""tavrelle-cli --report read as a collector would: each line parsed by
Python's json module, the fields checked against what this script knows of
its own fixtures (the format line from the header it wrote, the clipping
share from the count, odd names decoded by Python's UTF-8 decoder).

    python3 report_json.py TOOL
"""
import json
import math
import os
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from scratch_case import ScratchCase  # noqa: E402

TOOL = None
RATE = 44100
FRAMES = 2000
BOOST = ["--gains=12,12,12,12,12,12,12,12,12"]
FIELDS = ["input", "output", "format", "outcome", "retry", "warning", "clipped", "gain_db", "seconds"]
SAME_FILES = "Input and Output files are the samePick a different name for the Output file"


def write_wave(path, amplitude=0.3, frames=FRAMES):
    samples = []
    for i in range(frames):
        samples += [int(amplitude * 32767 * math.sin(i * 0.05)), int(amplitude * 32767 * math.sin(i * 0.07))]
    data = struct.pack("<%dh" % len(samples), *samples)
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt "
    header += struct.pack("<IHHIIHH", 16, 1, 2, RATE, RATE * 4, 4, 16) + b"data" + struct.pack("<I", len(data))
    with open(path, "wb") as f:
        f.write(header + data)
    return "16-bit STEREO at %dHz. (%d bytes)" % (RATE, len(data))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def run(args, cwd):
    return subprocess.run([TOOL] + args, cwd=cwd, capture_output=True, timeout=120)


def report_lines(raw):
    """Every line one JSON object with exactly the documented fields."""
    text = raw.decode("utf-8")  # strict: the report is UTF-8 throughout
    assert text == "" or text.endswith("\n"), repr(text)
    objects = [json.loads(line) for line in text.splitlines()]
    for o in objects:
        assert list(o) == FIELDS, o
        assert isinstance(o["clipped"], int) and o["clipped"] >= 0, o
        assert isinstance(o["retry"], bool) and (o["outcome"] == "failed" or not o["retry"]), o
        assert isinstance(o["seconds"], (int, float)) and 0 <= o["seconds"] < 60, o
        assert isinstance(o["gain_db"], (int, float)) and -60 <= o["gain_db"] <= 30, o
    return objects


def samples_and_edge_samples(path):
    """The samples of a canonical 16-bit output, and those held at the edge."""
    with open(path, "rb") as f:
        data = f.read()[44:]
    values = struct.unpack("<%dh" % (len(data) // 2), data)
    return len(values), sum(1 for v in values if v in (32767, -32768))


class Report(ScratchCase):

    def keep_only(self, names):
        """What a row left behind goes, so that the next row starts clean."""
        for name in set(os.listdir(self.dir)) - set(names):
            subprocess.run(["rm", "-rf", self.path(name)], check=True)

    def test_one_file_run_gives_one_line_and_stdout_report_holds_only_json(self):
        fmt = write_wave(self.path("in.wav"))
        rows = [
            # (report option, where the report is read, where the format line goes)
            (["--report", "r.jsonl"], "file", "stdout"),
            (["--report", "-"], "stdout", "stderr"),
        ]
        for option, report_at, format_at in rows:
            with self.subTest(option=option):
                result = run(option + ["in.wav", "out.wav"], self.dir)
                self.assertEqual(result.returncode, 0, result.stderr)
                raw = read_bytes(self.path("r.jsonl")) if report_at == "file" else result.stdout
                self.assertEqual(report_lines(raw), [{
                    "input": "in.wav", "output": "out.wav", "format": fmt, "outcome": "written",
                    "retry": False, "warning": None, "clipped": 0, "gain_db": 0, "seconds": report_lines(raw)[0]["seconds"]}])
                human = result.stdout if format_at == "stdout" else result.stderr
                self.assertIn((fmt + "\n").encode(), human)
                os.remove(self.path("out.wav"))

    def test_batch_gives_each_file_its_outcome_with_null_format_when_unread(self):
        fmt = write_wave(self.path("good.wav"))
        write_wave(self.path("loud.wav"), amplitude=0.99)
        with open(self.path("corrupt.wav"), "wb") as f:
            f.write(b"RIFF\x10\x00\x00\x00WAVEjunkjunk")
        os.mkdir(self.path("out"))
        rows = {
            # input: (outcome, format, warning, retry)
            "good.wav": ("written", fmt, None, False),
            "corrupt.wav": ("failed", None,
                            'Input file is not a valid RIFF PCM WAVE DATA file (cut inside the "junk" chunk: corrupt.wav)',
                            False),
            "missing.wav": ("failed", None, "Input file cannot be opened (No such file or directory: missing.wav)",
                            True),
            "out/self.wav": ("refused", None, SAME_FILES, False),
        }
        write_wave(self.path("out/self.wav"))
        result = run(["-q", "-j", "3", "--report", "-", "--output-dir", "out"] + list(rows), self.dir)
        # The missing input is worth a retry, which wins over the refusals.
        self.assertEqual(result.returncode, 3)
        objects = report_lines(result.stdout)
        self.assertEqual(sorted(o["input"] for o in objects), sorted(rows))
        for o in objects:
            outcome, format_line, warning, retry = rows[o["input"]]
            with self.subTest(input=o["input"]):
                self.assertEqual((o["outcome"], o["format"], o["warning"], o["retry"]),
                                 (outcome, format_line, warning, retry))
                self.assertEqual(o["output"], "out/" + os.path.basename(o["input"]))
                self.assertEqual(o["clipped"], 0)
        self.assertNotIn(b"{", result.stderr, "the human lines hold no JSON")

    def test_short_input_reports_the_bytes_missing_from_its_data_chunk(self):
        note = "4000 bytes of data were missing: the input ends before its data chunk does"
        for amplitude, boost in [(0.3, []), (0.99, BOOST)]:
            write_wave(self.path("whole.wav"), amplitude=amplitude)
            data = read_bytes(self.path("whole.wav"))[44:]
            declared = len(data) + 4000  # the chunk states 4000 bytes more than the file holds
            header = b"RIFF" + struct.pack("<I", 36 + declared) + b"WAVEfmt "
            header += struct.pack("<IHHIIHH", 16, 1, 2, RATE, RATE * 4, 4, 16) + b"data" + struct.pack("<I", declared)
            with open(self.path("short.wav"), "wb") as f:
                f.write(header + data)
            for form, args, output in [("one file", ["short.wav", "o.wav"], "o.wav"),
                                       ("batch", ["--output-dir", "b", "short.wav"], "b/short.wav")]:
                with self.subTest(form=form, boosted=bool(boost)):
                    result = run(boost + ["-q", "--report", "r.jsonl"] + args, self.dir)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    (o,) = report_lines(read_bytes(self.path("r.jsonl")))
                    os.remove(self.path("r.jsonl"))
                    warning = note
                    if boost:
                        self.assertGreater(o["clipped"], 0)
                        samples, _ = samples_and_edge_samples(self.path(output))
                        warning += "; clipped %d samples (%.2f %%); lower the boosted bands" % (
                            o["clipped"], 100.0 * o["clipped"] / samples)
                    self.assertEqual((o["outcome"], o["warning"]), ("written", warning))

    def test_batch_on_one_worker_gives_each_file_its_own_format(self):
        """One worker runs the files in turn: a file unread keeps no format of the one before."""
        fmt = write_wave(self.path("good.wav"))
        with open(self.path("corrupt.wav"), "wb") as f:
            f.write(b"RIFF\x10\x00\x00\x00WAVEjunkjunk")
        inputs = ["good.wav", "missing.wav", "good2.wav", "corrupt.wav"]
        write_wave(self.path("good2.wav"))
        result = run(["-q", "-j", "1", "--report", "-", "--output-dir", "out"] + inputs, self.dir)
        self.assertEqual(result.returncode, 3)
        objects = report_lines(result.stdout)
        self.assertEqual([(o["input"], o["format"]) for o in objects],
                         [("good.wav", fmt), ("missing.wav", None), ("good2.wav", fmt), ("corrupt.wav", None)])

    def test_clipping_run_reports_its_count_and_the_clipping_warning(self):
        for form in ["one file", "batch"]:
            with self.subTest(form=form):
                write_wave(self.path("loud.wav"), amplitude=0.99)
                if form == "one file":
                    args, output = ["loud.wav", "boosted.wav"], "boosted.wav"
                else:
                    args, output = ["--output-dir", "b", "loud.wav"], "b/loud.wav"
                result = run(BOOST + ["-q", "--report", "r.jsonl"] + args, self.dir)
                self.assertEqual(result.returncode, 0, result.stderr)
                (o,) = report_lines(read_bytes(self.path("r.jsonl")))
                os.remove(self.path("r.jsonl"))
                clipped = o["clipped"]
                self.assertGreater(clipped, 0)
                samples, at_edge = samples_and_edge_samples(self.path(output))
                self.assertLessEqual(clipped, at_edge)
                share = "%.2f" % (100.0 * clipped / samples)
                self.assertEqual(o["warning"], "clipped %d samples (%s %%); lower the boosted bands" % (clipped, share))
                self.assertEqual((o["outcome"], o["output"]), ("written", output))

    def test_odd_names_stay_valid_json_and_decode_as_python_replaces(self):
        names = [
            b'say "hi".wav',
            b"back\\slash.wav",
            b"new\nline.wav",
            b"tab\tand\x01control\x1f.wav",
            b"latin1 \xe9t\xe9.wav",
            b"cut \xe2\x82 short.wav",      # a sequence that stops early: one U+FFFD
            b"overlong \xc0\xaf.wav",       # never valid: one U+FFFD per byte
            b"surrogate \xed\xa0\x80.wav",
            b"past U+10FFFF \xf4\x90\x80\x80.wav",
            b"overlong three \xe0\x9f\xbf.wav",  # below U+0800: E0 takes A0..BF next
            b"overlong four \xf0\x8f\xbf\xbf.wav",  # below U+10000: F0 takes 90..BF next
            b"lead past F4 \xf5\x80\x80\x80.wav",
            b"lowest leads \xe0\xa0\x80 \xf0\x90\x80\x80 \xc2\x80.wav",  # valid: kept as they are
            b"highest \xed\x9f\xbf \xf4\x8f\xbf\xbf \xdf\xbf.wav",
            b"delete \x7f and space.wav",
            "caf\u00e9 \u266b \U0001f3b5.wav".encode(),
        ]
        for name in names:
            with self.subTest(name=name):
                fmt = write_wave(os.path.join(os.fsencode(self.dir), name))
                out = b"o " + name
                result = subprocess.run([TOOL, "-q", "--report", "-", name, out], cwd=self.dir,
                                        capture_output=True, timeout=120)
                self.assertEqual(result.returncode, 0, result.stderr)
                (o,) = report_lines(result.stdout)
                self.assertEqual(o["input"], name.decode("utf-8", "replace"))
                self.assertEqual(o["output"], out.decode("utf-8", "replace"))
                self.assertEqual(o["format"], fmt)
                self.assertEqual(result.stdout.count(b"\n"), 1, "a newline in a name is escaped")

    def test_report_that_cannot_be_opened_fails_before_anything_is_made(self):
        write_wave(self.path("in.wav"))
        os.mkdir(self.path("folder"))
        rows = [
            ("no/such/folder/r.jsonl", "No such file or directory"),
            ("folder", "Is a directory"),
        ]
        for report, why in rows:
            for form in [["in.wav", "out.wav"], ["--rate", "44100", "--output-dir", "batch", "in.wav"]]:
                with self.subTest(report=report, form=form):
                    result = run(["--report", report, "--save-preset", "p.txt", "--plot", "p.svg"] + form, self.dir)
                    self.assertEqual(result.returncode, 3)
                    self.assertEqual(result.stdout, b"")
                    self.assertEqual(result.stderr.decode(), "tavrelle-cli: --report %s: cannot be opened (%s); "
                                     "nothing was run\n" % (report, why))
                    made = sorted(os.listdir(self.dir))
                    self.keep_only(["folder", "in.wav"])
                    self.assertEqual(made, ["folder", "in.wav"])

    def test_report_that_cannot_be_written_fails_the_tool(self):
        write_wave(self.path("in.wav"))
        result = run(["--report", "/dev/full", "in.wav", "out.wav"], self.dir)
        self.assertEqual(result.returncode, 3)
        self.assertTrue(result.stderr.endswith(b"tavrelle-cli: --report /dev/full: cannot be written "
                                               b"(No space left on device)\n"), result.stderr)

    def test_report_is_appended_to_a_line_per_run(self):
        write_wave(self.path("in.wav"))
        with open(self.path("r.jsonl"), "w") as f:
            f.write('{"earlier": true}\n')
        for out in ["a.wav", "b.wav"]:
            self.assertEqual(run(["-q", "--report", "r.jsonl", "in.wav", out], self.dir).returncode, 0)
        lines = read_bytes(self.path("r.jsonl")).splitlines(keepends=True)
        self.assertEqual(lines[0], b'{"earlier": true}\n')
        self.assertEqual([o["output"] for o in report_lines(b"".join(lines[1:]))], ["a.wav", "b.wav"])

    def test_report_in_bad_company_is_bad_usage(self):
        write_wave(self.path("in.wav"))
        rows = [
            (["--report", "-", "in.wav", "-"], "OUTPUT - and --report -: only one file can go to standard output"),
            (["--report", "-", "--plot", "-", "in.wav", "o.wav"],
             "--plot - and --report -: only one file can go to standard output"),
            (["--report", "r.jsonl", "--save-preset", "p.txt"],
             "--report goes with a run: INPUT OUTPUT, or --output-dir DIR INPUT..."),
            (["--report", "in.wav", "in.wav", "o.wav"], "--report would write into the input in.wav"),
            (["--report", "o.wav", "in.wav", "o.wav"], "--report would write into the output o.wav"),
            (["--report", "b/in.wav", "--output-dir", "b", "in.wav"], "--report would write into the output b/in.wav"),
            (["--report", "p.txt", "--save-preset", "p.txt", "in.wav", "o.wav"],
             "--report would write into the output p.txt"),
            (["--report", "", "in.wav", "o.wav"], "--report needs a name"),
            (["--report"], "--report takes a file name, or - for standard output"),
            (["--info", "in.wav", "--report", "r.jsonl"], "--info goes alone, without --report"),
        ]
        for args, reason in rows:
            with self.subTest(args=args):
                result = run(args, self.dir)
                made = sorted(os.listdir(self.dir))
                self.keep_only(["in.wav"])
                self.assertEqual((result.returncode, result.stderr.decode()), (2, "tavrelle-cli: %s\n" % reason))
                self.assertEqual(made, ["in.wav"])


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
