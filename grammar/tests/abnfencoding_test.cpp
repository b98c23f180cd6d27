/*
 * Tests how ABNF grammar text in various encodings is recognised and turned into UTF-16, from the
 * code page tables up to the whole compiler. The tables are compared with iconv, then detection
 * and conversion are run on short byte strings, and finally converted text goes through the parser
 * and through addSource, where the resulting terminals are read back. The later tests switch the
 * global string mode to 1 for wide strings and set it back to 0 at their end.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <string>

#include "grammar/src/compiler/cfgi.h"
#include "grammar/src/compiler/compilerimp.h"
#include "grammar/src/frontends/abnfcodepages.h"
#include "grammar/src/frontends/abnfencoding.h"
#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/tests/support/logtables.h"
#include "syslayer/byteorder.h"

namespace grammar {

namespace {

// What iconv makes of one byte; 0xFFFF when it refuses it.
uint16_t iconvUnit(const char* page, unsigned byte) {
    // Naming the little-endian form keeps iconv from writing a byte order mark, and lets read16le
    // decode the result on a host of either byte order.
    iconv_t cd = iconv_open("UTF-16LE", page);
    // An unknown page gives 0 and not 0xFFFF, so a missing converter shows up as mismatches and is
    // not taken for undefined bytes.
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    char in[1] = {char(byte)};
    unsigned char out[8] = {};
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 1, ol = sizeof out;
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // ol is the space left of 8 bytes, so one UTF-16 unit leaves 6 and the difference is 2. A byte
    // that yields nothing or more than one unit counts as refused.
    if (r == size_t(-1) || sizeof out - ol != 2) return 0xFFFF;
    return endian::read16le(out);
}

TEST(AbnfEncodingTest, GeneratedTablesMatchIconv) {
    struct Page {
        const char* name;
        const uint16_t* table;
        int undefined;  // bytes the code page leaves undefined
    } pages[] = {{"WINDOWS-1250", kAbnfCp1250, 5}, {"WINDOWS-1252", kAbnfCp1252, 5}, {"WINDOWS-1253", kAbnfCp1253, 17}};
    // The loop below covers 0x80 to 0xFF, which is 128 entries; the table index is the byte less
    // 0x80.
    static_assert(kAbnfCodePageUnits == 128);
    for (const Page& p : pages) {
        int undefined = 0;
        for (unsigned b = 0x80; b <= 0xFF; ++b) {
            EXPECT_EQ(p.table[b - 0x80], iconvUnit(p.name, b)) << p.name << " byte " << b;
            undefined += p.table[b - 0x80] == 0xFFFF;
        }
        // Counting the 0xFFFF entries checks the tables against a fixed number as well as against
        // iconv's verdict.
        EXPECT_EQ(undefined, p.undefined) << p.name;
    }
    // Three fixed points that do not depend on iconv: S with caron, the euro sign and capital
    // alpha.
    EXPECT_EQ(kAbnfCp1250[0x8A - 0x80], 0x0160);
    EXPECT_EQ(kAbnfCp1252[0x80 - 0x80], 0x20AC);
    EXPECT_EQ(kAbnfCp1253[0xC1 - 0x80], 0x0391);
}

// Widens ASCII by pairing each character with a zero byte: "a" becomes 61 00 in little-endian
// order and 00 61 in big-endian order. The zeros are appended as single characters, because a C
// string would end at them.
std::string utf16(const std::string& ascii, bool bigEndian, bool mark) {
    std::string out;
    if (mark) out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

// The byte pattern outranks the encoding named in the header: two-byte text that names ISO-8859-1
// is still Utf16. A page name counts in the three spellings windows, Windows and WINDOWS; wINDOWS,
// or a header without its ";", falls back to Bytes. A lone 0xFF is too short to be a mark.
TEST(AbnfEncodingTest, StartOfTextTellsTheEncoding) {
    struct Case {
        std::string text;
        AbnfEncoding encoding;
    } cases[] = {
        {"\xEF\xBB\xBF#ABNF 1.0 UTF-8;\n", AbnfEncoding::Utf8},
        {"\xEF\xBB\xBF#ABNF 1.0;\n", AbnfEncoding::Utf8},
        {"#ABNF 1.0 UTF-8;\n", AbnfEncoding::Utf8},
        {utf16("#ABNF 1.0;", false, true), AbnfEncoding::Utf16},
        {utf16("#ABNF 1.0 UTF-16LE;", false, true), AbnfEncoding::Utf16},
        {utf16("#ABNF 1.0 ISO-8859-1;", false, false), AbnfEncoding::Utf16},
        {utf16("#ABNF 1.0;", true, true), AbnfEncoding::Utf16Swapped},
        {utf16("#ABNF 1.0 UTF-16;", true, true), AbnfEncoding::Utf16Swapped},
        {utf16("#ABNF 1.0;", true, false), AbnfEncoding::Utf16Swapped},
        {"#ABNF 1.0 windows-1250;\n", AbnfEncoding::Cp1250},
        {"#ABNF 1.0 Windows-1250;\n", AbnfEncoding::Cp1250},
        {"#ABNF 1.0 WINDOWS-1253;\n", AbnfEncoding::Cp1253},
        {"#ABNF 1.0 windows-1252;\n", AbnfEncoding::Cp1252},
        {"#ABNF 1.0 wINDOWS-1252;\n", AbnfEncoding::Bytes},
        {"#ABNF 1.0 windows-1250\n", AbnfEncoding::Bytes},
        {"#ABNF 1.0 ISO-8859-1;\n", AbnfEncoding::Bytes},
        {"#ABNF 1.0;\n", AbnfEncoding::Bytes},
        {"", AbnfEncoding::Bytes},
        {"\xFF", AbnfEncoding::Bytes},
    };
    for (const Case& c : cases)
        EXPECT_EQ(abnfDetectEncoding(c.text.data(), uint32_t(c.text.size())), c.encoding) << c.text;
}

// Copies the bytes, so the buffer needs no particular alignment, and rounds down to whole units: 5
// bytes give 2 units. The units are read in the host's byte order.
std::u16string unitsOf(const void* buffer, uint32_t bytes) {
    std::u16string out(bytes / 2, u'\0');
    std::memcpy(out.data(), buffer, bytes / 2 * 2);
    return out;
}

// In the single-byte pages one byte becomes one unit, so the output is twice as long as the input.
// A byte the page leaves undefined comes out as U+FFFF and does not make the conversion fail, as
// the 0x81 case shows.
TEST(AbnfEncodingTest, ConversionsGiveUtf16Units) {
    struct Case {
        std::string text;
        std::u16string tail;  // the units after the header line
    } cases[] = {
        {"#ABNF 1.0 windows-1250;\n\x8A\xB9", u"\u0160\u0105"},
        {"#ABNF 1.0 windows-1253;\n\xE1\xE2\xC1", u"\u03B1\u03B2\u0391"},
        // 1252: only 0x80 to 0x9F go through the table.
        {"#ABNF 1.0 windows-1252;\n\x80\x9F\xE9", u"\u20AC\u0178\u00E9"},
        {"#ABNF 1.0 windows-1252;\n\x81", u"\uFFFF"},
        {"#ABNF 1.0 ISO-8859-1;\n\x80\xE9", u"\u0080\u00E9"},
    };
    for (const Case& c : cases) {
        void* out = nullptr;
        uint32_t bytes = 0;
        ASSERT_EQ(abnfConvertToUtf16(c.text.data(), uint32_t(c.text.size()), &out, &bytes), 0) << c.text;
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(bytes, c.text.size() * 2);
        const std::u16string units = unitsOf(out, bytes);
        // Comparing from the end leaves the header out: with two units in tail, the last two units
        // of the text are taken.
        EXPECT_EQ(units.substr(units.size() - c.tail.size()), c.tail) << c.text;
        EXPECT_EQ(units[0], u'#');
        // The terminating zero unit lies beyond the reported size, so bytes does not include it.
        EXPECT_EQ(static_cast<const char*>(out)[bytes], 0);  // terminated
        EXPECT_EQ(static_cast<const char*>(out)[bytes + 1], 0);
        grammarFree(out);
    }

    // Big-endian text is swapped into a new buffer of equal size, and its mark stays in the output
    // as U+FEFF.
    const std::string big = utf16("#ABNF 1.0;\n$a = b;", true, true);
    const std::string before = big;
    void* out = nullptr;
    uint32_t bytes = 0;
    ASSERT_EQ(abnfConvertToUtf16(big.data(), uint32_t(big.size()), &out, &bytes), 0);
    ASSERT_EQ(bytes, big.size());
    EXPECT_EQ(unitsOf(out, bytes), u"\uFEFF#ABNF 1.0;\n$a = b;");
    EXPECT_EQ(big, before);  // the caller's text is left alone
    grammarFree(out);

    const std::string little = utf16("#ABNF 1.0;\n", false, true);
    // Little-endian text needs no conversion, so success comes with a null buffer. out still holds
    // the pointer freed above, which shows that the call itself clears it.
    EXPECT_EQ(abnfConvertToUtf16(little.data(), uint32_t(little.size()), &out, &bytes), 0);
    EXPECT_EQ(out, nullptr);
    const std::string utf8 = "#ABNF 1.0 UTF-8;\n$a = b;";
    // UTF-8 is refused here with its own code, and again no buffer is handed out.
    EXPECT_EQ(abnfConvertToUtf16(utf8.data(), uint32_t(utf8.size()), &out, &bytes), CMP_INCOMPATIBLE_CODING);
    EXPECT_EQ(out, nullptr);
}

TEST(AbnfEncodingTest, ConvertedTextParsesInUtf16Mode) {
    installFormulaLogTables();
    const std::string text = "#ABNF 1.0 windows-1253;\nlanguage el;\n$a = \xE1\xE2 \"\xE3 \xE4\";";
    void* out = nullptr;
    uint32_t bytes = 0;
    ASSERT_EQ(abnfConvertToUtf16(text.data(), uint32_t(text.size()), &out, &bytes), 0);
    // The mode has to be set before the first SString::fromMode call, which takes a wide string
    // here.
    compilerSetStringMode(1);
    {
        const std::u16string name = u"g";
        CfgGrammarBuild g(SString::fromMode(name.c_str()), FORMAT_ABNF, nullptr);
        // The grammar and its source both point into the converted buffer, so it is freed after
        // this block, when they are gone.
        g.text = out;
        g.textLength = bytes;
        CfgSource* s = g.findOrAddSource(g.sourceName, SString(), -1, -1);
        s->loaded = true;
        s->text = out;
        s->textLength = bytes;
        g.currentSource = s;
        std::unique_ptr<ParserBase> parser;
        int code = FORMAT_ABNF;
        ASSERT_EQ(createGrammarParser(&parser, &code, 0, 1, &g, SString::fromMode(name.c_str()), s, nullptr), 0);
        EXPECT_EQ(parser->parse(), 0);
        const CfgItem* first = g.rules->alternatives->items;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(g.terminals.get(first->name))), u"\u03B1\u03B2");
        // The quoted words form one terminal with the space kept, while the bare word before them
        // is a terminal of its own.
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(g.terminals.get(nextOf(first)->name))), u"\u03B3 \u03B4");
        // The code page name from the header is kept although the text reaches the parser already
        // converted.
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(g.grammarStrings.get(g.codePage))), u"windows-1253");
    }
    compilerSetStringMode(0);
    grammarFree(out);
}

TEST(AbnfEncodingTest, CompilerReadsAbnfSourcesOfOtherEncodings) {
    installFormulaLogTables();
    compilerSetStringMode(1);
    {
        struct Case {
            std::string text;
            int result;
            std::u16string word;  // the first word of the rule
        } cases[] = {
            {"#ABNF 1.0 windows-1253;\n$a = \xE1\xE2;", 0, u"\u03B1\u03B2"},
            {"#ABNF 1.0 windows-1250;\n$a = \x8A;", 0, u"\u0160"},
            {"#ABNF 1.0;\n$a = \xE9t\xE9;", 0, u"\u00E9t\u00E9"},
            {utf16("#ABNF 1.0;\n$a = abc;", true, true), 0, u"abc"},
            {utf16("#ABNF 1.0;\n$a = abc;", false, true), 0, u"abc"},
            {"\xEF\xBB\xBF#ABNF 1.0;\n$a = b;", CMP_INCOMPATIBLE_CODING, u""},
            {"#ABNF 1.0 UTF-8;\n$a = b;", CMP_INCOMPATIBLE_CODING, u""},
        };
        for (const Case& c : cases) {
            // A compiler per case keeps the source "m" of one case out of the next.
            KruCompilerImp compiler(1, 0);
            const std::u16string name = u"m";
            EXPECT_EQ(compiler.addSource(SRC_ABNF, -1, name.c_str(), c.text.data(), uint32_t(c.text.size()), nullptr),
                      c.result)
                << c.text;
            // For the refused encodings the return code is the whole check.
            if (c.result != 0) continue;
            CompilerSource* s = compiler.findSource(-1, SString::fromMode(name.c_str()), -1, nullptr);
            ASSERT_NE(s, nullptr);
            ASSERT_NE(s->grammar, nullptr);
            const CfgGrammarBuild& g = *s->grammar;
            const CfgItem* first = g.rules->alternatives->items;
            ASSERT_NE(first, nullptr) << c.text;
            EXPECT_EQ(std::u16string(static_cast<const char16_t*>(g.terminals.get(first->name))), c.word) << c.text;
        }
    }
    {
        // An imported grammar is converted on its own.
        KruCompilerImp compiler(1, 0);
        const std::u16string name = u"m";
        const std::string main = utf16("#ABNF 1.0;\n$a = $<o.gram#r>;", false, true);
        ASSERT_EQ(compiler.addSource(SRC_ABNF, -1, name.c_str(), main.data(), uint32_t(main.size()), nullptr),
                  CMP_MISSING_INCLUDES);
        // The list holds two names with a zero after each; the zeros are added as single
        // characters, since a literal passed as a pointer would be cut at the first one.
        const std::u16string names = std::u16string(u"o.gram") + u'\0' + u"m" + u'\0';
        const CompilerSourceExtra extra{1, names.data()};
        const std::string imported = "#ABNF 1.0 windows-1252;\npublic $r = \x8A\xE9;";
        ASSERT_EQ(compiler.addSource(SRC_ABNF + 1, -1, u"o.gram", imported.data(), uint32_t(imported.size()), &extra),
                  0);
        CompilerSource* s = compiler.findSource(-1, SString::fromMode(name.c_str()), -1, nullptr);
        ASSERT_NE(s, nullptr);
        const CfgGrammarBuild& g = *s->grammar;
        // The first item of the main rule is the reference, and its rule pointer leads to the
        // imported $r. There 0x8A went through the 1252 table and 0xE9 kept its value.
        const CfgRule* r = g.rules->alternatives->items->rule;
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(g.terminals.get(r->alternatives->items->name))),
                  u"\u0160\u00E9");
    }
    compilerSetStringMode(0);
}

}  // namespace

}  // namespace grammar
