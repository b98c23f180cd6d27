// The module object, its settings, errors and engine, in process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "failingnew.h"
#include "synth/textbuffer.h"
#include "textanalysis/analysisengine.h"
#include "textanalysis/romobject.h"
#include "textanalysis/romsettings.h"

namespace dic {
using synth::tbufCreate;

namespace {

// Exercises the settings, the analysis engine working over them and the reference-counted object
// that owns both. The engine tests put in text, marks and tag items, then look at the queue
// directly or at what process() returns: 2 with text, 0 at the end of input, 3 while stopped. The
// failure tests make a chosen allocation fail and check the error bit, the refusal and the
// recovery. The live engine count is global, so each object must be released down to 0, or tests
// that expect no engine fail.
struct ParamStep {
    enum Op { kSet, kGet } op;
    int32_t id;
    int32_t value;  // set only
    int32_t expected;
};

// The steps run in order on one RomSettings, so an expected value may rest on the steps before it:
// after mode 2, setting 7 returns 2 and stores 0, which the next set returns.
TEST(DicRomSettingsTest, ParameterTableReturns) {
    using S = ParamStep;
    const ParamStep steps[] = {
        // defaults
        {S::kGet, 0, 0, 0},
        {S::kGet, 1, 0, -1},
        {S::kGet, 2, 0, 0x80000},
        {S::kGet, 3, 0, 1},
        {S::kGet, 4, 0, -1},
        {S::kGet, 14, 0, 0},
        {S::kGet, 15, 0, 0},
        {S::kGet, 1000, 0, 0},
        {S::kGet, 1001, 0, 0},
        {S::kGet, 1002, 0, 1},
        {S::kGet, 1003, 0, 11025},
        {S::kGet, 5, 0, -1},
        {S::kGet, -1, 0, -1},
        // 0: requested mode, out of range stored as 0; get reports the addText mode
        {S::kSet, 0, 2, 0},
        {S::kSet, 0, 7, 2},
        {S::kSet, 0, 3, 0},
        {S::kSet, 0, -1, 3},
        {S::kGet, 0, 0, 0},
        // 1: out of range stored as 1, previous value returned, never served
        {S::kSet, 1, 5, 0},
        {S::kSet, 1, 0, 1},
        {S::kSet, 1, 1, 0},
        {S::kGet, 1, 0, -1},
        // 2: listed encodings
        {S::kSet, 2, 0x80100, 0x80000},
        {S::kGet, 2, 0, 0x80100},
        {S::kSet, 2, 0x12345, 0},
        {S::kGet, 2, 0, 0x80100},
        {S::kSet, 2, 0, 0x80100},
        {S::kGet, 2, 0, 0x80000},
        {S::kSet, 2, 0x80200, 0x80000},
        {S::kSet, 2, 0x80300, 0x80200},
        {S::kSet, 2, 0x80400, 0x80300},
        {S::kSet, 2, 0x80800, 0x80400},
        {S::kGet, 2, 0, 0x80800},
        {S::kSet, 2, 0x80500, 0},
        {S::kSet, 2, 0x80000, 0x80800},
        // 3, 1000, 1001: flags
        {S::kSet, 3, 2, -6},
        {S::kGet, 3, 0, 1},
        {S::kSet, 3, 0, 0},
        {S::kGet, 3, 0, 0},
        {S::kSet, 1000, -1, -6},
        {S::kSet, 1000, 1, 0},
        {S::kGet, 1000, 0, 1},
        {S::kSet, 1001, 7, -6},
        {S::kSet, 1001, 1, 0},
        {S::kGet, 1001, 0, 1},
        // 4 and unknown ids are ignored
        {S::kSet, 4, 9, 0},
        {S::kGet, 4, 0, -1},
        {S::kSet, 99, 9, 0},
        {S::kGet, 99, 0, -1},
        // 14, 15: any value, previous returned
        {S::kSet, 14, -5, 0},
        {S::kSet, 14, 8, -5},
        {S::kGet, 14, 0, 8},
        {S::kSet, 15, 123456, 0},
        {S::kGet, 15, 0, 123456},
        // 1002, 1003: any value, 0 returned
        {S::kSet, 1002, 7, 0},
        {S::kGet, 1002, 0, 7},
        {S::kSet, 1003, 22050, 0},
        {S::kGet, 1003, 0, 22050},
    };
    RomSettings settings(nullptr);
    int index = 0;
    for (const ParamStep& step : steps) {
        const int32_t got = step.op == S::kSet ? settings.setParam(step.id, step.value) : settings.getParam(step.id);
        EXPECT_EQ(got, step.expected) << "step " << index << (step.op == S::kSet ? " set " : " get ") << step.id;
        ++index;
    }
    // The last set of parameter 0 was -1, out of range, hence 0. This requested mode is kept apart
    // from the one getParam(0) reports.
    EXPECT_EQ(settings.requestedAnnotationMode(), 0);
}

TEST(DicRomSettingsTest, ErrorBitsAccumulateAndTextFollowsTheLastCode) {
    RomSettings settings(nullptr);
    char buffer[128] = "";
    settings.appendErrorText(buffer);
    EXPECT_STREQ(buffer, "No Error");
    // raiseError returns all bits raised so far: 4, then 4 | 1 = 5. lastError keeps just the
    // latest code, and the appended text follows that one.
    EXPECT_EQ(settings.raiseError(4), 4);
    EXPECT_EQ(settings.raiseError(1), 5);
    EXPECT_EQ(settings.lastError(), 1);
    std::strcpy(buffer, "> ");
    settings.appendErrorText(buffer);
    EXPECT_STREQ(buffer, "> Dynamic memory allocation failed.");
    settings.raiseError(3);  // no text for a combined code
    std::strcpy(buffer, "x");
    settings.appendErrorText(buffer);
    EXPECT_STREQ(buffer, "x");
    settings.clearError();
    EXPECT_EQ(settings.errorBits(), 0);
    EXPECT_EQ(settings.lastError(), 0);
    settings.appendErrorText(nullptr);
}

TEST(DicRomSettingsTest, ErrorTexts) {
    const std::pair<int32_t, const char*> texts[] = {
        {0, "No Error"},
        {1, "Dynamic memory allocation failed."},
        {2, "Dictionary file not found."},
        {4, "Error reading dictionary file."},
        {8, "Incompatible dictionary found."},
        {32, "Error Unicode conversion."},
        {64, "Unknown character found."},
    };
    size_t longest = 0;
    for (const auto& [code, text] : texts) {
        ASSERT_NE(romErrorText(code), nullptr) << code;
        EXPECT_STREQ(romErrorText(code), text);
        longest = std::max(longest, std::strlen(text));
    }
    // The longest is the memory text with 33 characters, plus 1 for the terminator.
    EXPECT_EQ(longest + 1, 34u);  // the room getErrorText callers must leave
    // 16 has no text although 8 and 32 do, and 3 has none because the texts belong to single bits,
    // not to 1 | 2.
    for (int32_t code : {16, 128, -1, 3}) EXPECT_EQ(romErrorText(code), nullptr) << code;
}

TEST(DicRomSettingsTest, NameIsCopied) {
    char name[] = "voice";
    RomSettings settings(name);
    name[0] = 'X';
    EXPECT_STREQ(settings.name(), "voice");
    EXPECT_EQ(RomSettings(nullptr).name(), nullptr);
}

// An engine over its own settings, as a module object holds them.
class DicEngineTest : public ::testing::Test {
protected:
    // Takes the text out of the queue: with none waiting, the bare fetch result 1 comes back in
    // angle brackets. Marks and items queued around the text stay for drained().
    std::string pendingText() {
        const char* text = nullptr;
        size_t length = 0;
        const int32_t result = engine.inputQueue().fetch(&text, &length, nullptr, 0);
        return result == kFetchText ? std::string(text, length) : "<" + std::to_string(result) + ">";
    }
    std::string drained(int32_t position) {
        TextBuffer* out = tbufCreate(0);
        engine.drainQueue(out, position);
        std::string text = tbufData(out);
        tbufFree(out);
        return text;
    }
    // The output pointer is read only for status 2, so the other statuses give an empty string
    // whatever it holds.
    std::string processed(int32_t expectedStatus) {
        char* out = nullptr;
        EXPECT_EQ(engine.process(&out, 0), expectedStatus);
        return expectedStatus == 2 && out != nullptr ? std::string(out) : std::string();
    }

    // Must stay ahead of engine, which keeps its address: members are built in this order and
    // destroyed in reverse.
    RomSettings settings{"tester"};
    AnalysisEngine engine{&settings};
};

TEST_F(DicEngineTest, AddTextWithoutTextChangesNothing) {
    ASSERT_EQ(engine.addText("\x82\xA0", 2, 2), 1);
    EXPECT_EQ(settings.getParam(0), 2);
    // Null or empty text counts as success but must touch neither the mode, still 2 rather than 3,
    // nor the text queued before.
    EXPECT_EQ(engine.addText(nullptr, 5, 3), 1);
    EXPECT_EQ(engine.addText("abc", 0, 3), 1);
    EXPECT_EQ(settings.getParam(0), 2);
    EXPECT_EQ(pendingText(), "\x82\xA0");
}

TEST_F(DicEngineTest, NegativeLengthIsRefused) {
    // Refused before anything changes: the mode stays, nothing is queued and no error bit is
    // raised.
    EXPECT_EQ(engine.addText("abc", -1, 1), 0);
    EXPECT_EQ(engine.addTextItem("abc", -3), 0);
    EXPECT_EQ(settings.getParam(0), 0);
    EXPECT_EQ(settings.errorBits(), 0);
    EXPECT_EQ(pendingText(), "<1>");
}

TEST_F(DicEngineTest, AddTextKeepsItsOwnCopy) {
    char caller[] = "\x82\xA0\x82\xA2";
    ASSERT_EQ(engine.addText(caller, 4, 0), 1);
    // Overwritten before the fetch, so a queue that kept the caller's pointer would return Z
    // bytes.
    std::memset(caller, 'Z', 4);
    EXPECT_EQ(pendingText(), "\x82\xA0\x82\xA2");
}

TEST_F(DicEngineTest, SecondAddTextReplacesTheFirst) {
    ASSERT_EQ(engine.addText("first", 5, 0), 1);
    ASSERT_EQ(engine.addText("second", 6, 1), 1);
    EXPECT_EQ(settings.getParam(0), 1);
    EXPECT_EQ(pendingText(), "second");
    EXPECT_EQ(pendingText(), "<1>");
}

TEST_F(DicEngineTest, EveryEncodingQueuesTheSameShiftJisText) {
    // あ。A in each encoding.
    const std::string shiftJis =
        "\x82\xA0\x81\x42"
        "A";
    // The double-byte forms differ by fixed rules: the EUC bytes A4 A2 less hex 80 each are 24 22,
    // the dollar and quote characters seen between the escape sequences, and Shift-JIS writes the
    // same character as 82 A0.
    const std::pair<int32_t, std::string> inputs[] = {
        {0x80000, shiftJis},
        {0x80800, shiftJis},
        {0x80100,
         "\xA4\xA2\xA1\xA3"
         "A"},
        {0x80200, "\x1B$B$\"!#\x1B(BA"},
        {0x80300, "\x1B$@$\"!#\x1B(JA"},
        {0x80400, "\x1B$B$\"!#\x1B(BA"},
    };
    // Each round must empty the queue for the next: pendingText() takes the text, drained(-1) the
    // mark and the item, both queued at position -1. Length 3 cuts the item's text to `v2.
    for (const auto& [encoding, text] : inputs) {
        SCOPED_TRACE(testing::Message() << std::hex << encoding);
        settings.setParam(2, encoding);
        ASSERT_EQ(engine.insertIndexMark(), 1);
        ASSERT_EQ(engine.addText(text.data(), static_cast<int32_t>(text.size()), 0), 1);
        ASSERT_EQ(engine.addTextItem("`v2 extra", 3), 1);
        EXPECT_EQ(pendingText(), shiftJis);
        EXPECT_EQ(settings.encoding(), encoding);
        EXPECT_EQ(drained(-1), " `ui `v2");
    }
}

TEST_F(DicEngineTest, TextThatConvertsToNothingIsNotQueued) {
    settings.setParam(2, 0x80200);
    ASSERT_EQ(engine.addText("keep", 4, 0), 1);
    // Six bytes of escape sequences, into the double-byte set and back, hold no character. The
    // call returns 0 without an error bit, and the earlier text isn't replaced.
    EXPECT_EQ(engine.addText("\x1B$B\x1B(B", 6, 0), 0);
    EXPECT_EQ(settings.errorBits(), 0);
    EXPECT_EQ(pendingText(), "keep");
}

TEST_F(DicEngineTest, DrainQueueStopsAtLaterPositions) {
    engine.insertIndexMark();      // position -1
    engine.addTextItem("`p1", 3);  // position -1
    EXPECT_EQ(engine.currentPosition(), -1);
    // An item comes out when its position is not above the limit: -1 is above -2 and stays, then
    // fits under 0. Draining removes it, so a repeated call finds nothing.
    EXPECT_EQ(drained(-2), "");
    EXPECT_EQ(drained(0), " `ui `p1");
    EXPECT_EQ(drained(0), "");
}

TEST_F(DicEngineTest, ProcessWithoutInputReportsTheEnd) {
    EXPECT_EQ(processed(0), "");
    EXPECT_EQ(processed(0), "");
}

TEST_F(DicEngineTest, ManyIndexMarksComeOutInOrder) {
    for (int i = 0; i < 200; ++i) ASSERT_EQ(engine.insertIndexMark(), 1);
    EXPECT_EQ(engine.inputQueue().capacity(), 256u);
    std::string expected;
    for (int i = 0; i < 200; ++i) expected += " `ui";
    // All 200 marks leave in one process() call, with one blank closing the output.
    EXPECT_EQ(processed(2), expected + " ");
    EXPECT_EQ(processed(0), "");
}

TEST_F(DicEngineTest, MarkBeforeTextStartsTheFirstOutput) {
    engine.insertIndexMark();
    ASSERT_EQ(engine.addText("\x82\xA0", 2, 0), 1);
    // rfind with start 0 tests the prefix only; the text after the mark isn't compared.
    EXPECT_EQ(processed(2).rfind(" `ui", 0), 0u);
    EXPECT_EQ(processed(0), "");
}

TEST_F(DicEngineTest, StopHoldsUntilSynchronize) {
    engine.insertIndexMark();
    EXPECT_EQ(engine.stop(), 1);
    // Asked twice, because reading the stopped status must not clear it; only synchronize() does
    // here.
    EXPECT_EQ(processed(3), "");
    EXPECT_EQ(processed(3), "");
    EXPECT_EQ(engine.synchronize(), 1);
    // The queue was emptied by the reset.
    EXPECT_EQ(processed(0), "");
}

TEST_F(DicEngineTest, SpareOperations) {
    int32_t word = 7;
    EXPECT_EQ(engine.spareOperation4(1, 2, 3), 1);
    EXPECT_EQ(engine.spareOperation5(1, &word), 1);
    EXPECT_EQ(word, 0);
    word = 7;
    EXPECT_EQ(engine.spareOperation6(1, &word), 1);
    EXPECT_EQ(word, 0);
}

// The name is global and made from the first engine's settings: voice plus dic. A second engine
// leaves it alone, it is null again once both are destroyed, and an engine without a name gives
// plain dic.
TEST(DicDictNameTest, LivesWhileEnginesExist) {
    ASSERT_EQ(liveEngineCount(), 0);
    EXPECT_EQ(dictName(), nullptr);
    {
        RomSettings first("voice");
        AnalysisEngine a(&first);
        EXPECT_STREQ(dictName(), "voicedic");
        RomSettings second("other");
        AnalysisEngine b(&second);
        EXPECT_EQ(liveEngineCount(), 2);
        EXPECT_STREQ(dictName(), "voicedic");
    }
    EXPECT_EQ(liveEngineCount(), 0);
    EXPECT_EQ(dictName(), nullptr);
    RomSettings unnamed(nullptr);
    AnalysisEngine c(&unnamed);
    EXPECT_STREQ(dictName(), "dic");
    EXPECT_EQ(unnamed.errorBits(), 0);
}

// A usable object, as the factory hands it out (one reference held).
RomObject* handedOut(const char* name) {
    RomObject* object = newRomObject(name);
    void* out = nullptr;
    if (object == nullptr || object->query(1, &out) != 1) {
        // A refused query took no reference, so the object is freed with discardRomObject rather
        // than release().
        if (object != nullptr) discardRomObject(object);
        return nullptr;
    }
    return object;
}

TEST(DicRomObjectTest, QueryAcceptsTypesOneAndTwo) {
    RomObject* object = handedOut("x");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->refCount, 1);
    for (int32_t type : {1, 2}) {
        void* out = nullptr;
        EXPECT_EQ(object->query(type, &out), 1);
        // The pointer handed out is the interface's address, so the object is cast to RomInterface
        // before the comparison as a bare address.
        EXPECT_EQ(out, static_cast<RomInterface*>(object));
    }
    EXPECT_EQ(object->refCount, 3);
    for (int32_t type : {0, 3, 4, -1}) {
        // Starts non-null to show that a refusal clears the pointer. It must also leave the count
        // at 3, as the releases below confirm.
        void* out = object;
        EXPECT_EQ(object->query(type, &out), 0) << type;
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(object->release(), 2);
    EXPECT_EQ(object->release(), 1);
    EXPECT_EQ(liveEngineCount(), 1);
    EXPECT_EQ(object->release(), 0);  // frees engine, settings and object
    EXPECT_EQ(liveEngineCount(), 0);
}

TEST(DicRomObjectTest, ReservedSlotsAndErrorText) {
    RomObject* object = handedOut(nullptr);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->reserved12(), 1);
    EXPECT_EQ(object->reserved13(), 1);
    EXPECT_EQ(object->reserved14(5), 1);
    int32_t word = 3;
    EXPECT_EQ(object->engineOp4(1, 2, 3), 1);
    EXPECT_EQ(object->engineOp5(1, &word), 1);
    EXPECT_EQ(word, 0);
    object->clearError();
    char buffer[64] = "";
    object->getErrorText(buffer);
    EXPECT_STREQ(buffer, "No Error");
    EXPECT_EQ(object->release(), 0);
}

TEST(DicRomObjectFailureTest, ErrorOneIsStickyForQueryUntilCleared) {
    RomObject* object = handedOut("x");
    ASSERT_NE(object, nullptr);
    {
        // 0 lets no allocation through, so the first one addText asks for fails. The inner block
        // ends this before the checks that follow.
        dictest::FailNothrowAfter fail(0);
        EXPECT_EQ(object->addText("abc", 3, 0), 0);
    }
    EXPECT_EQ(object->getErrorBits(), 1);
    char buffer[64] = "";
    object->getErrorText(buffer);
    EXPECT_STREQ(buffer, "Dynamic memory allocation failed.");
    // Twice, because a refused query must not clear the error, just as reading the bits and the
    // text above did not.
    for (int i = 0; i < 2; ++i) {
        void* out = object;
        EXPECT_EQ(object->query(1, &out), 0);
        EXPECT_EQ(out, nullptr);
    }
    object->clearError();
    EXPECT_EQ(object->getErrorBits(), 0);
    void* out = nullptr;
    EXPECT_EQ(object->query(2, &out), 1);
    // Two references are held, from handedOut() and from query(2); the refused queries added none.
    EXPECT_EQ(object->release(), 1);
    EXPECT_EQ(object->release(), 0);
}

TEST(DicRomObjectFailureTest, OperationsReportFailedAllocations) {
    RomObject* object = handedOut("x");
    ASSERT_NE(object, nullptr);
    struct Operation {
        const char* name;
        int32_t (*run)(RomObject*);
        // The first three operations return 0 on failure and 1 on success, the two conversions the
        // other way round, so 1 - failed is the success value of either kind.
        int32_t failed;
    };
    const Operation operations[] = {
        {"insertIndexMark", [](RomObject* o) { return o->insertIndexMark(); }, 0},
        {"addTextItem", [](RomObject* o) { return o->addTextItem("`x", 2); }, 0},
        {"addText", [](RomObject* o) { return o->addText("a", 1, 0); }, 0},
        {"unicodeToLocal",
         [](RomObject* o) {
             char* out;
             return o->unicodeToLocal(u"a", &out, 0);
         },
         1},
        {"localToUnicode",
         [](RomObject* o) {
             char16_t* out;
             return o->localToUnicode("a", &out);
         },
         1},
    };
    for (const Operation& op : operations) {
        object->clearError();
        {
            dictest::FailNothrowAfter fail(0);
            EXPECT_EQ(op.run(object), op.failed) << op.name;
        }
        EXPECT_EQ(object->getErrorBits(), 1) << op.name;
        object->clearError();
        // The same call without the forced failure shows that the object still works after it.
        EXPECT_EQ(op.run(object), 1 - op.failed) << op.name;
        EXPECT_EQ(object->getErrorBits(), 0) << op.name;
    }
    EXPECT_EQ(object->release(), 0);
}

TEST(DicRomObjectFailureTest, FailedConstructionIsRefusedAndLeavesTheModuleIntact) {
    ASSERT_EQ(liveEngineCount(), 0);
    // Fail each allocation of the construction in turn until none is reached.
    for (int allowed = 0;; ++allowed) {
        SCOPED_TRACE(allowed);
        RomObject* object = nullptr;
        bool reached = false;
        {
            dictest::FailNothrowAfter fail(allowed);
            object = newRomObject("voice");
            reached = dictest::FailNothrowAfter::reached();
        }
        if (!reached) {
            ASSERT_NE(object, nullptr);
            void* out = nullptr;
            EXPECT_EQ(object->query(1, &out), 1);
            EXPECT_EQ(object->release(), 0);
            break;
        }
        // A failed construction may give null or an object that refuses the query; the latter
        // holds no reference and is discarded.
        if (object != nullptr) {
            void* out = object;
            EXPECT_EQ(object->query(1, &out), 0);
            EXPECT_EQ(out, nullptr);
            discardRomObject(object);
        }
        // A partly built engine must not stay counted or keep the global name, or the next round
        // would start from leftover state.
        EXPECT_EQ(liveEngineCount(), 0);
        EXPECT_EQ(dictName(), nullptr);
        // Ends the loop should a failure be reached in round after round.
        ASSERT_LT(allowed, 50);
    }
    EXPECT_EQ(liveEngineCount(), 0);
}

}  // namespace
}  // namespace dic
