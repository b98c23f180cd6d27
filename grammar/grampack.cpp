// The GRAMPACK build: recogniser data, the compiler and its options, the
// grammar stanzas in their fixed order and the vocabulary set.
#include "grammar/grampack.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

#include "grammar/src/compiler/compiler.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/xml/xmlservice.h"
#include "syslayer/ralchar.h"
#include "toolkit/defsettings.h"
#include "toolkit/toollog.h"

using tk::DefStanza;

namespace grammar {

namespace {

// Looks the stanza up afresh on each call through the state's settings pointer, which grampackRun
// sets for the length of one run. The result is null when the file has no params stanza, so
// callers test it.
DefStanza* paramsStanza() { return grampackState().settings->findStanza("params"); }

}  // namespace

// Runs the build in the order its data depends on: string mode, voc data (which yields the
// language and task id), labeler for that language, pools for that task, then the compile step. A
// failed load comes back as GP_BAD_PARAMETERS whatever code the loader gave, while the code of
// grampackCompile is passed on unchanged.
int grampackBuild(int mode) {
    GrampackState& st = grampackState();
    st.stringMode = mode;
    // Pools are opened in the width of the compiler string mode.
    compilerSetStringMode(mode);
    std::string language, taskId;
    if (grampackLoadVocInit(&language, &taskId) != 0) {
        grampackCleanup();
        toolLog(1, "Error while loading VOC initialization data!");
        return GP_BAD_PARAMETERS;
    }
    if (grampackInitLabeler(language) != 0) {
        toolLog(1, "GRAMPACK initialization failed");
        return GP_BAD_PARAMETERS;
    }
    // Pools are loaded only into an empty list; when the state already holds some, the compile
    // step uses those.
    if (st.pools.empty() && grampackLoadPools(taskId) != 0) {
        grampackCleanup();
        toolLog(1, "Error while loading pool files!");
        return GP_BAD_PARAMETERS;
    }
    // The code is kept aside so that cleanup runs after a failed compile as well as after a good
    // one.
    const int rc = grampackCompile(mode, language);
    grampackCleanup();
    return rc;
}

int grampackCompile(int mode, const std::string&) {
    GrampackState& st = grampackState();
    st.compiler.reset(new (std::nothrow) KruCompiler(mode, 0, 0, 0));
    if (st.compiler == nullptr) {
        toolLog(1, "Memory Allocation Error\n");
        return GP_NO_MEMORY;
    }
    // Without log tables every weight operation would fail later.
    if (st.compiler->init(st.cloud.get(), st.taskId.get(), -1, -1, -1, -1, -1) == CMP_NO_LOG_TABLES) {
        toolLog(1, "%s", compilerErrorText(CMP_NO_LOG_TABLES));
        toolLog(1, "GRAMPACK initialization failed");
        return GP_BAD_PARAMETERS;
    }
    st.adapter.reset(new (std::nothrow) XmlParserAdapter);
    if (st.adapter == nullptr) {
        toolLog(1, "Memory Allocation Error\n");
        return GP_NO_MEMORY;
    }
    st.compiler->setXmlAdapter(st.adapter.get());
    // Has to run before the stanza loop: grampackReadParams, called from here, fills
    // st.translations, which the loop hands to each stanza and which later decides the layout of
    // the set.
    int rc = grampackSetOptions();
    if (rc != 0) return rc;
    st.includes.reset(new (std::nothrow) IncludeList);
    if (st.includes == nullptr) return GP_NO_MEMORY;
    // Shared by all stanzas through its address. If it is still zero after the loop, no set is
    // written and the run ends with the "No grammar files" message.
    int counter = 0;
    // The sequence of this table is the compile order, and it differs from the numbering of the
    // enum: with both fastmatch and detailmatch present, kind 1 is compiled before kind 0. The
    // flags come from GrampackTool::validate, which lets enrollment stand only alone.
    const struct {
        int kind;
        bool present;
    } order[] = {{GP_STANZA_FAST, st.fastMatch},
                 {GP_STANZA_DETAILED, st.detailedMatch},
                 {GP_STANZA_ENROLLMENT, st.enrollment},
                 {GP_STANZA_FSM_IMAGE, st.fsmImage}};
    for (const auto& stanza : order) {
        if (!stanza.present) continue;
        // The generation parameters of a kind are set just before its grammars are compiled. The
        // first nonzero code from either step ends the run without a vocabulary set.
        rc = grampackStanzaParams(stanza.kind);
        if (rc == 0) rc = grampackCompileStanza(stanza.kind, &counter, st.translations);
        if (rc != 0) return rc;
    }
    if (counter != 0) return grampackWriteSet(st.translations);
    toolLog(1, "No grammar files (BNF, JSGF, SRGS) were found in the DEF file");
    return GP_BAD_PARAMETERS;
}

int grampackSetOptions() {
    GrampackState& st = grampackState();
    st.compiler->setOption(OPT_REPORT_MESSAGES, 1);
    const int rc = grampackReadParams();
    if (rc != 0) return rc;
    if (st.penaltyInForce && st.penalty != -1) st.compiler->setOption(OPT_CROSS_WORD_PENALTY, st.penalty);
    if (st.weightsInForce && st.weightMode != -1) st.compiler->setOption(OPT_WEIGHT_MODE, st.weightMode);
    grampackReportPenalty();
    return 0;
}

// Settles whether a penalty or weights apply; a successful return leaves exactly one of the two in
// force. For example, cwp 500 alone gives penalty 500, weights "uniform" alone gives weight mode
// 3, neither gives penalty -2, and both together are refused. With cwp "abc" and weights "uniform"
// the bad cwp is dropped and the weights stand.
int grampackReadParams() {
    GrampackState& st = grampackState();
    DefStanza* params = paramsStanza();
    if (params == nullptr) {
        toolLog(1, "Params Stanza missing from def file.\n");
        return GP_BAD_PARAMETERS;
    }
    const char* translations = params->lookup("translations");
    // atoi gives 0 for text without a leading number, which then counts as no translations.
    st.translations = translations != nullptr ? std::atoi(translations) : 0;
    // Read before cwp, because the refusal below tests weightsInForce. An unknown word leaves the
    // flag false, just as if the key were absent.
    if (const char* weights = params->lookup("weights"))
        st.weightsInForce = grampackParseWeights(weights, &st.weightMode);
    const char* cwp = params->lookup("cwp");
    int penalty = -2;
    // An invalid value is taken as no value at all, so that the penalty
    // reported is the one built.
    if (cwp != nullptr && grampackParseCwp(cwp, &penalty)) {
        const char* refusal = nullptr;
        if (st.weightsInForce)
            refusal = "Cross Word Penalty may not be set when using weights.\n";
        else if (st.enrollment)
            refusal = "Cross Word Penalty may not be set for enrollment grammars.\n";
        else if (st.fsmImage)
            refusal = "Cross Word Penalty may not be set when generating an FSM image.\n";
        if (refusal != nullptr) {
            toolLog(1, "%s", refusal);
            return GP_BAD_PARAMETERS;
        }
        st.penaltyInForce = true;
        st.penalty = penalty;
        return 0;
    }
    if (st.weightsInForce) {
        if (st.enrollment) {
            toolLog(1, "Weights may not be set for enrollment grammars.\n");
            return GP_BAD_PARAMETERS;
        }
        return 0;
    }
    // Neither key gave a usable value, so the constrained default is put in force and reaches the
    // compiler as an explicit -2.
    st.penaltyInForce = true;
    st.penalty = -2;
    return 0;
}

// Returns true when the text is usable. The keywords give -2 and -3, values no accepted number can
// take, since numbers must lie from 0 to 100000. A refused number may still have been stored in
// *out, so the caller must go by the return value.
bool grampackParseCwp(const char* text, int* out) {
    if (ralStrICmp(0, text, "constrained") == 0) {
        *out = -2;
        return true;
    }
    if (ralStrICmp(0, text, "unconstrained") == 0) {
        *out = -3;
        return true;
    }
    errno = 0;
    long value = std::strtol(text, nullptr, 10);
    // Where long is wider than int, "5000000000" becomes INT_MAX here and is then refused by the
    // range test. Without the clamp the narrowing to int could turn a huge number into one that
    // looks valid.
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    *out = int(value);
    // strtol returns 0 both for "0" and for text without digits; the first character tells them
    // apart, so "0" passes and "abc" is refused.
    if (value == 0 && text[0] != '0') {
        toolLog(3, "Invalid Cross Word Penalty value [%s]. Setting ignored.\n", text);
        return false;
    }
    if (value < 0 || value > 100000) {
        toolLog(3, "Invalid Cross Word Penalty value [%d]. Setting ignored.\n", int(value));
        return false;
    }
    return true;
}

// Leaves *out untouched when the word is unknown, so the caller's weight mode keeps its earlier
// value.
bool grampackParseWeights(const char* text, int* out) {
    if (ralStrICmp(0, text, "uniform") == 0) {
        *out = 3;
        return true;
    }
    if (ralStrICmp(0, text, "nonuniform") == 0) {
        *out = 1;
        return true;
    }
    toolLog(3, "Invalid Weight value [%s]. Setting ignored.\n", text);
    return false;
}

void grampackReportPenaltyValue(int penalty) {
    if (penalty == -2)
        toolLog(5, "Default Constrained Cross Word Penalty will be used...");
    else if (penalty == -3)
        toolLog(5, "Default Unconstrained Cross Word Penalty will be used...");
    else
        toolLog(5, "A Cross Word Penalty of [%d] will be used...", penalty);
}

void grampackReportWeights(int mode) {
    if (mode == 3)
        toolLog(5, "Uniform Weights will be used...");
    else if (mode == 1)
        toolLog(5, "Non-Uniform Weights will be used...");
}

void grampackReportPenalty() {
    const GrampackState& st = grampackState();
    if (st.penaltyInForce)
        grampackReportPenaltyValue(st.penalty);
    else if (!st.weightsInForce)
        toolLog(5, "Default Constrained Cross Word Penalty will be used...");
    if (st.weightsInForce) grampackReportWeights(st.weightMode);
}

// Works in two layers: defaults by kind first, then the params stanza over them. An unknown kind
// returns before all the fields are set, so the values count only when the result is 0.
int grampackStanzaDefaults(int kind, GrampackStanzaValues* v) {
    v->expandToTree = -1;
    v->granularity = -1;
    switch (kind) {
    case GP_STANZA_DETAILED:
    case GP_STANZA_FAST:
    case GP_STANZA_FSM_IMAGE:
        v->detectHomophones = 1;
        v->minimalization = 1;
        break;
    case GP_STANZA_ENROLLMENT:
        v->granularity = 1;
        v->detectHomophones = -1;
        v->minimalization = -1;
        break;
    default: return GP_INTERNAL_ERROR;
    }
    // One key overrides the default of whichever kind is being set up: Minimalization 0 replaces
    // the 1 of a fast match stanza and the -1 of an enrollment stanza alike. An absent key keeps
    // the default.
    if (DefStanza* params = paramsStanza()) {
        const struct {
            const char* key;
            int* value;
        } keys[] = {{"DetectHomophones", &v->detectHomophones},
                    {"Minimalization", &v->minimalization},
                    {"ImageDeterminizationGranularity", &v->granularity},
                    {"Expand2Tree", &v->expandToTree}};
        for (const auto& k : keys)
            if (const char* text = params->lookup(k.key)) *k.value = std::atoi(text);
    }
    return 0;
}

int grampackStanzaParams(int kind) {
    KruCompiler* compiler = grampackState().compiler.get();
    GrampackStanzaValues v{};
    const int rc = grampackStanzaDefaults(kind, &v);
    if (rc != 0) return rc;
    compiler->setGenerationParams(0, v.detectHomophones, v.minimalization, v.granularity, v.expandToTree);
    // Fast and detailed match set no options here. The FSM image options are set after those two
    // kinds have been compiled, because that stanza comes last in grampackCompile.
    if (kind == GP_STANZA_ENROLLMENT) {
        compiler->setOption(OPT_ENROLLMENT, 1);
        compiler->setOption(OPT_RUN_SHARING, 0);
    } else if (kind == GP_STANZA_FSM_IMAGE) {
        compiler->setOption(OPT_RUN_SHARING, 1);
        compiler->setOption(OPT_WEIGHT_SCALE, 10000);
    }
    return 0;
}

}  // namespace grammar
