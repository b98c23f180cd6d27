// The recorded signal: a tone of 11 samples a period whose amplitude
// follows the selected source's mixer volume through the scenario's curve.
#include "platform/wave/simstate.h"
#include "syslayer/byteorder.h"

#include <algorithm>
#include <cmath>

namespace pk {

namespace {

// Produces the recorded samples of the simulated card. For each frame the fill routine turns the
// selected source's volume into an amplitude through its curve, multiplies that by the wave shape
// at the current phase, adds offset and noise, and converts the result to 8 or 16 bits. A volume
// change stores the raw value and its direction, which decides whether hysteresis applies. Phase
// and noise state belong to the caller, so consecutive blocks join without a break.
constexpr double kPi = 3.14159265358979323846;
constexpr int kPeriod = 11;

double curveAt(const std::vector<PkWaveSimPoint>& curve, double percent) {
    if (curve.empty()) return 0;
    if (percent <= curve.front().percent) return curve.front().amplitude;
    for (size_t i = 1; i < curve.size(); ++i) {
        const PkWaveSimPoint& a = curve[i - 1];
        const PkWaveSimPoint& b = curve[i];
        if (percent <= b.percent) {
            if (b.percent <= a.percent) return b.amplitude;
            return a.amplitude + (b.amplitude - a.amplitude) * (percent - a.percent) / (b.percent - a.percent);
        }
    }
    return curve.back().amplitude;
}

double amplitudeOf(const SimState& st, const PkWaveSimSource& s, size_t index, uint32_t channel) {
    // A channel past the source's last one repeats that last one, so a mono source fills both
    // sides of a stereo recording.
    uint32_t c = std::min<uint32_t>(channel, s.channels - 1);
    double percent = s.volume[c] * 100.0 / 65535.0;
    double a = curveAt(s.curve, percent);
    // Hysteresis applies when the last change went up, so 75 % reached from below is quieter than
    // 75 % reached from above.
    if (st.rising[index][c]) a -= s.hysteresis;
    return std::max(a, 0.0);
}

double shapeAt(PkWaveSimShape shape, uint64_t n) {
    double x = std::sin(2 * kPi * static_cast<double>(n % kPeriod) / kPeriod);
    switch (shape) {
    case PkWaveSimShape::Sine: return x;
    case PkWaveSimShape::Square: return x >= 0 ? 1.0 : -1.0;
    case PkWaveSimShape::Distorted: return std::clamp(2 * x, -1.0, 1.0);
    case PkWaveSimShape::Silence: return 0;
    }
    return 0;
}

// Uniform in [-1, 1], a small linear congruential generator.
double noiseAt(uint32_t& rng) {
    rng = rng * 1664525u + 1013904223u;
    return static_cast<double>(rng >> 8) / static_cast<double>(1u << 23) - 1.0;
}

int32_t toSample(double v, bool clip, int bits) {
    int64_t full = bits == 8 ? 127 : 32767;
    int64_t s = std::llround(bits == 8 ? v / 256.0 : v);
    if (clip) return static_cast<int32_t>(std::clamp<int64_t>(s, -full, full));
    int64_t span = (full + 1) * 2;  // wrap as an overflowing converter would
    // The second addition keeps the remainder positive, since % keeps the sign in C++. At 16 bits
    // 40000 becomes -25536 and -40000 becomes 25536.
    s = ((s + full + 1) % span + span) % span - full - 1;
    return static_cast<int32_t>(s);
}

}  // namespace

// The last list whose selection names a source wins; without a match source 0 is taken.
int simSelectedSource(const SimState& st) {
    const auto& sources = st.scenario.sources;
    int chosen = -1;
    for (const PkWaveSimList& l : st.scenario.lists)
        for (size_t i = 0; i < sources.size(); ++i)
            if (!l.selected.empty() && sources[i].name == l.selected) chosen = static_cast<int>(i);
    if (chosen < 0 && !sources.empty()) chosen = 0;
    return chosen;
}

void simSignalFill(SimState& st, const PkWaveFormat& format, char* out, uint32_t frames, uint64_t& phase,
                   uint32_t& rng) {
    int index = simSelectedSource(st);
    const int bits = format.bitsPerSample;
    for (uint32_t f = 0; f < frames; ++f, ++phase) {
        for (uint32_t c = 0; c < format.channels; ++c) {
            double v = 0;
            bool clip = true;
            if (index >= 0) {
                const PkWaveSimSource& s = st.scenario.sources[index];
                v = amplitudeOf(st, s, index, c) * shapeAt(s.shape, phase) + s.dc;
                // Noise is drawn per channel while phase moves per frame, so channels share the
                // tone but not the noise.
                if (s.noise > 0) v += s.noise * noiseAt(rng);
                clip = s.clip;
            }
            int32_t sample = toSample(v, clip, bits);
            if (bits == 8) {
                *out++ = static_cast<char>(static_cast<uint8_t>(sample + 128));
            } else {
                endian::write16le(reinterpret_cast<uint8_t*>(out), static_cast<uint16_t>(sample));
                out += 2;
            }
        }
    }
}

void simSetSourceVolume(SimState& st, size_t source, uint32_t channel, uint32_t raw) {
    PkWaveSimSource& s = st.scenario.sources[source];
    if (channel >= s.channels) return;
    raw = std::min<uint32_t>(raw, 65535);
    uint32_t steps = st.scenario.quantiseSteps;
    if (steps >= 2) {
        double step = 65535.0 / (steps - 1);
        // With 5 steps a step is 16383.75, so 30000 rounds to step 2 and is stored as 32768.
        raw = static_cast<uint32_t>(std::lround(std::round(raw / step) * step));
    }
    // Compared after quantising and before the old volume is overwritten; an equal value keeps the
    // earlier direction.
    if (raw != s.volume[channel]) st.rising[source][channel] = raw > s.volume[channel];
    s.volume[channel] = raw;
}

}  // namespace pk
