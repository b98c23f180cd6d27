// The GRAMPACK tool object and the command line: help, flags, the settings
// file and its validation.
#include <cstdlib>
#include <memory>
#include <new>

#include "grammar/grammarjobs.h"
#include "grammar/grampack.h"
#include "toolkit/defsettings.h"
#include "toolkit/toolfiles.h"
#include "toolkit/toollog.h"

using tk::DefReader;
using tk::DefSettings;
using tk::toolFlagBit;

namespace grammar {

namespace {

const char* const kToolName = "GRAMPACK";

const char* const kRequiredNames[] = {"name", "init_prots_id", "path", "language", "set", "params", "pools"};
const char* const kOptionalNames[] = {
    "default",
    "fsgCompiler",
    "externaltools",
    "flags",
    "scripts",
    "fastmatch",
    "detailmatch",
    "enrollment",
    "taskid",
    "DetectHomophones",
    "Minimalization",
    "ImageDeterminizationGranularity",
    "Expand2Tree",
    "mplog",
    "cross_word_penalty",
    "translations",
    "fsmimage",
    "cwp",
    "weights",
};

// Needs the settings pointer in the state, so it may be called only between the points where
// grampackRun sets and clears it.
bool hasStanza(const char* name) { return grampackState().settings->findStanza(name) != nullptr; }

}  // namespace

// The state is built on the first call and destroyed at program exit; each caller gets the same
// object, which is how the driver's steps pass results to each other.
GrampackState& grampackState() {
    static GrampackState state;
    return state;
}

// The counts are taken from the arrays themselves, so a name can be added to either table without
// touching this call.
int GrampackTool::defineKeys() {
    allowedFlags = GP_FLAG_MASK;
    valueFlags = 0;
    return setNameTables(kRequiredNames, int(std::size(kRequiredNames)), kOptionalNames,
                         int(std::size(kOptionalNames)));
}

// Turns the stanzas present in the file into the state flags that grampackCompile walks through.
// It must run after parsing and after the name check, as grampackRun does.
int GrampackTool::validate() {
    GrampackState& st = grampackState();
    if (settingsPath != nullptr) toolLog(5, "Reading settings: [%s]", settingsPath);
    // givenFlags already joins the command line with the flags of the settings file, so /s on the
    // command line and u in the file are refused too.
    if ((givenFlags & toolFlagBit('s')) && (givenFlags & toolFlagBit('u'))) {
        toolLog(1, "Unicode and SBCS options are mutually exclusive\n");
        return GP_BAD_PARAMETERS;
    }
    // Enrollment excludes the other kinds. This branch returns before their flags are assigned, so
    // they keep their initial false.
    if (hasStanza("enrollment")) {
        st.enrollment = true;
        const char* refusal = nullptr;
        if (hasStanza("fastmatch"))
            refusal = "Fast Match grammars may not be mixed with enrollment grammars within a vocabulary set.\n";
        else if (hasStanza("detailmatch") || hasStanza("scripts"))
            refusal = "Detailed Match grammars may not be mixed with enrollment grammars within a vocabulary set.\n";
        else if (hasStanza("fsmimage"))
            refusal = "FSM Image grammars may not be mixed with enrollment grammars within a vocabulary set.\n";
        if (refusal != nullptr) {
            toolLog(1, "%s", refusal);
            return GP_BAD_PARAMETERS;
        }
        return GP_OK;
    }
    st.fastMatch = hasStanza("fastmatch");
    // Either stanza name is enough to switch detailed match on.
    st.detailedMatch = hasStanza("detailmatch") || hasStanza("scripts");
    st.fsmImage = hasStanza("fsmimage");
    return GP_OK;
}

void GrampackTool::usage() {
    toolLog(5, "USAGE:\n  %s [/q] [/u | /s] filename.def", kToolName);
    toolLog(5, "  %s /? \n", kToolName);
    toolLog(5, "  /q\tOptional 'quiet' mode, suppressing all but warning and error messages.");
    toolLog(5, "  /u\tSpecifies the input is in Unicode format and that Unicode vocabulary sets be produced.");
    toolLog(5, "  /s\t(Default)Specifies the input is in SBCS format and that SBCS vocabulary sets be produced. ");
    toolLog(5, "  filename.def\tA file with a '.def' extension containing parameters for building a vocabulary set.");
    toolLog(5, "  /?\tGenerates output usage text to the screen.");
}

void GrampackTool::banner() {
    toolLog(5, "%s", "");
    toolLog(5, "  Speech kit build tools");
    toolLog(5, "  Grammar compiler and vocabulary builder for the speech recogniser.");
    toolLog(5, "%s", "");
    toolLog(5, "Vocabulary Builder - Builds vocabulary sets from BNF/JSGF/SRGS grammars\n");
}

// Looks at the first argument only. GP_OK means carry on; a missing argument and a help request
// both print the banner and usage and give GP_BAD_PARAMETERS, which grampackMain returns as the
// exit code.
int grampackCheckHelp(GrampackTool& tool, int argc, const char* const* argv) {
    const bool noArgument = argc < 2 || argv[1] == nullptr;
    // The second character is read only once the first has matched '/' or '-', so an empty
    // argument is not read past its terminator.
    const bool help = !noArgument && (argv[1][0] == '/' || argv[1][0] == '-') && argv[1][1] == '?';
    if (!noArgument && !help) return GP_OK;
    tool.banner();
    if (noArgument) toolLog(1, "No parameters specified\n");
    tool.usage();
    return GP_BAD_PARAMETERS;
}

// Uses two readers over one tool object: the first parses the arguments for flags and path, the
// second reads the settings file. The text, flags and path then go to grampackRun, which builds
// its own tool and settings from them.
int grampackMain(int argc, const char* const* argv) {
    toolSetName(kToolName);
    toolSetVerbosity(TOOL_DEFAULT_VERBOSITY);
    if (!toolCheckOsVersion()) {
        toolLog(1, "Must run GRAMPACK on NT V4.0 or greater.");
        return GP_INTERNAL_ERROR;
    }
    std::unique_ptr<GrampackTool> tool(new (std::nothrow) GrampackTool);
    if (!tool) {
        toolLog(1, "Memory Allocation Error\n");
        return GP_NO_MEMORY;
    }
    if (grampackCheckHelp(*tool, argc, argv) != GP_OK) return GP_BAD_PARAMETERS;

    // Set by hand before the arguments are parsed; the tool inside grampackRun gets the same mask
    // from defineKeys.
    tool->allowedFlags = GP_FLAG_MASK;
    DefReader commandLine(tool.get());
    int rc = commandLine.settings->parseArgs(argc, argv);
    if (rc != 0) {
        tool->banner();
        toolLog(1, "Parameters Incorrect\n");
        tool->usage();
        return rc;
    }
    // A plain pointer taken from the first reader's settings, so that reader has to stay in place
    // until grampackRun has returned.
    const char* settingsPath = commandLine.settings->path;
    DefReader file(tool.get());
    rc = file.openFile(tool.get(), settingsPath);
    if (rc != GP_NO_MEMORY) rc = file.readAll();
    if (rc == 0) {
        rc = grampackRun(file.text, tool->settingsTextLength, tool->givenFlags, settingsPath);
        // grampackRun only borrows the text. It is freed here, and the pointer is cleared so that
        // the reader is not left holding a stale one.
        std::free(file.text);
        file.text = nullptr;
    }
    if (rc == 0) toolLog(5, "Success.\n");
    return rc;
}

int grampackRun(const char* text, uint32_t length, uint32_t flags, const char* path) {
    GrampackState& st = grampackState();
    std::unique_ptr<GrampackTool> tool(new (std::nothrow) GrampackTool);
    if (!tool) {
        toolLog(1, "Memory Allocation Error\n");
        return GP_NO_MEMORY;
    }
    toolSetName(kToolName);
    // Only the flags passed in decide the verbosity; those of the settings file are merged in
    // after parsing, further down.
    toolSetVerbosity((flags & toolFlagBit('q')) ? TOOL_QUIET_VERBOSITY : TOOL_DEFAULT_VERBOSITY);
    tool->banner();
    toolLog(5, "Validating %s settings...", kToolName);
    if (text == nullptr || length == 0) return GP_BAD_PARAMETERS;
    if (tool->defineKeys() != 0) {
        tool->usage();
        return GP_BAD_PARAMETERS;
    }
    std::unique_ptr<DefSettings> settings(new (std::nothrow) DefSettings(tool.get()));
    if (!settings) {
        toolLog(1, "Memory Allocation Error\n");
        return GP_NO_MEMORY;
    }
    if (path != nullptr && (!tool->setSettingsPath(path) || !settings->setPath(path))) return GP_NO_MEMORY;
    // The state borrows a pointer to a local object. From here on, failures go through rc instead
    // of returning early, so that the pointer is cleared before the settings are destroyed.
    st.settings = settings.get();
    int rc = settings->parseText(text, length, true, false);
    if (rc == 0) {
        tool->givenFlags = flags | settings->flags(GP_FLAG_MASK);
        // Result -1 is the missing-field case and gets its own message. Any nonzero result ends
        // the run before validate is called.
        const int names = settings->checkNames();
        if (names == -1) {
            if (path != nullptr)
                toolLog(1, "[%s] is missing required fields.", path);
            else
                toolLog(1, "DEF file is missing required fields.");
        }
        rc = names != 0 ? GP_BAD_PARAMETERS : tool->validate();
        // The string mode is 1 for /u and 0 otherwise, so /s and no flag at all build the same
        // way.
        if (rc == 0) rc = grampackBuild((tool->givenFlags & toolFlagBit('u')) ? 1 : 0);
    }
    st.settings = nullptr;
    return rc;
}

}  // namespace grammar
