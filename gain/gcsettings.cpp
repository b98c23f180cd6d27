// Reading and checking GAINPROF's settings.
#include "gain/gcsettings.h"

#include "gain/gcmessage.h"
#include "syslayer/ralchar.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

namespace gainprof {

namespace {

// Turns the text of a settings file into a GcSettings and then judges the result as a whole.
// gcParseDef cuts the text into numbered lines, and gcParseDefLine splits each one into a key and
// a value, which it stores itself or through one of the store helpers. A helper converts and
// checks the value before it touches the field and, where there is one, its have flag. The first
// nonzero code ends the parsing. gcCheckDef belongs after the last line, because required keys and
// the fit of the step between the gain limits depend on settings that may come in any order.
constexpr size_t kLineMax = 255;

// Cuts at every separator and drops the empty pieces between neighbouring ones, so "GAINSTEP = 5"
// gives just "GAINSTEP" and "5". Callers rely on no token being empty.
std::vector<std::string> tokensOf(const std::string& line) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < line.size()) {
        size_t end = line.find_first_of(" =,\t\n", i);
        if (end == std::string::npos) end = line.size();
        if (end > i) tokens.push_back(line.substr(i, end - i));
        i = end + 1;
    }
    return tokens;
}

// Signed decimal from the start of the value; anything else reads as 0. One
// out of range saturates, so that the range checks see it (wrapped, 2^32 + 1
// would read as 1).
int32_t numberOf(const std::string& v) {
    // strtoll stops at the first character that is no digit, so "12ab" reads as 12, and it
    // saturates at the 64-bit limits itself. The clamp then narrows to 32 bits: 4294967297 becomes
    // 2147483647.
    const long long n = std::strtoll(v.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(n, INT32_MIN, INT32_MAX));
}

bool keyIs(const std::string& key, const char* name) { return ralStrICmp(0, key.c_str(), name) == 0; }

// Reports and hands back the code, so that a caller can refuse a line in one return statement. The
// format gets the line number as its single argument and so must hold exactly one %d.
int fail(int code, const char* format, int line) {
    gcMessage(format, line);
    return code;
}

// A name-valued key that may appear once.
int storeName(std::string& field, bool& have, const std::string* value, int line, const char* duplicate,
              const char* missing) {
    // The duplicate check comes first: a second appearance is refused as such even when it has no
    // value, and the name stored first stays.
    if (have) return fail(GC_EXIT_MISSING, duplicate, line);
    if (value == nullptr) return fail(GC_EXIT_MISSING, missing, line);
    field = *value;
    have = true;
    return 0;
}

// Takes an identifier of exactly four ASCII-sized characters, which the binary map carries in four
// bytes. The have flag is set but not tested, so a repeated key replaces the earlier identifier.
int storeId(std::string& field, bool& have, const std::string* value, int line, const char* what) {
    if (value == nullptr) {
        gcMessage("DEF error on line %d:  No value specified for %s option.\n", line, what);
        return GC_EXIT_MISSING;
    }
    if (value->size() != 4) {
        gcMessage("DEF error on line %d:  %s option must be 4 characters: [%s]\n", line, what, value->c_str());
        return GC_EXIT_RANGE;
    }
    // The loop variable is unsigned because isalnum is undefined for negative values other than
    // EOF, which a plain char above 127 could become.
    for (unsigned char c : *value)
        if (!std::isalnum(c)) {
            gcMessage("DEF error on line %d:  %s option must be letters or digits: [%s]\n", line, what, value->c_str());
            return GC_EXIT_RANGE;
        }
    field = *value;
    have = true;
    return 0;
}

int storeOutputName(GcSettings& s, const std::string* value, int line) {
    if (s.haveOutputName)
        return fail(GC_EXIT_MISSING, "DEF file error on line %d:  Gain Max-At-Level file name already specified.\n",
                    line);
    if (value == nullptr) return GC_EXIT_MISSING;
    std::string name = *value;
    // Dropping a given ".h" first makes "gain" and "gain.h" equal: both lead to gain.h, gain.le
    // and gain.be. The comparison is case-sensitive, so "gain.H" keeps its ending.
    if (name.size() >= 2 && name.compare(name.size() - 2, 2, ".h") == 0) name.resize(name.size() - 2);
    s.outputName = name;
    s.headerName = name + ".h";
    // Only the two binary names are built from the shortened base; with their three-character
    // endings they reach at most 511 characters. The header name keeps the full length.
    std::string base = name.substr(0, 508);
    s.leName = base + ".le";
    s.beName = base + ".be";
    s.haveOutputName = true;
    return 0;
}

// Each limit is checked against the other one's current value, which is the default (0 or 100)
// until its key has been read. Whichever key comes second is thus compared with the real partner.
// A key other than MAXGAIN is handled as MINGAIN, so the caller must pass only these two.
int storeGains(GcSettings& s, const std::string& key, const std::string* value, int line) {
    if (keyIs(key, "MAXGAIN")) {
        if (value == nullptr) return GC_EXIT_MISSING;
        uint32_t v = static_cast<uint32_t>(numberOf(*value));
        // The unsigned conversion lets the upper bound catch negative input too: -1 becomes
        // 4294967295 and exceeds 100. With a minimum of 40, a maximum of 40 is refused and 41
        // passes.
        if (v <= static_cast<uint32_t>(s.minGain) || v > 100 || v == 0) {
            gcMessage(
                "DEF error on line %d:  Maximum Gain value [%d] must be less than 100 and greater than "
                "Minimum %d\n",
                line, static_cast<int32_t>(v), s.minGain);
            return GC_EXIT_RANGE;
        }
        s.maxGain = static_cast<int32_t>(v);
        s.haveMaxGain = true;
        return 0;
    }
    if (value == nullptr)
        return fail(GC_EXIT_MISSING, "DEF error on line %d:  No value specified for Minimum Gain.\n", line);
    uint32_t v = static_cast<uint32_t>(numberOf(*value));
    if (v >= static_cast<uint32_t>(s.maxGain) || v > 99) {
        gcMessage("DEF error on line %d:  Minimum Gain value [%d] must be less than 100 and less than Maximum %d: \n",
                  line, static_cast<int32_t>(v), s.maxGain);
        return GC_EXIT_RANGE;
    }
    s.minGain = static_cast<int32_t>(v);
    s.haveMinGain = true;
    return 0;
}

// The numeric keys checked against an upper bound, and the others.
int storeLevels(GcSettings& s, const std::string& key, const std::string* value, int line) {
    if (keyIs(key, "HYSTERESIS_THRESHOLD")) {
        if (value == nullptr)
            return fail(GC_EXIT_MISSING, "DEF error on line %d:  No value specified for Histeresis Threshold.\n", line);
        int32_t v = numberOf(*value);
        // One unsigned comparison covers both ends of the range, since a negative number turns
        // into one far above 32767. The clip level and VAR_PCT_100THS checks below work the same
        // way.
        if (static_cast<uint32_t>(v) > 32767) {
            gcMessage("DEF error on line %d:  Histeresis Threshold value greater than %d: [%ld]\n", line, 32767,
                      static_cast<long>(v));
            return GC_EXIT_RANGE;
        }
        s.hysteresisThreshold = v;
        s.haveHysteresis = true;
        return 0;
    }
    if (keyIs(key, "MAXABSCLIPLEVEL")) {
        if (value == nullptr)
            return fail(GC_EXIT_MISSING, "DEF error on line %d:  No value specified for maxabscliplevel option.\n",
                        line);
        int32_t v = numberOf(*value);
        if (static_cast<uint32_t>(v) >= 32768) {
            gcMessage("DEF error on line %d: maxabscliplevel option [%d] must be less than 32768\n", line, v);
            return GC_EXIT_RANGE;
        }
        s.maxAbsClipLevel = v;
        return 0;
    }
    if (keyIs(key, "MINABSREFLEVEL")) {
        if (value == nullptr)
            return fail(GC_EXIT_MISSING, "DEF error on line %d:  No value specified for minabsreflevel option.\n",
                        line);
        int32_t v = numberOf(*value);
        if (v < 0) {
            gcMessage("DEF error on line %d: minabsreflevel option [%d] must be greater than 0\n", line, v);
            return GC_EXIT_RANGE;
        }
        s.minAbsRefLevel = v;
        return 0;
    }
    // VAR_PCT_100THS
    if (value == nullptr)
        return fail(GC_EXIT_MISSING, "DEF error on line %d:  No value specified for VAR_PCT_100THS.\n", line);
    // Reached by elimination: a key that matched none of the comparisons above lands here, so a
    // new key sent to this function needs its own branch before this point.
    int32_t v = numberOf(*value);
    if (static_cast<uint32_t>(v) > 9999) {
        gcMessage("DEF error on line %d:  VAR_PCT_100THS value [%d] must be greater than -1 and less than 9999\n", line,
                  v);
        return GC_EXIT_RANGE;
    }
    s.varPct100ths = v;
    return 0;
}

}  // namespace

int gcParseDefLine(GcSettings& s, const std::string& line, int n) {
    std::vector<std::string> tokens = tokensOf(line);
    // Blank lines and comments count as success. A '#' starts a comment only as the first
    // character of the first token; after a key it is read as part of the value.
    if (tokens.empty() || tokens[0][0] == '#') return 0;
    const std::string& key = tokens[0];
    // Null tells the helpers that the key stood alone. The pointer refers to the local token list,
    // so it is valid only during this call and the helpers copy the string. Tokens after the
    // second are ignored.
    const std::string* value = tokens.size() > 1 ? &tokens[1] : nullptr;
    if (keyIs(key, "PCMOUTPUTNAME"))
        return storeName(s.pcmOutputName, s.havePcmOutputName, value, n,
                         "DEF file error on line %d:  Gain Characteristic PCM file name already specified.\n",
                         "DEF error on line %d:  No file name specified for GAINCHAR option.\n");
    if (keyIs(key, "GAINDATA"))
        return storeName(s.gainData, s.haveGainData, value, n,
                         "DEF file error on line %d:  Gain encoded file name already specified.\n",
                         "DEF error on line %d:  No file name specified for GAINDATA option.\n");
    if (keyIs(key, "GAINSTEP")) {
        // Without a value the step keeps what it had. Its range is left to gcCheckDef, as it
        // depends on both gain limits, which may still follow.
        if (value) s.gainStep = numberOf(*value);
        return 0;
    }
    if (keyIs(key, "GAINTIME")) {
        if (s.haveGainTime)
            return fail(GC_EXIT_MISSING, "DEF file error on line %d:  Gain Time parameter already specified.\n", n);
        if (value == nullptr)
            return fail(GC_EXIT_MISSING, "DEF error on line %d:  No value specified for GAINTIME parameter.\n", n);
        s.gainTime = numberOf(*value);
        s.haveGainTime = true;
        return 0;
    }
    if (keyIs(key, "LOG")) {
        int rc = storeName(s.log, s.haveLog, value, n, "INI file error on line %d:  Log file name already specified.\n",
                           "DEF error on line %d:  No file name specified for LOG option.\n");
        // If OUTPUTDIR has not been read yet, the directory passed here is still empty; the
        // OUTPUTDIR branch then calls gcSetLog again with the final one. Both calls are needed for
        // the two keys to work in either order.
        if (rc == 0) gcSetLog(s.outputDir, s.log);
        return rc;
    }
    if (keyIs(key, "OUTPUTDIR")) {
        if (value == nullptr)
            return fail(GC_EXIT_MISSING, "DEF error on line %d:  No value specified for output directory option.\n", n);
        s.outputDir = *value;
        s.haveOutputDir = true;
        if (s.haveLog) gcSetLog(s.outputDir, s.log);
        return 0;
    }
    if (keyIs(key, "OUTPUTNAME")) return storeOutputName(s, value, n);
    if (keyIs(key, "CODEC_ID")) return storeId(s.codecId, s.haveCodecId, value, n, "CODEC ID");
    if (keyIs(key, "MIC_ID")) return storeId(s.micId, s.haveMicId, value, n, "MIC ID");
    if (keyIs(key, "MAXGAIN") || keyIs(key, "MINGAIN")) return storeGains(s, key, value, n);
    if (keyIs(key, "USERVALUE")) {
        if (value == nullptr)
            return fail(GC_EXIT_MISSING, "DEF error on line %d:  No value specified for User Value option.\n", n);
        s.userValue = numberOf(*value);
        s.haveUserValue = true;
        return 0;
    }
    if (keyIs(key, "HYSTERESIS_THRESHOLD") || keyIs(key, "MAXABSCLIPLEVEL") || keyIs(key, "MINABSREFLEVEL") ||
        keyIs(key, "VAR_PCT_100THS"))
        return storeLevels(s, key, value, n);
    gcMessage("ERROR Unknown option on line %d [%s].\n", n, key.c_str());
    return GC_EXIT_KEY;
}

int gcParseDef(GcSettings& s, const std::string& text) {
    size_t at = 0;
    int line = 0;
    while (at < text.size()) {
        // As a 256-byte line buffer reads: up to 255 characters or through
        // the line feed; the rest of a longer line is the next line.
        size_t end = text.find('\n', at);
        size_t take = end == std::string::npos ? text.size() - at : end - at + 1;
        // The piece is never empty, so the loop always advances. A line of 300 characters plus its
        // line feed is parsed as pieces of 255 and 46, each with its own number, so messages after
        // it count pieces and not lines of the file.
        take = std::min(take, kLineMax);
        int rc = gcParseDefLine(s, text.substr(at, take), ++line);
        if (rc != 0) return rc;
        at += take;
    }
    return 0;
}

int gcCheckDef(const GcSettings& s) {
    bool stepBad = false;
    // The step must also be at least 1, else the sweep never turns.
    if (s.gainStep < 1) {
        gcMessage("DEF error:  GainStep must be at least 1: step=%d\n", s.gainStep);
        stepBad = true;
    } else if (s.maxGain - s.gainStep < s.minGain) {
        // With limits 10 and 7, a step of 3 passes (10 - 3 = 7) and 4 fails (6 is below 7), so at
        // least one downward step fits. The step is positive here and the maximum at most 100, so
        // the subtraction cannot overflow.
        gcMessage("DEF error:  GainStep larger than (maxgain - mingain): max=%d, min=%d, step=%d\n", s.maxGain,
                  s.minGain, s.gainStep);
        stepBad = true;
    }
    // The have flags decide, not the values: a gain limit or threshold left at its default looks
    // the same as one that was given.
    const struct {
        bool have;
        const char* key;
    } required[] = {{s.haveOutputName, "OUTPUTNAME"},
                    {s.haveOutputDir, "OUTPUTDIR"},
                    {s.haveCodecId, "CODEC_ID"},
                    {s.haveMicId, "MIC_ID"},
                    {s.haveMaxGain, "MAXGAIN"},
                    {s.haveMinGain, "MINGAIN"},
                    {s.haveHysteresis, "HYSTERESIS_THRESHOLD"},
                    {s.haveUserValue, "USERVALUE"}};
    bool missing = false;
    // Runs through the whole table without stopping, so that one run names every missing key.
    for (const auto& r : required) {
        if (r.have) continue;
        missing = true;
        if (std::strcmp(r.key, "OUTPUTDIR") == 0)
            gcMessage(
                "DEF error:  Missing required parameter: [%s]\n (Hint: use \"outputdir = .\" for current "
                "directory)\n",
                r.key);
        else
            gcMessage("DEF error:  Missing required parameter: [%s]\n", r.key);
    }
    return missing ? GC_EXIT_MISSING : stepBad ? GC_EXIT_RANGE : 0;
}

}  // namespace gainprof
