/*
 * Renders streams as one line of text each, by following a stream's elements from the first node
 * and writing a bar for a sync node and the first field for a token.
 */
#include "synth/runtime/streamdump.h"

#include "synth/runtime/multistream.h"
#include "synth/runtime/plxstate.h"
#include "synth/runtime/valuenames.h"

namespace plx {

std::string plxDumpStream(const ProgramInstance* instance, int stream) {
    std::string line = std::string(instance->streams[stream].name) + ": ";
    const void* node = instance->control->firstNode;
    // Bounded by the pool so that a broken chain cannot loop forever.
    for (int guard = 0; node != nullptr && guard < 1000000; ++guard) {
        if (plxIsSyncNode(node)) {
            line += '|';
            node = plxNextElement(instance, node, stream);
        } else {
            // After a token the walk continues at its right sync node, so two tokens in a row show
            // one bar between them, and adjacent sync nodes show as several.
            line += plxFormatField(instance, plxTokenRecord(const_cast<void*>(node)), stream, 0);
            node = plxTokenRight(node);
        }
    }
    return line;
}

std::string plxDumpStreams(const ProgramInstance* instance) {
    std::string text;
    for (int s = 0; s < instance->streamCount; ++s) text += plxDumpStream(instance, s) + "\n";
    return text;
}

}  // namespace plx
