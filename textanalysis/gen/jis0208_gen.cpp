// Writes the JIS X 0208 Shift-JIS <-> UTF-16 pair list of the dictionary
// module (textanalysis/jis0208pairs.inc) from the host's iconv converters.
//
// The repertoire is what EUC-JP decodes in rows 0x21..0x7E; the character of
// each code is the one CP932 gives for its Shift-JIS form, except for the
// pinned rows below, where the module follows the standard's own mapping.
// The half-width katakana 0xA1..0xDF are listed as single-byte codes.
//
// Usage: textanalysis_jis0208gen <output file>
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Pin {
    uint16_t sjis;
    uint16_t unicode;
};

// Rows where CP932 departs from JIS X 0208.
constexpr Pin kPinnedRows[] = {
    {0x815F, 0x005C}, {0x8160, 0x301C}, {0x8161, 0x2016}, {0x8191, 0x00A2}, {0x8192, 0x00A3}, {0x81CA, 0x00AC},
};

// Characters that also encode as an ASCII byte (one-way, UTF-16 to Shift-JIS).
constexpr Pin kExtraFromUnicode[] = {{0x5C, 0x00A5}, {0x7E, 0x203E}};

class Decoder {
public:
    explicit Decoder(const char* from) : cd_(iconv_open("UTF-16LE", from)) {}
    ~Decoder() {
        if (ok()) iconv_close(cd_);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The single UTF-16 unit the bytes decode to, if they decode to exactly one.
    std::optional<uint16_t> decode(const std::vector<unsigned char>& bytes) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::vector<char> in(bytes.begin(), bytes.end());
        char out[8] = {};
        char* inPtr = in.data();
        size_t inLeft = in.size();
        char* outPtr = out;
        size_t outLeft = sizeof out;
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
        if (inLeft != 0 || sizeof out - outLeft != 2) return std::nullopt;
        return static_cast<uint16_t>(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
    }

private:
    iconv_t cd_;
};

uint16_t jisPairToShiftJis(unsigned r, unsigned c) {
    const unsigned lead = ((r + 1) >> 1) + (r < 0x5F ? 0x70 : 0xB0);
    const unsigned trail = c + ((r & 1) == 0 ? 0x7E : (c < 0x60 ? 0x1F : 0x20));
    return static_cast<uint16_t>((lead << 8) | trail);
}

bool buildPairs(std::map<uint16_t, uint16_t>& pairs) {
    Decoder euc("EUC-JP");
    Decoder cp932("CP932");
    if (!euc.ok() || !cp932.ok()) {
        std::fprintf(stderr, "textanalysis_jis0208gen: iconv lacks EUC-JP or CP932\n");
        return false;
    }
    for (unsigned r = 0x21; r <= 0x7E; ++r) {
        for (unsigned c = 0x21; c <= 0x7E; ++c) {
            const auto jis = euc.decode({static_cast<unsigned char>(r | 0x80), static_cast<unsigned char>(c | 0x80)});
            if (!jis) continue;
            const uint16_t sjis = jisPairToShiftJis(r, c);
            const auto vendor =
                cp932.decode({static_cast<unsigned char>(sjis >> 8), static_cast<unsigned char>(sjis & 0xFF)});
            pairs[sjis] = vendor ? *vendor : *jis;
        }
    }
    for (unsigned b = 0xA1; b <= 0xDF; ++b) {
        const auto kana = cp932.decode({static_cast<unsigned char>(b)});
        if (!kana) {
            std::fprintf(stderr, "textanalysis_jis0208gen: CP932 does not decode 0x%02X\n", b);
            return false;
        }
        pairs[static_cast<uint16_t>(b)] = *kana;
    }
    for (const Pin& pin : kPinnedRows) pairs[pin.sjis] = pin.unicode;
    return true;
}

// Every character must come from one code only, or the reverse tables would be ambiguous.
bool checkUnique(const std::map<uint16_t, uint16_t>& pairs) {
    std::map<uint16_t, uint16_t> seen;
    for (const auto& [sjis, unicode] : pairs) {
        const auto [it, fresh] = seen.emplace(unicode, sjis);
        if (!fresh) {
            std::fprintf(stderr, "textanalysis_jis0208gen: U+%04X from both 0x%04X and 0x%04X\n", unicode, it->second,
                         sjis);
            return false;
        }
    }
    return true;
}

std::string formatList(const char* name, const std::vector<Pin>& list) {
    std::string text = "inline constexpr JisPair " + std::string(name) + "[] = {\n";
    char cell[32];
    for (size_t i = 0; i < list.size(); ++i) {
        std::snprintf(cell, sizeof cell, "%s{0x%04X, 0x%04X},", i % 6 == 0 ? "    " : " ", list[i].sjis,
                      list[i].unicode);
        text += cell;
        if (i % 6 == 5 || i + 1 == list.size()) text += "\n";
    }
    text += "};\n";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: textanalysis_jis0208gen <output file>\n");
        return 2;
    }
    std::map<uint16_t, uint16_t> pairs;
    if (!buildPairs(pairs) || !checkUnique(pairs)) return 1;
    std::vector<Pin> both;
    for (const auto& [sjis, unicode] : pairs) both.push_back({sjis, unicode});
    const std::vector<Pin> extra(std::begin(kExtraFromUnicode), std::end(kExtraFromUnicode));

    std::string text =
        "// Generated by textanalysis/gen/jis0208_gen.cpp; do not edit.\n"
        "// Included by textanalysis/jis0208pairs.h inside namespace dic.\n\n";
    text += formatList("kJis0208Pairs", both);
    text += "\n";
    text += formatList("kFromUnicodeExtra", extra);

    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "textanalysis_jis0208gen: cannot open %s\n", argv[1]);
        return 1;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "textanalysis_jis0208gen: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%zu pairs\n", both.size());
    return 0;
}
