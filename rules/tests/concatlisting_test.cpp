// The concatenative listing in process, on streams the prosody has not
// timed: no phone has a transition gap behind it (nor a burst or a length),
// and the word entry must still move on past each phone and end.
#include <gtest/gtest.h>

#include <string>

#include "rules/constants.h"
#include "rules/frontcommon.h"
#include "rules/procedures.h"
#include "rules/streamwalk.h"
#include "rules/tests/support/frontengine.h"
#include "rules/variables.h"
#include "synth/engineobject.h"
#include "synth/enginestate.h"
#include "synth/runtime/rules.h"
#include "synth/textbuffer.h"

using namespace jp;
using namespace plx;
using namespace synth;

namespace {

using namespace jpw;

// The front half up to the first closed sentence and the word steps of the
// back end, then the listing of the whole utterance.
int untimedListingEntry(ProgramInstance* pi) {
    return jpFrame(pi, [pi] {
        if (!jptest::runFrontHalf(pi, [](ProgramInstance*) {})) return true;
        JpVariables& v = jpVars(pi);
        v.output_mode.value.i16 = JP_OUTPUT_CONCAT;
        consprout_listing(pi, &v.utterance_start, &v.clause_end);
        return true;
    });
}

class JpUntimedListing : public jptest::EngineTest {
protected:
    std::string listing(const std::string& text) {
        EXPECT_EQ(engine_->reset(), 0);
        ProgramInstance* pi = engine_->instance;
        EXPECT_NE(tpairPutInput(pi->engine->textPair, text.c_str()), 0);
        EXPECT_EQ(plxRunEntry(pi, untimedListingEntry), PLX_DONE);
        std::string all;
        for (;;) {
            char buf[64];
            int32_t len = -1;
            EXPECT_EQ(engine_->readConcat(buf, 63, &len), 0);
            if (len <= 0) break;
            all.append(buf, static_cast<size_t>(len));
        }
        return all;
    }
};

TEST_F(JpUntimedListing, PhonesWithoutGapsAreEachListedOnce) {
    struct Case {
        const char* text;
        const char* phones;
    } cases[] = {
        {"ka'ta.", "<undef,1 [.1 k(p0) a(p0) .0 t(p0) a(p0) ] w0> #(p0) w0 }  % ka'ta % "},
        {"kyo'oto.", " ky(p0) "},
        {"ma'.", "[.0 m(p0) a(p0) ]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = listing(c.text);
        EXPECT_NE(text.find(c.phones), std::string::npos) << text;
    }
}

}  // namespace
