// The RIFF reader on files written here.
#include "platform/riff.h"
#include "tooltest.h"

using namespace tooltest;

namespace {

// Owns one reader for the length of a test: the constructor opens it and the destructor closes it,
// also when an ASSERT leaves the test early. Keep it a plain local, since a copy would close the
// same handle a second time.
struct RiffFile {
    PkRiffFile* f = nullptr;
    explicit RiffFile(const std::string& path) : f(pkRiffOpen(path.c_str())) {}
    ~RiffFile() { pkRiffClose(f); }
};

// Calls that keep the default name overwrite the same r.wav, so a reader on the earlier content
// has to be closed first.
std::string writeTemp(const Bytes& b, const char* name = "r.wav") {
    std::string path = testDir() + "/" + name;
    writeBytes(path, b);
    return path;
}

// Search key for PK_RIFF_FIND_CHUNK. The id must supply four characters; a shorter one carries its
// blank, as in "fmt ".
PkRiffChunk wanted(const char* id) {
    PkRiffChunk c;
    c.ckid = pkFourCC(id[0], id[1], id[2], id[3]);
    return c;
}

// Only the form type is set as a key; pkRiffDescend fills in the id, size and offset.
PkRiffChunk waveForm() {
    PkRiffChunk c;
    c.fccType = pkFourCC('W', 'A', 'V', 'E');
    return c;
}

// RIFF WAVE: an odd-sized "abcd" chunk, a LIST, then "data".
Bytes sample() {
    Bytes body = {'W', 'A', 'V', 'E'};
    putChunk(body, "abcd", {1, 2, 3});
    Bytes list = {'I', 'N', 'F', 'O'};
    putChunk(list, "INAM", {'x', 0});
    putChunk(body, "LIST", list);
    putChunk(body, "data", {9, 8, 7, 6});
    Bytes file = {'R', 'I', 'F', 'F'};
    append32le(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

TEST(toolsRiff, DescendsFindsReadsAndAscends) {
    RiffFile r(writeTemp(sample()));
    ASSERT_NE(r.f, nullptr);
    EXPECT_EQ(pkRiffFileSize(r.f), sample().size());
    PkRiffChunk form = waveForm();
    ASSERT_EQ(pkRiffDescend(r.f, &form, nullptr, PK_RIFF_FIND_RIFF), PK_RIFF_OK);
    EXPECT_EQ(form.ckid, PK_FOURCC_RIFF);
    EXPECT_EQ(form.cksize, sample().size() - 8);
    // The data of a RIFF chunk starts at its form type, right after the 8-byte header, so cksize
    // counts those 4 bytes too: 50 in a file of 58.
    EXPECT_EQ(form.dataOffset, 8u);

    // The odd chunk's pad byte and the LIST are skipped.
    PkRiffChunk data = wanted("data");
    ASSERT_EQ(pkRiffDescend(r.f, &data, &form, PK_RIFF_FIND_CHUNK), PK_RIFF_OK);
    EXPECT_EQ(data.cksize, 4u);
    // 12 bytes of RIFF header and form type, 12 for "abcd" (8 + 3 + 1 pad), 22 for the LIST (8 +
    // 14) and 8 for this chunk's own header: 54.
    EXPECT_EQ(data.dataOffset, 12u + 12 + 22 + 8);
    uint8_t buf[8] = {};
    EXPECT_EQ(pkRiffRead(r.f, buf, 8), 4);  // the file ends after the chunk
    EXPECT_EQ(buf[0], 9);
    EXPECT_EQ(buf[3], 6);
}

TEST(toolsRiff, DescendsIntoAList) {
    RiffFile r(writeTemp(sample()));
    PkRiffChunk form = waveForm();
    ASSERT_EQ(pkRiffDescend(r.f, &form, nullptr, PK_RIFF_FIND_RIFF), PK_RIFF_OK);
    PkRiffChunk list = wanted("LIST");
    ASSERT_EQ(pkRiffDescend(r.f, &list, &form, PK_RIFF_FIND_CHUNK), PK_RIFF_OK);
    EXPECT_EQ(list.fccType, pkFourCC('I', 'N', 'F', 'O'));
    PkRiffChunk name = wanted("INAM");
    ASSERT_EQ(pkRiffDescend(r.f, &name, &list, PK_RIFF_FIND_CHUNK), PK_RIFF_OK);
    EXPECT_EQ(name.cksize, 2u);
    // The data chunk lies after the list: not found inside it.
    ASSERT_EQ(pkRiffAscend(r.f, &name), PK_RIFF_OK);
    PkRiffChunk data = wanted("data");
    // With the list as parent the search stops at byte 46, where the list ends and the data
    // chunk's header begins. Ascending from the list then leaves the reader at that header for the
    // search in the form.
    EXPECT_EQ(pkRiffDescend(r.f, &data, &list, PK_RIFF_FIND_CHUNK), PK_RIFF_ERR_NOT_FOUND);
    ASSERT_EQ(pkRiffAscend(r.f, &list), PK_RIFF_OK);
    EXPECT_EQ(pkRiffDescend(r.f, &data, &form, PK_RIFF_FIND_CHUNK), PK_RIFF_OK);
}

TEST(toolsRiff, FailedSearchKeepsThePosition) {
    RiffFile r(writeTemp(sample()));
    PkRiffChunk form = waveForm();
    ASSERT_EQ(pkRiffDescend(r.f, &form, nullptr, PK_RIFF_FIND_RIFF), PK_RIFF_OK);
    PkRiffChunk missing = wanted("fmt ");
    EXPECT_EQ(pkRiffDescend(r.f, &missing, &form, PK_RIFF_FIND_CHUNK), PK_RIFF_ERR_NOT_FOUND);
    // "abcd" is the first chunk, at byte 12, so it is found only if the failed search went back
    // there.
    PkRiffChunk first = wanted("abcd");
    ASSERT_EQ(pkRiffDescend(r.f, &first, &form, PK_RIFF_FIND_CHUNK), PK_RIFF_OK);
    EXPECT_EQ(first.cksize, 3u);
    ASSERT_EQ(pkRiffAscend(r.f, &first), PK_RIFF_OK);
    // Searches run forward only.
    PkRiffChunk data = wanted("data");
    ASSERT_EQ(pkRiffDescend(r.f, &data, &form, PK_RIFF_FIND_CHUNK), PK_RIFF_OK);
    PkRiffChunk again = wanted("abcd");
    EXPECT_EQ(pkRiffDescend(r.f, &again, &form, PK_RIFF_FIND_CHUNK), PK_RIFF_ERR_NOT_FOUND);
}

TEST(toolsRiff, SizesAreReportedAsStored) {
    Bytes b = sample();
    b[b.size() - 8] = 0xFF;  // the data chunk's size, low byte
    // High byte of the same little-endian field: the stored 4 becomes 0x7F0000FF.
    b[b.size() - 5] = 0x7F;
    RiffFile r(writeTemp(b));
    PkRiffChunk form = waveForm();
    ASSERT_EQ(pkRiffDescend(r.f, &form, nullptr, PK_RIFF_FIND_RIFF), PK_RIFF_OK);
    PkRiffChunk data = wanted("data");
    ASSERT_EQ(pkRiffDescend(r.f, &data, &form, PK_RIFF_FIND_CHUNK), PK_RIFF_OK);
    EXPECT_EQ(data.cksize, 0x7F0000FFu);
    uint8_t buf[16];
    // The read is bounded by the real end of the file, not by cksize.
    EXPECT_EQ(pkRiffRead(r.f, buf, sizeof buf), 4);
}

TEST(toolsRiff, ChunksPastTheFormEndAreNotFound) {
    Bytes b = sample();
    // Low byte of the RIFF size, whose other bytes are already zero (the real size is 50). 4 bytes
    // of form type and 12 of chunk end the form at byte 24.
    b[4] = 4 + 12;  // the form ends after the "abcd" chunk
    RiffFile r(writeTemp(b));
    PkRiffChunk form = waveForm();
    ASSERT_EQ(pkRiffDescend(r.f, &form, nullptr, PK_RIFF_FIND_RIFF), PK_RIFF_OK);
    PkRiffChunk data = wanted("data");
    EXPECT_EQ(pkRiffDescend(r.f, &data, &form, PK_RIFF_FIND_CHUNK), PK_RIFF_ERR_NOT_FOUND);
}

TEST(toolsRiff, RefusedFiles) {
    Bytes good = sample();
    Bytes otherForm = good;
    otherForm[8] = 'X';
    // These files all open; it is the search for the form that refuses them. "text" has the 12
    // bytes of a full header but no RIFF id, and "short header" stops two letters into the form
    // type.
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"text", Bytes{'p', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't', '!', '\n'}},
        {"other form", otherForm},
        {"short header", Bytes(good.begin(), good.begin() + 10)},
        {"empty", Bytes{}},
    };
    for (const Case& c : cases) {
        RiffFile r(writeTemp(c.bytes));
        ASSERT_NE(r.f, nullptr) << c.name;
        PkRiffChunk form = waveForm();
        EXPECT_EQ(pkRiffDescend(r.f, &form, nullptr, PK_RIFF_FIND_RIFF), PK_RIFF_ERR_NOT_FOUND) << c.name;
    }
    EXPECT_EQ(pkRiffOpen((testDir() + "/absent.wav").c_str()), nullptr);
    // A folder is refused at the open already, unlike a file with unusable content.
    EXPECT_EQ(pkRiffOpen(testDir().c_str()), nullptr);
    EXPECT_EQ(pkRiffOpen(nullptr), nullptr);
    EXPECT_EQ(pkRiffDescend(nullptr, nullptr, nullptr, 0), PK_RIFF_ERR_BAD_ARGUMENT);
    EXPECT_EQ(pkRiffRead(nullptr, nullptr, 1), -1);
}

}  // namespace
