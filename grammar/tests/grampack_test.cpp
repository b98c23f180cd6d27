// GRAMPACK as a process: the command line, settings validation, loading of
// the voc initialisation data and the pools, the cross-word penalty and
// weights settings, and grammar job failures, each with its message lines
// and exit code.
#include <functional>

#include "grammar/tests/grampack_harness.h"

namespace grammar {

using namespace gptest;

namespace {

// One rule with two alternatives, for cases where only the file names and settings matter. Its
// rule name shows up in the expected image names: 267.bnf gives out/267.FSG and out/267_main.FSG.
const char* const kGrammar = "<<main>> = hello | world .\n";

// An empty args list already means "t.def", so a run with no arguments at all needs this marker.
// It is recognised only as the sole element of args, and the test body then clears the list.
const std::string kNoArguments = "<none>";

// One row of the parameter tables. The rows are filled by position, so reordering or inserting
// fields changes the meaning of every row. The last three fields have empty defaults, which lets a
// row stop after the exit code or after the expected output.
struct Case {
    const char* name;
    std::vector<std::string> args;                    // "t.def" when empty; "{dir}" stands for the case's directory
    // May be null for a case that needs no files; the test body then leaves the directory as
    // tempDir made it.
    std::function<void(const std::string&)> prepare;  // writes the files of the case
    int code;
    std::vector<std::string> out = {};     // expected in stdout, in this order
    // Each entry is searched for on its own over the whole of stdout, so a short entry such as
    // "Adding" rules out every message containing it. Many rows use this to show that the run
    // stopped before a certain stage.
    std::vector<std::string> absent = {};  // must not occur in stdout
    // Paths relative to the case's directory, looked up after the process has ended. They are
    // checked even when the expected exit code is a failure, so images written before the failing
    // item count.
    std::vector<std::string> files = {};   // must exist afterwards
};

// Changes the first occurrence only, in a copy of the text. The searched text must occur:
// otherwise find yields npos and std::string::replace throws std::out_of_range, so a change in the
// wording of the standard settings cannot silently leave a case running with unaltered ones.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// The standard data and a settings file.
std::function<void(const std::string&)> def(const std::string& text) {
    // The text is captured by value because the returned function runs much later, inside the test
    // body, when the argument of def may be long gone.
    return [text](const std::string& dir) {
        placeStandardData(dir);
        writeText(dir + "/t.def", text);
    };
}

// The standard data, a settings file and grammar files.
std::function<void(const std::string&)> defWith(const std::string& text,
                                                std::vector<std::pair<std::string, std::string>> files) {
    // Both arguments are copied into the function for the same reason as in def. The first of each
    // pair is a path relative to the case's directory and may have subdirectories, as in
    // "gram/1a.bnf"; the second is the file's content.
    return [text, files](const std::string& dir) {
        placeStandardData(dir);
        writeText(dir + "/t.def", text);
        for (const auto& f : files) writeText(dir + "/" + f.first, f.second);
    };
}

// The standard settings with the voc initialisation file replaced.
std::function<void(const std::string&)> withVoc(const char* fixture) {
    // Only the pointer is captured, so the fixture name must live until the test runs; the callers
    // pass string literals, which do. The fixture is placed after the standard data so that it is
    // the file left at vocPath.
    return [fixture](const std::string& dir) {
        placeStandardData(dir);
        placeFixture(fixture, vocPath(dir));
        writeText(dir + "/t.def", settings("", ""));
    };
}

// The standard settings with the pool replaced.
std::function<void(const std::string&)> withPool(const char* fixture) {
    // The damaged pool takes the name test.ppl because that is the pool the standard settings
    // list. As in withVoc, it must follow the standard data, and the captured pointer must stay
    // valid until the test runs.
    return [fixture](const std::string& dir) {
        placeStandardData(dir);
        placeFixture(fixture, poolDir(dir) + "/test.ppl");
        writeText(dir + "/t.def", settings("", ""));
    };
}

// Settings without a grammar stanza end with this message once the voc data and the pools have
// loaded, so the cases use it as proof that all earlier stages passed. The exit code cannot show
// that: it is 5 here and 5 for a failed load as well.
const std::string kNoGrammar = "No grammar files (BNF, JSGF, SRGS) were found in the DEF file";

// Each row expects exit code 5, the help requests included, so only the messages tell the outcomes
// apart. The absent lists carry much of the check: "_ERR:" must not appear with the help text, and
// /q without a file suppresses even the banner.
std::vector<Case> commandLineCases() {
    // A settings file with nothing wrong except that it names no grammar. With it in place, a
    // refusal of /x or of /u with /s can only come from the command line; the missing "Validating"
    // for /x shows that the settings were not yet looked at.
    const std::string valid = settings("", "");
    return {
        {"NoArgument",
         {kNoArguments},
         nullptr,
         5,
         {"Vocabulary Builder - Builds vocabulary sets from BNF/JSGF/SRGS grammars\n",
          "\nGRAMPACK_ERR:  No parameters specified\n\n", "USAGE:\n  GRAMPACK [/q] [/u | /s] filename.def\n",
          "  GRAMPACK /? \n\n", "  /?\tGenerates output usage text to the screen.\n"},
         {"Validating"}},
        {"HelpSlash", {"/?"}, nullptr, 5, {"Vocabulary Builder", "USAGE:\n  GRAMPACK [/q]"}, {"_ERR:"}},
        {"HelpDash", {"-?"}, nullptr, 5, {"USAGE:"}, {"_ERR:"}},
        {"UnknownFlag",
         {"/x", "t.def"},
         def(valid),
         5,
         {"Vocabulary Builder", "\nGRAMPACK_ERR:  Parameters Incorrect\n\n", "USAGE:"},
         {"Validating"}},
        {"QuietAlone", {"/q"}, nullptr, 5, {}, {"GRAMPACK", "USAGE"}},
        {"MissingSettingsFile", {"absent.def"}, nullptr, 5, {"failed to open .def file [absent.def]"}, {}},
        {"UnicodeAndSbcs",
         {"/u", "/s", "t.def"},
         def(valid),
         5,
         {"Validating GRAMPACK settings...", "Reading settings: [t.def]",
          "\nGRAMPACK_ERR:  Unicode and SBCS options are mutually exclusive\n\n"},
         {"Language:"}},
        {"SbcsFlagAgainstSettingsUnicode",
         {"/s", "t.def"},
         def("flags = u\n" + valid),
         5,
         {"Unicode and SBCS options are mutually exclusive"},
         {}},
        // An absolute path beginning with "/" and a letter is a path, not a flag.
        {"AbsoluteSettingsPath",
         {"{dir}/t.def"},
         def(valid),
         5,
         {"Reading settings: [/", kNoGrammar},
         {"Parameters Incorrect"}},
    };
}

// Faults found in the settings file itself. The rows for an unknown key and an illegal character
// expect line [8], which is where settings puts its first argument, so adding a line to the
// standard settings above that place means changing both numbers.
std::vector<Case> settingsCases() {
    // The enrollment rows name grammar files that are never written, so the mixture has to be
    // refused before a grammar is opened. One row lists fsmimage ahead of enrollment, which shows
    // that the order of the stanzas does not matter there. A key that merely begins with a known
    // name, pathX, leads to the missing-fields message and not to the one for an unknown key such
    // as colour.
    return {
        {"MissingRequired",
         {},
         def("set:\nname = out/vocab\ninit_prots_id = T1\nparams:\npath = data\n"),
         5,
         {"\nGRAMPACK_ERR:  [t.def] is missing required fields.\n"},
         {"Language:"}},
        {"SecondSetStanza", {}, def(settings("", "set:\n")), 5, {"[t.def] is missing required fields."}, {}},
        {"UnknownKey",
         {},
         def(settings("colour = red\n", "")),
         5,
         {"Invalid value [colour] in file [t.def] on line [8]"},
         {}},
        {"PrefixMatchesName", {}, def(settings("pathX = 1\n", "")), 5, {"missing required fields."}, {}},
        {"IllegalCharacter", {}, def(settings("language2 = [x]\n", "")), 5, {"Illegal character [[] on line [8]"}, {}},
        {"EnrollmentWithFastMatch",
         {},
         def(settings("", "enrollment:\n1a.bnf\nfastmatch:\n2b.bnf\n")),
         5,
         {"Fast Match grammars may not be mixed with enrollment grammars within a vocabulary set.\n"},
         {"Language:"}},
        {"EnrollmentWithScripts",
         {},
         def(settings("", "enrollment:\n1a.bnf\nscripts:\n2b.bnf\n")),
         5,
         {"Detailed Match grammars may not be mixed with enrollment grammars within a vocabulary set.\n"},
         {}},
        {"EnrollmentWithFsmImage",
         {},
         def(settings("", "fsmimage:\n3c.fsm\nenrollment:\n1a.bnf\n")),
         5,
         {"FSM Image grammars may not be mixed with enrollment grammars within a vocabulary set.\n"},
         {}},
        {"NoGrammarStanza",
         {},
         def(settings("", "")),
         5,
         {"   Language: [english]", "   Path: [data]", "   Task ID: [T1]", "Loaded pool [", kNoGrammar},
         {}},
        {"FlagsEntryQuiet", {}, def("flags = q\n" + settings("", "")), 5, {kNoGrammar}, {"Loaded pool", "Task ID"}},
    };
}

// The rows follow the order of the load: language, data path, image header, task, then the checks
// on the loaded contents. How far a run got is read from its messages. A header without its
// underscore fails before "Task ID" is printed, while a header for another task prints that line
// first and then reports the mismatch.
std::vector<Case> vocInitCases() {
    // Ends a run whose voc file could not be found, read or matched to the settings. The next
    // message belongs to the later stage, where the file was loaded but its contents cannot be
    // used, as with data that is not triphone.
    const std::string loadFailed = "\nGRAMPACK_ERR:  Error while loading VOC initialization data!\n";
    const std::string initFailed = "\nGRAMPACK_ERR:  GRAMPACK initialization failed\n";
    // Writes the whole settings text itself because the language is the part that varies. For
    // example, lang("japanese") gives "language = japanese", and the run is then expected to look
    // for data/LBLR/langs/ja_jp/le/T1.TR, which the standard data does not supply.
    auto lang = [](const std::string& language) {
        return def("set:\nname = out/vocab\ninit_prots_id = T1\nparams:\npath = data\nlanguage = " + language +
                   "\npools:\ntest.ppl\n");
    };
    // Three rows separate the ways a data path can be wrong. Without a path entry the settings are
    // refused as incomplete; with a path that does not exist, or one that is not a directory, the
    // settings pass and the path is rejected when the voc data is loaded.
    return {
        {"GermanNotSupported",
         {},
         lang("german"),
         5,
         {"   Language: [german]", "\nGRAMPACK_ERR:  Language not supported\n", loadFailed},
         {}},
        {"JapaneseDataMissing",
         {},
         lang("japanese"),
         5,
         {"Cannot open file ", "/data/LBLR/langs/ja_jp/le/T1.TR", loadFailed},
         {}},
        {"KoreanIsBritishEnglish", {}, lang("korean"), 5, {"/data/LBLR/langs/en_gb/le/T1.TR"}, {}},
        {"PathMissing",
         {},
         def("set:\nname = v\ninit_prots_id = T1\nparams:\nlanguage = english\npools:\nx.ppl\n"),
         5,
         {"missing required fields."},
         {}},
        {"BadDataRoot",
         {},
         def(replaced(settings("", ""), "path = data", "path = nodir")),
         5,
         {"   Path: [nodir]", "Bad path specified [nodir]", loadFailed},
         {}},
        {"DataRootIsAFile",
         {},
         [](const std::string& dir) {
             placeStandardData(dir);
             // The path exists but is an ordinary file, so a check for mere existence would let it
             // through.
             writeText(dir + "/plain", "x");
             writeText(dir + "/t.def", replaced(settings("", ""), "path = data", "path = plain"));
         },
         5,
         {"Bad path specified [plain]"},
         {}},
        {"HeaderWithoutUnderscore",
         {},
         withVoc("bad-underscore.TR"),
         5,
         {"\nGRAMPACK_ERR:  Invalid image header.\n", loadFailed},
         {"Task ID"}},
        {"HeaderCountTooLarge", {}, withVoc("bad-count.TR"), 5, {loadFailed}, {"Invalid image header", "Task ID"}},
        {"HeaderOtherTask",
         {},
         withVoc("bad-task.TR"),
         5,
         {"   Task ID: [T1]", "init_prots_id in DEF file does not match VOC initialization data.", loadFailed},
         {}},
        {"NotTriphone",
         {},
         withVoc("bad-triphone.TR"),
         5,
         {"Grammar generator works only on TRIPHONE systems!", initFailed},
         {"Loaded pool"}},
        {"NoLogTables",
         {},
         withVoc("bad-logtables.TR"),
         5,
         {"\nGRAMPACK_ERR:  No log tables found\n", initFailed},
         {"Adding"}},
        {"Truncated", {}, withVoc("bad-truncated.TR"), 5, {"Invalid image header.", loadFailed}, {}},
        {"LowerCaseHeaderTask",
         {},
         [](const std::string& dir) {
             placeStandardData(dir);
             Bytes voc = readBytes(vocPath(dir));
             // Turns the header's task from T1 into t1, while init_prots_id in t.def stays T1. The
             // run gets past the task check only if the two are compared without regard to case.
             // The index is not checked, so the fixture must be longer than 10 bytes.
             voc[10] = 't';
             // Building the string from the iterator range keeps zero bytes, which a conversion
             // from a C string would cut off at the first one.
             writeText(vocPath(dir), std::string(voc.begin(), voc.end()));
             // The header's spelling of the task names the pool directory.
             placeFixture("test.ppl", poolDir(dir, "t1") + "/test.ppl");
             writeText(dir + "/t.def", settings("", ""));
         },
         5,
         {"   Task ID: [T1]", "Loaded pool [", kNoGrammar},
         {"does not match"}},
    };
}

// A pool is looked for in the pool directory of the task and then, by its bare file name, in the
// current directory. Success is shown by "Loaded pool" followed by the complaint about missing
// grammars; each failure ends with poolsFailed after a message of its own.
std::vector<Case> poolCases() {
    const std::string poolsFailed = "\nGRAMPACK_ERR:  Error while loading pool files!\n";
    // The newline belongs to the text being replaced, so items must bring its own after every
    // name. This is what lets one call list several pools: "p0.ppl\np1.ppl\n" becomes two lines of
    // the stanza.
    auto pools = [](const std::string& items) { return replaced(settings("", ""), "test.ppl\n", items); };
    // Rows with a bad extension, a blank or an overlong name do not create the pool, so their
    // specific messages show that the name is judged before the file is opened. The overlong name
    // has 250 + 4 = 254 characters before any directory is added. The damaged fixtures share the
    // message "Cannot load user pool", which differs from the one for a pool that is not found.
    return {
        {"PoolInCurrentDirectory",
         {},
         [pools](const std::string& dir) {
             // Places the voc file alone and not the standard data, so that the pool directory
             // holds no pool and the search has to go on to the current directory.
             placeFixture("T1.TR", vocPath(dir));
             placeFixture("test.ppl", dir + "/test.ppl");
             writeText(dir + "/t.def", pools("test.ppl\n"));
         },
         5,
         {"Loaded pool [test.ppl]", kNoGrammar},
         {}},
        {"PoolFallbackUsesBareName",
         {},
         [pools](const std::string& dir) {
             placeFixture("T1.TR", vocPath(dir));
             // The settings ask for sub/x.ppl, but no directory sub exists and the file lies
             // directly in the run's directory. The expected "[x.ppl]" shows that the fallback
             // drops the directory part.
             placeFixture("test.ppl", dir + "/x.ppl");
             writeText(dir + "/t.def", pools("sub/x.ppl\n"));
         },
         5,
         {"Loaded pool [x.ppl]", kNoGrammar},
         {}},
        {"PoolMissing",
         {},
         def(pools("absent.ppl\n")),
         5,
         {"Error while loading pool ", "/absent.ppl", poolsFailed},
         {}},
        {"PoolThreeBlocks",
         {},
         withPool("bad-threeblocks.ppl"),
         5,
         {"Cannot load user pool [", poolsFailed},
         {"Loaded pool"}},
        {"PoolSpellingOffsetOutside",
         {},
         withPool("bad-spelling-offset.ppl"),
         5,
         {"Cannot load user pool [", poolsFailed},
         {}},
        {"PoolUnterminated", {}, withPool("bad-unterminated.ppl"), 5, {"Cannot load user pool [", poolsFailed}, {}},
        {"PoolBaseformOffsetOutside",
         {},
         withPool("bad-baseform-offset.ppl"),
         5,
         {"Cannot load user pool [", poolsFailed},
         {}},
        {"PoolLengthOutside", {}, withPool("bad-length.ppl"), 5, {"Cannot load user pool [", poolsFailed}, {}},
        {"PoolShortOffsets", {}, withPool("bad-short-offsets.ppl"), 5, {"Cannot load user pool [", poolsFailed}, {}},
        {"PoolBadExtension",
         {},
         def(pools("x.txt\n")),
         5,
         {"Bad file extension [x.txt]. Pool file extensions must be .PPL or .POL", poolsFailed},
         {}},
        {"PoolUpperCaseExtension",
         {},
         [pools](const std::string& dir) {
             placeStandardData(dir);
             // Stored in the same capitals as the settings use, so the case is about accepting the
             // extension in upper case and does not depend on a file search that ignores case.
             placeFixture("test.ppl", poolDir(dir) + "/TEST.PPL");
             writeText(dir + "/t.def", pools("TEST.PPL\n"));
         },
         5,
         {"Loaded pool [", kNoGrammar},
         {}},
        {"PoolNameWithBlank",
         {},
         def(pools("my pool.ppl\n")),
         5,
         {"Spaces are not supported in pool file names: [my pool.ppl]\n", poolsFailed},
         {}},
        {"PoolPathTooLong",
         {},
         def(pools(std::string(250, 'p') + ".ppl\n")),
         5,
         {"Pool path name is too large", poolsFailed},
         {}},
        {"HundredPoolsLoad",
         {},
         [pools](const std::string& dir) {
             placeFixture("T1.TR", vocPath(dir));
             std::string items;
             // Writes p0 to p99, exactly the largest number of pools accepted. All are copies of
             // one fixture, so repeated contents must not be refused either. The next case goes
             // one beyond this limit, and the two loops need to change together with it.
             for (int i = 0; i < 100; ++i) {
                 placeFixture("test.ppl", dir + "/p" + std::to_string(i) + ".ppl");
                 items += "p" + std::to_string(i) + ".ppl\n";
             }
             writeText(dir + "/t.def", pools(items));
         },
         5,
         {"Loaded pool [p0.ppl]", "Loaded pool [p99.ppl]", kNoGrammar},
         {"Too many pools"}},
        {"TooManyPools",
         {},
         [pools](const std::string& dir) {
             placeFixture("T1.TR", vocPath(dir));
             std::string items;
             // Writes p0 to p100, which is 101 pools. The hundredth, p99, must still load, and the
             // run then stops without ever naming p100 in its output.
             for (int i = 0; i < 101; ++i) {
                 placeFixture("test.ppl", dir + "/p" + std::to_string(i) + ".ppl");
                 items += "p" + std::to_string(i) + ".ppl\n";
             }
             writeText(dir + "/t.def", pools(items));
         },
         5,
         {"Loaded pool [p99.ppl]", "\nGRAMPACK_ERR:  Too many pools\n", poolsFailed},
         {"p100"}},
    };
}

// Accepted penalties run from 0 to 100000, with both ends tested, besides the words constrained
// and unconstrained. "0abc" counts as 0, whereas "abc", "-5" and 100001 bring a warning and are
// ignored. An ignored value counts as not set, so the constrained default applies, or weights may
// be used without a conflict.
std::vector<Case> penaltyCases() {
    // Printed for an explicit "cwp = constrained" as well as for the default, so the row with the
    // explicit word also demands that "Invalid" is absent.
    const std::string constrained = "Default Constrained Cross Word Penalty will be used...";
    const std::string withWeights = "Cross Word Penalty may not be set when using weights.\n";
    // The default penalty counts as a setting too: a stanza that asks for weights fails although
    // no cwp line was written. StanzaCwpByLine, traced: 500 is taken, "bad" is ignored, so 1a.bnf
    // runs with 500; constrained then replaces it for 2b.bnf. That file is not written, which ends
    // the run with 10.
    return {
        {"CwpTooLarge",
         {},
         def(settings("cwp = 100001\n", "")),
         5,
         {"\nGRAMPACK_WARN:  Invalid Cross Word Penalty value [100001]. Setting ignored.\n", constrained, kNoGrammar},
         {}},
        {"CwpText",
         {},
         def(settings("cwp = abc\n", "")),
         5,
         {"Invalid Cross Word Penalty value [abc]. Setting ignored.", constrained},
         {}},
        {"CwpNegative",
         {},
         def(settings("cwp = -5\n", "")),
         5,
         {"Invalid Cross Word Penalty value [-5].", constrained},
         {}},
        {"CwpZero",
         {},
         def(settings("cwp = 0\n", "")),
         5,
         {"A Cross Word Penalty of [0] will be used..."},
         {"Invalid", constrained}},
        {"CwpZeroWithText",
         {},
         def(settings("cwp = 0abc\n", "")),
         5,
         {"A Cross Word Penalty of [0] will be used..."},
         {"Invalid"}},
        {"CwpLargest",
         {},
         def(settings("cwp = 100000\n", "")),
         5,
         {"A Cross Word Penalty of [100000] will be used..."},
         {}},
        {"CwpConstrained", {}, def(settings("cwp = CONSTRAINED\n", "")), 5, {constrained}, {"Invalid"}},
        {"CwpUnconstrained",
         {},
         def(settings("cwp = unconstrained\n", "")),
         5,
         {"Default Unconstrained Cross Word Penalty will be used..."},
         {constrained}},
        {"CwpWithWeights",
         {},
         def(settings("cwp = 5\nweights = uniform\n", "")),
         5,
         {"\nGRAMPACK_ERR:  " + withWeights},
         {"will be used"}},
        {"InvalidCwpWithWeights",
         {},
         def(settings("cwp = abc\nweights = uniform\n", "")),
         5,
         {"Invalid Cross Word Penalty value [abc]", "Uniform Weights will be used...", kNoGrammar},
         {constrained}},
        {"UniformWeights",
         {},
         def(settings("weights = Uniform\n", "")),
         5,
         {"Uniform Weights will be used..."},
         {constrained, "Cross Word Penalty of"}},
        {"NonUniformWeights",
         {},
         def(settings("weights = nonuniform\n", "")),
         5,
         {"Non-Uniform Weights will be used..."},
         {constrained}},
        {"InvalidWeights",
         {},
         def(settings("weights = heavy\n", "")),
         5,
         {"Invalid Weight value [heavy]. Setting ignored.", constrained},
         {}},
        {"EnrollmentCwp",
         {},
         def(settings("cwp = 5\n", "enrollment:\n1a.bnf\n")),
         5,
         {"Cross Word Penalty may not be set for enrollment grammars.\n"},
         {"Adding"}},
        {"EnrollmentWeights",
         {},
         def(settings("weights = uniform\n", "enrollment:\n1a.bnf\n")),
         5,
         {"Weights may not be set for enrollment grammars.\n"},
         {"Adding"}},
        {"FsmImageCwp",
         {},
         def(settings("cwp = 5\n", "fsmimage:\n3c.fsm\n")),
         5,
         {"Cross Word Penalty may not be set when generating an FSM image.\n"},
         {"Adding"}},
        {"StanzaWeightsWhilePenaltyInForce",
         {},
         def(settings("", "detailmatch:\nweights = uniform\n1a.bnf\n")),
         5,
         {constrained, "\nGRAMPACK_ERR:  " + withWeights},
         {"Adding"}},
        {"StanzaCwpWithStanzaWeights",
         {},
         def(settings("", "detailmatch:\ncwp = 5\nweights = uniform\n1a.bnf\n")),
         5,
         {"GRAMPACK_ERR:  " + withWeights},
         {"Adding"}},
        {"StanzaCwpInEnrollment",
         {},
         def(settings("", "enrollment:\ncwp = 5\n1a.bnf\n")),
         5,
         {"Cross Word Penalty may not be set for enrollment grammars.\n"},
         {"Adding"}},
        // The stanza settings above an item apply to it, the last valid one winning.
        {"StanzaCwpByLine",
         {},
         defWith(settings("", "detailmatch:\ncwp = 500\ncwp = bad\n1a.bnf\ncwp = constrained\n2b.bnf\n"),
                 {{"1a.bnf", kGrammar}}),
         10,
         {"Invalid Cross Word Penalty value [bad]", "A Cross Word Penalty of [500] will be used...",
          "Adding [1a.bnf]...", "Default Constrained Cross Word Penalty will be used...", "Cannot open file 2b.bnf"},
         {}},
    };
}

// "Adding" is printed after a file has been opened and before it is parsed: a missing main grammar
// never shows it, one with a syntax error does. A main grammar that cannot be opened gives exit
// code 10, while a missing include or import gives 5, as do faults in the name or contents.
std::vector<Case> grammarCases() {
    // Many lists end with an absent file, which stops the run at a known point after the grammars
    // of interest have been compiled. absent.bnf is refused with 5 for lacking a leading digit;
    // JSGF names need none, so absent.jsgf gets as far as the failed open and gives 10. For
    // images, 3c.jsgf with the rules main and alt leaves 3c.FSG, 3c_main.FSG and 3c_alt.FSG. Two
    // grammars whose names would meet in one image are refused, as with 267test.bnf and
    // 267test_main.bnf.
    return {
        {"NoLeadingDigit",
         {},
         def(settings("", "detailmatch:\ngram.bnf\n")),
         5,
         {"\nGRAMPACK_ERR:  Bad file name [gram.bnf]\nFile names must begin with numeric characters (e.g. "
          "\"267test.bnf\")\n"},
         {"Adding"}},
        {"IdTooLarge",
         {},
         def(settings("", "detailmatch:\n99999999999x.bnf\n")),
         5,
         {"Bad file name [99999999999x.bnf]"},
         {"Adding"}},
        {"BadExtension",
         {},
         def(settings("", "detailmatch:\n267test.txt\n")),
         5,
         {"Bad file extension [267test.txt]. Must be BNF, JSGF, ABNF, GRAM, XML or GRXML"},
         {"Adding"}},
        {"GrammarMissing",
         {},
         def(settings("", "fastmatch:\n267test.bnf\n")),
         10,
         {"\nGRAMPACK_ERR:  Cannot open file 267test.bnf\n"},
         {"Adding"}},
        {"SyntaxError",
         {},
         defWith(settings("", "detailmatch:\n267test.bnf\n"), {{"267test.bnf", "<<main>> hello .\n"}}),
         5,
         {"Adding [267test.bnf]...", "\nGRAMPACK_ERR:  Syntax error. Grammar [267test.bnf] ==> Line [1] Position ["},
         {}},
        {"EmptyGrammar",
         {},
         defWith(settings("", "detailmatch:\n267test.bnf\n"), {{"267test.bnf", ""}}),
         5,
         {"Adding [267test.bnf]...", "Empty grammar. Grammar [267test.bnf]."},
         {}},
        {"IncludeMissing",
         {},
         defWith(settings("", "detailmatch:\ngram/267test.bnf\n"),
                 {{"gram/267test.bnf", "include common.bnf\n<<main>> = hello <w> .\n"}}),
         5,
         {"Adding [gram/267test.bnf]...", "Cannot open file gram/common.bnf"},
         {"Adding [common.bnf]"}},
        // An include is added once per run; later grammars find it by name.
        {"IncludeSharedByTwoGrammars",
         {},
         defWith(settings("", "detailmatch:\ngram/1a.bnf\ngram/2b.bnf\nabsent.bnf\n"),
                 {{"gram/1a.bnf", "include common.bnf\n<<main>> = hello <w> .\n"},
                  {"gram/2b.bnf", "include common.bnf\n<<main>> = <w> hello .\n"},
                  {"gram/common.bnf", "<w> = world .\n"}}),
         5,
         {"Adding [gram/1a.bnf]...\nAdding [common.bnf]...\nAdding [gram/2b.bnf]...\n", "Bad file name [absent.bnf]"},
         {"Missing includes"},
         {"out/1a.FSG", "out/1a_main.FSG", "out/2b.FSG", "out/2b_main.FSG"}},
        // Each level serves its own list; all are opened in the main grammar's directory.
        {"NestedIncludes",
         {},
         defWith(settings("", "detailmatch:\ngram/1a.bnf\nabsent.bnf\n"),
                 {{"gram/1a.bnf", "include mid.bnf\n<<main>> = hello <m> .\n"},
                  {"gram/mid.bnf", "include leaf.bnf\n<m> = <w> world .\n"},
                  {"gram/leaf.bnf", "<w> = hello .\n"}}),
         5,
         {"Adding [gram/1a.bnf]...\nAdding [mid.bnf]...\nAdding [leaf.bnf]...\n", "Bad file name [absent.bnf]"},
         {"Missing includes"},
         {"out/1a.FSG", "out/1a_main.FSG"}},
        {"JsgfImportPath",
         {},
         defWith(settings("", "detailmatch:\ngram/3c.jsgf\n"),
                 {{"gram/3c.jsgf",
                   "#JSGF V1.0;\ngrammar cmd;\nimport <com.acme.util.*>;\npublic <a> = hello <util.x>;\n"}}),
         5,
         {"Adding [gram/3c.jsgf]...", "Cannot open file gram/com/acme/util.JSGF"},
         {}},
        // An import name too long for a path is refused with its reason.
        {"JsgfImportNameTooLong",
         {},
         defWith(settings("", "detailmatch:\ngram/3c.jsgf\n"),
                 {{"gram/3c.jsgf",
                   "#JSGF V1.0;\ngrammar cmd;\nimport <" + std::string(255, 'a') + ".*>;\npublic <a> = hello <x>;\n"}}),
         5,
         {"Adding [gram/3c.jsgf]...", "Import name longer than 254 characters: [" + std::string(255, 'a') + "]"},
         {}},
        // Imported and included files are found whatever the case of their
        // names' parts; the name as written is tried first.
        {"JsgfImportIgnoresCase",
         {},
         defWith(
             settings("", "detailmatch:\ngram/3c.jsgf\nabsent.jsgf\n"),
             {{"gram/3c.jsgf", "#JSGF V1.0;\ngrammar cmd;\nimport <com.acme.util.*>;\npublic <a> = hello <util.x>;\n"},
              {"gram/com/acme/util.jsgf", "#JSGF V1.0;\ngrammar com.acme.util;\npublic <x> = world;\n"}}),
         10,
         {"Adding [gram/3c.jsgf]...", "Adding [com.acme.util]...", "Cannot open file absent.jsgf"},
         {"Cannot open file gram/com"},
         {"out/3c.FSG", "out/3c_a.FSG"}},
        {"JsgfImportDirectoriesIgnoreCase",
         {},
         defWith(
             settings("", "detailmatch:\ngram/3c.jsgf\nabsent.jsgf\n"),
             {{"gram/3c.jsgf", "#JSGF V1.0;\ngrammar cmd;\nimport <com.acme.util.*>;\npublic <a> = hello <util.x>;\n"},
              {"gram/COM/Acme/Util.Jsgf", "#JSGF V1.0;\ngrammar com.acme.util;\npublic <x> = world;\n"}}),
         10,
         {"Adding [gram/3c.jsgf]...", "Adding [com.acme.util]...", "Cannot open file absent.jsgf"},
         {"Cannot open file gram/com"},
         {"out/3c.FSG"}},
        {"BnfIncludeIgnoresCase",
         {},
         defWith(
             settings("", "detailmatch:\ngram/1a.bnf\nabsent.bnf\n"),
             {{"gram/1a.bnf", "include Common.BNF\n<<main>> = hello <w> .\n"}, {"gram/common.bnf", "<w> = world .\n"}}),
         5,
         {"Adding [gram/1a.bnf]...\nAdding [Common.BNF]...\n", "Bad file name [absent.bnf]"},
         {"Cannot open file gram/Common.BNF"},
         {"out/1a.FSG"}},
        // No match in any case: the name as written is reported.
        {"IncludeMissingInEveryCase",
         {},
         defWith(settings("", "detailmatch:\ngram/1a.bnf\n"),
                 {{"gram/1a.bnf", "include sub/Common.BNF\n<<main>> = hello <w> .\n"},
                  {"gram/SUB/other.bnf", "<w> = world .\n"}}),
         5,
         {"Adding [gram/1a.bnf]...", "Cannot open file gram/sub/Common.BNF"},
         {"Adding [sub/Common.BNF]"}},
        // Every public rule after the first has an image of its own.
        {"StartRuleImages",
         {},
         defWith(settings("", "detailmatch:\ngram/3c.jsgf\nabsent.jsgf\n"),
                 {{"gram/3c.jsgf", "#JSGF V1.0;\ngrammar cmd;\npublic <main> = hello; public <alt> = bye;\n"}}),
         10,
         {"Adding [gram/3c.jsgf]...", "Cannot open file absent.jsgf"},
         {},
         {"out/3c.FSG", "out/3c_main.FSG", "out/3c_alt.FSG"}},
        {"MixedFormatsWarn",
         {},
         defWith(settings("", "detailmatch:\n1a.bnf\n2b.jsgf\n"), {{"1a.bnf", kGrammar}}),
         10,
         {"Adding [1a.bnf]...", "\nGRAMPACK_WARN:  Mixing grammar types within a vocabulary set is not supported.\n",
          "Cannot open file 2b.jsgf"},
         {}},
        {"ImageDirectoryMissing",
         {},
         defWith(replaced(settings("", "detailmatch:\n267test.bnf\n"), "out/vocab", "nodir/v"),
                 {{"267test.bnf", kGrammar}}),
         5,
         {"Adding [267test.bnf]...", "Could not open file [nodir/267test.FSG]"},
         {"generated"}},
        // A file name with a dot keeps it in the names of its start-rule images.
        {"DottedNameFirstImage",
         {},
         defWith(settings("", "detailmatch:\n267.v1.bnf\n267.v2.bnf\n267.bnf\nabsent1.bnf\n"),
                 {{"267.v1.bnf", kGrammar}, {"267.v2.bnf", kGrammar}, {"267.bnf", kGrammar}}),
         5,
         {"Adding [267.v1.bnf]...", "Adding [267.v2.bnf]...", "Adding [267.bnf]...", "Bad file name [absent1.bnf]"},
         {"already written"},
         {"out/267.v1.FSG", "out/267.v1_main.FSG", "out/267.v2.FSG", "out/267.v2_main.FSG", "out/267.FSG",
          "out/267_main.FSG"}},
        // The image of a second grammar would replace a start-rule image.
        {"ImageNameCollision",
         {},
         defWith(settings("", "detailmatch:\n267test.bnf\n267test_main.bnf\n"),
                 {{"267test.bnf", kGrammar}, {"267test_main.bnf", kGrammar}}),
         5,
         {"Adding [267test_main.bnf]...",
          "\nGRAMPACK_ERR:  Image file [out/267test_main.FSG] was already written in this run\n"},
         {}},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Case. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Holds no state; it exists so that all the tables can be run through the one test body below.
class GrampackRun : public ::testing::TestWithParam<Case> {};

// Runs one row as a process of its own in a fresh directory, so cases cannot see each other's
// files and may run in any order. The checks are EXPECT and not ASSERT, so one run reports a wrong
// code, missing messages and missing files together.
TEST_P(GrampackRun, MessagesAndExitCode) {
    const Case& c = GetParam();
    const std::string dir = tempDir();
    // Calling an empty std::function would throw std::bad_function_call, hence the test for rows
    // that give nullptr.
    if (c.prepare) c.prepare(dir);
    std::vector<std::string> args = c.args;
    if (args.empty()) args = {"t.def"};
    // Has to come after the default is filled in. In the opposite order the cleared list would
    // look like an omitted one and become "t.def" again.
    if (args == std::vector<std::string>{kNoArguments}) args.clear();
    // The directory is known only now, so rows that need an absolute path write a placeholder. It
    // is replaced only at the start of an argument; 5 is the length of "{dir}", so "{dir}/t.def"
    // becomes the directory followed by "/t.def".
    for (std::string& a : args)
        if (a.rfind("{dir}", 0) == 0) a = dir + a.substr(5);
    const RunResult r = grampack(args, dir);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_TRUE(containsInOrder(r.out, c.out));
    // Only stdout is searched, here as for the expected messages; stderr is just shown when the
    // exit code is wrong.
    for (const std::string& a : c.absent)
        EXPECT_EQ(r.out.find(a), std::string::npos) << "unexpected [" << a << "] in:\n" << r.out;
    for (const std::string& f : c.files) EXPECT_TRUE(fs::exists(dir + "/" + f)) << f;
}

// Replaces the running number GoogleTest would use. The names must therefore be unique within a
// table and consist of letters, digits and underscores.
std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// The first argument becomes the prefix of the full test name and must differ between the
// instantiations. A single case can then be picked by a filter such as
// Pools/GrampackRun.MessagesAndExitCode/TooManyPools.
INSTANTIATE_TEST_SUITE_P(CommandLine, GrampackRun, ::testing::ValuesIn(commandLineCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Settings, GrampackRun, ::testing::ValuesIn(settingsCases()), caseName);
INSTANTIATE_TEST_SUITE_P(VocInit, GrampackRun, ::testing::ValuesIn(vocInitCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Pools, GrampackRun, ::testing::ValuesIn(poolCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Penalty, GrampackRun, ::testing::ValuesIn(penaltyCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Grammars, GrampackRun, ::testing::ValuesIn(grammarCases()), caseName);

// A file whose name is written exactly wins over one that differs in case.
TEST(GrampackIncludes, ExactNameWinsOverOtherCases) {
    const std::string dir = tempDir();
    placeStandardData(dir);
    writeText(dir + "/t.def", settings("", "detailmatch:\ngram/1a.bnf\nabsent.bnf\n"));
    writeText(dir + "/gram/1a.bnf", "include common.bnf\n<<main>> = hello <w> .\n");
    writeText(dir + "/gram/common.bnf", "<w> = exact .\n");
    // The two includes differ only in the case of their names, so the test needs a file system
    // that tells them apart; on another one this write would replace the file above.
    writeText(dir + "/gram/COMMON.BNF", "<w> = folded .\n");
    const RunResult r = grampack({"t.def"}, dir);
    // The 5 comes from absent.bnf, whose name has no leading digit. By then 1a.bnf has been
    // compiled and its image can be read.
    EXPECT_EQ(r.code, 5) << r.out;
    const std::string image = readText(dir + "/out/1a.FSG");
    // The words of a grammar stand readable in its image, so giving each include a different word
    // reveals which one was used.
    EXPECT_NE(image.find("exact"), std::string::npos);
    EXPECT_EQ(image.find("folded"), std::string::npos);
}

// The example's command grammar finds its number grammar, whose file name
// is in lower case.
TEST(GrampackIncludes, ExampleImportIsFound) {
    const std::string dir = tempDir();
    placeStandardData(dir);
    const std::string examples = std::string(SK_SOURCE_DIR) + "/examples/grampack";
    fs::copy_file(examples + "/commands.jsgf", dir + "/commands.jsgf");
    // copy_file does not create missing directories, so the path that the import
    // com.example.numbers leads to has to be made first.
    fs::create_directories(dir + "/com/example");
    fs::copy_file(examples + "/com/example/numbers.jsgf", dir + "/com/example/numbers.jsgf");
    writeText(dir + "/t.def", settings("", "detailmatch:\ncommands.jsgf\nabsent.jsgf\n"));
    const RunResult r = grampack({"t.def"}, dir);
    // The 10 comes from the absent second grammar, so reaching it shows that the import was
    // resolved and the first grammar finished.
    EXPECT_EQ(r.code, 10) << r.out;
    EXPECT_TRUE(containsInOrder(
        r.out, {"Adding [commands.jsgf]...", "Adding [com.example.numbers]...", "Cannot open file absent.jsgf"}));
    EXPECT_TRUE(fs::exists(dir + "/out/commands.FSG"));
    EXPECT_NE(readText(dir + "/out/commands.FSG").find("times"), std::string::npos);
}

// A DOCTYPE the SRGS front end cannot follow is explained beside the
// result; a grammar that accepts no sentence is warned about, and the run
// still succeeds.
TEST(GrampackMessages, GrammarProblemsAreExplained) {
    // The same grammar body follows both document types, so the DOCTYPE is the only thing that
    // varies. The first has a system identifier alone; the second has the public identifier but
    // adds an internal subset.
    const std::string grammar =
        "<grammar version=\"1.0\" xml:lang=\"en-US\" root=\"m\" "
        "xmlns=\"http://www.w3.org/2001/06/grammar\"><rule id=\"m\" scope=\"public\">"
        "hello</rule></grammar>\n";
    for (const std::string doctype : {"<!DOCTYPE grammar SYSTEM \"grammar.dtd\">\n",
                                      "<!DOCTYPE grammar PUBLIC \"-//W3C//DTD GRAMMAR 1.0//EN\" \"g.dtd\" "
                                      "[ <!ENTITY x \"hello\"> ]>\n"}) {
        // A fresh directory for each document type keeps the images of one run away from the next.
        const std::string dir = tempDir();
        placeStandardData(dir);
        writeText(dir + "/t.def", settings("", "detailmatch:\n3d.grxml\n"));
        writeText(dir + "/3d.grxml", "<?xml version=\"1.0\"?>\n" + doctype + grammar);
        const RunResult r = grampack({"t.def"}, dir);
        EXPECT_EQ(r.code, 5) << r.out;
        EXPECT_NE(r.out.find("\nGRAMPACK_ERR:  Invalid version. Grammar [3d.grxml].\n"), std::string::npos) << r.out;
        // The two streams split the report: stdout has the short result with the grammar's name,
        // and stderr has the reason.
        EXPECT_NE(r.err.find("External DTD parsing is not supported, grammar must have public DOCTYPE "
                             "\"-//W3C//DTD GRAMMAR 1.0//EN\" and no internal subset\n"),
                  std::string::npos)
            << doctype << r.err;
    }
    const std::string dir = tempDir();
    placeStandardData(dir);
    writeText(dir + "/t.def", settings("", "detailmatch:\n5m.jsgf\n6h.bnf\n"));
    // The rule refers only to itself, so no expansion ever ends in words. It is a legal grammar
    // all the same, which is why a warning is expected and not an error.
    writeText(dir + "/5m.jsgf", "#JSGF V1.0;\ngrammar m;\npublic <m> = <m>;\n");
    // The counterpart that does accept a sentence; the last check makes sure the warning is not
    // given for it. Listing it beside a JSGF file is allowed, since mixed formats only cause a
    // warning.
    writeText(dir + "/6h.bnf", "<<main>> = hello .\n");
    const RunResult r = grampack({"t.def"}, dir);
    // The only run here that is expected to end with 0: both grammars exist and compile, and no
    // absent file closes the list.
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nGRAMPACK_WARN:  Grammar [5m.jsgf] accepts no sentence.\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Grammar [6h.bnf] accepts"), std::string::npos) << r.out;
}

// With the help text nothing else is printed: exactly banner and usage.
TEST(GrampackHelp, HelpIsBannerAndUsageOnly) {
    const std::string dir = tempDir();
    const RunResult help = grampack({"/?"}, dir);
    const RunResult none = grampack({}, dir);
    EXPECT_EQ(help.code, 5);
    EXPECT_EQ(none.code, 5);
    const std::string errLine = "\nGRAMPACK_ERR:  No parameters specified\n\n";
    const size_t at = none.out.find(errLine);
    // Must stop the test here: npos plus the length would wrap round to a small offset, and the
    // comparison below would be made on meaningless pieces.
    ASSERT_NE(at, std::string::npos);
    // Cutting the error line out of the run without arguments must leave the help output character
    // for character. Banner and usage are thus the same in both, and neither run prints anything
    // further.
    EXPECT_EQ(none.out.substr(0, at) + none.out.substr(at + errLine.size()), help.out);
}

}  // namespace

}  // namespace grammar
