/*
 * Checks that the words of the compiler's grammar sources have pronunciations. Each source that
 * takes part has its tree built first, then an Ldfa over the finished form adds words without a
 * baseform to one list shared by the whole run. That list reaches the compiler only when some
 * source lacked one.
 */
#include "grammar/src/krucompilerimp.h"

#include <memory>
#include <new>

#include "grammar/src/compilercodes.h"
#include "grammar/src/compilerimp.h"
#include "grammar/src/ldfa.h"
#include "grammar/src/stringset.h"

namespace {

bool entersWithBaseforms(const CompilerSource& s)
{
    return sourceKindIsGrammarText(s.kind) || s.kind == SRC_CFG_IMAGE;
}

LdfaSettings ldfaSettings(const SourceOptions& o)
{
    LdfaSettings settings;
    settings.generationMode = o.generationMode;
    settings.homophones = o.detectHomophones;
    settings.granularity = o.granularity;
    settings.crossWordPenalty = o.crossWordPenalty;
    settings.enrollment = o.enrollment;
    settings.runSharing = o.option18;
    settings.rootPenalty = o.option19;
    settings.maxNodeLength = o.option20;
    return settings;
}

}  // namespace

int kruCheckBaseforms(KruCompilerImp& compiler)
{
    std::unique_ptr<StringSet> missing(new (std::nothrow) StringSet());
    if (missing == nullptr)
        return CMP_OUT_OF_MEMORY;
    bool failed = false;
    for (const std::unique_ptr<CompilerSource>& s : compiler.sources()) {
        if (!entersWithBaseforms(*s))
            continue;
        if (const int r = compiler.buildTree(s.get()); r != CMP_OK)
            return r;
        Ldfa ldfa(ldfaSettings(s->options), compiler.poolCloud());
        const int r = ldfa.findBaseforms(*s->finished, missing.get());
        // A missing baseform does not end the loop, so the list also gathers the words of later
        // sources; another error returns at once and drops the list.
        if (r == CMP_MISSING_BASEFORMS)
            failed = true;
        else if (r != CMP_OK)
            return r;
    }
    if (!failed)
        return CMP_OK;
    compiler.setMissingBaseforms(std::move(missing));
    return CMP_MISSING_BASEFORMS;
}
