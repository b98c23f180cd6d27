// Zeroed work arrays: every element reads as a default-made one, whether
// zero bytes are its default or not.
#include "textanalysis/zeroedarray.h"

#include <gtest/gtest.h>

#include "textanalysis/phrasebuilder.h"

namespace dic {

namespace {

struct Zeroes {
    int16_t a = 0;
    uint8_t b = 0;  // padding after it
    int32_t c = 0;
};

struct Marked {
    int16_t start = -1;
    uint8_t kind = 3;
    int32_t value = 0;
};

TEST(ZeroedArray, EveryElementStartsAsItsDefault) {
    constexpr size_t kCount = 5000;
    ZeroedArray<Zeroes> zeroes(kCount);
    ZeroedArray<Marked> marked(kCount);
    ZeroedArray<PhraseCandidate> candidates(64);
    for (size_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(zeroes.get()[i].a, 0);
        EXPECT_EQ(zeroes.get()[i].c, 0);
        EXPECT_EQ(marked.get()[i].start, -1) << i;
        EXPECT_EQ(marked.get()[i].kind, 3) << i;
        EXPECT_EQ(marked.get()[i].value, 0);
    }
    const PhraseCandidate fresh{};
    for (size_t i = 0; i < 64; ++i) {
        const PhraseCandidate& c = candidates.get()[i];
        EXPECT_EQ(c.type, fresh.type);
        EXPECT_EQ(c.start, fresh.start);
        EXPECT_EQ(c.words[kPhraseWords - 1].start, fresh.words[kPhraseWords - 1].start);
        EXPECT_EQ(c.endings[kPhraseEndings - 1].recordOffset, fresh.endings[kPhraseEndings - 1].recordOffset);
    }
}

TEST(ZeroedArray, AnEmptyArrayIsNoAllocationFailure) {
    // calloc may answer a zero size with null.
    EXPECT_NO_THROW({ ZeroedArray<Marked> none(0); });
}

}  // namespace

}  // namespace dic
