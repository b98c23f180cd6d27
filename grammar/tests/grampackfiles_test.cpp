// The driver's pieces that need no recogniser data: the vocabulary set
// container byte by byte in both orders, image file names, failed writes,
// the missing-baseforms list, include names and the value parsers.
#include <cstring>

#include "grammar/grammarjobs.h"
#include "grammar/grampack.h"
#include "grammar/src/support/compilercodes.h"
#include "grammar/tests/grampack_harness.h"
#include "toolkit/defsettings.h"
#include "toolkit/toollog.h"
#include "syslayer/byteorder.h"

using tk::DefSettings;

namespace grammar {

using namespace gptest;

namespace {

// An image with a text header of 100 bytes ("100 ..."), 1000 bytes in all.
Bytes fakeImage() {
    Bytes image(1000);
    // The pattern repeats only after 256 bytes, so a block copied from or to a slightly wrong
    // offset does not compare equal.
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7);
    const char header[] = "100 FSG T1 3.3 LE out/vocab.LE";
    // The copy includes the terminating zero. The rest of the 100 header bytes keep the pattern,
    // which lets the tests check that the header is copied in full.
    std::memcpy(image.data(), header, sizeof header);
    return image;
}

// The parameter is the byte order: true for big-endian.
class GrampackSetFile : public ::testing::TestWithParam<bool> {};

TEST_P(GrampackSetFile, ContainerLayout) {
    const bool bigEndian = GetParam();
    const std::string path = tempDir() + "/vocab.set";
    const Bytes image = fakeImage();
    Bytes container(200);
    for (size_t i = 0; i < container.size(); ++i) container[i] = uint8_t(255 - i);
    // The container size comes before the image size. The writer puts eight bytes, a tag and a
    // count, between the header and the rest of the image, then appends the container: 100 + 8 +
    // 900 + 200 = 1208.
    ASSERT_EQ(grampackWriteSetFile(bigEndian, 200, 1000, path, image.data(), container.data()), 0);
    const Bytes out = readBytes(path);
    ASSERT_EQ(out.size(), 1208u);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 100, out.begin()));
    EXPECT_EQ(std::string(out.begin() + 100, out.begin() + 104), bigEndian ? "STES" : "SETS");
    // The count leaves out the text header alone: 1208 - 100 = 1108. It is the tag and this count
    // that follow the byte order.
    EXPECT_EQ(bigEndian ? endian::read32be(out, 104) : endian::read32le(out, 104), 1108u);
    // Image and container are copied unchanged in both orders, so the caller has to pass data that
    // is already in the wanted byte order.
    EXPECT_TRUE(std::equal(image.begin() + 100, image.end(), out.begin() + 108));
    EXPECT_TRUE(std::equal(container.begin(), container.end(), out.begin() + 1008));
}

TEST_P(GrampackSetFile, EmptyContainerStillCountedAsZero) {
    const std::string path = tempDir() + "/vocab.set";
    const Bytes image = fakeImage();
    // A null container is allowed with size 0. The eight framing bytes are still written, so the
    // count is 8 + 900 = 908.
    ASSERT_EQ(grampackWriteSetFile(GetParam(), 0, 1000, path, image.data(), nullptr), 0);
    const Bytes out = readBytes(path);
    ASSERT_EQ(out.size(), 1008u);
    EXPECT_EQ(GetParam() ? endian::read32be(out, 104) : endian::read32le(out, 104), 908u);
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, GrampackSetFile, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Gives the two instances readable names in the test output in place
                             // of 0 and 1.
                             return info.param ? "BigEndian" : "LittleEndian";
                         });

TEST(GrampackSetFileFailures, ReportedWithTheirCodes) {
    const Bytes image = fakeImage();
    Bytes noHeader = image;
    // Without a digit in front the header length is 0, and there is no place to insert the set's
    // tag.
    noHeader[0] = 'x';
    const std::string dir = tempDir();
    struct {
        const char* what;
        std::string path;
        const Bytes* image;
        uint32_t size;
        // Code 11 is for an image whose header cannot be used, 10 for a file that cannot be opened
        // and 20 for data that is lost while writing.
        int code;
    } cases[] = {
        {"no text header", dir + "/a.set", &noHeader, 1000, 11},
        {"header longer than the image", dir + "/b.set", &image, 50, 11},
        {"directory missing", dir + "/none/c.set", &image, 1000, 10},
        // The device takes no data: the loss shows only at flush or close.
        {"device full", "/dev/full", &image, 1000, 20},
    };
    for (const auto& c : cases)
        EXPECT_EQ(grampackWriteSetFile(false, 0, c.size, c.path, c.image->data(), nullptr), c.code) << c.what;
}

TEST(GrampackWriteFile, FailuresAreNotSuccess) {
    const std::string dir = tempDir();
    const char data[] = "image";
    EXPECT_EQ(grampackWriteFile(dir + "/ok.FSG", data, 5), 0);
    EXPECT_EQ(readText(dir + "/ok.FSG"), "image");
    EXPECT_EQ(grampackWriteFile(dir + "/none/x.FSG", data, 5), 10);
    // Opening this device succeeds and writing to it fails, so the code is 20 and not the 10 of
    // the missing directory above. Five bytes fit in a stream buffer, so a writer that ignored the
    // result of flush or close would report success.
    EXPECT_EQ(grampackWriteFile("/dev/full", data, 5), 20);
}

TEST(GrampackTextHeaderLength, LeadingDecimalNumber) {
    // The size limits the reading, not a terminator: "123" with size 2 gives 12. A leading zero
    // does not mean octal, so "044" is 44.
    const struct {
        const char* text;
        uint32_t size;
        uint32_t length;
    } cases[] = {{"044 FSG", 7, 44}, {"100", 3, 100}, {"x44", 3, 0}, {"", 0, 0}, {"123", 2, 12}};
    for (const auto& c : cases) EXPECT_EQ(grampackTextHeaderLength(c.text, c.size), c.length) << c.text;
    EXPECT_EQ(grampackTextHeaderLength(nullptr, 10), 0u);
}

// Image names come from the set's directory and the item's file name.
class GrampackImagePath : public ::testing::Test {
protected:
    // The global state gets a plain pointer while settings_ owns the object, so the fixture has to
    // outlive each use of the state.
    void useSetName(const char* name) {
        settings_ = std::make_unique<DefSettings>(nullptr);
        const std::string text = std::string("set:\nname = ") + name + "\n";
        ASSERT_EQ(settings_->parseText(text.c_str(), text.size(), true, false), 0);
        grampackState().settings = settings_.get();
    }
    // Runs before the fixture's members are destroyed, so the global state does not keep a pointer
    // to freed settings.
    void TearDown() override { grampackState().settings = nullptr; }
    std::unique_ptr<DefSettings> settings_;
};

TEST_F(GrampackImagePath, DirectoryOfTheSetAndNameOfTheItem) {
    // The path is the set name up to its last slash or backslash, then the item's name without its
    // directories, then the extension. For a grammar item the last extension is cut first:
    // 267.a.b.bnf gives 267.a.b. Cutting 267.v2_main in the same way would lose the rule name,
    // hence the flag.
    const struct {
        const char* set;
        const char* item;
        bool grammarItem;
        const char* path;
    } cases[] = {
        {"out\\vocab", "gram\\267test.bnf", true, "out\\267test.FSG"},
        {"out/vocab", "267test.bnf", true, "out/267test.FSG"},
        {"vocab", "267test.bnf", true, "267test.FSG"},
        {"a/b\\vocab", "x/y/267.a.b.bnf", true, "a/b\\267.a.b.FSG"},
        // Start-rule texts have no extension to cut.
        {"out/vocab", "267.v2_main", false, "out/267.v2_main.FSG"},
        {"out/vocab", "gram/267test_city.big", false, "out/267test_city.big.FSG"},
        {"out/vocab", "267noext", true, "out/267noext.FSG"},
    };
    for (const auto& c : cases) {
        useSetName(c.set);
        std::string path;
        ASSERT_EQ(grampackImagePath(c.item, ".FSG", c.grammarItem, &path), 0);
        EXPECT_EQ(path, c.path) << c.set << " " << c.item;
    }
}

TEST(GrampackJoinList, CommasBetweenNonEmptyStrings) {
    // The list is a run of zero-terminated strings that an empty string ends. The first argument
    // tells whether its characters are one or two bytes wide; the result is UTF-16 either way.
    const char narrow[] = "a\0b\0\0";
    EXPECT_EQ(grampackJoinList(0, narrow), u"a,b");
    const char single[] = "word\0\0";
    EXPECT_EQ(grampackJoinList(0, single), u"word");
    const char empty[] = "\0\0";
    EXPECT_EQ(grampackJoinList(0, empty), u"");
    const char16_t wide[] = u"ab\0c\0\0";
    EXPECT_EQ(grampackJoinList(1, wide), u"ab,c");
    EXPECT_EQ(grampackJoinList(0, nullptr), u"");
}

TEST(GrampackIncludeList, NamesAddedOncePerRunWhateverTheirCase) {
    IncludeList list;
    EXPECT_EQ(list.addName("common.bnf"), 0);
    EXPECT_EQ(list.addName("COMMON.BNF"), GP_ALREADY_LISTED);
    EXPECT_EQ(list.addName("other.bnf"), 0);
    // Asked again after another name was added, so the list has to remember more than its latest
    // entry.
    EXPECT_EQ(list.addName("common.bnf"), GP_ALREADY_LISTED);
}

TEST(GrampackGrammarFormats, ByExtension) {
    // Extensions match in any case. An unknown one gives -1, which grammarIncludeKindOf accepts
    // and returns as -1 again. Network text has a format but no include kind.
    const struct {
        const char* extension;
        int format;
        int include;
    } cases[] = {{".bnf", SRC_BNF, SRC_BNF_INCLUDE},
                 {".JSGF", SRC_JSGF, SRC_JSGF_INCLUDE},
                 {".abnf", SRC_ABNF, SRC_ABNF_INCLUDE},
                 {".Gram", SRC_ABNF, SRC_ABNF_INCLUDE},
                 {".xml", SRC_XML, SRC_XML_INCLUDE},
                 {".grxml", SRC_XML, SRC_XML_INCLUDE},
                 {".fsm", SRC_FSM_NETWORK, -1},
                 {".txt", -1, -1},
                 {"", -1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(grammarFormatOf(c.extension), c.format) << c.extension;
        EXPECT_EQ(grammarIncludeKindOf(c.format), c.include) << c.extension;
    }
}

TEST(GrampackParseValues, CrossWordPenaltyAndWeights) {
    toolSetVerbosity(0);  // the warnings are checked with the program
    // Numbers from 0 to 100000 are valid, and the two keywords use negative values outside that
    // range. Reading stops at the first character that is no digit, so "0abc" is a valid 0 while
    // "abc" has no digits and is refused.
    const struct {
        const char* text;
        bool valid;
        int value;
    } penalties[] = {{"constrained", true, -2},
                     {"Constrained", true, -2},
                     {"UNCONSTRAINED", true, -3},
                     {"0", true, 0},
                     {"0abc", true, 0},
                     {"100000", true, 100000},
                     {"500", true, 500},
                     {"100001", false, 100001},
                     {"-1", false, -1},
                     {"abc", false, 0},
                     {"", false, 0}};
    for (const auto& p : penalties) {
        // The start value occurs in no row, so the check also shows that the value is written when
        // the text is refused: 100001 is returned along with false.
        int value = 12345;
        EXPECT_EQ(grampackParseCwp(p.text, &value), p.valid) << p.text;
        EXPECT_EQ(value, p.value) << p.text;
    }
    const struct {
        const char* text;
        bool valid;
        int mode;
    } weights[] = {{"uniform", true, 3}, {"NonUniform", true, 1}, {"even", false, -7}};
    for (const auto& w : weights) {
        // Here the opposite holds: a refused text leaves the caller's mode as it was.
        int mode = -7;
        EXPECT_EQ(grampackParseWeights(w.text, &mode), w.valid) << w.text;
        EXPECT_EQ(mode, w.mode) << w.text;
    }
    // The verbosity is shared by the whole test program, so it has to be put back for the tests
    // that follow.
    toolSetVerbosity(TOOL_DEFAULT_VERBOSITY);
}

TEST(GrampackLanguageCodes, ByFirstLetter) {
    // The letter is a key of its own and need not begin the code: q gives fr_ca and k gives en_gb.
    // Capitals and unknown letters give null, so callers have to check the result.
    const struct {
        char letter;
        const char* code;
    } cases[] = {{'e', "en_us"}, {'j', "ja_jp"}, {'k', "en_gb"}, {'r', "ko_kr"}, {'t', "zh_tw"},
                 {'b', "pt_br"}, {'q', "fr_ca"}, {'g', nullptr}, {'E', nullptr}};
    for (const auto& c : cases) {
        const char* code = grampackLanguageCode(c.letter);
        if (c.code == nullptr)
            EXPECT_EQ(code, nullptr) << c.letter;
        else
            EXPECT_STREQ(code, c.code) << c.letter;
    }
}

}  // namespace

}  // namespace grammar
