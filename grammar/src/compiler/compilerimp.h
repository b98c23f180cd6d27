// The implementations behind the compiler facade: the list of sources with
// their bookkeeping, the stored result, the lists handed out by lastError,
// the options and the stop flag. Parsing, automata, images and the
// vocabulary build plug into the marked hooks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/sstring.h"
#include "grammar/src/support/stringset.h"

namespace grammar {

class Automaton;
class CfgGrammarBuild;
struct GrammarOptions;
class CfgRule;
class CompilerImp;
class Ldfa;
class PoolCloud;
class XmlParserService;

// Option copies a source takes when it is made.
struct SourceOptions {
    int minimalization, preMerge, granularity, maxNodeLength, expandToTree, detectHomophones, runSharing,
        generationMode, crossWordPenalty, weightScale, enrollment, expansionFlag, weightMode, predecessorTable;
};

struct CompilerSource {
    CompilerImp* compiler = nullptr;
    CompilerSource* parent = nullptr;  // the grammar a start-rule source was split off
    int32_t kind = 0;
    int32_t id = -1;
    SString name;
    SString fullName;
    SString includeName;      // included grammars only
    SString includeReferrer;  // included grammars only
    const void* text = nullptr;
    uint32_t length = 0;
    void* ownedText = nullptr;  // a copy the source owns (freed with it)
    const void* networkData = nullptr;
    SString baseText;
    SourceOptions options{};
    int result = 0;
    std::unique_ptr<CfgGrammarBuild> grammar;  // text and CFG-image sources
    CfgRule* startRule = nullptr;              // the first start rule
    std::unique_ptr<Automaton> expanded;       // before determinization
    std::unique_ptr<Automaton> finished;       // what images are written from
    std::unique_ptr<Ldfa> leafemes;            // between image generation and the vocabulary
    std::vector<uint8_t> fsgImage;             // written by the per-source vocabulary path

    ~CompilerSource();
    bool hasIncludeReferrer() const { return includeReferrer.data() != nullptr; }
};

class CompilerImp {
public:
    CompilerImp(int stringMode, int constructionValue);
    virtual ~CompilerImp();
    CompilerImp(const CompilerImp&) = delete;
    CompilerImp& operator=(const CompilerImp&) = delete;

    // The facade's operations.
    virtual int addSource(int32_t kind, int32_t id, const void* name, const void* text, uint32_t length,
                          const CompilerSourceExtra* extra);
    virtual int identifyImage(const void* data, uint32_t length, int32_t* kind, int32_t* byteOrder);
    virtual int readImageDescriptor(const void* data, uint32_t length, int32_t kind, void** descriptor);
    virtual int validateId(const void* idText, const char* what);
    virtual int swapImage(int32_t kind, void* image, uint32_t size);
    int getImage(int32_t kind, const void* name, void** buffer, uint32_t* size);
    int writeSources(void** buffer, uint32_t* size);
    int lastError(int* line, int* column, void** text);
    int getSourceInfo(const void* name, void** record);

    // Reset to the empty state (sources, current and pending source, output
    // targets, out-of-memory flag, stored result, stop flag).
    virtual void reset();
    void setXmlAdapter(XmlParserService* adapter);
    XmlParserService* xmlService() const { return xml_; }

    int option(int number) const;
    // The option's value before the call; -1 for a bad number or value.
    int setOption(int number, int value);
    void setExpansionFlag() { expansionFlag_ = true; }
    bool expansionFlag() const { return expansionFlag_; }

    void stop() { stop_.store(1, std::memory_order_relaxed); }
    void clearStop() { stop_.store(0, std::memory_order_relaxed); }
    bool stopRequested() const { return stop_.load(std::memory_order_relaxed) != 0; }
    const std::atomic<int>* stopFlag() const { return &stop_; }
    // What a grammar made now takes from the options, with the stop flag.
    GrammarOptions grammarOptions() const;

    // Stores r unless the out-of-memory flag is set, which gives -50.
    int storeResult(int r);
    int storedResult() const { return stored_; }
    void setErrorPosition(int line, int column) { errorLine_ = line, errorColumn_ = column; }

    // The lists lastError hands out; replaced (null drops) by their checks.
    void setMissingBaseforms(std::unique_ptr<StringSet> list) { missingBaseforms_ = std::move(list); }
    void setMissingExterns(std::unique_ptr<StringSet> list) { missingExterns_ = std::move(list); }
    void setMissingIncludes(std::unique_ptr<StringSet> list) { missingIncludes_ = std::move(list); }
    std::unique_ptr<StringSet> takeMissingExterns() { return std::move(missingExterns_); }

    // Finding a source by id, name (or full name), kind mask and referrer.
    CompilerSource* findSource(int32_t id, const SString& name, int32_t kindMask, const SString* referrer) const;
    // An included grammar whose name equals name ignoring letter case: file
    // names are case-insensitive, so a second spelling of one include finds
    // the file already added.
    CompilerSource* findIncludeIgnoringCase(const SString& name, int32_t kindMask, const SString* referrer) const;
    const std::vector<std::unique_ptr<CompilerSource>>& sources() const { return sources_; }
    CompilerSource* pendingSource() const { return pending_; }
    CompilerSource* currentSource() const { return current_; }
    void setPendingSource(CompilerSource* s) { pending_ = s; }
    void setCurrentSource(CompilerSource* s) { current_ = s; }
    int constructionValue() const { return constructionValue_; }

    // The pipeline from a parsed grammar to its finished automaton:
    // expansion of every start rule, merging, determinization, minimization,
    // uniform weights and the optional tree. 0 or a failure.
    int buildTree(CompilerSource* source);
    // Externs of the source's grammar without an extern source go to the
    // missing-externs list: 0, -2, -40 (an extern id refused) or -50.
    int checkExterns(CompilerSource* source);
    // The FSG image of a source: builds its automaton, checks its externs
    // and writes it into a new heap buffer (grammarFree).
    int fsgImage(CompilerSource* source, void** buffer, uint32_t* size);

protected:
    // A new record at the end of the list; null (flag set) without memory.
    CompilerSource* appendSource(int32_t kind, int32_t id, const SString& name, const void* text, uint32_t length);
    void removeSource(CompilerSource* source);
    SString anonymousName();
    // Parses a grammar source (the front ends plug in here).
    virtual int parseSource(CompilerSource* source);

private:
    SourceOptions optionCopies() const;

    int stringMode_;
    int constructionValue_;
    XmlParserService* xml_ = nullptr;
    std::vector<std::unique_ptr<CompilerSource>> sources_;
    CompilerSource* current_ = nullptr;
    CompilerSource* pending_ = nullptr;
    int stored_ = 0;
    std::unique_ptr<StringSet> missingExterns_, missingBaseforms_, missingIncludes_;
    int errorLine_ = -1;
    int errorColumn_ = -1;
    int options_[COMPILER_OPTION_COUNT];
    bool expansionFlag_ = false;
    int anonymousCounter_ = 0;
    std::atomic<int> stop_{0};
};

class KruCompilerImp : public CompilerImp {
public:
    KruCompilerImp(int stringMode, int constructionValue);

    int addSource(int32_t kind, int32_t id, const void* name, const void* text, uint32_t length,
                  const CompilerSourceExtra* extra) override;
    int readImageDescriptor(const void* data, uint32_t length, int32_t kind, void** descriptor) override;
    int validateId(const void* idText, const char* what) override;
    int swapImage(int32_t kind, void* image, uint32_t size) override;
    int generateImage(int32_t kind, const void* name, void** buffer, uint32_t* size);
    int buildVocabulary(const void* setName, void** buffer, uint32_t* size);

    void setPoolCloud(PoolCloud* cloud) { poolCloud_ = cloud; }
    void setTaskId(const char* taskId) { taskId_ = taskId; }
    PoolCloud* poolCloud() const { return poolCloud_; }
    const char* taskId() const { return taskId_; }

private:
    PoolCloud* poolCloud_ = nullptr;
    const char* taskId_ = nullptr;
};

}  // namespace grammar
