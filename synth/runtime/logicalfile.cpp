/*
 * Keeps a table of named text channels and moves lines between them and physical devices. Each
 * entry owns a list of inputs, read one after another as one stream, and a list of links to output
 * files, which the table shares between entries by physical name and tracks with a link count and
 * an open count. Reading fills the entry's line buffer, from which single characters are taken,
 * and echoes the line to the entry's outputs. The instance needs a table, and lfSetupInteractive
 * must have allocated its entries, before a name can be defined. Several operations return the
 * error callback's result as their own.
 */
#include "synth/runtime/logicalfile.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "synth/runtime/program.h"
#include "synth/textbuffer.h"

namespace plx {

using synth::tbufCreate;

namespace {

LogicalFileTable* tableOf(const ProgramInstance* instance) { return instance != nullptr ? instance->files : nullptr; }

// Hands back the callback's result, so the callback decides what the failing operation returns.
// Without a table or callback the message is dropped and the result is 0.
int report(ProgramInstance* instance, const char* category, const char* format, const char* arg = nullptr,
           const char* arg2 = nullptr) {
    LogicalFileTable* table = tableOf(instance);
    if (table == nullptr || table->error == nullptr) return 0;
    return table->error(instance, category, format, arg, arg2);
}

// The named entry at index, or null.
LogicalFile* entryAt(const ProgramInstance* instance, uint8_t index) {
    LogicalFileTable* table = tableOf(instance);
    // LF_NONE needs no test of its own: the count is at most 255, so index 255 is out of range
    // here.
    if (table == nullptr || table->entries == nullptr || index >= table->count) return nullptr;
    LogicalFile* entry = &table->entries[index];
    // An empty name marks a free slot, so an undefined entry is refused just like an index out of
    // range.
    return entry->name[0] != '\0' ? entry : nullptr;
}

// The caller owns the copy and releases it with free; null when out of memory.
char* copyName(const char* name) {
    const size_t n = std::strlen(name) + 1;
    auto* copy = static_cast<char*>(std::malloc(n));
    if (copy != nullptr) std::memcpy(copy, name, n);
    return copy;
}

// strncpy writes no NUL when the name fills the whole length, so the last byte is set by hand. A
// name of 25 characters keeps its first 20.
void cutName(const char* name, char out[LF_NAME_MAX + 1]) {
    std::strncpy(out, name, LF_NAME_MAX);
    out[LF_NAME_MAX] = '\0';
}

// The match is on the exact text, so two spellings of one path count as two output files.
OutputFile* findOutputFile(LogicalFileTable* table, const char* name) {
    for (OutputFile* file = table->outputFiles; file != nullptr; file = file->next) {
        if (std::strcmp(file->name, name) == 0) return file;
    }
    return nullptr;
}

OutputLink* findLink(const LogicalFile* entry, const char* name) {
    for (OutputLink* link = entry->outputs; link != nullptr; link = link->next) {
        if (std::strcmp(link->file->name, name) == 0) return link;
    }
    return nullptr;
}

// Walks the addresses of the next pointers, so removing the head needs no special case. It neither
// closes the device nor looks for links, so both must be dealt with before the call.
void freeOutputFile(LogicalFileTable* table, OutputFile* file) {
    for (OutputFile** at = &table->outputFiles; *at != nullptr; at = &(*at)->next) {
        if (*at == file) {
            *at = file->next;
            break;
        }
    }
    std::free(file->name);
    std::free(file);
}

void freeInputs(LogicalFile* entry) {
    while (entry->inputs != nullptr) {
        InputFile* input = entry->inputs;
        entry->inputs = input->next;
        // Only the current input can be open, because lfRead closes one before it moves to the
        // next.
        if (input == entry->current) input->device.close(&input->device);
        std::free(input->name);
        std::free(input);
    }
    entry->current = nullptr;
}

// Opens the output file of a link for an entry that is being opened.
bool openOutput(ProgramInstance* instance, OutputFile* file, int mode) {
    if (file->device.open(instance, &file->device, mode) == 0) return false;
    // Counts one open for each entry that uses the shared file, so that lfRemoveOutput can tell
    // when the last of them lets go.
    ++file->openCount;
    return true;
}

// Writes text to every output linked to the entry; 0 at the first failure.
int writeOutputs(LogicalFile* entry, const char* text, int flush) {
    // Outputs ahead of a failing one have already received the text. An entry with no outputs
    // succeeds, which lets lfRead echo without checking for any.
    for (OutputLink* link = entry->outputs; link != nullptr; link = link->next) {
        DeviceDriver& device = link->file->device;
        if (device.write(&device, text, flush) == 0) return 0;
    }
    return 1;
}

bool fileExists(const char* name) {
    struct stat status {};
    // stat also succeeds for a directory or an unreadable file, so the open that follows can still
    // fail.
    return stat(name, &status) == 0;
}

}  // namespace

LogicalFileTable* lfCreateTable() {
    auto* table = new (std::nothrow) LogicalFileTable{};
    if (table == nullptr) return nullptr;
    // Zero is a valid entry number, so the standard channels need LF_NONE to read as undefined
    // until lfSetupInteractive fills them in.
    table->pgmin = table->cmdin = table->prompt = table->prmout = table->cmdout = table->pgmout = LF_NONE;
    table->disk = devDiskTemplate();
    table->memory = devMemoryTemplate();
    table->console = devConsoleTemplate();
    table->null = devNullTemplate();
    table->standardError = devStandardErrorTemplate();
    return table;
}

// Links point into the shared output files, so the entries give up their links first and the files
// go afterwards. It works on the table alone and needs no instance.
void lfFreeTable(LogicalFileTable* table) {
    if (table == nullptr) return;
    for (int32_t i = 0; table->entries != nullptr && i < table->count; ++i) {
        LogicalFile& entry = table->entries[i];
        freeInputs(&entry);
        while (entry.outputs != nullptr) {
            OutputLink* link = entry.outputs;
            entry.outputs = link->next;
            std::free(link);
        }
        tbufFree(entry.line);
    }
    while (table->outputFiles != nullptr) {
        OutputFile* file = table->outputFiles;
        // One close is enough whatever the count, since all the entries share this one device.
        if (file->openCount > 0) file->device.close(&file->device);
        freeOutputFile(table, file);
    }
    std::free(table->entries);
    // The table came from new, so it goes back through delete, unlike the calloc memory it held.
    delete table;
}

int lfSetupInteractive(ProgramInstance* instance, int32_t count, LfErrorCallback error) {
    LogicalFileTable* table = tableOf(instance);
    // The count stops at 255 because index 255 is LF_NONE; the highest usable index is then 254.
    if (table == nullptr || count < 0 || count > LF_NONE) return 0;
    table->error = error;
    std::free(table->entries);
    // Cleared before the allocation, so that a failure leaves an empty table and not a count over
    // a null array.
    table->count = 0;
    // calloc may return null for zero entries, which would look like running out of memory, so at
    // least one is requested. The zeroed names mark every entry as free.
    table->entries = static_cast<LogicalFile*>(std::calloc(count > 0 ? count : 1, sizeof(LogicalFile)));
    if (table->entries == nullptr) return 0;
    table->count = count;
    // Both arrays run in step, and their order sets the indexes: pgmin gets 0 and prmout 5. A
    // count below 6 runs out of entries here and the setup fails.
    uint8_t* slots[] = {&table->pgmin, &table->pgmout, &table->cmdin, &table->cmdout, &table->prompt, &table->prmout};
    const char* names[] = {"pgmin", "pgmout", "cmdin", "cmdout", "prompt", "prmout"};
    for (int i = 0; i < 6; ++i) {
        *slots[i] = lfDefine(instance, names[i]);
        if (*slots[i] == LF_NONE) return 0;
    }
    // prmout is defined last, so the entry after it, 5 + 1 = 6, is the first one beyond the
    // standard channels.
    table->firstProgramFile = static_cast<uint8_t>(table->prmout + 1);
    return 1;
}

uint8_t lfFind(ProgramInstance* instance, const char* name) {
    LogicalFileTable* table = tableOf(instance);
    // An empty name has to be refused, because it would match the first free entry.
    if (name == nullptr || *name == '\0' || table == nullptr || table->entries == nullptr) return LF_NONE;
    char wanted[LF_NAME_MAX + 1];
    // Cut the same way as in lfDefine, so a long name still finds its entry. Names that agree in
    // their first 20 characters are the same logical file.
    cutName(name, wanted);
    for (int32_t i = 0; i < table->count; ++i) {
        if (std::strcmp(table->entries[i].name, wanted) == 0) return static_cast<uint8_t>(i);
    }
    return LF_NONE;
}

// Takes the first free entry, so the index of an undefined file is used again. A name already in
// use is an error and does not yield its index; a caller that accepts an existing entry tries
// lfFind first, as lfOpen does.
uint8_t lfDefine(ProgramInstance* instance, const char* name) {
    LogicalFileTable* table = tableOf(instance);
    if (name == nullptr || *name == '\0' || table == nullptr || table->entries == nullptr) return LF_NONE;
    if (lfFind(instance, name) != LF_NONE) {
        report(instance, "LFILE", "%s is already defined", name);
        return LF_NONE;
    }
    int32_t index = 0;
    while (index < table->count && table->entries[index].name[0] != '\0') ++index;
    if (index >= table->count) {
        report(instance, "LOGIO",
               "There are too many interactive lfiles; use a bigger -lfiles argument on the PlexaTools command line");
        return LF_NONE;
    }
    LogicalFile& entry = table->entries[index];
    if (entry.line != nullptr) {
        tbufClear(entry.line);
    } else {
        entry.line = tbufCreate(0);
        if (entry.line == nullptr) return LF_NONE;
    }
    // The name is what marks the entry as taken, so it is written only once the line buffer
    // exists. If that allocation fails, the slot stays free.
    cutName(name, entry.name);
    entry.state = LF_CLOSED;
    entry.inputs = entry.current = nullptr;
    entry.outputs = nullptr;
    entry.notOpenReported = 0;
    return static_cast<uint8_t>(index);
}

// Finds or defines the entry, attaches a disk file of the same name when nothing is attached for
// the wanted direction, then opens the devices. The default file takes the entry's name, which is
// already cut to 20 characters.
int lfOpen(ProgramInstance* instance, const char* name, int mode) {
    uint8_t index = lfFind(instance, name);
    if (index == LF_NONE) index = lfDefine(instance, name);
    LogicalFile* entry = entryAt(instance, index);
    if (entry == nullptr) return 0;
    // Lets lfWrite and lfPrintf report a closed entry once more if this open fails or the entry is
    // closed later.
    entry->notOpenReported = 0;

    if (entry->state != LF_CLOSED) {
        if (mode == LF_MODE_INPUT && entry->state == LF_OUTPUT) {
            return report(instance, "LFILE OPEN", "The file %s is currently opened for OUTPUT", entry->name);
        }
        if (mode == LF_MODE_OUTPUT && entry->state == LF_INPUT) {
            return report(instance, "LFILE OPEN", "The file %s is currently opened for INPUT", entry->name);
        }
        // An entry already open for output accepts a second output or append request without
        // reopening its files.
        return 1;
    }
    LogicalFileTable* table = instance->files;
    // The entry is still closed at this point, so lfAttachOutput only links the file; the loop
    // further down opens it.
    if (mode != LF_MODE_INPUT && entry->outputs == nullptr &&
        lfAttachOutput(instance, index, entry->name, &table->disk, nullptr, mode == LF_MODE_APPEND ? 1 : 0) == 0) {
        return report(instance, "LFILE OPEN", "Can't open logical file %s with physical file %s", entry->name,
                      entry->name);
    }
    if (mode == LF_MODE_INPUT && entry->inputs == nullptr) {
        // Checked ahead of lfAssignInput so that a missing file is reported and leaves no input on
        // the entry's list.
        if (!fileExists(entry->name)) {
            return report(instance, "LFILE OPEN", "Opening file %s with no input file attached", entry->name);
        }
        if (lfAssignInput(instance, index, entry->name, &table->disk, nullptr) == 0) return 0;
    }
    if (mode == LF_MODE_INPUT) {
        // Only the first input is opened; lfRead opens each later one when the one before it runs
        // out.
        InputFile* first = entry->inputs;
        if (first->device.open(instance, &first->device, DEV_READ) == 0) return 0;
        entry->current = first;
    }
    // An input entry opens its outputs too: they receive the echo of each line.
    for (OutputLink* link = entry->outputs; link != nullptr; link = link->next) {
        // Append wins from either side: a link attached for append is not overwritten even when
        // the entry is opened for plain output.
        const int openMode = mode == LF_MODE_APPEND || link->append != 0 ? DEV_APPEND : DEV_WRITE;
        if (!openOutput(instance, link->file, openMode)) return 0;
    }
    // Set only after every device has opened, so a failure above leaves the entry closed.
    entry->state = mode == LF_MODE_INPUT ? LF_INPUT : LF_OUTPUT;
    // Text left from an earlier use would otherwise reach lfReadChar before the first new line.
    tbufClear(entry->line);
    return 1;
}

// Reads until the line buffer holds something, passing from one input to the next, and returns 1
// with the line or 0 at the end of the last input. Reads that leave the buffer empty are skipped.
int lfRead(ProgramInstance* instance, uint8_t index, const char* prompt) {
    LogicalFile* entry = entryAt(instance, index);
    if (entry == nullptr) return 0;
    if (entry->state != LF_INPUT)
        return report(instance, "LOGIO", "Logical file %s is not open for input", entry->name);
    if (entry->inputs == nullptr) {
        return report(instance, "LOGIO", "No input files are assigned to logical file %s", entry->name);
    }
    if (entry->current == nullptr) {
        return report(instance, "LOGIO", "No input file is open for logical file %s", entry->name);
    }
    tbufClear(entry->line);
    while (entry->current != nullptr && tbufLength(entry->line) == 0) {
        InputFile* input = entry->current;
        if (input->device.atEnd(&input->device) != 0) {
            // The last input stays current and open at its end, so a repeated read returns 0
            // again. If lfAssignInput has added another input meanwhile, the next read carries on
            // with it.
            if (input->next == nullptr) return 0;
            input->device.close(&input->device);
            entry->current = input->next;
            if (entry->current->device.open(instance, &entry->current->device, DEV_READ) == 0) return 0;
        } else if (input->device.readLine(&input->device, entry->line, prompt) == 0) {
            return 0;
        }
    }
    // lfWrite accepts an entry that is open for input, which this echo relies on.
    if (lfWrite(instance, index, tbufData(entry->line), 1) == 0) {
        return report(instance, "LOGIO", "Can't echo input to file %s", entry->name);
    }
    return 1;
}

int lfReadChar(ProgramInstance* instance, uint8_t index) {
    LogicalFile* entry = entryAt(instance, index);
    if (entry == nullptr) return -1;
    if (tbufAtEnd(entry->line) != 0) {
        // Any result but 1, including another value from the error callback, is taken as the end
        // of the input.
        if (lfRead(instance, index, "") != 1) return -1;
        // Characters are taken from the start of the new line, wherever filling it left the
        // position.
        tbufSetPos(entry->line, 0);
    }
    // Bytes read as 0..255 so that 0xFF is not taken for the end.
    return static_cast<unsigned char>(tbufReadChar(entry->line, 1));
}

int lfUnreadChar(ProgramInstance* instance, uint8_t index) {
    LogicalFile* entry = entryAt(instance, index);
    // Stepping back works only within the current line. Once a new line is read, the last
    // character of the line before it cannot be returned.
    if (entry == nullptr || entry->line->position <= 0) return 0;
    tbufMove(entry->line, -1);
    return 1;
}

void lfClearLine(ProgramInstance* instance, uint8_t index) {
    LogicalFile* entry = entryAt(instance, index);
    if (entry != nullptr) tbufClear(entry->line);
}

// Lends the entry's own buffer: the next lfRead replaces its text and lfUndefine frees it.
TextBuffer* lfLine(ProgramInstance* instance, uint8_t index) {
    LogicalFile* entry = entryAt(instance, index);
    return entry != nullptr ? entry->line : nullptr;
}

int lfWrite(ProgramInstance* instance, uint8_t index, const char* text, int flush) {
    LogicalFile* entry = entryAt(instance, index);
    if (entry == nullptr || text == nullptr) return 0;
    // The flag is shared with lfPrintf and holds back repeated reports for a closed entry until
    // lfOpen clears it.
    if (entry->state == LF_CLOSED && entry->notOpenReported == 0) {
        report(instance, "LOGIO", "Logical file %s is not open for output", entry->name);
        entry->notOpenReported = 1;
        return 0;
    }
    return writeOutputs(entry, text, flush);
}

int lfPrintf(ProgramInstance* instance, uint8_t index, int flush, const char* format, ...) {
    LogicalFile* entry = entryAt(instance, index);
    if (entry == nullptr) return 0;
    if (entry->state == LF_CLOSED && entry->notOpenReported == 0) {
        report(instance, "LFILE", "Logical file %s is not open for output", entry->name);
        entry->notOpenReported = 1;
        return 0;
    }
    // A null format writes nothing and counts as success, but only after the check for a closed
    // entry.
    if (format == nullptr) return 1;
    auto* text = static_cast<char*>(std::malloc(LF_PRINTF_BUFFER));
    if (text == nullptr) return report(instance, "Logical I/O", "Out of memory (LOGIO:1)");
    va_list args;
    va_start(args, format);
    // At most 511 characters get through, since vsnprintf keeps the last byte for the NUL.
    std::vsnprintf(text, LF_PRINTF_BUFFER, format, args);
    va_end(args);
    const int result = writeOutputs(entry, text, flush);
    std::free(text);
    return result;
}

int lfAttachBuffer(ProgramInstance* instance, uint8_t index, const char* physicalName, const DeviceDriver* device,
                   void* handle, int mode) {
    if (mode == LF_MODE_INPUT) return lfAssignInput(instance, index, physicalName, device, handle);
    return lfAttachOutput(instance, index, physicalName, device, handle, mode == LF_MODE_APPEND ? 1 : 0);
}

int lfAssignInput(ProgramInstance* instance, uint8_t index, const char* physicalName, const DeviceDriver* device,
                  void* handle) {
    LogicalFile* entry = entryAt(instance, index);
    if (entry == nullptr || physicalName == nullptr || device == nullptr) return 0;
    auto* input = static_cast<InputFile*>(std::calloc(1, sizeof(InputFile)));
    if (input == nullptr) return 0;
    input->name = copyName(physicalName);
    if (input->name == nullptr) {
        std::free(input);
        return 0;
    }
    // The driver is copied by value, so each input has its own name and handle and the template
    // stays as it was.
    input->device = *device;
    // The device borrows this string, so the name must outlive it; freeInputs closes the device
    // before freeing the name.
    input->device.name = input->name;
    input->device.handle = handle;
    // Added at the tail because lfRead takes the inputs in list order.
    InputFile** tail = &entry->inputs;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = input;
    // An entry open for input with nothing current starts on this file at once. Otherwise the file
    // waits for lfOpen or lfRead to reach it.
    if (entry->state == LF_INPUT && entry->current == nullptr) {
        if (input->device.open(instance, &input->device, DEV_READ) == 0) {
            return report(instance, "LFILE ASSIGN", "Can't open assigned input file %s", input->name);
        }
        entry->current = input;
    }
    return 1;
}

int lfAttachOutput(ProgramInstance* instance, uint8_t index, const char* physicalName, const DeviceDriver* device,
                   void* handle, int append) {
    LogicalFile* entry = entryAt(instance, index);
    if (entry == nullptr || physicalName == nullptr) return 0;
    LogicalFileTable* table = instance->files;
    // Output files are shared by physical name; an existing one keeps its own
    // device and handle.
    OutputFile* file = findOutputFile(table, physicalName);
    if (file == nullptr) {
        // A device is needed only for a new physical name; a file already in the table can be
        // attached with a null one.
        if (device == nullptr) return 0;
        file = static_cast<OutputFile*>(std::calloc(1, sizeof(OutputFile)));
        if (file == nullptr) return 0;
        file->name = copyName(physicalName);
        if (file->name == nullptr) {
            std::free(file);
            return 0;
        }
        file->device = *device;
        file->device.name = file->name;
        file->device.handle = handle;
        file->next = table->outputFiles;
        table->outputFiles = file;
    }
    // A second link to the same file would write each text twice. The first link stays, along with
    // its append flag.
    if (findLink(entry, physicalName) != nullptr) return 1;
    auto* link = static_cast<OutputLink*>(std::calloc(1, sizeof(OutputLink)));
    if (link == nullptr) {
        // No links means this call created the file, so it is dropped again; a file that other
        // entries use must stay.
        if (file->linkCount == 0) freeOutputFile(table, file);
        return 0;
    }
    link->append = append != 0 ? 1 : 0;
    link->file = file;
    OutputLink** tail = &entry->outputs;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = link;
    ++file->linkCount;
    // lfOpen has already passed its opening loop for this entry, so a late output is opened here.
    // This covers entries open for input too, whose outputs get the echo.
    if (entry->state != LF_CLOSED && !openOutput(instance, file, append != 0 ? DEV_APPEND : DEV_WRITE)) {
        return report(instance, "LFILE OPEN", "Can't open %s for output", file->name);
    }
    return 1;
}

int lfRemoveOutput(ProgramInstance* instance, const char* physicalName, uint8_t index) {
    LogicalFile* entry = entryAt(instance, index);
    if (entry == nullptr || physicalName == nullptr) return 0;
    OutputLink** at = &entry->outputs;
    while (*at != nullptr && std::strcmp((*at)->file->name, physicalName) != 0) at = &(*at)->next;
    if (*at == nullptr) {
        return report(instance, "LFILE REMOVE", "The output file %s is not assigned to the logical file %s",
                      physicalName, entry->name);
    }
    OutputLink* link = *at;
    *at = link->next;
    OutputFile* file = link->file;
    std::free(link);
    // A closed entry holds no counted open from a completed lfOpen, so it leaves the count alone.
    // With two entries writing to one file the count is 2: removing the first gives 1 and keeps
    // the device open, removing the second gives 0 and closes it.
    if (entry->state != LF_CLOSED && file->openCount > 0 && --file->openCount == 0) file->device.close(&file->device);
    if (--file->linkCount <= 0) {
        // An open can outlast the links, as when lfOpen fails at a later output and leaves the
        // entry closed, so the device is closed before its memory goes.
        if (file->openCount > 0) file->device.close(&file->device);
        // physicalName may be the file's own string, as when lfUndefine calls, so it must not be
        // used after this.
        freeOutputFile(instance->files, file);
    }
    return 1;
}

int lfIsAttached(ProgramInstance* instance, uint8_t index, const char* physicalName, int input, int current) {
    LogicalFile* entry = entryAt(instance, index);
    if (entry == nullptr || physicalName == nullptr) return 0;
    // The current flag has no bearing on outputs.
    if (input == 0) return findLink(entry, physicalName) != nullptr ? 1 : 0;
    for (InputFile* file = entry->inputs; file != nullptr; file = file->next) {
        if (std::strcmp(file->name, physicalName) != 0) continue;
        // One name can be assigned several times, so a match that is not the current input does
        // not end the search.
        if (current == 0 || file == entry->current) return 1;
    }
    return 0;
}

int32_t lfStopRequested(const ProgramInstance* instance) {
    const LogicalFileTable* table = tableOf(instance);
    // Relaxed order suffices for a lone polled flag, but it gives no guarantee about other data
    // written by the thread that set it.
    return table != nullptr ? table->stopRequest.load(std::memory_order_relaxed) : 0;
}

void lfSetStopRequest(ProgramInstance* instance, int32_t value) {
    LogicalFileTable* table = tableOf(instance);
    if (table != nullptr) table->stopRequest.store(value, std::memory_order_relaxed);
}

// The outputs go first, while name and state are intact: lfRemoveOutput finds the entry through
// its name and uses the state to settle the open count. Clearing the name then frees the slot for
// lfDefine.
void lfUndefine(ProgramInstance* instance, uint8_t index) {
    LogicalFile* entry = entryAt(instance, index);
    if (entry == nullptr) return;
    while (entry->outputs != nullptr) lfRemoveOutput(instance, entry->outputs->file->name, index);
    freeInputs(entry);
    entry->line = tbufFree(entry->line);
    entry->name[0] = '\0';
    entry->state = LF_CLOSED;
    entry->notOpenReported = 0;
}

// Empties the table but keeps it allocated, so later lookups find no entries; lfFreeTable releases
// the table itself.
void lfFreeAll(ProgramInstance* instance) {
    LogicalFileTable* table = tableOf(instance);
    if (table == nullptr || table->entries == nullptr) return;
    for (int32_t i = 0; i < table->count; ++i) lfUndefine(instance, static_cast<uint8_t>(i));
    // lfUndefine passes over entries without a name, so this pass frees any buffer such an entry
    // still holds.
    for (int32_t i = 0; i < table->count; ++i) table->entries[i].line = tbufFree(table->entries[i].line);
    std::free(table->entries);
    table->entries = nullptr;
    table->count = 0;
}

}  // namespace plx
