// The transform size a filter is run in leaves at least half of each
// transform to outputs, for every filter the precise design makes, the
// longest (0.35 s either side at 384 kHz, past the measured sizes) too.
#include <gtest/gtest.h>

#include <cstdint>

#include "FftConvolver.h"
#include "Fftw.h"
#include "PreciseDesign.h"

namespace {

TEST(FftConvolverSize, GivesAtLeastHalfOfEachTransformToOutputs) {
    for (std::uint32_t rate : {8000u, 44100u, 96000u, 192000u, 352800u, 384000u})
        for (int halvings = 0; halvings <= 5; ++halvings) {
            const std::size_t taps = 2 * PreciseHalfLength(rate, halvings) + 1;
            const std::size_t size = TFftConvolver::FastSize(taps);
            EXPECT_GE(size, 2 * taps) << taps << " taps at " << rate << " Hz";
        }
}

}  // namespace

namespace {

// Every transform a precise run plans has the build's wisdom, the
// convolver's for every filter the design makes and the wide frames'
// powers of two, so no run pays for the planner's search.
TEST(FftConvolverSize, EverySizeARunPlansHasWisdom) {
    if (!HasFftwWisdom(TFftwDirection::RealToComplex, 4096)) GTEST_SKIP() << "built with TAVRELLE_FFTW_WISDOM=OFF: no wisdom at all";
    for (std::uint32_t rate : {8000u, 11025u, 22050u, 44100u, 48000u, 96000u, 192000u, 352800u, 384000u})
        for (int halvings = 0; halvings <= 5; ++halvings) {
            const std::size_t taps = 2 * PreciseHalfLength(rate, halvings) + 1;
            const std::size_t size = TFftConvolver::FastSize(taps);
            for (TFftwDirection direction : {TFftwDirection::RealToComplex, TFftwDirection::ComplexToReal})
                EXPECT_TRUE(HasFftwWisdom(direction, size)) << size << " points for " << taps << " taps";
        }
}

}  // namespace
