// The scenario's text form (described in wavesim.h).
#include "platform/wave/simstate.h"

#include <cstdlib>
#include <sstream>

namespace pk {

namespace {

// Splits a line into words; "..." keeps blanks, also after "key=".
std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // The second flag records that a word has begun even if it has no characters, so a quoted
    // empty string counts as a word while a run of blanks adds none.
    bool quoted = false, any = false;
    for (char c : line) {
        // Quotes only switch the mode and are dropped from the word. The text name="USB Mic"
        // becomes the single word name=USB Mic.
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else if (!quoted && c == '#') {
            // Outside quotes the mark ends the line even in the middle of a word, so a#b gives a.
            // A name containing it has to be quoted.
            break;
        } else {
            word += c;
            any = true;
        }
    }
    // Keeps the last word, which has no blank after it. An unclosed quote is not an error: the
    // rest of the line joins this word.
    if (any) words.push_back(word);
    return words;
}

bool toUnsigned(const std::string& text, uint64_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // Base 0 reads the prefix, so 0x10 is 16 and 010 is 8. A number too large for 64 bits comes
    // back as the largest value, which number() refuses for any smaller limit.
    value = std::strtoull(text.c_str(), &end, 0);
    // The whole text must be used up, so 12x fails. strtoull would accept -1 and wrap it to a huge
    // value, hence the test for the sign.
    return *end == 0 && text[0] != '-';
}

bool toDouble(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == 0;
}

// An empty part in the middle is kept and one at the end is dropped: "1,,2" gives three parts,
// "1,2," gives two, and empty text gives none.
std::vector<std::string> splitOn(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, sep)) parts.push_back(part);
    return parts;
}

// Applies each statement straight to the referenced scenario, so a failed statement can leave it
// half changed. pkWaveSimParse therefore hands in a working copy and drops it on error.
struct Parser {
    PkWaveSimScenario& sc;
    std::string error;

    // Returns false so that a caller can record the message and leave in one return statement.
    bool fail(const std::string& why) {
        error = why;
        return false;
    }

    // Sets the error itself, so callers can simply return false. The limit is inclusive.
    bool number(const std::string& text, uint64_t max, uint64_t& value) {
        if (!toUnsigned(text, value) || value > max) return fail("bad number \"" + text + "\"");
        return true;
    }

    bool deviceKey(PkWaveSimDevice& d, const std::string& key, const std::string& value) {
        uint64_t n = 0;
        if (key == "name") {
            d.name = value;
            return true;
        }
        // All remaining keys are numeric and share this conversion. An unknown key with a text
        // value is therefore reported as a bad number, not as an unknown key.
        if (!number(value, 0xFFFFFFFFu, n)) return false;
        if (key == "mid")
            d.manufacturerId = static_cast<uint16_t>(n);
        else if (key == "pid")
            d.productId = static_cast<uint16_t>(n);
        else if (key == "version")
            d.driverVersion = static_cast<uint32_t>(n);
        else if (key == "channels")
            d.channels = static_cast<uint16_t>(n);
        else if (key == "formats")
            d.formats = static_cast<uint32_t>(n);
        else if (key == "lrvolume")
            d.lrVolume = n != 0;
        else
            return fail("unknown device key " + key);
        return true;
    }

    bool curve(PkWaveSimSource& s, const std::string& value) {
        // A given curve replaces the earlier one completely. The value 0:0,100:0.8 becomes two
        // points, kept in the order written and not sorted.
        s.curve.clear();
        for (const std::string& point : splitOn(value, ',')) {
            auto colon = point.find(':');
            PkWaveSimPoint p{};
            // The colon test has to come first, since the two substr calls depend on a valid
            // position.
            if (colon == std::string::npos || !toDouble(point.substr(0, colon), p.percent) ||
                !toDouble(point.substr(colon + 1), p.amplitude))
                return fail("bad curve point \"" + point + "\"");
            s.curve.push_back(p);
        }
        return !s.curve.empty() || fail("empty curve");
    }

    bool sourceKey(PkWaveSimSource& s, const std::string& key, const std::string& value) {
        uint64_t n = 0;
        double d = 0;
        if (key == "name") {
            s.name = value;
            return true;
        }
        if (key == "curve") return curve(s, value);
        if (key == "shape") {
            if (value == "sine")
                s.shape = PkWaveSimShape::Sine;
            else if (value == "square")
                s.shape = PkWaveSimShape::Square;
            else if (value == "distorted")
                s.shape = PkWaveSimShape::Distorted;
            else if (value == "silence")
                s.shape = PkWaveSimShape::Silence;
            else
                return fail("unknown shape " + value);
            return true;
        }
        // Lists the channel volumes in order, so 65535,32768 sets the first channel full and the
        // second to about half. The old values are discarded, not merged.
        if (key == "volume") {
            s.volume.clear();
            for (const std::string& v : splitOn(value, ',')) {
                if (!number(v, 65535, n)) return false;
                s.volume.push_back(static_cast<uint32_t>(n));
            }
            return true;
        }
        if (key == "hysteresis" || key == "noise" || key == "dc") {
            if (!toDouble(value, d)) return fail("bad number \"" + value + "\"");
            (key == "hysteresis" ? s.hysteresis : key == "noise" ? s.noise : s.dc) = d;
            return true;
        }
        if (!number(value, 0xFFFFFFFFu, n)) return false;
        // Zero channels becomes one, so a parsed source has at least one channel for the mixer and
        // its volume control to work with.
        if (key == "channels")
            s.channels = static_cast<uint16_t>(n ? n : 1);
        else if (key == "control")
            s.volumeControl = n != 0;
        else if (key == "uniform")
            s.uniform = n != 0;
        else if (key == "clip")
            s.clip = n != 0;
        else if (key == "seed")
            s.seed = static_cast<uint32_t>(n);
        else if (key == "type")
            s.componentType = static_cast<uint32_t>(n);
        else
            return fail("unknown source key " + key);
        return true;
    }

    template <typename T, typename F> bool indexed(std::vector<T>& list, const std::vector<std::string>& w, F apply) {
        uint64_t index = 0;
        if (w.size() < 2 || !number(w[1], 255, index)) return fail("missing index");
        // Grows the list on demand and fills gaps with default entries: index 3 on a list of one
        // adds entries 1, 2 and 3. A later line for an existing index changes only the keys it
        // names.
        if (list.size() <= index) list.resize(index + 1);
        for (size_t i = 2; i < w.size(); ++i) {
            // Splits at the first equals sign, so the value itself may contain more of them.
            auto eq = w[i].find('=');
            if (eq == std::string::npos) return fail("expected key=value, got " + w[i]);
            if (!apply(list[index], w[i].substr(0, eq), w[i].substr(eq + 1))) return false;
        }
        return true;
    }

    bool fault(const std::vector<std::string>& w) {
        PkWaveSimFault f;
        uint64_t n = 0;
        if (w.size() < 3 || !number(w[2], 0xFFFFFFFFu, n)) return fail("fault CALL RESULT");
        f.call = w[1];
        f.result = static_cast<uint32_t>(n);
        for (size_t i = 3; i < w.size(); ++i) {
            auto eq = w[i].find('=');
            std::string key = w[i].substr(0, eq);
            // The missing sign is tested first, because npos + 1 would wrap to 0 and the whole
            // word would be read as the value.
            if (eq == std::string::npos || !number(w[i].substr(eq + 1), 0xFFFFFFFFu, n))
                return fail("bad fault option " + w[i]);
            if (key == "after")
                f.after = static_cast<uint32_t>(n);
            else if (key == "times")
                f.times = static_cast<uint32_t>(n);
            else
                return fail("unknown fault option " + key);
        }
        // Added only after all options have parsed. Several fault lines add up in the order
        // written, even for the same call.
        sc.faults.push_back(f);
        return true;
    }

    bool statement(const std::vector<std::string>& w) {
        // The word list must not be empty; pkWaveSimParse skips blank and comment lines before
        // calling.
        const std::string& k = w[0];
        uint64_t n = 0;
        // Demands exactly one value and leaves it in n, which the statements below then store.
        auto one = [&](uint64_t max) { return w.size() == 2 ? number(w[1], max, n) : fail(k + " takes one value"); };
        if (k == "wavein" || k == "waveout") {
            // Replaces the whole device list with default entries, so the count has to come before
            // the lines that describe single devices.
            if (!one(64)) return false;
            (k == "wavein" ? sc.in : sc.out).assign(n, PkWaveSimDevice{});
            return true;
        }
        if (k == "in" || k == "out")
            return indexed(k == "in" ? sc.in : sc.out, w,
                           [this](PkWaveSimDevice& d, const std::string& key, const std::string& v) {
                               return deviceKey(d, key, v);
                           });
        if (k == "source")
            return indexed(sc.sources, w, [this](PkWaveSimSource& s, const std::string& key, const std::string& v) {
                return sourceKey(s, key, v);
            });
        if (k == "list")
            return indexed(sc.lists, w, [this](PkWaveSimList& l, const std::string& key, const std::string& v) {
                // A bad number has already set the error, so the last branch adds its own message
                // only if there is none yet. This works because parsing stops at the first
                // failure.
                uint64_t t = 0;
                if (key == "select")
                    l.selected = v;
                else if (key == "type" && number(v, 0xFFFFFFFFu, t))
                    l.type = static_cast<uint32_t>(t);
                else if (key == "uniform" && number(v, 1, t))
                    l.uniform = t != 0;
                else
                    return error.empty() ? fail("unknown list key " + key) : false;
                return true;
            });
        if (k == "accept") {
            // The new rates replace the old ones, and the word alone leaves the list empty.
            sc.acceptRates.clear();
            for (size_t i = 1; i < w.size(); ++i) {
                if (!number(w[i], 1000000, n)) return false;
                sc.acceptRates.push_back(static_cast<uint32_t>(n));
            }
            return true;
        }
        if (k == "speed") {
            if (w.size() == 2 && w[1] == "fast") {
                // Zero stands for fast, which is why a numeric speed must be greater than zero.
                sc.speed = 0;
                return true;
            }
            if (w.size() != 2 || !toDouble(w[1], sc.speed) || sc.speed <= 0) return fail("bad speed");
            return true;
        }
        // The value is stored only if one() succeeds, and the comma expression then makes the
        // result true. The next three statements use the same form.
        if (k == "record-limit") return one(~0ull) && (sc.recordLimit = n, true);
        if (k == "post-queue-limit") return one(1u << 20) && (sc.postQueueLimit = n, true);
        if (k == "quantise") return one(65536) && (sc.quantiseSteps = static_cast<uint32_t>(n), true);
        if (k == "speakers") return one(1) && (sc.speakers = n != 0, true);
        if (k == "log") {
            if (w.size() != 2) return fail("log takes a path");
            sc.logPath = w[1];
            return true;
        }
        if (k == "topology") return (w.size() == 2 && pkWaveSimSetTopology(sc, w[1])) || fail("unknown topology");
        if (k == "select") {
            if (w.size() != 2) return fail("select takes a name");
            // Reaches only the lists that exist at this point, so lines that add lists must come
            // earlier. The name is not compared with the sources.
            for (auto& l : sc.lists) l.selected = w[1];
            return true;
        }
        if (k == "fault") return fault(w);
        return fail("unknown statement " + k);
    }
};

}  // namespace

bool pkWaveSimParse(const std::string& text, PkWaveSimScenario& out, std::string& error) {
    // Starts from the default scenario, so the text needs to state only what differs from it.
    PkWaveSimScenario sc = pkWaveSimDefaultScenario();
    Parser p{sc, {}};
    std::stringstream in(text);
    std::string line;
    // Counts blank and comment lines as well, so the number in an error message matches the line
    // in the text.
    for (int number = 1; std::getline(in, line); ++number) {
        std::vector<std::string> words = splitWords(line);
        if (words.empty()) continue;
        if (!p.statement(words)) {
            error = "line " + std::to_string(number) + ": " + p.error;
            return false;
        }
    }
    // The caller's scenario is replaced only after every line has parsed; on an error it keeps its
    // old content.
    out = sc;
    return true;
}

}  // namespace pk
