// The packer's check of the ending and unit sections: the built-in image
// passes, and each kind of damage is refused with its own message.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "textanalysis/gen/endingvalidate.h"
#include "textanalysis/inflection.h"
#include "textanalysis/lexicon.h"
#include "textanalysis/charutil.h"

namespace dic {
namespace {

// The tests edit a private copy of the built-in image. The helpers return offsets from the start
// of that copy, so a test can add to them and write through image_.
class EndingValidateTest : public ::testing::Test {
protected:
    // assign replaces the whole content, so a second call undoes earlier damage; the damage test
    // relies on this between its cases.
    void SetUp() override { image_.assign(builtinLexiconImage(), builtinLexiconImage() + builtinLexiconImageSize()); }

    // Offset of a section in the copy.
    size_t section(uint16_t id, size_t* length = nullptr) {
        const uint8_t* data = nullptr;
        size_t size = 0;
        EXPECT_TRUE(findLexiconBlock(image_.data(), image_.size(), id, &data, &size));
        if (length != nullptr) *length = size;
        return static_cast<size_t>(data - image_.data());
    }

    // The first node of the first table's trie and its first record.
    size_t firstNode() {
        const size_t table = section(kSectionEndingTable1);
        for (int slot = 1; slot < kEndingIndexSlots; ++slot) {
            // Index entries are 16-bit big-endian offsets from the table's start, two bytes per
            // slot, so slot 1 sits at byte 2. The values 0 and 0xFFFF are passed over as naming no
            // node.
            const uint16_t at = readBe16(image_.data() + table + 2 * slot);
            if (at != 0 && at != 0xFFFF) return table + at;
        }
        ADD_FAILURE() << "no node";
        return table;
    }

    // The page tables are built from the same copy the validator reads. Registration is expected
    // to succeed on a damaged copy too, so the refusal has to come from validateEndings.
    bool validate(std::string* error, lex::EndingCounts* counts) {
        auto tables = std::make_unique<LexiconTables>();
        EXPECT_TRUE(registerLexiconPages(tables.get(), image_.data(), image_.size()));
        return lex::validateEndings(image_.data(), image_.size(), *tables, counts, error);
    }

    std::vector<uint8_t> image_;
};

TEST_F(EndingValidateTest, TheBuiltInSectionsPass) {
    std::string error;
    lex::EndingCounts counts;
    ASSERT_TRUE(validate(&error, &counts)) << error;
    EXPECT_GT(counts.records[0], 300u);
    EXPECT_EQ(counts.records[1], counts.records[0] + 1);  // the second table's leading record
    EXPECT_EQ(counts.units, 519u);
}

TEST_F(EndingValidateTest, DamageIsRefusedWithItsCause) {
    struct Case {
        const char* name;
        std::function<void()> damage;
        const char* message;
    };
    // The lambdas look up their offsets when they run, on the restored copy. The first record
    // follows the first node directly: byte 0 is its length, 1 the ending number, 2 the accent
    // code and 4 the mask number.
    const Case cases[] = {
        {"ending number 0", [this] { image_[firstNode() + kEndingNodeBytes + 1] = 0; }, "ending number outside 1-112"},
        {"accent code past the table", [this] { image_[firstNode() + kEndingNodeBytes + 2] = 250; }, "no accent code"},
        {"mask past the table", [this] { image_[firstNode() + kEndingNodeBytes + 4] = 250; }, "no mask"},
        {"record longer than its table", [this] { image_[firstNode() + kEndingNodeBytes] = kEndingRecordHead; },
         "runs past its table or has no reading"},
        {"sibling into its own node",
         [this] {
             // The sibling offset takes the low four bits of byte 3 and all of byte 4. Clearing
             // the former and writing 1 to the latter gives offset 1, still inside the node.
             image_[firstNode() + 3] &= 0xF0;
             image_[firstNode() + 4] = 1;
         },
         "points into its node"},
        {"index entry past the table",
         [this] { writeBe16(image_.data() + section(kSectionEndingTable1) + 2, static_cast<uint16_t>(0xFFF0)); },
         "outside the trie"},
        {"index slot on a wrong node",
         [this] {
             const size_t table = section(kSectionEndingTable1);
             writeBe16(image_.data() + table + 2 * 82, static_cast<uint16_t>(firstNode() - table));
         },
         "index slot"},
        {"a mask that lets nothing precede",
         [this] {
             const uint8_t mask = image_[firstNode() + kEndingNodeBytes + 4];
             // Mask numbers count from 1: mask 3 starts 2 * kMaskBytes into the section.
             std::memset(image_.data() + section(kSectionEndingMasks) + (mask - 1) * kMaskBytes, 0, kMaskBytes);
         },
         "nothing may precede"},
        {"unit reading of no morae", [this] { image_[section(kSectionUnits) + 3] = 0; }, "unit table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.damage();
        std::string error;
        lex::EndingCounts counts;
        EXPECT_FALSE(validate(&error, &counts));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace dic
