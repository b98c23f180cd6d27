/*
 * Loads a phone set from a settings file and looks up phone numbers by name. loadPhoneSet parses
 * the text, counts the stanzas, sizes the table, then calls readPhone for Phone1, Phone2 and so
 * on. A phone goes into phones, indexed by its number, and its name into sorted, which find
 * searches. On failure the set may be left half filled.
 */
#include "tools/pronpack/phoneset.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fileio.h"
#include "syslayer/ralchar.h"
#include "toolkit/defsettings.h"
#include "toolkit/toollog.h"

using tk::DefSettings;
using tk::DefStanza;
using tk::Tool;

namespace pronpack {

namespace {

// The order is the mapping: phoneShapeFromName returns PHONE_NULL plus the index here, so a change
// must keep step with those constants and with the loop bound of 6.
const char* const kShapeNames[] = {"Null", "Phonetic", "Onset", "Trailer", "Fenemic", "Lexemic"};

// A decimal number, optionally signed, with nothing after it.
bool parseNumber(const char* text, long& out) {
    if (text == nullptr || *text == 0) return false;
    char* end = nullptr;
    // strtol reports overflow through errno and does not clear it on success, so an old error
    // would look like a bad number.
    errno = 0;
    out = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == 0;
}

int countPhoneStanzas(const DefSettings& settings) {
    int count = 0;
    for (const DefStanza* s = settings.first; s != nullptr; s = s->next)
        if (ralStrICmp(RAL_MODE_SBCS, s->name, "default") != 0) ++count;
    return count;
}

// Reads stanza Phone<i>: PHONESET_OK, PHONESET_FAILED when it is missing
// or malformed, PHONESET_DUPLICATE when its number is taken.
int readPhone(DefSettings& settings, int i, PhoneSet& set) {
    char name[32];
    std::snprintf(name, sizeof name, "Phone%d", i);
    const DefStanza* stanza = settings.findStanza(name);
    if (stanza == nullptr) return PHONESET_FAILED;
    const char* phoneName = stanza->lookup("Name");
    const char* number = stanza->lookup("Number");
    const char* shape = stanza->lookup("Shape");
    const char* description = stanza->lookup("Description");
    long n = 0;
    // Numbers must lie between 1 and the count and may not repeat, so a loaded set uses each
    // exactly once. With three phones, the numbers 2, 3, 1 load; 1, 2, 4 fail.
    if (phoneName == nullptr || shape == nullptr || !parseNumber(number, n) || n < 1 || n > set.count)
        return PHONESET_FAILED;
    int shapeNumber = phoneShapeFromName(shape);
    if (shapeNumber == PHONE_SHAPE_NONE) return PHONESET_FAILED;
    // A shape other than PHONE_SHAPE_NONE marks the slot as taken, so that shape must be refused
    // before this point.
    Phone& phone = set.phones[static_cast<size_t>(n)];
    // A second phone on one number would silently replace the first in
    // every baseform that names either.
    if (phone.shape != PHONE_SHAPE_NONE) {
        toolLog(1, "Phone [%s] has the number %ld of phone [%s]", phoneName, n, phone.name.c_str());
        return PHONESET_DUPLICATE;
    }
    set.insertName(phoneName, static_cast<int>(n));
    phone.name = phoneName;
    phone.description = description ? description : "";
    phone.shape = shapeNumber;
    return PHONESET_OK;
}

}  // namespace

int phoneShapeFromName(const char* name) {
    if (name == nullptr) return PHONE_SHAPE_NONE;
    for (int i = 0; i < 6; ++i)
        if (std::strcmp(name, kShapeNames[i]) == 0) return PHONE_NULL + i;
    return PHONE_SHAPE_NONE;
}

void PhoneSet::insertName(const std::string& name, int number) {
    // upper_bound puts a repeated name after its equals, and find takes the first, so the phone
    // from the lower Phone<i> stanza wins.
    auto at = std::upper_bound(sorted.begin(), sorted.end(), name,
                               [](const std::string& key, const auto& entry) { return key < entry.first; });
    sorted.insert(at, {name, number});
}

int PhoneSet::find(const std::string& name) const {
    auto at = std::lower_bound(sorted.begin(), sorted.end(), name,
                               [](const auto& entry, const std::string& key) { return entry.first < key; });
    return at != sorted.end() && at->first == name ? at->second : 0;
}

int loadPhoneSet(Tool* tool, const char* path, PhoneSet& out) {
    out = PhoneSet{};
    std::string text;
    if (path == nullptr || !pkReadTextFile(path, text)) {
        toolLog(1, "failed to open file [%s]", path ? path : "");
        return PHONESET_FAILED;
    }
    DefSettings settings(tool);
    if (settings.parseText(text.data(), text.size(), false, false) != 0) return PHONESET_FAILED;
    out.count = countPhoneStanzas(settings);
    if (out.count > PHONE_NUMBER_MAX) {
        toolLog(1, "Phone set [%s] has %d phones; a pool can number at most %d", path, out.count, PHONE_NUMBER_MAX);
        return PHONESET_TOO_MANY;
    }
    // One slot more than the count, so that a phone's number is its index; slot 0 holds no phone.
    out.phones.assign(static_cast<size_t>(out.count) + 1, Phone{});
    // Stanzas other than default count whatever their name: Phone1, Phone2 and Extra make 3, and
    // the load fails for want of Phone3.
    for (int i = 1; i <= out.count; ++i) {
        int rc = readPhone(settings, i, out);
        if (rc != PHONESET_OK) return rc;
    }
    return PHONESET_OK;
}

}  // namespace pronpack
