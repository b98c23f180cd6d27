// Settings files read in text mode: CR LF comes out as LF, so that values
// never end in a carriage return.
#include <cstdlib>
#include <cstring>

#include "platform/fileio.h"
#include "toolkit/defsettings.h"
#include "toolkit/tool.h"
#include "toolkit/toolfiles.h"
#include "toolkit/toollog.h"

namespace tk {

DefReader::DefReader(Tool* tool) : settings(new DefSettings(tool)), owner(tool) {}

DefReader::~DefReader() {
    close();
    std::free(path);
    delete settings;
}

void DefReader::close() {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
    isOpen = false;
}

int DefReader::openFile(Tool* tool, const char* newPath) {
    owner = tool;
    if (newPath == nullptr) return 0;
    close();
    std::free(path);
    path = toolStrDup(newPath);
    if (path == nullptr) {
        toolLog(1, "Could not allocate memory for filename");
        return 16;
    }
    file = pkFopenText(path, "r");
    if (file == nullptr) {
        toolLog(1, "failed to open .def file [%s]", path);
        return 10;
    }
    isOpen = true;
    return 0;
}

size_t DefReader::read(char* buffer, size_t n) {
    if (file == nullptr || buffer == nullptr) return 0;
    return std::fread(buffer, 1, n, file);
}

int DefReader::readAll() {
    if (!isOpen || path == nullptr) {
        close();
        return 5;
    }
    uint32_t size = 0;
    if (toolFileSize(path, &size) != 0 || size == 0) {
        close();
        return 5;
    }
    fileSize = size;
    // One byte more than the file, so that growth shows, and the terminator.
    text = static_cast<char*>(std::malloc(size_t{size} + 2));
    if (text == nullptr) {
        close();
        return 16;
    }
    size_t count = read(text, size_t{size} + 1);
    close();
    if (count == 0) {
        std::free(text);
        text = nullptr;
        return 5;
    }
    text[count] = 0;
    if (owner != nullptr) owner->settingsTextLength = static_cast<uint32_t>(count);
    return 0;
}

}  // namespace tk
