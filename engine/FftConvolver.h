// Uniform overlap-save convolution with FFTW: one filter, planned once,
// used by any number of threads, each with a workspace of its own.
#pragma once

#include <fftw3.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "Fftw.h"
#include "FilterKernel.h"

class TFftConvolver {
public:
    // Odd-length taps whose middle tap is time 0, transformed in pieces of
    // FastSize(taps.size()) points. The spectrum product runs in isa's
    // instructions where it has them (the same bytes in every set).
    explicit TFftConvolver(const std::vector<double>& taps, TKernelIsa isa = BestKernelIsa());
    // The same in pieces of size points, more than the taps' length.
    TFftConvolver(const std::vector<double>& taps, std::size_t size, TKernelIsa isa = BestKernelIsa());
    // The transform size that filters this many taps fastest per output.
    static std::size_t FastSize(std::size_t taps);
    ~TFftConvolver();
    TFftConvolver(const TFftConvolver&) = delete;
    TFftConvolver& operator=(const TFftConvolver&) = delete;

    // Outputs per segment, and the taps on each side of the centre.
    std::size_t Hop() const { return hop_; }
    std::size_t Reach() const { return reach_; }
    // Inputs per segment: Reach before the first output to Reach after the last.
    std::size_t SegmentSize() const { return hop_ + 2 * reach_; }

    // A thread's spectrum, which every Filter call of that thread uses.
    class TWorkspace {
    private:
        friend class TFftConvolver;
        std::unique_ptr<fftw_complex[], TFftwFree> spectrum_;
    };
    TWorkspace NewWorkspace() const;

    // SegmentSize inputs in FFTW's alignment, for the Filter in place.
    using TSegment = std::unique_ptr<double[], TFftwFree>;
    TSegment NewSegment() const;

    // Filters a segment from NewSegment in place, with ws's spectrum: its
    // Hop outputs then start at segment + OutputOffset().
    void Filter(double* segment, TWorkspace& ws) const;
    std::size_t OutputOffset() const { return filter_ ? 2 * reach_ : 0; }

private:
    std::size_t SpectrumSize() const { return size_ / 2 + 1; }

    std::size_t size_ = 0, hop_ = 0, reach_ = 0;
    double unitTap_ = 0.0;  // the one tap of a length-1 filter: no transform
    std::unique_ptr<fftw_complex[], TFftwFree> filter_;
    fftw_plan forward_ = nullptr, backward_ = nullptr;
    void (*multiply_)(double*, const double*, std::size_t) = nullptr;
};
