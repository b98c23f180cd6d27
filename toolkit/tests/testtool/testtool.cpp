// A small console tool on the framework, run as a process by the tests:
// takes flags and a settings file, reads, parses and checks it, and lists
// what it found.
#include <cctype>
#include <cstdlib>

#include "platform/kernel.h"
#include "toolkit/defsettings.h"
#include "toolkit/ralstring.h"
#include "toolkit/tool.h"
#include "toolkit/toolfiles.h"
#include "toolkit/toollog.h"

using tk::DefEntry;
using tk::DefItem;
using tk::DefReader;
using tk::DefSettings;
using tk::DefStanza;
using tk::Tool;
using tk::toolFlagBit;

namespace {

// Takes one settings file through the framework and turns the outcome into the exit code. main
// sets up the log, checks the system, defines the keys and parses the arguments; applyCommandLine
// then selects the code page, and run reads and parses the file. checkSettings merges the flags
// and checks the names before validate lists the stanzas. After the arguments are parsed, a step
// runs only while the code is 0, so the first failure decides the exit code.
const char* const kRequired[] = {"default", "inputfiles"};
const char* const kOptional[] = {"flags", "outputdir", "description", "extra"};

class TestTool : public Tool {
public:
    // Not owned: run points it at a local object before calling validate, so it must not be used
    // after run returns.
    DefSettings* settings = nullptr;

    int defineKeys() override {
        // These flags stand alone and end up as bits in givenFlags; those in valueFlags take the
        // next argument as their value.
        allowedFlags = toolFlagBit('q') | toolFlagBit('u') | toolFlagBit('s');
        valueFlags = toolFlagBit('p') | toolFlagBit('l');
        // The counts must follow the lengths of the two arrays.
        return setNameTables(kRequired, 2, kOptional, 4);
    }

    int validate() override {
        toolLog(5, "flags [%08X]", givenFlags);
        for (const DefStanza* s = settings->first; s != nullptr; s = s->next) {
            toolLog(5, "stanza [%s] line [%d]", s->name, s->line);
            for (const DefEntry* e = s->firstEntry; e != nullptr; e = e->next)
                toolLog(5, "  entry [%s]=[%s] line [%d]", e->key, e->value, e->line);
            for (const DefItem* i = s->firstItem; i != nullptr; i = i->next)
                toolLog(5, "  item [%s] line [%d]", i->text, i->line);
        }
        if (givenFlags & toolFlagBit('u')) toolPrint(1, u"unicode [%s] [%5d]\n", u"\u00e9\u65e5", 42);
        return 0;
    }

    void usage() override { toolLog(5, "USAGE: TESTTOOL [/q] [/u] [/p value] [/l language] file.def"); }
    void banner() override { toolLog(5, "\nTest Tool"); }
};

// Value flags from the command line: the language selects the code page.
int applyCommandLine(const DefSettings& cmd) {
    const DefStanza* d = cmd.defaultStanza;
    if (d == nullptr) return 0;
    for (const DefEntry* e = d->firstEntry; e != nullptr; e = e->next) toolLog(5, "arg [%s]=[%s]", e->key, e->value);
    const char* language = d->lookup("/l");
    // Only the first letter counts, so ja selects by j. It is lowered because the page lookup
    // knows lower case letters, and the cast keeps a negative char away from tolower.
    if (language != nullptr && ralCodePageForLanguage(std::tolower(static_cast<unsigned char>(language[0]))) != 0) {
        toolLog(1, "The proper codepage is not installed for language %s", language);
        return 5;
    }
    return 0;
}

int checkSettings(TestTool& tool, DefSettings& settings) {
    // Flags in the file add to those of the command line. They are read before the name check, so
    // a q in the file already quiets the run.
    tool.givenFlags |= settings.flags(tool.allowedFlags);
    int rc = settings.checkNames();
    if (rc == -1) {
        toolLog(1, "[%s] is missing required fields.", settings.path ? settings.path : "");
        return 5;
    }
    // A result of 1 has printed its own message, so only the exit code is set here.
    return rc == 0 ? 0 : 5;
}

int run(TestTool& tool, DefReader& cmd) {
    DefReader file(&tool);
    int rc = file.openFile(&tool, cmd.settings->path);
    if (rc == 0) rc = file.readAll();
    if (rc != 0) return rc;
    DefSettings settings(&tool);
    tool.settings = &settings;
    if (!settings.setPath(cmd.settings->path)) rc = 16;
    if (rc == 0) rc = settings.parseText(file.text, tool.settingsTextLength, true, false);
    // Released whether or not the parse succeeded; the steps below work on the parsed settings
    // alone.
    std::free(file.text);
    if (rc == 0) rc = checkSettings(tool, settings);
    if (rc == 0) rc = tool.validate();
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    toolSetName("TESTTOOL");
    toolSetVerbosity(TOOL_DEFAULT_VERBOSITY);
    // Must come before the version check, which it makes fail as on an old system.
    if (std::getenv("TESTTOOL_OLD_SYSTEM") != nullptr) pkTestSetOldSystem(true);
    if (!toolCheckOsVersion()) {
        toolLog(1, "Must run TESTTOOL on NT V4.0 or greater.");
        return 13;
    }
    TestTool tool;
    // The flag masks and name tables have to be in place before the arguments are parsed.
    if (tool.defineKeys() != 0) return 16;
    DefReader cmd(&tool);
    int rc = cmd.settings->parseArgs(argc, argv);
    if (rc != 0) {
        tool.banner();
        toolLog(1, "Parameters Incorrect\n");
        tool.usage();
        return rc;
    }
    rc = applyCommandLine(*cmd.settings);
    if (rc == 0) rc = run(tool, cmd);
    if (rc == 0) toolLog(5, "Success.\n");
    return rc;
}
