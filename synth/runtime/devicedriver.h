// Device drivers behind the physical files of logical files. A template is
// copied into every physical file that uses it, so each keeps its own state
// words.
#pragma once

#include <cstdint>

namespace synth {
struct TextBuffer;
}

namespace plx {

using synth::TextBuffer;

struct ProgramInstance;

struct DeviceDriver {
    ProgramInstance* owner;  // stored by open
    const char* name;        // physical name; the path for the disk device
    // TextBufferPair (engine), TextBuffer (memory, engine output) or FILE*
    // (disk); unused by console, null and standard error.
    void* handle;
    // Each returns 1 on success (atEnd: 1 at the end).
    int (*open)(ProgramInstance* owner, DeviceDriver* device, int mode);
    int (*readLine)(DeviceDriver* device, TextBuffer* line, const char* prompt);
    int (*write)(DeviceDriver* device, const char* text, int flush);
    int (*atEnd)(DeviceDriver* device);
    int (*close)(DeviceDriver* device);
};

// Open modes.
constexpr int DEV_READ = 0;
constexpr int DEV_WRITE = 1;
constexpr int DEV_APPEND = 2;

const DeviceDriver& devDiskTemplate();
const DeviceDriver& devMemoryTemplate();
const DeviceDriver& devConsoleTemplate();
const DeviceDriver& devNullTemplate();
const DeviceDriver& devStandardErrorTemplate();
// Over a TextBufferPair: reads the pair's input, writes its output.
const DeviceDriver& devEngineTemplate();
// The second engine template, which nothing attaches.
const DeviceDriver& devEngineOutputTemplate();

// Ends a line read by a device with " \n": drops a final newline, adds a
// blank when the text does not end with one, then the newline.
int devFinishLine(TextBuffer* line);

}  // namespace plx
