// The phone set of a pronunciation pool, loaded from a pst file: phones
// numbered 1 to P with name, description and shape, and a name table
// sorted for binary search.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tk {
class Tool;
}  // namespace tk

namespace pronpack {

enum PhoneShape {
    PHONE_SHAPE_NONE = 0,
    PHONE_NULL = 1,
    PHONE_PHONETIC,
    PHONE_ONSET,
    PHONE_TRAILER,
    PHONE_FENEMIC,
    PHONE_LEXEMIC
};

// Baseforms store phone numbers as bytes.
inline constexpr int PHONE_NUMBER_MAX = 255;

struct Phone {
    std::string name;
    std::string description;
    int shape = PHONE_SHAPE_NONE;
};

struct PhoneSet {
    int count = 0;                                    // P
    std::vector<Phone> phones;                        // index = number, 1..P
    std::vector<std::pair<std::string, int>> sorted;  // (name, number), byte-wise by name

    // Number of the phone with that name (the first in file order among
    // equal names), or 0.
    int find(const std::string& name) const;
    // Inserts keeping the table sorted; equal names keep insertion order.
    void insertName(const std::string& name, int number);
};

enum PhoneSetResult { PHONESET_OK = 0, PHONESET_FAILED, PHONESET_TOO_MANY, PHONESET_DUPLICATE };

// Reads and parses the pst file (text mode). PHONESET_FAILED for an
// unreadable file, a missing stanza or key, a number out of range or an
// unknown shape; PHONESET_TOO_MANY when the set has more phones than a
// byte can number; PHONESET_DUPLICATE when two phones share a number.
// Messages are logged.
int loadPhoneSet(tk::Tool* tool, const char* path, PhoneSet& out);

// Shape number of a shape name, or PHONE_SHAPE_NONE.
int phoneShapeFromName(const char* name);

}  // namespace pronpack
