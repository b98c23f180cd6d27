/*
 * Tests the device drivers through their own function pointers: a template gives a DeviceDriver by
 * value, the test sets its handle or name where one is needed, and each call passes the driver
 * itself. Open, write, readLine and close give 1 on success and 0 on failure, while atEnd gives 1
 * when nothing is left to read. The steps inside a test build on each other, since later checks
 * see what earlier opens and writes left in the buffer or file.
 */
#include "synth/runtime/devicedriver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "synth/textbuffer.h"
#include "testsupport/tempdir.h"

using namespace plx;
using namespace synth;

namespace {

// Owns a text buffer for one check and frees it on leaving the scope, also when an ASSERT returns
// early.
struct Line {
    TextBuffer* b = tbufCreate(0);
    ~Line() { tbufFree(b); }
    std::string text() const { return tbufData(b); }
};

TEST(DeviceDriverTest, FinishLineEndsWithBlankAndNewline) {
    // The ending is completed, not just appended: a blank or newline already there is not doubled,
    // and a newline without a blank gets one put before it.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"", " \n"}, {"ab", "ab \n"}, {"ab ", "ab \n"}, {"ab\n", "ab \n"}, {"ab \n", "ab \n"}};
    for (const auto& c : cases) {
        Line line;
        tbufAppend(line.b, c.in, 0);
        EXPECT_EQ(devFinishLine(line.b), 1);
        EXPECT_EQ(line.text(), c.out) << c.in;
    }
}

TEST(DeviceDriverTest, ConsoleAndStandardErrorWrite) {
    DeviceDriver console = devConsoleTemplate();
    DeviceDriver err = devStandardErrorTemplate();
    EXPECT_EQ(console.open(nullptr, &console, DEV_WRITE), 1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(console.write(&console, "to stdout", 1), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "to stdout");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(err.write(&err, "to stderr", 1), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to stderr");
    // Reading from the standard error device succeeds but leaves the line buffer as it was.
    Line line;
    tbufAppend(line.b, "kept", 0);
    EXPECT_EQ(err.readLine(&err, line.b, nullptr), 1);
    EXPECT_EQ(line.text(), "kept");
    for (DeviceDriver* d : {&console, &err}) {
        EXPECT_EQ(d->atEnd(d), 0);
        EXPECT_EQ(d->close(d), 1);
    }
}

TEST(DeviceDriverTest, MemoryOpenModes) {
    TextBuffer* buffer = tbufCreate(0);
    tbufAppend(buffer, "abc\ndef", 0);
    DeviceDriver memory = devMemoryTemplate();
    EXPECT_EQ(memory.open(nullptr, &memory, DEV_READ), 0);  // no buffer
    memory.handle = buffer;
    // Append keeps the seven characters already there, so the write lands behind them.
    EXPECT_EQ(memory.open(nullptr, &memory, DEV_APPEND), 1);
    EXPECT_EQ(memory.write(&memory, "!", 0), 1);
    EXPECT_STREQ(tbufData(buffer), "abc\ndef!");
    // Opening for reading keeps the text and moves the read position to the start.
    EXPECT_EQ(memory.open(nullptr, &memory, DEV_READ), 1);
    EXPECT_EQ(buffer->position, 0);
    Line line;
    EXPECT_EQ(memory.readLine(&memory, line.b, nullptr), 1);
    // The line read stops at the newline and comes back with the blank and newline ending; "def!"
    // stays unread, so the device is not at its end.
    EXPECT_EQ(line.text(), "abc \n");
    EXPECT_EQ(memory.atEnd(&memory), 0);
    EXPECT_EQ(memory.open(nullptr, &memory, DEV_WRITE), 1);
    EXPECT_STREQ(tbufData(buffer), "");
    EXPECT_EQ(memory.atEnd(&memory), 1);
    tbufFree(buffer);
}

TEST(DeviceDriverTest, EngineDeviceOpenEmptiesOneSide) {
    TextBufferPair* pair = tpairCreate();
    DeviceDriver engine = devEngineTemplate();
    EXPECT_EQ(engine.open(nullptr, &engine, DEV_READ), 0);
    EXPECT_EQ(engine.atEnd(&engine), 1);
    // The handle is a pair of buffers. Opening for writing empties the output and keeps the input;
    // opening for reading does the reverse.
    engine.handle = pair;
    tpairPutInput(pair, "in");
    tbufAppend(pair->output, "out", 0);
    EXPECT_EQ(engine.open(nullptr, &engine, DEV_WRITE), 1);
    EXPECT_STREQ(tbufData(pair->input), "in");
    EXPECT_STREQ(tbufData(pair->output), "");
    EXPECT_EQ(engine.atEnd(&engine), 0);
    EXPECT_EQ(engine.open(nullptr, &engine, DEV_READ), 1);
    EXPECT_STREQ(tbufData(pair->input), "");
    EXPECT_EQ(engine.atEnd(&engine), 1);
    Line line;
    EXPECT_EQ(engine.readLine(&engine, line.b, nullptr), 0);
    tpairFree(pair);
}

TEST(DeviceDriverTest, EngineOutputDeviceDropsCompletedLines) {
    DeviceDriver out = devEngineOutputTemplate();
    EXPECT_EQ(out.atEnd(&out), 1);
    // This device needs no handle from the test: open supplies the text buffer that the checks
    // below look into.
    ASSERT_EQ(out.open(nullptr, &out, DEV_WRITE), 1);
    EXPECT_EQ(out.write(&out, "part", 0), 1);
    EXPECT_STREQ(tbufData(static_cast<TextBuffer*>(out.handle)), "part");
    // The newline completes the line, and the whole of it, "part" included, leaves the buffer.
    EXPECT_EQ(out.write(&out, " end\n", 0), 1);
    EXPECT_STREQ(tbufData(static_cast<TextBuffer*>(out.handle)), "");
    Line line;
    EXPECT_EQ(out.readLine(&out, line.b, nullptr), 1);
    EXPECT_EQ(line.text(), "\n");
    EXPECT_EQ(out.close(&out), 1);
    EXPECT_EQ(out.handle, nullptr);
}

TEST(DeviceDriverTest, DiskOpenModes) {
    const std::string dir = testsupport::testDir();
    const std::string path = dir + "/f.txt";
    DeviceDriver disk = devDiskTemplate();
    // The driver holds only the pointer, so path has to outlive its use.
    disk.name = path.c_str();
    EXPECT_EQ(disk.open(nullptr, &disk, 3), 0);         // no such mode
    EXPECT_EQ(disk.open(nullptr, &disk, DEV_READ), 0);  // no such file
    EXPECT_EQ(disk.atEnd(&disk), 1);
    EXPECT_EQ(disk.write(&disk, "x", 0), 0);  // not open
    ASSERT_EQ(disk.open(nullptr, &disk, DEV_WRITE), 1);
    // If this second open truncated or replaced the handle, the writes that follow would go
    // elsewhere.
    EXPECT_EQ(disk.open(nullptr, &disk, DEV_WRITE), 1);  // the open handle is kept
    EXPECT_EQ(disk.write(&disk, "one\n", 1), 1);
    EXPECT_EQ(disk.close(&disk), 1);
    ASSERT_EQ(disk.open(nullptr, &disk, DEV_APPEND), 1);
    EXPECT_EQ(disk.write(&disk, "two", 0), 1);
    EXPECT_EQ(disk.close(&disk), 1);
    EXPECT_EQ(disk.close(&disk), 1);  // nothing open
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The append open kept the first line, and the writes added no blank or newline of their own.
    EXPECT_EQ(all, "one\ntwo");
}

}  // namespace
