// Grammar jobs: each grammar file item of a stanza is split, numbered,
// given its per-grammar settings, read and added to the compiler, whose
// requests for included grammars are served recursively; then its images
// are written.
#include "grammar/grammarjobs.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#include "grammar/grampack.h"
#include "grammar/src/compiler/compiler.h"
#include "grammar/src/support/compilerstate.h"
#include "grammar/src/support/kruvocbytes.h"
#include "platform/fileio.h"
#include "syslayer/ralchar.h"
#include "toolkit/defsettings.h"
#include "toolkit/ralstring.h"
#include "toolkit/toolfiles.h"
#include "toolkit/toollog.h"

using tk::DefSettings;
using tk::DefStanza;

namespace grammar {

namespace {

// readText compares this with the import name as written, before the extension is appended: 254
// bytes pass, 255 are refused.
constexpr size_t kMaxJsgfIncludeName = 254;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Splits a path into directory, name and extension; no drive part, since
// a colon is an ordinary character in a Linux name.
GrammarPathParts splitPath(const std::string& path) {
    GrammarPathParts parts;
    // dirEnd ends up one past the last separator, so the directory keeps its trailing separator
    // and directory + name + extension gives the path back unchanged.
    size_t dirEnd = 0;
    for (size_t i = 0; i < path.size(); ++i)
        if (isSeparator(path[i])) dirEnd = i + 1;
    parts.directory = path.substr(0, dirEnd);
    // The dot is looked for after the directory, so dots in directory names do not count:
    // "a/b.c/267test.bnf" gives "a/b.c/", "267test" and ".bnf". Of several dots in the file name
    // the last one starts the extension.
    const std::string rest = path.substr(dirEnd);
    const size_t dot = rest.rfind('.');
    parts.name = dot == std::string::npos ? rest : rest.substr(0, dot);
    parts.extension = dot == std::string::npos ? std::string() : rest.substr(dot);
    parts.filled = true;
    return parts;
}

// Length in bytes of a terminated string of the mode, terminator excluded.
size_t modeBytes(int mode, const void* s) { return ralStrLen(mode, s) * size_t(ralCharSize(mode)); }

// The string must be terminated. Called on an empty string, this steps over just its terminator.
const uint8_t* nextModeString(int mode, const uint8_t* s) { return s + modeBytes(mode, s) + size_t(ralCharSize(mode)); }

// The shared state must hold a compiler before a job runs, as the pointer is dereferenced
// unchecked. All jobs use this one compiler, so options set for one item stay in place for the
// next.
KruCompiler& compiler() { return *grampackState().compiler; }

// The include name with every component that does not exist as written
// replaced by the entry of its directory that equals it ignoring case (the
// first in name order), as grammar files written for a file system
// without case expect; empty when some component has no such entry.
std::string caseInsensitivePath(const std::string& directory, const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A leading separator means the root only when no directory is given. With a directory, it
    // yields an empty component, which is skipped below, and the name is resolved under that
    // directory.
    const bool absolute = directory.empty() && !name.empty() && isSeparator(name[0]);
    fs::path at = !directory.empty() ? fs::path(directory) : fs::path(absolute ? "/" : ".");
    std::string resolved = absolute ? "/" : "";
    for (size_t start = 0; start < name.size();) {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) ++end;
        std::string part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        // Here "at" is the real path of the components resolved so far. For "Sub/Digits.BNF" with
        // "sub/digits.bnf" on disk, the first round turns "Sub" into "sub", and the second
        // searches that directory and finds "digits.bnf".
        if (!fs::exists(at / part, ec)) {
            std::string match;
            for (fs::directory_iterator it(at, ec), last; !ec && it != last; it.increment(ec)) {
                const std::string entry = it->path().filename().string();
                // Directory iteration has no defined order, so the smallest matching name is kept;
                // otherwise two entries differing only in case could give a different file from
                // run to run.
                if (ralStrICmp(0, entry.c_str(), part.c_str()) == 0 && (match.empty() || entry < match)) match = entry;
            }
            if (match.empty()) return std::string();
            part = match;
        }
        at /= part;
        // The result leaves out the given directory, because openInclude passes that to
        // toolOpenFile separately.
        resolved += (resolved.empty() || resolved.back() == '/' ? "" : "/") + part;
    }
    return resolved;
}

// Opens an included file in the job's directory, falling back to a match
// that ignores case when the name as written does not exist.
FILE* openInclude(const std::string& name, const std::string& directory, char** opened) {
    std::error_code ec;
    // The name as written has priority over a case-insensitive match. When neither exists, control
    // falls through to opening the written name, and that call's result decides.
    if (!std::filesystem::exists(pkJoinPath(directory, name), ec)) {
        const std::string found = caseInsensitivePath(directory, name);
        if (!found.empty()) return toolOpenFile(found.c_str(), directory.c_str(), opened, "rb");
    }
    return toolOpenFile(name.c_str(), directory.c_str(), opened, "rb");
}

// The last value of key above the item's line that parse accepts; false
// when there is none.
bool lastValueAbove(DefStanza& stanza, const char* key, int itemLine, bool (*parse)(const char*, int*), int* out) {
    bool found = false;
    // The walk keeps its position in the stanza itself, so the cursor is cleared before it and
    // again after it, letting the next key's walk start afresh.
    stanza.entryCursor = nullptr;
    while (const char* value = stanza.nextValue(key)) {
        int parsed = 0;
        if (stanza.entryCursor->line < itemLine && parse(value, &parsed)) {
            found = true;
            *out = parsed;
        }
    }
    stanza.entryCursor = nullptr;
    return found;
}

}  // namespace

// The extension is expected with its leading dot, as splitPath delivers it, and is compared
// ignoring case. An empty or unknown extension gives -1.
int grammarFormatOf(const std::string& extension) {
    static const struct {
        const char* extension;
        int format;
    } formats[] = {{".BNF", SRC_BNF}, {".JSGF", SRC_JSGF}, {".ABNF", SRC_ABNF},      {".GRAM", SRC_ABNF},
                   {".XML", SRC_XML}, {".GRXML", SRC_XML}, {".FSM", SRC_FSM_NETWORK}};
    for (const auto& f : formats)
        if (ralStrICmp(0, extension.c_str(), f.extension) == 0) return f.format;
    return -1;
}

// Each include kind must stay numbered one above its source format, since it is derived by adding
// 1. FSM networks have no include kind, and addToCompiler turns the -1 into GP_INTERNAL_ERROR.
int grammarIncludeKindOf(int format) {
    switch (format) {
    case SRC_BNF:
    case SRC_JSGF:
    case SRC_ABNF:
    case SRC_XML: return format + 1;
    default: return -1;
    }
}

// Names are compared as text, ignoring case: "Digits.bnf" and "digits.BNF" count as one include,
// while "a.bnf" and "./a.bnf" count as two. serveIncludes adds a name before reading its file, so
// grammars that include each other do not recurse without end.
int IncludeList::addName(const std::string& name) {
    for (const std::string& listed : names_)
        if (ralStrICmp(0, listed.c_str(), name.c_str()) == 0) return GP_ALREADY_LISTED;
    names_.push_back(name);
    return 0;
}

GrammarJob::~GrammarJob() { freeText(); }

// Ownership passes to the caller, who must release the block with std::free because readText
// obtained it from std::realloc. Clearing text keeps the destructor from freeing it a second time.
char* GrammarJob::releaseText() {
    char* taken = text;
    text = nullptr;
    size = 0;
    return taken;
}

void GrammarJob::freeText() {
    std::free(text);
    text = nullptr;
    size = 0;
}

// An include fills includeParts and leaves mainParts alone, so the directory and output names
// taken from the main item survive any number of includes. The format, in contrast, is overwritten
// by an include with a known extension.
int GrammarJob::splitName(bool include, const std::string& includeName) {
    GrampackState& st = grampackState();
    const std::string& path = include ? includeName : item;
    GrammarPathParts parts = splitPath(path);
    if (parts.directory.size() > GP_MAX_PART || parts.name.size() > GP_MAX_PART ||
        parts.extension.size() > GP_MAX_PART) {
        toolLog(1, "Bad file name [%s]", path.c_str());
        return GP_BAD_PARAMETERS;
    }
    (include ? includeParts : mainParts) = parts;
    const int newFormat = grammarFormatOf(parts.extension);
    if (newFormat < 0) {
        // An include without a known extension keeps the current format. A JSGF import such as
        // "lib.digits" depends on this, since its last part splits off as the extension ".digits".
        if (include || format == SRC_JSGF) return 0;
        toolLog(1, "Bad file extension [%s]. Must be BNF, JSGF, ABNF, GRAM, XML or GRXML", path.c_str());
        return GP_BAD_PARAMETERS;
    }
    // A change of format is only logged and the job goes on. The value -1 means that no format has
    // been recorded yet; included files take part in the comparison too.
    if (st.lastFormat != -1 && st.lastFormat != newFormat)
        toolLog(3, "Mixing grammar types within a vocabulary set is not supported.");
    format = newFormat;
    st.lastFormat = newFormat;
    return 0;
}

int GrammarJob::makeDirectory() {
    if (!mainParts.filled) return GP_INTERNAL_ERROR;
    directory = mainParts.directory;
    return 0;
}

// Directory and name are kept without the extension, so "g/267test.bnf" becomes "g/267test".
// splitName must have filled mainParts first.
int GrammarJob::makeName() {
    if (!mainParts.filled) return GP_INTERNAL_ERROR;
    grammarName = mainParts.directory + mainParts.name;
    const int mode = grampackState().stringMode;
    ModeString wide(mode, grammarName.c_str());
    if (wide.get() == nullptr) return GP_NO_MEMORY;
    // The terminator is copied along, since modeName() is handed on as a terminated string. The
    // copy is needed because the converted string goes away with this function.
    const size_t bytes = modeBytes(mode, wide.get()) + size_t(ralCharSize(mode));
    const auto* p = static_cast<const uint8_t*>(wide.get());
    modeName_.assign(p, p + bytes);
    return 0;
}

int GrammarJob::readId() {
    const GrampackState& st = grampackState();
    if (st.enrollmentMode) {
        id = -1;
        return 0;
    }
    if (format == SRC_BNF || format == SRC_FSM_NETWORK) {
        const std::string& name = mainParts.name;
        long long value = 0;
        size_t digits = 0;
        // The value test stops the loop as soon as INT_MAX is passed, so value cannot overflow
        // however many digits the name has. "267test" gives 267; "test267" has no leading digit
        // and is refused.
        while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9' && value <= INT_MAX)
            value = value * 10 + (name[digits++] - '0');
        if (digits == 0 || value > INT_MAX) {
            toolLog(1, "Bad file name [%s]\nFile names must begin with numeric characters (e.g. \"267test.bnf\")",
                    item.c_str());
            return GP_BAD_PARAMETERS;
        }
        id = int(value);
        return 0;
    }
    // These formats take no number from the file name, so the compiler's check of ids is switched
    // off before the source is added with id -1.
    compiler().setOption(OPT_VALIDATE_IDS, 0);
    id = -1;
    return 0;
}

int GrammarJob::readText(bool include, const std::string& includeName) {
    freeText();
    char* opened = nullptr;
    FILE* f = nullptr;
    if (!include) {
        f = toolOpenFile(item.c_str(), nullptr, &opened, "rb");
    } else if (format == SRC_JSGF) {
        if (includeName.size() > kMaxJsgfIncludeName) {
            toolLog(1, "Import name longer than %d characters: [%s]", static_cast<int>(kMaxJsgfIncludeName),
                    includeName.c_str());
            return GP_OPEN_ERROR;
        }
        // An import name uses dots as separators: "lib.digits" becomes "lib/digits.JSGF". The
        // extension is appended after the replacement so that its own dot survives, and
        // openInclude also finds the file when its case differs.
        std::string file = includeName;
        for (char& c : file)
            if (c == '.') c = '/';
        file += ".JSGF";
        f = openInclude(file, directory, &opened);
    } else {
        f = openInclude(includeName, directory, &opened);
    }
    if (f == nullptr) return GP_OPEN_ERROR;
    char* buffer = nullptr;
    uint32_t bytes = 0;
    const int rc = toolReadFile(f, opened, &buffer, &bytes);
    if (rc != 0) return rc;
    // Two zero bytes end the text in either string mode.
    char* terminated = static_cast<char*>(std::realloc(buffer, size_t(bytes) + 2));
    if (terminated == nullptr) {
        // A failed realloc leaves the old block allocated, so it has to be freed here.
        std::free(buffer);
        return GP_NO_MEMORY;
    }
    terminated[bytes] = 0;
    terminated[bytes + 1] = 0;
    text = terminated;
    // The two terminating bytes are not counted in size.
    size = bytes;
    return 0;
}

int GrammarJob::applyCwp(DefStanza& stanza, int itemLine) {
    GrampackState& st = grampackState();
    int penalty = -2;
    if (!lastValueAbove(stanza, "cwp", itemLine, grampackParseCwp, &penalty)) {
        // With no line of its own, the item gets the penalty in force set again, because an
        // earlier item may have left a different one in the shared compiler.
        if (st.penaltyInForce) compiler().setOption(OPT_CROSS_WORD_PENALTY, st.penalty);
        return 0;
    }
    // A refusal is considered only when a cwp line applies to this item. The weights test,
    // however, looks at the whole stanza, so a weights line below the item also refuses the
    // penalty.
    const char* refusal = nullptr;
    if (st.enrollmentMode)
        refusal = "Cross Word Penalty may not be set for enrollment grammars.\n";
    else if (st.fsmImageMode)
        refusal = "Cross Word Penalty may not be set when generating an FSM image.\n";
    else if (stanza.lookup("weights") != nullptr || st.weightsInForce)
        refusal = "Cross Word Penalty may not be set when using weights.\n";
    if (refusal != nullptr) {
        toolLog(1, "%s", refusal);
        return GP_BAD_PARAMETERS;
    }
    compiler().setOption(OPT_CROSS_WORD_PENALTY, penalty);
    grampackReportPenaltyValue(penalty);
    return 0;
}

// Mirrors applyCwp: the last line above the item wins, the mode in force is set again otherwise,
// and penalty and weights exclude each other. Unlike a penalty, weights are accepted when an FSM
// image is generated.
int GrammarJob::applyWeights(DefStanza& stanza, int itemLine) {
    GrampackState& st = grampackState();
    int mode = 0;
    if (!lastValueAbove(stanza, "weights", itemLine, grampackParseWeights, &mode)) {
        if (st.weightsInForce) compiler().setOption(OPT_WEIGHT_MODE, st.weightMode);
        return 0;
    }
    const char* refusal = nullptr;
    if (st.enrollmentMode)
        refusal = "Weights may not be set for enrollment grammars.\n";
    else if (stanza.lookup("cwp") != nullptr || st.penaltyInForce)
        refusal = "Cross Word Penalty may not be set when using weights.\n";
    if (refusal != nullptr) {
        toolLog(1, "%s", refusal);
        return GP_BAD_PARAMETERS;
    }
    compiler().setOption(OPT_WEIGHT_MODE, mode);
    grampackReportWeights(mode);
    return 0;
}

namespace {

// Serves the compiler's list of missing includes (four strings each: name,
// referrer, media type, base URI). The include name of each entry lives
// in this level only, so nested includes cannot disturb it.
int serveIncludes(GrammarJob& job, const void* list) {
    GrampackState& st = grampackState();
    const int mode = st.stringMode;
    const auto* entry = static_cast<const uint8_t*>(list);
    // An empty name ends the list. The other three strings of an entry may be empty without ending
    // it, since only the name position is tested here.
    while (ralCharGet(mode, entry) != 0) {
        SbcsString narrow(mode, entry);
        if (narrow.get() == nullptr) return GP_NO_MEMORY;
        const std::string name = narrow.get();
        const int listed = st.includes->addName(name);
        if (listed == 0) {
            if (job.splitName(true, name) != 0 || job.readText(true, name) != 0) return GP_BAD_PARAMETERS;
            // This closes the recursion: the included grammar may itself lack includes, and
            // grampackAddGrammar then calls this function again with a new list. The job's text
            // and include parts are reused at each level, and the first failure abandons the
            // remaining entries.
            const int rc = grampackAddGrammar(job, true, name, entry);
            if (rc != GP_ADDED) return rc;
        } else if (listed != GP_ALREADY_LISTED) {
            return listed;
        }
        // Names already listed are stepped over in the same way, so an include wanted by several
        // grammars is added once.
        for (int field = 0; field < 4; ++field) entry = nextModeString(mode, entry);
    }
    return GP_ADDED;
}

int addToCompiler(GrammarJob& job, bool include, const std::string& includeName, const void* includeEntry) {
    const int mode = grampackState().stringMode;
    if (!include) return compiler().addSource(job.format, job.id, job.modeName(), job.text, job.size, nullptr);
    const int kind = grammarIncludeKindOf(job.format);
    if (kind < 0) return GP_INTERNAL_ERROR;
    // The include name followed by an empty referrer.
    const size_t unit = size_t(ralCharSize(mode));
    const size_t bytes = modeBytes(mode, includeEntry);
    // The allocation is zeroed, so the two extra units supply the name's terminator and the empty
    // referrer. With one-byte characters, an 8-byte name takes 10 bytes.
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[bytes + 2 * unit]());
    if (!copy) return GP_NO_MEMORY;
    std::memcpy(copy.get(), includeEntry, bytes);
    const CompilerSourceExtra extra{0, copy.get()};
    // In mode 1 the compiler gets back the name in its own character form; otherwise it gets the
    // narrow copy.
    const void* name = mode == 1 ? includeEntry : static_cast<const void*>(includeName.c_str());
    return compiler().addSource(kind, -1, name, job.text, job.size, &extra);
}

}  // namespace

int grampackAddGrammar(GrammarJob& job, bool include, const std::string& includeName, const void* includeEntry) {
    GrampackState& st = grampackState();
    const std::string& shown = include ? includeName : job.item;
    toolPrint(0, "Adding [%s]...\n", shown.c_str());
    const int r = addToCompiler(job, include, includeName, includeEntry);
    // Returning here leaves the text with the job, whose destructor frees it.
    if (r == GP_INTERNAL_ERROR || r == GP_NO_MEMORY) return r;
    // Kept, not freed: the compiler reads the text again while it builds.
    if (job.text != nullptr) st.grammarTexts.emplace_back(job.releaseText());
    if (r == 0) return GP_ADDED;
    int line = -1, column = -1;
    CompilerBuffer list;
    const int stored = compiler().lastError(&line, &column, &list.data);
    // The stored error, not r, decides whether includes are served. The list must outlive the
    // call, because serveIncludes walks it in place while nested grammars are being added. Once
    // all includes are in, GP_ADDED comes back for this grammar as well.
    if (stored == CMP_MISSING_INCLUDES && list.data != nullptr) return serveIncludes(job, list.data);
    list.reset();
    if (r == CMP_MISSING_INCLUDES) {
        toolLog(1, "Error: %s.", compilerErrorText(r));
    } else if (line == -1 || column == -1) {
        toolLog(1, "%s. Grammar [%s].", compilerErrorText(r), shown.c_str());
    } else {
        toolLog(1, "%s. Grammar [%s] ==> Line [%d] Position [%d].", compilerErrorText(r), shown.c_str(), line, column);
    }
    return GP_BAD_PARAMETERS;
}

namespace {

const char* stanzaName(int kind) {
    switch (kind) {
    case GP_STANZA_ENROLLMENT: return "enrollment";
    case GP_STANZA_FAST: return "fastmatch";
    case GP_STANZA_FSM_IMAGE: return "fsmimage";
    default: return "detailmatch";
    }
}

// One FSG image per start rule, named after the grammar and the rule.
int writeStartRuleImages(GrammarJob& job) {
    const int mode = grampackState().stringMode;
    CompilerBuffer record;
    // Without source information there are no start rules to write, and that counts as success.
    if (compiler().getSourceInfo(nullptr, &record.data) != 0) return 0;
    const auto* block = static_cast<const uint8_t*>(record.data);
    // The block gives its total size at byte 4 and the offset of the start rule names at byte 52,
    // both little-endian. An offset at or beyond the total means no names are read.
    const uint32_t total = endian::read32le(block + 4);
    const uint32_t at = endian::read32le(block + 52);
    int rc = 0;
    for (const uint8_t* name = block + at; at < total && ralCharGet(mode, name) != 0;
         name = nextModeString(mode, name)) {
        SbcsString full(mode, name);
        if (full.get() == nullptr) {
            rc = GP_NO_MEMORY;
            break;
        }
        const std::string fullName = full.get();
        // The part up to the first "::" is dropped for the file name only: "267test::digits" in
        // grammar "g/267test" is written under "g/267test_digits", while the full name still
        // selects the rule.
        const size_t colons = fullName.find("::");
        const std::string rule = colons == std::string::npos ? fullName : fullName.substr(colons + 2);
        if (grampackWriteImage(job, GP_ADDED, ".FSG", name, job.grammarName + "_" + rule, false) != 0) {
            rc = GP_BAD_PARAMETERS;
            break;
        }
    }
    return rc;
}

int compileItem(int kind, DefStanza& stanza, const char* item, int translations) {
    GrampackState& st = grampackState();
    auto job = std::unique_ptr<GrammarJob>(new (std::nothrow) GrammarJob);
    if (!job) return GP_NO_MEMORY;
    if (kind == GP_STANZA_ENROLLMENT) st.enrollmentMode = true;
    if (kind == GP_STANZA_FSM_IMAGE) st.fsmImageMode = true;
    // The decision follows the flags in the shared state rather than kind, since a flag set for
    // one item is not cleared here.
    const bool writesImages = !st.enrollmentMode && !st.fsmImageMode;
    job->item = item;
    const int itemLine = stanza.itemCursor != nullptr ? stanza.itemCursor->line : 0;
    // The order matters: splitName supplies the parts and format that the next three steps use,
    // and the options must reach the compiler before the grammar is added. The first failure skips
    // all later steps.
    int rc = job->splitName(false, std::string());
    if (rc == 0) rc = job->makeDirectory();
    if (rc == 0) rc = job->readId();
    if (rc == 0) rc = job->makeName();
    job->translations = writesImages ? translations : 0;
    if (rc == 0) rc = job->applyCwp(stanza, itemLine);
    if (rc == 0) rc = job->applyWeights(stanza, itemLine);
    if (rc == 0) rc = job->readText(false, std::string());
    if (rc != 0) return rc;
    const int added = grampackAddGrammar(*job, false, std::string(), nullptr);
    if (added == GP_BAD_PARAMETERS) return GP_BAD_PARAMETERS;
    if (!writesImages) {
        // Nothing is written here; a failure must not pass for success.
        if (added != GP_ADDED) return added;
        // The job moves to the shared list so that it outlives this call; the local pointer is
        // null afterwards.
        if (st.fsmImageMode) st.fsmJobs.push_back(std::move(job));
        return 0;
    }
    if (grampackWriteImage(*job, added, ".FSG", job->modeName(), job->item, true) != 0) return GP_BAD_PARAMETERS;
    if (job->translations != 0 &&
        grampackWriteImage(*job, GP_CFG_REQUEST, ".FST", job->modeName(), job->item, true) != 0)
        return GP_BAD_PARAMETERS;
    return writeStartRuleImages(*job);
}

}  // namespace

// The counter is raised, not reset, once per item that compiles, so a caller can total several
// stanzas. A missing stanza is success, and the first failing item ends the loop with its code.
int grampackCompileStanza(int kind, int* counter, int translations) {
    DefSettings& settings = *grampackState().settings;
    DefStanza* stanza = settings.findStanza(stanzaName(kind));
    if (stanza == nullptr && kind == GP_STANZA_DETAILED) stanza = settings.findStanza("scripts");
    if (stanza == nullptr) return 0;
    // Clearing the cursor makes the loop start at the first item; it is cleared again at the end
    // so that a later walk of the same stanza does too.
    stanza->itemCursor = nullptr;
    int rc = 0;
    while (const char* item = stanza->nextItem(true)) {
        rc = compileItem(kind, *stanza, item, translations);
        if (rc != 0) break;
        ++*counter;
    }
    stanza->itemCursor = nullptr;
    stanza->entryCursor = nullptr;
    return rc;
}

}  // namespace grammar
