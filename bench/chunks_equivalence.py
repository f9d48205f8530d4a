#!/usr/bin/env python3
"""Runs two builds of tavrelle-cli over generated WAVE files with assorted
chunks around the data and says whether every output is byte for byte the
same: read from the file and through a pipe, written to a file and to a
pipe, both designs.

    chunks_equivalence.py OLD_CLI NEW_CLI [COUNT] [SEED]
"""
import hashlib
import os
import random
import struct
import subprocess
import sys
import tempfile

BIG = 17 << 20  # past what a reading holds in memory
OUTPUT_LIMIT = 256 << 20


def chunk(tag, body, pad=True):
    out = tag + struct.pack("<I", len(body)) + body
    return out + (b"\0" if pad and len(body) % 2 else b"")


def body(rng, size):
    if size > 1 << 20:
        return bytes([rng.randrange(256)]) * size
    return rng.randbytes(size)


def fmt_body(rng):
    bits, tag = rng.choice([(8, 1), (16, 1), (24, 1), (32, 1), (32, 3)])
    channels = rng.choice([1, 2, 3])
    rate = rng.choice([8000, 22050, 44100])
    align = channels * bits // 8
    base = struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits)
    if rng.random() < 0.2:
        return base + struct.pack("<H", 0), align
    return base, align


def other_chunk(rng, big):
    tag = rng.choice([b"LIST", b"JUNK", b"bext", b"PEAK", b"levl", b"cue ", b"smpl", b"fact", b"id3 "])
    size = BIG + rng.randrange(3) if big else rng.choice([0, 1, 2, 3, 4, 7, 12, 33, 100, 1001])
    return chunk(tag, body(rng, size), pad=rng.random() > 0.05)


def make_file(rng):
    fmt, align = fmt_body(rng)
    big_before = rng.random() < 0.08
    big_after = rng.random() < 0.08
    rf64 = rng.random() < 0.15
    frames = rng.choice([0, 1, 5, 255, 256, 257, 1000, 3001])
    data = rng.randbytes(frames * align + (rng.choice([0, 1]) if rng.random() < 0.2 else 0))
    before = [chunk(b"fmt ", fmt)]
    for _ in range(rng.randrange(4)):
        before.insert(rng.randrange(len(before) + 1), other_chunk(rng, False))
    if big_before:
        before.insert(rng.randrange(len(before) + 1), other_chunk(rng, True))
    if rng.random() < 0.3:
        before.append(chunk(b"fact", struct.pack("<I", frames) + rng.randbytes(rng.choice([0, 3]))))
    after = [other_chunk(rng, False) for _ in range(rng.randrange(4))]
    if big_after:
        after.insert(rng.randrange(len(after) + 1), other_chunk(rng, True))
    tail = b"".join(after)
    if rng.random() < 0.1:
        tail += rng.randbytes(rng.randrange(1, 8))  # stray bytes
    if rng.random() < 0.05 and tail:
        tail = tail[:-1]  # the last pad or byte missing
    size_kind = rng.choice(["exact"] * 6 + ["unstated", "zero", "sox", "more"])
    stated = {"exact": len(data), "unstated": 0xFFFFFFFF, "zero": 0, "sox": 0x7FFFF000,
              "more": len(data) + 1000}[size_kind]
    pad = b"\0" if len(data) % 2 and rng.random() > 0.1 else b""
    if rf64:
        ds64 = chunk(b"ds64", struct.pack("<QQQI", 0, len(data), 0, 0))
        before.insert(0, ds64)
        stated32 = 0xFFFFFFFF
    else:
        stated32 = stated
    middle = b"".join(before) + b"data" + struct.pack("<I", stated32) + data + pad + tail
    riff = 4 + len(middle)
    riff_field = rng.choice([riff, riff, 0xFFFFFFFF, 0]) if riff < 0xFFFFFFFF else 0xFFFFFFFF
    return (b"RF64" if rf64 else b"RIFF") + struct.pack("<I", riff_field) + b"WAVE" + middle


def digest(path):
    if not os.path.exists(path):
        return None
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for piece in iter(lambda: f.read(1 << 20), b""):
            h.update(piece)
    os.remove(path)
    return h.hexdigest()


def run(cli, path, out, design, piped, levels, to_pipe=False):
    """The exit status and a digest of the output; through pipes when asked."""
    args = ["sh", "-c", f"ulimit -f {OUTPUT_LIMIT >> 10}; exec \"$0\" \"$@\"", cli, "-q", "--no-sync",
            "--design", design, "--levels", levels]
    with open(path, "rb") as f, open(out + ".piped", "wb") as sink:
        feeder = subprocess.Popen(["cat"], stdin=f, stdout=subprocess.PIPE) if piped else None
        # Outputs past the limit are cut there: a run that does not end fills no disk.
        drain = subprocess.Popen(["head", "-c", str(OUTPUT_LIMIT)], stdin=subprocess.PIPE,
                                 stdout=sink) if to_pipe else None
        p = subprocess.run(args + ["-" if piped else path, "-" if to_pipe else out],
                           stdin=feeder.stdout if feeder else subprocess.DEVNULL,
                           stdout=drain.stdin if drain else subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for helper in (feeder, drain):
            if helper:
                (helper.stdout or helper.stdin).close()
                helper.wait()
    if os.path.getsize(out + ".piped") >= OUTPUT_LIMIT:
        keep = os.path.join(tempfile.gettempdir(), "chunks-cut-input.wav")
        with open(keep, "wb") as f:
            f.write(open(path, "rb").read())
        print(f"{cli} {design} --levels {levels}: an output reached {OUTPUT_LIMIT} bytes and was cut; input kept as {keep}",
              flush=True)
    piped_out = digest(out + ".piped")
    return p.returncode, piped_out if to_pipe else digest(out)


def main():
    old, new = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    runs = differences = written = 0
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "in.wav")
        for n in range(count):
            with open(path, "wb") as f:
                f.write(make_file(rng))
            levels = ",".join(str(rng.randrange(101)) for _ in range(9))
            for design in ("classic", "precise"):
                for piped, to_pipe in ((False, False), (True, False), (True, True)):
                    a = run(old, path, os.path.join(folder, "old.wav"), design, piped, levels, to_pipe)
                    b = run(new, path, os.path.join(folder, "new.wav"), design, piped, levels, to_pipe)
                    runs += 1
                    written += a[1] is not None
                    if a != b:
                        differences += 1
                        keep = os.path.join(tempfile.gettempdir(), f"chunks-diff-{n}.wav")
                        with open(keep, "wb") as f:
                            f.write(open(path, "rb").read())
                        print(f"differs: file {n} {design} {'pipe' if piped else 'file'}{' to a pipe' if to_pipe else ''} "
                              f"(exit {a[0]} vs {b[0]}), kept as {keep}")
    print(f"{runs} runs ({written} written), {differences} differ")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
