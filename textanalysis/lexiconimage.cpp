// The packed lexicon image, built from textanalysis/data/ by
// textanalysis_lexpack and linked in as read-only data.
#include "textanalysis/lexicon.h"

#ifndef SK_LEXICON_IMAGE
#error "SK_LEXICON_IMAGE names the packed image"
#endif

extern "C" {
extern const uint8_t sk_dicjajp_lexicon_begin[];
extern const uint8_t sk_dicjajp_lexicon_end[];
}

asm(".section .rodata\n"
    ".balign 16\n"
    ".globl sk_dicjajp_lexicon_begin\n"
    ".hidden sk_dicjajp_lexicon_begin\n"
    "sk_dicjajp_lexicon_begin:\n"
    ".incbin \"" SK_LEXICON_IMAGE
    "\"\n"
    ".globl sk_dicjajp_lexicon_end\n"
    ".hidden sk_dicjajp_lexicon_end\n"
    "sk_dicjajp_lexicon_end:\n"
    ".previous\n");

namespace dic {

namespace {

// Guarded by the engine mutex: filled once by the first engine.
LexiconTables gBuiltin;
bool gBuiltinRegistered = false;

}  // namespace

const uint8_t* builtinLexiconImage() { return sk_dicjajp_lexicon_begin; }

size_t builtinLexiconImageSize() { return static_cast<size_t>(sk_dicjajp_lexicon_end - sk_dicjajp_lexicon_begin); }

bool registerBuiltinLexicon() {
    if (!gBuiltinRegistered) {
        gBuiltinRegistered = registerLexiconPages(&gBuiltin, builtinLexiconImage(), builtinLexiconImageSize());
    }
    return gBuiltinRegistered;
}

const LexiconTables& builtinLexicon() { return gBuiltin; }

}  // namespace dic
