// Peak and level measurement of test-tone buffers.
#include "gain/gcanalysis.h"

#include "gain/gcmessage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace gainprof {

namespace {

// The tone's period in samples: at the 11025 Hz that ealOpenRec records with, 11 samples make a
// tone of about 1002 Hz.
constexpr uint32_t kWindow = 11;
// Two periods plus one sample. This keeps the fixed indexes of findStart and analyze_pcm_shape
// inside the buffer and keeps the unsigned n - 10 from wrapping.
constexpr uint32_t kMinSamples = 23;

// A candidate's own magnitude is taken as a 16-bit value, so -32768 stays
// negative and is never a peak; neighbours count in full.
int32_t ownMagnitude(int16_t s) { return static_cast<int16_t>(std::abs(static_cast<int32_t>(s))); }
int32_t fullMagnitude(int16_t s) { return std::abs(static_cast<int32_t>(s)); }

// Needs j >= 1, which findStart ensures by returning 1 to 11. With >= on the left and > on the
// right, a plateau counts once, at its last sample: in 5, 9, 9, 4 only the second 9 is a peak.
bool isPeak(const int16_t* x, uint32_t n, uint32_t j) {
    if (j + 1 >= n) return false;
    int32_t m = ownMagnitude(x[j]);
    return m >= fullMagnitude(x[j - 1]) && m > fullMagnitude(x[j + 1]);
}

// Looks for a direct step from negative to positive; a zero in between does not match. Without a
// match the search starts one full window in.
uint32_t findStart(const int16_t* x) {
    for (uint32_t k = 0; k < kWindow; ++k)
        if (x[k] < 0 && x[k + 1] > 0) return k + 1;
    return kWindow;
}

// Calls visit(magnitude) for every peak of the used windows.
template <typename Visit> void forEachPeak(const int16_t* x, uint32_t n, uint32_t start, Visit visit) {
    // Only windows that fit completely are used. With 1102 samples and start 1, the windows begin
    // at 1, 12 and so on up to 1090, 100 in all.
    for (uint32_t w = start; w < n - 10; w += kWindow)
        for (uint32_t j = w; j < w + kWindow && j < n; ++j)
            if (isPeak(x, n, j)) visit(ownMagnitude(x[j]));
}

// An odd last byte is dropped, and a buffer without data is read as zeros.
std::vector<int16_t> samplesOf(const AudioBuffer& b) {
    uint32_t n = b.bytesDone / 2;
    std::vector<int16_t> x(n);
    if (n && b.data) std::memcpy(x.data(), b.data, n * 2);
    return x;
}

}  // namespace

// Both arrays get their full size here because analyze_pcm_buffer writes by index and never grows
// them.
int analyze_pcm_reset(GcAnalysis& a, uint32_t capacity, int32_t maxClip, int32_t minRef) {
    a.shapeSum = 0;
    a.margin = maxClip - minRef;
    a.smallest.clear();
    a.largest.clear();
    try {
        a.smallest.assign(capacity, 0);
        a.largest.assign(capacity, 0);
    } catch (const std::bad_alloc&) {
        a.active = false;
        gcMessage("%s: Error allocating memory for PCM analysis\n", GC_TOOL_NAME);
        return GC_ANALYSIS_NO_MEMORY;
    }
    a.capacity = capacity;
    a.count = 0;
    a.active = true;
    return 0;
}

int analyze_pcm_buffer(GcAnalysis& a, const AudioBuffer& buffer) {
    if (!a.active) return GC_ANALYSIS_INACTIVE;
    if (a.count >= a.capacity) return GC_ANALYSIS_FULL;
    std::vector<int16_t> x = samplesOf(buffer);
    uint32_t n = static_cast<uint32_t>(x.size());
    // The shape codes are positive, so one bad buffer is enough to make the sum non-zero.
    a.shapeSum += analyze_pcm_shape(x.data(), n);
    int code = analyze_pcm_peaks(x.data(), n, a.margin, &a.smallest[a.count], &a.largest[a.count]);
    // Advances even after code 16 or 17; such a buffer keeps peaks of 0 and lowers the means of
    // analyze_pcm_level.
    ++a.count;
    return code;
}

// Works in two passes: the first finds the mean peak, the second keeps the peaks strictly within
// margin of it. With mean 10000 and margin 3000, peaks from 7001 to 12999 are accepted.
int analyze_pcm_peaks(const int16_t* x, uint32_t n, int32_t margin, int16_t* smallest, int16_t* largest) {
    *smallest = *largest = 0;
    if (n < kMinSamples) return GC_PEAKS_TOO_SHORT;
    uint32_t start = findStart(x);
    if (start >= n - 10) return GC_PEAKS_NONE;
    uint64_t sum = 0;
    uint32_t peaks = 0;
    forEachPeak(x, n, start, [&](int32_t m) {
        sum += static_cast<uint32_t>(m);
        ++peaks;
    });
    if (sum == 0 || peaks == 0) return GC_PEAKS_NONE;
    int64_t mean = static_cast<int64_t>(sum / peaks);
    int64_t low = std::max<int64_t>(0, mean - margin);
    int64_t high = mean + margin;
    int32_t least = 32767, greatest = 0;
    // All peaks can miss the band: 1000 and 3000 with margin 100 have mean 2000 and neither fits.
    // Both results are then 0, not the start value 32767.
    bool accepted = false;
    forEachPeak(x, n, start, [&](int32_t m) {
        if (m > low && m < high) {
            accepted = true;
            least = std::min(least, m);
            greatest = std::max(greatest, m);
        }
    });
    *smallest = static_cast<int16_t>(accepted ? least : 0);
    *largest = static_cast<int16_t>(greatest);
    return 0;
}

// The level is the midpoint between the mean smallest and the mean largest peak: means of 9100 and
// 9900 give 9500. Without a counted buffer *level keeps the caller's value.
int32_t analyze_pcm_level(GcAnalysis& a, int32_t* level) {
    if (a.active && a.count > 0) {
        uint64_t small = 0, large = 0;
        for (uint32_t i = 0; i < a.count; ++i) {
            small += static_cast<uint16_t>(a.smallest[i]);
            large += static_cast<uint16_t>(a.largest[i]);
        }
        int64_t meanSmall = static_cast<int64_t>(small / a.count);
        int64_t meanLarge = static_cast<int64_t>(large / a.count);
        *level = static_cast<int32_t>(meanSmall + std::max<int64_t>(0, meanLarge - meanSmall) / 2);
    }
    a.smallest.clear();
    a.largest.clear();
    a.active = false;
    return a.shapeSum;
}

int analyze_pcm_shape(const int16_t* x, uint32_t n) {
    if (n < kMinSamples) return 0;
    bool rises = false;
    for (uint32_t i = 0; i < kWindow; ++i) rises = rises || x[i + 1] > x[i];
    if (!rises) return GC_SHAPE_NOT_RISING;
    // Two full-scale samples in a row: the converter clipped the tone.
    for (uint32_t i = 0; i + 1 < 2 * kWindow; ++i)
        if (fullMagnitude(x[i]) >= 32767 && fullMagnitude(x[i + 1]) >= 32767) return GC_SHAPE_CLIPPED;
    // The tone repeats every 11 samples; allow an eighth of its peak.
    int32_t peak = 0;
    for (uint32_t i = 0; i < 2 * kWindow; ++i) peak = std::max(peak, fullMagnitude(x[i]));
    // A peak of 16000 allows a difference of 2000; peaks below 512 get the floor of 64, so noise
    // on a quiet tone does not count as irregular.
    int32_t tolerance = std::max(64, peak / 8);
    for (uint32_t i = 0; i < kWindow; ++i)
        if (std::abs(static_cast<int32_t>(x[i]) - x[i + kWindow]) > tolerance) return GC_SHAPE_IRREGULAR;
    return 0;
}

}  // namespace gainprof
