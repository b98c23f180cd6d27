/*
 * Checks the stream table, first as plain data and then through a running instance. The fixture
 * builds a ProgramInstance by hand around StreamTable, without an engine object, and brings the
 * runtime up in a fixed order before each test. Some tests compare table rows, field layouts, name
 * lists and feature arrays with literal expectations. Others insert a token from its key alone and
 * read the remaining fields back as text, which ties the feature tables and default records to
 * what the runtime produces. A deliberate change to the schema therefore has to be repeated in
 * these literals.
 */
#include "rules/japaneseschema.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "synth/runtime/multistream.h"
#include "synth/runtime/plxstate.h"
#include "synth/runtime/streamdump.h"
#include "synth/runtime/typedvalue.h"
#include "synth/runtime/valuenames.h"

using namespace jp;
using namespace plx;

namespace {

// The instance holds raw pointers to the three byte arrays, so they are members and live exactly
// as long as it does. With twelve entries each they have room for the ten streams.
struct JapaneseSchema : ::testing::Test {
    ProgramInstance pi{};
    uint8_t selected[12]{}, positions[12]{}, crossing[12]{};

    // The table, stream count and buffers are filled in before plxInitModules, and the streams are
    // reset last, once modules, control and interest exist. Success is 0 from plxInitModules but 1
    // from the three calls after it. A failed assertion here skips the test body, while TearDown
    // still runs.
    void SetUp() override {
        pi.streams = StreamTable;
        pi.streamCount = JP_STREAM_COUNT;
        pi.frameSize = 25;
        pi.selectedStreams = selected;
        pi.streamPositions = positions;
        pi.crossingFlags = crossing;
        pi.initStreamKeyOffsets = initStreamKeyOffsets;
        ASSERT_EQ(plxInitModules(&pi), 0);
        ASSERT_EQ(plxControlSetup(&pi), 1);
        ASSERT_EQ(plxCreateInterest(&pi), 1);
        ASSERT_EQ(plxResetStreamsAll(&pi, 1), 1);
    }
    // Releases in the reverse of the order of creation: the interest first, then the modules.
    void TearDown() override {
        plxFreeInterest(&pi);
        plxFreeModules(&pi);
    }

    // Finds fields by name, so the tests don't depend on a field's position within its stream.
    int field(int s, const char* name) {
        int f = plxFindField(&pi, s, name);
        EXPECT_GE(f, 0) << name;
        return f;
    }
    // Code of a value name, looked up the way text input does.
    int32_t code(int s, const char* fieldName, const char* text) {
        PlxFieldValue v{"", -1};
        EXPECT_EQ(plxFieldValueFromText(&pi, s, field(s, fieldName), text, &v), 1) << text;
        return v.value;
    }
    // A new token from a key value, as its field texts.
    std::string fields(int s, int32_t key, std::initializer_list<const char*> names) {
        // The token goes between the outermost sync nodes and is read back as the first element
        // after the first node. The inp cases call this repeatedly on one stream without a reset,
        // so the newest token has to be the one found there each time.
        void* a = pi.control->firstNode;
        void* b = pi.control->lastNode;
        int16_t k16 = static_cast<int16_t>(key);
        uint8_t k8 = static_cast<uint8_t>(key);
        // The operand must have the width of the stream's key: one byte for a symbol, two for a
        // short. The byte is unsigned because inp codes run up to 206, beyond a signed byte.
        PlxOperand value = plxKeyKind(&pi, s) == PLX_TAG_SYMBOL ? plxValueOperand(&k8, PLX_TAG_SYMBOL)
                                                                : plxValueOperand(&k16, PLX_TAG_SHORT);
        EXPECT_EQ(plxInsertTokenAt(&pi, s, a, b, value), 1);
        unsigned char* record = plxTokenRecord(plxNextElement(&pi, a, s));
        std::string text;
        // Joins the texts with single blanks in the order asked for, so class and voicing of the
        // phone a give "vow voic".
        for (const char* n : names) text += (text.empty() ? "" : " ") + plxFormatField(&pi, record, s, field(s, n));
        return text;
    }
};

TEST_F(JapaneseSchema, RowsDescribeTheTenStreams) {
    // Rows stand in stream number order, because the same index s selects both the expected row
    // and the StreamTable entry.
    struct Row {
        const char* name;
        int fields, size, text;
        char quote;
        int timeAxis;
        int16_t keyKind;
    } rows[] = {{"char_count", 3, 6, 0, '\'', 0, PLX_TAG_SHORT}, {"inp", 6, 6, 1, '|', 0, PLX_TAG_SYMBOL},
                {"phone", 12, 14, 1, '\'', 0, PLX_TAG_SYMBOL},   {"morph", 3, 3, 0, '\'', 0, PLX_TAG_SYMBOL},
                {"word", 11, 16, 0, '\'', 0, PLX_TAG_SHORT},     {"inton_phr", 7, 10, 0, '\'', 0, PLX_TAG_SHORT},
                {"klatt", 15, 32, 0, '\'', 0, PLX_TAG_SHORT},    {"syllable", 1, 2, 0, '\'', 0, PLX_TAG_SHORT},
                {"F0", 1, 2, 0, '\'', 0, PLX_TAG_SHORT},         {"Ms", 1, 2, 0, '\'', 1, PLX_TAG_SHORT}};
    for (int s = 0; s < JP_STREAM_COUNT; ++s) {
        const StreamDesc& d = StreamTable[s];
        EXPECT_STREQ(d.name, rows[s].name);
        EXPECT_EQ(d.fieldCount, rows[s].fields) << d.name;
        EXPECT_EQ(d.recordSize, rows[s].size) << d.name;
        EXPECT_EQ(d.textMode, rows[s].text) << d.name;
        EXPECT_EQ(d.openQuote, rows[s].quote) << d.name;
        EXPECT_EQ(d.closeQuote, rows[s].quote) << d.name;
        EXPECT_EQ(d.timeAxis, rows[s].timeAxis) << d.name;
        // Field 0 is the key of its stream, so its kind is the key kind.
        EXPECT_EQ(d.fields[0].kind, rows[s].keyKind) << d.name;
        EXPECT_EQ(d.initialToken, nullptr) << d.name;
        EXPECT_NE(d.defaultRecord, nullptr) << d.name;
        EXPECT_EQ(d.featureTable != nullptr, s == JP_INP || s == JP_PHONE) << d.name;
    }
    // One feature row has a byte per feature column. For inp, 4 columns plus the key and
    // afterslash account for its 6 fields.
    EXPECT_EQ(StreamTable[JP_INP].featureRowSize, 4);
    EXPECT_EQ(StreamTable[JP_INP].featureLength, 4);
    EXPECT_EQ(StreamTable[JP_PHONE].featureRowSize, 6);
    EXPECT_EQ(StreamTable[JP_PHONE].featureLength, 6);
}

// Every field lies inside its record, no two overlap, and accessors agree.
TEST_F(JapaneseSchema, FieldsTileTheirRecords) {
    for (int s = 0; s < JP_STREAM_COUNT; ++s) {
        const StreamDesc& d = StreamTable[s];
        // One entry per record byte, holding the index of the field that claimed it, or -1 while
        // it is free.
        std::vector<int> owner(static_cast<size_t>(d.recordSize), -1);
        std::vector<unsigned char> record(static_cast<size_t>(d.recordSize), 0);
        for (int f = 0; f < d.fieldCount; ++f) {
            const FieldDesc& fd = d.fields[f];
            int width = plxKindWidth(&pi, fd.kind);
            // The offset is measured from the pointer the getter returns for this buffer, so it
            // reflects the accessor itself. The two fatal checks below must come before owner is
            // indexed with it.
            auto offset = static_cast<unsigned char*>(d.getters[f](record.data())) - record.data();
            ASSERT_GE(offset, 0);
            ASSERT_LE(offset + width, d.recordSize) << d.name << "." << fd.name;
            for (int i = 0; i < width; ++i) {
                EXPECT_EQ(owner[static_cast<size_t>(offset + i)], -1) << d.name << "." << fd.name;
                owner[static_cast<size_t>(offset + i)] = f;
            }
            // The pattern differs from the zeroed record, so a setter that writes nothing is
            // noticed. Only as many bytes as the field is wide are compared.
            const unsigned char ones[4] = {0xA5, 0xA5, 0xA5, 0xA5};
            d.setters[f](record.data(), ones);
            EXPECT_EQ(std::memcmp(record.data() + offset, ones, static_cast<size_t>(width)), 0)
                << d.name << "." << fd.name;
            EXPECT_STREQ(fd.format, fd.kind == PLX_TAG_LONG ? "%ld" : "%d") << d.name << "." << fd.name;
            // The key flag belongs to the first field of each stream, and in inp to phon_form as
            // well.
            const bool keyFlag = f == 0 || (s == JP_INP && std::strcmp(fd.name, "phon_form") == 0);
            EXPECT_EQ(fd.key, keyFlag ? 1 : 0) << d.name << "." << fd.name;
            if (fd.kind == PLX_TAG_SYMBOL) {
                ASSERT_GT(fd.valueCount, 0);
                for (int v = 0; v < fd.valueCount; ++v)
                    EXPECT_NE(fd.valueNames[v], nullptr) << d.name << "." << fd.name;
            }
        }
        // Counts the claimed bytes to find holes, which the overlap check can't see. For word, 15
        // of 16 bytes must be claimed.
        int used = 0;
        for (int o : owner) used += o >= 0 ? 1 : 0;
        // word keeps one spare byte after annot.
        EXPECT_EQ(used, d.recordSize - (s == JP_WORD ? 1 : 0)) << d.name;
    }
}

TEST_F(JapaneseSchema, ValueNameLists) {
    const StreamDesc& inp = StreamTable[JP_INP];
    EXPECT_EQ(inp.fields[0].valueCount, 207);
    EXPECT_EQ(StreamTable[JP_PHONE].fields[0].valueCount, 26);
    EXPECT_EQ(StreamTable[JP_WORD].fields[field(JP_WORD, "category")].valueCount, 25);
    EXPECT_EQ(StreamTable[JP_WORD].fields[field(JP_WORD, "subcat")].valueCount, 46);
    EXPECT_STREQ(StreamTable[JP_WORD].fields[field(JP_WORD, "subcat")].valueNames[45], "letname");
    struct Name {
        int code;
        const char* text;
    } names[] = {{0, "GAP"},   {1, "a"},      {6, "A"},      {32, "B"},     {52, "Z"},    {53, "0"},
                 {72, " "},    {76, "`"},     {84, "`"},     {92, "|"},     {93, "\\"},   {96, "\""},
                 {97, "\xE0"}, {145, "\x9C"}, {162, "\x80"}, {175, "\xBC"}, {206, "\xB6"}};
    // Characters outside ASCII are written as hex escapes, one byte each, in keeping with the
    // length check below.
    for (const Name& n : names) EXPECT_STREQ(inp.fields[0].valueNames[n.code], n.text) << n.code;
    // Starts at 1 because code 0 is GAP, the one name longer than a single character.
    for (int c = 1; c < 207; ++c) EXPECT_EQ(std::strlen(inp.fields[0].valueNames[c]), 1u) << c;
    // The second backquote is never found by name.
    EXPECT_EQ(code(JP_INP, "name", "`"), 76);
    // A name is looked up within one field's own list, so the same text may have another code in
    // another field.
    EXPECT_EQ(code(JP_INP, "letcase", "---"), 0);
    EXPECT_EQ(code(JP_INP, "phon_form", "N"), 16);
    EXPECT_EQ(code(JP_WORD, "acc_valu", "undefined"), 6);
}

TEST_F(JapaneseSchema, ResetPutsBackNoToken) {
    std::string all;
    // Two bars with nothing between them are the first and last sync nodes of an empty stream.
    for (int s = 0; s < JP_STREAM_COUNT; ++s) all += std::string(StreamTable[s].name) + ": ||\n";
    EXPECT_EQ(plxDumpStreams(&pi), all);
}

TEST_F(JapaneseSchema, NewTokensTakeTheirFeatures) {
    // Only the key is given. The first six names match the six feature columns of phone; length,
    // stress, duration and transition lie outside them and show their starting values.
    EXPECT_EQ(fields(JP_PHONE, code(JP_PHONE, "name", "a"),
                     {"class", "voicing", "sonority", "manner_of_artic", "place_of_artic", "backness", "length",
                      "stress", "duration", "transition"}),
              "vow voic son vowel low back ~long 0 0 ---");
    EXPECT_EQ(fields(JP_PHONE, code(JP_PHONE, "name", "N"),
                     {"class", "voicing", "sonority", "manner_of_artic", "place_of_artic", "backness"}),
              "con voic ~son nas --- ---");
    struct Inp {
        const char* name;
        const char* expected;
    } inp[] = {
        {"A", "upper letter vow a ~yes"},      {"a", "lower letter vow a ~yes"},
        {"j", "lower letter con GAP ~yes"},    {"y", "lower letter glid y ~yes"},
        {"Y", "upper letter glid GAP ~yes"},   {"N", "upper letter con N ~yes"},
        {"B", "upper letter con GAP ~yes"},    {"c", "lower letter con c ~yes"},
        {"7", "--- digit --- GAP ~yes"},       {"?", "--- punct --- GAP ~yes"},
        {"'", "--- letter --- GAP ~yes"},      {" ", "--- --- --- GAP ~yes"},
        {"\xE0", "lower letter vow GAP ~yes"}, {"\xC0", "upper letter vow GAP ~yes"},
        {"\x9C", "lower letter vow GAP ~yes"}, {"\x8C", "upper letter vow GAP ~yes"},
        {"\xE7", "lower letter con GAP ~yes"}, {"\xD1", "upper letter con GAP ~yes"},
        {"\xDF", "lower letter --- GAP ~yes"}, {"\xFE", "lower --- --- GAP ~yes"},
        {"\xDE", "upper --- --- GAP ~yes"},    {"\xBD", "--- fraction --- GAP ~yes"},
        {"\xB6", "--- --- --- GAP ~yes"},
    };
    for (const Inp& c : inp) {
        EXPECT_EQ(fields(JP_INP, code(JP_INP, "name", c.name),
                         {"letcase", "character_type", "letter_type", "phon_form", "afterslash"}),
                  c.expected)
            << c.name;
    }
    // klatt, word, inton_phr and morph have no feature table, so apart from the key these values
    // can't depend on which key was inserted.
    EXPECT_EQ(fields(JP_KLATT, 0, {"sr", "Midline", "gain_fac", "PSgain", "BDeclnLevel", "ADeclnScale"}),
              "11025 1700 100 202 -1 250");
    EXPECT_EQ(fields(JP_WORD, 3, {"name", "category", "d_step", "acc_valu", "number"}), "3 undef down h nonapp");
    EXPECT_EQ(fields(JP_INTON_PHR, 0, {"type", "nuc_tone", "phr_tone", "bound_tone"}), ". H l lb");
    EXPECT_EQ(fields(JP_MORPH, code(JP_MORPH, "name", "root"), {"name", "type", "phonesAssigned"}), "root undef undef");
}

TEST_F(JapaneseSchema, FeatureTablesCoverEveryCode) {
    EXPECT_EQ(kJpInpFeatures.size(), 207u * 4u);
    EXPECT_EQ(kJpPhoneFeatures.size(), 26u * 6u);
    int vowels = 0, withPhone = 0;
    for (int c = 0; c < 207; ++c) {
        // The table is flat, with row c starting at 4 * c; column 2 is the letter type, where 1 is
        // a vowel, and column 3 the phonetic form, where 0 is GAP. The letter A has code 6, so
        // bytes 26 and 27 are read, and it adds to both counts.
        vowels += kJpInpFeatures[4 * c + 2] == 1 ? 1 : 0;
        withPhone += kJpInpFeatures[4 * c + 3] != 0 ? 1 : 0;
    }
    // 10 plain vowels, 27 accented lower-case vowels and ligatures, 27 capitals.
    EXPECT_EQ(vowels, 64);
    // a-z less j l q v x, plus A E I O U N S Z.
    EXPECT_EQ(withPhone, 21 + 8);
}

}  // namespace
