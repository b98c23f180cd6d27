// Settings files through DefReader: text-mode reading, the recorded length
// and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testtools.h"
#include "tktest_util.h"
#include "toolkit/defsettings.h"
#include "toolkit/toollog.h"

namespace tk {

namespace {

// Reads settings files through DefReader in its fixed order, openFile and then readAll, and passes
// the resulting text to DefSettings. The reader leaves the text in a buffer that the caller frees
// and records the converted length in the tool, from where parseText gets it. The refusals show
// which of the two steps reports a null, empty or absent file.
TEST(toolkitDefReader, CrLfFileReadsAsLf) {
    toolSetName("TOOL");
    toolSetVerbosity(6);
    std::string path = tktest::tempPath("s.def");
    tktest::writeFile(path, "a=1\r\nb:\r\nc = x ;note\r\nitem1 rest\r\n");
    tktest::PlainTool tool;
    DefReader reader(&tool);
    ASSERT_EQ(reader.openFile(&tool, path.c_str()), 0);
    ASSERT_EQ(reader.readAll(), 0);
    EXPECT_EQ(std::string(reader.text), "a=1\nb:\nc = x ;note\nitem1 rest\n");
    // Four carriage returns are dropped, so 34 bytes on disk become 30 of text. The parse needs
    // the shorter length.
    EXPECT_EQ(tool.settingsTextLength, 30u);
    EXPECT_EQ(reader.fileSize, 34u);
    EXPECT_FALSE(reader.isOpen);
    DefSettings s(&tool);
    ASSERT_EQ(s.parseText(reader.text, tool.settingsTextLength, true, false), 0);
    EXPECT_EQ(tktest::dump(s), "default@0(a=1@1;) b@2(c=x @3;'item1 rest'@4;)");
    std::free(reader.text);
}

TEST(toolkitDefReader, Refusals) {
    toolSetName("TOOL");
    toolSetVerbosity(6);
    tktest::PlainTool tool;
    {
        DefReader noFile(&tool);
        EXPECT_EQ(noFile.openFile(&tool, nullptr), 0);
        // A null path is accepted by openFile; the refusal comes from readAll.
        EXPECT_EQ(noFile.readAll(), 5);
    }
    {
        std::string empty = tktest::tempPath("empty.def");
        tktest::writeFile(empty, "");
        DefReader r(&tool);
        ASSERT_EQ(r.openFile(&tool, empty.c_str()), 0);
        EXPECT_EQ(r.readAll(), 5);
        EXPECT_EQ(r.text, nullptr);
    }
    {
        std::string missing = tktest::tempPath("missing.def");
        DefReader r(&tool);
        int rc = 0;
        std::string out = tktest::captureStdout([&] { rc = r.openFile(&tool, missing.c_str()); });
        EXPECT_EQ(rc, 10);
        EXPECT_EQ(out, "\nTOOL_ERR:  failed to open .def file [" + missing + "]\n");
        EXPECT_EQ(r.readAll(), 5);
    }
}

}  // namespace

}  // namespace tk
