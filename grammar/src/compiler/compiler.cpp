/*
 * Forwards the driver's calls to an implementation object that is created with the facade and
 * deleted with it. Calls that find no implementation return a fixed code instead of touching it.
 * Adding to, generating from and building vocabularies with a KruCompiler, and swapping images,
 * pass through a bracket that resets the stop request and refuses work after certain stored
 * results. The log tables some of these need come from init, which therefore has to run first and
 * also clears earlier sources and results.
 */
#include "grammar/src/compiler/compiler.h"

#include <new>

#include "grammar/src/compiler/compilerimp.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/warith.h"
#include "grammar/src/vocabulary/poolcloudlabeler.h"

namespace grammar {

CompilerBuffer::~CompilerBuffer() { grammarFree(data); }

void CompilerBuffer::reset() {
    grammarFree(data);
    // Clearing the pointer keeps the destructor, or a second reset, from freeing the same block
    // again.
    data = nullptr;
    size = 0;
}

Compiler::Compiler(int stringMode, int constructionValue, int facadeValue, int noImplementation)
    : instance_(compilerNextInstance()), facadeValue_(facadeValue) {
    // Set before the implementation is built, because its constructor reads the process-wide mode
    // when the argument is negative.
    if (stringMode == 0 || stringMode == 1) compilerSetStringMode(stringMode);
    if (noImplementation == 0) {
        imp_ = grammarNew<CompilerImp>(stringMode, constructionValue);
        if (imp_ == nullptr) compilerSetOutOfMemory();
    }
}

// Also deletes the implementation that the KruCompiler constructor put in imp_.
Compiler::~Compiler() { delete imp_; }

template <class Operation> int Compiler::bracket(bool needsTables, Operation operation) {
    // A stop request left from an earlier operation would otherwise end this one at once.
    imp_->clearStop();
    if (compilerOutOfMemory()) return CMP_OUT_OF_MEMORY;
    // With a limit of -21 a stored -59 is returned again without running anything, while a stored
    // -7 lets the call through so that the missing include can be added. The implementation's
    // reset sets the stored result back to 0.
    if (imp_->storedResult() <= CMP_REFUSING_LIMIT) return imp_->storedResult();
    // Nothing may read an absent log table.
    if (needsTables && !warithTablesPresent()) return imp_->storeResult(CMP_NO_LOG_TABLES);
    const int r = operation();
    imp_->clearStop();
    return r;
}

void Compiler::setXmlAdapter(XmlParserService* adapter) {
    if (imp_ != nullptr) {
        // This also resets the implementation, so all sources added before are dropped.
        imp_->setXmlAdapter(adapter);
        warithInit(nullptr, 0);  // no new tables: they stay as they were
    }
}

int Compiler::setOption(int option, int value) { return imp_ != nullptr ? imp_->setOption(option, value) : -1; }

void Compiler::stop() {
    if (imp_ != nullptr) imp_->stop();
}

int Compiler::addSource(int32_t kind, int32_t id, const void* name, const void* text, uint32_t length,
                        const CompilerSourceExtra* extra) {
    return imp_ != nullptr ? imp_->addSource(kind, id, name, text, length, extra) : CMP_OUT_OF_MEMORY;
}

int Compiler::getImage(int32_t kind, const void* name, void** buffer, uint32_t* size) {
    return imp_ != nullptr ? imp_->getImage(kind, name, buffer, size) : CMP_OUT_OF_MEMORY;
}

int Compiler::writeSources(void** buffer, uint32_t* size) {
    return imp_ != nullptr ? imp_->writeSources(buffer, size) : CMP_OUT_OF_MEMORY;
}

int Compiler::lastError(int* line, int* column, void** text) {
    return imp_ != nullptr ? imp_->lastError(line, column, text) : CMP_OUT_OF_MEMORY;
}

int Compiler::swapImage(int32_t kind, void* image, uint32_t size) {
    if (imp_ == nullptr) return CMP_OUT_OF_MEMORY;
    return bracket(false, [&] { return imp_->swapImage(kind, image, size); });
}

int Compiler::identifyImage(const void* data, uint32_t length, int32_t* kind, int32_t* byteOrder) {
    return imp_ != nullptr ? imp_->identifyImage(data, length, kind, byteOrder) : CMP_OUT_OF_MEMORY;
}

int Compiler::readImageDescriptor(const void* data, uint32_t length, int32_t kind, void** descriptor) {
    return imp_ != nullptr ? imp_->readImageDescriptor(data, length, kind, descriptor) : CMP_OUT_OF_MEMORY;
}

int Compiler::getSourceInfo(const void* name, void** record) {
    return imp_ != nullptr ? imp_->getSourceInfo(name, record) : CMP_OUT_OF_MEMORY;
}

// ---- KruCompiler -------------------------------------------------------

KruCompiler::KruCompiler(int stringMode, int constructionValue, int facadeValue, int noImplementation)
    : Compiler(stringMode, constructionValue, facadeValue, 1) {
    // The base was told to build no implementation, so only the derived one is created here and
    // nothing has to be replaced.
    if (noImplementation == 0) {
        imp_ = grammarNew<KruCompilerImp>(stringMode, constructionValue);
        if (imp_ == nullptr) compilerSetOutOfMemory();
    }
}

KruCompiler::~KruCompiler() = default;

// The cast holds because this class's constructor puts nothing but a KruCompilerImp into imp_.
KruCompilerImp* KruCompiler::kru() const { return static_cast<KruCompilerImp*>(imp_); }

int KruCompiler::addSource(int32_t kind, int32_t id, const void* name, const void* text, uint32_t length,
                           const CompilerSourceExtra* extra) {
    if (imp_ == nullptr) return CMP_OUT_OF_MEMORY;
    return bracket(true, [&] { return kru()->addSource(kind, id, name, text, length, extra); });
}

int KruCompiler::init(PoolCloud* poolCloud, const char* taskId, int generationMode, int detectHomophones,
                      int minimalization, int granularity, int expandToTree) {
    if (imp_ == nullptr) return 0;
    // Clears sources and any stored result that would make bracket refuse, including a stored lack
    // of log tables; options keep their values.
    kru()->reset();
    if (poolCloud != nullptr) kru()->setPoolCloud(poolCloud);
    if (taskId != nullptr) kru()->setTaskId(taskId);
    setGenerationParams(generationMode, detectHomophones, minimalization, granularity, expandToTree);
    if (poolCloud == nullptr) return warithInit(nullptr, 0);
    size_t bytes = 0;
    const void* block = poolCloudLabelerBlock(poolCloud, &bytes);
    if (block == nullptr) {
        // A labeler without a block carries no tables either.
        static const uint8_t kNoBlock = 0;
        // A non-null pointer with size 0 differs from the null above: null leaves the present
        // tables alone, this says there are none.
        return warithInit(&kNoBlock, 0);
    }
    return warithInit(block, bytes);
}

// A value of -1 means not given. With generation mode 2 and -1 for the rest, expansion to a tree
// becomes 1 and minimalization 0.
void KruCompiler::setGenerationParams(int generationMode, int detectHomophones, int minimalization, int granularity,
                                      int expandToTree) {
    if (imp_ == nullptr) return;
    const int values[5] = {generationMode, detectHomophones, minimalization, granularity, expandToTree};
    const int options[5] = {OPT_GENERATION_MODE, OPT_DETECT_HOMOPHONES, OPT_MINIMALIZATION,
                            OPT_DETERMINIZATION_GRANULARITY, OPT_EXPAND_TO_TREE};
    for (int i = 0; i < 5; ++i)
        if (values[i] != -1) imp_->setOption(options[i], values[i]);
    const int mode = imp_->option(OPT_GENERATION_MODE);
    if (expandToTree == -1) imp_->setOption(OPT_EXPAND_TO_TREE, mode != 0 ? 1 : 0);
    if (mode == 3) imp_->setExpansionFlag();
    // Has to follow the line that derives the tree option, since it reads the value just set. An
    // explicit minimalization is kept.
    if (imp_->option(OPT_EXPAND_TO_TREE) != 0 && minimalization == -1) imp_->setOption(OPT_MINIMALIZATION, 0);
}

int KruCompiler::generateImage(int32_t kind, const void* name, void** buffer, uint32_t* size) {
    if (imp_ == nullptr) return CMP_OUT_OF_MEMORY;
    return bracket(true, [&] { return kru()->generateImage(kind, name, buffer, size); });
}

int KruCompiler::buildVocabulary(const void* setName, void** buffer, uint32_t* size) {
    if (imp_ == nullptr) return CMP_OUT_OF_MEMORY;
    return bracket(true, [&] { return kru()->buildVocabulary(setName, buffer, size); });
}

}  // namespace grammar
