// A synthesis host's view: load the library, take objects from its factory
// and drive them through their operation tables.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/exports.h"
#include "textanalysis/rominterface.h"

namespace {

// The library is opened once for the whole suite, and the tests share its handle and factory.
// Objects are not shared: a test takes its own from the factory and gives its reference back with
// release, whose result 0 shows that no reference is left over.
class DicHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The run-time layers keep their process-wide registries for the life
        // of the process, so the library stays mapped after dlclose.
        library = dlopen(SK_DICJAJP, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(library, nullptr) << dlerror();
        // The factory is looked up by its unmangled name, as dlsym needs the exact symbol string.
        factory = reinterpret_cast<GetRomObjectFunction>(dlsym(library, "getRomObject"));
        ASSERT_NE(factory, nullptr);
    }
    static void TearDownTestSuite() {
        if (library != nullptr) dlclose(library);
        library = nullptr;
    }

    // Asks for an object of type 1, which arrives with one reference that the caller must release.
    // The check is an EXPECT because ASSERT macros cannot be used in a function that returns a
    // value; callers therefore test the pointer for null themselves.
    RomInterface* newObject(const char* name = "host") {
        void* out = nullptr;
        EXPECT_EQ(factory(1, &out, 0, name), 1);
        return static_cast<RomInterface*>(out);
    }

    // Makes one process call and returns its text as a copy. The text is looked at only when
    // status 2 is expected; for other statuses the result is the empty string, whatever the call
    // left in out.
    std::string process(RomInterface* object, int32_t expectedStatus, int32_t flag = 0) {
        char* out = nullptr;
        EXPECT_EQ(object->process(&out, flag), expectedStatus);
        return expectedStatus == 2 && out != nullptr ? std::string(out) : std::string();
    }

    // Inline static members need no definition outside the class, and they are static because
    // SetUpTestSuite runs before any test object exists.
    static inline void* library = nullptr;
    static inline GetRomObjectFunction factory = nullptr;
};

// Calls operation `slot` of an object the way a host does: through the table.
template <class Result, class... Args> Result callSlot(void* object, int slot, Args... args) {
    // The first pointer-sized word of a polymorphic object is the address of its operation table;
    // memcpy reads it without treating the object as another type.
    void* const* table = nullptr;
    std::memcpy(&table, object, sizeof table);
    using Operation = Result (*)(void*, Args...);
    // The object goes in as the first argument, where a member function expects its this pointer.
    // Result and Args must match the real operation's signature, since the cast removes the
    // compiler's check; that is why the callers spell the types out.
    return reinterpret_cast<Operation>(table[slot])(object, args...);
}

TEST_F(DicHostTest, ExportsOnlyTheFactory) {
    const std::vector<std::string> exported = testsupport::exportedSymbols(SK_DICJAJP);
    EXPECT_EQ(std::count(exported.begin(), exported.end(), "getRomObject"), 1);
    for (const std::string& name : exported) {
        // Linker and sanitizer symbols start with an underscore; C++ ones with _Z.
        const bool own = name[0] != '_' || name.rfind("_Z", 0) == 0;
        // A leaked C++ function such as one starting with _ZN counts as the library's own and
        // fails the comparison, while a name like _init is passed over.
        if (own) {
            EXPECT_EQ(name, "getRomObject");
        }
    }
}

TEST_F(DicHostTest, FactoryTypes) {
    // out starts as a non-null pointer, so finding null afterwards proves that the factory wrote
    // it. Types 4 and 0 are both refused in this way, with and without a name.
    void* out = this;
    EXPECT_EQ(factory(4, &out, 0, "x"), 0);
    EXPECT_EQ(out, nullptr);
    out = this;
    EXPECT_EQ(factory(0, &out, 0, nullptr), 0);
    EXPECT_EQ(out, nullptr);

    void* module = nullptr;
    void* again = nullptr;
    // Type 3 hands out one shared object: a second request with a different name returns the same
    // pointer.
    ASSERT_EQ(factory(3, &module, 0, nullptr), 1);
    ASSERT_EQ(factory(3, &again, 0, "other"), 1);
    EXPECT_EQ(module, again);
    // Slot 0 asks the object for an interface by number. Number 2 is refused and clears out;
    // number 1 gives the object itself.
    EXPECT_EQ((callSlot<int32_t, int32_t, void**>(module, 0, 2, &out)), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ((callSlot<int32_t, int32_t, void**>(module, 0, 1, &out)), 1);
    EXPECT_EQ(out, module);
    // On the shared object, slots 1 and 2 answer 0 instead of a running count, unlike the counted
    // objects below.
    EXPECT_EQ(callSlot<int32_t>(module, 1), 0);
    EXPECT_EQ(callSlot<int32_t>(module, 2), 0);

    void* first = nullptr;
    void* second = nullptr;
    // Types 1 and 2 both create a separate object on request, each with its own reference count.
    ASSERT_EQ(factory(1, &first, 0, "a"), 1);
    ASSERT_EQ(factory(2, &second, 0, nullptr), 1);
    EXPECT_NE(first, second);
    EXPECT_NE(first, module);
    // The caller holds one reference.
    EXPECT_EQ(callSlot<int32_t>(first, 1), 2);
    // The count goes from 2 back to 1, which undoes the slot 1 call, and then to 0, which gives up
    // the factory's reference. The object must not be used after that.
    EXPECT_EQ(callSlot<int32_t>(first, 2), 1);
    EXPECT_EQ(callSlot<int32_t>(first, 2), 0);
    EXPECT_EQ(callSlot<int32_t>(second, 2), 0);
}

// The slot numbers are part of the contract with the host, so moving an operation in the interface
// breaks this test even where the C++ callers still compile. The calls build on each other: the
// mark and the item queued here are what process returns further down.
TEST_F(DicHostTest, OperationsSitInTheirSlots) {
    RomInterface* object = newObject();
    ASSERT_NE(object, nullptr);
    // setParam returns the value it replaces: 0x80000 is what a new object starts with, and
    // getParam then reads the new 0x80100.
    EXPECT_EQ((callSlot<int32_t, int32_t, int32_t>(object, 10, 2, 0x80100)), 0x80000);  // setParam
    EXPECT_EQ((callSlot<int32_t, int32_t>(object, 11, 2)), 0x80100);                    // getParam
    EXPECT_EQ(callSlot<int32_t>(object, 12), 1);
    EXPECT_EQ(callSlot<int32_t>(object, 13), 1);
    EXPECT_EQ((callSlot<int32_t, int32_t>(object, 14, 0)), 1);
    EXPECT_EQ(callSlot<int32_t>(object, 16), 0);  // getErrorBits
    char text[64] = "";
    callSlot<void, char*>(object, 17, text);  // getErrorText
    EXPECT_STREQ(text, "No Error");
    EXPECT_EQ(callSlot<int32_t>(object, 4), 1);                                     // insertIndexMark
    EXPECT_EQ((callSlot<int32_t, const char*, int32_t>(object, 27, "`t1", 3)), 1);  // addTextItem
    char* out = nullptr;
    // No text was added, yet the queued mark and item come out with status 2, in the order in
    // which they were queued.
    EXPECT_EQ((callSlot<int32_t, char**, int32_t>(object, 5, &out, 0)), 2);  // process
    EXPECT_STREQ(out, " `ui `t1 ");                                          // the items due at the start, then a blank
    // The 9 is there to be overwritten: reading 0 afterwards shows that slot 29 stored a result
    // and did not merely return 1. The same is done for slot 30.
    int32_t word = 9;
    EXPECT_EQ((callSlot<int32_t, int32_t, int32_t, int32_t>(object, 28, 1, 2, 3)), 1);
    EXPECT_EQ((callSlot<int32_t, int32_t, int32_t*>(object, 29, 1, &word)), 1);
    EXPECT_EQ(word, 0);
    word = 9;
    EXPECT_EQ((callSlot<int32_t, int32_t, int32_t*>(object, 30, 1, &word)), 1);
    EXPECT_EQ(word, 0);
    // After stop, process answers 3; after synchronize it answers 0, as there is nothing left to
    // read.
    EXPECT_EQ(callSlot<int32_t>(object, 6), 1);  // stop
    EXPECT_EQ((callSlot<int32_t, char**, int32_t>(object, 5, &out, 0)), 3);
    EXPECT_EQ(callSlot<int32_t>(object, 7), 1);  // synchronize
    EXPECT_EQ((callSlot<int32_t, char**, int32_t>(object, 5, &out, 0)), 0);
    EXPECT_EQ(callSlot<int32_t>(object, 2), 0);  // release
}

TEST_F(DicHostTest, ParametersAndErrors) {
    RomInterface* object = newObject(nullptr);
    ASSERT_NE(object, nullptr);
    // Passing 0 for parameter 2 leaves it reading 0x80000, the starting value.
    EXPECT_EQ(object->setParam(2, 0), 0x80000);
    EXPECT_EQ(object->getParam(2), 0x80000);
    // An unknown encoding value is answered with 0 and the earlier setting stays in force.
    EXPECT_EQ(object->setParam(2, 0x12345), 0);
    EXPECT_EQ(object->getParam(2), 0x80000);
    // Parameter numbers 3 and 1000 are both answered with -6, whatever the value passed.
    EXPECT_EQ(object->setParam(3, 2), -6);
    EXPECT_EQ(object->setParam(1000, -1), -6);
    // The second call returns 1 as the earlier value, although 5 was passed before it. getParam
    // does not report this parameter and gives -1.
    EXPECT_EQ(object->setParam(1, 5), 0);
    EXPECT_EQ(object->setParam(1, 0), 1);
    EXPECT_EQ(object->getParam(1), -1);
    // Parameter 0 shows the annotation mode of the last text added, here 2. Setting it directly is
    // answered with 0 and changes nothing.
    EXPECT_EQ(object->addText("\x82\xA0", 2, 2), 1);
    EXPECT_EQ(object->setParam(0, 7), 0);
    EXPECT_EQ(object->getParam(0), 2);
    // A null text or a length of 0 is accepted with 1 but has no effect: the mode stays 2 and does
    // not become the 3 passed here.
    EXPECT_EQ(object->addText(nullptr, 2, 3), 1);
    EXPECT_EQ(object->addText("x", 0, 3), 1);
    EXPECT_EQ(object->getParam(0), 2);
    object->clearError();
    char buffer[64] = "";
    object->getErrorText(buffer);
    EXPECT_STREQ(buffer, "No Error");
    EXPECT_EQ(object->release(), 0);
}

TEST_F(DicHostTest, Conversions) {
    RomInterface* object = newObject();
    ASSERT_NE(object, nullptr);
    char16_t* wide = nullptr;
    // The double-byte backslash 81 5F and the single byte 5C both become U+005C, so the way back
    // needs a flag to choose between them.
    ASSERT_EQ(object->localToUnicode("\x81\x5F", &wide), 0);
    EXPECT_EQ(std::u16string(wide), u"\\");
    ASSERT_EQ(object->localToUnicode("\x5C", &wide), 0);
    EXPECT_EQ(std::u16string(wide), u"\\");
    // A lone FF is no character; the conversion still reports 0 and gives an empty string.
    ASSERT_EQ(object->localToUnicode("\xFF", &wide), 0);
    EXPECT_EQ(std::u16string(wide), u"");
    char* local = nullptr;
    // The last argument picks the form of the backslash: 0 gives the single byte 5C, 1 the
    // double-byte 81 5F.
    ASSERT_EQ(object->unicodeToLocal(u"\\", &local, 0), 0);
    EXPECT_STREQ(local, "\x5C");
    ASSERT_EQ(object->unicodeToLocal(u"\\", &local, 1), 0);
    EXPECT_STREQ(local, "\x81\x5F");
    // The yen sign becomes the single byte 5C even with the flag at 1, and a Hangul syllable,
    // which Shift-JIS lacks, becomes a blank.
    ASSERT_EQ(object->unicodeToLocal(u"\u00A5\uAC00", &local, 1), 0);
    EXPECT_STREQ(local, "\x5C ");
    // local still points at the previous result, so null here shows that the call cleared it.
    ASSERT_EQ(object->unicodeToLocal(nullptr, &local, 1), 0);
    EXPECT_EQ(local, nullptr);
    EXPECT_EQ(object->release(), 0);
}

TEST_F(DicHostTest, DrivesTextInEachEncodingToTheEnd) {
    // The same two characters, あ。, in Shift-JIS, EUC-JP and ISO-2022-JP, each with the parameter 2
    // value that selects it.
    const std::pair<int32_t, std::string> inputs[] = {
        {0x80000, "\x82\xA0\x81\x42"},
        {0x80100, "\xA4\xA2\xA1\xA3"},
        {0x80200, "\x1B$B$\"!#\x1B(B"},
    };
    for (const auto& [encoding, text] : inputs) {
        SCOPED_TRACE(testing::Message() << std::hex << encoding);
        RomInterface* object = newObject();
        ASSERT_NE(object, nullptr);
        // The encoding is set before the text is added, so that the bytes are taken in the right
        // encoding.
        object->setParam(2, encoding);
        ASSERT_EQ(object->insertIndexMark(), 1);
        ASSERT_EQ(object->addText(text.data(), static_cast<int32_t>(text.size()), 0), 1);
        // The host's loop: process until the input is used up.
        std::string first;
        int32_t status = -1;
        // The limit of 20 calls turns an engine that never finishes into a failed check instead of
        // a hanging test. Status 1 and 2 both go on; 0 ends the loop.
        for (int call = 0; call < 20 && status != 0; ++call) {
            char* out = nullptr;
            status = object->process(&out, 1);
            ASSERT_TRUE(status == 0 || status == 1 || status == 2) << status;
            if (status == 2 && first.empty()) first = out;
        }
        EXPECT_EQ(status, 0);
        // rfind with position 0 is a prefix test. The mark was inserted before the text, so it
        // must lead the first output.
        EXPECT_EQ(first.rfind(" `ui", 0), 0u) << first;
        EXPECT_EQ(object->getErrorBits(), 0);
        EXPECT_EQ(object->release(), 0);
    }
}

// One host call: the flag it passes, the status and output it expects.
struct Call {
    int32_t flag;
    int32_t status;
    const char* out;
};

// Pins the exact order of statuses and outputs, since a host decides from the status whether to
// read the text, add more or finish.
TEST_F(DicHostTest, ProcessSequences) {
    struct Case {
        const char* name;
        std::string text;  // Shift-JIS
        std::vector<Call> calls;
    };
    const std::string loanword = "\x83\x52\x83\x93\x83\x73\x83\x85\x81\x5B\x83\x5E\x81\x5B";  // コンピューター
    const std::string stop = "\x81\x42";                                                      // 。
    // The number after `g counts the characters of the phrase with its end mark: コンピューター has 7, so
    // it gives g7 alone and g8 with the full stop. Anything after the full stop, a blank or a
    // second mark, is held back with status 1 under flag 0 and comes out as a blank once flag 1
    // says that no more text follows.
    const Case cases[] = {
        {"mark", loanword + stop, {{0, 2, "`i3 `g8_koNpyU'tA. "}, {0, 2, " "}, {0, 0, ""}}},
        {"no mark", loanword, {{0, 2, "`i3 `g7_koNpyU'tA. "}, {0, 0, ""}}},
        {"mark and blank", loanword + stop + " ", {{0, 2, "`i3 `g8_koNpyU'tA. "}, {0, 1, ""}, {1, 2, " "}, {0, 0, ""}}},
        {"question mark after the end",
         loanword + stop + "\x81\x48",
         {{0, 2, "`i3 `g8_koNpyU'tA. "}, {0, 1, ""}, {1, 2, " "}, {0, 0, ""}}},
        {"only a tag", "`v5", {{1, 2, " \\\\`v5 "}, {0, 0, ""}}},
        {"nothing", "", {{0, 0, ""}, {1, 0, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RomInterface* object = newObject();
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(object->addText(c.text.data(), static_cast<int32_t>(c.text.size()), 0), 1);
        // The helper returns an empty string for statuses other than 2, so such a Call must have
        // "" as its out.
        for (const Call& call : c.calls) EXPECT_EQ(process(object, call.status, call.flag), call.out);
        EXPECT_EQ(object->getErrorBits(), 0);
        EXPECT_EQ(object->release(), 0);
    }
}

// The output must be identical for the three encodings, so the reading depends on the characters
// and not on their bytes.
TEST_F(DicHostTest, LoanwordInEveryEncoding) {
    const std::pair<int32_t, std::string> inputs[] = {
        {0x80000, "\x83\x52\x83\x93\x83\x73\x83\x85\x81\x5B\x83\x5E\x81\x5B\x81\x42"},
        {0x80100, "\xA5\xB3\xA5\xF3\xA5\xD4\xA5\xE5\xA1\xBC\xA5\xBF\xA1\xBC\xA1\xA3"},
        {0x80200, "\x1B$B%3%s%T%e!<%?!<!#\x1B(B"},
    };
    for (const auto& [encoding, text] : inputs) {
        SCOPED_TRACE(testing::Message() << std::hex << encoding);
        RomInterface* object = newObject();
        ASSERT_NE(object, nullptr);
        object->setParam(2, encoding);
        ASSERT_EQ(object->addText(text.data(), static_cast<int32_t>(text.size()), 0), 1);
        EXPECT_EQ(process(object, 2), "`i3 `g8_koNpyU'tA. ");
        EXPECT_EQ(process(object, 2), " ");
        EXPECT_EQ(process(object, 0), "");
        EXPECT_EQ(object->release(), 0);
    }
}

// ピ is 83 73 in Shift-JIS and the first piece ends after the 83. With flag 0 more text may come,
// so process answers 1 and keeps what it has; once the rest arrives, the word is read whole, with
// the same g8 as in one piece.
TEST_F(DicHostTest, TextEndingInsideACharacterWaitsForTheRest) {
    RomInterface* object = newObject();
    ASSERT_NE(object, nullptr);
    const std::string first = "\x83\x52\x83\x93\x83";                         // コン and half of ピ
    const std::string rest = "\x73\x83\x85\x81\x5B\x83\x5E\x81\x5B\x81\x42";  // the rest of ピューター。
    ASSERT_EQ(object->addText(first.data(), static_cast<int32_t>(first.size()), 0), 1);
    EXPECT_EQ(process(object, 1), "");
    ASSERT_EQ(object->addText(rest.data(), static_cast<int32_t>(rest.size()), 0), 1);
    EXPECT_EQ(process(object, 2), "`i3 `g8_koNpyU'tA. ");
    EXPECT_EQ(process(object, 2), " ");
    EXPECT_EQ(process(object, 0), "");
    EXPECT_EQ(object->release(), 0);
}

// Every output of the pieces added one after another (annotation mode
// `mode`), each drained until it asks for more text, then drained with
// flag 1; blanks between outputs are run together.
std::string feedPieces(RomInterface* object, const std::vector<std::string>& pieces, int32_t mode) {
    std::string all;
    // Status 1 ends the drain as well as 0: under flag 0 it means that the engine wants the next
    // piece, and calling again without one would bring nothing new.
    const auto drain = [&](int32_t flag) {
        for (int call = 0; call < 100; ++call) {
            char* out = nullptr;
            const int32_t status = object->process(&out, flag);
            // The added blank keeps the last word of one output apart from the first word of the
            // next; the surplus is removed at the end.
            if (status == 2 && out != nullptr) all += std::string(out) + " ";
            if (status != 2) break;
        }
    };
    for (const std::string& piece : pieces) {
        EXPECT_EQ(object->addText(piece.data(), static_cast<int32_t>(piece.size()), mode), 1);
        drain(0);
    }
    // Flag 1 releases whatever the engine still held back in the hope of more text.
    drain(1);
    EXPECT_EQ(object->getErrorBits(), 0);
    // Splitting at white space and joining with single blanks makes two runs comparable even when
    // their outputs were cut at different places.
    std::istringstream words(all);
    std::string joined;
    for (std::string word; words >> word;) joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

// A text handed over in pieces reads as the whole text does, wherever the
// pieces break: inside a character, after a sentence, before a typed field
// or an inline reading. A break after a comma ends the sentence there, as a
// full stop would.
TEST_F(DicHostTest, TextInPiecesReadsAsTheWholeText) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;  // Shift-JIS
        int32_t mode;
        std::string whole;  // read as the pieces are; empty: the pieces joined
    };
    const std::string a = "\x82\xA0";                                              // あ
    const std::string comma = "\x81\x41";                                          // 、
    const std::string stop = "\x81\x42";                                           // 。
    const std::string desu = "\x82\xC5\x82\xB7" + stop;                            // です。
    const std::string kanji = "\x8A\xBF\x8E\x9A~\x82\xA9\x82\xF1\x82\xB6" + desu;  // 漢字~かんじです。
    const Case cases[] = {
        // 今日は。晴|れです。
        {"inside a character after a sentence", {"\x8D\xA1\x93\xFA\x82\xCD\x81\x42\x90", "\xB0\x82\xEA" + desu}, 0, ""},
        // あいう、かきく。さ|しす
        {"inside a kana after a sentence",
         {"\x82\xA0\x82\xA2\x82\xA4\x81\x41\x82\xA9\x82\xAB\x82\xAD\x81\x42\x82", "\xB3\x82\xB5\x82\xB7"},
         0,
         ""},
        // 今日は？明|日です！
        {"inside a kanji after a question",
         {"\x8D\xA1\x93\xFA\x82\xCD\x81\x48\x96", "\xBE\x93\xFA\x82\xC5\x82\xB7\x81\x49"},
         0,
         ""},
        // コン|ピューター。
        {"inside a character mid-sentence",
         {"\x83\x52\x83\x93\x83", "\x73\x83\x85\x81\x5B\x83\x5E\x81\x5B" + stop},
         0,
         ""},
        {"typed field after a sentence", {a + stop + "\n", "`cur[$5]" + desu + "\n"}, 1, ""},
        {"typed field after a comma", {a + comma, "`time[9:05]" + desu}, 1, a + stop + "`time[9:05]" + desu},
        {"inline reading after a double-byte comma", {a + comma, kanji}, 0, a + stop + kanji},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string whole = c.whole;
        // An empty whole means that the expected reading is that of the joined pieces. The comma
        // cases give their own text, in which a full stop stands where the comma was.
        if (whole.empty()) {
            for (const std::string& piece : c.pieces) whole += piece;
        }
        // Two objects are used so that nothing kept from the first run can affect the second. Both
        // go through feedPieces, so their blanks are treated alike.
        RomInterface* once = newObject();
        RomInterface* inPieces = newObject();
        ASSERT_NE(once, nullptr);
        ASSERT_NE(inPieces, nullptr);
        const std::string expected = feedPieces(once, {whole}, c.mode);
        EXPECT_EQ(feedPieces(inPieces, c.pieces, c.mode), expected);
        EXPECT_EQ(expected.find_first_of("~[$"), std::string::npos) << expected;  // no field or reading left as text
        EXPECT_EQ(once->release(), 0);
        EXPECT_EQ(inPieces->release(), 0);
    }
}

// With no more text to come, the characters before a broken last one are
// read and only the broken one is dropped.
TEST_F(DicHostTest, BrokenLastCharacterDropsOnlyItself) {
    const std::string sentence = "\x8D\xA1\x93\xFA\x82\xCD\x81\x42\x96\xBE\x93\xFA\x82\xE0";  // 今日は。明日も
    RomInterface* clean = newObject();
    RomInterface* broken = newObject();
    ASSERT_NE(clean, nullptr);
    ASSERT_NE(broken, nullptr);
    const std::string expected = feedPieces(clean, {sentence}, 0);
    // Without this check two outputs that both lost the second sentence would compare equal; "asu"
    // comes from its 明日.
    EXPECT_NE(expected.find("asu"), std::string::npos) << expected;
    // 93 is the first byte of a double-byte character whose second byte never arrives. The final
    // drain with flag 1 has to finish without it.
    EXPECT_EQ(feedPieces(broken, {sentence + "\x93"}, 0), expected);
    EXPECT_EQ(clean->release(), 0);
    EXPECT_EQ(broken->release(), 0);
}

TEST_F(DicHostTest, StopHoldsEveryCallUntilSynchronize) {
    RomInterface* object = newObject();
    ASSERT_NE(object, nullptr);
    const std::string text = "\x83\x52\x83\x93\x81\x42\x83\x52\x83\x93\x81\x42";  // コン。コン。
    ASSERT_EQ(object->addText(text.data(), static_cast<int32_t>(text.size()), 0), 1);
    ASSERT_EQ(object->insertIndexMark(), 1);
    // Reads the first sentence only, so that text is still waiting when stop is called.
    process(object, 2);
    ASSERT_EQ(object->stop(), 1);
    // Status 3 is returned under either flag, and again on a repeated call: stop is a lasting
    // state, not a single answer.
    process(object, 3);
    process(object, 3, 1);
    ASSERT_EQ(object->synchronize(), 1);
    // The reset dropped the rest of the text and the queued mark.
    EXPECT_EQ(process(object, 0), "");
    EXPECT_EQ(object->release(), 0);
}

TEST_F(DicHostTest, InlineReadingReplacesTheWordsOwn) {
    RomInterface* object = newObject();
    ASSERT_NE(object, nullptr);
    // 漢字~かんじ and 東~ with a reading too long to keep.
    const std::string text = "\x8A\xBF\x8E\x9A~\x82\xA9\x82\xF1\x82\xB6";
    ASSERT_EQ(object->addText(text.data(), static_cast<int32_t>(text.size()), 0), 1);
    const std::string out = process(object, 2, 1);
    // The 2 in `g2 counts the characters of 漢字; the kana of the inline reading are not added to
    // it.
    EXPECT_NE(out.find("`g2_kaNdZi"), std::string::npos) << out;
    EXPECT_EQ(out.find('~'), std::string::npos) << out;
    EXPECT_EQ(process(object, 0, 1), "");
    std::string tooLong = "\x93\x8C~";  // 東~ and 30 kana
    // Thirty times あ, two bytes each, makes a reading of 60 bytes. The test asks only that a
    // phrase still comes out and no error bit is set.
    for (int i = 0; i < 30; ++i) tooLong += "\x82\xA0";
    ASSERT_EQ(object->addText(tooLong.data(), static_cast<int32_t>(tooLong.size()), 0), 1);
    const std::string kept = process(object, 2, 1);
    EXPECT_NE(kept.find("`g"), std::string::npos) << kept;
    EXPECT_EQ(object->getErrorBits(), 0);
    EXPECT_EQ(object->release(), 0);
}

TEST_F(DicHostTest, TypedFieldReadsAsItsSpokenForm) {
    // Annotation mode 1; every output until the input is used up.
    auto drain = [this](const std::string& text) {
        RomInterface* object = newObject();
        EXPECT_NE(object, nullptr);
        // The lambda returns a value, so it cannot use ASSERT and leaves by hand when there is no
        // object.
        if (object == nullptr) return std::string();
        EXPECT_EQ(object->addText(text.data(), static_cast<int32_t>(text.size()), 1), 1);
        std::string all;
        for (int call = 0; call < 100; ++call) {
            char* out = nullptr;
            const int32_t status = object->process(&out, 1);
            if (status == 2 && out != nullptr) all += out;
            // Unlike feedPieces, this loop goes on after status 1, because flag 1 has already told
            // the engine that no more text follows.
            if (status != 1 && status != 2) break;
        }
        EXPECT_EQ(object->getErrorBits(), 0);
        EXPECT_EQ(object->release(), 0);
        return all;
    };
    const std::string field = drain("`[kaNji]");
    // The expected output comes from the engine itself, fed the expansion in the same mode, so the
    // test does not depend on how the word is pronounced.
    EXPECT_EQ(field, drain(" kaNji~\x82\xA9\x82\xF1 "));  // the field's expansion, " kaNji~かん "
    EXPECT_EQ(field.find("`["), std::string::npos) << field;
}

TEST_F(DicHostTest, TwoHundredMarksComeOutInOrder) {
    RomInterface* object = newObject();
    ASSERT_NE(object, nullptr);
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(object->insertIndexMark(), 1);
        expected += " `ui";
    }
    // All the marks come out in a single call: 200 times the four characters of " `ui" and a
    // closing blank, 801 characters in all. The next call finds nothing left.
    EXPECT_EQ(process(object, 2), expected + " ");
    EXPECT_EQ(process(object, 0), "");
    EXPECT_EQ(object->release(), 0);
}

}  // namespace
