/*
 * Works out which WAV files to convert and where to put the results, then runs convertWav on them
 * one by one. PcmBuilderMain parses the arguments into a PcmArgs and takes one of two paths: a
 * .def name leads to a settings file, otherwise the plain arguments give the file list and
 * directory. Both paths fill inputs and outputDir in the shared PcmBuilderTool and finish in
 * convertAll. Flags gather in givenFlags from the command line and the settings file, and
 * convertWav reads them there.
 */
#include "tools/sndpak/pcmbuilder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "toolkit/defsettings.h"
#include "toolkit/ralstring.h"
#include "toolkit/toolfiles.h"
#include "toolkit/toollog.h"

using tk::DefReader;
using tk::DefSettings;
using tk::DefStanza;
using tk::toolFlagBit;

namespace sndpak {

namespace {

const char* const kRequired[] = {"inputfiles"};
const char* const kOptional[] = {"default", "flags", "outputdir"};

// A flag is exactly two characters: "/q" matches, while "/" and "/qa" do not and are handled as
// other arguments. Testing arg[1] first keeps arg[2] from being read past the end of a
// one-character string.
bool isFlagArg(const char* arg) { return (arg[0] == '/' || arg[0] == '-') && arg[1] != 0 && arg[2] == 0; }

bool isSettingsName(const std::string& arg) {
    // Five characters means at least one before the extension, so "job.DEF" is a settings file and
    // a bare ".def" is not.
    return arg.size() >= 5 && ralStrICmp(RAL_MODE_SBCS, arg.c_str() + arg.size() - 4, ".def") == 0;
}

// The given output directory must exist and be a directory; 0 or 5.
int checkOutputDir(const std::string& dir) {
    struct stat info {};
    // stat follows symbolic links, so a link to a directory is accepted.
    if (stat(dir.c_str(), &info) != 0) {
        toolLog(1, "outputdir [%s] does not exist\n", dir.c_str());
        return PCM_EXIT_PARAMETERS;
    }
    if (!S_ISDIR(info.st_mode)) {
        toolLog(1, "outputdir [%s] is a file, not a directory\n", dir.c_str());
        return PCM_EXIT_PARAMETERS;
    }
    return 0;
}

// Stops at the first file that fails and returns its code; records of files converted earlier stay
// on disk.
int convertAll(const PcmBuilderTool& tool) {
    for (const std::string& input : tool.inputs) {
        int rc = convertWav(tool, input);
        if (rc != 0) return rc;
    }
    return 0;
}

int runPcmFromArgs(PcmBuilderTool& tool, const PcmArgs& args) {
    tool.banner();
    if (args.plain.empty()) {
        toolLog(1, "No files specified");
        return PCM_EXIT_PARAMETERS;
    }
    if (args.plain.size() > 2) {
        tool.usage();
        return PCM_EXIT_PARAMETERS;
    }
    toolLog(5, "Validating %s settings...", toolGetName());
    // The first plain argument holds the whole input list joined with plus signs; the second, if
    // present, is the output directory.
    tool.inputs = pcmSplitList(args.plain[0]);
    tool.outputDir = args.plain.size() > 1 ? args.plain[1] : ".";
    if (pcmCheckFileList(tool.inputs, true) != 0) return PCM_EXIT_PARAMETERS;
    return convertAll(tool);
}

// Reads, parses and checks the settings file, and converts only after validate has filled the
// tool. A failing step returns its code before a WAV file is opened.
int runPcmFromDef(PcmBuilderTool& tool, const std::string& path) {
    DefReader reader(&tool);
    int rc = reader.openFile(&tool, path.c_str());
    if (rc == 0) rc = reader.readAll();
    if (rc != 0) return rc;
    tool.banner();
    DefSettings settings(&tool);
    rc = settings.setPath(path.c_str()) ? settings.parseText(reader.text, tool.settingsTextLength, true, false)
                                        : PCM_EXIT_NO_MEMORY;
    // Freed before rc is tested so that a parse error releases the text too. The pointer is nulled
    // so that the reader does not keep a stale address.
    std::free(reader.text);
    reader.text = nullptr;
    if (rc != 0) return rc;
    // Adds to the command-line flags instead of replacing them, so a flag given in either place
    // reaches convertWav.
    tool.givenFlags |= settings.flags(tool.allowedFlags);
    toolLog(5, "Validating %s settings...", toolGetName());
    int names = settings.checkNames();
    if (names == -1) {
        toolLog(1, "error in .def file [%s], required \"inputfiles\" not found.\n", path.c_str());
        return PCM_EXIT_PARAMETERS;
    }
    if (names != 0) {
        toolLog(0, "%s_ERR: [5] Syntax error, check parameters and retry.", toolGetName());
        return PCM_EXIT_PARAMETERS;
    }
    // The settings object is local, so the tool may point at it only while validate runs. The
    // inputs and directory are copied into the tool's strings before that.
    tool.settings = &settings;
    rc = tool.validate();
    tool.settings = nullptr;
    return rc != 0 ? rc : convertAll(tool);
}

// The input list from the key inputfiles, else from the items of the
// stanza "inputfiles".
std::vector<std::string> pcmFileListFromDef(DefSettings& settings) {
    const DefStanza* defaults = settings.findStanza("default");
    const char* list = defaults ? defaults->lookup("inputfiles") : nullptr;
    // The key wins over the stanza: once it is present, the stanza's items are not looked at. A
    // list from the key has at least one element, even for an empty value.
    if (list != nullptr) return pcmSplitList(list);
    std::vector<std::string> names;
    DefStanza* stanza = settings.findStanza("inputfiles");
    if (stanza == nullptr) return names;
    // The stanza keeps its own read position, so it is reset to start the walk from the beginning.
    stanza->itemCursor = nullptr;
    for (const char* item = stanza->nextItem(true); item != nullptr; item = stanza->nextItem(true))
        names.emplace_back(item);
    return names;
}

}  // namespace

// Splits at plus signs and keeps empty pieces: "a.wav+b.wav" gives two names, "a.wav++b.wav" gives
// three with an empty one in the middle, and an empty list gives one empty name. The last piece
// runs to the end of the text.
std::vector<std::string> pcmSplitList(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t plus = list.find('+', start);
        out.push_back(list.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (plus == std::string::npos) return out;
        start = plus + 1;
    }
}

// Requires an extension on every name and, on request, the same one throughout. An empty list
// passes, so callers test for that themselves.
int pcmCheckFileList(const std::vector<std::string>& names, bool compareExtensions) {
    std::string first;
    for (size_t i = 0; i < names.size(); ++i) {
        int dot = toolLastDot(names[i].c_str());
        if (dot < 0) {
            toolLog(1, "file name has no extension [%s]", names[i].c_str());
            return PCM_EXIT_PARAMETERS;
        }
        std::string extension = names[i].substr(static_cast<size_t>(dot) + 1);
        // The reference is cut to three characters but the extensions compared with it are not,
        // and case counts. "a.wav" with "b.WAV" fails, and so does "a.wave" alone, since "wave"
        // differs from "wav".
        if (i == 0) first = extension.substr(0, 3);
        if (compareExtensions && extension != first) return PCM_EXIT_PARAMETERS;
    }
    return 0;
}

PcmArgs pcmParseArgs(PcmBuilderTool& tool, int argc, const char* const* argv) {
    PcmArgs args;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Null entries are skipped, as the tests below read through the pointer.
        if (arg == nullptr) continue;
        if (isFlagArg(arg)) {
            // Setting bit 0x20 folds ASCII capitals to lower case, so "/Q" works like "/q". Other
            // characters may change as well, hence the range test that follows.
            char letter = static_cast<char>(arg[1] | 0x20);
            uint32_t bit = toolFlagBit(letter);
            if (letter < 'a' || letter > 'z' || !(tool.allowedFlags & bit)) {
                // Parsing ends at the first unknown flag, and the caller then ignores the rest of
                // the result.
                args.bad = true;
                return args;
            }
            tool.givenFlags |= bit;
            // Takes effect at once, so it already governs messages about later arguments.
            if (letter == 'q') toolSetVerbosity(TOOL_QUIET_VERBOSITY);
            continue;
        }
        if (ralStrNICmp(RAL_MODE_SBCS, arg, "/name:", 6) == 0) continue;  // an output name, not used
        std::string plain = arg;
        if (plain.size() > PCM_ARG_MAX) {
            toolLog(3, "Argument %s too large", arg);
            // The cut comes before the .def test, so a name that is too long is judged by what
            // remains of it.
            plain.resize(PCM_ARG_MAX);
        }
        // The first .def name is remembered and later ones do not replace it. It joins the plain
        // list too, but PcmBuilderMain prefers the settings path and then leaves that list unused.
        if (args.settingsPath.empty() && isSettingsName(plain)) args.settingsPath = plain;
        args.plain.push_back(plain);
    }
    return args;
}

int PcmBuilderTool::defineKeys() {
    allowedFlags = toolFlagBit('q') | toolFlagBit('a');
    valueFlags = 0;
    // The counts 1 and 3 must match the lengths of the two name tables above.
    return setNameTables(kRequired, 1, kOptional, 3);
}

// Fills inputs and outputDir from the settings and returns 0 or the parameter exit code. The
// settings pointer must be set by the caller beforehand.
int PcmBuilderTool::validate() {
    toolLog(5, "Using settings from [%s]", settings && settings->path ? settings->path : "");
    if (settings == nullptr) return PCM_EXIT_PARAMETERS;
    inputs = pcmFileListFromDef(*settings);
    if (inputs.empty()) {
        toolLog(1, "No files specified");
        return PCM_EXIT_PARAMETERS;
    }
    // Passing false means extensions must exist but may differ, unlike the command-line path,
    // which requires them to agree.
    if (pcmCheckFileList(inputs, false) != 0) {
        toolLog(1, "bad file name extension");
        return PCM_EXIT_PARAMETERS;
    }
    const DefStanza* defaults = settings->findStanza("default");
    const char* dir = defaults ? defaults->lookup("outputdir") : nullptr;
    // The default stanza has priority, and the inputfiles stanza is the fallback. If neither names
    // a directory, outputDir stays empty, no directory check is made, and pcmOutputName returns a
    // bare file name, so output lands in the current directory.
    if (dir == nullptr) {
        const DefStanza* stanza = settings->findStanza("inputfiles");
        dir = stanza ? stanza->lookup("outputdir") : nullptr;
    }
    outputDir = dir ? dir : "";
    return dir ? checkOutputDir(outputDir) : 0;
}

void PcmBuilderTool::usage() {
    static const char* const kLines[] = {
        "\nusage: sndpak [/q] inputfiles [outputdir]",
        "       sndpak deffile\n",
        "where:",
        "   /q         = quiet mode, print only errors",
        "   inputfiles = one or more wav files as: file1.wav[+file2.wav+...filen.wav]",
        "                (.wav files must be 11,16,22,44K samples/sec, 16 bit, mono)",
        "   outputdir  = directory to write output files",
        "   deffile    = a configuration file containing command line args\n",
    };
    for (const char* line : kLines) toolLog(6, "%s", line);
}

void PcmBuilderTool::banner() {
    toolLog(5, "%s", "");
    toolLog(5, "PCM ROM Record Builder - Converts .WAV files to Talvanta Embedded PCM format");
}

int PcmBuilderMain(int argc, const char* const* argv) {
    toolSetName("SNDPAK");
    toolSetVerbosity(TOOL_DEFAULT_VERBOSITY);
    if (!toolCheckOsVersion()) {
        toolLog(6, "SNDPAK_ERR: [13] Must run SNDPAK on NT V4.0.");
        return PCM_EXIT_OLD_SYSTEM;
    }
    auto* tool = new (std::nothrow) PcmBuilderTool;
    if (tool == nullptr || tool->defineKeys() != 0) {
        delete tool;
        toolLog(1, "Memory Could Not Be Allocated.\n");
        return PCM_EXIT_NO_MEMORY;
    }
    int rc;
    const char* first = argc > 1 ? argv[1] : nullptr;
    PcmArgs args;
    // Help is handled before parsing because "?" is not a known flag and would be reported as a
    // bad parameter. It returns success, as does an empty command line.
    if (first == nullptr || ((first[0] == '/' || first[0] == '-') && first[1] == '?')) {
        tool->banner();
        tool->usage();
        delete tool;
        return PCM_EXIT_OK;
    }
    args = pcmParseArgs(*tool, argc, argv);
    if (args.bad) {
        tool->banner();
        toolLog(1, "Parameters are incorrect\n");
        tool->usage();
        rc = PCM_EXIT_PARAMETERS;
    } else if (!args.settingsPath.empty()) {
        rc = runPcmFromDef(*tool, args.settingsPath);
    } else {
        rc = runPcmFromArgs(*tool, args);
    }
    if (rc == 0) toolLog(5, "Success.\n");
    delete tool;
    return rc;
}

}  // namespace sndpak
