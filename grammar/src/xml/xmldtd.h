// The built-in grammar DTD in its compiled form: little-endian words of the
// element records, the attribute records and the UTF-16 name block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace grammar {

inline constexpr int XML_DTD_ELEMENT_WORDS = 115;
inline constexpr int XML_DTD_ATTRIBUTE_RECORDS = 21;
inline constexpr int XML_DTD_NAMES = 46;
// Negated name index that stands for "#PCDATA" in a child reference.
inline constexpr int XML_DTD_PCDATA = 31;

struct XmlCompiledDtd {
    const uint8_t* data;
    size_t size;
};

// The image: root name (16 UTF-16 units), three u32 counts, the element
// area, the attribute records, the name block.
XmlCompiledDtd xmlGrammarDtd();

// Byte offset of the element area, of the attribute records and of the
// name block inside an image; false when the image is malformed.
struct XmlDtdLayout {
    uint32_t elementWords;
    uint32_t attributeRecords;
    uint32_t names;
    size_t elementOffset;
    size_t attributeOffset;
    size_t nameOffset;
};
bool xmlDtdLayout(const XmlCompiledDtd& dtd, XmlDtdLayout* layout);

// The signed little-endian word at p.
int16_t xmlDtdWord(const uint8_t* p);

}  // namespace grammar
