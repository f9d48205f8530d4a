#include "Bands.h"

#include <gtest/gtest.h>

namespace {

// The texts users read in the help and in preset errors.
TEST(Bands, CentreListNamesEveryBandInOrder) {
    EXPECT_EQ(BandCentreList(), "31, 62, 125, 250, 500, 1000, 2000, 4000, 8000");
    EXPECT_EQ(BandCentreList(" or "), "31, 62, 125, 250, 500, 1000, 2000, 4000 or 8000");
}

// The slider's ends and middle, and the nearest level of a gain.
TEST(Bands, LevelsAndGainsMeetAtTheEndsAndTheMiddle) {
    const struct {
        std::int16_t level;
        double gain;
    } rows[] = {{0, 12.0}, {50, 0.0}, {100, -12.0}, {25, 6.0}};
    for (const auto& row : rows) {
        EXPECT_DOUBLE_EQ(LevelToGain(row.level), row.gain) << row.level;
        EXPECT_EQ(GainToLevel(row.gain), row.level) << row.gain;
    }
    EXPECT_EQ(GainToLevel(0.13), 49);
    EXPECT_EQ(GainToLevel(-0.11), 50);
}

}  // namespace
