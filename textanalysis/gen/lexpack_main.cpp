// Packs the lexicon source of textanalysis/data/ into the image the module
// links in, validates the image and prints its counts.
//
// Usage: textanalysis_lexpack <data folder> <output image>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "textanalysis/gen/lexdata.h"
#include "textanalysis/gen/lexpacker.h"
#include "textanalysis/gen/lexvalidate.h"

// Reads the lexicon source, then the ending and unit tables from the same folder, packs them into
// one image in memory, validates that image and writes it out, with the counts printed last. A
// step runs only when the one before it succeeded; reading, packing and validating share one error
// string, which goes to stderr on failure. The exit code is 2 for a wrong argument count, 1 for a
// failed step and 0 on success. The output path is not touched until the image has passed
// validation.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: textanalysis_lexpack <data folder> <output image>\n");
        return 2;
    }
    dic::lex::LexiconSource source;
    std::string error;
    if (!dic::lex::readLexiconSource(argv[1], &source, &error)) {
        std::fprintf(stderr, "textanalysis_lexpack: %s\n", error.c_str());
        return 1;
    }
    dic::lex::EndingSource endings;
    std::vector<dic::lex::UnitEntry> units;
    const std::string folder = argv[1];
    // The || stops at the first file that fails, so error holds that file's message and units.txt
    // is not read after a bad endings.txt.
    if (!dic::lex::readEndingSource(folder + "/endings.txt", &endings, &error) ||
        !dic::lex::readUnits(folder + "/units.txt", &units, &error)) {
        std::fprintf(stderr, "textanalysis_lexpack: %s\n", error.c_str());
        return 1;
    }
    std::vector<uint8_t> image;
    dic::lex::PackCounts packed;
    if (!dic::lex::packLexicon(source, endings, units, &image, &packed, &error)) {
        std::fprintf(stderr, "textanalysis_lexpack: %s\n", error.c_str());
        return 1;
    }
    dic::lex::ValidationCounts checked;
    if (!dic::lex::validateLexicon(image.data(), image.size(), &checked, &error)) {
        std::fprintf(stderr, "textanalysis_lexpack: the packed image fails validation: %s\n", error.c_str());
        return 1;
    }
    const std::string out = argv[2];
    // The image is first written under a temporary name beside the target, so a write that fails
    // part-way leaves an existing image at the output path as it was.
    const std::string temporary = out + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        // The stream keeps its error state, so this one test also catches a failure of the write
        // above. The block then ends and closes the file before the rename.
        if (!file.flush()) {
            std::fprintf(stderr, "textanalysis_lexpack: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "textanalysis_lexpack: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("main lexicon: %zu words, %zu entries on %d of 576 pages\n", checked.mainKeys, checked.mainEntries,
                packed.mainPages);
    std::printf("lexicon B: %zu words in %d of 389 buckets; lexicon C: %zu keys in %d of 511 buckets\n",
                checked.lexiconBKeys, packed.lexiconBBuckets, checked.lexiconCKeys, packed.lexiconCBuckets);
    std::printf(
        "table D: %zu references in %d of 140 buckets; table E: %zu records; Latin words: %zu in %d of 105 groups\n",
        checked.tableDReferences, packed.tableDBuckets, checked.tableERecords, checked.latinRecords,
        packed.latinGroups);
    std::printf("folding pairs: %zu; kanji with a reading: %zu, without: %zu\n", packed.foldPairs,
                checked.kanjiWithReading, checked.kanjiWithoutReading);
    std::printf("endings: %zu and %zu records; units: %zu (validated: %zu, %zu, %zu)\n", packed.endings[0],
                packed.endings[1], packed.units, checked.endingRecords[0], checked.endingRecords[1],
                checked.unitRecords);
    std::printf("image: %zu bytes\n", image.size());
    return 0;
}
