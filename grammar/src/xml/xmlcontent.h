// What the SRGS front end hands to the grammar generator: attributes as
// indexes into the DTD name set, and the content handler interface.
#pragma once

#include <cstdint>

#include "grammar/src/support/sstring.h"

namespace grammar {

// An attribute as (name index, value index) in the DTD name set; full-width
// indexes, so documents with many distinct values never wrap.
struct XmlAttributePair {
    int32_t name;
    int32_t value;
};

class XmlContentHandler {
public:
    virtual ~XmlContentHandler() = default;
    // 0 or a negative compiler result code.
    virtual int startElement(int nameIndex, const XmlAttributePair* pairs, int count, int line, int column) = 0;
    virtual int endElement(int nameIndex, int line, int column) = 0;
    virtual int characters(const SString& text, int line, int column) = 0;
    virtual void position(int* line, int* column) const = 0;
};

}  // namespace grammar
