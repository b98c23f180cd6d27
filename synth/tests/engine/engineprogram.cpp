/*
 * Builds instances of a small rule program and supplies the entry points that run on them. An
 * instance is allocated zeroed and wired to static stream and file-name tables. init_entry then
 * opens its files and registers the parameter tracks, which the text entries later fill. Both text
 * entries read wordsin line by line, turning symbols into phone reports and a listing on sprout,
 * and synthesize one stretch of sound for the whole input after the last line. Process-wide atomic
 * switches make chosen steps fail on demand.
 */
#include "synth/tests/engine/engineprogram.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "synth/engineexternals.h"
#include "synth/klatt/audiocontext.h"
#include "synth/klatt/synthdriver.h"
#include "synth/runtime/logicalfile.h"
#include "synth/runtime/plxstate.h"
#include "synth/runtime/rules.h"
#include "synth/synthexternals.h"
#include "synth/tests/voicedtracks.h"
#include "synth/textbuffer.h"
#include "synth/userdict.h"

using namespace plx;
using namespace synth;
using namespace klatt;

namespace synth::engprog {

const char* const kInpNames[] = {"GAP", "a", "k", "i", "u", "y", ".", " ", "|"};
const int kInpNameCount = 9;
const char* const kPhoneNames[] = {"GAP", "a", "ky", "#", "\xA4", "longer"};
const int kPhoneNameCount = 6;

namespace {

void* fieldAt0(void* record) { return record; }
void set1At0(void* record, const void* value) { std::memcpy(record, value, 1); }
void set2At0(void* record, const void* value) { std::memcpy(record, value, 2); }

const FieldDesc kShortKey[] = {{"name", "%d", nullptr, 0, PLX_TAG_SHORT, 1}};
// The literal 9 repeats kInpNameCount, and the 6 below repeats kPhoneNameCount; a name added to
// either table needs both numbers changed.
const FieldDesc kInpKey[] = {{"name", nullptr, kInpNames, 9, PLX_TAG_SYMBOL, 1}};
const FieldDesc kPhoneKey[] = {{"name", nullptr, kPhoneNames, 6, PLX_TAG_SYMBOL, 1}};
const FieldGetter kGetters[] = {fieldAt0};
const FieldSetter kShortSetters[] = {set2At0};
const FieldSetter kSymbolSetters[] = {set1At0};
const unsigned char kZeroRecord[4] = {};

// Entries are indexed by engprog::Stream, so their order has to follow the enum. Instances share
// this one table, since newProgramInstance stores a pointer to it.
StreamDesc gSchema[kStreamCount] = {
    {"char_count", kShortKey, kGetters, kShortSetters, nullptr, kZeroRecord, nullptr, 0, 1, 2, 0, 0, 0, '\'', '\'', 0},
    {"inp", kInpKey, kGetters, kSymbolSetters, nullptr, kZeroRecord, nullptr, 0, 1, 2, 0, 0, 1, '|', '|', 0},
    {"phone", kPhoneKey, kGetters, kSymbolSetters, nullptr, kZeroRecord, nullptr, 0, 1, 2, 0, 0, 1, '\'', '\'', 0},
    {"Ms", kShortKey, kGetters, kShortSetters, nullptr, kZeroRecord, nullptr, 0, 1, 2, 0, 0, 0, '\'', '\'', 1},
};

// Both tables must keep twelve names, the count newProgramInstance stores. The second one renames
// a slot instead of dropping it, so the files after it keep their indices.
const char* const kLfileNames[] = {"pgmin",   "pgmout",  "cmdin",  "cmdout",    "prompt",   "prmout",
                                   "wordsin", "cmdfile", "sprout", "consprout", "execfile", "errorout"};
// The same table without "consprout", for start-ups whose engine files fail.
const char* const kLfileNamesMissing[] = {"pgmin",   "pgmout",  "cmdin",  "cmdout", "prompt",   "prmout",
                                          "wordsin", "cmdfile", "sprout", "spare",  "execfile", "errorout"};

struct EngineProgram {
    // This has to stay the first member: program() casts a ProgramInstance pointer back to the
    // enclosing struct, and freeProgramInstance hands the same pointer to free.
    ProgramInstance instance;
    uint8_t selected[kStreamCount];
    uint8_t positions[kStreamCount];
    uint8_t crossing[kStreamCount + 1];
    int initRuns;
    int clearPendingRuns;
};

// The switches act on the whole process and keep their value until a setter changes it, except
// gFailNew, which counts itself down.
std::atomic<int> gFailNew{0};
std::atomic<bool> gFailInit{false};
std::atomic<bool> gExhaustMemory{false};
std::atomic<bool> gMissingFile{false};

EngineProgram* program(ProgramInstance* pi) { return reinterpret_cast<EngineProgram*>(pi); }

TypedSlot shortSlot(int16_t value) {
    TypedSlot slot{};
    slot.tag = PLX_TAG_SHORT;
    slot.field = -1;
    slot.value.i16 = value;
    return slot;
}

// Comparing first characters is enough because the names after "GAP" are single characters.
// Starting at 1 keeps a capital G from matching "GAP". So 'k' gives 2 and an unlisted 'x' gives
// -1.
int symbolCode(char c) {
    for (int i = 1; i < kInpNameCount; ++i) {
        if (kInpNames[i][0] == c) return i;
    }
    return -1;
}

// Voiced values on every track over [from, to].
bool fillTracks(AudioContext& audio, int32_t from, int32_t to) {
    for (int i = 0; i < audio.tracks.count; ++i) {
        if (trackAddSpan(audio.tracks, i, voicedTrackValue(kParamTrackNames[i]), from, to) != 0) return false;
    }
    return true;
}

// One line of input: its symbols listed on sprout and reported as phones.
bool processLine(ProgramInstance* pi, const char* line, int* symbols) {
    std::string listing;
    for (const char* p = line; *p != '\0'; ++p) {
        const int code = symbolCode(*p);
        // A space has a code of its own (7) but is skipped like an unknown character, so neither
        // reaches the listing, the phone reports or the count.
        if (code < 0 || *p == ' ') continue;
        listing.push_back(*p);
        // A record slot carries its record's bytes in the same buffer, so it is built in zeroed
        // raw storage aligned for TypedSlot.
        alignas(TypedSlot) unsigned char storage[plxRecordSlotSize(2)] = {};
        auto* phone = reinterpret_cast<TypedSlot*>(storage);
        phone->tag = kInp;
        phone->field = -1;
        plxSlotRecord(phone)[0] = static_cast<unsigned char>(code);
        TypedSlot a = shortSlot(10), b = shortSlot(1000);
        if (reportPhone(pi, phone, &a, &b) != 0) return false;
        ++*symbols;
    }
    listing.push_back('\n');
    // The count belongs to processInput and runs on across lines: "ka." followed by "ki" reports 3
    // and then 5.
    TypedSlot position = shortSlot(static_cast<int16_t>(*symbols));
    hostReportPosition(pi, &position);
    // This looks at the raw line, so several periods still give a single set of reports.
    if (std::strchr(line, '.') != nullptr) {
        // A sentence end: the index passed, a setting, and the voice's values
        // listed after the line.
        hostReportIndex(pi);
        TypedSlot code = shortSlot(5), value = shortSlot(static_cast<int16_t>(*symbols));
        hostReportSetting(pi, &code, &value);
        TypedSlot voice = shortSlot(1), v[5] = {shortSlot(0), shortSlot(0), shortSlot(0), shortSlot(0), shortSlot(0)};
        hostQueryVoice(pi, &voice, &v[0], &v[1], &v[2], &v[3], &v[4]);
        // Each value is followed by a space, and the last space is then turned into the newline
        // that ends this second listing line.
        for (const TypedSlot& slot : v) listing += std::to_string(slot.value.i16) + " ";
        listing.back() = '\n';
    }
    // Here 0 means failure, the reverse of reportPhone above.
    if (lfWrite(pi, lfFind(pi, "sprout"), listing.c_str(), 1) == 0) return false;
    hostNotify(pi);
    return true;
}

bool speak(ProgramInstance* pi, int symbols) {
    if (symbols == 0) return true;
    AudioContext& audio = *pi->audio;
    // Each utterance starts again at time 0, so what the previous one left on the tracks has to go
    // first.
    trackClearAll(audio.tracks);
    const int32_t end = 10 * symbols;
    if (!fillTracks(audio, 0, end)) return false;
    SynthRequest request;
    request.start = 0;
    request.end = end;
    const int32_t noPairs[] = {0};
    return synthesizeExternal(audio, request, noPairs, 1) == 0;
}

// Any abort, whether seen between lines or after the last one, fails the rule before sound is
// made; phones and listings of lines already read remain.
int processInput(ProgramInstance* pi) {
    return plxRunRule(pi, [pi](RuleLocals&) {
        plxBeginStatementNoAlt(pi, 1);
        const uint8_t wordsin = lfFind(pi, "wordsin");
        int symbols = 0;
        // The abort test comes first, so a pending abort leaves the next line unread.
        while (!plxAbortPending(pi) && lfRead(pi, wordsin, "") == 1) {
            if (!processLine(pi, tbufData(lfLine(pi, wordsin)), &symbols)) return false;
        }
        if (plxAbortPending(pi)) return false;
        if (gExhaustMemory.load()) {
            plxRunRule(pi, [pi](RuleLocals&) -> bool {
                plxBeginStatement(pi, 1);
                plxPushAlternative(pi, 2);
                // Thrown one rule deeper and with an alternative already pushed, so the exception
                // starts inside a nested rule.
                throw std::bad_alloc();
            });
        }
        return speak(pi, symbols);
    });
}

}  // namespace

int initRuns(ProgramInstance* instance) { return program(instance)->initRuns; }
int clearPendingRuns(ProgramInstance* instance) { return program(instance)->clearPendingRuns; }
void failNewInstances(int n) { gFailNew = n; }
void failInitEntry(bool on) { gFailInit = on; }
void exhaustMemoryInAddText(bool on) { gExhaustMemory = on; }
void omitConcatFile(bool on) { gMissingFile = on; }

}  // namespace synth::engprog

// --- The program's entry points ----------------------------------------------

ProgramInstance* newProgramInstance() {
    // Each refused call uses up one count: after failNewInstances(2), two calls return null and
    // the third goes on to allocate.
    if (engprog::gFailNew.load() > 0) {
        --engprog::gFailNew;
        return nullptr;
    }
    // Zeroed memory starts both run counters at 0. It comes from calloc, so it must be released
    // with free.
    auto* p = static_cast<engprog::EngineProgram*>(std::calloc(1, sizeof(engprog::EngineProgram)));
    if (p == nullptr) return nullptr;
    ProgramInstance* pi = &p->instance;
    pi->frameSize = 25;
    pi->streamCount = engprog::kStreamCount;
    pi->selectedStreams = p->selected;
    pi->streamPositions = p->positions;
    pi->crossingFlags = p->crossing;
    pi->lfileNames = engprog::gMissingFile.load() ? engprog::kLfileNamesMissing : engprog::kLfileNames;
    pi->lfileCount = 12;
    pi->programName = "engprog.ddl";
    pi->streams = engprog::gSchema;
    if (plxInitModules(pi) != 0) {
        // Going through freeProgramInstance runs plxFreeModules on the partly set-up instance
        // before its memory goes.
        freeProgramInstance(pi);
        return nullptr;
    }
    return pi;
}

void freeProgramInstance(ProgramInstance* instance) {
    if (instance == nullptr) return;
    plxFreeModules(instance);
    std::free(instance);
}

int init_entry(ProgramInstance* pi) {
    return plxRunRule(pi, [pi](RuleLocals&) {
        plxBeginStatementNoAlt(pi, 1);
        // Counted before any step can fail, so failed attempts are included.
        ++engprog::program(pi)->initRuns;
        if (engprog::gFailInit.load() || openEngineFiles(pi) != 0) return false;
        // The 2 matches the two stream operands that follow it.
        TypedSlot count = engprog::shortSlot(2), inp = engprog::shortSlot(engprog::kInp),
                  chars = engprog::shortSlot(engprog::kCharCount);
        setActiveStreams(pi, &count, &inp, &chars);
        TypedSlot d0{}, d1{}, d2{};
        setDictionaryStream(pi, &d0, &d1, &d2);
        if (trackRegisterAll(pi) != 0) return false;
        trackClearAll(pi);
        return true;
    });
}

int terminate_entry(ProgramInstance* pi) {
    return plxRunRule(pi, [pi](RuleLocals&) {
        plxBeginStatementNoAlt(pi, 1);
        // Only the text buffers go here; the instance itself lives on until freeProgramInstance.
        freeTextBuffers(pi);
        return true;
    });
}

int add_text_entry(ProgramInstance* pi) { return engprog::processInput(pi); }
int add_text_flush_entry(ProgramInstance* pi) { return engprog::processInput(pi); }

int clear_pending_entry(ProgramInstance* pi) {
    return plxRunRule(pi, [pi](RuleLocals&) {
        plxBeginStatementNoAlt(pi, 1);
        ++engprog::program(pi)->clearPendingRuns;
        const uint8_t wordsin = lfFind(pi, "wordsin");
        // Reads and drops the waiting lines; nothing is listed, reported or synthesized.
        while (lfRead(pi, wordsin, "") == 1) {}
        return true;
    });
}
