// The XML 1.0 tokenizer: one character of look-ahead over an XmlInput, the
// scanners of the lexical productions and the context-driven recogniser of
// markup tokens. Tokens point into the source text; nothing is copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "grammar/src/xml/xmli.h"

namespace grammar {

// One declared entity; name and replacement text are copies in the mode's
// character width, external identifiers point into the document.
struct XmlEntity {
    std::string name;
    std::string value;
    int nameLength = 0;
    int valueLength = 0;
    bool parameter = false;
    bool hasValue = false;
    const void* systemId = nullptr;
    int systemIdLength = 0;
    const void* publicId = nullptr;
    int publicIdLength = 0;
    const void* notation = nullptr;
    int notationLength = 0;
};

// The general and parameter entities of a document, predefined ones first.
class XmlEntityTable {
public:
    explicit XmlEntityTable(int mode);
    void add(XmlEntity entity);
    // The first general entity of that name; null when none.
    const XmlEntity* findGeneral(const void* name, int length) const;
    size_t size() const { return entities_.size(); }
    const XmlEntity& at(size_t i) const { return entities_[i]; }
    // Text of `length` characters at `text` as stored bytes of the mode.
    std::string copy(const void* text, int length) const;

private:
    int mode_;
    std::vector<XmlEntity> entities_;
    // First general entity of each name, so lookups stay constant-time in
    // documents with many declarations.
    std::unordered_map<std::string, size_t> firstGeneral_;
};

// Token types of recognise().
enum XmlToken : int {
    XT_END = 0,
    XT_NONE = 1,
    XT_XML_DECL = 2,
    XT_WHITESPACE = 3,
    XT_PI = 4,
    XT_COMMENT = 5,
    XT_LT = 6,
    XT_DOCTYPE = 7,
    XT_ENCODING = 8,
    XT_STANDALONE = 9,
    XT_DECL_END = 10,
    XT_PUBLIC = 11,
    XT_SYSTEM = 12,
    XT_LBRACKET = 13,
    XT_GT_DECL = 14,
    XT_PI_END = 15,
    XT_TAG_END = 16,
    XT_EMPTY_TAG_END = 17,
    XT_ATTRIBUTE_NAME = 18,
    XT_REFERENCE = 19,
    XT_CDATA = 21,
    XT_END_TAG = 22,
    XT_RBRACKET = 23,
    XT_ELEMENT_DECL = 24,
    XT_ATTLIST_DECL = 25,
    XT_ENTITY_DECL = 26,
    XT_NOTATION_DECL = 27,
    XT_ANY = 28,
    XT_EMPTY = 29,
    XT_MIXED_OPEN = 30,
    XT_GROUP_OPEN = 31,
    XT_CDATA_TYPE = 32,
    XT_ID = 33,
    XT_IDREF = 34,
    XT_IDREFS = 35,
    XT_ENTITY_TYPE = 36,
    XT_ENTITIES = 37,
    XT_NMTOKEN = 38,
    XT_NMTOKENS = 39,
    XT_NOTATION_TYPE = 40,
    XT_ENUMERATION = 41,
    XT_REQUIRED = 42,
    XT_IMPLIED = 43,
    XT_FIXED = 44,
    XT_QUOTE = 45,
};

// Recogniser contexts.
enum XmlContext : int {
    XCTX_DOCUMENT = 0,
    XCTX_XML_DECL = 1,
    XCTX_BEFORE_DOCTYPE = 2,
    XCTX_EXTERNAL_ID = 3,
    XCTX_DOCTYPE_NAME = 4,
    XCTX_DOCTYPE_ID = 5,
    XCTX_SUBSET = 6,
    XCTX_MISC_DECL = 7,
    XCTX_MISC_DOCTYPE = 8,
    XCTX_MISC_END = 9,
    XCTX_PI = 10,
    XCTX_START_TAG = 11,
    XCTX_CONTENT = 12,
    XCTX_CONTENT_SPEC = 13,
    XCTX_ATTRIBUTE_TYPE = 14,
    XCTX_DEFAULT_DECL = 15,
};

class XmlTokenizer {
public:
    // entities may be null (every named reference is then undeclared).
    XmlTokenizer(XmlInput& input, const XmlEntityTable* entities);

    int error() const { return error_; }
    void setError(int code);
    XmlInput& input() { return input_; }

    // Look-ahead.
    uint32_t character() const { return input_.character(); }
    uint32_t kind() const { return input_.kind(); }
    uint32_t charClass() const { return input_.charClass(); }
    bool atEnd() const { return input_.kind() == XK_END; }

    // Current token.
    const void* tokenStart() const { return tokenStart_; }
    int tokenLength() const { return tokenLength_; }
    int tokenType() const { return tokenType_; }
    int tokenLine() const { return tokenLine_; }
    int tokenColumn() const { return tokenColumn_; }
    // Value of the last number scanned (saturated), of yesOrNo.
    uint32_t value() const { return value_; }

    bool advance();
    bool matchWord(const char* word);
    bool expect(uint32_t kind);
    void skipWhitespace();
    // Requires one whitespace character, then skips the rest.
    bool requireWhitespace();
    bool isNameStart() const { return (charClass() & XC_NAME_START) != 0; }

    bool name(bool mark = true);
    bool decimalNumber();
    bool hexNumber();
    bool nameToken();
    bool commentBody();
    bool versionNumber();
    bool encodingName();
    bool systemLiteral();
    bool publicIdLiteral();
    bool yesOrNo();
    bool attributeValue();
    bool entityValue();
    // After "&": resolves to a replacement text or one character.
    bool reference();
    // After "%".
    bool parameterEntityReference();
    bool piTarget();
    bool piBody();
    bool characterData();
    bool cdataBody();

    int recognise(int context);
    // Matches the rest of a keyword; a difference fails with code.
    bool keyword(const char* rest, int code);

private:
    void mark();
    void setToken(const void* start, int length);
    bool fail(int code);
    // Validates a reference after "&"; when resolve, sets the token to its
    // text. When checkDeclared, an undeclared name fails with 2055.
    bool scanReference(bool resolve, bool checkDeclared);
    bool characterReference(bool resolve);
    bool quotedRun(uint32_t requiredFlag, int noQuote, int eof, int wrong);
    // The opening quote of a value (0 after an error, noQuote without one),
    // the token marked after it; closeQuote steps over the closing quote and
    // keeps the token to the text inside.
    uint32_t openQuote(int noQuote);
    bool closeQuote();
    // The ";" that ends a reference.
    bool referenceEnd();
    bool delimitedBody(const char* delimiter, int eof);
    int recogniseMarkup(int context);
    int recogniseDeclKeyword(int context);
    int recogniseAttributeType();
    bool enumeration(bool names);

    XmlInput& input_;
    const XmlEntityTable* entities_;
    int error_ = 0;
    const void* tokenStart_ = nullptr;
    int tokenLength_ = 0;
    int tokenType_ = XT_NONE;
    int tokenLine_ = 1;
    int tokenColumn_ = 0;
    uint32_t value_ = 0;
    unsigned char charBuffer_[4] = {};
};

}  // namespace grammar
