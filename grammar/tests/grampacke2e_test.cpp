// End to end: PRONPACK builds the example's pool, then GRAMPACK builds the
// example application's images and vocabulary set in both byte orders.
#include <algorithm>

#include "grammar/src/compiler/compiler.h"
#include "grammar/src/vocabulary/kruvoc.h"
#include "grammar/tests/grampack_harness.h"
#include "grammar/tests/support/vocdecode.h"
#include "syslayer/byteorder.h"

namespace grammar {

using namespace gptest;

namespace {

// The tests copy files out of this directory, or hand them to PRONPACK by full path, and do their
// own writing in a temporary directory.
const std::string kExample = std::string(SK_SOURCE_DIR) + "/examples/grampack";

// The example application in a private directory: settings, grammars, the
// voc initialisation data written at build time and a pool made by PRONPACK.
std::string prepareExample(bool wide = false) {
    const std::string dir = tempDir();
    for (const char* f : {"example.def", "267hello.bnf", "268answer.bnf", "answers.bnf", "270count.fsm"})
        fs::copy_file(kExample + "/" + f, dir + "/" + f);
    // The settings name the set out/vocab, and writing a set or an image into a missing directory
    // fails with code 10, so the directory has to exist before GRAMPACK runs.
    fs::create_directories(dir + "/out");
    // The settings give data as the path and english as the language, whose first letter selects
    // en_us. The file itself is named after the task ID T1, so directory and file name have to
    // agree with the settings.
    fs::create_directories(dir + "/data/LBLR/langs/en_us/le");
    fs::copy_file(std::string(SK_EXAMPLE_DATA) + "/LBLR/langs/en_us/le/T1.TR", dir + "/data/LBLR/langs/en_us/le/T1.TR");
    fs::create_directories(poolDir(dir));
    // The last argument is the pool to write and the two before it are the inputs. The pool has to
    // be called example.ppl and lie in poolDir(dir), since that is where GRAMPACK looks for the
    // name in the settings.
    std::vector<std::string> args = {"/a",
                                     "r",
                                     "/l",
                                     "En_US",
                                     "/p",
                                     kExample + "/phones.pst",
                                     kExample + "/words.pbsp",
                                     poolDir(dir) + "/example.ppl"};
    if (wide) args.insert(args.begin(), "/u");
    const RunResult pool = run(binary("pronpack"), args, dir);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
    // string. If the pool fails, the message here comes first and the calling test goes on to fail
    // for the same reason.
    EXPECT_EQ(pool.code, 0) << pool.out << pool.err;
    return dir;
}

// A set file begins with a text header whose first decimal number is the header's own length, so
// the result is also the offset of the first binary word. The text "044 FSG" is read as 0, 4, 44.
// Without a leading digit the result is 0, which callers have to rule out before they use it as an
// offset.
size_t headerLength(const Bytes& b) {
    size_t n = 0;
    for (size_t i = 0; i < b.size() && b[i] >= '0' && b[i] <= '9'; ++i) n = n * 10 + size_t(b[i] - '0');
    return n;
}

// Runs the whole example once and checks it from the outside in: the progress messages, the image
// files, the framing words of both sets, and at last the decoded grammars.
TEST(GrampackExample, BuildsImagesAndBothSets) {
    const std::string dir = prepareExample();
    const RunResult r = grampack({"example.def"}, dir);
    EXPECT_TRUE(containsInOrder(
        r.out, {"Vocabulary Builder - Builds vocabulary sets from BNF/JSGF/SRGS grammars\n",
                "Validating GRAMPACK settings...\n", "Reading settings: [example.def]\n", "   Language: [english]\n",
                "   Path: [data]\n", "   Task ID: [T1]\n", "/data/talvanta/vocabs/langs/T1/pools/example.ppl]\n",
                "Default Constrained Cross Word Penalty will be used...\n", "Adding [267hello.bnf]...\n",
                "Adding [268answer.bnf]...\n", "Adding [answers.bnf]...\n", "Adding [270count.fsm]...\n"}));
    // A grammar leaves two images, one named after its file and one with the name of its rule
    // behind an underscore. The same rule names return in the set as 267hello::main and
    // 268answer::reply.
    for (const char* image : {"267hello.FSG", "267hello_main.FSG", "268answer.FSG", "268answer_reply.FSG"})
        EXPECT_TRUE(fs::exists(dir + "/out/" + image)) << image;
    // Network text gets no image of its own; it goes straight into the set, where it turns up
    // below as grammar 270.
    EXPECT_FALSE(fs::exists(dir + "/out/270count.FSG"));

    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(containsInOrder(r.out, {"Vocabulary set [out/vocab.LE] generated.\n",
                                        "Vocabulary set [out/vocab.BE] generated.\n", "Success.\n"}));
    const Bytes le = readBytes(dir + "/out/vocab.LE");
    const Bytes be = readBytes(dir + "/out/vocab.BE");
    const size_t h = headerLength(le);
    // Everything below is addressed relative to h, so a missing header has to stop the test here.
    // The next check leaves room for the two 32-bit words behind the header.
    ASSERT_GT(h, 0u);
    ASSERT_GT(le.size(), h + 8);
    // With equal sizes, the header length and all offsets taken from the little-endian file hold
    // for the big-endian one too.
    ASSERT_EQ(be.size(), le.size());
    const std::string leHeader(le.begin(), le.begin() + long(h));
    const std::string beHeader(be.begin(), be.begin() + long(h));
    EXPECT_NE(leHeader.find(" FSG T1 3.3 LE out/vocab.LE S "), std::string::npos) << leHeader;
    // The big-endian header says BE for its byte order but still names out/vocab.LE. The letter
    // after the name is S here and U for a set built in UTF-16 mode.
    EXPECT_NE(beHeader.find(" FSG T1 3.3 BE out/vocab.LE S "), std::string::npos) << beHeader;
    EXPECT_EQ(std::string(le.begin() + long(h), le.begin() + long(h) + 4), "VOCS");
    // The count starts at the VOCS word and runs to the end of the file, so it includes the word
    // and itself but not the text header.
    EXPECT_EQ(endian::read32le(le, h + 4), le.size() - h);
    // The tag is swapped like a 32-bit number, which is why VOCS reads SCOV in the big-endian
    // file.
    EXPECT_EQ(std::string(be.begin() + long(h), be.begin() + long(h) + 4), "SCOV");
    EXPECT_EQ(endian::read32be(be, h + 4), be.size() - h);

    // The big-endian set is the byte swap of the little-endian one.
    Bytes swapped = le;
    // vocabSwap works in place, hence the copy. The comparison covers the whole file, so the swap
    // has to change the header text from LE to BE as well as the binary words.
    ASSERT_EQ(vocabSwap(swapped.data(), swapped.size()), 0);
    EXPECT_EQ(swapped, be);

    // Every grammar of the set, the network text included, in stanza order.
    const DecodedVocab v = vocDecode(le);
    ASSERT_TRUE(v.ok) << v.error;
    EXPECT_EQ(v.taskId, "T1");
    ASSERT_EQ(v.grammars.size(), 3u);
    // The ids are the digits that begin the file names. The included answers.bnf is no grammar of
    // its own; its words yes, no and maybe appear within 268, so the set holds three grammars
    // although four files are added. Network text has no rule name, so 270count stands without the
    // double colon.
    const struct {
        uint32_t id;
        const char* name;
        std::vector<std::string> words;
    } expected[] = {{267, "267hello::main", {"hello", "world", "good", "morning"}},
                    {268, "268answer::reply", {"please", "yes", "no", "maybe"}},
                    {270, "270count", {"one", "two"}}};
    for (size_t g = 0; g < 3; ++g) {
        EXPECT_EQ(v.grammars[g].id, expected[g].id);
        EXPECT_EQ(v.grammars[g].name, expected[g].name);
        EXPECT_EQ(v.grammars[g].words, expected[g].words) << vocText(v.grammars[g]);
    }
}

// The output is compared as a whole, so a new message in quiet mode fails the test. The option
// drops the banner, the settings and the closing lines, but warnings stay. The warning comes just
// before 270count.fsm, the first item whose type differs from the BNF grammars ahead of it.
TEST(GrampackExample, QuietRunPrintsOnlyTheGrammarsAdded) {
    const std::string dir = prepareExample();
    const RunResult r = grampack({"/q", "example.def"}, dir);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out,
              "Adding [267hello.bnf]...\nAdding [268answer.bnf]...\nAdding [answers.bnf]...\n"
              "\nGRAMPACK_WARN:  Mixing grammar types within a vocabulary set is not supported.\n"
              "Adding [270count.fsm]...\n");
}

TEST(GrampackExample, TranslationsWriteCfgImagesAndTheSetContainer) {
    const std::string dir = prepareExample();
    std::string def = readText(dir + "/example.def");
    // The searched text is 16 characters long, the count given to replace. If example.def stops
    // containing it, find gives npos and replace throws, so the test cannot pass with translations
    // still off.
    def.replace(def.find("translations = 0"), 16, "translations = 1");
    writeText(dir + "/example.def", def);
    const RunResult r = grampack({"example.def"}, dir);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(dir + "/out/267hello.FST"));
    EXPECT_TRUE(fs::exists(dir + "/out/268answer.FST"));
    const Bytes le = readBytes(dir + "/out/vocab.LE");
    const Bytes be = readBytes(dir + "/out/vocab.BE");
    const size_t h = headerLength(le);
    // Sixteen bytes are the SETS word with its count and the VOCS word with its count, all of
    // which are read below.
    ASSERT_GT(le.size(), h + 16);
    ASSERT_EQ(be.size(), le.size());
    EXPECT_EQ(std::string(le.begin() + long(h), le.begin() + long(h) + 4), "SETS");
    // The outer count covers the SETS word, the vocabulary image and the CFGS container, up to the
    // end of the file.
    EXPECT_EQ(endian::read32le(le, h + 4), le.size() - h);
    EXPECT_EQ(std::string(le.begin() + long(h) + 8, le.begin() + long(h) + 12), "VOCS");
    EXPECT_EQ(std::string(be.begin() + long(h), be.begin() + long(h) + 4), "STES");
    EXPECT_EQ(endian::read32be(be, h + 4), be.size() - h);
    EXPECT_EQ(std::string(be.begin() + long(h) + 8, be.begin() + long(h) + 12), "SCOV");
    // The CFGS container follows the vocabulary image.
    const size_t vocabulary = endian::read32le(le, h + 12);
    // The count at h + 12 includes the VOCS word, and the image starts at h + 8, so the next
    // container starts at h + 8 + vocabulary. With a header of 100 bytes and an image of 900 that
    // is 1008. The check leaves room for the four-byte tag before iterators are formed from the
    // offset.
    ASSERT_LT(h + 8 + vocabulary + 4, le.size());
    EXPECT_EQ(std::string(le.begin() + long(h + 8 + vocabulary), le.begin() + long(h + 12 + vocabulary)), "CFGS");
    EXPECT_EQ(std::string(be.begin() + long(h + 8 + vocabulary), be.begin() + long(h + 12 + vocabulary)), "SGFC");
}

// The JSGF (with its dotted import), SRGS XML and ABNF grammars of the
// example compile through GRAMPACK into one vocabulary set, numbered in
// order since their file names carry no ids.
TEST(GrampackExample, OtherFormatsBuildTheirVocabulary) {
    const std::string dir = prepareExample();
    for (const char* f : {"formats.def", "commands.jsgf", "digits.grxml", "pizza.abnf"})
        fs::copy_file(kExample + "/" + f, dir + "/" + f);
    // The dotted import com.example.numbers is found as com/example/numbers.jsgf, so the directory
    // tree has to be copied with its structure.
    fs::copy(kExample + "/com", dir + "/com", fs::copy_options::recursive);
    const RunResult r = grampack({"formats.def"}, dir);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(containsInOrder(
        r.out, {"Adding [commands.jsgf]...\n", "Adding [com.example.numbers]...\n", "Adding [digits.grxml]...\n",
                "Adding [pizza.abnf]...\n", "Vocabulary set [out/formats.LE] generated.\n",
                "Vocabulary set [out/formats.BE] generated.\n", "Success.\n"}));
    const DecodedVocab v = vocDecode(readBytes(dir + "/out/formats.LE"));
    ASSERT_TRUE(v.ok) << v.error;
    // Four files are added but the imported numbers grammar becomes part of commands, which leaves
    // three grammars.
    ASSERT_EQ(v.grammars.size(), 3u);
    const char* names[] = {"commands::command", "digits::pin", "pizza::order"};
    for (uint32_t g = 0; g < 3; ++g) {
        EXPECT_EQ(v.grammars[g].id, g);
        EXPECT_EQ(v.grammars[g].name, names[g]);
    }
    // These checks ask only whether a word is present, so the example grammars can gain words or
    // change their order without breaking the test.
    auto has = [](const DecodedGrammar& g, const char* word) {
        return std::find(g.words.begin(), g.words.end(), word) != g.words.end();
    };
    // Words of the imported grammar, quoted tokens and multi-word tokens.
    EXPECT_TRUE(has(v.grammars[0], "hundred")) << vocText(v.grammars[0]);
    // A token of several words has to be one vocabulary entry with its space kept; separate
    // entries for "play" and "list" would not match.
    EXPECT_TRUE(has(v.grammars[0], "play list"));
    EXPECT_TRUE(has(v.grammars[1], "thank you"));
    EXPECT_TRUE(has(v.grammars[2], "green peppers"));
    EXPECT_TRUE(has(v.grammars[2], "deep dish pizza"));
}

// File names are case-insensitive: a second grammar including the same
// file under another spelling reuses the include added for the first.
TEST(GrampackExample, IncludeSpelledInAnotherCaseIsTheSameFile) {
    const std::string dir = prepareExample();
    // The directory holds answers.bnf in lower case. Where file names are case-sensitive, opening
    // the file under this spelling would fail, so the build depends on the include already added
    // for 268answer.bnf.
    writeText(dir + "/269again.bnf", "include Answers.bnf\n<<reply>> = <answer> .\n");
    std::string def = readText(dir + "/example.def");
    // The replaced text is 14 characters with its newline. The new grammar goes between 268 and
    // 270, which makes it the third grammar of the set.
    def.replace(def.find("268answer.bnf\n"), 14, "268answer.bnf\n269again.bnf\n");
    writeText(dir + "/example.def", def);
    const RunResult r = grampack({"example.def"}, dir);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const size_t first = r.out.find("Adding [answers.bnf]...\n");
    ASSERT_NE(first, std::string::npos) << r.out;
    // The search restarts one character after the first match, so it finds a second message if
    // there is one. The next check rules out the other spelling.
    EXPECT_EQ(r.out.find("Adding [answers.bnf]", first + 1), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Adding [Answers.bnf]"), std::string::npos) << r.out;
    const DecodedVocab v = vocDecode(readBytes(dir + "/out/vocab.LE"));
    ASSERT_TRUE(v.ok) << v.error;
    ASSERT_EQ(v.grammars.size(), 4u);
    EXPECT_EQ(v.grammars[2].id, 269u);
    // Reusing the include must not cost the second grammar its rules: <answer> still brings all
    // three words.
    EXPECT_EQ(v.grammars[2].words, (std::vector<std::string>{"yes", "no", "maybe"}));
}

// Follows each byte with a zero byte, which is the UTF-16 little-endian form of ASCII: "hi"
// becomes 68 00 69 00. This holds for characters below 0x80 only, and no byte order mark is added.
std::string utf16le(const std::string& ascii) {
    std::string wide;
    for (char c : ascii) {
        wide.push_back(c);
        wide.push_back(0);
    }
    return wide;
}

// UTF-16 mode from the settings' flags: UTF-16 grammars and a two-byte pool.
TEST(GrampackExample, UnicodeModeFromSettingsFlags) {
    // The directory is set up here and not by prepareExample because the word list and the grammar
    // have to be UTF-16. The settings file stays plain text.
    const std::string dir = tempDir();
    fs::create_directories(dir + "/out");
    fs::create_directories(dir + "/data/LBLR/langs/en_us/le");
    fs::copy_file(std::string(SK_EXAMPLE_DATA) + "/LBLR/langs/en_us/le/T1.TR", dir + "/data/LBLR/langs/en_us/le/T1.TR");
    fs::create_directories(poolDir(dir));
    std::string words;
    for (const std::string& line : {std::string("hello h e l o\n"), std::string("world w o r l d\n")}) words += line;
    writeText(dir + "/words.pbsp", utf16le(words));
    const RunResult pool = run(binary("pronpack"),
                               {"/q", "/u", "/a", "r", "/l", "En_US", "/p", kExample + "/phones.pst",
                                dir + "/words.pbsp", poolDir(dir) + "/example.ppl"},
                               dir);
    ASSERT_EQ(pool.code, 0) << pool.out << pool.err;
    writeText(dir + "/267hello.bnf", utf16le("<<main>> = hello | world .\n"));
    // The line flags = u is what selects the mode, since GRAMPACK gets no option on its command
    // line. The pool was made with /u to match.
    writeText(dir + "/t.def",
              "flags = u\nset:\nname = out/vocab\ninit_prots_id = T1\nparams:\npath = data\n"
              "language = english\npools:\nexample.ppl\ndetailmatch:\n267hello.bnf\n");
    const RunResult r = grampack({"t.def"}, dir);
    EXPECT_TRUE(containsInOrder(r.out, {"Loaded pool [", "Adding [267hello.bnf]...\n"}));
    EXPECT_TRUE(fs::exists(dir + "/out/267hello.FSG"));
    EXPECT_TRUE(fs::exists(dir + "/out/267hello_main.FSG"));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string le = readText(dir + "/out/vocab.LE");
    // The search is limited to the first 64 bytes, so the match has to come from the start of the
    // file, where the text header is.
    EXPECT_NE(le.substr(0, 64).find(" LE out/vocab.LE U "), std::string::npos);
}

// Set-level failures: words without a pronunciation, duplicate ids and malformed network texts.
TEST(GrampackExample, VocabularyFailuresExitEleven) {
    const struct {
        const char* what;
        // File names with their contents. The random text is built with an explicit length so that
        // its zero byte does not end the string early.
        std::vector<std::pair<std::string, std::string>> grammars;
        std::string out;
        std::vector<std::string> err;
    } cases[] = {
        {"missing baseforms",
         {{"267test.bnf", "<<main>> = hello | qa | qb .\n"}},
         "Error creating vocabulary set: Missing baseforms\nPronunciations missing: qa,qb\n",
         {"No baseform for qa found", "No baseform for qb found"}},
        {"duplicate ids",
         {{"1a.bnf", "<<main>> = hello .\n"}, {"1b.bnf", "<<main>> = world .\n"}},
         "\nGRAMPACK_ERR:  Error creating vocabulary set: Duplicate vocab ids.\n",
         {}},
        // The network text is read only when the set is built.
        {"network text with a destination outside its states",
         {{"267test.bnf", "<<main>> = hello .\n"}, {"270count.fsm", "0 1 [106]\n1 9 one\n"}},
         "\nGRAMPACK_ERR:  Error creating vocabulary set: Input FSM format corrupted.\n",
         {}},
        {"network text of random bytes",
         {{"267test.bnf", "<<main>> = hello .\n"}, {"270count.fsm", std::string("0 1 \x01\xff\x00[", 9)}},
         "\nGRAMPACK_ERR:  Error creating vocabulary set: Input FSM format corrupted.\n",
         {}},
    };
    for (const auto& c : cases) {
        // A fresh directory for every case, so that a set file left by one case cannot disturb the
        // check that the next one wrote none.
        const std::string dir = prepareExample();
        std::string items;
        for (const auto& g : c.grammars) {
            // For the network cases this replaces the copied 270count.fsm with the malformed text.
            writeText(dir + "/" + g.first, g.second);
            items += g.first + "\n";
        }
        std::string def = readText(dir + "/example.def");
        // Keeps the set, parameter and pool settings ahead of the stanza and puts the case's own
        // items in place of the rest.
        def = def.substr(0, def.find("detailmatch:")) + "detailmatch:\n" + items;
        if (items.find(".fsm") != std::string::npos) {
            // Network texts go in their own stanza, after the grammars.
            def = def.substr(0, def.find("270count.fsm")) + "\nfsmimage:\n270count.fsm\n";
        }
        writeText(dir + "/example.def", def);
        const RunResult r = grampack({"example.def"}, dir);
        EXPECT_EQ(r.code, 11) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << c.what << "\n" << r.out;
        for (const std::string& e : c.err) EXPECT_NE(r.err.find(e), std::string::npos) << c.what << "\n" << r.err;
        for (const auto& g : c.grammars) {
            if (g.first.ends_with(".bnf")) {
                // Images are written as the grammars compile, before the set is built, so they are
                // there even though the set fails.
                EXPECT_TRUE(fs::exists(dir + "/out/" + g.first.substr(0, g.first.find('.')) + ".FSG")) << c.what;
            }
        }
        // A failed build must leave neither set file behind, not even a partial one.
        EXPECT_FALSE(fs::exists(dir + "/out/vocab.LE")) << c.what;
        EXPECT_FALSE(fs::exists(dir + "/out/vocab.BE")) << c.what;
    }
}

// A vocabulary image that begins with its "VOCS" word, without the text
// header, swaps as the image with the header does.
TEST(GrampackExample, VocabularyImageWithoutTextHeaderSwaps) {
    const std::string dir = prepareExample();
    ASSERT_EQ(grampack({"example.def"}, dir).code, 0);
    const Bytes le = readBytes(dir + "/out/vocab.LE");
    const Bytes be = readBytes(dir + "/out/vocab.BE");
    const size_t h = headerLength(le);
    ASSERT_GT(le.size(), h + 8);
    // Dropping the first h bytes makes the VOCS word the start of the buffer, and SCOV for the
    // big-endian copy.
    const Bytes bareLe(le.begin() + long(h), le.end());
    const Bytes bareBe(be.begin() + long(h), be.end());
    KruCompiler c(0, 0, 0, 0);
    Bytes image = bareLe;
    ASSERT_EQ(c.swapImage(SRC_VOCAB_SWAP, image.data(), uint32_t(image.size())), 0);
    EXPECT_EQ(image, bareBe);
    // The second swap starts from big-endian data, so swapImage has to read its sizes correctly
    // from either byte order, and two swaps have to restore the image exactly.
    ASSERT_EQ(c.swapImage(SRC_VOCAB_SWAP, image.data(), uint32_t(image.size())), 0);
    EXPECT_EQ(image, bareLe);
}

// The compiler reads grammar texts again while it builds the set: FSM text
// in an enrollment stanza, and a grammar that an earlier one imports.
TEST(GrampackExample, TextsStayReadableUntilTheSetIsBuilt) {
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> grammars;
        std::string stanza;
        // Counts the grammars listed in the stanza. In the second case b.jsgf is pulled in by
        // 1a.jsgf and does not count, while 2b.jsgf, which declares the same grammar name, does.
        size_t grammarCount;
    } cases[] = {
        {"FSM text in an enrollment stanza", {}, "enrollment:\n270count.fsm\n", 1},
        {"a grammar listed after the one that imports it",
         {{"1a.jsgf", "#JSGF V1.0;\ngrammar a;\nimport <b.*>;\npublic <s> = <w> one;\n"},
          {"b.jsgf", "#JSGF V1.0;\ngrammar b;\npublic <w> = two | three;\n"},
          {"2b.jsgf", "#JSGF V1.0;\ngrammar b;\npublic <w> = two | three;\n"}},
         "detailmatch:\n1a.jsgf\n2b.jsgf\n",
         2},
    };
    for (const auto& c : cases) {
        const std::string dir = prepareExample();
        for (const auto& g : c.grammars) writeText(dir + "/" + g.first, g.second);
        std::string def = readText(dir + "/example.def");
        writeText(dir + "/example.def", def.substr(0, def.find("detailmatch:")) + c.stanza);
        const RunResult r = grampack({"example.def"}, dir);
        EXPECT_EQ(r.code, 0) << c.what << "\n" << r.out << r.err;
        // The big-endian set is reported after the little-endian one, so this line shows that both
        // were written.
        EXPECT_NE(r.out.find("Vocabulary set [out/vocab.BE] generated."), std::string::npos) << c.what << "\n" << r.out;
        const DecodedVocab v = vocDecode(readBytes(dir + "/out/vocab.LE"));
        ASSERT_TRUE(v.ok) << c.what << ": " << v.error;
        EXPECT_EQ(v.grammars.size(), c.grammarCount) << c.what;
    }
}

}  // namespace

}  // namespace grammar
