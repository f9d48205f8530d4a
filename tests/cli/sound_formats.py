#!/usr/bin/env python3
"""The containers other than WAVE, checked with the real encoders and
decoders: each output decoded by flac or sox against the tool's own WAVE
output of the same run, lossy outputs counted and their channels read by
ffprobe, tags read back by metaflac and ffprobe, inputs made by flac, sox,
ffmpeg, lame, oggenc and opusenc, and the refusals naming what a file
seems to be.

    python3 sound_formats.py TOOL
"""
import os
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from scratch_case import ScratchCase  # noqa: E402

TOOL = None
LEVELS = ["--gains=6,3,0,-2,-4,0,2,4,6"]
# Every program these rows use; a missing one fails the test, never skips it.
PROGRAMS = ["sox", "flac", "metaflac", "ffmpeg", "ffprobe", "lame", "oggenc", "opusenc"]


def run(args, cwd, check=True):
    result = subprocess.run(args, cwd=cwd, capture_output=True, timeout=120)
    if check and result.returncode != 0:
        raise AssertionError("%s: %d\n%s" % (" ".join(args), result.returncode, result.stderr.decode()))
    return result


def tool(args, cwd, check=True):
    return run([TOOL] + args, cwd, check)


def samples_by_sox(path, cwd):
    """Every sample as 32-bit signed, in sox's reading of the file."""
    return run(["sox", path, "-t", "raw", "-e", "signed", "-b", "32", "-"], cwd).stdout


def frames_by_ffmpeg(path, cwd, channels):
    raw = run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-"], cwd).stdout
    return len(raw) // (2 * channels)


def frames_by_decoder(path, cwd):
    """Frames as the codec's own decoder gives them: oggdec, opusdec, lame."""
    decode = {".ogg": ["oggdec", "-Q", path, "-o", "decoded.wav"], ".oga": ["oggdec", "-Q", path, "-o", "decoded.wav"],
              ".opus": ["opusdec", "--quiet", path, "decoded.wav"],
              ".mp3": ["lame", "--quiet", "--decode", path, "decoded.wav"]}[os.path.splitext(path)[1]]
    run(decode, cwd)
    return int(run(["soxi", "-s", "decoded.wav"], cwd).stdout)


def ffprobe(path, cwd, entries):
    out = run(["ffprobe", "-v", "error", "-show_entries", entries, "-of", "default=nw=1", path], cwd).stdout
    return dict(line.split("=", 1) for line in out.decode().splitlines() if "=" in line)


def float_wave_samples(path):
    """The samples of a 32-bit float WAVE file, read here from its chunks."""
    with open(path, "rb") as f:
        data = f.read()
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if tag == b"data":
            body = data[at + 8:at + 8 + size]
            return struct.unpack("<%df" % (len(body) // 4), body)
        at += 8 + size + (size & 1)
    raise AssertionError("no data chunk in " + path)


class Outputs(ScratchCase):
    """The output's format from its extension or --type; decoded, the same
    samples as the run's WAVE output."""

    def make(self, name, *effect):
        run(["sox", "-n"] + list(effect[0]) + [name, "synth", "0.5", "sine", "440", "sine", "660", "vol", "0.5"],
            self.dir)

    def test_lossless_outputs_decode_to_the_wave_run(self):
        rows = [
            # name, sox options for the input, output, decoder, the output's own sample size
            ("16-bit FLAC", ["-r", "44100", "-b", "16", "-c", "2"], "out.flac", "flac", "16"),
            ("24-bit FLAC", ["-r", "48000", "-b", "24", "-c", "1"], "out.flac", "flac", "24"),
            ("8-bit FLAC", ["-r", "22050", "-b", "8", "-c", "1"], "out.flac", "flac", "8"),
            ("AIFF", ["-r", "44100", "-b", "16", "-c", "2"], "out.aiff", "sox", "16"),
            ("AIFF, .aif", ["-r", "44100", "-b", "24", "-c", "2"], "out.aif", "sox", "24"),
            ("Wave64", ["-r", "96000", "-b", "24", "-c", "2"], "out.w64", "sox", "24"),
            ("CAF", ["-r", "44100", "-b", "16", "-c", "2"], "out.caf", "sox", "16"),
            ("--type flac on .bin", ["-r", "44100", "-b", "16", "-c", "2"], "out.bin", "flac", "16"),
        ]
        for name, options, output, decoder, bits in rows:
            with self.subTest(name):
                self.make("in.wav", options)
                tool(LEVELS + ["in.wav", "ref.wav"], self.dir)
                typed = ["--type", "flac"] if output.endswith(".bin") else []
                tool(LEVELS + typed + ["in.wav", output], self.dir)
                decoded = output
                if decoder == "flac":
                    run(["flac", "-s", "-d", "-f", "--force-legacy-wave-format", output, "-o", "back.wav"], self.dir)
                    decoded = "back.wav"
                self.assertEqual(samples_by_sox(decoded, self.dir), samples_by_sox("ref.wav", self.dir))
                precision = run(["soxi", "-b", decoded], self.dir).stdout.decode().strip()
                self.assertEqual(precision, bits)

    def test_a_wave_name_keeps_the_tools_own_wave_writing(self):
        self.make("in.wav", ["-r", "44100", "-b", "16", "-c", "2"])
        tool(LEVELS + ["in.wav", "ref.wav"], self.dir)
        tool(LEVELS + ["--type", "wav", "in.wav", "out.flac"], self.dir)
        with open(self.path("ref.wav"), "rb") as a, open(self.path("out.flac"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_float_into_flac_is_24_bit_and_said(self):
        run(["sox", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32", "in.wav", "synth", "0.3",
             "sine", "300", "sine", "500", "vol", "0.4"], self.dir)
        tool(LEVELS + ["in.wav", "ref.wav"], self.dir)
        said = tool(LEVELS + ["in.wav", "out.flac"], self.dir).stderr.decode()
        self.assertIn("FLAC holds at most 24-bit integer samples: the output is 24-bit", said)
        run(["flac", "-s", "-d", "-f", "--force-legacy-wave-format", "out.flac", "-o", "back.wav"], self.dir)
        got = struct.unpack("<%di" % (len(samples_by_sox("back.wav", self.dir)) // 4),
                            samples_by_sox("back.wav", self.dir))
        # The documented rule: full scale 2^23, nearest with ties to even, held within 24 bits.
        want = [max(-8388608, min(8388607, round(x * 8388608))) * 256 for x in float_wave_samples(self.path("ref.wav"))]
        self.assertEqual(list(got), want)

    def test_32_bit_integers_into_flac_keep_their_top_24_bits(self):
        run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "32", "in.wav", "synth", "0.3", "sine", "300", "sine", "500",
             "vol", "0.4"], self.dir)
        tool(LEVELS + ["in.wav", "ref.wav"], self.dir)
        tool(["-q"] + LEVELS + ["in.wav", "out.flac"], self.dir)
        run(["flac", "-s", "-d", "-f", "--force-legacy-wave-format", "out.flac", "-o", "back.wav"], self.dir)
        ref, back = samples_by_sox("ref.wav", self.dir), samples_by_sox("back.wav", self.dir)
        ref = struct.unpack("<%di" % (len(ref) // 4), ref)
        self.assertEqual(list(struct.unpack("<%di" % (len(back) // 4), back)), [(x >> 8) << 8 for x in ref])

    def test_lossy_outputs_keep_length_and_channels(self):
        # Vorbis and Opus state their length in the granule positions, LAME
        # in its gapless header: each codec's own decoder gives exactly the
        # input's frames (ffmpeg 5.1 drops up to 128 final frames of some
        # Vorbis files, oggenc's too).
        rows = [
            ("Vorbis", "48000", "2", "out.ogg", "vorbis"),
            ("Vorbis, .oga", "44100", "1", "out.oga", "vorbis"),
            ("Opus", "48000", "2", "out.opus", "opus"),
            ("MP3", "44100", "2", "out.mp3", "mp3"),
        ]
        for name, rate, channels, output, codec in rows:
            with self.subTest(name):
                run(["sox", "-n", "-r", rate, "-b", "16", "-c", channels, "in.wav", "synth", "0.7", "sine", "440",
                     "vol", "0.3"], self.dir)
                tool(LEVELS + ["in.wav", output], self.dir)
                stream = ffprobe(output, self.dir, "stream=codec_name,channels,sample_rate")
                self.assertEqual((stream["codec_name"], stream["channels"], stream["sample_rate"]),
                                 (codec, channels, rate))
                self.assertEqual(frames_by_decoder(output, self.dir), round(int(rate) * 0.7))

    def test_lossy_outputs_are_encoded_at_the_stated_quality(self):
        # About 150, 140 and 128 kbit/s for stereo pink noise (the documented figures).
        run(["sox", "-n", "-r", "48000", "-b", "16", "-c", "2", "in.wav", "synth", "4", "pinknoise", "vol", "0.3"],
            self.dir)
        for output, low, high in [("out.ogg", 130, 170), ("out.opus", 120, 160), ("out.mp3", 112, 144)]:
            with self.subTest(output):
                tool(["-q", "in.wav", output], self.dir)
                rate = int(ffprobe(output, self.dir, "format=bit_rate")["bit_rate"]) / 1000
                self.assertTrue(low <= rate <= high, "%s: %.0f kbit/s" % (output, rate))

    def test_opus_at_a_rate_it_cannot_hold_is_refused_and_nothing_written(self):
        run(["sox", "-n", "-r", "44100", "-b", "16", "in.wav", "synth", "0.1", "sine", "440"], self.dir)
        result = tool(["in.wav", "out.opus"], self.dir, check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn("File Error: Output file cannot be written (", result.stderr.decode())
        self.assertIn("Opus only supports sample rates", result.stderr.decode())
        self.assertFalse(os.path.exists(self.path("out.opus")))


class Inputs(ScratchCase):
    """Inputs made by other programs: the same samples into the run as the
    WAVE file they were made from, or, lossy, every frame decoded."""

    def test_lossless_inputs_give_the_wave_run(self):
        rows = [
            ("FLAC by flac", ["flac", "-s", "-f", "in.wav", "-o", "in.flac"], "in.flac", "16"),
            ("24-bit FLAC by flac", ["flac", "-s", "-f", "in24.wav", "-o", "in.flac"], "in.flac", "24"),
            ("AIFF by sox", ["sox", "in.wav", "in.aiff"], "in.aiff", "16"),
            ("AIFF-C by sox", ["sox", "in.wav", "-t", "aifc", "in.aifc"], "in.aifc", "16"),
            ("CAF by ffmpeg", ["ffmpeg", "-v", "error", "-y", "-i", "in.wav", "in.caf"], "in.caf", "16"),
            ("Wave64 by ffmpeg", ["ffmpeg", "-v", "error", "-y", "-i", "in24.wav", "-c:a", "pcm_s24le", "in.w64"],
             "in.w64", "24"),
            ("FLAC by ffmpeg", ["ffmpeg", "-v", "error", "-y", "-i", "in.wav", "in.flac"], "in.flac", "16"),
        ]
        run(["sox", "-n", "-r", "44100", "-b", "16", "-c", "2", "in.wav", "synth", "0.5", "sine", "440", "vol", "0.5"],
            self.dir)
        run(["sox", "-n", "-r", "48000", "-b", "24", "-c", "2", "in24.wav", "synth", "0.5", "sine", "440", "vol",
             "0.5"], self.dir)
        for name, make, made, bits in rows:
            with self.subTest(name):
                run(make, self.dir)
                source = "in24.wav" if bits == "24" else "in.wav"
                tool(LEVELS + [source, "ref.wav"], self.dir)
                result = tool(LEVELS + [made, "out.wav"], self.dir)
                self.assertIn(", decoded to %s-bit STEREO" % bits, result.stdout.decode())
                self.assertNotIn("File Error", result.stderr.decode())
                self.assertEqual(samples_by_sox("out.wav", self.dir), samples_by_sox("ref.wav", self.dir))
                # No extension that names a format: the input's own.
                tool(LEVELS + [made, "same.bin"], self.dir)
                self.assertEqual(run(["file", "-b", "same.bin"], self.dir).stdout[:4],
                                 run(["file", "-b", made], self.dir).stdout[:4])

    def test_lossy_inputs_decode_to_float_every_frame(self):
        run(["sox", "-n", "-r", "48000", "-b", "16", "-c", "2", "in.wav", "synth", "0.6", "sine", "440", "vol",
             "0.5"], self.dir)
        rows = [
            ("Ogg Vorbis by oggenc", ["oggenc", "-Q", "in.wav", "-o", "in.ogg"], "in.ogg"),
            ("Opus by opusenc", ["opusenc", "--quiet", "in.wav", "in.opus"], "in.opus"),
            ("MP3 by lame", ["lame", "--quiet", "in.wav", "in.mp3"], "in.mp3"),
            ("MP3 by ffmpeg", ["ffmpeg", "-v", "error", "-y", "-i", "in.wav", "-c:a", "libmp3lame", "f.mp3"],
             "f.mp3"),
            ("Ogg Vorbis by ffmpeg", ["ffmpeg", "-v", "error", "-y", "-i", "in.wav", "-c:a", "libvorbis", "f.ogg"],
             "f.ogg"),
        ]
        for name, make, made in rows:
            with self.subTest(name):
                run(make, self.dir)
                result = tool(LEVELS + [made, "out.wav"], self.dir)
                self.assertIn(", decoded to 32-bit FLOAT STEREO at 48000Hz.", result.stdout.decode())
                self.assertEqual(int(run(["soxi", "-s", "out.wav"], self.dir).stdout), frames_by_decoder(made, self.dir))

    def test_info_tells_the_format_and_that_a_run_takes_it(self):
        run(["sox", "-n", "-r", "44100", "-b", "24", "-c", "1", "in.wav", "synth", "0.25", "sine", "440"], self.dir)
        run(["flac", "-s", "-f", "in.wav", "-o", "in.flac"], self.dir)
        result = tool(["--info", "in.flac"], self.dir)
        self.assertEqual(result.stdout.decode(),
                         "FLAC, Signed 24 bit PCM, 1 channel, 44100 Hz, 11025 frames\n"
                         "accepted: read through libsndfile, decoded to WAVE 24-bit PCM\n")
        strict = tool(["--strict", "--info", "in.flac"], self.dir, check=False)
        self.assertEqual((strict.returncode, strict.stdout.decode()),
                         (1, "not accepted: Input file is not a valid RIFF PCM WAVE DATA file "
                             "(FLAC audio?: in.flac)\n"))

    def test_a_batch_writes_each_input_in_its_own_format(self):
        run(["sox", "-n", "-r", "44100", "-b", "16", "-c", "2", "a.wav", "synth", "0.2", "sine", "440"], self.dir)
        run(["flac", "-s", "-f", "a.wav", "-o", "b.flac"], self.dir)
        os.mkdir(self.path("out"))
        tool(["-q"] + LEVELS + ["--output-dir", "out", "a.wav", "b.flac"], self.dir)
        tool(LEVELS + ["a.wav", "ref.wav"], self.dir)
        self.assertEqual(run(["file", "-b", "out/b.flac"], self.dir).stdout[:4], b"FLAC")
        run(["flac", "-s", "-d", "-f", "--force-legacy-wave-format", "out/b.flac", "-o", "back.wav"], self.dir)
        self.assertEqual(samples_by_sox("back.wav", self.dir), samples_by_sox("ref.wav", self.dir))
        self.assertEqual(samples_by_sox("out/a.wav", self.dir), samples_by_sox("ref.wav", self.dir))


class Tags(ScratchCase):
    """Title, artist and album through the run, read back by other programs."""

    def test_tags_are_kept(self):
        run(["sox", "-n", "-r", "48000", "-b", "16", "-c", "2", "in.wav", "synth", "0.3", "sine", "440"], self.dir)
        run(["flac", "-s", "-f", "-T", "TITLE=Night Song", "-T", "ARTIST=The Band", "-T", "ALBUM=Record",
             "in.wav", "-o", "in.flac"], self.dir)
        run(["ffmpeg", "-v", "error", "-y", "-i", "in.wav", "-metadata", "title=Night Song", "-metadata",
             "artist=The Band", "-metadata", "album=Record", "-bitexact", "tagged.wav"], self.dir)
        want = {"title": "Night Song", "artist": "The Band", "album": "Record"}
        rows = [
            ("FLAC to FLAC", "in.flac", "out.flac", "metaflac"),
            ("WAVE's LIST to FLAC", "tagged.wav", "out.flac", "metaflac"),
            ("FLAC to WAVE", "in.flac", "out.wav", "format_tags"),
            ("FLAC to Vorbis", "in.flac", "out.ogg", "stream_tags"),
            ("FLAC to Opus", "in.flac", "out.opus", "stream_tags"),
            ("FLAC to MP3", "in.flac", "out.mp3", "format_tags"),
            # AIFF holds a name and an author, no album.
            ("FLAC to AIFF", "in.flac", "out.aiff", "format_tags"),
        ]
        for name, source, output, reader in rows:
            with self.subTest(name):
                tool(["-q", source, output], self.dir)
                if reader == "metaflac":
                    text = run(["metaflac", "--export-tags-to=-", output], self.dir).stdout.decode()
                    got = dict(line.split("=", 1) for line in text.splitlines())
                else:
                    got = {k.split(":", 1)[1]: v for k, v in ffprobe(output, self.dir, reader).items()}
                got = {k.lower(): v for k, v in got.items()}
                if output.endswith(".aiff"):
                    self.assertEqual((got.get("title"), got.get("author")), (want["title"], want["artist"]))
                else:
                    self.assertEqual({k: v for k, v in got.items() if k in want}, want)


class Refusals(ScratchCase):
    """A file neither reading takes is refused with its name and what its
    first bytes say it seems to be."""

    ROWS = [
        ("FLAC", b"fLaC" + bytes(60), "FLAC audio?"),
        ("AIFF", b"FORM\0\0\0\x40AIFF" + bytes(60), "AIFF audio?"),
        ("AIFF-C", b"FORM\0\0\0\x40AIFC" + bytes(60), "AIFF-C audio?"),
        ("Ogg", b"OggS" + bytes(60), "Ogg audio?"),
        ("MP3 with ID3", b"ID3\x04" + bytes(60), "MP3 audio?"),
        ("MP3 frame", b"\xff\xfb\x90\x00" + bytes(60), "MP3 audio?"),
        ("CAF", b"caff\0\x01\0\0" + bytes(60), "CAF audio?"),
        ("Wave64", b"riff\x2e\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\x00\x00" + bytes(60), "Wave64 audio?"),
        ("text", b"just some words, no sound at all" * 3, None),
    ]

    def test_strict_reading_names_what_it_is(self):
        for name, content, guess in self.ROWS:
            with self.subTest(name):
                with open(self.path("song.x"), "wb") as f:
                    f.write(content)
                result = tool(["--strict", "song.x", "out.wav"], self.dir, check=False)
                why = guess or "not RIFF/WAVE"
                self.assertEqual((result.returncode, result.stderr.decode()),
                                 (1, "File Error: Input file is not a valid RIFF PCM WAVE DATA file (%s: song.x)\n"
                                  % why))
                self.assertFalse(os.path.exists(self.path("out.wav")))

    def test_default_reading_says_no_reading_takes_it(self):
        for name, content, guess in self.ROWS:
            with self.subTest(name):
                with open(self.path("song.x"), "wb") as f:
                    f.write(content)
                for output in ["out.wav", "out.flac"]:
                    result = tool(["song.x", output], self.dir, check=False)
                    why = guess or "not RIFF/WAVE or RF64"
                    # libmpg123 may say something of its own first.
                    last = result.stderr.decode().splitlines()[-1]
                    self.assertEqual((result.returncode, last),
                                     (1, "File Error: Input file is not a readable audio file (%s: song.x)" % why))
                    self.assertFalse(os.path.exists(self.path(output)))

    def test_a_pipe_is_named_by_the_strict_headers_bytes(self):
        # Standard input takes WAVE only: its bytes have gone to the WAVE reading.
        for strict, text in [(["--strict"], "is not a valid RIFF PCM WAVE DATA file (FLAC audio?: -)"),
                             ([], "is not a readable audio file (not RIFF/WAVE or RF64: -)")]:
            with self.subTest(strict=bool(strict)):
                result = subprocess.run([TOOL] + strict + ["-", "out.wav"], cwd=self.dir, capture_output=True,
                                        input=b"fLaC" + bytes(100), timeout=60)
                self.assertEqual((result.returncode, result.stderr.decode()), (1, "File Error: Input file %s\n" % text))

    def test_type_is_refused_with_strict(self):
        result = tool(["--strict", "--type", "flac", "a.wav", "b.flac"], self.dir, check=False)
        self.assertEqual(result.returncode, 2)
        self.assertIn("--type goes with the tool's own reading", result.stderr.decode())


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    missing = [p for p in PROGRAMS if subprocess.run(["sh", "-c", "command -v " + p], capture_output=True).returncode]
    if missing:
        sys.exit("missing programs: " + " ".join(missing) + " (scripts/install-deps.sh test)")
    unittest.main()
