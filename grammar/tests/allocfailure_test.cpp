// Every allocation of a grammar build failed in turn, for each front end:
// each run ends in the out-of-memory result or, where the build does without
// that allocation, in the very images of an undisturbed build; the
// sanitizer build finds nothing left behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "grammar/src/compiler/compiler.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/xml/xmlservice.h"
#include "grammar/tests/support/compilertestenv.h"
#include "grammar/tests/support/facadeimage.h"

namespace grammar {

namespace {

struct Build {
    const char* what;
    int32_t kind;
    std::string text;
};

const Build kBuilds[] = {
    {"BNF", SRC_BNF, "<s> = (a | b:1) <t>* -> (x {1} y) | +2 c . <t> = d? e ."},
    {"JSGF", SRC_JSGF, "#JSGF V1.0;\ngrammar g;\npublic <s> = (/1/ a | /3/ b) [<t>] {tag} | <t>+ c;\n<t> = d e | f;\n"},
    {"SRGS XML", SRC_XML,
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
     "<grammar version=\"1.0\" xml:lang=\"en-US\" root=\"main\" xmlns=\"http://www.w3.org/2001/06/grammar\">\n"
     "  <rule id=\"main\" scope=\"public\"><one-of><item weight=\"2\">yes</item><item>no "
     "<ruleref uri=\"#more\"/></item></one-of></rule>\n"
     "  <rule id=\"more\"><item repeat=\"0-2\">thanks</item><tag>t</tag></rule>\n"
     "</grammar>\n"},
};

using Images = std::vector<std::vector<uint8_t>>;

// The source added, then its CFG and FSG images taken, with the allocation
// after `successes` successful ones failing (-1: none). 0 when all of it
// succeeded, else the first failing result; *granted gets the allocations made.
int buildFailingAt(const Build& b, long successes, XmlParserAdapter& adapter, Images* images, long* granted = nullptr) {
    KruCompiler c(0, 0, 0, 0);
    c.setXmlAdapter(&adapter);
    grammarTestFailAllocations(successes);
    int r = c.addSource(b.kind, -1, "g", b.text.c_str(), uint32_t(b.text.size()), nullptr);
    images->clear();
    for (int32_t image : {SRC_CFG_IMAGE, SRC_FSG_IMAGE})
        if (r == 0) images->push_back(facadeImage(c, image, "g", &r));
    if (granted != nullptr) *granted = grammarTestAllocationCount();
    grammarTestFailAllocations(-1);
    return r;
}

TEST(GrammarAllocationFailure, EveryFailedAllocationOfABuildGivesOutOfMemory) {
    XmlParserAdapter adapter;
    for (const Build& b : kBuilds) {
        compilerTestReset();
        long points = 0;
        Images expected, images;
        ASSERT_EQ(buildFailingAt(b, -1, adapter, &expected, &points), 0) << b.what;
        EXPECT_GT(points, 50) << b.what;
        long outOfMemory = 0;
        for (long n = 0; n < points; ++n) {
            compilerTestReset();
            const int r = buildFailingAt(b, n, adapter, &images);
            if (r == CMP_OUT_OF_MEMORY) {
                ++outOfMemory;
                continue;
            }
            EXPECT_EQ(r, 0) << b.what << ": allocation " << n;
            EXPECT_EQ(images, expected) << b.what << ": allocation " << n;
        }
        // Most allocations cannot be done without.
        EXPECT_GT(outOfMemory, points / 2) << b.what;
        compilerTestReset();
    }
}

}  // namespace

}  // namespace grammar
