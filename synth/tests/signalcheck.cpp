// LPC formant, autocorrelation pitch and periodicity, RMS and band-energy
// measurements.
#include "synth/tests/signalcheck.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace klatt {

// Measures sampled audio numerically: linear prediction gives an all-pole envelope whose maxima
// serve as formants, while direct sums over lags, squares or DFT bins give pitch, periodicity,
// level and band energy. measureFormants cuts frames, passes each through lpcCoefficients and
// lpcPeaks, and takes medians across frames; the other measurements read the samples themselves.
// Nothing is kept between calls. Ranges are half-open sample indices: the last three functions
// clamp the end to the vector's size, but measureFormants and measureF0 use it as given, so their
// caller must keep it within the samples.
std::vector<double> lpcCoefficients(const std::vector<double>& frame, int order) {
    const size_t n = frame.size();
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) {
        const double pre = frame[i] - (i > 0 ? 0.94 * frame[i - 1] : 0.0);
        x[i] = pre * (0.54 - 0.46 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1)));
    }
    std::vector<double> r(order + 1, 0.0);
    for (int k = 0; k <= order; ++k)
        for (size_t i = static_cast<size_t>(k); i < n; ++i) r[k] += x[i] * x[i - k];
    std::vector<double> a(order + 1, 0.0), prev;
    a[0] = 1.0;
    // A silent frame would divide by zero below; with this floor each k is 0, a stays 1, 0, 0, ...
    // and the flat envelope has no peaks.
    double err = r[0] > 0 ? r[0] : 1e-12;
    for (int i = 1; i <= order; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j) acc += a[j] * r[i - j];
        // Levinson-Durbin step: r = {1, 0.5} gives k = -0.5, so a[1] = -0.5 and the error drops to
        // 0.75.
        const double k = -acc / err;
        // The update reads a[j] and a[i - j] from the previous order, so it needs a copy rather
        // than half-updated values.
        prev = a;
        for (int j = 1; j < i; ++j) a[j] = prev[j] + k * prev[i - j];
        a[i] = k;
        err *= (1.0 - k * k);
        if (err <= 0) break;
    }
    return a;
}

std::vector<double> lpcPeaks(const std::vector<double>& a, int32_t rate, double lo, double hi) {
    auto power = [&](double f) {
        std::complex<double> sum = 0;
        for (size_t k = 0; k < a.size(); ++k)
            sum += a[k] * std::polar(1.0, -2.0 * M_PI * f * static_cast<double>(k) / rate);
        return 1.0 / std::norm(sum);
    };
    std::vector<double> peaks;
    const double step = 2.0;
    double p0 = power(lo - step), p1 = power(lo);
    for (double f = lo; f <= hi; f += step) {
        const double p2 = power(f + step);
        // Strict on the left only, so a two-point plateau counts once and a flat envelope not at
        // all.
        if (p1 > p0 && p1 >= p2) peaks.push_back(f);
        p0 = p1;
        p1 = p2;
    }
    return peaks;
}

std::vector<double> measureFormants(const std::vector<double>& samples, int32_t rate, size_t from, size_t to, int order,
                                    int count) {
    // At 11025 Hz this is 330 samples per frame and a hop of 110, both rounded down.
    const size_t win = static_cast<size_t>(rate) * 30 / 1000, hop = static_cast<size_t>(rate) / 100;
    std::vector<std::vector<double>> per(count);
    for (size_t s = from; s + win <= to; s += hop) {
        const std::vector<double> frame(samples.begin() + s, samples.begin() + s + win);
        const std::vector<double> peaks = lpcPeaks(lpcCoefficients(frame, order), rate, 150.0, rate / 2.0 - 100.0);
        // Peaks are grouped by rank, not by frequency: a peak missed in one frame shifts the later
        // ones down a slot, which the median then absorbs.
        for (int i = 0; i < count && i < static_cast<int>(peaks.size()); ++i) per[i].push_back(peaks[i]);
    }
    std::vector<double> out;
    for (std::vector<double>& v : per) {
        // A frame that fills slot i also fills those before it, so the first empty slot ends the
        // list and the result may be shorter than count.
        if (v.empty()) break;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        out.push_back(v[v.size() / 2]);
    }
    return out;
}

double measureF0(const std::vector<double>& samples, int32_t rate, size_t from, size_t to) {
    const int minLag = rate / 500, maxLag = rate / 50;
    // Two extra entries keep r[best + 1] valid when the best lag is maxLag.
    std::vector<double> r(maxLag + 2, 0.0);
    for (int lag = 0; lag <= maxLag + 1; ++lag)
        for (size_t i = from + static_cast<size_t>(lag); i < to; ++i) r[lag] += samples[i] * samples[i - lag];
    int top = minLag;
    for (int lag = minLag; lag <= maxLag; ++lag)
        if (r[lag] > r[top]) top = lag;
    // The shortest lag with a peak close to the strongest one: multiples of the
    // period correlate almost as well as the period itself.
    int best = top;
    for (int lag = minLag + 1; lag < top; ++lag)
        if (r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1] && r[lag] >= 0.85 * r[top]) {
            best = lag;
            break;
        }
    // Parabolic interpolation around the peak.
    const double y0 = r[best - 1], y1 = r[best], y2 = r[best + 1];
    // Values 0.8, 1, 0.9 give denom -0.3 and a shift of 0.17 lag towards the larger neighbour.
    const double denom = y0 - 2 * y1 + y2;
    const double shift = denom != 0 ? 0.5 * (y0 - y2) / denom : 0.0;
    return rate / (best + shift);
}

double measurePeriodicity(const std::vector<double>& samples, int32_t rate, size_t from, size_t to, double lo,
                          double hi) {
    to = std::min(to, samples.size());
    const size_t minLag = static_cast<size_t>(rate / hi), maxLag = static_cast<size_t>(rate / lo);
    // minLag is 0 when hi exceeds rate; lag 0 would match the frame with itself and always score
    // 1.
    if (from >= to || minLag == 0) return 0.0;
    const size_t n = to - from;
    // The frame without its mean, so that an offset does not correlate.
    double mean = 0;
    for (size_t i = from; i < to; ++i) mean += samples[i];
    mean /= static_cast<double>(n);
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = samples[from + i] - mean;
    double best = 0.0;
    for (size_t lag = minLag; lag <= maxLag && lag < n; ++lag) {
        // Both energies are summed over the overlapping parts alone, so the shorter overlap at
        // long lags does not lower the score by itself.
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = 0; i + lag < n; ++i) {
            xy += x[i] * x[i + lag];
            xx += x[i] * x[i];
            yy += x[i + lag] * x[i + lag];
        }
        if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
    }
    return best;
}

double measureRms(const std::vector<double>& samples, size_t from, size_t to) {
    to = std::min(to, samples.size());
    if (from >= to) return 0.0;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += samples[i] * samples[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

double bandEnergy(const std::vector<double>& samples, int32_t rate, size_t from, size_t to, double lo, double hi) {
    constexpr size_t n = 256;
    to = std::min(to, samples.size());
    std::vector<double> window(n);
    for (size_t i = 0; i < n; ++i) window[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / (n - 1));
    double total = 0;
    size_t frames = 0;
    // An incomplete last frame is dropped: 600 samples give frames at 0, 128 and 256.
    for (size_t s = from; s + n <= to; s += n / 2, ++frames) {
        for (size_t k = 0; k <= n / 2; ++k) {
            const double f = static_cast<double>(k) * rate / n;
            if (f < lo || f > hi) continue;
            std::complex<double> sum = 0;
            for (size_t i = 0; i < n; ++i)
                sum += samples[s + i] * window[i] * std::polar(1.0, -2.0 * M_PI * static_cast<double>(k * i) / n);
            total += std::norm(sum);
        }
    }
    return frames == 0 ? 0.0 : total / static_cast<double>(frames);
}

}  // namespace klatt
