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

// Curve names as XML writes them: entities decoded, either quote, so that
// --preset-curve takes the name a person reads in Audacity.
TEST(AudacityCurves, CurveNamesAreDecodedBeforeTheyAreMatched) {
    const struct {
        const char* written;
        const char* picked;
    } rows[] = {
        {"name=\"R&amp;B\"", "R&B"},
        {"name=\"&lt;&gt;&quot;&apos;\"", "<>\"'"},
        {"name='It\"s'", "It\"s"},
        {"name = \"a\"", "a"},
        // U+00E9 is C3 A9 in UTF-8, U+20AC E2 82 AC, U+1F3B5 F0 9F 8E B5.
        {"name=\"caf&#233;\"", "caf\xC3\xA9"},
        {"name=\"caf&#xE9;\"", "caf\xC3\xA9"},
        {"name=\"&#x20AC;&#8364;\"", "\xE2\x82\xAC\xE2\x82\xAC"},
        {"name=\"&#x1F3B5;\"", "\xF0\x9F\x8E\xB5"},
        {"name=\"&#65;&#x7A;\"", "Az"},
    };
    for (const auto& row : rows) {
        std::string text = "<!-- saved by Audacity -->\n<equalizationeffect>\n<curve name=\"other\"/>\n<curve " +
                           std::string(row.written) + "><point f='1000' d='-12'/></curve>\n</equalizationeffect>";
        TBandLevels levels = kFlatLevels;
        std::string reason;
        EXPECT_TRUE(Parse(text, row.picked, levels, reason)) << row.written << ": " << reason;
        EXPECT_EQ(levels, kCut12) << row.written;
    }
}

TEST(AudacityCurves, CharacterReferencesOutsideUnicodeAndAttributesRunTogetherAreRefused) {
    const struct {
        const char* written;
        const char* reason;
    } rows[] = {
        {"name=\"&#xD800;\"", "EQCurves.xml:2: '&#xD800' does not name a character (an & stands as &amp;)"},
        {"name=\"&#xDFFF;\"", "EQCurves.xml:2: '&#xDFFF' does not name a character (an & stands as &amp;)"},
        {"name=\"&#x110000;\"", "EQCurves.xml:2: '&#x110000' does not name a character (an & stands as &amp;)"},
        {"name=\"&#x;\"", "EQCurves.xml:2: '&#x' does not name a character (an & stands as &amp;)"},
        {"name=\"&#12a;\"", "EQCurves.xml:2: '&#12a' does not name a character (an & stands as &amp;)"},
        {"name=\"&amp\"", "EQCurves.xml:2: '&amp' does not name a character (an & stands as &amp;)"},
        {"name=\"a\"name=\"b\"", "EQCurves.xml:2: <curve> is not understood"},
    };
    for (const auto& row : rows) {
        std::string text = "<equalizationeffect>\n<curve " + std::string(row.written) + "/>\n</equalizationeffect>";
        TBandLevels levels = kFlatLevels;
        std::string reason;
        EXPECT_FALSE(Parse(text, "", levels, reason)) << row.written;
        EXPECT_EQ(reason, row.reason);
    }
}

// Audacity keeps a curve's points by rising frequency, but one edited by
// hand may not: the same curve in any order gives the same bands.
TEST(AudacityCurves, PointsAreTakenInFrequencyOrderWhateverTheirOrderInTheFile) {
    const char* orders[] = {
        "<point f=\"20\" d=\"9\"/><point f=\"100\" d=\"9\"/><point f=\"400\" d=\"0\"/>",
        "<point f=\"400\" d=\"0\"/><point f=\"20\" d=\"9\"/><point f=\"100\" d=\"9\"/>",
        "<point f=\"100\" d=\"9\"/><point f=\"400\" d=\"0\"/><point f=\"20\" d=\"9\"/>",
    };
    for (const char* points : orders) {
        TBandLevels levels = kFlatLevels;
        std::string reason;
        EXPECT_TRUE(Parse(std::string("<equalizationeffect><curve name=\"b\">") + points +
                              "</curve></equalizationeffect>",
                          "", levels, reason))
            << reason;
        EXPECT_EQ(levels, kBassBoost) << points;
    }
}

}  // namespace
