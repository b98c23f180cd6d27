// The output side: one file per grammar image in the set's directory, and
// the vocabulary set in both byte orders (with translations inside a SETS
// container that also carries the CFGS container).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "grammar/grammarjobs.h"
#include "grammar/grampack.h"
#include "grammar/src/compiler/compiler.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/kruvocbytes.h"
#include "syslayer/byteorder.h"
#include "toolkit/defsettings.h"
#include "toolkit/ralstring.h"
#include "toolkit/toolfiles.h"
#include "toolkit/toollog.h"

using tk::DefStanza;

namespace grammar {

namespace {

// Accepts both kinds of slash, whichever comes last, and returns npos for a bare name; callers
// test for that before cutting.
size_t lastSeparator(const std::string& text) {
    const size_t slash = text.find_last_of("/\\");
    return slash;
}

// Writes every byte and closes; false when a write, the flush or the
// close failed.
bool writeAndClose(FILE* f, const void* const* parts, const uint32_t* sizes, int count) {
    bool ok = true;
    // Empty parts are skipped, so a null pointer is allowed wherever the size is 0. The loop stops
    // at the first short write.
    for (int i = 0; i < count && ok; ++i)
        if (sizes[i] != 0) ok = std::fwrite(parts[i], 1, sizes[i], f) == sizes[i];
    // The flush and the close stand on the left of && so that they run even after a failed write.
    // With the operands exchanged, a failed write would leave the file open.
    ok = std::fflush(f) == 0 && ok;
    return std::fclose(f) == 0 && ok;
}

// toolOpenFile also hands back a string through its third argument, which is not needed here and
// is freed whether or not the open worked. A null result has already been logged, so callers need
// only choose their code.
FILE* openForWriting(const std::string& path) {
    char* opened = nullptr;
    FILE* f = toolOpenFile(path.c_str(), nullptr, &opened, "wb");
    std::free(opened);
    if (f == nullptr) toolLog(1, "Could not open file [%s]", path.c_str());
    return f;
}

}  // namespace

// Takes the directory from the set's name and the file name from the item. With set name
// "out/voc", item "src/city.bnf" and extension ".x", the path is "out/city.x"; the item's own
// directory is dropped. Without a set name, or with one that has no separator, the path is a bare
// file name.
int grampackImagePath(const std::string& item, const char* extension, bool isGrammarItem, std::string* path) {
    const char* setName = nullptr;
    if (DefStanza* set = grampackState().settings->findStanza("set")) setName = set->lookup("name");
    const std::string name = setName != nullptr ? setName : "";
    const size_t dirEnd = lastSeparator(name);
    // The separator is kept in the directory, so the parts can simply be joined below.
    const std::string directory = dirEnd == std::string::npos ? std::string() : name.substr(0, dirEnd + 1);
    const size_t itemSep = lastSeparator(item);
    std::string file = itemSep == std::string::npos ? item : item.substr(itemSep + 1);
    // Start-rule texts carry no extension: a dot there belongs to the name.
    if (isGrammarItem) {
        const size_t dot = file.rfind('.');
        if (dot != std::string::npos) file.resize(dot);
    }
    *path = directory + file + extension;
    return 0;
}

int grampackWriteFile(const std::string& path, const void* data, uint32_t size) {
    FILE* f = openForWriting(path);
    if (f == nullptr) return GP_OPEN_ERROR;
    if (!writeAndClose(f, &data, &size, 1)) {
        toolLog(1, "Error writing to file [%s]", path.c_str());
        return GP_WRITE_ERROR;
    }
    return 0;
}

namespace {

// An FSG image without a single arc record (not even an exit arc): its
// grammar accepts no sentence. The arc count follows the state count and
// the states' first-arc indexes of the network section at offset 68.
bool fsgAcceptsNothing(const void* image, uint32_t size) {
    // Example: a value of 3 at offset 68 puts the arc count at 72 + 4 * 3 = 84, so the image must
    // hold at least 88 bytes. The sum is done in 64 bits because a large count times 4 would wrap
    // in 32 bits and could pass the size test. An image too short to tell gives false, hence no
    // warning. The numbers are read as little-endian.
    const auto* p = static_cast<const uint8_t*>(image);
    if (p == nullptr || size < 72) return false;
    const uint64_t arcCountAt = 72 + 4 * uint64_t(endian::read32le(p + 68));
    return arcCountAt + 4 <= size && endian::read32le(p + arcCountAt) == 0;
}

}  // namespace

// The result of the preceding step picks the image: GP_ADDED asks for an FSG image, and
// GP_CFG_REQUEST for a CFG image if the job has translations. A nonzero result that fits neither
// is treated as an error code, logged and returned, and nothing is written.
int grampackWriteImage(GrammarJob& job, int result, const char* extension, const void* name, const std::string& item,
                       bool isGrammarItem) {
    GrampackState& st = grampackState();
    int kind = -1;
    if (result == GP_ADDED)
        kind = SRC_FSG_IMAGE;
    else if (result == GP_CFG_REQUEST && job.translations != 0)
        kind = SRC_CFG_IMAGE;
    CompilerBuffer image;
    const int r = kind < 0 ? result : st.compiler->generateImage(kind, name, &image.data, &image.size);
    if (r != 0) {
        st.compiler->lastError(nullptr, nullptr, nullptr);
        toolLog(1, "Error during %s Generation. %s", extension, compilerErrorText(r));
        return r;
    }
    // A grammar such as <m> = <m> compiles to nothing; say so, the run goes on.
    if (kind == SRC_FSG_IMAGE && isGrammarItem && fsgAcceptsNothing(image.data, image.size))
        toolLog(3, "Grammar [%s] accepts no sentence.", item.c_str());
    std::string path;
    grampackImagePath(item, extension, isGrammarItem, &path);
    // Two images of one name would silently replace each other.
    if (!st.writtenImages.insert(path).second) {
        toolLog(1, "Image file [%s] was already written in this run", path.c_str());
        return GP_BAD_PARAMETERS;
    }
    return grampackWriteFile(path, image.data, image.size);
}

uint32_t grampackTextHeaderLength(const void* image, uint32_t size) {
    return grammar::vocTextHeaderLength(static_cast<const uint8_t*>(image), size);
}

// Writes the text header, an 8-byte tag with a length, the rest of the image and then the
// container. The length covers the tag itself but not the header: with a header of 100 bytes, an
// image of 1000 and a container of 500, it is 8 + 900 + 500 = 1408, and the file has 1508 bytes.
int grampackWriteSetFile(bool bigEndian, uint32_t containerSize, uint32_t imageSize, const std::string& path,
                         const void* image, const void* container) {
    const uint32_t n = grampackTextHeaderLength(image, imageSize);
    int rc = 0;
    FILE* f = nullptr;
    // Checked before the file is opened, so a bad image does not truncate an existing set. A
    // header longer than the image would make the unsigned imageSize - n wrap round.
    if (n == 0 || n > imageSize) {
        rc = GP_GENERATION_ERROR;
    } else if ((f = openForWriting(path)) == nullptr) {
        rc = GP_OPEN_ERROR;
    } else {
        const uint32_t length = 8 + (imageSize - n) + containerSize;
        uint8_t tag[8] = {'S', 'E', 'T', 'S'};
        // The big-endian file carries the letters "STES" instead of "SETS", and its length field
        // is written in the matching byte order.
        if (bigEndian) std::swap(tag[1], tag[2]);
        endian::write32(tag + 4, length, endian::orderFor(bigEndian));
        const auto* bytes = static_cast<const uint8_t*>(image);
        const void* parts[4] = {bytes, tag, bytes + n, container};
        const uint32_t sizes[4] = {n, 8, imageSize - n, container != nullptr ? containerSize : 0};
        if (!writeAndClose(f, parts, sizes, 4)) {
            toolLog(1, "Error writing to file [%s]", path.c_str());
            rc = GP_WRITE_ERROR;
        }
    }
    if (rc != 0) toolLog(1, "Could not create vocabulary set [%s].", path.c_str());
    return rc;
}

// Turns the bytes "ab", 0, "cd", 0, 0 into "ab,cd". No length is passed, so the list has to end
// with an empty string; that alone stops the loop.
std::u16string grampackJoinList(int mode, const void* list) {
    std::u16string joined;
    if (list == nullptr) return joined;
    const size_t unit = size_t(ralCharSize(mode));
    const auto* p = static_cast<const uint8_t*>(list);
    for (;;) {
        const unsigned c = ralCharGet(mode, p);
        if (c == 0) {
            // A terminator becomes a comma only when a non-empty string follows.
            if (ralCharGet(mode, p + unit) == 0) break;
            joined.push_back(u',');
        } else {
            joined.push_back(char16_t(c));
        }
        p += unit;
    }
    return joined;
}

// Asks the compiler for its last error, so it must be called before another compiler call can
// replace that error.
void grampackReportSetError(int result) {
    const GrampackState& st = grampackState();
    int line = -1, column = -1;
    CompilerBuffer list;
    st.compiler->lastError(&line, &column, &list.data);
    const char* text = compilerErrorText(result);
    // Only the missing baseforms are listed; other lists are not words.
    if (result != CMP_MISSING_BASEFORMS || list.data == nullptr) {
        toolLog(1, "Error creating vocabulary set: %s.", text);
        return;
    }
    const std::u16string joined = grampackJoinList(st.stringMode, list.data);
    if (st.stringMode == 1) {
        // The wide format needs a wide argument, so the narrow error text is converted first; the
        // object must live until the print call is done.
        ModeString wideText(1, text);
        toolPrint(1, u"Error creating vocabulary set: %s\nPronunciations missing: %s\n", wideText.get(),
                  joined.c_str());
    } else {
        // In this mode each UTF-16 unit was made from a single byte, so cutting it back to char
        // loses nothing.
        std::string narrow(joined.begin(), joined.end());
        toolPrint(0, "Error creating vocabulary set: %s\nPronunciations missing: %s\n", text, narrow.c_str());
    }
}

// Builds the sources container first if translations are wanted, then the vocabulary, and writes
// the little-endian file. Both buffers go back to grampackWriteSet, which needs them for the
// second file. CMP_MISSING_EXTERNS is accepted from both compiler calls; any other error becomes
// GP_GENERATION_ERROR.
int grampackCreateSet(const std::string& path, int translations, void** image, uint32_t* imageSize, void** container,
                      uint32_t* containerSize) {
    const GrampackState& st = grampackState();
    if (translations != 0) {
        const int r = st.compiler->writeSources(container, containerSize);
        if (r != 0 && r != CMP_MISSING_EXTERNS) {
            toolLog(1, "Error creating vocabulary set: %s.", compilerErrorText(r));
            return GP_GENERATION_ERROR;
        }
    }
    ModeString setName(st.stringMode, path.c_str());
    const int r = st.compiler->buildVocabulary(setName.get(), image, imageSize);
    if (r != 0 && r != CMP_MISSING_EXTERNS) {
        grampackReportSetError(r);
        return GP_GENERATION_ERROR;
    }
    if (translations != 0) return grampackWriteSetFile(false, *containerSize, *imageSize, path, *image, *container);
    return grampackWriteFile(path, *image, *imageSize);
}

// Builds the set once and writes it twice: the name "voc" gives voc.LE and voc.BE. If the first
// file fails, the second is not attempted.
int grampackWriteSet(int translations) {
    const GrampackState& st = grampackState();
    DefStanza* set = st.settings->findStanza("set");
    if (set == nullptr) {
        toolLog(1, "DEF file does not contain a set: stanza");
        return GP_BAD_PARAMETERS;
    }
    const char* name = set->lookup("name");
    if (name == nullptr) {
        toolLog(1, "DEF file does not contain the name of the vocabulary set");
        return GP_BAD_PARAMETERS;
    }
    CompilerBuffer image, container;
    const std::string le = std::string(name) + ".LE";
    const std::string be = std::string(name) + ".BE";
    int rc = grampackCreateSet(le, translations, &image.data, &image.size, &container.data, &container.size);
    if (rc == 0) {
        toolLog(5, "Vocabulary set [%s] generated.", le.c_str());
        // The swap changes the buffer itself, so the little-endian file has to be on disk before
        // this point.
        if (st.compiler->swapImage(SRC_VOCAB_SWAP, image.data, image.size) != 0) {
            toolLog(1, "Could not create vocabulary set [%s].", be.c_str());
            rc = GP_GENERATION_ERROR;
        } else if (translations == 0) {
            rc = grampackWriteFile(be, image.data, image.size);
            if (rc != 0) toolLog(1, "Error writing to file [%s]", be.c_str());
        } else if (container.size != 0 && st.compiler->swapImage(SRC_CFGS, container.data, container.size) != 0) {
            toolLog(1, "Could not create vocabulary set [%s].", be.c_str());
            rc = GP_GENERATION_ERROR;
        } else {
            // The header length is read again from the swapped image, so the text at its start
            // must come through the swap unchanged.
            rc = grampackWriteSetFile(true, container.size, image.size, be, image.data, container.data);
        }
        if (rc == 0) toolLog(5, "Vocabulary set [%s] generated.", be.c_str());
    }
    return rc;
}

}  // namespace grammar
