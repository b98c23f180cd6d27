/*
 * Turns a command line or a settings file into the four strings a pool build needs, then hands
 * them to buildPool. PoolBuilderMain parses the arguments and picks one of two paths: a settings
 * file goes through parsing, name checks and validate, while plain arguments are checked directly.
 * Both paths fill the same fields of PoolBuilderTool and end in buildPool. The key and flag tables
 * from defineKeys must be in place before parsing starts, and the flags must be merged before the
 * character mode is worked out.
 */
#include "tools/pronpack/poolbuilder.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "toolkit/defsettings.h"
#include "toolkit/ralstring.h"
#include "toolkit/toolfiles.h"
#include "toolkit/toollog.h"

using tk::DefReader;
using tk::DefSettings;
using tk::DefStanza;
using tk::Tool;
using tk::toolFlagBit;

namespace pronpack {

namespace {

const char* const kRequired[] = {"inputfiles", "outputdir", "wrd_pst_file", "wrd_alphabet", "wrd_language"};
const char* const kOptional[] = {"default", "flags", "wrd_version"};

// The result depends on givenFlags at the moment of the call, so the settings file's flags must be
// merged in first. Without the u flag the pool is single-byte.
int poolMode(const Tool& tool) { return (tool.givenFlags & toolFlagBit('u')) ? RAL_MODE_UTF16 : RAL_MODE_SBCS; }

// The pbsp name should end in ".pbsp"; a warning only.
void checkPbspExtension(const std::string& name) {
    int dot = toolLastDot(name.c_str());
    // The comparison is case-sensitive and covers the text after the dot: "words.pbsp" passes
    // quietly, while "words.PBSP" draws the warning and the build still goes on.
    if (dot < 0)
        toolLog(3, "file name has no extension");
    else if (std::strcmp(name.c_str() + dot + 1, "pbsp") != 0)
        toolLog(3, "bad file name extension");
}

// The message goes through "%s", so a percent sign in it is not taken as a format directive. The
// return value lets callers log, show the usage and leave in one statement.
int failWithUsage(PoolBuilderTool& tool, const char* message) {
    toolLog(1, "%s", message);
    tool.usage();
    return POOL_EXIT_PARAMETERS;
}

// Settings from the command line: /p and /l values and two plain arguments.
int runPoolFromArgs(PoolBuilderTool& tool, DefSettings& args) {
    tool.banner();
    toolLog(5, "Validating %s settings...", toolGetName());
    // Values given with /p and /l live in the default stanza, whereas a plain argument becomes a
    // stanza of its own whose name is the argument text. Without a default stanza neither value
    // can have been given.
    const DefStanza* defaults = args.defaultStanza;  // made by the value flags
    if (defaults == nullptr) {
        toolLog(1, "No files specified");
        return POOL_EXIT_PARAMETERS;
    }
    const char* pst = defaults->lookup("/p");
    const char* language = defaults->lookup("/l");
    if (pst == nullptr || language == nullptr) {
        toolLog(1, "Parameters are incorrect\n");
        return POOL_EXIT_PARAMETERS;
    }
    std::vector<const char*> plain;
    // The list is walked in order, so position decides meaning: the first plain argument is the
    // pbsp file and the second the output name. The default stanza is told apart by its address,
    // not by its name, and must be left out or it would count as a file.
    for (const DefStanza* s = args.first; s != nullptr; s = s->next)
        if (s != args.defaultStanza) plain.push_back(s->name);
    if (plain.empty()) return failWithUsage(tool, "No input (pbsp) file specified");
    if (plain.size() == 1) return failWithUsage(tool, "No output name specified");
    if (plain.size() > 2) return failWithUsage(tool, "Parameters are incorrect\n");
    // The members are std::string, so these assignments copy the text and the tool no longer
    // depends on the parsed arguments.
    tool.pbspFile = plain[0];
    tool.outputName = plain[1];
    tool.pstFile = pst;
    tool.language = language;
    checkPbspExtension(tool.pbspFile);
    return buildPool(tool, poolMode(tool));
}

// Runs the settings-file path in a fixed order: read, parse, merge flags, check names, validate,
// build. A failure at one step returns before the next, so buildPool sees just settings that
// passed them.
int runPoolFromDef(PoolBuilderTool& tool, const char* path) {
    DefReader reader(&tool);
    int rc = reader.openFile(&tool, path);
    if (rc == 0) rc = reader.readAll();
    if (rc != 0) return rc;
    tool.banner();
    toolLog(5, "Validating %s settings...", toolGetName());
    DefSettings settings(&tool);
    rc = settings.setPath(path) ? settings.parseText(reader.text, tool.settingsTextLength, true, false)
                                : POOL_EXIT_NO_MEMORY;
    // The text is released whether or not parsing succeeded, which is why rc is tested afterwards.
    // Nulling the pointer keeps the reader from holding a dangling one.
    std::free(reader.text);
    reader.text = nullptr;
    if (rc != 0) return rc;
    // Flags from the file are added to those from the command line, so u in either place selects
    // UTF-16. Nothing here can switch off a flag already given.
    tool.givenFlags |= settings.flags(tool.allowedFlags);
    // Here -1 stands for a missing required key and gets its own message; other nonzero results
    // stop the run with the same exit code.
    int names = settings.checkNames();
    if (names == -1) toolLog(1, "[%s] is missing required fields.", path);
    if (names != 0) return POOL_EXIT_PARAMETERS;
    // The tool borrows the local settings object for the length of validate. The pointer is
    // cleared straight after, since the object dies when this function returns.
    tool.settings = &settings;
    rc = tool.validate();
    tool.settings = nullptr;
    return rc != 0 ? rc : buildPool(tool, poolMode(tool));
}

}  // namespace

// The counts 5 and 3 are the lengths of the two name tables and must change along with them. A
// nonzero result makes PoolBuilderMain give up before parsing.
int PoolBuilderTool::defineKeys() {
    allowedFlags = toolFlagBit('q') | toolFlagBit('s') | toolFlagBit('u');
    valueFlags = toolFlagBit('a') | toolFlagBit('l') | toolFlagBit('p');
    return setNameTables(kRequired, 5, kOptional, 3);
}

// Copies the values out of the default stanza into the tool's own strings, which buildPool uses
// after the settings pointer has been cleared. A missing stanza is treated like missing values,
// and the fields are left untouched unless all four are present.
int PoolBuilderTool::validate() {
    toolLog(5, "Using settings from [%s]", settings && settings->path ? settings->path : "");
    const DefStanza* defaults = settings ? settings->findStanza("default") : nullptr;
    const char* input = defaults ? defaults->lookup("inputfiles") : nullptr;
    const char* output = defaults ? defaults->lookup("outputdir") : nullptr;
    const char* pst = defaults ? defaults->lookup("wrd_pst_file") : nullptr;
    const char* language = defaults ? defaults->lookup("wrd_language") : nullptr;
    if (input == nullptr || output == nullptr || pst == nullptr || language == nullptr) {
        toolLog(1, "No files specified");
        return POOL_EXIT_PARAMETERS;
    }
    pbspFile = input;
    outputName = output;
    pstFile = pst;
    this->language = language;
    return 0;
}

void PoolBuilderTool::usage() {
    static const char* const kLines[] = {
        "usage:",
        "   pronpack [/q] /a alphabet /l language /p pst_file pbsp_file outputname",
        "   pronpack [/q] def-file",
        "   pronpack /?\n",
        "where:",
        "   /q         = quiet mode, print only errors",
        "   alphabet   = name of alphabet e.g. \"r\" ",
        "   language   = name of language e.g. \"En_US\" ",
        "   pst_file   = name of pst_file e.g. \"En_US.pst\" ",
        "   pbsp_file  = name of pbsp e.g. \"mywords.pbsp\" ",
        "   outputname = directory to write output files\n",
    };
    for (const char* line : kLines) toolLog(6, "%s", line);
}

void PoolBuilderTool::banner() {
    toolLog(5, "%s", "");
    toolLog(5, "Pronunciation Pool Builder - Builds custom pronunciation pool files");
}

int PoolBuilderMain(int argc, const char* const* argv) {
    toolSetName("PRONPACK");
    toolSetVerbosity(TOOL_DEFAULT_VERBOSITY);
    if (!toolCheckOsVersion()) {
        toolLog(1, "Must run PRONPACK on NT V4.0 or greater.");
        return POOL_EXIT_OLD_SYSTEM;
    }
    auto* tool = new (std::nothrow) PoolBuilderTool;
    if (tool == nullptr || tool->defineKeys() != 0) {
        delete tool;
        toolLog(1, "Memory Could Not Be Allocated.\n");
        return POOL_EXIT_NO_MEMORY;
    }
    int rc;
    const char* first = argc > 1 ? argv[1] : nullptr;
    // Just the first two characters are compared, so "/?" and "-?" both ask for help. Help and an
    // empty command line return the parameter exit code, not success.
    if (first == nullptr || ((first[0] == '/' || first[0] == '-') && first[1] == '?')) {
        tool->banner();
        tool->usage();
        rc = POOL_EXIT_PARAMETERS;
    } else {
        // The reader is built on the tool, so its block has to end before the tool is deleted
        // below. It also owns the path string that runPoolFromDef receives.
        DefReader commandLine(tool);
        rc = commandLine.settings->parseArgs(argc, argv);
        if (rc == POOL_EXIT_NO_MEMORY) {
            toolLog(1, "Memory Could Not Be Allocated.\n");
        } else if (rc != 0) {
            tool->banner();
            toolLog(1, "Parameters are incorrect\n");
            tool->usage();
            rc = POOL_EXIT_PARAMETERS;
        } else if (commandLine.settings->path != nullptr) {
            rc = runPoolFromDef(*tool, commandLine.settings->path);
        } else {
            rc = runPoolFromArgs(*tool, *commandLine.settings);
        }
    }
    if (rc == 0) toolLog(5, "Success.\n");
    delete tool;
    return rc;
}

}  // namespace pronpack
