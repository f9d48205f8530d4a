// Audacity's exported equalizer curves as presets: which curve is taken,
// and what is refused. The levels themselves are checked against Python's
// reading by audacity_levels.py.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Presets.h"
#include "TestSupport.h"

using testsupport::RunTool;

namespace {

const std::string kTwoCurves =
    "<?xml version=\"1.0\" standalone=\"no\" ?>\n"
    "<equalizationeffect>\n"
    "\t<curve name=\"Bass Boost\">\n"
    "\t\t<point f=\"20.000000000000\" d=\"9.000000000000\"/>\n"
    "\t\t<point f=\"100.000000000000\" d=\"9.000000000000\"/>\n"
    "\t\t<point f=\"400.000000000000\" d=\"0.000000000000\"/>\n"
    "\t</curve>\n"
    "\t<curve name=\"Cut 12\">\n"
    "\t\t<point f=\"1000.000000000000\" d=\"-12.000000000000\"/>\n"
    "\t</curve>\n"
    "</equalizationeffect>\n";
// 31 and 62 Hz below 100 Hz at +9 dB (position 12.5, to 13); 125 Hz at
// 9 * (1 - log(1.25) / log(4)) = 7.55 dB (18.5, to 19); 250 Hz at
// 9 * (1 - log(2.5) / log(4)) = 3.05 dB (37.3, to 37); flat from 400 Hz.
const TBandLevels kBassBoost = {{13, 13, 19, 37, 50, 50, 50, 50, 50}};
const TBandLevels kCut12 = {{100, 100, 100, 100, 100, 100, 100, 100, 100}};

bool Parse(const std::string& text, const std::string& curve, TBandLevels& levels, std::string& reason) {
    return ParsePresetText(text, "EQCurves.xml", levels, reason, curve);
}

TEST(AudacityCurves, OneCurveIsTakenAloneOrByItsName) {
    const std::string oneCurve = "<equalizationeffect><curve name=\"Cut 12\"><point f=\"1000\" d=\"-12\"/>"
                                 "</curve></equalizationeffect>";
    const struct {
        const std::string* text;
        const char* curve;
        const TBandLevels* levels;
    } rows[] = {
        {&oneCurve, "", &kCut12},
        {&oneCurve, "Cut 12", &kCut12},
        {&kTwoCurves, "Bass Boost", &kBassBoost},
        {&kTwoCurves, "Cut 12", &kCut12},
    };
    for (const auto& row : rows) {
        TBandLevels levels = kFlatLevels;
        std::string reason;
        EXPECT_TRUE(Parse(*row.text, row.curve, levels, reason)) << row.curve << ": " << reason;
        EXPECT_EQ(levels, *row.levels) << row.curve;
    }
}

TEST(AudacityCurves, WhatIsNotUnderstoodIsRefusedNamingTheFileAndLine) {
    const struct {
        std::string text, curve, reason;
    } rows[] = {
        // Which curve.
        {kTwoCurves, "",
         "EQCurves.xml: the file holds 2 curves ('Bass Boost', 'Cut 12'): pick one with --preset-curve NAME"},
        {kTwoCurves, "Treble", "EQCurves.xml: no curve is named 'Treble' (the file holds 'Bass Boost', 'Cut 12')"},
        {kTwoCurves, "bass boost", "EQCurves.xml: no curve is named 'bass boost' (the file holds 'Bass Boost', 'Cut 12')"},
        {"<equalizationeffect>\n</equalizationeffect>", "", "EQCurves.xml: the file holds no <curve>"},
        {"<equalizationeffect/>", "", "EQCurves.xml: the file holds no <curve>"},
        {"<equalizationeffect>\n<curve name=\"Empty\"/>\n</equalizationeffect>", "",
         "EQCurves.xml:2: curve 'Empty' has no <point>"},
        // Points.
        {"<equalizationeffect><curve name=\"a\">\n<point f=\"100\" d=\"1\"/>\n<point f=\"1e2\" d=\"2\"/>\n"
         "</curve></equalizationeffect>",
         "", "EQCurves.xml:3: a second point at 100 Hz (the first is on line 2)"},
        {"<equalizationeffect><curve name=\"a\">\n<point f=\"0\" d=\"1\"/></curve></equalizationeffect>", "",
         "EQCurves.xml:2: f=\"0\" is not a frequency in Hz"},
        {"<equalizationeffect><curve name=\"a\">\n<point f=\"20\" d=\"1,5\"/></curve></equalizationeffect>", "",
         "EQCurves.xml:2: d=\"1,5\" is not a gain in dB"},
        {"<equalizationeffect><curve name=\"a\">\n<point f=\"20\" d=\"inf\"/></curve></equalizationeffect>", "",
         "EQCurves.xml:2: d=\"inf\" is not a gain in dB"},
        {"<equalizationeffect><curve name=\"a\">\n<point f=\"20\"/></curve></equalizationeffect>", "",
         "EQCurves.xml:2: <point> has no d"},
        {"<equalizationeffect><curve name=\"a\">\n<point f=\"20\" d=\"1\" q=\"2\"/></curve></equalizationeffect>", "",
         "EQCurves.xml:2: <point> has no attribute q (only f and d)"},
        // The file's shape.
        {"<?xml version=\"1.0\"?>\n<presets>\n</presets>", "",
         "EQCurves.xml:2: <presets> is not an Audacity curve file's <equalizationeffect>"},
        {"<equalizationeffect>\n<point f=\"20\" d=\"1\"/>\n</equalizationeffect>", "",
         "EQCurves.xml:2: <point> is not read inside <equalizationeffect>"},
        {"<equalizationeffect>\n<curve name=\"a\" colour=\"red\"/>\n</equalizationeffect>", "",
         "EQCurves.xml:2: <curve> has no attribute colour (only name)"},
        {"<equalizationeffect>\n<curve name=\"a\">\n<point f=\"20\" d=\"1\"/>\n</equalizationeffect>", "",
         "EQCurves.xml:4: </equalizationeffect> closes no open <equalizationeffect>"},
        {"<equalizationeffect>\n<curve name=\"a\">\n<point f=\"20\" d=\"1\"/>\n", "",
         "EQCurves.xml:4: the file ends inside <curve>"},
        {"<equalizationeffect/>\n<equalizationeffect/>", "",
         "EQCurves.xml:2: <equalizationeffect> after the end of <equalizationeffect>"},
        {"<equalizationeffect>\n<curve name=\"a\">20 1</curve>\n</equalizationeffect>", "",
         "EQCurves.xml:2: text outside a tag is not read here"},
        {"<!DOCTYPE equalizationeffect>\n<equalizationeffect/>", "", "EQCurves.xml:1: a document type is not read here"},
        {"<!-- a note\n<equalizationeffect/>", "", "EQCurves.xml:1: '<!--' is not closed by '-->'"},
        {"<equalizationeffect>\n<curve name=a>", "", "EQCurves.xml:2: an attribute's value must stand in quotes"},
        {"<equalizationeffect>\n<curve name=\"R&B\">", "", "EQCurves.xml:2: '&B' does not name a character (an & stands as &amp;)"},
        {"<equalizationeffect>\n<curve name=\"a&#0;\">", "", "EQCurves.xml:2: '&#0' does not name a character (an & stands as &amp;)"},
        {"<equalizationeffect>\n<curve name=\"a\"\n", "", "EQCurves.xml:3: <curve> is not closed by '>'"},
        {"<equalizationeffect>\n<curve name=\"a\" />\n</curve x>", "", "EQCurves.xml:3: </curve> is not understood"},
    };
    for (const auto& row : rows) {
        TBandLevels levels = kFlatLevels;
        std::string reason;
        EXPECT_FALSE(Parse(row.text, row.curve, levels, reason)) << row.text;
        EXPECT_EQ(reason, row.reason);
        EXPECT_EQ(levels, kFlatLevels) << "a refused file changes nothing";
    }
}

TEST(AudacityCurves, ToolPicksTheCurveByItsOptionAndRefusesItElsewhere) {
    testsupport::TScratchDir dir;
    testsupport::WriteBytes(dir.File("EQCurves.xml"), kTwoCurves);
    testsupport::WriteBytes(dir.File("tavrelle.preset"), "31 0\n62 0\n125 0\n250 0\n500 0\n1k 0\n2k 0\n4k 0\n8k 0\n");
    auto picked = RunTool({"--preset", dir.File("EQCurves.xml"), "--preset-curve", "Bass Boost", "--preset-format",
                           "graphiceq", "--save-preset", "-"});
    ASSERT_EQ(picked.status, 0) << picked.err;
    // Positions 13, 13, 19, 37 and 50: (50 - position) * 0.24 dB.
    EXPECT_EQ(picked.out, "GraphicEQ: 31 8.88; 62 8.88; 125 7.44; 250 3.12; 500 0.00; 1000 0.00; 2000 0.00; "
                          "4000 0.00; 8000 0.00\n");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{"--preset", dir.File("EQCurves.xml"), "--save-preset", "-"},
         dir.File("EQCurves.xml") + ": the file holds 2 curves ('Bass Boost', 'Cut 12'): pick one with "
                                    "--preset-curve NAME"},
        {{"--preset-curve", "Cut 12", "--save-preset", "-"},
         "--preset-curve goes with --preset FILE (an Audacity curve file)"},
        {{"--preset", dir.File("tavrelle.preset"), "--preset-curve", "Cut 12", "--save-preset", "-"},
         dir.File("tavrelle.preset") + ": --preset-curve picks a curve of an Audacity curve file, and this is none"},
        {{"--preset", "loudness", "--preset-curve", "Cut 12", "--save-preset", "-"},
         "--preset-curve picks a curve of an Audacity curve file, not of the built-in preset loudness"},
        {{"--preset", dir.File("EQCurves.xml"), "--preset-curve", "", "--save-preset", "-"}, "--preset-curve needs a name"},
        {{"--preset", dir.File("EQCurves.xml"), "--preset-curve"},
         "--preset-curve takes the name of a curve in the --preset file"},
    };
    for (const auto& row : rows) {
        auto result = RunTool(row.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "tavrelle-cli: " + row.err + "\n");
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
