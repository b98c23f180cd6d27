// Measurements of synthesized audio for the tests: LPC formant estimates, an
// autocorrelation pitch estimate, periodicity, RMS level and band energy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace klatt {

// Prediction coefficients a[0] = 1, a[1..order] of a windowed, pre-emphasised
// frame (autocorrelation method).
std::vector<double> lpcCoefficients(const std::vector<double>& frame, int order);
// Frequencies of the peaks of the LPC envelope between lo and hi Hz.
std::vector<double> lpcPeaks(const std::vector<double>& a, int32_t rate, double lo, double hi);
// Median of the first `count` envelope peaks over 30 ms frames of
// samples [from, to), hopping 10 ms.
std::vector<double> measureFormants(const std::vector<double>& samples, int32_t rate, size_t from, size_t to, int order,
                                    int count);
// Fundamental frequency (Hz) of samples [from, to) from the strongest
// autocorrelation peak between 50 and 500 Hz.
double measureF0(const std::vector<double>& samples, int32_t rate, size_t from, size_t to);
// How periodic samples [from, to) are: the highest normalized
// autocorrelation at a lag between rate / hi and rate / lo (a period of a
// pitch from lo to hi Hz). Near 1 for voicing, low for noise; 0 for a range
// too short or silent.
double measurePeriodicity(const std::vector<double>& samples, int32_t rate, size_t from, size_t to, double lo,
                          double hi);
// Root mean square of samples [from, to); 0 for an empty range.
double measureRms(const std::vector<double>& samples, size_t from, size_t to);
// Mean energy per 256-sample Hann frame (hopping half a frame) of samples
// [from, to) in the DFT bins from lo to hi Hz inclusive; 0 when the range
// holds no frame.
double bandEnergy(const std::vector<double>& samples, int32_t rate, size_t from, size_t to, double lo, double hi);

}  // namespace klatt
