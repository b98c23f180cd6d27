// Reading the pbsp file into a pool and writing the pool files.
#include <cctype>
#include <cstdio>

#include "toolkit/ralstring.h"
#include "toolkit/toollog.h"
#include "tools/pronpack/pbsp.h"
#include "tools/pronpack/phoneset.h"
#include "tools/pronpack/poolbuilder.h"
#include "tools/pronpack/pronpool.h"

namespace pronpack {

namespace {

// What addLine and readPbsp need to know of the input. It holds references, so it must not outlive
// the phone set and the name; buildPool makes it just for the readPbsp call.
struct PbspSource {
    int mode;
    const PhoneSet& phones;
    const std::string& name;
};

// Phone names to numbers; false for a name not in the set (a name with a
// character beyond one byte never matches).
bool translatePhones(const PbspLine& line, const PhoneSet& phones, std::vector<uint8_t>& out) {
    out.clear();
    for (const std::u16string& unitName : line.phones) {
        std::string name;
        for (char16_t c : unitName) {
            // Without this check the cast would drop the high byte: U+0141 would become 0x41 and
            // match a phone named A.
            if (c > 0xFF) return false;
            name += static_cast<char>(c);
        }
        int number = phones.find(name);
        if (number <= 0 || number > PHONE_NUMBER_MAX) return false;
        out.push_back(static_cast<uint8_t>(number));
    }
    return true;
}

// One pbsp line into the pool; 0 or the exit code.
int addLine(const PbspSource& src, const PbspLine& line, int lineNo, PronPool& pool) {
    switch (line.kind) {
    case PbspKind::Skip: return 0;
    case PbspKind::UnbalancedQuotes:
        toolLog(1, "unbalanced quotes in %s\n", pbspDisplay(src.mode, line.text).c_str());
        return POOL_EXIT_PARAMETERS;
    case PbspKind::Syntax:
        toolLog(0, "\n%s_ERR:  syntax error in pbsp, line %d:\n[%s]\n", toolGetName(), lineNo,
                pbspDisplay(src.mode, line.text).c_str());
        return POOL_EXIT_SYNTAX;
    case PbspKind::Entry: break;
    }
    std::vector<uint8_t> baseform;
    if (!translatePhones(line, src.phones, baseform)) {
        toolLog(0, "\n%s_ERR:  translating phone string '%s'\n\n", toolGetName(),
                pbspDisplay(src.mode, line.phoneString).c_str());
        return POOL_EXIT_PARAMETERS;
    }
    // A quoted spelling may be empty, as in '' K, so the Entry kind does not rule this out. A
    // spelling that begins with | is refused with the same message.
    if (line.spelling.empty() || line.spelling[0] == u'|') {
        toolLog(1, "Empty spelling on line [%d] of input file [%s]", lineNo, src.name.c_str());
        return POOL_EXIT_OPEN;
    }
    // Phone number 1 at the front is not stored: {1, 7, 9} goes into the pool as {7, 9}, and {1}
    // alone is refused as empty. Only one is removed, so {1, 1} becomes {1}. baseform has at least
    // one element, since parsePbspLine gives Entry only when it found a phone and translatePhones
    // adds one number for each.
    if (baseform.size() == 1 && baseform[0] == 1) {
        toolLog(1, "Empty phoneme string on line [%d] of input file [%s]", lineNo, src.name.c_str());
        return POOL_EXIT_OPEN;
    }
    if (baseform[0] == 1) baseform.erase(baseform.begin());
    // Measured after a leading 1 is gone, so that phone does not use up room.
    if (baseform.size() > POOL_BASEFORM_MAX) {
        toolLog(1, "Phone string on line [%d] of input file [%s] has more than %d phones", lineNo, src.name.c_str(),
                static_cast<int>(POOL_BASEFORM_MAX));
        return POOL_EXIT_SYNTAX;
    }
    if (!pool.add(line.spelling, baseform)) {
        toolLog(1, "Could not allocate memory for pool entry\n");
        return POOL_EXIT_PARAMETERS;
    }
    return 0;
}

// Feeds the file to the pool; the first line that fails ends the run. lineNo counts skipped lines
// too, so messages give the line's place in the file. A return of 0 means only that reading
// stopped without a bad line; the caller must still check ferror.
int readPbsp(const PbspSource& src, FILE* file, PronPool& pool) {
    std::u16string text;
    for (int lineNo = 1;; ++lineNo) {
        PbspRead got = readPbspLine(src.mode, file, text);
        if (got == PbspRead::End) return 0;
        if (got == PbspRead::TooLong) {
            toolLog(0, "\n%s_ERR:  syntax error in pbsp, line %d:\n[%s]\n", toolGetName(), lineNo,
                    pbspDisplay(src.mode, text).c_str());
            toolLog(1, "The line is longer than %d characters", static_cast<int>(PBSP_LINE_MAX));
            return POOL_EXIT_SYNTAX;
        }
        int rc = addLine(src, parsePbspLine(src.mode, text), lineNo, pool);
        if (rc != 0) return rc;
    }
}

// Phone set and language; 0 or the exit code.
int loadInputs(PoolBuilderTool& tool, PhoneSet& phones) {
    toolLog(5, "Using 'pstan' file:\n[%s]", tool.pstFile.c_str());
    int loaded = loadPhoneSet(&tool, tool.pstFile.c_str(), phones);
    // These two have been logged in detail by loadPhoneSet. Other failures, including a malformed
    // or missing stanza, share the message below.
    if (loaded == PHONESET_TOO_MANY || loaded == PHONESET_DUPLICATE) return POOL_EXIT_SYNTAX;
    if (loaded != PHONESET_OK) {
        toolLog(5, "*** error. Cannot open file %s for Phones\n", tool.pstFile.c_str());
        return POOL_EXIT_OPEN;
    }
    if (tool.language.empty()) {
        toolLog(1, "Language is not specified");
        return POOL_EXIT_PARAMETERS;
    }
    // Only the first letter of the language is used, in lower case. The cast matters because
    // tolower is undefined for negative values other than EOF, which a plain char can hold.
    if (ralCodePageForLanguage(std::tolower(static_cast<unsigned char>(tool.language[0]))) != 0) {
        toolLog(1, "The proper codepage is not installed for language %s", tool.language.c_str());
        return POOL_EXIT_PARAMETERS;
    }
    return 0;
}

}  // namespace

// Everything is read and checked in memory before the output is opened. The pbsp file is closed in
// one place for success and failure, so a step before that must set rc rather than return.
int buildPool(PoolBuilderTool& tool, int mode) {
    toolLog(5, "Opening input file:\n[%s]", tool.pbspFile.c_str());
    FILE* pbsp = std::fopen(tool.pbspFile.c_str(), "rb");
    if (pbsp == nullptr) {
        toolLog(1, "could not open pbsp file %s\n", tool.pbspFile.c_str());
        return POOL_EXIT_OPEN;
    }
    PhoneSet phones;
    int rc = loadInputs(tool, phones);
    PronPool pool(mode);
    if (rc == 0) {
        toolLog(5, "Pool version: [%s]", "0");
        rc = readPbsp(PbspSource{mode, phones, tool.pbspFile}, pbsp, pool);
        // A read that fails (a folder, an I/O error) looks like the end of
        // the file: the pool would lose the rest of it.
        if (rc == 0 && std::ferror(pbsp)) {
            toolLog(1, "could not read pbsp file %s\n", tool.pbspFile.c_str());
            rc = POOL_EXIT_OPEN;
        }
    }
    std::fclose(pbsp);
    if (rc != 0) return rc;
    // Created only now, so that a failed run leaves an existing pool alone.
    toolLog(5, "Creating output file:\n[%s]", tool.outputName.c_str());
    // Opening with wb empties an existing pool, so a write that fails later cannot bring it back.
    FILE* out = std::fopen(tool.outputName.c_str(), "wb");
    if (out == nullptr) {
        toolLog(1, "could not open output file %s\n", tool.outputName.c_str());
        return POOL_EXIT_OPEN;
    }
    pool.layout();
    pool.sort();
    pool.reorder();
    if (writePoolFiles(pool, out, tool.outputName) != 0) return POOL_EXIT_WRITE;
    toolLog(5, "Pronunciations created for %d spellings.", static_cast<int>(pool.size()));
    return 0;
}

}  // namespace pronpack
