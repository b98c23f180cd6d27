// GRAMPACK, the vocabulary builder: settings validation, recogniser data,
// grammar jobs, image files and the vocabulary set. The driver's state is
// process-wide, as the program runs once from start to exit.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "toolkit/collection.h"
#include "toolkit/tool.h"

namespace tk {
class DefSettings;
struct DefStanza;
}  // namespace tk

namespace grammar {

class KruCompiler;
class XmlParserAdapter;
class Labeler;
class PoolCloud;
class GrammarJob;

// Exit codes.
inline constexpr int GP_OK = 0;
inline constexpr int GP_BAD_PARAMETERS = 5;
inline constexpr int GP_READ_ERROR = 9;
inline constexpr int GP_OPEN_ERROR = 10;
inline constexpr int GP_GENERATION_ERROR = 11;
inline constexpr int GP_INTERNAL_ERROR = 13;
inline constexpr int GP_BAD_DATA = 14;
inline constexpr int GP_NO_MEMORY = 16;
inline constexpr int GP_WRITE_ERROR = 20;

// What grampackAddGrammar returns when the grammar and its includes were added.
inline constexpr int GP_ADDED = 1000;
// The image step's request for a CFG image.
inline constexpr int GP_CFG_REQUEST = 1002;
// IncludeList::addName: the name was added before.
inline constexpr int GP_ALREADY_LISTED = 50;

inline constexpr uint32_t GP_FLAG_MASK = 0x150000;  // q, s, u
inline constexpr int GP_MAX_POOLS = 100;
inline constexpr size_t GP_MAX_PATH = 260;  // paths hold at most 259 characters
inline constexpr size_t GP_MAX_PART = 255;  // directory, name and extension parts

enum GrampackStanzaKind : int {
    GP_STANZA_DETAILED = 0,
    GP_STANZA_FAST = 1,
    GP_STANZA_ENROLLMENT = 2,
    GP_STANZA_FSM_IMAGE = 3,
};

class GrampackTool : public tk::Tool {
public:
    int defineKeys() override;
    int validate() override;
    void usage() override;
    void banner() override;
};

// Include names already added to the compiler in this run.
class IncludeList {
public:
    // 50 when the name is listed (case-insensitively), else 0 after adding it.
    int addName(const std::string& name);

private:
    std::vector<std::string> names_;
};

// One loaded pool collection; the cloud keeps pointing at it.
struct GrampackPool {
    uint8_t* buffer = nullptr;
    EduCollection collection;
    ~GrampackPool();
};

struct GrampackTextFree {
    void operator()(char* text) const { std::free(text); }
};

struct GrampackState {
    // Defined where the owned members' types are complete.
    GrampackState();
    ~GrampackState();

    tk::DefSettings* settings = nullptr;  // the tool's
    bool fastMatch = false;
    bool detailedMatch = false;
    bool enrollment = false;
    bool fsmImage = false;
    bool enrollmentMode = false;  // switched on by the enrollment stanza
    bool fsmImageMode = false;    // switched on by the fsmimage stanza
    int stringMode = 0;
    bool penaltyInForce = false;
    int penalty = -2;
    bool weightsInForce = false;
    int weightMode = 0;
    int translations = 0;
    int lastFormat = -1;
    std::string dataRoot;
    std::set<std::string> writtenImages;  // image paths written in this run

    // The owned parts in the order of what they point at, so that each goes
    // (in reverse) before what it uses: the labeler reads the voc
    // initialisation data, the cloud the labeler and the pools, the compiler
    // the cloud, the task id, the grammar texts and the adapter.
    std::unique_ptr<char, GrampackTextFree> vocInit;  // recogniser data
    uint32_t vocInitSize = 0;
    const uint8_t* labelerData = nullptr;  // within vocInit
    size_t labelerBytes = 0;
    std::unique_ptr<char, GrampackTextFree> taskId;  // the header's copy
    std::unique_ptr<Labeler> labeler;
    std::vector<std::unique_ptr<GrampackPool>> pools;
    std::unique_ptr<PoolCloud> cloud;
    // Every grammar text added to the compiler: it keeps pointers into them
    // (FSM texts, grammars that later imports resolve to) until the end.
    std::vector<std::unique_ptr<char, GrampackTextFree>> grammarTexts;
    std::vector<std::unique_ptr<GrammarJob>> fsmJobs;  // live until the end of the run
    std::unique_ptr<IncludeList> includes;
    std::unique_ptr<XmlParserAdapter> adapter;
    std::unique_ptr<KruCompiler> compiler;
};

GrampackState& grampackState();

// Driver.
int grampackMain(int argc, const char* const* argv);
int grampackCheckHelp(GrampackTool& tool, int argc, const char* const* argv);
int grampackRun(const char* text, uint32_t length, uint32_t flags, const char* path);
int grampackBuild(int mode);
int grampackCompile(int mode, const std::string& language);
int grampackSetOptions();
int grampackReadParams();
bool grampackParseCwp(const char* text, int* out);
bool grampackParseWeights(const char* text, int* out);
void grampackReportPenalty();
void grampackReportPenaltyValue(int penalty);
void grampackReportWeights(int mode);
struct GrampackStanzaValues {
    int detectHomophones, minimalization, granularity, expandToTree;
};
int grampackStanzaDefaults(int kind, GrampackStanzaValues* values);
int grampackStanzaParams(int kind);

// Recogniser data.
int grampackLoadVocInit(std::string* language, std::string* taskId);
int grampackAbsolutePath();
int grampackCheckImageHeader(const char* text, uint32_t size);
const char* grampackLanguageCode(int letter);
int grampackInitLabeler(const std::string& language);
int grampackLoadPools(const std::string& taskId);
int grampackLoadPool(const std::string& path);
int grampackLoadCollection(const std::string& path, uint8_t** buffer, uint32_t* size);
void grampackCleanup();

// Image files and the vocabulary set.
int grampackWriteImage(GrammarJob& job, int result, const char* extension, const void* name, const std::string& item,
                       bool isGrammarItem);
int grampackImagePath(const std::string& item, const char* extension, bool isGrammarItem, std::string* path);
int grampackWriteFile(const std::string& path, const void* data, uint32_t size);
int grampackWriteSet(int translations);
int grampackCreateSet(const std::string& path, int translations, void** image, uint32_t* imageSize, void** container,
                      uint32_t* containerSize);
int grampackWriteSetFile(bool bigEndian, uint32_t containerSize, uint32_t imageSize, const std::string& path,
                         const void* image, const void* container);
// The decimal number at the start of the image; 0 when there is none.
uint32_t grampackTextHeaderLength(const void* image, uint32_t size);
void grampackReportSetError(int result);
// The strings of a list (terminated strings of the mode, an empty one
// last) joined with ","; UTF-16 units in mode 1, bytes otherwise.
std::u16string grampackJoinList(int mode, const void* list);

// Grammar jobs.
int grampackCompileStanza(int kind, int* counter, int translations);
int grampackAddGrammar(GrammarJob& job, bool include, const std::string& includeName, const void* includeEntry);

}  // namespace grammar
