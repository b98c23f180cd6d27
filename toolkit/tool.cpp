/*
 * Keeps the memory and lookups that console tools share: two tables of name prefixes, a settings
 * path and a few string slots. A tool fills the tables through setNameTables, after which the two
 * lookups scan them linearly. Setters build the new copy before they release the old one, so a
 * failed allocation leaves the object as it was. The arrays and strings held here are released
 * with free, so whatever is stored in them must come from malloc or be null.
 */
#include "toolkit/tool.h"

#include <cstdlib>
#include <cstring>

#include "syslayer/ralchar.h"
#include "toolkit/toolfiles.h"

namespace tk {

namespace {

// A table entry matches every name that begins with it, in any case.
bool matchesTable(const char* const* table, int count, const char* name) {
    if (table == nullptr || name == nullptr) return false;
    for (int i = 0; i < count; ++i) {
        const char* entry = table[i];
        // The length comes from the entry, so the entry "in" matches the name "Input", but "input"
        // does not match "in".
        if (entry != nullptr && ralStrNICmp(RAL_MODE_SBCS, entry, name, static_cast<uint32_t>(std::strlen(entry))) == 0)
            return true;
    }
    return false;
}

// A null result with ok set means an empty table. Only the pointers are copied, so the strings
// themselves must outlive the tool.
const char** copyTable(const char* const* table, int count, bool& ok) {
    ok = true;
    if (count <= 0) return nullptr;
    auto** copy = static_cast<const char**>(std::malloc(sizeof(const char*) * static_cast<size_t>(count)));
    if (copy == nullptr) {
        ok = false;
        return nullptr;
    }
    for (int i = 0; i < count; ++i) copy[i] = table[i];
    return copy;
}

}  // namespace

Tool::~Tool() {
    std::free(requiredNames);
    std::free(optionalNames);
    std::free(settingsPath);
    for (char* slot : slots) std::free(slot);
}

bool Tool::isRequiredName(const char* name) const { return matchesTable(requiredNames, requiredCount, name); }
bool Tool::isOptionalName(const char* name) const { return matchesTable(optionalNames, optionalCount, name); }

int Tool::setNameTables(const char* const* required, int nRequired, const char* const* optional, int nOptional) {
    bool okRequired, okOptional;
    const char** req = copyTable(required, nRequired, okRequired);
    const char** opt = copyTable(optional, nOptional, okOptional);
    // One copy may have succeeded while the other failed; free accepts null, so both are released.
    if (!okRequired || !okOptional) {
        std::free(req);
        std::free(opt);
        return 16;
    }
    std::free(requiredNames);
    std::free(optionalNames);
    requiredNames = req;
    requiredCount = req ? nRequired : 0;
    optionalNames = opt;
    optionalCount = opt ? nOptional : 0;
    return 0;
}

bool Tool::setSettingsPath(const char* path) {
    char* copy = nullptr;
    // Copying before the free below also allows path to be the current settingsPath.
    if (path != nullptr && (copy = toolStrDup(path)) == nullptr) return false;
    std::free(settingsPath);
    settingsPath = copy;
    return true;
}

}  // namespace tk
