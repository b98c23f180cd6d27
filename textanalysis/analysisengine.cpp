/*
 * Turns queued input text into tagged output, one sentence per returned buffer. process() clears
 * the output and calls run(), which lets start() fetch text when a new text begins or more is
 * wanted, then steps the analyser until a sentence is ready. writeSentence() builds the prosody
 * and formats it into output_, and takeOutput() hands that buffer to the caller. newText_ and
 * moreText_ carry the state from one call to the next. The engine count and the dictionary name
 * are shared by all engines and change only under the engine mutex.
 */
#include "textanalysis/analysisengine.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "synth/textbuffer.h"
#include "textanalysis/sentenceanalyser.h"
#include "textanalysis/analysistables.h"
#include "textanalysis/dicmutex.h"
#include "textanalysis/lexicon.h"
#include "textanalysis/romsettings.h"

namespace dic {

namespace {

constexpr size_t kOutputCharacters = 16384;
constexpr char kDictSuffix[] = "dic";

// Guarded by engineMutex().
int16_t gLiveEngines = 0;
std::unique_ptr<char[]> gDictName;

bool makeDictName(const char* name) {
    const char* base = name != nullptr ? name : "";
    const size_t length = std::strlen(base);
    // sizeof kDictSuffix includes the terminating NUL, so the second memcpy also ends the string:
    // "bench" needs 5 + 4 = 9 bytes.
    gDictName.reset(new (std::nothrow) char[length + sizeof kDictSuffix]);
    if (!gDictName) return false;
    std::memcpy(gDictName.get(), base, length);
    std::memcpy(gDictName.get() + length, kDictSuffix, sizeof kDictSuffix);
    return true;
}

// Holds the engine Mutex for a scope; a failed wait is traced and ignored.
class MutexHold {
public:
    MutexHold() : held_(engineMutex().wait(-1) != 0) {}
    ~MutexHold() {
        // A hold whose wait failed must not release a mutex it never got.
        if (held_) engineMutex().release();
    }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    bool held_;
};

}  // namespace

int16_t liveEngineCount() { return gLiveEngines; }

const char* dictName() { return gDictName.get(); }

AnalysisEngine::AnalysisEngine(RomSettings* settings) : RomImpl(settings) {
    MutexHold hold;
    runSharedSetUp();
    try {
        analyser_ = std::make_unique<SentenceAnalyser>(*this);
        prosody_ = std::make_unique<ProsodyBuilder>();
        phrases_.reserve(ProsodyBuilder::kPoolBlocks);
    } catch (const std::bad_alloc&) {
        // Dropping analyser_ is enough to mark the engine as unusable, because run() tests
        // analyser_ and output_ before it uses anything else.
        analyser_.reset();
        settings->raiseError(kErrorNoMemory);
    }
    output_ = synth::tbufCreate(kOutputCharacters);
    if (output_ == nullptr) settings->raiseError(kErrorNoMemory);
}

// Needs the engine mutex, which the constructor holds. Only the first live engine makes the name;
// later ones share it whatever their own name is. An engine that fails to make the name returns
// before it is counted, so its destructor leaves the count alone.
void AnalysisEngine::runSharedSetUp() {
    if (gLiveEngines == 0 && !makeDictName(settings()->name())) {
        settings()->raiseError(kErrorNoMemory);
        return;
    }
    // The page, bucket and group tables and the ending and unit tables are
    // filled once per process; the image is validated at build time, so this
    // fails only on a broken build.
    if (!registerBuiltinLexicon() || !registerBuiltinAnalysisTables()) settings()->raiseError(kErrorNoMemory);
    ++gLiveEngines;
    counted_ = true;
}

AnalysisEngine::~AnalysisEngine() {
    analyser_.reset();
    prosody_.reset();
    // Taken after the analyser and the prosody builder are gone, so the mutex covers only the
    // shared count and name and the freeing of the output.
    MutexHold hold;
    // Only an engine that was counted may leave the count.
    if (counted_ && --gLiveEngines == 0) gDictName.reset();
    synth::tbufFree(output_);
}

int32_t AnalysisEngine::currentPosition() { return analyser_ ? analyser_->sentence().position() : -1; }

void AnalysisEngine::reset() {
    inputQueue().clear();
    // The members are tested because a constructor that ran out of memory leaves some of them
    // null.
    if (analyser_) analyser_->reset();
    if (prosody_) prosody_->reset();
    if (output_ != nullptr) synth::tbufClear(output_);
    newText_ = true;
    moreText_ = false;
    lastPosition_ = -1;
    uncounted_ = 0;
}

FormatContext AnalysisEngine::formatContext() {
    FormatContext context;
    context.tags = &analyser_->sentence().tags();
    context.items = &inputQueue();
    context.annotationMode = settings()->annotationMode();
    // Moving the start back makes the next distance cover the carried characters: with
    // lastPosition_ -1 and uncounted_ 3 the context starts at -4, so a position of 5 is 9 away
    // instead of 6.
    context.lastPosition = lastPosition_ - uncounted_;
    const SentenceBuffer& sentence = analyser_->sentence();
    // The end of the text is no character of the last word.
    context.sentencePosition = sentence.position() - (sentence.endCounted() ? 1 : 0);
    context.spellOut = spellOut_;
    context.work = &formatWork_;
    return context;
}

// The caller receives a pointer into output_, which the next process() call clears, so the text
// has to be used before then. At the end of the text an empty output becomes a single space.
// Positions start again at -1 for the next output.
int32_t AnalysisEngine::takeOutput(char** out) {
    SentenceBuffer& sentence = analyser_->sentence();
    if (synth::tbufLength(output_) == 0 && sentence.endOfText() && synth::tbufAppend(output_, " ", 0) == 0) {
        settings()->raiseError(kErrorNoMemory);
        return -1;
    }
    *out = synth::tbufData(output_);
    if (analyser_->endOutput()) newText_ = true;
    prosody_->reset();
    lastPosition_ = -1;
    uncounted_ = 0;
    return 2;
}

int32_t AnalysisEngine::formatEndOfInput(char** out) {
    FormatContext context = formatContext();
    if (formatSentence(context, {}, true, output_) == 0) {
        settings()->raiseError(kErrorNoMemory);
        return -1;
    }
    return takeOutput(out);
}

int32_t AnalysisEngine::writeSentence(char** out) {
    SentenceBuffer& sentence = analyser_->sentence();
    analyser_->collectPhrases(phrases_);
    FormatContext context = formatContext();
    // The order matters: build() fills the groups that formatSentence() reads, and || guarantees
    // that it runs first and that formatting is skipped when it fails.
    if (prosody_->build(phrases_, sentence.pauseTotal()) < 0 ||
        formatSentence(context, prosody_->groups(), analyser_->flushTags(), output_) == 0) {
        settings()->raiseError(kErrorNoMemory);
        return -1;
    }
    // Formatting works on the context, so the position and the spell-out state are copied back
    // from it for the next sentence.
    lastPosition_ = context.lastPosition;
    spellOut_ = context.spellOut;
    analyser_->setSpellOut(spellOut_);
    if (synth::tbufLength(output_) == 0 && !sentence.endOfText()) {
        // Positions start again with the next output: what this one read
        // is counted there.
        uncounted_ = context.sentencePosition - context.lastPosition;
        if (analyser_->endOutput()) {
            newText_ = true;
            uncounted_ = 0;
        }
        prosody_->reset();
        lastPosition_ = -1;
        return 1;
    }
    return takeOutput(out);
}

int32_t AnalysisEngine::start(char** out, int32_t* flag) {
    SentenceBuffer& sentence = analyser_->sentence();
    if (newText_ && sentence.tags().count() > 0) {
        // Tags left behind by the last output go out before new text.
        std::string items;
        writeDueItems(inputQueue(), 0, items);
        items += ' ';
        if (synth::tbufAppend(output_, items.c_str(), 0) == 0 ||
            sentence.tags().flush(settings()->annotationMode(), output_, false) == 0) {
            settings()->raiseError(kErrorNoMemory);
            return -1;
        }
        return takeOutput(out);
    }
    size_t restLength = 0;
    // In the middle of a text the unread rest goes to fetch(); a new text has none.
    const char* rest = newText_ ? nullptr : analyser_->rest(&restLength);
    const char* text = nullptr;
    size_t length = 0;
    switch (inputQueue().fetch(&text, &length, rest, restLength)) {
    case kFetchNoMemory: return -1;
    case kFetchNothing:
        // With no text under way there is nothing to do, and 0 goes back to the caller. Otherwise
        // the analysis goes on with what it already has.
        if (newText_) return 0;
        break;
    case kFetchOnlyItems:
        if (newText_) return formatEndOfInput(out);
        break;
    // run() passes this flag on to step(), so an encoding change acts like a non-zero flag from
    // the caller.
    case kFetchEncodingChange: *flag = 1; break;
    default: break;
    }
    if (newText_) {
        newText_ = false;
        if (!analyser_->setText(text, length)) {
            settings()->raiseError(kErrorNoMemory);
            return -1;
        }
        sentence.reset();
        sentence.setPosition(-1);
        lastPosition_ = -1;
    } else if (moreText_) {
        moreText_ = false;
        // Text added since is analysed also when the host says no more will come.
        if (text != nullptr && length > restLength && !analyser_->appendText(text, length)) {
            settings()->raiseError(kErrorNoMemory);
            return -1;
        }
    }
    return 1;
}

// Returns 0 when there is no input, 1 when more text is wanted, 2 with an output, 3 when stopped
// and -1 on failure. A 1 from start() or writeSentence() is internal and only means that the loop
// goes on.
int32_t AnalysisEngine::run(char** out, int32_t flag) {
    if (!analyser_ || output_ == nullptr) {
        settings()->raiseError(kErrorNoMemory);
        return -1;
    }
    if (newText_ || moreText_ || flag != 0) {
        const int32_t started = start(out, &flag);
        if (started != 1) return started;
    } else {
        analyser_->sentence().reset();
    }
    for (;;) {
        if (analyser_->sentenceReady()) {
            const int32_t written = writeSentence(out);
            if (written != 1) return written;
            continue;
        }
        switch (analyser_->step(flag)) {
        case kStepInputEnd: newText_ = true; return formatEndOfInput(out);
        case kStepMoreText: moreText_ = true; return 1;
        case kStepStopped: return 3;
        // This break leaves only the switch: the error is recorded and the loop goes on with the
        // next step.
        case kStepLatticeFailed: settings()->raiseError(kErrorNoMemory); break;
        default: break;  // a failed piece is dropped; the next one follows
        }
    }
}

int32_t AnalysisEngine::process(char** out, int32_t flag) {
    if (abortRequested()) return 3;
    setBusy(true);
    synth::tbufClear(output_);
    const int32_t status = run(out, flag);
    setBusy(false);
    // An abort requested while run() was working replaces its status, so the caller sees 3 even if
    // an output was finished.
    return abortRequested() ? 3 : status;
}

}  // namespace dic
