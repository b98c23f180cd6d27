/*
 * Gives rule procedures their file operations by checking operands and handing the work to the
 * logical-file and value layers. Bad operands, files that do not open and cursors that do not
 * resolve end in plxRaise, so the rule fails without testing a result. Printing tokens resolves
 * both cursors, moves them to members of the requested stream, and walks from one to the other.
 */
#include "synth/runtime/ruleio.h"

#include <cstring>
#include <string>

#include "synth/runtime/logicalfile.h"
#include "synth/runtime/msnode.h"
#include "synth/runtime/multistream.h"
#include "synth/runtime/rules.h"
#include "synth/runtime/typedvalue.h"
#include "synth/runtime/valueinput.h"
#include "synth/runtime/valuenames.h"

namespace plx {

using namespace plxms;

namespace {

void openFile(ProgramInstance* instance, uint8_t file, int mode) {
    const LogicalFileTable* files = instance->files;
    // The number is checked against the table before it is used as an index, and any result of
    // lfOpen other than 1 counts as failure.
    if (files == nullptr || file >= files->count || lfOpen(instance, files->entries[file].name, mode) != 1) {
        plxRaise(instance);
    }
}

// Value names that start with a backslash are written decoded.
std::string printable(std::string text) {
    if (text.empty() || text[0] != '\\') return text;
    text.push_back('\0');
    const int n = plxUnescape(text.data(), '\0', '\0');
    // The text was decoded in place, so it is cut to the returned length; zero or a negative
    // result gives an empty string.
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

// The member of `stream` where a span end lies: the node itself, or the
// nearest member in the given direction.
void* spanEnd(ProgramInstance* instance, void* node, int stream, bool backward) {
    if (node == nullptr) return nullptr;
    return member(instance, node, stream) ? node : plxNearestMember(instance, node, stream, backward);
}

}  // namespace

void plxOpenInput(ProgramInstance* instance, uint8_t file) { openFile(instance, file, LF_MODE_INPUT); }
void plxOpenOutput(ProgramInstance* instance, uint8_t file) { openFile(instance, file, LF_MODE_OUTPUT); }

int plxReadValue(ProgramInstance* instance, uint8_t file, TypedSlot* record) {
    // Only tags from 0 to streamCount - 1 denote a token record; scalar and pointer slots have
    // negative tags and raise.
    if (record == nullptr || record->tag < 0 || record->tag >= instance->streamCount) plxRaise(instance);
    // The whole record takes the value, whatever field was selected.
    const PlxOperand target = plxValueOperand(plxSlotRecord(record), record->tag);
    const int result = plxReadValueText(instance, file, target);
    plxReleaseOperand(record);
    return result;
}

int plxPrintString(ProgramInstance* instance, uint8_t file, const char* text) {
    return lfWrite(instance, file, text, 1);
}

void plxPrintOperand(ProgramInstance* instance, uint8_t file, TypedSlot* operand) {
    plxPrintValue(instance, file, operand);
    plxReleaseOperand(operand);
}

void plxPrintTokens(ProgramInstance* instance, uint8_t file, int stream, int field, const char* separator) {
    // The stream is tested before the field because the field's limit is read from that stream's
    // row.
    if (stream < 0 || stream >= instance->streamCount || field < 0 || field >= instance->streams[stream].fieldCount ||
        separator == nullptr) {
        plxRaise(instance);
    }
    StreamCursor* left = &instance->leftCursor;
    StreamCursor* right = &instance->rightCursor;
    if (plxResolveForReading(instance, left, PlxSnap::None) == 0 ||
        plxResolveForReading(instance, right, PlxSnap::None) == 0) {
        plxRaise(instance);
    }
    // The left end searches forward and the right end backward, so an end that is not in the
    // stream moves inward. A missing left end raises, while a missing right end lets the walk run
    // on to the last node.
    void* from = spanEnd(instance, left->node, stream, false);
    void* to = spanEnd(instance, right->node, stream, true);
    if (from == nullptr) plxRaise(instance);
    for (void* n = from; n != to && n != instance->control->lastNode;) {
        void* e = nextOf(instance, n, stream);
        if (e == nullptr) break;
        if (!isSync(e)) {
            const std::string text = printable(plxFormatField(instance, record(e), stream, field)) + separator;
            lfWrite(instance, file, text.c_str(), 0);
            // Continues from the token's right side, so the next step looks past the token just
            // written.
            e = tokenRight(e);
        }
        n = e;
    }
    // For the separator ", " this writes two backspaces and then two blanks, which blanks out the
    // last separator on a terminal. Only the second write flushes; the token writes above do not.
    const size_t width = std::strlen(separator);
    lfWrite(instance, file, std::string(width, '\b').c_str(), 0);
    lfWrite(instance, file, std::string(width, ' ').c_str(), 1);
}

}  // namespace plx
