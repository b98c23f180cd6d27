// SNDPAK run as a process on WAV files written here.
#include <algorithm>

#include "platform/kernel.h"
#include "tooltest.h"
#include "tools/sndpak/pcmbuilder.h"

namespace sndpak {

using namespace tooltest;

namespace {

// Runs the tool as a process inside the test's folder, so tests pass relative names and the
// messages quote them unchanged. The helpers put the folder in front of the names they take, and a
// subfolder has to be created before put() writes into it.
class toolsSndpak : public ::testing::Test {
protected:
    void SetUp() override { dir = testDir(); }

    std::string put(const std::string& name, const Wav& wav) {
        writeBytes(dir + "/" + name, wav.build());
        return name;
    }
    RunResult pak(const std::vector<std::string>& args) { return run("sndpak", args, in(dir)); }
    Bytes file(const std::string& name) { return readBytes(dir + "/" + name); }
    bool has(const std::string& name) { return exists(dir + "/" + name); }

    std::string dir;
};

// The expected .BE content for a given .LE content. The bound i + 1 < size copes with empty input
// and leaves an odd last byte where it is.
Bytes swapped(Bytes b) {
    for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    return b;
}

// n counts samples, not bytes: the default 1000 gives 2000 bytes of data. The other fields keep
// the accepted defaults of Wav.
Wav tone(size_t n = 1000) {
    Wav w;
    w.data = samples(n);
    return w;
}

TEST_F(toolsSndpak, ConvertsEachAcceptedRate) {
    for (uint32_t rate : {11025u, 16000u, 22050u, 44100u}) {
        SCOPED_TRACE(rate);
        Wav w = tone();
        w.rate = rate;
        put("tone.wav", w);
        RunResult r = pak({"tone.wav"});
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_TRUE(contains(r.out, "opening output file [./tone_pcm.LE]\nWriting output file.\n")) << r.out;
        // "Success." and two line ends are 10 characters, so this checks that nothing is printed
        // after them.
        EXPECT_EQ(r.out.substr(r.out.size() - 10), "Success.\n\n");
        Bytes le = file("tone_pcm.LE"), be = file("tone_pcm.BE");
        ASSERT_EQ(le.size(), 2000u);
        EXPECT_EQ(le, w.data);
        ASSERT_EQ(be.size(), 2000u);
        // i ^ 1 is the other byte of the same 16-bit sample: 0 and 1 trade places, then 2 and 3.
        for (size_t i = 0; i < be.size(); ++i) ASSERT_EQ(be[i], le[i ^ 1]) << i;
    }
}

TEST_F(toolsSndpak, ReportsTheWholeConversion) {
    put("tone.wav", tone(4));
    RunResult r = pak({"tone.wav", "."});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.out,
              "\nPCM ROM Record Builder - Converts .WAV files to Talvanta Embedded PCM format\n"
              "Validating SNDPAK settings...\n"
              "Converting file: tone.wav\n"
              "   finding \"FMT\" chunk\n   getting size of \"FMT\" chunk\n   reading \"FMT\" chunk\n"
              "   finding \"DATA\" chunk\n   getting size of \"DATA\" chunk\n   reading \"DATA\" chunk\n"
              "opening output file [./tone_pcm.LE]\nWriting output file.\n"
              "opening output file [./tone_pcm.BE]\nWriting output file.\n"
              "Success.\n\n");
    // The records of the first run are still there, so this also shows that existing output is
    // overwritten without a question.
    EXPECT_EQ(pak({"/q", "tone.wav"}).out, "");
}

// One bad input file with the exit code and a part of the output it must give. The message need
// not be the whole output, so some rows leave out the prefix or the line end.
struct Refusal {
    const char* name;
    Bytes bytes;
    int code;
    std::string message;
};

// Overwrites bytes in place and never grows the file, so at plus the length of the patch must stay
// within b.
Bytes patched(Bytes b, size_t at, std::initializer_list<uint8_t> with) {
    std::copy(with.begin(), with.end(), b.begin() + static_cast<long>(at));
    return b;
}

std::vector<Refusal> refusals() {
    // Builds a valid file of 100 samples with one thing changed, so that the change alone can be
    // the cause of the refusal.
    auto with = [](auto change) {
        Wav w = tone(100);
        change(w);
        return w.build();
    };
    Bytes good = tone(100).build();
    // Offsets in the good file: form type at 8, "fmt " at 12, its size at 16, its 16 bytes at 20,
    // then the data header at 36 and 200 data bytes, 244 in all. A stored data size of 230 is
    // therefore less than the file but more than what is left, and fails at the read instead of
    // the size check. A cut at 30 leaves 10 of the 16 format bytes; a cut at 16 leaves an id
    // without a size, which counts as no chunk.
    return {
        {"stereo", with([](Wav& w) { w.channels = 2; }), 9,
         "\nSNDPAK_ERR:  [x.wav] channels = 2. It must be converted to mono (1 channel).\n"},
        {"8-bit", with([](Wav& w) { w.bits = 8; }), 9,
         "\nSNDPAK_ERR:  [x.wav] bits per sample = 8. It must be converted to 16 bit or re-recorded.\n"},
        {"8-bit with block align 2", with([](Wav& w) {
             // Block align would follow from the bits as 1 * 8 / 8 = 1. Forcing the 2 of a valid
             // file shows that the bits field itself is checked.
             w.bits = 8;
             w.blockAlign = 2;
         }),
         9, "\nSNDPAK_ERR:  [x.wav] bits per sample = 8. It must be converted to 16 bit or re-recorded.\n"},
        {"odd data", with([](Wav& w) { w.data.push_back(7); }), 9,
         "\nSNDPAK_ERR:  [x.wav] data chunk has 201 bytes; 16-bit samples need an even number.\n"},
        {"48 kHz", with([](Wav& w) { w.rate = 48000; }), 9,
         "[x.wav] sample rate = 48000. It must be converted to 11k (11025), 16k, 22k or 44k.\n"},
        {"float", with([](Wav& w) { w.tag = 3; }), 9,
         "[x.wav] format tag = 3. It must be converted to \"WAVE_FORMAT_PCM\" (1).\n"},
        {"14-byte fmt", with([](Wav& w) { w.fmtSize = 14; }), 9, "[x.wav] format chunk has 14 bytes"},
        {"no fmt", with([](Wav& w) { w.withFmt = false; }), 9,
         "\nSNDPAK_ERR:  Waveform-audio file has no \"FMT\" chunk.\n"},
        {"no data", with([](Wav& w) { w.withData = false; }), 9,
         "\nSNDPAK_ERR:  Waveform-audio file has no data chunk.\n"},
        {"data before fmt", with([](Wav& w) { w.dataFirst = true; }), 9, "Waveform-audio file has no data chunk."},
        {"empty data", with([](Wav& w) { w.data.clear(); }), 9, "The data chunk contains no data."},
        {"data larger than the file", with([](Wav& w) { w.dataSizeField = 0x7FFFFFF0; }), 9,
         "mmioDescend is returning a bad data size."},
        {"data past the end", with([](Wav& w) { w.dataSizeField = 230; }), 9, "Failed to read data chunk."},
        {"fmt larger than the file", patched(good, 16, {0xF0, 0xFF, 0xFF, 0x7F}), 9,
         "mmioDescend is returning a bad chunk size."},
        {"not RIFF", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'a', 'v', 'e', '\n'}, 9,
         "\nSNDPAK_ERR:  [x.wav] is not a waveform-audio file.\n"},
        {"other form", patched(good, 8, {'A', 'V', 'I', ' '}), 9, "[x.wav] is not a waveform-audio file."},
        {"cut inside fmt", Bytes(good.begin(), good.begin() + 30), 9, "\nSNDPAK_ERR:  Failed to read format chunk.\n"},
        {"cut inside the fmt header", Bytes(good.begin(), good.begin() + 16), 9,
         "Waveform-audio file has no \"FMT\" chunk."},
        {"empty file", Bytes{}, 10, "\nSNDPAK_ERR:  Error getting size of file x.wav\n"},
    };
}

TEST_F(toolsSndpak, RefusesBadWaveFiles) {
    for (const Refusal& c : refusals()) {
        SCOPED_TRACE(c.name);
        writeBytes(dir + "/x.wav", c.bytes);
        RunResult r = pak({"x.wav"});
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_TRUE(contains(r.out, c.message)) << r.out;
        EXPECT_FALSE(contains(r.out, "Success.")) << r.out;
        // The folder is not emptied between cases, so a record left by an earlier case would show
        // up here too.
        EXPECT_FALSE(has("x_pcm.LE"));
        EXPECT_FALSE(has("x_pcm.BE"));
    }
    RunResult r = pak({"absent.wav"});
    // A missing file gives the same code and message as an empty one: both fail when the size is
    // taken, before the content is looked at.
    EXPECT_EQ(r.code, 10);
    EXPECT_TRUE(contains(r.out, "Error getting size of file absent.wav")) << r.out;
}

TEST_F(toolsSndpak, SkipsOtherChunks) {
    // Supplies the format only; the six distinct bytes below make a wrong swap easy to read.
    Wav w = tone(0);
    w.data = {1, 2, 3, 4, 5, 6};
    Bytes list = {'L', 'I', 'S', 'T', 5, 0, 0, 0, 'I', 'N', 'F', 'O', 'x', 0};  // odd size, padded
    Bytes junk = {'j', 'u', 'n', 'k', 3, 0, 0, 0, 9, 9, 9, 0};
    // These bytes go in unchanged between fmt and data, so they must be whole chunks with their
    // pad bytes. If the tool did not skip a pad, it would look for the next header one byte early.
    w.before = list;
    w.before.insert(w.before.end(), junk.begin(), junk.end());
    put("chunks.wav", w);
    RunResult r = pak({"chunks.wav"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(file("chunks_pcm.LE"), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(file("chunks_pcm.BE"), (Bytes{2, 1, 4, 3, 6, 5}));
}

TEST_F(toolsSndpak, ShortSuffixesIntoADirectory) {
    std::filesystem::create_directories(dir + "/out");
    std::filesystem::create_directories(dir + "/in");
    Wav w = tone(10);
    put("in/sample.wav", w);
    // The /a flag drops "_pcm" from the output names. The input's own folder is dropped as well:
    // in/sample.wav becomes out/sample.LE.
    RunResult r = pak({"/a", "in/sample.wav", "out"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "opening output file [out/sample.LE]")) << r.out;
    EXPECT_EQ(file("out/sample.LE"), w.data);
    EXPECT_EQ(file("out/sample.BE"), swapped(w.data));
}

TEST_F(toolsSndpak, ExtensionIsCutAtTheLastDot) {
    Wav w = tone(3);
    put("a.b", w);
    put("my.voice.wav", w);
    ASSERT_EQ(pak({"a.b"}).code, 0);
    EXPECT_EQ(file("a_pcm.LE"), w.data);
    ASSERT_EQ(pak({"my.voice.wav"}).code, 0);
    // Only ".wav" goes; the earlier dot stays part of the name.
    EXPECT_EQ(file("my.voice_pcm.BE"), swapped(w.data));
}

// Calls the naming function directly. It keeps what follows the last slash or backslash, cuts the
// extension and puts the folder in front, adding a slash only where one is needed. A dot in a
// folder name or at the start of a file name does not begin an extension, so "dir.x/.hidden" gives
// ".hidden.LE".
TEST(toolsSndpakNames, OutputName) {
    struct Case {
        const char* dir;
        const char* input;
        const char* suffix;
        const char* expected;
    } cases[] = {
        {".", "tone.wav", "_pcm.LE", "./tone_pcm.LE"}, {"", "tone.wav", ".BE", "tone.BE"},
        {"out", "a\\b\\c.wav", ".LE", "out/c.LE"},     {"out/", "x/y.z.wav", ".LE", "out/y.z.LE"},
        {"d", "a.b", "_pcm.LE", "d/a_pcm.LE"},         {"d", "noext", ".LE", "d/noext.LE"},
        {"d", "dir.x/.hidden", ".LE", "d/.hidden.LE"},
    };
    for (const Case& c : cases) EXPECT_EQ(pcmOutputName(c.dir, c.input, c.suffix), c.expected) << c.input;
}

TEST_F(toolsSndpak, InputListChecks) {
    Wav w = tone(8);
    put("one.wav", w);
    put("two.WAV", w);
    put("three.wave", w);
    // The three WAV files exist and are valid, so a code of 5 comes from checking the arguments,
    // not from a missing file, which gives 10. "one.wav+noext" shows that the whole list is
    // checked before the first conversion.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{"one.wav+two.WAV"}, 5, ""},
        {{"three.wave"}, 5, ""},
        {{"one.wav+noext"}, 5, "\nSNDPAK_ERR:  file name has no extension [noext]\n"},
        {{"/q"}, 5, "\nSNDPAK_ERR:  No files specified\n"},
        {{"one.wav", ".", "extra"}, 5, "\nusage: sndpak [/q] inputfiles [outputdir]\n"},
        {{"/x", "one.wav"}, 5, "\nSNDPAK_ERR:  Parameters are incorrect\n\n"},
        {{"/?"}, 0, "   deffile    = a configuration file containing command line args\n\n"},
        {{"-?", "one.wav"}, 0, "(.wav files must be 11,16,22,44K samples/sec, 16 bit, mono)"},
        {{}, 0, "PCM ROM Record Builder"},
    };
    for (const Case& c : cases) {
        // The last case has no arguments, so there is no args[0] to show.
        SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
        RunResult r = pak(c.args);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_TRUE(contains(r.out, c.message)) << r.out;
        EXPECT_FALSE(has("one_pcm.LE"));
        EXPECT_FALSE(contains(r.out, "Success.")) << r.out;
    }
    // Has to come after the loop, which expects no one_pcm.LE. Unlike /x, the /name: argument is
    // accepted. The file system must tell case apart, because two.WAV is on disk.
    RunResult r = pak({"/name:ignored", "one.wav+two.wav"});
    EXPECT_EQ(r.code, 10);  // two.wav does not exist, one.wav was converted first
    EXPECT_TRUE(has("one_pcm.LE"));
}

TEST_F(toolsSndpak, RecordsThatCannotBeWritten) {
    put("tone.wav", tone(1000));
    // A folder that already has the name of the record makes the open fail.
    std::filesystem::create_directories(dir + "/tone_pcm.LE");
    RunResult r = pak({"tone.wav"});
    EXPECT_EQ(r.code, 10) << r.out;
    EXPECT_TRUE(contains(r.out, "\nSNDPAK_ERR:  Failed to open output file [./tone_pcm.LE]\n")) << r.out;
    // Without this the next run would stop at the open again and never reach the write.
    std::filesystem::remove(dir + "/tone_pcm.LE");

    RunOptions limited = in(dir);
    // Less than the 2000 bytes of one record, so the file can be opened but not written in full.
    limited.fileSizeLimit = 1024;
    r = run("sndpak", {"tone.wav"}, limited);
    EXPECT_EQ(r.code, 9) << r.out;
    EXPECT_TRUE(contains(r.out, "\nSNDPAK_ERR:  Failed write to output file [./tone_pcm.LE]\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "Success.")) << r.out;
    // No half record left to be taken for a whole one.
    EXPECT_FALSE(has("tone_pcm.LE"));
    EXPECT_FALSE(has("tone_pcm.BE"));
}

// Inputs are converted one after the other and the run stops at the first failure, with that
// file's code. Records already finished are kept.
TEST_F(toolsSndpak, LaterFailureKeepsEarlierRecords) {
    put("good.wav", tone(6));
    Wav bad = tone(6);
    bad.channels = 2;
    put("bad.wav", bad);
    RunResult r = pak({"good.wav+bad.wav"});
    EXPECT_EQ(r.code, 9) << r.out;
    EXPECT_TRUE(has("good_pcm.LE"));
    EXPECT_TRUE(has("good_pcm.BE"));
    EXPECT_FALSE(has("bad_pcm.LE"));
}

TEST_F(toolsSndpak, SettingsFile) {
    Wav w = tone(5);
    put("one.wav", w);
    put("two.WAV", w);
    std::filesystem::create_directories(dir + "/out");
    // "flags = a" acts like /a on the command line, hence out/one.LE below. The upper-case .WAV
    // refused in an argument list is accepted here.
    writeText(dir + "/list.def", "inputfiles = one.wav+two.WAV\noutputdir = out\nflags = a\n");
    RunResult r = pak({"list.def"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Validating SNDPAK settings...\nUsing settings from [list.def]\n")) << r.out;
    EXPECT_EQ(file("out/one.LE"), w.data);
    EXPECT_EQ(file("out/two.BE"), swapped(w.data));

    // The stanza form, with the output directory in the stanza.
    std::filesystem::create_directories(dir + "/st");
    writeText(dir + "/stanza.DEF", "inputfiles:\none.wav\ntwo.WAV\noutputdir = st\n");
    r = pak({"stanza.DEF"});
    ASSERT_EQ(r.code, 0) << r.out;
    // No flags in this file, so the names have "_pcm" again.
    EXPECT_EQ(file("st/two_pcm.LE"), w.data);

    // Settings that must end with code 5 before anything is converted. In the rows about the
    // output folder and the unknown key the input is valid, so only the other line can be the
    // cause.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"inputfiles = one.wav\noutputdir = one.wav\n",
         "\nSNDPAK_ERR:  outputdir [one.wav] is a file, not a directory\n\n"},
        {"inputfiles = one.wav\noutputdir = nowhere\n", "outputdir [nowhere] does not exist\n"},
        {"outputdir = out\n", "\nSNDPAK_ERR:  error in .def file [bad.def], required \"inputfiles\" not found.\n\n"},
        {"inputfiles = one.wav\ncolour = red\n", "\nSNDPAK_ERR: [5] Syntax error, check parameters and retry.\n"},
        {"inputfiles = one.wav+noext\n",
         "file name has no extension [noext]\n\nSNDPAK_ERR:  bad file name extension\n"},
        {"inputfiles:\n", "\nSNDPAK_ERR:  No files specified\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The first run left records in this folder, so it has to be removed with its content. It
        // is created again because one row names it as a valid outputdir.
        std::filesystem::remove_all(dir + "/out");
        std::filesystem::create_directories(dir + "/out");
        std::filesystem::remove(dir + "/one_pcm.LE");
        writeText(dir + "/bad.def", c.text);
        r = pak({"bad.def"});
        EXPECT_EQ(r.code, 5) << r.out;
        EXPECT_TRUE(contains(r.out, c.message)) << r.out;
        EXPECT_FALSE(has("one_pcm.LE"));
        EXPECT_FALSE(has("out/one_pcm.LE"));
    }
}

TEST_F(toolsSndpak, OverlongOutputPath) {
    put("t.wav", tone(2));
    // 250 characters still fit a file name on common file systems, so the folder can be created.
    // With "/t_pcm.LE" the output path comes to 259, which the tool refuses.
    std::string deep = std::string(250, 'd');
    std::filesystem::create_directories(dir + "/" + deep);
    RunResult r = pak({"t.wav", deep});
    EXPECT_EQ(r.code, 10) << r.out;
    EXPECT_TRUE(contains(r.out, "Filename [" + deep + "] is too long.")) << r.out;
}

TEST_F(toolsSndpak, OverlongArgumentIsCutWithAWarning) {
    std::string name = std::string(1200, 'n') + ".wav";
    // The file is never created: the name check fails first, with 5 and not the 10 of a missing
    // file. The warning quotes the argument in full, not the part that was kept.
    RunResult r = pak({name});
    EXPECT_EQ(r.code, 5) << r.out;  // cut to 999 characters, it has no extension left
    EXPECT_TRUE(contains(r.out, "\nSNDPAK_WARN:  Argument " + name + " too large\n")) << r.out;
}

TEST(toolsSndpakMain, RefusesAnOldSystem) {
    // Set in this process, so the test calls PcmBuilderMain directly; a program started with run()
    // would not see it.
    pkTestSetOldSystem(true);
    const char* argv[] = {"sndpak", "x.wav"};
    ::testing::internal::CaptureStdout();
    int rc = PcmBuilderMain(2, argv);
    std::string out = ::testing::internal::GetCapturedStdout();
    // Reset before the checks, so that later tests in this process do not run on an old system.
    pkTestSetOldSystem(false);
    EXPECT_EQ(rc, 13);
    // Compared whole: the system is checked before the banner is printed and before x.wav, which
    // does not exist, is looked for.
    EXPECT_EQ(out, "SNDPAK_ERR: [13] Must run SNDPAK on NT V4.0.\n");
}

}  // namespace

}  // namespace sndpak
