#!/usr/bin/env python3
"""The chunks tavrelle-cli writes around its filtered data, against files
this script lays out itself: each input built with struct, the output it
must give built the same way around the data that --strict gives for the
same samples behind the canonical 44-byte header. Read from a file and
through a pipe.

    python3 riff_chunks.py TOOL
"""
import math
import os
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from scratch_case import ScratchCase  # noqa: E402

TOOL = None
GAINS = "--gains=6,4,2,0,-3,0,3,-6,-12"
# The rows compare with the canonical copy through --strict: the 64-tap design on both sides.
CLASSIC = "--design=classic"
BLOCK_FRAMES = 256


def chunk(tag, body, stated=None, pad=b"\x00"):
    """Tag, size, body, and a pad byte behind an odd body."""
    size = len(body) if stated is None else stated
    return tag + struct.pack("<I", size) + body + (pad if len(body) % 2 else b"")


def riff(chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def fmt(channels, bits, rate=44100):
    align = channels * bits // 8
    return chunk(b"fmt ", struct.pack("<HHIIHH", 1, channels, rate, rate * align, align, bits))


def samples(channels, bits, frames):
    out = bytearray()
    for i in range(frames):
        for c in range(channels):
            v = 0.4 * math.sin(0.013 * i * (c + 1)) + 0.2 * math.sin(0.41 * i)
            if bits == 8:
                out.append(int(round(128 + v * 127)))
            else:
                out += struct.pack("<h", int(round(v * 32767)))
    return bytes(out)


def canonical(channels, bits, data, rate=44100):
    align = channels * bits // 8
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * align, align, bits) +
            b"data" + struct.pack("<I", len(data)) + data)


def rf64(chunks, data_bytes, frames):
    """RF64 as ffmpeg writes it: ds64 first, the 32-bit sizes at 0xFFFFFFFF."""
    rest = b"".join(chunks)
    ds64 = struct.pack("<QQQI", 4 + 36 + len(rest), data_bytes, frames, 0)
    return b"RF64" + b"\xff\xff\xff\xff" + b"WAVE" + chunk(b"ds64", ds64) + rest


class Chunks(ScratchCase):

    def filtered(self, channels, bits, data):
        """The data --strict writes for these samples behind the canonical header."""
        with open(self.path("canonical.wav"), "wb") as f:
            f.write(canonical(channels, bits, data))
        result = subprocess.run([TOOL, "-q", "--strict", GAINS, self.path("canonical.wav"), self.path("ref.wav")],
                                capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path("ref.wav"), "rb") as f:
            ref = f.read()
        align = channels * bits // 8
        blocks = -(-len(data) // (BLOCK_FRAMES * align))
        self.assertEqual(len(ref), 44 + blocks * BLOCK_FRAMES * align)
        return ref[44:]

    def outputs(self, file_bytes, pipe=True):
        """What the tool writes for the input from a file, and through a pipe."""
        with open(self.path("in.wav"), "wb") as f:
            f.write(file_bytes)
        runs = [("file", subprocess.run([TOOL, "-q", CLASSIC, GAINS, self.path("in.wav"), self.path("named.wav")],
                                        capture_output=True, timeout=120))]
        if pipe:
            runs.append(("pipe", subprocess.run([TOOL, "-q", CLASSIC, GAINS, "-", self.path("piped.wav")], input=file_bytes,
                                                capture_output=True, timeout=120)))
        out = {}
        for how, result in runs:
            self.assertEqual((result.returncode, result.stderr), (0, b""), how)
            with open(self.path(how == "file" and "named.wav" or "piped.wav"), "rb") as f:
                out[how] = f.read()
        return out

    def check(self, channels, bits, frames, around, tail):
        """around(data) gives the chunks before and with the data; tail follows."""
        data = samples(channels, bits, frames)
        filtered = self.filtered(channels, bits, data)
        expected = riff(around(filtered) + tail[1])
        for how, out in self.outputs(riff(around(data) + tail[0])).items():
            with self.subTest(input=how):
                self.assertEqual(out, expected)

    def test_odd_chunk_then_peak_behind_the_data(self):
        odd = chunk(b"odd ", b"\x01\x02\x03", pad=b"\xee")
        peak = chunk(b"PEAK", bytes(range(24)))
        info = chunk(b"LIST", b"INFOISFT\x01\x00\x00\x00x\x00")
        rows = [
            # (channels, bits, frames): an even and an odd data size
            (2, 16, 300),
            (1, 8, 301),
        ]
        for channels, bits, frames in rows:
            with self.subTest(channels=channels, bits=bits, frames=frames):
                around = lambda d: [fmt(channels, bits), odd, chunk(b"data", d)]
                self.check(channels, bits, frames, around, ([odd, peak, info], [odd, info]))

    def test_stray_bytes_behind_the_last_chunk_are_kept(self):
        info = chunk(b"LIST", b"INFOISFT\x01\x00\x00\x00x\x00")
        for n in range(1, 8):
            with self.subTest(stray=n):
                stray = bytes([0xa0 + n] * n)
                around = lambda d: [fmt(2, 16), chunk(b"data", d)]
                self.check(2, 16, 300, around, ([info, stray], [info, stray]))

    def test_empty_data_chunk_then_an_odd_chunk_to_the_riff_end(self):
        # Only a file shows that chunks fill it to the end its RIFF size states.
        odd = chunk(b"odd ", b"\x01\x02\x03")
        info = chunk(b"LIST", b"INFOISFT\x01\x00\x00\x00x\x00")
        self.assertEqual(self.filtered(2, 16, b""), b"")
        layout = riff([fmt(2, 16), chunk(b"data", b""), odd, info])
        self.assertEqual(self.outputs(layout, pipe=False)["file"], layout)

    def test_small_rf64_through_a_pipe_is_restated_as_riff(self):
        frames = 700
        data = samples(2, 16, frames)
        info = chunk(b"LIST", b"INFOISFT\x01\x00\x00\x00x\x00")
        odd = chunk(b"odd ", b"\x05\x06\x07")
        fact = lambda count: chunk(b"fact", struct.pack("<I", count))
        file_bytes = rf64([fmt(2, 16), fact(frames), info, chunk(b"data", data, stated=0xFFFFFFFF), odd],
                          len(data), frames)
        filtered = self.filtered(2, 16, data)
        out_frames = len(filtered) // 4
        self.assertEqual(out_frames, 3 * BLOCK_FRAMES)
        # Into a file: every size known, small enough for RIFF, the fact chunk
        # counting the output's frames, ds64 gone.
        expected = riff([fmt(2, 16), fact(out_frames), info, chunk(b"data", filtered), odd])
        piped = subprocess.run([TOOL, "-q", CLASSIC, GAINS, "-", self.path("piped.wav")], input=file_bytes,
                               capture_output=True, timeout=120)
        self.assertEqual((piped.returncode, piped.stderr), (0, b""))
        with open(self.path("piped.wav"), "rb") as f:
            self.assertEqual(f.read(), expected)
        # Into a pipe: the RIFF size is not known when the head is written;
        # the data size is, from ds64.
        streamed = subprocess.run([TOOL, "-q", CLASSIC, GAINS, "-", "-"], input=file_bytes, capture_output=True, timeout=120)
        # The format line goes to standard error when standard output is the file.
        format_line = b"16-bit STEREO at 44100Hz. (%d bytes)\n" % len(data)
        self.assertEqual((streamed.returncode, streamed.stderr), (0, format_line))
        self.assertEqual(streamed.stdout, b"RIFF\xff\xff\xff\xff" + expected[8:])

    def test_tag_list_ending_data_of_unstated_size(self):
        # GStreamer's wavenc into a pipe states 0x7FFF0000 and ends with an
        # empty INFO list; only a whole INFO list that starts on a frame and
        # ends the input is a chunk, anything else behind such data is samples.
        empty = chunk(b"LIST", b"INFO")
        named = chunk(b"LIST", b"INFOINAM\x02\x00\x00\x00x\x00")
        odd_tag = chunk(b"LIST", b"INFOIART\x03\x00\x00\x00ab\x00", pad=b"")
        short = b"LIST" + struct.pack("<I", 4) + b"INFO" + b"\x01\x02\x03\x04"
        sizes = {"gstreamer": (0x7FFF0024, 0x7FFF0000), "sox": (0x7FFFF024, 0x7FFFF000),
                 "unstated": (0xFFFFFFFF, 0xFFFFFFFF), "zero": (0, 0)}
        rows = [
            # (sizes, bytes behind the samples, whether they are a chunk)
            ("gstreamer", empty, True),
            ("gstreamer", named, True),
            ("unstated", empty, True),
            ("sox", named, True),
            ("zero", odd_tag, True),
            ("gstreamer", short, False),
            ("unstated", b"\x00\x00" + named, False),  # the list starts inside a frame
            ("gstreamer", empty + b"\x00\x00\x00\x00", False),
        ]
        data = samples(2, 16, 700)
        for name, behind, is_chunk in rows:
            with self.subTest(sizes=name, behind=behind):
                riff_size, data_size = sizes[name]
                body = fmt(2, 16) + b"data" + struct.pack("<I", data_size) + data + behind
                file_bytes = b"RIFF" + struct.pack("<I", riff_size) + b"WAVE" + body
                if is_chunk:
                    expected = riff([fmt(2, 16), chunk(b"data", self.filtered(2, 16, data)), behind])
                else:
                    expected = riff([fmt(2, 16), chunk(b"data", self.filtered(2, 16, data + behind))])
                for how, out in self.outputs(file_bytes).items():
                    with self.subTest(input=how):
                        self.assertEqual(out, expected)

    def test_gstreamer_wavenc_into_a_pipe_is_its_seekable_file(self):
        empty = b"LIST\x04\x00\x00\x00INFO"
        named = b"LIST\x1e\x00\x00\x00INFOINAM\x06\x00\x00\x00Tone\x00\x00IART\x04\x00\x00\x00Me\x00\x00"
        for tags, tail in (([], empty), (["taginject", "tags=title=Tone,artist=Me", "!"], named)):
            with self.subTest(tags=tags):
                gst = ["gst-launch-1.0", "-q", "audiotestsrc", "num-buffers=12", "wave=sine", "!",
                       "audio/x-raw,format=S16LE,channels=2,rate=48000", "!", *tags, "wavenc", "!"]
                seekable = subprocess.run(gst + ["filesink", "location=" + self.path("seekable.wav")],
                                          capture_output=True, timeout=120)
                self.assertEqual(seekable.returncode, 0, seekable.stderr)
                # Into a pipe wavenc cannot seek back: it says so and keeps the placeholder.
                piped = subprocess.run(gst + ["fdsink"], capture_output=True, timeout=120)
                self.assertTrue(piped.stdout.startswith(b"RIFF"), piped.stderr)
                self.assertEqual(struct.unpack("<I", piped.stdout[40:44])[0], 0x7FFF0000)
                self.assertTrue(piped.stdout.endswith(tail))
                with open(self.path("seekable.wav"), "rb") as f:
                    stated = f.read()
                self.assertEqual(stated[44:], piped.stdout[44:])
                from_seekable = self.outputs(stated, pipe=False)["file"]
                self.assertTrue(from_seekable.endswith(tail))
                for how, out in self.outputs(piped.stdout).items():
                    with self.subTest(input=how):
                        self.assertEqual(out, from_seekable)

    def test_valid_bits_below_the_container(self):
        # The valid bits are filtered as an integer of their width: the same
        # as the container holding those integers unpadded, each output held
        # to the valid width and padded back with zero bits; the head as it was.
        rows = [
            # (container bits, valid bits, extensible, channels, design, level)
            (24, 20, True, 2, "--design=classic", 0.1),
            (24, 20, True, 2, "--design=precise", 0.9),
            (24, 20, False, 1, "--design=precise", 0.1),
            (24, 18, True, 1, "--design=classic", 0.9),
            (16, 12, False, 2, "--design=classic", 0.9),
            (16, 12, True, 1, "--design=precise", 0.1),
            (32, 24, True, 2, "--design=precise", 0.9),
            (24, 23, True, 2, "--design=classic", 0.9),
        ]
        for bits, valid, extensible, channels, design, level in rows:
            with self.subTest(bits=bits, valid=valid, extensible=extensible, design=design, level=level):
                values = valid_samples(channels, valid, 1000, level)
                data = container_bytes(values, bits, bits - valid)
                head = padded_format(channels, bits, valid, extensible)
                file_bytes = riff([head, chunk(b"data", data)])
                expected = self.padded_reference(channels, bits, valid, values, design)
                for how, out in self.padded_outputs(file_bytes, design).items():
                    with self.subTest(input=how):
                        self.assertEqual(struct.unpack("<I", out[4:8])[0] + 8, len(out))
                        self.assertEqual(out[8:12 + len(head)], file_bytes[8:12 + len(head)])
                        self.assertEqual(out[12 + len(head) + 8:], expected)

    def test_wvunpacks_20_bits_in_3_bytes(self):
        values = valid_samples(2, 20, 1000, 0.9)
        with open(self.path("py20.wav"), "wb") as f:
            f.write(riff([padded_format(2, 24, 20, True), chunk(b"data", container_bytes(values, 24, 4))]))
        for command in (["wavpack", "-q", "-y", self.path("py20.wav"), "-o", self.path("p.wv")],
                        ["wvunpack", "-q", "-y", self.path("p.wv"), "-o", self.path("wv20.wav")]):
            result = subprocess.run(command, capture_output=True, timeout=120)
            self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path("wv20.wav"), "rb") as f:
            unpacked = f.read()
        self.assertEqual(struct.unpack("<HHH", unpacked[34:40]), (24, 22, 20))  # container, then valid bits
        expected = self.padded_reference(2, 24, 20, values, CLASSIC)
        outputs = self.padded_outputs(unpacked, CLASSIC)
        for how, out in outputs.items():
            with self.subTest(input=how):
                self.assertEqual(out[8:64], unpacked[8:64])
                self.assertEqual(out[68:], expected)
        # The windowed program's reading still refuses 20 bits in its canonical header.
        with open(self.path("plain20.wav"), "wb") as f:
            f.write(riff([padded_format(2, 24, 20, False), chunk(b"data", container_bytes(values, 24, 4))]))
        strict = subprocess.run([TOOL, "-q", "--strict", self.path("plain20.wav"), self.path("strict.wav")],
                                capture_output=True, timeout=120)
        self.assertEqual(strict.returncode, 1)
        self.assertIn(b"sample format is not handled (20-bit PCM", strict.stderr)

    def padded_outputs(self, file_bytes, design):
        with open(self.path("in.wav"), "wb") as f:
            f.write(file_bytes)
        out = {}
        for how, args, given in (("file", [self.path("in.wav")], None), ("pipe", ["-"], file_bytes)):
            result = subprocess.run([TOOL, "-q", design, LOUD, *args, self.path("out.wav")], input=given,
                                    capture_output=True, timeout=120)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(self.path("out.wav"), "rb") as f:
                out[how] = f.read()
        return out

    def padded_reference(self, channels, bits, valid, values, design):
        """The filter of the valid integers held in the container unpadded, then held and padded."""
        with open(self.path("unpadded.wav"), "wb") as f:
            f.write(canonical(channels, bits, container_bytes(values, bits, 0)))
        result = subprocess.run([TOOL, "-q", design, LOUD, self.path("unpadded.wav"), self.path("ref.wav")],
                                capture_output=True, timeout=120)
        self.assertIn(result.returncode, (0, 1), result.stderr)
        with open(self.path("ref.wav"), "rb") as f:
            ref = f.read()[44:]
        width = bits // 8
        hi = (1 << (valid - 1)) - 1
        held = [max(-hi - 1, min(hi, int.from_bytes(ref[i:i + width], "little", signed=True)))
                for i in range(0, len(ref), width)]
        # Four times the loudest rows: some outputs are held.
        self.assertEqual(any(abs(v) == hi or v == -hi - 1 for v in held), max(map(abs, values)) > hi // 2)
        return container_bytes(held, bits, bits - valid)


# Four times louder: the fuller rows are held at the valid width's edges.
LOUD = "--gains=12,12,12,12,12,12,12,12,12"


def valid_samples(channels, valid, frames, level):
    full = (1 << (valid - 1)) - 1
    return [int(round(level * full * (0.7 * math.sin(0.013 * i * (c + 1)) + 0.3 * math.sin(0.41 * i))))
            for i in range(frames) for c in range(channels)]


def container_bytes(values, bits, pad):
    return b"".join((v << pad).to_bytes(bits // 8, "little", signed=True) for v in values)


def padded_format(channels, bits, valid, extensible):
    """A 40-byte WAVE_FORMAT_EXTENSIBLE of PCM with fewer valid bits, or a
    plain chunk stating the valid width with the container's frame."""
    align = channels * bits // 8
    rate = 44100
    if not extensible:
        return chunk(b"fmt ", struct.pack("<HHIIHH", 1, channels, rate, rate * align, align, valid))
    guid = struct.pack("<H", 1) + bytes([0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71])
    mask = 3 if channels == 2 else 4
    return chunk(b"fmt ", struct.pack("<HHIIHHHHI", 0xFFFE, channels, rate, rate * align, align, bits, 22, valid,
                                      mask) + guid)


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
