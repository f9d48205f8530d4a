#!/usr/bin/env python3
"""Every shell test that can skip says so to ctest: a script that exits 77
is registered with SKIP_RETURN_CODE 77 (so ctest reports it Skipped, not
Passed), and no script leaves early with status 0, which would report what
it did not check as passed. The tests and their commands come from ctest's
own listing of the build tree.

Usage: skip_codes.py CTEST BUILD_DIR"""
import json
import re
import subprocess
import sys

SKIPS = re.compile(r"\bexit 77\b")
EARLY_PASS = re.compile(r"\bexit 0\b")


def code_lines(path):
    with open(path, encoding="utf-8") as script:
        for number, line in enumerate(script, 1):
            text = line.split("#", 1)[0] if not line.lstrip().startswith("#!") else ""
            yield number, text


def problems(test):
    found = []
    codes = [p["value"] for p in test.get("properties", []) if p["name"] == "SKIP_RETURN_CODE"]
    for path in (arg for arg in test.get("command", []) if arg.endswith(".sh")):
        for number, text in code_lines(path):
            if SKIPS.search(text) and 77 not in codes:
                found.append("%s: %s:%d exits 77 but the test has no SKIP_RETURN_CODE 77" % (test["name"], path, number))
            if EARLY_PASS.search(text):
                found.append("%s: %s:%d leaves with status 0: a skip there is reported as passed" %
                             (test["name"], path, number))
    return found


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    listing = subprocess.run([sys.argv[1], "--test-dir", sys.argv[2], "--show-only=json-v1"], check=True,
                             capture_output=True, text=True).stdout
    tests = json.loads(listing)["tests"]
    scripted = [t for t in tests if any(arg.endswith(".sh") for arg in t.get("command", []))]
    found = [line for test in scripted for line in problems(test)]
    for line in found:
        print(line)
    if not scripted:
        sys.exit("no shell tests in the listing of %s" % sys.argv[2])
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
