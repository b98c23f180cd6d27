// The base of every console tool: flag masks, name tables, settings path.
#pragma once

#include <cstdint>

namespace tk {

class Tool {
public:
    Tool() = default;
    virtual ~Tool();
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    // Sets the masks and makes the name tables; 0, or 16 without memory.
    virtual int defineKeys() = 0;
    virtual int validate() = 0;
    virtual void usage() = 0;
    virtual void banner() = 0;

    // True when a table entry is a case-insensitive prefix of name.
    bool isRequiredName(const char* name) const;
    bool isOptionalName(const char* name) const;

    // Copies the two tables of static names into heap arrays; 0 or 16.
    int setNameTables(const char* const* required, int requiredCount, const char* const* optional, int optionalCount);
    // Replaces the settings path with a heap copy (null clears it); false
    // without memory.
    bool setSettingsPath(const char* path);

    uint32_t allowedFlags = 0;  // bit n stands for the letter 'a' + n
    uint32_t givenFlags = 0;    // command line and settings file together
    uint32_t valueFlags = 0;    // letters whose command-line form takes a value
    uint32_t unusedWord = 0;
    const char** requiredNames = nullptr;
    int requiredCount = 0;
    const char** optionalNames = nullptr;
    int optionalCount = 0;
    char* settingsPath = nullptr;
    char* slots[4] = {};  // heap strings for the tool's own use
    uint8_t spareByte = 0;
    uint32_t spareWord = 0;
    uint32_t settingsTextLength = 0;  // bytes read from the settings file
};

// Bit of a flag letter ('a'..'z', either case).
constexpr uint32_t toolFlagBit(char letter) {
    return uint32_t{1} << (((static_cast<unsigned char>(letter) | 0x20u) - 0x61u) & 31u);
}

}  // namespace tk
