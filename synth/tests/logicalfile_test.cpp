/*
 * Exercises the table of logical files: names are defined for a program instance, attached to text
 * buffers, memory, disk or the null device, then opened, read and written. The fixture defines the
 * interactive files first and the program's names after them, so table indices follow lfileNames.
 * attachEngineFiles wires up and opens the three engine files on the text pairs, while the disk
 * and memory tests attach their own. Failures arrive through the recordError callback in one
 * shared message list, which several tests compare as a whole, so an extra report fails them as
 * surely as a lost one.
 */
#include "synth/runtime/logicalfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "synth/runtime/program.h"
#include "synth/textbuffer.h"
#include "testsupport/tempdir.h"

using namespace plx;
using namespace synth;

namespace {

// recordError is a plain callback without access to the fixture, so the list is static; SetUp
// empties it to keep one test's messages out of the next.
std::vector<std::string>& messages() {
    static std::vector<std::string> list;
    return list;
}

int recordError(ProgramInstance*, const char* category, const char* format, const char* arg, const char* arg2) {
    char text[512];
    std::snprintf(text, sizeof text, format, arg, arg2);
    messages().push_back(std::string(category) + ": " + text);
    return 0;
}

class LogicalFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        messages().clear();
        pi_ = newProgramInstance();
        ASSERT_NE(pi_, nullptr);
        // Must come before the loop, which reads firstProgramFile from the table. The capacity is
        // lfileCount, so once the program's names are defined the table is full.
        ASSERT_EQ(lfSetupInteractive(pi_, pi_->lfileCount, recordError), 1);
        for (int i = pi_->files->firstProgramFile; i < pi_->lfileCount; ++i) {
            ASSERT_NE(lfDefine(pi_, pi_->lfileNames[i]), LF_NONE);
        }
        text_ = tpairCreate();
        errors_ = tpairCreate();
        ASSERT_NE(text_, nullptr);
        ASSERT_NE(errors_, nullptr);
    }

    void TearDown() override {
        // The files refer to the text pairs and hang on the instance, so they go first.
        lfFreeAll(pi_);
        freeProgramInstance(pi_);
        tpairFree(text_);
        tpairFree(errors_);
    }

    uint8_t index(const char* name) { return lfFind(pi_, name); }

    // The engine's wiring: wordsin reads the text pair's input; sprout and
    // errorout write under one physical name.
    void attachEngineFiles() {
        ASSERT_EQ(lfAttachBuffer(pi_, index("wordsin"), "ULQinput", &devEngineTemplate(), text_, LF_MODE_INPUT), 1);
        // sprout must be attached before errorout, as the first attachment under ULQoutput decides
        // which buffer is written.
        ASSERT_EQ(lfAttachBuffer(pi_, index("sprout"), "ULQoutput", &devEngineTemplate(), text_, LF_MODE_OUTPUT), 1);
        ASSERT_EQ(lfAttachBuffer(pi_, index("errorout"), "ULQoutput", &devEngineTemplate(), errors_, LF_MODE_OUTPUT),
                  1);
        ASSERT_EQ(lfOpen(pi_, "wordsin", LF_MODE_INPUT), 1);
        ASSERT_EQ(lfOpen(pi_, "sprout", LF_MODE_OUTPUT), 1);
        ASSERT_EQ(lfOpen(pi_, "errorout", LF_MODE_OUTPUT), 1);
    }

    // Lines read from a logical file until its end.
    std::vector<std::string> readAll(const char* name) {
        std::vector<std::string> lines;
        // The limit of 100 lines ends the loop if a file never reports its end.
        while (lfRead(pi_, index(name), "") == 1 && lines.size() < 100)
            lines.emplace_back(tbufData(lfLine(pi_, index(name))));
        return lines;
    }

    std::string tempPath(const char* file) { return testsupport::testDir() + "/" + file; }

    ProgramInstance* pi_ = nullptr;
    TextBufferPair* text_ = nullptr;
    TextBufferPair* errors_ = nullptr;
};

using Lines = std::vector<std::string>;

TEST_F(LogicalFileTest, InteractiveAndProgramFilesAreDefinedInOrder) {
    LogicalFileTable* t = pi_->files;
    EXPECT_EQ(t->pgmin, 0);
    EXPECT_EQ(t->pgmout, 1);
    EXPECT_EQ(t->cmdin, 2);
    EXPECT_EQ(t->cmdout, 3);
    EXPECT_EQ(t->prompt, 4);
    EXPECT_EQ(t->prmout, 5);
    EXPECT_EQ(t->firstProgramFile, 6);
    for (int i = 0; i < pi_->lfileCount; ++i) EXPECT_EQ(index(pi_->lfileNames[i]), i) << pi_->lfileNames[i];
    EXPECT_EQ(lfFind(pi_, ""), LF_NONE);
    EXPECT_EQ(lfFind(pi_, nullptr), LF_NONE);
    EXPECT_EQ(lfFind(pi_, "nosuch"), LF_NONE);
}

TEST_F(LogicalFileTest, DefineRejectsDuplicatesAndAFullTable) {
    EXPECT_EQ(lfDefine(pi_, "sprout"), LF_NONE);
    EXPECT_EQ(lfDefine(pi_, "extra"), LF_NONE);
    // The null name fails without a message; only the duplicate and the full table report.
    EXPECT_EQ(lfDefine(pi_, nullptr), LF_NONE);
    EXPECT_EQ(messages(), (Lines{"LFILE: sprout is already defined",
                                 "LOGIO: There are too many interactive lfiles; use a bigger -lfiles argument on the "
                                 "PlexaTools command line"}));
    // An undefined entry is free again.
    lfUndefine(pi_, index("execfile"));
    EXPECT_EQ(index("execfile"), LF_NONE);
    // The table was full, so the only free slot is the one execfile had, 10. Names are cut to 20
    // characters when stored, and a lookup by the long name still finds the entry.
    EXPECT_EQ(lfDefine(pi_, "a_name_longer_than_twenty"), 10);
    EXPECT_STREQ(pi_->files->entries[10].name, "a_name_longer_than_t");
    EXPECT_EQ(lfFind(pi_, "a_name_longer_than_twenty"), 10);
}

TEST_F(LogicalFileTest, EngineInputReadsLinesWithTheLineRule) {
    attachEngineFiles();
    ASSERT_EQ(tpairPutInput(text_, "ka ki\nku"), 1);
    // A line comes back ending in a blank and a newline. Both are added when missing, also to a
    // last line without a newline, as for ku here.
    EXPECT_EQ(readAll("wordsin"), (Lines{"ka ki \n", "ku \n"}));
    EXPECT_EQ(tbufLength(text_->input), 0);
    // The echo goes to wordsin's own outputs, of which it has none.
    EXPECT_STREQ(tbufData(text_->output), "");
    const struct {
        const char* input;
        Lines lines;
    } cases[] = {
        {"a \n\nb", {"a \n", " \n", "b \n"}},  // a blank is added only when missing
        {"x\n", {"x \n"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        tpairPutInput(text_, c.input);
        EXPECT_EQ(readAll("wordsin"), c.lines) << c.input;
    }
}

TEST_F(LogicalFileTest, SharedOutputFileKeepsTheFirstDevice) {
    attachEngineFiles();
    EXPECT_EQ(lfWrite(pi_, index("sprout"), "one ", 0), 1);
    // errorout was attached with errors_, but under a name that sprout had already brought in with
    // text_, so it joins that output file and both write to text_. Hence one list entry with two
    // links and two opens.
    EXPECT_EQ(lfPrintf(pi_, index("errorout"), 0, "%s-%d", "two", 2), 1);
    EXPECT_EQ(lfWrite(pi_, index("sprout"), "", 0), 1);
    EXPECT_STREQ(tbufData(text_->output), "one two-2");
    EXPECT_STREQ(tbufData(errors_->output), "");
    EXPECT_EQ(lfIsAttached(pi_, index("errorout"), "ULQoutput", 0, 0), 1);
    EXPECT_EQ(pi_->files->outputFiles->linkCount, 2);
    EXPECT_EQ(pi_->files->outputFiles->openCount, 2);
}

TEST_F(LogicalFileTest, WriteAfterAPartialTakeKeepsTheUntakenText) {
    attachEngineFiles();
    lfWrite(pi_, index("sprout"), "abcdef", 0);
    char dst[8];
    int32_t len = 0;
    // The size counts characters without the ending 0: 2 yields ab, so 7 is the most to ask for
    // with an 8-byte array.
    ASSERT_EQ(tpairTakeOutput(text_, dst, 2, &len), 1);
    EXPECT_STREQ(dst, "ab");
    lfWrite(pi_, index("errorout"), "XY", 0);
    EXPECT_STREQ(tbufData(text_->output), "cdefXY");
    ASSERT_EQ(tpairTakeOutput(text_, dst, 7, &len), 1);
    EXPECT_STREQ(dst, "cdefXY");
}

TEST_F(LogicalFileTest, OpenConflictsAndRepeatedOpens) {
    attachEngineFiles();
    tpairPutInput(text_, "kept\n");
    EXPECT_EQ(lfOpen(pi_, "wordsin", LF_MODE_INPUT), 1);  // not reopened: the input stays
    EXPECT_STREQ(tbufData(text_->input), "kept\n");
    EXPECT_EQ(lfOpen(pi_, "wordsin", LF_MODE_OUTPUT), 0);
    EXPECT_EQ(lfOpen(pi_, "sprout", LF_MODE_INPUT), 0);
    // Append on a file already open for output is accepted without a message; only a change
    // between input and output conflicts.
    EXPECT_EQ(lfOpen(pi_, "sprout", LF_MODE_APPEND), 1);
    EXPECT_EQ(messages(), (Lines{"LFILE OPEN: The file wordsin is currently opened for INPUT",
                                 "LFILE OPEN: The file sprout is currently opened for OUTPUT"}));
}

TEST_F(LogicalFileTest, ReadAndWriteFailuresReport) {
    const uint8_t cmdfile = index("cmdfile");
    EXPECT_EQ(lfRead(pi_, cmdfile, ""), 0);
    EXPECT_EQ(lfWrite(pi_, cmdfile, "x", 0), 0);
    EXPECT_EQ(lfWrite(pi_, cmdfile, "x", 0), 1);  // reported once; then written to its (no) outputs
    EXPECT_EQ(lfPrintf(pi_, index("execfile"), 0, "x"), 0);
    EXPECT_EQ(lfOpen(pi_, "execfile", LF_MODE_INPUT), 0);
    EXPECT_EQ(lfRemoveOutput(pi_, "nothing", cmdfile), 0);
    // Six calls give five messages, since the second write is not reported again.
    EXPECT_EQ(messages(), (Lines{"LOGIO: Logical file cmdfile is not open for input",
                                 "LOGIO: Logical file cmdfile is not open for output",
                                 "LFILE: Logical file execfile is not open for output",
                                 "LFILE OPEN: Opening file execfile with no input file attached",
                                 "LFILE REMOVE: The output file nothing is not assigned to the logical file cmdfile"}));
}

TEST_F(LogicalFileTest, DiskFilesRoundTrip) {
    const std::string path = tempPath("out.txt");
    const uint8_t out = index("cmdfile");
    ASSERT_EQ(lfAttachOutput(pi_, out, path.c_str(), &pi_->files->disk, nullptr, 0), 1);
    ASSERT_EQ(lfOpen(pi_, "cmdfile", LF_MODE_OUTPUT), 1);
    const std::string longLine(150, 'x');
    EXPECT_EQ(lfWrite(pi_, out, "first\n", 0), 1);
    const std::string split(62, 'y');  // with its carriage return it fills the first piece
    // Covers a line of 150 characters, a line ending in blank and carriage return, one whose
    // carriage return and newline fall into different pieces, and a last line without a newline.
    EXPECT_EQ(lfPrintf(pi_, out, 1, "%s\nwin \r\n%s\r\nlast", longLine.c_str(), split.c_str()), 1);
    lfUndefine(pi_, out);  // closes the file

    const uint8_t in = index("execfile");
    ASSERT_EQ(lfAssignInput(pi_, in, path.c_str(), &pi_->files->disk, nullptr), 1);
    ASSERT_EQ(lfOpen(pi_, "execfile", LF_MODE_INPUT), 1);
    EXPECT_EQ(lfIsAttached(pi_, in, path.c_str(), 1, 1), 1);
    // Carriage returns are dropped and do not hide an existing blank, so win keeps just one.
    EXPECT_EQ(readAll("execfile"), (Lines{"first \n", longLine + " \n", "win \n", split + " \n", "last \n"}));
    EXPECT_EQ(lfRead(pi_, in, ""), 0);
    EXPECT_TRUE(messages().empty());
}

TEST_F(LogicalFileTest, InputsAreReadOneAfterTheOther) {
    const std::string a = tempPath("a.txt");
    const std::string b = tempPath("b.txt");
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // it is opened for reading.
    std::ofstream(a) << "one\n";
    std::ofstream(b) << "two\nthree\n";
    const uint8_t in = index("execfile");
    ASSERT_EQ(lfAssignInput(pi_, in, a.c_str(), &pi_->files->disk, nullptr), 1);
    ASSERT_EQ(lfAssignInput(pi_, in, b.c_str(), &pi_->files->disk, nullptr), 1);
    // Each line read is echoed to the entry's outputs.
    TextBuffer* echo = tbufCreate(0);
    ASSERT_EQ(lfAttachOutput(pi_, in, "echo", &devMemoryTemplate(), echo, 0), 1);
    ASSERT_EQ(lfOpen(pi_, "execfile", LF_MODE_INPUT), 1);
    EXPECT_EQ(readAll("execfile"), (Lines{"one \n", "two \n", "three \n"}));
    EXPECT_STREQ(tbufData(echo), "one \ntwo \nthree \n");
    // The entry still refers to echo, so it is undefined before the buffer is freed.
    lfUndefine(pi_, in);
    tbufFree(echo);
}

TEST_F(LogicalFileTest, StopRequestEndsDiskInputOnce) {
    const std::string path = tempPath("in.txt");
    std::ofstream(path) << "a\nb\n";
    const uint8_t in = index("execfile");
    ASSERT_EQ(lfAssignInput(pi_, in, path.c_str(), &pi_->files->disk, nullptr), 1);
    ASSERT_EQ(lfOpen(pi_, "execfile", LF_MODE_INPUT), 1);
    lfSetStopRequest(pi_, 1);
    // The read ends as if at the end of the file, clears the request and consumes nothing: the
    // following reads still return both lines.
    EXPECT_EQ(lfRead(pi_, in, ""), 0);
    EXPECT_EQ(lfStopRequested(pi_), 0);
    EXPECT_EQ(readAll("execfile"), (Lines{"a \n", "b \n"}));
}

TEST_F(LogicalFileTest, CharacterReadingRefillsTheLine) {
    attachEngineFiles();
    tpairPutInput(text_, "ab\nc");
    const uint8_t in = index("wordsin");
    std::string chars;
    // lfReadChar returns -1 at the end. The lines it refills follow the same rule as lfRead, so ab
    // comes out as a, b, blank, newline; the limit of 20 guards against an endless loop.
    for (int c = lfReadChar(pi_, in); c != -1 && chars.size() < 20; c = lfReadChar(pi_, in)) {
        chars += static_cast<char>(c);
        if (c == 'b') {
            EXPECT_EQ(lfUnreadChar(pi_, in), 1);
            EXPECT_EQ(lfReadChar(pi_, in), 'b');
        }
    }
    EXPECT_EQ(chars, "ab \nc \n");
    lfClearLine(pi_, in);
    EXPECT_EQ(lfUnreadChar(pi_, in), 0);
}

TEST_F(LogicalFileTest, MemoryAndNullDevices) {
    TextBuffer* memory = tbufCreate(0);
    tbufAppend(memory, "old text", 0);
    const uint8_t out = index("cmdfile");
    ASSERT_EQ(lfAttachOutput(pi_, out, "mem", &devMemoryTemplate(), memory, 0), 1);
    ASSERT_EQ(lfOpen(pi_, "cmdfile", LF_MODE_OUTPUT), 1);  // mode 1 empties it
    lfWrite(pi_, out, "x\ny", 0);
    EXPECT_STREQ(tbufData(memory), "x\ny");
    // The same buffer now serves as input of another logical file while cmdfile still has it as
    // output; opening it for input leaves the text in place.
    ASSERT_EQ(lfAssignInput(pi_, index("execfile"), "mem", &devMemoryTemplate(), memory), 1);
    ASSERT_EQ(lfOpen(pi_, "execfile", LF_MODE_INPUT), 1);
    EXPECT_EQ(readAll("execfile"), (Lines{"x \n", "y \n"}));

    // The interactive files on the null device: reads give a bare newline.
    ASSERT_EQ(lfAttachBuffer(pi_, pi_->files->pgmin, "null", &pi_->files->null, nullptr, LF_MODE_INPUT), 1);
    ASSERT_EQ(lfOpen(pi_, "pgmin", LF_MODE_INPUT), 1);
    ASSERT_EQ(lfRead(pi_, pi_->files->pgmin, ""), 1);
    EXPECT_STREQ(tbufData(lfLine(pi_, pi_->files->pgmin)), "\n");
    ASSERT_EQ(lfAttachBuffer(pi_, pi_->files->pgmout, "null", &pi_->files->null, nullptr, LF_MODE_OUTPUT), 1);
    ASSERT_EQ(lfOpen(pi_, "pgmout", LF_MODE_OUTPUT), 1);
    EXPECT_EQ(lfWrite(pi_, pi_->files->pgmout, "discarded", 1), 1);
    // Detaches memory before it is freed. TearDown calls lfFreeAll once more, so a second call on
    // the same instance has to work.
    lfFreeAll(pi_);
    tbufFree(memory);
}

TEST_F(LogicalFileTest, PrintfCutsLongTextAndAcceptsNoFormat) {
    attachEngineFiles();
    const std::string big(600, 'z');
    EXPECT_EQ(lfPrintf(pi_, index("sprout"), 0, "%s", big.c_str()), 1);
    // 600 characters exceed the format buffer, so the text is cut to its size less the ending 0;
    // the null format below returns 1 and leaves this length unchanged.
    EXPECT_EQ(tbufLength(text_->output), LF_PRINTF_BUFFER - 1);
    EXPECT_EQ(lfPrintf(pi_, index("sprout"), 0, nullptr), 1);
    EXPECT_EQ(tbufLength(text_->output), LF_PRINTF_BUFFER - 1);
}

TEST_F(LogicalFileTest, RemovingTheLastLinkFreesTheOutputFile) {
    attachEngineFiles();
    EXPECT_EQ(lfRemoveOutput(pi_, "ULQoutput", index("sprout")), 1);
    EXPECT_EQ(lfIsAttached(pi_, index("sprout"), "ULQoutput", 0, 0), 0);
    ASSERT_NE(pi_->files->outputFiles, nullptr);
    EXPECT_EQ(pi_->files->outputFiles->linkCount, 1);
    lfWrite(pi_, index("errorout"), "still", 0);
    // sprout brought in the buffer and is gone, but the shared file lives on while errorout links
    // to it; the second removal takes away the last link and empties the list.
    EXPECT_STREQ(tbufData(text_->output), "still");
    EXPECT_EQ(lfRemoveOutput(pi_, "ULQoutput", index("errorout")), 1);
    EXPECT_EQ(pi_->files->outputFiles, nullptr);
}

}  // namespace
