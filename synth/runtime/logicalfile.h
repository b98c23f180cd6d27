// Logical files: the named channels through which a rule program reads and
// writes text, bound to physical files on the devices of devicedriver.h.
// Every operation takes the program instance first; indexes are entry
// numbers, LF_NONE for none.
#pragma once

#include <atomic>
#include <cstdint>

#include "synth/runtime/devicedriver.h"

namespace plx {

struct ProgramInstance;

constexpr uint8_t LF_NONE = 255;
constexpr int LF_NAME_MAX = 20;
constexpr int LF_PRINTF_BUFFER = 512;

// Entry states.
constexpr int32_t LF_CLOSED = 0;
constexpr int32_t LF_INPUT = 1;
constexpr int32_t LF_OUTPUT = 2;

// Open modes of lfOpen and lfAttachBuffer.
constexpr int LF_MODE_INPUT = 0;
constexpr int LF_MODE_OUTPUT = 1;
constexpr int LF_MODE_APPEND = 2;

struct InputFile {
    char* name;
    DeviceDriver device;
    InputFile* next;
};

struct OutputFile {
    char* name;
    int32_t openCount;
    int32_t linkCount;
    DeviceDriver device;
    OutputFile* next;
};

struct OutputLink {
    int32_t append;
    OutputFile* file;
    OutputLink* next;
};

struct LogicalFile {
    char name[LF_NAME_MAX + 1];  // empty: free entry
    int32_t state;
    InputFile* inputs;
    InputFile* current;
    OutputLink* outputs;
    TextBuffer* line;
    int32_t notOpenReported;
};

// Reports a logical-file error; the failing operation returns its result.
// arg2 is null for messages with one argument.
using LfErrorCallback = int (*)(ProgramInstance* owner, const char* category, const char* format, const char* arg,
                                const char* arg2);

struct LogicalFileTable {
    uint8_t pgmin, cmdin, prompt, prmout, cmdout, pgmout;
    LogicalFile* entries;
    int32_t count;
    uint8_t firstProgramFile;
    OutputFile* outputFiles;
    LfErrorCallback error;
    // Set by the host's stop on another thread; polled by synthesis and input.
    std::atomic<int32_t> stopRequest;
    DeviceDriver disk, memory, console, null, standardError;
    void (*interruptHook)(ProgramInstance*);
};

// Zeroed table with its device templates; null when out of memory.
LogicalFileTable* lfCreateTable();
// Frees whatever the table still holds, then the table.
void lfFreeTable(LogicalFileTable* table);

int lfSetupInteractive(ProgramInstance* instance, int32_t count, LfErrorCallback error);
uint8_t lfFind(ProgramInstance* instance, const char* name);
uint8_t lfDefine(ProgramInstance* instance, const char* name);
int lfOpen(ProgramInstance* instance, const char* name, int mode);
int lfRead(ProgramInstance* instance, uint8_t index, const char* prompt);
// The next character of the line, reading a line when it is used up; -1 at
// the end of the input.
int lfReadChar(ProgramInstance* instance, uint8_t index);
int lfUnreadChar(ProgramInstance* instance, uint8_t index);
void lfClearLine(ProgramInstance* instance, uint8_t index);
TextBuffer* lfLine(ProgramInstance* instance, uint8_t index);
int lfWrite(ProgramInstance* instance, uint8_t index, const char* text, int flush);
// Formats into a buffer of LF_PRINTF_BUFFER bytes (longer text is cut).
int lfPrintf(ProgramInstance* instance, uint8_t index, int flush, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int lfAttachBuffer(ProgramInstance* instance, uint8_t index, const char* physicalName, const DeviceDriver* device,
                   void* handle, int mode);
int lfAssignInput(ProgramInstance* instance, uint8_t index, const char* physicalName, const DeviceDriver* device,
                  void* handle);
int lfAttachOutput(ProgramInstance* instance, uint8_t index, const char* physicalName, const DeviceDriver* device,
                   void* handle, int append);
int lfRemoveOutput(ProgramInstance* instance, const char* physicalName, uint8_t index);
int lfIsAttached(ProgramInstance* instance, uint8_t index, const char* physicalName, int input, int current);
int32_t lfStopRequested(const ProgramInstance* instance);
void lfSetStopRequest(ProgramInstance* instance, int32_t value);
void lfUndefine(ProgramInstance* instance, uint8_t index);
void lfFreeAll(ProgramInstance* instance);

}  // namespace plx
