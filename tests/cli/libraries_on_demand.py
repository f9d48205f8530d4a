#!/usr/bin/env python3
"""libsndfile and FFTW are loaded only when a run needs them: libsndfile
for another container, FFTW for the precise design. With an unusable
library first on the loader's path, a classic WAVE run gives the same bytes
as ever and the tool is not linked to either, while a FLAC input is refused,
a FLAC output fails saying that the library cannot be loaded, and a precise
run stops saying the same of FFTW.

    python3 libraries_on_demand.py TOOL
"""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from scratch_case import ScratchCase  # noqa: E402

TOOL = None
LEVELS = ["--gains=6,3,0,-2,-4,0,2,4,6"]


def loaded_library(name):
    """The path of a shared library this Python has loaded."""
    with open("/proc/self/maps") as maps:
        for line in maps:
            path = line.split()[-1]
            if os.path.basename(path).startswith(name):
                return path
    raise AssertionError(name + " is not loaded")


class LibrariesOnDemand(ScratchCase):
    def setUp(self):
        super().setUp()
        subprocess.run(["sox", "-n", "-r", "44100", "-b", "16", "-c", "2", self.path("in.wav"), "synth", "0.5",
                        "pinknoise", "gain", "-3"], check=True)
        subprocess.run(["sox", self.path("in.wav"), self.path("in.flac")], check=True)
        # Two of each library where the loader looks first: an empty file it
        # cannot map, and a real library without the functions.
        self.broken = {}
        for kind in ("empty", "foreign"):
            folder = self.path(kind)
            os.mkdir(folder)
            for name in ("libsndfile.so.1", "libfftw3.so.3"):
                with open(os.path.join(folder, name), "wb") as library:
                    if kind == "foreign":
                        with open(loaded_library("libm.so"), "rb") as real:
                            library.write(real.read())
            self.broken[kind] = folder

    def run_tool(self, args, library_path=None):
        env = dict(os.environ)
        if library_path:
            env["LD_LIBRARY_PATH"] = library_path
        return subprocess.run([TOOL, "--quiet"] + LEVELS + args, cwd=self.dir, env=env, capture_output=True,
                              timeout=60)

    def test_tool_is_not_linked_to_either(self):
        dynamic = subprocess.run(["readelf", "-d", TOOL], capture_output=True, check=True).stdout.decode()
        self.assertIn("NEEDED", dynamic)
        self.assertNotIn("libsndfile", dynamic)
        self.assertNotIn("libfftw3", dynamic)

    def test_classic_wave_run_loads_neither(self):
        self.assertEqual(self.run_tool(["--design", "classic", "in.wav", "expected.wav"]).returncode, 0)
        with open(self.path("expected.wav"), "rb") as f:
            expected = f.read()
        for kind, folder in self.broken.items():
            with self.subTest(kind):
                result = self.run_tool(["--design", "classic", "in.wav", "out.wav"], folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(self.path("out.wav"), "rb") as f:
                    self.assertEqual(f.read(), expected)

    def test_other_containers_fail_without_the_library(self):
        rows = [("flac output", ["--design", "classic", "in.wav", "out.flac"], "libsndfile.so.1 cannot be loaded"),
                ("flac input", ["--design", "classic", "in.flac", "out.wav"], "not a readable audio file"),
                ("precise run", ["--design", "precise", "in.wav", "out.wav"], "libfftw3.so.3 cannot be loaded")]
        for kind, folder in self.broken.items():
            for name, args, said in rows:
                with self.subTest(kind=kind, row=name):
                    result = self.run_tool(args, folder)
                    self.assertNotEqual(result.returncode, 0)
                    self.assertIn(said, result.stderr.decode())
                    self.assertFalse(os.path.exists(self.path(args[-1])))

    def test_precise_run_is_the_same_with_the_library_loaded_late(self):
        # The precise design's taps and transforms, through the forwarded
        # calls, against the same run read back by sox from a FLAC output
        # that libsndfile wrote: both loaded late in one process.
        self.assertEqual(self.run_tool(["--design", "precise", "in.wav", "out.wav"]).returncode, 0)
        self.assertEqual(self.run_tool(["--design", "precise", "in.wav", "out.flac"]).returncode, 0)
        wave = subprocess.run(["sox", self.path("out.wav"), "-t", "raw", "-"], capture_output=True, check=True)
        flac = subprocess.run(["sox", self.path("out.flac"), "-t", "raw", "-"], capture_output=True, check=True)
        self.assertEqual(wave.stdout, flac.stdout)

    def test_other_containers_work_with_the_library(self):
        result = self.run_tool(["in.flac", "out.flac"])
        self.assertEqual(result.returncode, 0, result.stderr)
        decoded = subprocess.run(["sox", self.path("out.flac"), "-t", "raw", "-"], capture_output=True, check=True)
        self.run_tool(["in.wav", "out.wav"])
        wave = subprocess.run(["sox", self.path("out.wav"), "-t", "raw", "-"], capture_output=True, check=True)
        self.assertEqual(decoded.stdout, wave.stdout)


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
