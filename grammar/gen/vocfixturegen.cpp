// Writes the vocabulary builder's fixtures into a directory: the voc
// initialisation file T1.TR and its damaged variants, and pronunciation
// pools (single-byte and two-byte) with their damaged variants.
#include <cstdio>
#include <string>

#include "grammar/tests/support/vocfixture.h"

using grammar::makePool;
using grammar::makeVocFixture;
using grammar::PoolVariant;
using grammar::standardPoolEntries;
using grammar::VocVariant;
using grammar::writeBytes;

// Exit status is 2 when the argument count is wrong, 1 when at least one fixture could not be
// written, and 0 when all of them were.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vocfixturegen output-directory\n");
        return 2;
    }
    // The slash is added unconditionally: "out" gives "out/T1.TR", and "out/" gives "out//T1.TR",
    // which Linux resolves to the same file.
    const std::string dir = std::string(argv[1]) + "/";
    struct VocFile {
        const char* name;
        VocVariant variant;
    };
    const VocFile vocs[] = {
        {"T1.TR", VocVariant::Valid},
        {"bad-underscore.TR", VocVariant::NoUnderscore},
        {"bad-count.TR", VocVariant::CountTooLarge},
        {"bad-task.TR", VocVariant::OtherTask},
        {"bad-triphone.TR", VocVariant::NotTriphone},
        {"bad-logtables.TR", VocVariant::NoLogTables},
        {"bad-truncated.TR", VocVariant::Truncated},
    };
    struct PoolFile {
        const char* name;
        PoolVariant variant;
    };
    const PoolFile pools[] = {
        {"test.ppl", PoolVariant::Valid},
        {"bad-threeblocks.ppl", PoolVariant::ThreeBlocks},
        {"bad-spelling-offset.ppl", PoolVariant::SpellingOffsetOutside},
        {"bad-unterminated.ppl", PoolVariant::Unterminated},
        {"bad-baseform-offset.ppl", PoolVariant::BaseformOffsetOutside},
        {"bad-length.ppl", PoolVariant::LengthOutside},
        {"bad-short-offsets.ppl", PoolVariant::ShortOffsets},
    };
    bool ok = true;
    // The write stands to the left of && so that it runs even when ok is already false. With the
    // operands swapped, the first failure would leave the later fixtures unwritten. Once false, ok
    // stays false, so one failure is enough for exit status 1.
    for (const VocFile& v : vocs) ok = writeBytes(dir + v.name, makeVocFixture(v.variant)) && ok;
    for (const PoolFile& p : pools)
        ok = writeBytes(dir + p.name, makePool(standardPoolEntries(), false, p.variant)) && ok;
    // The same entries as test.ppl, built with the flag set, give the two-byte pool.
    ok = writeBytes(dir + "test-u.ppl", makePool(standardPoolEntries(), true)) && ok;
    if (!ok) {
        std::fprintf(stderr, "vocfixturegen: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
