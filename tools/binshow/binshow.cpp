/*
 * Prints the header and blocks of one collection file, each block with a short hex dump, and can
 * write the blocks to files of their own. binShowMain checks the command line and calls
 * showCollection, which loads the whole file into a Loaded, works out whether its tables need byte
 * swapping, then prints the header lines and walks the blocks. Loaded owns the buffer and the
 * later steps only read it. A nonzero code from loading or from a block ends the run and becomes
 * the exit code.
 */
#include "tools/binshow/binshow.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "syslayer/byteorder.h"
#include "syslayer/ralchar.h"
#include "toolkit/collection.h"
#include "toolkit/toolfiles.h"
#include "toolkit/toollog.h"

namespace binshow {

namespace {

// Host order, as the reader sees it; swapped on request.
uint32_t u32At(const uint8_t* p, bool swap) {
    return endian::read32(p, swap ? endian::opposite(endian::native) : endian::native);
}

// Numbers print as the 32-bit signed values the format's long fields hold.
long asLong(uint32_t v) { return static_cast<long>(static_cast<int32_t>(v)); }

void usage() {
    toolLog(5, "Usage: binshow [-e] filename.bin");
    toolLog(5, "       binshow /?");
    toolLog(5, "%s", "");
    toolLog(5, "where:");
    toolLog(5, "   -e = option to extract files from collection");
    toolLog(5, "   filename.bin = the name of a file built with binmake.exe\n");
}

bool isExtractOption(const char* arg) {
    return std::strcmp(arg, "-e") == 0 || std::strcmp(arg, "-E") == 0 || std::strcmp(arg, "/e") == 0 ||
           std::strcmp(arg, "/E") == 0;
}

// The file as read, in a buffer that is freed with the struct. storedCount is still in the file's
// byte order; showCollection converts it.
struct Loaded {
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t size = 0;
    uint8_t type = 0;
    uint32_t storedCount = 0;
};

// Loads and queries the collection; 0 or the exit code.
int loadCollection(const std::string& path, Loaded& out) {
    // The loader is called twice: without a collection to learn the size, then with a buffer of
    // that size to fill.
    uint32_t size = 0;
    uint32_t rc = eduLoadCollection(path.c_str(), nullptr, &size);
    if (rc != 0) {
        toolLog(1, "Error in eduLoadCollection() getting size.  rc=%d", static_cast<int>(rc));
        return SHOW_EXIT_OPEN;
    }
    // At least one byte, so that an empty file is refused by the loader.
    out.buffer.reset(new (std::nothrow) uint8_t[size ? size : 1]);
    if (!out.buffer) {
        toolLog(1, "Error allocating buffer.  Size=%d", static_cast<int>(size));
        return SHOW_EXIT_NO_MEMORY;
    }
    EduCollection coll;
    coll.pBuffer = out.buffer.get();
    out.size = size ? size : 1;
    rc = eduLoadCollection(path.c_str(), &coll, &out.size);
    if (rc != 0) {
        toolLog(1, "Error in second call to eduLoadCollection()  val=%d", static_cast<int>(rc));
        return SHOW_EXIT_OPEN;
    }
    rc = eduQueryCollection(&coll, &out.type, &out.storedCount);
    if (rc != 0) {
        toolLog(1, "Error in EduQueryCollection()  val=%d", static_cast<int>(rc));
        return SHOW_EXIT_COLLECTION;
    }
    return 0;
}

// Reads header bytes 2, 3, 8 and 10 straight from the buffer, so it must run after loadCollection
// has succeeded. If stat fails, the size falls back to the loaded one and the date to second 0 of
// the Unix epoch.
void printFileLines(const std::string& path, const Loaded& c, uint32_t count) {
    struct stat info {};
    int64_t mtime = 0;
    unsigned long fileSize = c.size;
    if (stat(path.c_str(), &info) == 0) {
        mtime = static_cast<int64_t>(info.st_mtime);
        fileSize = static_cast<unsigned long>(info.st_size);
    }
    std::printf("File name: %s\n", path.c_str());
    std::printf("File date: %s\n", showDate(mtime).c_str());
    std::printf("File size: %lu\n\n", fileSize);
    const uint8_t* h = c.buffer.get();
    std::printf("Endianness:      %s\n", h[8] != 0 ? "Big Endian" : "Little Endian");
    std::printf("Version:         %c.%c\n", '0' + h[2], '0' + h[3]);
    std::printf("Block Count:     %ld\n", asLong(count));
    std::printf("Flags:           0x%02X\n", h[10]);
    std::printf("\n");
}

// Writes the block to id_<id>.dat; 0 or the exit code.
int extractBlock(uint32_t index, uint32_t id, const uint8_t* data, uint32_t size) {
    char name[32];
    // The ID is signed here as well, so 0xFFFFFFFF gives id_-1.dat. The name has no directory, so
    // the file lands in the current one, and a repeated ID overwrites the earlier file.
    std::snprintf(name, sizeof name, "id_%ld.dat", asLong(id));
    FILE* out = std::fopen(name, "wb");
    if (out == nullptr) {
        toolLog(1, "Error opening output file [%s]", name);
        return SHOW_EXIT_OPEN;
    }
    bool ok = std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0) ok = false;
    if (!ok) {
        // What reached the file, since buffered writes fail only when flushed.
        struct stat info {};
        long long wrote = stat(name, &info) == 0 ? static_cast<long long>(info.st_size) : 0;
        toolLog(1, "Error extracting block %d to file %s, wrote %d bytes", static_cast<int>(index), name,
                static_cast<int>(wrote));
        return SHOW_EXIT_COLLECTION;
    }
    return 0;
}

int showBlocks(const Loaded& c, uint32_t count, bool swap, bool extract) {
    const uint8_t* buf = c.buffer.get();
    const uint64_t fileSize = c.size;
    // Both tables must lie in the file before either is read.
    const uint64_t tablesEnd = EDU_HEADER_SIZE + 8 * uint64_t{count};
    // The sizes come first, then the IDs, 4 bytes each: with 3 blocks the sizes take bytes 0 to 11
    // after the header, the IDs 12 to 23, and the data begins at 24. The 64-bit sum cannot wrap,
    // however large the count.
    if (tablesEnd > fileSize) {
        toolLog(1, "Internal error: inconsistent file size and block #%d offset", 0);
        return SHOW_EXIT_COLLECTION;
    }
    uint64_t offset = tablesEnd;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = u32At(buf + EDU_HEADER_SIZE + 4 * uint64_t{i}, swap);
        uint32_t id = u32At(buf + EDU_HEADER_SIZE + 4 * uint64_t{count} + 4 * uint64_t{i}, swap);
        // 64-bit arithmetic keeps a huge size from wrapping round to a small end position. The
        // check comes before the block is extracted or dumped, so neither reads past the buffer.
        if (offset + size > fileSize) {
            toolLog(1, "Internal error: inconsistent file size and block #%d offset", static_cast<int>(i));
            return SHOW_EXIT_COLLECTION;
        }
        if (extract) {
            // Extraction comes before the block line, so a block that fails to extract is not
            // listed.
            int rc = extractBlock(i, id, buf + offset, size);
            if (rc != 0) return rc;
        }
        std::printf("Block: index=[%5ld] ID=[%7ld] Size=[%10ld] File offset=[%10ld]\n", static_cast<long>(i),
                    asLong(id), asLong(size), asLong(static_cast<uint32_t>(offset)));
        std::fputs(showDump(buf + offset, size).c_str(), stdout);
        // Sizes are rounded up to a multiple of 4: a size of 5 moves on by 8, and so does a size
        // of 8. Padding after the last block may be absent, as no later check looks at it.
        offset += (uint64_t{size} + 3) & ~uint64_t{3};
    }
    return 0;
}

}  // namespace

std::string showDate(int64_t seconds) {
    // Own name tables keep the text English whatever the locale.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %d", kDays[local.tm_wday % 7],
                  kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_year + 1900);
    return text;
}

std::string showDump(const uint8_t* data, uint32_t size) {
    std::string out = "\n        ";
    // With 20 bytes the first line holds 16, with a dash after the eighth, and the second the
    // other 4. The break after a sixteenth byte is added even when no bytes follow.
    uint32_t n = size < SHOW_DUMP_MAX ? size : SHOW_DUMP_MAX;
    char hex[4];
    for (uint32_t i = 0; i < n; ++i) {
        std::snprintf(hex, sizeof hex, " %02X", data[i]);
        out += hex;
        if ((i + 1) % 16 == 0)
            out += "\n        ";
        else if ((i + 1) % 8 == 0)
            out += " -";
    }
    return out + "\n";
}

int showCollection(const std::string& path, bool extract) {
    Loaded c;
    int rc = loadCollection(path, c);
    if (rc != 0) return rc;
    // The tables are in the file's byte order; swap when it is not the host's.
    bool swap = c.buffer[8] == (ralIsBigEndian() ? EDU_TYPE_LITTLE_ENDIAN : EDU_TYPE_BIG_ENDIAN);
    // A count of 2 in the other byte order loads as 0x02000000; swapping gives 2 again.
    // printFileLines and showBlocks both take this host-order count, not storedCount.
    uint32_t count = swap ? endian::swap32(c.storedCount) : c.storedCount;
    printFileLines(path, c, count);
    return showBlocks(c, count, swap, extract);
}

int binShowMain(int argc, const char* const* argv) {
    toolSetName("BINSHOW");
    toolSetVerbosity(TOOL_DEFAULT_VERBOSITY);
    if (!toolCheckOsVersion()) {
        toolLog(1, "BINSHOW_ERR: [13] Must run BINSHOW on NT V4.0.");
        return SHOW_EXIT_OLD_SYSTEM;
    }
    toolLog(5, "ROM Record Viewer - Displays a summary of collection file (.bin) contents\n");
    const char* name = nullptr;
    bool extract = false;
    if (argc < 2) {
        toolLog(1, "Syntax error - too few arguments");
        usage();
        return SHOW_EXIT_SYNTAX;
    }
    if (argc > 3) {
        toolLog(1, "Syntax error - too many arguments");
        usage();
        return SHOW_EXIT_SYNTAX;
    }
    if (argc == 2) {
        if (std::strcmp(argv[1], "/?") == 0) {
            usage();
            return SHOW_EXIT_OK;
        }
        // A single argument is a file name unless it is /?, so -e alone is looked up as a file
        // called -e.
        name = argv[1];
    } else {
        if (!isExtractOption(argv[1])) {
            toolLog(1, "Syntax error");
            usage();
            return SHOW_EXIT_SYNTAX;
        }
        name = argv[2];
        extract = true;
    }
    if (std::strlen(name) > SHOW_NAME_MAX) {
        toolLog(1, "File name is longer than %d characters", static_cast<int>(SHOW_NAME_MAX));
        return SHOW_EXIT_SYNTAX;
    }
    return showCollection(name, extract);
}

}  // namespace binshow
