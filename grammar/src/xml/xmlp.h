// A non-validating, event-based XML 1.0 parser over one in-memory document
// of either string mode, with internal DTD subset support. External
// entities and DTDs are never fetched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "grammar/src/xml/xmli.h"
#include "grammar/src/xml/xmll.h"

namespace grammar {

// One attribute of a start tag: raw texts between the quotes.
struct XmlAttribute {
    // Texts are void pointers because a document comes in either string mode. The lengths count
    // characters, not bytes, so a reader needs the mode to step through them.
    const void* name;
    const void* value;
    int nameLength;
    int valueLength;
};

// Content model of an element declaration.
struct XmlContentParticle {
    int kind = 0;        // 0 EMPTY, 1 ANY, 2 mixed, 3 name, 4 choice, 5 sequence
    int occurrence = 0;  // 0 once, 1 "?", 2 "*", 3 "+"
    const void* name = nullptr;
    int nameLength = 0;
    // Children are held by value, so a model is a tree that goes away whole with its root. From
    // C++17 on, std::vector accepts the element type while it is still incomplete, which this
    // member relies on.
    std::vector<XmlContentParticle> children;
};

// Handlers; texts are (pointer, length in characters), a missing one (null, 0).
using XmlDeclHandler = void (*)(void* user, const void* version, int versionLength, const void* encoding,
                                int encodingLength, int standalone);
using XmlStartElementHandler = void (*)(void* user, int empty, const void* name, int nameLength,
                                        const XmlAttribute* attributes, int count);
using XmlEndElementHandler = void (*)(void* user, const void* name, int nameLength);
using XmlCharacterDataHandler = void (*)(void* user, const void* text, int length);
using XmlProcessingInstructionHandler = void (*)(void* user, const void* target, int targetLength, const void* data,
                                                 int dataLength);
using XmlCommentHandler = void (*)(void* user, const void* text, int length);
using XmlDoctypeHandler = void (*)(void* user, const void* name, int nameLength, const void* systemId,
                                   int systemIdLength, const void* publicId, int publicIdLength, int hasSubset);
using XmlEntityDeclHandler = void (*)(void* user, const void* name, int nameLength, int parameter, const void* value,
                                      int valueLength, const void* systemId, int systemIdLength, const void* publicId,
                                      int publicIdLength, const void* notation, int notationLength);
using XmlAttlistDeclHandler = void (*)(void* user, const void* element, int elementLength, const void* attribute,
                                       int attributeLength, const void* type, int typeLength, const void* defaultValue,
                                       int defaultLength, int required);
using XmlElementDeclHandler = void (*)(void* user, const void* name, int nameLength, const XmlContentParticle* model);
using XmlNotationDeclHandler = void (*)(void* user, const void* name, int nameLength, const void* systemId,
                                        int systemIdLength, const void* publicId, int publicIdLength);
// The two slots that are stored and never called.
using XmlReservedHandler = void (*)(void* user);

// Parser result codes (texts from xmlErrorText).
enum XmlError : int {
    // A code is its class bit plus a small number: 257 is 0x101 (resource), 513 is 0x201
    // (encoding), 2052 is 0x804 (well-formedness). The names cover just part of the range, since
    // the token recogniser also fails with bare numbers such as 1060 or 1074.
    XML_OK = 0,
    XML_ERR_NO_MEMORY = 257,
    XML_ERR_TOO_MANY_ATTRIBUTES = 258,
    XML_ERR_ENCODING = 513,
    XML_ERR_TOO_MANY_CODEPAGES = 514,
    XML_ERR_SYNTAX = 1024,
    XML_ERR_EOF_EXPECTED = 1025,
    XML_ERR_NESTING_TOO_DEEP = 1079,
    XML_ERR_DUPLICATE_ATTRIBUTE = 2049,
    XML_ERR_TAG_MISMATCH = 2052,
    XML_ERR_ROOT_NAME = 4097,
};

// Code classes.
inline constexpr int XML_CLASS_RESOURCE = 0x100;
inline constexpr int XML_CLASS_ENCODING = 0x200;
// The classes are single bits that do not overlap the small numbers below them, so a code is
// classified by masking. For example 1074 is 0x432, and 0x432 & 0x400 is not zero, which makes it
// a syntax error.
inline constexpr int XML_CLASS_SYNTAX = 0x400;
inline constexpr int XML_CLASS_WELL_FORMED = 0x800;
inline constexpr int XML_CLASS_VALIDITY = 0x1000;

// Limits: attributes of one start tag, open elements, nested groups of a
// content model.
inline constexpr int XML_MAX_ATTRIBUTES = 128;
inline constexpr int XML_MAX_DEPTH = 4096;
inline constexpr int XML_MAX_MODEL_DEPTH = 256;

// Takes an int rather than an XmlError, as many codes in use have no enumerator.
const char* xmlErrorText(int code);

// Runs over one document for one object: construct it, install the handlers, call parse(), then
// ask for error and position. Handlers must be in place before parse(), because results leave
// through these calls and not through a tree kept for later.
class XmlParser {
public:
    // The length is in bytes here, unlike the character counts given to handlers. A text of 10
    // two-byte characters is passed with byteLength 20.
    XmlParser(int mode, const void* text, size_t byteLength);
    ~XmlParser();
    // Input, entity table and tokenizer each have a single owner in this object, so a copy could
    // not share them.
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    // Every handler type takes this pointer as its first argument, so one value serves all
    // handlers of the parser.
    void setUserData(void* user) { user_ = user; }
    void setXmlDeclHandler(XmlDeclHandler h) { xmlDecl_ = h; }
    // Sets both slots at once. A caller changing one handler must pass the other again, as a null
    // argument clears its slot.
    void setElementHandlers(XmlStartElementHandler start, XmlEndElementHandler end) {
        start_ = start;
        end_ = end;
    }
    void setCharacterDataHandler(XmlCharacterDataHandler h) { characters_ = h; }
    void setProcessingInstructionHandler(XmlProcessingInstructionHandler h) { pi_ = h; }
    void setCommentHandler(XmlCommentHandler h) { comment_ = h; }
    void setDoctypeHandler(XmlDoctypeHandler h) { doctype_ = h; }
    void setEntityDeclHandler(XmlEntityDeclHandler h) { entityDecl_ = h; }
    void setAttlistDeclHandler(XmlAttlistDeclHandler h) { attlistDecl_ = h; }
    void setElementDeclHandler(XmlElementDeclHandler h) { elementDecl_ = h; }
    void setNotationDeclHandler(XmlNotationDeclHandler h) { notationDecl_ = h; }
    void setReservedHandlerA(XmlReservedHandler h) { reservedA_ = h; }
    void setReservedHandlerB(XmlReservedHandler h) { reservedB_ = h; }

    // Parses the whole document once; the first error code, 0 when well formed.
    int parse();
    void position(int* line, int* column) const;
    // Looks at error_ alone, while ok() also consults the tokenizer. A tokenizer error shows here
    // once it has been carried over into error_.
    int error() const { return error_; }

private:
    struct CodePage {
        const char* name;
        const XmlCodePageMap* map;
    };
    // Holds a pointer and a length but no copy of the name, so the text it points to must outlive
    // the open element.
    struct OpenElement {
        const void* name;
        int length;
    };

    // Two places can hold an error, and both must be zero. The tokenizer is dereferenced without a
    // null test, so with error_ still 0 this may be called once tok_ exists; a nonzero error_ ends
    // the test before tok_ is touched.
    bool ok() const { return error_ == 0 && tok_->error() == 0; }
    bool fail(int code);
    int syncError();
    int recogniseOrPending(int context);
    void document();
    void xmlDeclaration();
    void selectEncoding(const void* name, int length);
    void eq();
    void misc(int context);
    // The token to the comment / character data handler (character data
    // only when not empty).
    void reportComment();
    void reportCharacters();
    void doctype();
    void internalSubset();
    bool externalId(int type, bool systemRequired, const void** sys, int* sysLength, const void** pub, int* pubLength);
    void elementDecl();
    bool contentGroup(XmlContentParticle& group, int depth);
    bool contentParticle(XmlContentParticle& particle, int depth);
    void occurrence(XmlContentParticle& particle);
    void attlistDecl();
    void entityDecl();
    void notationDecl();
    void processingInstruction();
    void element();
    bool startTag(bool root, OpenElement* open, bool* empty);
    void endTag(const OpenElement& open);
    bool sameText(const void* a, int aLength, const void* b, int bLength) const;

    int mode_;
    // Members are destroyed in reverse order: the tokenizer first, then the entity table, then the
    // input. Keep this order so that nothing the tokenizer may refer to goes before it.
    std::unique_ptr<XmlInput> input_;
    std::unique_ptr<XmlEntityTable> entities_;
    std::unique_ptr<XmlTokenizer> tok_;
    int pending_ = XT_NONE;
    int error_ = 0;
    bool parsed_ = false;
    std::vector<CodePage> codePages_;
    const void* doctypeName_ = nullptr;
    int doctypeNameLength_ = 0;
    int standalone_ = -1;
    void* user_ = nullptr;
    // Contiguous storage matches the pointer and count that the start handler takes. Such a
    // pointer lasts until the vector next grows or is cleared.
    std::vector<XmlAttribute> attributes_;
    std::unique_ptr<XmlContentParticle> elementModel_;

    // A null slot means that no handler is installed, so a slot has to be tested before it is
    // called.
    XmlDeclHandler xmlDecl_ = nullptr;
    XmlStartElementHandler start_ = nullptr;
    XmlEndElementHandler end_ = nullptr;
    XmlCharacterDataHandler characters_ = nullptr;
    XmlProcessingInstructionHandler pi_ = nullptr;
    XmlCommentHandler comment_ = nullptr;
    XmlDoctypeHandler doctype_ = nullptr;
    XmlEntityDeclHandler entityDecl_ = nullptr;
    XmlAttlistDeclHandler attlistDecl_ = nullptr;
    XmlElementDeclHandler elementDecl_ = nullptr;
    XmlNotationDeclHandler notationDecl_ = nullptr;
    XmlReservedHandler reservedA_ = nullptr;
    XmlReservedHandler reservedB_ = nullptr;
};

}  // namespace grammar
