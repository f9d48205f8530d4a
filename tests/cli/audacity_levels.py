#!/usr/bin/env python3
"""Audacity's exported equalizer curves read by tavrelle-cli --preset.

Each row is a curve file as Audacity (Filter Curve EQ, Graphic EQ) or a
person writes one. The positions its bands should take are worked out here
apart from the tool: the file read by Python's own XML parser, the chosen
curve's points sorted by frequency, and the gain at each centre from
graphiceq_levels.py (linear in log10 frequency, the ends held outside,
within -12..12 dB). The tool's positions are read back from the preset it
saves.

    python3 audacity_levels.py TOOL
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import graphiceq_levels  # noqa: E402

TOOL = None


def audacity_file(*curves, header='<?xml version="1.0" standalone="no" ?>\n'):
    """Curves as Audacity's XML writer lays them out: twelve decimals, tabs."""
    text = header + "<equalizationeffect>\n"
    for name, points in curves:
        text += '\t<curve name="%s">\n' % name
        for f, d in points:
            text += '\t\t<point f="%.12f" d="%.12f"/>\n' % (f, d)
        text += "\t</curve>\n"
    return text + "</equalizationeffect>\n"


ROWS = [
    # (what the row shows, file text, --preset-curve or None)
    ("one curve: bass up, treble down", audacity_file(("Mine", [(20, 6), (250, 0), (8000, -3)])), None),
    ("several curves, one picked by name", audacity_file(
        ("100Hz Rumble", [(20, -30), (49, -30), (100, 0), (20000, 0)]),
        ("Telephone", [(20, -30), (200, -30), (300, 0), (3000, 0), (4000, -30)]),
        ("Bass Boost", [(20, 9), (100, 9), (400, 0), (20000, 0)])), "Telephone"),
    ("the first of several picked by name", audacity_file(
        ("Bass Boost", [(20, 9), (100, 9), (400, 0)]), ("Flat", [(1000, 0)])), "Bass Boost"),
    ("a name with entities", audacity_file(
        ("Flat", [(1000, 0)]), ("R&amp;B &quot;warm&quot; caf&#233; &#x266B;", [(40, 4.5), (16000, -2.25)])),
     'R&B "warm" caf\u00e9 \u266b'),
    ("points out of order", audacity_file(("Shuffled", [(4000, -6), (60, 5), (1000, 0), (20, 8), (250, 2)])), None),
    ("points at the centres exactly", audacity_file(("Centres", [
        (31, 1.2), (62, -1.2), (125, 2.4), (250, -2.4), (500, 4.8), (1000, -4.8), (2000, 7.2), (4000, -7.2),
        (8000, 9.6)])), None),
    ("a point at one centre, the ends held beyond the points", audacity_file(
        ("Mid", [(100, 3), (1000, -2), (2500, 5)])), None),
    ("one point: every band takes it", audacity_file(("One", [(440, -3.6)])), None),
    ("past 12 dB is held at 12", audacity_file(("Steep", [(20, 30), (125, 12), (4000, -12), (10000, -40)])), None),
    ("as people write it: single quotes, comments, CRLF, open and close tags",
     "\ufeff<!-- exported by hand -->\r\n<equalizationeffect version='1'>\r\n"
     "  <curve name='Hand'>\r\n    <point d='-2.5' f='150'></point>\r\n"
     "    <!-- a dip -->\r\n    <point f = '3000' d = '+4' />\r\n  </curve>\r\n</equalizationeffect>\r\n", None),
]


def expected_positions(text, curve_name):
    root = ElementTree.fromstring(text.encode("utf-8"))
    curves = root.findall("curve")
    curve = curves[0] if curve_name is None else next(c for c in curves if c.get("name") == curve_name)
    points = sorted((float(p.get("f")), float(p.get("d"))) for p in curve.findall("point"))
    return graphiceq_levels.positions(points)[0]


def tool_positions(path, curve_name):
    args = [TOOL, "--preset", path, "--save-preset", "-"]
    if curve_name is not None:
        args += ["--preset-curve", curve_name]
    result = subprocess.run(args, capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    return [int(n) for n in re.findall(r"# position (\d+)", result.stdout)]


class AudacityCurves(unittest.TestCase):
    def test_each_band_takes_the_chosen_curves_gain_at_its_centre(self):
        with tempfile.TemporaryDirectory() as folder:
            for what, text, curve_name in ROWS:
                with self.subTest(what):
                    path = os.path.join(folder, "EQCurves.xml")
                    with open(path, "w", encoding="utf-8", newline="") as f:
                        f.write(text)
                    self.assertEqual(tool_positions(path, curve_name), expected_positions(text, curve_name))

    def test_rows_move_the_bands(self):
        # A row whose curve left every band flat would prove little.
        for what, text, curve_name in ROWS:
            with self.subTest(what):
                self.assertNotEqual(expected_positions(text, curve_name), [50] * 9)


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
