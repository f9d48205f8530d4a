#!/usr/bin/env python3
"""Peak resident memory of tavrelle-cli over a sparse file whose 1 GiB JUNK
chunk lies before or behind 180 KB of data: read from the file, through a
pipe, and by --info. Each figure is GNU time's (/usr/bin/time, package
"time"), in MiB: a child of this script would count the script's own pages
it was forked with.

    bench/chunk_memory.py [TOOL] [GIB]
"""
import os
import struct
import subprocess
import sys
import tempfile

DATA = bytes(range(256)) * 700  # 179200 bytes of 16-bit stereo


def write_sparse(path, where, chunk):
    fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, 44100, 44100 * 4, 4, 16)
    data = b"data" + struct.pack("<I", len(DATA)) + DATA
    junk = b"JUNK" + struct.pack("<I", chunk)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + len(fmt) + len(junk) + chunk + len(data)) + b"WAVE" + fmt)
        if where == "before":
            f.write(junk)
            f.seek(chunk, os.SEEK_CUR)
        f.write(data)
        if where == "behind":
            f.write(junk)
            f.seek(chunk - 1, os.SEEK_CUR)
            f.write(b"\x01")


def peak_mib(args, stdin_from=None):
    with tempfile.NamedTemporaryFile("r") as report:
        timed = ["/usr/bin/time", "-f", "%M", "-o", report.name] + args
        feeder = subprocess.Popen(["cat", stdin_from], stdout=subprocess.PIPE) if stdin_from else None
        child = subprocess.run(timed, stdin=feeder.stdout if feeder else subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if feeder:
            feeder.stdout.close()
            feeder.wait()
        if child.returncode != 0:
            sys.exit(f"{' '.join(args)} failed: {child.stderr.decode()}")
        return int(report.read().split()[-1]) / 1024


def main():
    tool = sys.argv[1] if len(sys.argv) > 1 else "build/cli/tavrelle-cli"
    chunk = int(float(sys.argv[2]) * (1 << 30)) if len(sys.argv) > 2 else 1 << 30
    with tempfile.TemporaryDirectory() as folder:
        source, out = os.path.join(folder, "in.wav"), os.path.join(folder, "out.wav")
        print(f"peak resident memory, {chunk >> 20} MiB JUNK chunk (MiB)")
        for where in ("before", "behind"):
            write_sparse(source, where, chunk)
            run = [tool, "-q", "--no-sync"]
            print(f"  {where:6} the data, from the file: {peak_mib(run + [source, out]):7.1f}")
            print(f"  {where:6} the data, through a pipe: {peak_mib(run + ['-', out], source):6.1f}")
            print(f"  {where:6} the data, --info:        {peak_mib([tool, '--info', source]):7.1f}")
            os.remove(out)


if __name__ == "__main__":
    main()
