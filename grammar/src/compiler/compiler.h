// The compiler facade: the only door through which the build driver reaches
// the grammar compiler. It forwards to its implementation after the checks
// that belong to the facade (an implementation exists; no refusing result
// is pending; the log tables are there).
#pragma once

#include <cstdint>

#include "grammar/src/support/compilercodes.h"

namespace grammar {

class CompilerImp;
class KruCompilerImp;
class PoolCloud;
class XmlParserService;

// A heap block the compiler hands out (an image, a name list, a source
// record) with its size; freed with the compiler's allocator when it goes.
struct CompilerBuffer {
    CompilerBuffer() = default;
    ~CompilerBuffer();
    CompilerBuffer(const CompilerBuffer&) = delete;
    CompilerBuffer& operator=(const CompilerBuffer&) = delete;
    // Frees the block now (before a call fills it again).
    void reset();

    void* data = nullptr;
    uint32_t size = 0;
};

class Compiler {
public:
    // A negative string mode keeps the current one; 0 or 1 sets the
    // process-wide compiler string mode.
    Compiler(int stringMode, int constructionValue, int facadeValue, int noImplementation);
    virtual ~Compiler();
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    virtual void setXmlAdapter(XmlParserService* adapter);
    virtual int setOption(int option, int value);
    // May be called from another thread while an operation runs.
    virtual void stop();
    virtual int addSource(int32_t kind, int32_t id, const void* name, const void* text, uint32_t length,
                          const CompilerSourceExtra* extra);
    virtual int getImage(int32_t kind, const void* name, void** buffer, uint32_t* size);
    virtual int writeSources(void** buffer, uint32_t* size);
    virtual int lastError(int* line, int* column, void** text);
    virtual int swapImage(int32_t kind, void* image, uint32_t size);
    virtual int identifyImage(const void* data, uint32_t length, int32_t* kind, int32_t* byteOrder);
    virtual int readImageDescriptor(const void* data, uint32_t length, int32_t kind, void** descriptor);

    // A heap record describing a source (caller frees it); see the
    // implementation for the layout.
    int getSourceInfo(const void* name, void** record);

    int instanceNumber() const { return instance_; }
    int facadeValue() const { return facadeValue_; }
    CompilerImp* implementation() const { return imp_; }

protected:
    // Clear stop; -50 while out of memory; a stored result of -21 or lower
    // is returned unchanged; with needsTables, -62 (stored) while the log
    // tables are absent; then the operation, and stop is cleared again.
    template <class Operation> int bracket(bool needsTables, Operation operation);

    CompilerImp* imp_ = nullptr;

private:
    int instance_;
    int facadeValue_;
};

class KruCompiler : public Compiler {
public:
    KruCompiler(int stringMode, int constructionValue, int facadeValue, int noImplementation);
    ~KruCompiler() override;

    int addSource(int32_t kind, int32_t id, const void* name, const void* text, uint32_t length,
                  const CompilerSourceExtra* extra) override;

    // Resets, keeps the pool cloud and task id when given, applies the
    // generation parameters and takes the log tables from the cloud's
    // labeler: -62 when it has none.
    int init(PoolCloud* poolCloud, const char* taskId, int generationMode, int detectHomophones, int minimalization,
             int granularity, int expandToTree);
    void setGenerationParams(int generationMode, int detectHomophones, int minimalization, int granularity,
                             int expandToTree);
    int generateImage(int32_t kind, const void* name, void** buffer, uint32_t* size);
    int buildVocabulary(const void* setName, void** buffer, uint32_t* size);

private:
    KruCompilerImp* kru() const;
};

}  // namespace grammar
