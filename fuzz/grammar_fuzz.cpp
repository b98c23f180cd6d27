// The grammar compiler through its facade. Built once per source kind
// (SK_FUZZ_KIND): a grammar text kind (2 JSGF, 4 BNF, 8 ABNF, 16 SRGS XML,
// 32768 FSM text) is added and its FSG and CFG images made, swapped and
// identified; kind 0 takes the input as an image of every kind the
// compiler reads or swaps (CFG, CFGS, FSG, FSG with pools, vocabulary
// images, ready leafeme networks).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "grammar/src/compiler/compiler.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/xml/xmlservice.h"
#include "grammar/tests/support/logtables.h"

#ifndef SK_FUZZ_KIND
#error "SK_FUZZ_KIND names the source kind"
#endif

namespace grammar {
namespace {

using Bytes = std::vector<uint8_t>;

void resetCompilerState() {
    static const bool tables = (installFormulaLogTables(), true);
    (void)tables;
    compilerSetStringMode(0);
    compilerClearOutOfMemory();
    compilerClearBudgetSpent();
    compilerSetGlobalOption(7, 0);
    // Far below the default, so that one input stays well inside the
    // per-input time and memory limits while the limit itself is exercised.
    compilerSetStateBudget(20000);
}

// Swapping an image twice gives it back; identification and the
// descriptor must stay inside it.
void checkImage(Compiler& c, int32_t kind, const Bytes& image) {
    int32_t identified = 0, order = 0;
    c.identifyImage(image.data(), uint32_t(image.size()), &identified, &order);
    void* descriptor = nullptr;
    if (c.readImageDescriptor(image.data(), uint32_t(image.size()), kind, &descriptor) == 0) grammarFree(descriptor);
    Bytes swapped = image;
    if (c.swapImage(kind, swapped.data(), uint32_t(swapped.size())) != 0) return;
    if (c.swapImage(kind, swapped.data(), uint32_t(swapped.size())) == 0 && swapped != image) __builtin_trap();
}

void compileText(const uint8_t* data, size_t size) {
    KruCompiler c(0, 0, 0, 0);
    XmlParserAdapter xml;
    c.setXmlAdapter(&xml);
    // An exactly sized copy: a read past the length shows.
    Bytes text(data, data + size);
    if (c.addSource(SK_FUZZ_KIND, -1, "g", text.empty() ? nullptr : text.data(), uint32_t(text.size()), nullptr) != 0)
        return;
    for (int32_t kind : {SRC_FSG_IMAGE, SRC_CFG_IMAGE}) {
        void* buffer = nullptr;
        uint32_t bytes = 0;
        if (c.getImage(kind, "g", &buffer, &bytes) != 0 || buffer == nullptr) continue;
        Bytes image(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + bytes);
        grammarFree(buffer);
        checkImage(c, kind, image);
    }
}

void readImage(const uint8_t* data, size_t size) {
    const Bytes input(data, data + size);
    {
        KruCompiler c(0, 0, 0, 0);
        for (int32_t kind : {32, 64, 512, 1024, 2048, 6144, 10240}) checkImage(c, kind, input);
    }
    // Both string modes: two-byte images hold names at offsets of their own.
    static const char16_t wideName[] = u"g";
    for (int mode : {0, 1}) {
        const void* name = mode == 0 ? static_cast<const void*>("g") : static_cast<const void*>(wideName);
        for (int32_t kind : {32, 64, 512, 1024, 2048, 6144}) {
            resetCompilerState();
            KruCompiler c(mode, 0, 0, 0);
            Bytes copy = input;
            if (c.addSource(kind, -1, name, copy.empty() ? nullptr : copy.data(), uint32_t(copy.size()), nullptr) != 0)
                continue;
            void* buffer = nullptr;
            uint32_t bytes = 0;
            if (c.getImage(SRC_FSG_IMAGE, name, &buffer, &bytes) == 0) grammarFree(buffer);
        }
    }
}

}  // namespace
}  // namespace grammar

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    grammar::resetCompilerState();
    if (SK_FUZZ_KIND == 0)
        grammar::readImage(data, size);
    else
        grammar::compileText(data, size);
    return 0;
}
