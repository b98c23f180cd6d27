// GAINPROF run as a process against scenarios of the simulated sound card.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "syslayer/byteorder.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace fs = std::filesystem;

namespace {

// Record device 0 behind a single source; each start records exactly ten
// 2204-byte buffers, so the levels do not depend on timing. A buffer counts
// only when its completion comes in before the gain ends: the gain time
// gives a loaded machine's completion thread room.
const std::string kCard = "wavein 1\nwaveout 1\ntopology single\nspeed fast\nrecord-limit 11020\n";
const std::string kCurve = "source 0 curve=0:0,5:20000,10:30700,100:31000\n";

const std::string kUnattended =
    "OUTPUTDIR = .\nOUTPUTNAME = map.h\nCODEC_ID = AB12\nMIC_ID = AUTO\nUSERVALUE = 70816\n"
    "HYSTERESIS_THRESHOLD = 200\nGAINTIME = 200\n";

using testsupport::RunResult;

class gainProf : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::testDir(); }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool exists(const std::string& name) const { return fs::exists(dir_ / name); }
    // Runs gainprof in the test directory on the card of the scenario with
    // its standard input from input (none: /dev/null).
    RunResult run(const std::string& settings, const std::string& scenario,
                  const std::vector<std::string>& args = {"def.txt"}, const std::string* input = nullptr) {
        write("def.txt", settings);
        write("card.scn", "log " + (dir_ / "card.log").string() + "\n" + scenario);
        return gainprof(args, (dir_ / "card.scn").string(), input);
    }
    // Both output streams in one, as a user sees them.
    RunResult gainprof(const std::vector<std::string>& args, const std::string& scenario,
                       const std::string* input = nullptr) {
        testsupport::RunOptions opt = testsupport::in(dir_.string());
        opt.env = {"PK_WAVE_SCENARIO=" + scenario};
        if (input) opt.input = *input;
        opt.stderrToStdout = true;
        opt.timeout = std::chrono::seconds(120);
        return testsupport::runProgram(SK_GAINPROF, args, opt);
    }
    // Percentages of the record volume writes in the card's log.
    std::vector<int> volumeWrites() const {
        std::vector<int> v;
        std::istringstream log(read("card.log"));
        std::string line;
        while (std::getline(log, line)) {
            auto at = line.find("mixerSetControlDetails");
            auto values = line.find("values=");
            if (at != 0 || values == std::string::npos) continue;
            long raw = std::stol(line.substr(values + 7));
            v.push_back(static_cast<int>((raw * 100 + 65534) / 65535));
        }
        return v;
    }
    // MAPDATA values of the header and the binary map's values.
    static std::vector<int> headerValues(const std::string& h) {
        std::vector<int> v;
        std::istringstream in(h);
        std::string line;
        while (std::getline(in, line))
            if (line.find("@ EAL Gain") != std::string::npos) v.push_back(std::stoi(line));
        return v;
    }
    static int32_t word(const std::string& b, size_t at, bool big) {
        return static_cast<int32_t>(endian::read32(bytesOf(b) + at, endian::orderFor(big)));
    }
    static const uint8_t* bytesOf(const std::string& b) { return reinterpret_cast<const uint8_t*>(b.data()); }
    fs::path dir_;
};

TEST_F(gainProf, UnattendedLinearSweepWritesTheHeaderAndBothBinaryMaps) {
    RunResult r = run(kUnattended + "MAXGAIN = 10\nMINGAIN = 7\n", kCard + kCurve);
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(volumeWrites(), (std::vector<int>{100, 10, 9, 8, 7, 8, 9, 10}));
    EXPECT_NE(r.out.find("Recording @  10.......... computed level: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("is within expected limits"), std::string::npos);
    // Ten buffers are analysed at each gain, the eleventh never.
    for (const char* g : {"@  10", "@   9", "@   8", "@   7"})
        EXPECT_NE(r.out.find(std::string("Recording ") + g + ".......... computed level: "), std::string::npos) << g;
    EXPECT_EQ(r.out.find("..........."), std::string::npos);

    std::string h = read("map.h");
    std::vector<int> values = headerValues(h);
    ASSERT_EQ(values.size(), 4u) << h;
    for (size_t i = 1; i < values.size(); ++i) EXPECT_LT(values[i], values[i - 1]);
    const std::vector<std::string> fixed = {
        "/* Gain Characterization - generated file, do not edit */",
        "/* Flattened using variability 100ths = 18 */",
        "",
        "int AB12AUTO_MAPDATA[] =",
        "{",
    };
    std::istringstream in(h);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 5u + 4u + 18u + 1u);
    for (size_t i = 0; i < fixed.size(); ++i) EXPECT_EQ(lines[i], fixed[i]);
    EXPECT_EQ(lines[5].rfind("   " + std::to_string(values[0]) + ", /* (raw: ", 0), 0u) << lines[5];
    EXPECT_EQ(lines[8].substr(lines[8].size() - 19), ") @ EAL Gain   7 */");
    const std::vector<std::string> tail = {
        "};",
        "",
        "const EALMixMap AB12AUTO =",
        "{",
        "   'G', 'C', '1', '0',  /* signature and version */",
        "   0x02,                /* flags */",
        "   0, 0, 0,             /* reserved */",
        "   'A', 'B', '1', '2',  /* CODEC ID */",
        "   'A', 'U', 'T', 'O',  /* microphone ID */",
        "   16,                  /* bits per sample */",
        "   1,                   /* channels */",
        "   10,                  /* maximum EAL gain */",
        "   7,                  /* minimum EAL gain */",
        "   1,                  /* EAL step size */",
        "   4,                  /* count of values */",
        "   70816L,                /* user supplied value */",
        "   &AB12AUTO_MAPDATA[0] /* Map data array */",
        "};",
    };
    for (size_t i = 0; i < tail.size(); ++i) EXPECT_EQ(lines[9 + i], tail[i]) << i;
    EXPECT_EQ(h.back(), '\n');

    std::string le = read("map.le"), be = read("map.be");
    ASSERT_EQ(le.size(), 44u + 16u);
    ASSERT_EQ(be.size(), le.size());
    EXPECT_EQ(le.substr(0, 16), std::string("GC10\x12\0\0\0AB12AUTO", 16));
    EXPECT_EQ(be.substr(0, 16), le.substr(0, 16));
    const int32_t header[] = {16, 1, 10, 7, 1, 4, 70816};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(word(le, 16 + 4 * i, false), header[i]);
        EXPECT_EQ(word(be, 16 + 4 * i, true), header[i]);
    }
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(word(le, 44 + 4 * i, false), values[i]);
        EXPECT_EQ(word(be, 44 + 4 * i, true), values[i]);
    }
}

TEST_F(gainProf, HysteresisExitsOneWithSevenValuesAndTheFlag) {
    RunResult r = run(kUnattended + "MAXGAIN = 10\nMINGAIN = 7\n",
                      kCard + "source 0 curve=0:0,5:20000,10:30700,100:31000 hysteresis=600\n");
    ASSERT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("Detected Histeresis: threshold=200 level=9"), std::string::npos) << r.out;
    std::string h = read("map.h");
    EXPECT_EQ(headerValues(h).size(), 7u) << h;
    EXPECT_NE(h.find("   0x0A,                /* flags */\n"), std::string::npos);
    std::vector<int> gains;
    std::istringstream lines(h);
    for (std::string l; std::getline(lines, l);)
        if (auto at = l.find("@ EAL Gain "); at != std::string::npos) gains.push_back(std::stoi(l.substr(at + 11)));
    EXPECT_EQ(gains, (std::vector<int>{10, 9, 8, 7, 8, 9, 10}));
    std::string le = read("map.le");
    ASSERT_EQ(le.size(), 44u + 28u);
    EXPECT_EQ(static_cast<uint8_t>(le[4]), 0x1A);
    EXPECT_EQ(word(le, 36, false), 7);
    std::vector<int> values = headerValues(h);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(word(read("map.be"), 44 + 4 * i, true), values[i]);
}

TEST_F(gainProf, LogCopiesEveryMessageAndDumpHoldsMarkersAndSamples) {
    RunResult r =
        run(kUnattended + "MAXGAIN = 10\nMINGAIN = 9\nLOG = gp.log\nPCMOUTPUTNAME = dump.pcm\n", kCard + kCurve);
    // Two downward levels cannot be flattened: no map, and that is an error.
    EXPECT_EQ(r.code, 11) << r.out;
    EXPECT_NE(r.out.find("GAINPROF: error cleaning level values = -1"), std::string::npos) << r.out;
    EXPECT_FALSE(exists("map.h"));
    std::string log = read("gp.log");
    EXPECT_NE(log.find("Recording @   9"), std::string::npos);
    // Every message from the settings on reaches the log as printed.
    EXPECT_EQ(log.rfind("Directions:", 0), 0u) << log;
    ASSERT_LE(log.size(), r.out.size());
    EXPECT_EQ(r.out.substr(r.out.size() - log.size()), log);
    // Gains 10, 9, 10: three markers of 2200 samples, ten buffers each.
    std::string dump = read("dump.pcm");
    ASSERT_EQ(dump.size(), 3u * (2200 * 2 + 10 * 2204));
    auto sample = [&](size_t i) { return static_cast<int16_t>(endian::read16le(bytesOf(dump) + 2 * i)); };
    EXPECT_EQ(sample(999), 0);
    EXPECT_EQ(sample(1000), 1010);
    EXPECT_EQ(sample(1999), 1010);
    EXPECT_EQ(sample(2000), 0);
    size_t second = 2200 + 10 * 1102;
    EXPECT_EQ(sample(second + 1500), 1009);
}

TEST_F(gainProf, KeyPressDuringTheSweepInterruptsWithoutAMap) {
    const std::string key = "x";
    RunResult r = run(kUnattended + "MAXGAIN = 10\nMINGAIN = 7\n", kCard + kCurve, {"def.txt"}, &key);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("\n\nGAINPROF: execution interrupted by user\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nFinished test.\n\n"), std::string::npos);
    EXPECT_FALSE(exists("map.h") || exists("map.le") || exists("map.be"));
    // Attended: three ENTERs (set-up start, set-up end, sweep start) are
    // read one character each; the fourth key interrupts.
    std::string attended = kUnattended;
    attended.replace(attended.find("MIC_ID = AUTO"), 13, "MIC_ID = MIC1");
    const std::string keys = "\n\n\nq";
    RunResult a = run(attended + "MAXGAIN = 10\nMINGAIN = 7\n", kCard + kCurve, {"def.txt"}, &keys);
    EXPECT_EQ(a.code, 0) << a.out;
    EXPECT_NE(a.out.find("execution interrupted by user"), std::string::npos) << a.out;
}

TEST_F(gainProf, UnattendedSetUpOnSilenceGivesUpWithAnAudioFailure) {
    // No record limit: every buffer comes back unmeasured, and the set-up
    // ends as soon as none is left at the card.
    const std::string card = "wavein 1\nwaveout 1\ntopology single\nspeed fast\n";
    RunResult r = run(kUnattended + "MAXGAIN = 10\nMINGAIN = 7\n", card + "source 0 shape=silence\n");
    EXPECT_EQ(r.code, 12) << r.out;
    EXPECT_NE(r.out.find("GAINPROF: analyze_pcm_buffer() failed = 16\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Starting test"), std::string::npos);
}

TEST_F(gainProf, ExampleRuns) {
    RunResult r =
        gainprof({SK_SOURCE_DIR "/examples/gainprof/gainprof.def"}, SK_SOURCE_DIR "/examples/gainprof/linear.scn");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(headerValues(read("lineauto.h")).size(), 7u);
    EXPECT_EQ(read("lineauto.le").size(), 44u + 28u);
    EXPECT_NE(read("gainprof.log").find("Recording @  40.........."), std::string::npos);
}

TEST_F(gainProf, MapsThatAreNotWrittenExitEleven) {
    const std::string sweep = kUnattended + "MAXGAIN = 10\nMINGAIN = 7\n";
    RunResult flat = run(sweep + "VAR_PCT_100THS = 0\n", kCard + kCurve);
    EXPECT_EQ(flat.code, 11) << flat.out;
    EXPECT_NE(flat.out.find("GAINPROF: error cleaning level values = -1\n"), std::string::npos);
    EXPECT_FALSE(exists("map.h"));

    std::string elsewhere = sweep;
    elsewhere.replace(elsewhere.find("OUTPUTDIR = ."), 13, "OUTPUTDIR = nodir");
    RunResult header = run(elsewhere, kCard + kCurve);
    EXPECT_EQ(header.code, 11) << header.out;
    EXPECT_NE(header.out.find("Output file [nodir/map.h] could not be opened.\n"), std::string::npos) << header.out;

    fs::create_directory(dir_ / "map.be");  // the big-endian map cannot be created
    RunResult binary = run(sweep, kCard + kCurve);
    EXPECT_EQ(binary.code, 11) << binary.out;
    EXPECT_NE(binary.out.find("Cannot open binary gain map file ./map.be\n"), std::string::npos) << binary.out;
    EXPECT_TRUE(exists("map.h") && exists("map.le"));

    // A log that cannot be opened is reported and changes nothing else.
    fs::remove(dir_ / "map.be");
    RunResult log = run(sweep + "LOG = nodir/gp.log\n", kCard + kCurve);
    EXPECT_EQ(log.code, 0) << log.out;
    EXPECT_NE(log.out.find("The Log file [./nodir/gp.log] could not be opened.\n"), std::string::npos) << log.out;
}

TEST_F(gainProf, CommandLine) {
    RunResult none = run("", kCard, {});
    EXPECT_EQ(none.code, 5);
    EXPECT_NE(none.out.find("GAINPROF usage:\nGAINPROF DefFile\n\nwhere:\n\tDefFile = Definition file for settings.\n"),
              std::string::npos)
        << none.out;
    EXPECT_EQ(none.out.find("Gain characterization program - creates EALMixMap struct instance header file\n\n\n"), 0u);
    EXPECT_EQ(run("", kCard, {"a", "b"}).code, 5);
    EXPECT_EQ(run("", kCard, {"/?"}).code, 0);
    RunResult missing = run("", kCard, {"nothere.txt"});
    EXPECT_EQ(missing.code, 6);
    EXPECT_NE(missing.out.find("The DEF file <nothere.txt> could not be opened.\n"), std::string::npos);
}

TEST_F(gainProf, SettingsErrorsGiveTheirMessageAndExitCode) {
    const std::string full =
        "OUTPUTDIR = .\nOUTPUTNAME = m\nCODEC_ID = AB12\nMIC_ID = AUTO\nUSERVALUE = 70816\n"
        "HYSTERESIS_THRESHOLD = 200\n";
    const struct {
        std::string text;
        int code;
        std::string message;
    } cases[] = {
        {"MAXGAIN 50\nMINGAIN 60\n", 7,
         "DEF error on line 2:  Minimum Gain value [60] must be less than 100 and less than Maximum 50: \n"},
        {"MAXGAIN 101\n", 7,
         "DEF error on line 1:  Maximum Gain value [101] must be less than 100 and greater than Minimum 0\n"},
        // 2^32 + 1 must not wrap round to 1.
        {"MAXGAIN 4294967297\n", 7,
         "DEF error on line 1:  Maximum Gain value [2147483647] must be less than 100 and greater than Minimum 0\n"},
        {"CODEC_ID AB1\n", 7, "DEF error on line 1:  CODEC ID option must be 4 characters: [AB1]\n"},
        {"MIC_ID AB-1\n", 7, "DEF error on line 1:  MIC ID option must be letters or digits: [AB-1]\n"},
        {"FOO 1\n", 6, "ERROR Unknown option on line 1 [FOO].\n"},
        {"LOG a\nLOG b\n", 8, "INI file error on line 2:  Log file name already specified.\n"},
        {"GAINTIME\n", 8, "DEF error on line 1:  No value specified for GAINTIME parameter.\n"},
        {"HYSTERESIS_THRESHOLD 32768\n", 7,
         "DEF error on line 1:  Histeresis Threshold value greater than 32767: [32768]\n"},
        {"VAR_PCT_100THS -1\n", 7,
         "DEF error on line 1:  VAR_PCT_100THS value [-1] must be greater than -1 and less than 9999\n"},
        {"MINABSREFLEVEL -5\n", 7, "DEF error on line 1: minabsreflevel option [-5] must be greater than 0\n"},
        {"MAXABSCLIPLEVEL 32768\n", 7, "DEF error on line 1: maxabscliplevel option [32768] must be less than 32768\n"},
        {full + "MAXGAIN 10\nMINGAIN 8\nGAINSTEP 3\n", 7,
         "DEF error:  GainStep larger than (maxgain - mingain): max=10, min=8, step=3\n"},
        {full + "MAXGAIN 10\nMINGAIN 8\nGAINSTEP 0\n", 7, "DEF error:  GainStep must be at least 1: step=0\n"},
        {full + "MAXGAIN 10\nMINGAIN 8\nGAINSTEP -1\n", 7, "DEF error:  GainStep must be at least 1: step=-1\n"},
        {"OUTPUTNAME m\nMAXGAIN 10\nMINGAIN 8\nHYSTERESIS_THRESHOLD 1\nUSERVALUE 1\n", 8,
         "DEF error:  Missing required parameter: [OUTPUTDIR]\n (Hint: use \"outputdir = .\" for current directory)\n"
         "DEF error:  Missing required parameter: [CODEC_ID]\nDEF error:  Missing required parameter: [MIC_ID]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RunResult r = run(c.text, kCard);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Recording"), std::string::npos);
    }
}

TEST_F(gainProf, SettingsSyntaxCommentsCaseCrLfAndLongLines) {
    // "#MAXGAIN" is a comment even with a key after it; the key joined by
    // "=" in mixed case counts; CR LF lines read as plain lines; the tail of
    // a line past 255 characters is read as a line of its own.
    std::string text = kUnattended + "#MAXGAIN = 5\nmaxGain=10\r\nMinGain=8\r\n# " + std::string(253, 'x') + "FOO 1\n";
    RunResult r = run(text, kCard + kCurve);
    EXPECT_EQ(r.code, 6) << r.out;
    EXPECT_NE(r.out.find("ERROR Unknown option on line 12 [FOO].\n"), std::string::npos) << r.out;
    std::string noName = kUnattended;
    noName.replace(noName.find("OUTPUTNAME = map.h\n"), 19, "");
    RunResult ok = run(noName + "#MAXGAIN = 5\nmaxGain=10\r\nMinGain=8\r\nOUTPUTNAME=map.H\r\n", kCard + kCurve);
    EXPECT_EQ(ok.code, 0) << ok.out;
    EXPECT_TRUE(exists("map.H.h") && exists("map.H.le") && exists("map.H.be"));
    EXPECT_EQ(volumeWrites(), (std::vector<int>{100, 10, 9, 8, 9, 10}));
    // A GAINTIME below zero ends each gain at once; the card still records
    // its ten buffers before the stop returns.
    std::string negative = noName;
    negative.replace(negative.find("GAINTIME = 200"), 14, "GAINTIME = -5");
    RunResult fast = run(negative + "OUTPUTNAME = n\nMAXGAIN 10\nMINGAIN 7\n", kCard + kCurve);
    EXPECT_EQ(fast.code, 0) << fast.out;
    EXPECT_EQ(headerValues(read("n.h")).size(), 4u);
}

TEST_F(gainProf, ClippingSetsTheWarningFlag) {
    RunResult r =
        run(kUnattended + "MAXGAIN = 10\nMINGAIN = 7\n", kCard + "source 0 curve=0:0,5:30000,10:45000,100:45000\n");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("exceeds expected level 32000"), std::string::npos) << r.out;
    EXPECT_NE(read("map.h").find("   0x42,                /* flags */\n"), std::string::npos);
    EXPECT_EQ(static_cast<uint8_t>(read("map.le")[4]), 0x52);
}

TEST_F(gainProf, SilenceInAttendedModeWithoutStandardInputMapsZeroLevels) {
    // End of file on standard input is no key: the run goes on unattended.
    std::string attended =
        "OUTPUTDIR = .\nOUTPUTNAME = map\nCODEC_ID = AB12\nMIC_ID = MIC1\nUSERVALUE = 5\n"
        "HYSTERESIS_THRESHOLD = 200\nGAINTIME = 1\nMAXGAIN = 10\nMINGAIN = 7\n";
    RunResult r = run(attended, kCard + "source 0 shape=silence\n");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("is lower than expected level 29000"), std::string::npos) << r.out;
    EXPECT_EQ(headerValues(read("map.h")), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_NE(read("map.h").find("0x42,"), std::string::npos);
}

TEST_F(gainProf, CoarseMixerStepsStillEndTheSweep) {
    // The mixer stores 11 steps: the gains read back are not those set.
    RunResult r = run(kUnattended + "MAXGAIN = 20\nMINGAIN = 14\nGAINSTEP = 2\n", kCard + kCurve + "quantise 11\n");
    ASSERT_EQ(r.code, 0) << r.out;
    std::string h = read("map.h");
    EXPECT_EQ(headerValues(h).size(), 4u) << h;
    for (const char* g : {"Gain  20 */", "Gain  18 */", "Gain  16 */", "Gain  14 */"})
        EXPECT_NE(h.find(g), std::string::npos) << g;
}

TEST_F(gainProf, AudioFailuresExitTwelve) {
    const std::string settings = kUnattended + "MAXGAIN = 10\nMINGAIN = 7\n";
    const struct {
        std::string card;
        int code;
    } cases[] = {
        {kCard + kCurve + "fault waveInStart 1\n", 12},
        {kCard + kCurve + "fault waveInStart 1 after=2\n", 12},
        {kCard + kCurve + "fault mixerSetControlDetails 1 after=1\n", 12},
        {"wavein 0\nwaveout 1\n", 11},  // no record device: the set-up fails
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card);
        RunResult r = run(settings, c.card);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_FALSE(exists("map.h"));
    }
}

}  // namespace
