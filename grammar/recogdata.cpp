// The recogniser data the vocabulary build needs: the voc initialisation
// file with its labeler block, the code page and the pronunciation pools.
// The voc initialisation file comes from outside: every offset and length
// is checked against the file before it is used.
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "grammar/grammarjobs.h"
#include "grammar/grampack.h"
#include "grammar/src/compiler/compiler.h"
#include "grammar/src/vocabulary/labeler.h"
#include "grammar/src/vocabulary/poolcloud.h"
#include "grammar/src/xml/xmlservice.h"
#include "platform/fileio.h"
#include "syslayer/ralchar.h"
#include "toolkit/defsettings.h"
#include "toolkit/ralstring.h"
#include "toolkit/toolfiles.h"
#include "toolkit/toollog.h"

using tk::DefStanza;

namespace grammar {

namespace {

constexpr size_t kHeaderNumberBytes = 100;   // the header number is read from here
constexpr size_t kMaxHeaderText = 112;       // n (at most 100) + 12
constexpr size_t kLabelerHeaderBytes = 160;  // 40 words
// The fixed pieces of the path built in grampackLoadPools, 23 characters before the task id and 7
// after it, make 30, so 36 overestimates the length and the limit check errs on the strict side.
constexpr size_t kPoolFormatChars = 36;      // own characters of the pool path format

// The third word of the header last checked. grampackCheckImageHeader clears it on entry and fills
// it only on success, so a rejected header leaves it empty; grampackLoadVocInit reads it right
// after the check.
std::string headerTaskId;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// The buffer comes from malloc in grampackLoadCollection, so it must go back through free; a pool
// whose load failed holds null, which free accepts.
GrampackPool::~GrampackPool() { std::free(buffer); }

// Matches lower-case letters only, so callers fold the case first. The result is a static string,
// or null for a letter without an entry.
const char* grampackLanguageCode(int letter) {
    static const struct {
        char letter;
        const char* code;
    } codes[] = {{'b', "pt_br"}, {'c', "zh_cn"}, {'d', "de_de"}, {'e', "en_us"}, {'f', "fr_fr"},
                 {'i', "it_it"}, {'j', "ja_jp"}, {'k', "en_gb"}, {'m', "es_us"}, {'q', "fr_ca"},
                 {'r', "ko_kr"}, {'s', "es_es"}, {'t', "zh_tw"}};
    for (const auto& c : codes)
        if (c.letter == letter) return c.code;
    return nullptr;
}

// Settings are checked first, then the file is read and its header verified, and only then does
// the state take the buffer over. The two output strings are written on success alone. It must run
// before grampackInitLabeler, which binds to the labeler block located here.
int grampackLoadVocInit(std::string* language, std::string* taskId) {
    GrampackState& st = grampackState();
    DefStanza* params = st.settings->findStanza("params");
    if (params == nullptr) {
        toolLog(1, "DEF file missing params: stanza");
        return GP_BAD_PARAMETERS;
    }
    const char* lang = params->lookup("language");
    if (lang == nullptr) {
        toolLog(1, "language tag missing!");
        return GP_BAD_PARAMETERS;
    }
    toolLog(5, "   Language: [%s]", lang);
    const char* path = params->lookup("path");
    if (path == nullptr) {
        toolLog(1, "path tag missing!");
        return GP_BAD_PARAMETERS;
    }
    toolLog(5, "   Path: [%s]", path);
    // Stored as given, because grampackAbsolutePath takes its input from dataRoot and replaces it
    // in place with the resolved form.
    st.dataRoot = path;
    DefStanza* set = st.settings->findStanza("set");
    const char* settingsTask = set != nullptr ? set->lookup("init_prots_id") : nullptr;
    if (settingsTask == nullptr) {
        toolLog(1, "Missing parameter: init_prots_id");
        return GP_BAD_PARAMETERS;
    }
    if (grampackAbsolutePath() != 0) return GP_BAD_PARAMETERS;
    // Only the first letter of the language counts: "English" gives 'e' and so en_us. The cast
    // matters because tolower is undefined for negative char values.
    const char* code = grampackLanguageCode(std::tolower(static_cast<unsigned char>(lang[0])));
    if (code == nullptr) {
        toolLog(1, "Language not supported");
        return GP_BAD_PARAMETERS;
    }
    const std::string file = st.dataRoot + "/LBLR/langs/" + code + "/le/" + settingsTask + ".TR";
    char* opened = nullptr;
    FILE* f = toolOpenFile(file.c_str(), nullptr, &opened, "rb");
    if (f == nullptr) return GP_OPEN_ERROR;
    char* buffer = nullptr;
    uint32_t size = 0;
    int rc = toolReadFile(f, opened, &buffer, &size);
    if (rc != 0) return rc;
    // Besides validating, this call sets headerTaskId and st.labelerData, which the steps below
    // depend on.
    if (grampackCheckImageHeader(buffer, size) != 0) {
        std::free(buffer);
        return GP_BAD_DATA;
    }
    toolLog(5, "   Task ID: [%s]", settingsTask);
    if (ralStrICmp(0, settingsTask, headerTaskId.c_str()) != 0) {
        toolLog(1, "init_prots_id in DEF file does not match VOC initialization data.");
        std::free(buffer);
        return GP_BAD_PARAMETERS;
    }
    // The state owns the buffer from here on, so later returns must not free it.
    st.vocInit.reset(buffer);
    st.vocInitSize = size;
    // What remains of the file from the labeler block on. With n = 20 the block starts at 32, so a
    // file of 1000 bytes leaves 968. The header check guarantees at least 160, so the subtraction
    // cannot wrap.
    st.labelerBytes = size - size_t(st.labelerData - reinterpret_cast<const uint8_t*>(buffer));
    // The header's spelling of the task id is kept and returned, not the one from the DEF file.
    st.taskId.reset(toolStrDup(headerTaskId.c_str()));
    if (st.taskId == nullptr) return GP_NO_MEMORY;
    *language = lang;
    *taskId = headerTaskId;
    return 0;
}

// Rewrites dataRoot as an absolute path and accepts only an existing directory. The length is
// tested before and after resolving, since a short relative path can resolve to a long one. On
// failure dataRoot keeps its old value.
int grampackAbsolutePath() {
    GrampackState& st = grampackState();
    const std::string given = st.dataRoot;
    // The absolute form without changing the process's directory.
    char* resolved = given.size() < GP_MAX_PATH ? realpath(pkNormalizePath(given).c_str(), nullptr) : nullptr;
    struct stat info;
    const bool ok = resolved != nullptr && std::strlen(resolved) < GP_MAX_PATH && stat(resolved, &info) == 0 &&
                    S_ISDIR(info.st_mode);
    if (!ok) {
        std::free(resolved);
        toolLog(1, "Bad path specified [%s]", given.c_str());
        return GP_BAD_PARAMETERS;
    }
    st.dataRoot = resolved;
    std::free(resolved);
    return 0;
}

// Expects three space-separated words: a number n, the mark RESTR_ and the task id. The labeler
// block starts at n + 12. For "20 RESTR_ abc" that is offset 32, so the file needs at least 192
// bytes. The text need not be null-terminated, as the scan stops at size, at 112 characters or at
// a zero byte.
int grampackCheckImageHeader(const char* text, uint32_t size) {
    GrampackState& st = grampackState();
    headerTaskId.clear();
    size_t textLength = 0;
    while (textLength < size && textLength < kMaxHeaderText && text[textLength] != 0) ++textLength;
    std::string words[3];
    int count = 0;
    for (size_t i = 0; i < textLength && count < 3;) {
        while (i < textLength && text[i] == ' ') ++i;
        size_t start = i;
        while (i < textLength && text[i] != ' ') ++i;
        // Trailing spaces end the scan with an empty word, which must not be counted.
        if (i > start) words[count++] = std::string(text + start, i - start);
    }
    if (count < 3 || words[1] != "RESTR_") {
        toolLog(1, "Invalid image header.");
        return GP_BAD_DATA;
    }
    // The copy gives strtol a terminated string even when the file has no zero byte.
    const std::string number(text, std::min<size_t>(size, kHeaderNumberBytes));
    const long n = std::strtol(number.c_str(), nullptr, 10);
    // Checked while still signed, before the conversion to size_t. Numbers too large for long are
    // clamped by strtol and fail here too.
    if (n < 0 || n > 100) return GP_BAD_DATA;
    const size_t start = size_t(n) + 12;
    if (start + kLabelerHeaderBytes > size) {
        toolLog(1, "Invalid image header.");
        return GP_BAD_DATA;
    }
    headerTaskId = words[2];
    // Points into the caller's buffer, so it is valid only as long as that buffer lives.
    st.labelerData = reinterpret_cast<const uint8_t*>(text) + start;
    return 0;
}

// Needs the labeler block found by grampackLoadVocInit. Any failure ends in grampackCleanup, which
// also drops the loaded voc file, so a new attempt has to start from loading it again.
int grampackInitLabeler(const std::string& language) {
    GrampackState& st = grampackState();
    st.labeler.reset(new (std::nothrow) Labeler);
    st.cloud.reset(new (std::nothrow) PoolCloud);
    int rc = 0;
    if (st.labeler == nullptr || st.cloud == nullptr) {
        rc = GP_NO_MEMORY;
    } else if (st.labeler->bind(st.labelerData, st.labelerBytes) != 0) {
        // A table outside the file would be read blindly later.
        toolLog(1, "Invalid image header.");
        rc = GP_BAD_DATA;
    } else {
        st.cloud->setLabeler(st.labeler.get());
        if (st.cloud->prepareContext() != 0) {
            rc = GP_INTERNAL_ERROR;
        } else if (ralCodePageForLanguage(std::tolower(static_cast<unsigned char>(language[0]))) != 0) {
            toolLog(1, "Codepage could not be set. Please ensure the proper codepage is installed on your system.");
            rc = -1;
        } else if (!st.labeler->pairMode()) {
            toolLog(1, "Grammar generator works only on TRIPHONE systems!");
            rc = GP_BAD_PARAMETERS;
        }
    }
    if (rc != 0) grampackCleanup();
    return rc;
}

// Loads the listed pools in order and stops at the first error; pools loaded before it stay in the
// state until grampackCleanup.
int grampackLoadPools(const std::string& taskId) {
    GrampackState& st = grampackState();
    DefStanza* pools = st.settings->findStanza("pools");
    if (pools == nullptr) {
        toolLog(1, "DEF file missing pools: stanza");
        return GP_BAD_PARAMETERS;
    }
    // The cursor lives in the stanza, so it is reset before the walk to start at the first item
    // and again afterwards for the next reader.
    pools->itemCursor = nullptr;
    int rc = 0;
    while (const char* item = pools->nextItem(true)) {
        const std::string name = item;
        if (name.find(' ') != std::string::npos) {
            toolLog(1, "Spaces are not supported in pool file names: [%s]\n", item);
            rc = GP_BAD_PARAMETERS;
            break;
        }
        // An extension is never longer than the whole name, so this size plus the terminator
        // suffices.
        std::vector<char> ext(name.size() + 1);
        toolSplitPath(0, item, nullptr, nullptr, nullptr, ext.data());
        if (ralStrICmp(0, ext.data(), ".pol") != 0 && ralStrICmp(0, ext.data(), ".ppl") != 0) {
            toolLog(1, "Bad file extension [%s]. Pool file extensions must be .PPL or .POL", item);
            rc = GP_BAD_PARAMETERS;
            break;
        }
        if (name.size() + st.dataRoot.size() + kPoolFormatChars + taskId.size() + 1 >= GP_MAX_PATH) {
            toolLog(1, "Pool path name is too large");
            rc = GP_BAD_PARAMETERS;
            break;
        }
        // Tested before loading, so this loop never takes the list past GP_MAX_POOLS.
        if (st.pools.size() >= size_t(GP_MAX_POOLS)) {
            toolLog(1, "Too many pools");
            rc = GP_BAD_PARAMETERS;
            break;
        }
        rc = grampackLoadPool(st.dataRoot + "/talvanta/vocabs/langs/" + taskId + "/pools/" + name);
        if (rc != 0) break;
    }
    pools->itemCursor = nullptr;
    return rc;
}

// Tries the full path, then the bare file name, which is looked up relative to the current
// directory. The pool is owned locally until the last step, so every early return frees it with
// its buffer.
int grampackLoadPool(const std::string& path) {
    GrampackState& st = grampackState();
    auto pool = std::unique_ptr<GrampackPool>(new (std::nothrow) GrampackPool);
    if (!pool) return GP_NO_MEMORY;
    std::string loaded = path;
    uint32_t size = 0;
    int rc = grampackLoadCollection(path, &pool->buffer, &size);
    if (rc != 0) {
        size_t sep = std::string::npos;
        // Finds the last separator of either kind, ignoring one at position 0: "/a/x.pol" is
        // retried as "x.pol", while "/x.pol" gets no second try.
        for (size_t i = 1; i < path.size(); ++i)
            if (isSeparator(path[i])) sep = i;
        if (sep != std::string::npos) {
            loaded = path.substr(sep + 1);
            rc = grampackLoadCollection(loaded, &pool->buffer, &size);
        }
        if (rc != 0) {
            toolLog(1, "Error while loading pool %s", path.c_str());
            return rc;
        }
    }
    pool->collection.pBuffer = pool->buffer;
    pool->collection.ulLoadedSize = size;
    uint8_t type = 0;
    uint32_t blocks = 0;
    // Stays at -4, and so is refused below, when the query fails or the collection does not have
    // exactly 4 blocks.
    int index = -4;
    if (eduQueryCollection(&pool->collection, &type, &blocks) == EDU_RC_OK && blocks == 4)
        index = st.cloud->addPool(&pool->collection);
    // An index of -1 is not an error: the pool is kept, only without the "Loaded" message.
    if (index < -1) {
        toolLog(1, "Cannot load user pool [%s]", loaded.c_str());
        return GP_BAD_DATA;
    }
    if (index >= 0) toolLog(5, "Loaded pool [%s]", loaded.c_str());
    // Only the owning pointer moves, so the collection address given to the cloud stays valid when
    // the vector grows.
    st.pools.push_back(std::move(pool));
    return 0;
}

// The first library call, without a collection, yields the size; the second fills the buffer. On
// success the caller owns the buffer and releases it with free; on failure *buffer stays null.
int grampackLoadCollection(const std::string& path, uint8_t** buffer, uint32_t* size) {
    *buffer = nullptr;
    uint32_t needed = 0;
    const std::string name = pkNormalizePath(path);
    if (eduLoadCollection(name.c_str(), nullptr, &needed) != EDU_RC_OK) return GP_BAD_PARAMETERS;
    // malloc(0) may return null, which would be mistaken for lack of memory, so at least one byte
    // is requested.
    auto* data = static_cast<uint8_t*>(std::malloc(needed == 0 ? 1 : needed));
    if (data == nullptr) return GP_NO_MEMORY;
    EduCollection collection{data, 0};
    *size = needed;
    const uint32_t rc = eduLoadCollection(name.c_str(), &collection, size);
    if (rc != EDU_RC_OK) {
        std::free(data);
        return int(rc);
    }
    *buffer = data;
    return 0;
}

GrampackState::GrampackState() = default;
GrampackState::~GrampackState() = default;

// Empties what loading built up but leaves settings and dataRoot alone. Repeating it is harmless,
// as each step accepts an already empty member.
void grampackCleanup() {
    GrampackState& st = grampackState();
    // In reverse of the members' order: each before what it points at.
    st.compiler.reset();
    st.adapter.reset();
    st.includes.reset();
    st.fsmJobs.clear();
    st.grammarTexts.clear();
    // The cloud was given addresses inside the pools and the labeler, so it goes before both.
    st.cloud.reset();
    st.pools.clear();
    st.labeler.reset();
    st.taskId.reset();
    st.vocInit.reset();
    st.vocInitSize = 0;
    // It pointed into the voc buffer just released, so pointer and length are cleared with it.
    st.labelerData = nullptr;
    st.labelerBytes = 0;
}

}  // namespace grammar
