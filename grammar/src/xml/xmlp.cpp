#include "grammar/src/xml/xmlp.h"

#include <cstring>
#include <new>

namespace grammar {

namespace {

uint32_t charAt(int mode, const void* text, int i) {
    if (mode == 1) {
        uint16_t u;
        std::memcpy(&u, static_cast<const unsigned char*>(text) + 2 * i, 2);
        return u;
    }
    return static_cast<const unsigned char*>(text)[i];
}

bool equalsAscii(int mode, const void* text, int length, const char* ascii) {
    int n = static_cast<int>(std::strlen(ascii));
    if (n != length) return false;
    for (int i = 0; i < n; ++i) {
        if (charAt(mode, text, i) != static_cast<unsigned char>(ascii[i])) return false;
    }
    return true;
}

bool startsWithAscii(int mode, const void* text, int length, const char* ascii) {
    int n = static_cast<int>(std::strlen(ascii));
    if (length < n) return false;
    for (int i = 0; i < n; ++i) {
        if (charAt(mode, text, i) != static_cast<unsigned char>(ascii[i])) return false;
    }
    return true;
}

}  // namespace

XmlParser::XmlParser(int mode, const void* text, size_t byteLength) : mode_(mode == 1 ? 1 : 0) {
    try {
        input_ = std::make_unique<XmlInput>(mode_, text, byteLength);
        entities_ = std::make_unique<XmlEntityTable>(mode_);
        tok_ = std::make_unique<XmlTokenizer>(*input_, entities_.get());
        codePages_.reserve(32);
        codePages_.push_back({"ISO-8859-1", nullptr});
        codePages_.push_back({"Windows-1252", xmlWindows1252Map()});
        attributes_.reserve(XML_MAX_ATTRIBUTES);
    } catch (const std::bad_alloc&) {
        error_ = XML_ERR_NO_MEMORY;
    }
}

XmlParser::~XmlParser() = default;

bool XmlParser::fail(int code) {
    if (tok_) tok_->setError(code);
    return false;
}

int XmlParser::syncError() {
    if (error_ == 0 && tok_) error_ = tok_->error();
    return error_;
}

int XmlParser::parse() {
    if (error_ != 0 || parsed_) return error_;
    parsed_ = true;
    try {
        document();
    } catch (const std::bad_alloc&) {
        fail(XML_ERR_NO_MEMORY);
    }
    return syncError();
}

void XmlParser::position(int* line, int* column) const {
    if (line != nullptr) *line = input_ ? input_->line() : 1;
    if (column != nullptr) *column = input_ ? input_->column() : 0;
}

bool XmlParser::sameText(const void* a, int aLength, const void* b, int bLength) const {
    if (aLength != bLength) return false;
    size_t bytes = static_cast<size_t>(aLength) * (mode_ == 1 ? 2 : 1);
    return bytes == 0 || std::memcmp(a, b, bytes) == 0;
}

int XmlParser::recogniseOrPending(int context) {
    int t = pending_ != XT_NONE ? pending_ : tok_->recognise(context);
    pending_ = XT_NONE;
    return t;
}

void XmlParser::eq() {
    tok_->skipWhitespace();
    tok_->expect(XK_EQ);
    tok_->skipWhitespace();
}

void XmlParser::document() {
    int t = tok_->recognise(XCTX_DOCUMENT);
    if (!ok()) return;
    if (t == XT_XML_DECL)
        xmlDeclaration();
    else if (t != XT_WHITESPACE)
        pending_ = t;
    misc(XCTX_MISC_DECL);
    if (!ok()) return;
    if (pending_ == XT_DOCTYPE) {
        pending_ = XT_NONE;
        doctype();
        misc(XCTX_MISC_DOCTYPE);
        if (!ok()) return;
    }
    if (pending_ != XT_LT) {
        fail(XML_ERR_SYNTAX);
        return;
    }
    pending_ = XT_NONE;
    element();
    misc(XCTX_MISC_END);
    if (ok() && pending_ != XT_END) fail(XML_ERR_EOF_EXPECTED);
}

void XmlParser::misc(int context) {
    while (ok()) {
        int t = recogniseOrPending(context);
        if (!ok()) return;
        if (t == XT_WHITESPACE) continue;
        if (t == XT_COMMENT) {
            reportComment();
            continue;
        }
        if (t == XT_PI) {
            processingInstruction();
            continue;
        }
        pending_ = t;
        return;
    }
}

void XmlParser::reportComment() {
    if (comment_ != nullptr) comment_(user_, tok_->tokenStart(), tok_->tokenLength());
}

void XmlParser::reportCharacters() {
    if (tok_->tokenLength() > 0 && characters_ != nullptr) characters_(user_, tok_->tokenStart(), tok_->tokenLength());
}

void XmlParser::selectEncoding(const void* name, int length) {
    if (mode_ == 1) {
        if (!startsWithAscii(1, name, length, "UTF-16") && !startsWithAscii(1, name, length, "UCS-2"))
            fail(XML_ERR_ENCODING);
        return;
    }
    for (const CodePage& cp : codePages_) {
        if (equalsAscii(0, name, length, cp.name)) {
            input_->setMap(cp.map);
            return;
        }
    }
    fail(XML_ERR_ENCODING);
}

void XmlParser::xmlDeclaration() {
    XmlTokenizer& t = *tok_;
    t.skipWhitespace();
    t.matchWord("version");
    eq();
    t.versionNumber();
    const void* version = t.tokenStart();
    int versionLength = t.tokenLength();
    t.skipWhitespace();
    int type = t.recognise(XCTX_XML_DECL);
    const void* encoding = nullptr;
    int encodingLength = 0;
    int standalone = 0;
    if (type == XT_ENCODING) {
        eq();
        t.encodingName();
        encoding = t.tokenStart();
        encodingLength = t.tokenLength();
        t.skipWhitespace();
        if (!ok()) return;
        selectEncoding(encoding, encodingLength);
        if (ok() && t.character() == 's') {
            t.matchWord("standalone");
            type = XT_STANDALONE;
        } else {
            type = XT_NONE;
        }
    }
    if (type == XT_STANDALONE) {
        eq();
        t.yesOrNo();
        standalone = t.value() == 1 ? 1 : 0;
        t.skipWhitespace();
        type = XT_NONE;
    }
    if (type != XT_DECL_END) t.matchWord("?>");
    if (!ok()) return;
    if (encoding == nullptr && mode_ == 0) input_->setMap(xmlWindows1252Map());
    standalone_ = standalone;
    if (xmlDecl_ != nullptr) xmlDecl_(user_, version, versionLength, encoding, encodingLength, standalone);
}

bool XmlParser::externalId(int type, bool systemRequired, const void** sys, int* sysLength, const void** pub,
                           int* pubLength) {
    XmlTokenizer& t = *tok_;
    if (type == XT_PUBLIC) {
        t.requireWhitespace();
        t.publicIdLiteral();
        *pub = t.tokenStart();
        *pubLength = t.tokenLength();
        if (!systemRequired || !ok()) return ok();
    } else if (type != XT_SYSTEM) {
        return false;
    }
    t.requireWhitespace();
    t.systemLiteral();
    *sys = t.tokenStart();
    *sysLength = t.tokenLength();
    return ok();
}

void XmlParser::doctype() {
    XmlTokenizer& t = *tok_;
    t.skipWhitespace();
    if (!t.name()) return;
    doctypeName_ = t.tokenStart();
    doctypeNameLength_ = t.tokenLength();
    t.skipWhitespace();
    int type = t.recognise(XCTX_DOCTYPE_NAME);
    const void* sys = nullptr;
    const void* pub = nullptr;
    int sysLength = 0;
    int pubLength = 0;
    if (type == XT_SYSTEM || type == XT_PUBLIC) {
        if (!externalId(type, true, &sys, &sysLength, &pub, &pubLength)) return;
        t.skipWhitespace();
        type = t.recognise(XCTX_DOCTYPE_ID);
    }
    if (!ok()) return;
    int hasSubset = type == XT_LBRACKET ? 1 : 0;
    if (doctype_ != nullptr)
        doctype_(user_, doctypeName_, doctypeNameLength_, sys, sysLength, pub, pubLength, hasSubset);
    if (hasSubset == 0) return;
    internalSubset();
    t.skipWhitespace();
    t.expect(XK_GT);
}

void XmlParser::internalSubset() {
    while (ok()) {
        int type = tok_->recognise(XCTX_SUBSET);
        if (!ok()) return;
        switch (type) {
        case XT_WHITESPACE: break;
        case XT_COMMENT: reportComment(); break;
        case XT_PI: processingInstruction(); break;
        case XT_ELEMENT_DECL: elementDecl(); break;
        case XT_ATTLIST_DECL: attlistDecl(); break;
        case XT_ENTITY_DECL: entityDecl(); break;
        case XT_NOTATION_DECL: notationDecl(); break;
        case XT_RBRACKET: return;
        default: fail(1074); return;
        }
    }
}

void XmlParser::occurrence(XmlContentParticle& particle) {
    switch (tok_->character()) {
    case '?': particle.occurrence = 1; break;
    case '*': particle.occurrence = 2; break;
    case '+': particle.occurrence = 3; break;
    default: return;
    }
    tok_->advance();
}

bool XmlParser::contentParticle(XmlContentParticle& particle, int depth) {
    XmlTokenizer& t = *tok_;
    if (t.character() == '(') {
        t.advance();
        t.skipWhitespace();
        if (!contentGroup(particle, depth + 1)) return false;
    } else {
        if (!t.name()) return false;
        particle.kind = 3;
        particle.name = t.tokenStart();
        particle.nameLength = t.tokenLength();
    }
    occurrence(particle);
    return ok();
}

bool XmlParser::contentGroup(XmlContentParticle& group, int depth) {
    // After "(" and optional whitespace; reads up to and with ")".
    if (depth > XML_MAX_MODEL_DEPTH) return fail(XML_ERR_NESTING_TOO_DEEP);
    XmlTokenizer& t = *tok_;
    uint32_t separator = 0;
    group.kind = 4;
    group.children.reserve(24);
    for (;;) {
        group.children.emplace_back();
        if (!contentParticle(group.children.back(), depth)) return false;
        t.skipWhitespace();
        if (!ok()) return false;
        uint32_t c = t.character();
        if (c == ')') {
            t.advance();
            break;
        }
        if ((c != '|' && c != ',') || (separator != 0 && c != separator)) return fail(XML_ERR_SYNTAX);
        separator = c;
        t.advance();
        t.skipWhitespace();
    }
    group.kind = separator == ',' ? 5 : 4;
    return ok();
}

void XmlParser::elementDecl() {
    XmlTokenizer& t = *tok_;
    t.requireWhitespace();
    if (!t.name()) return;
    const void* name = t.tokenStart();
    int nameLength = t.tokenLength();
    t.requireWhitespace();
    auto model = std::make_unique<XmlContentParticle>();
    int type = t.recognise(XCTX_CONTENT_SPEC);
    if (type == XT_ANY) {
        model->kind = 1;
    } else if (type == XT_EMPTY) {
        model->kind = 0;
    } else if (type == XT_MIXED_OPEN) {
        model->kind = 2;
        t.matchWord("#PCDATA");
        t.skipWhitespace();
        if (ok() && t.character() == ')') {
            t.advance();
        } else {
            while (ok() && t.character() == '|') {
                t.advance();
                t.skipWhitespace();
                if (!t.name()) return;
                XmlContentParticle child;
                child.kind = 3;
                child.name = t.tokenStart();
                child.nameLength = t.tokenLength();
                model->children.push_back(child);
                t.skipWhitespace();
            }
            t.expect(XK_RPAREN);
            t.expect(XK_STAR);
            model->occurrence = 2;
        }
    } else if (type == XT_GROUP_OPEN) {
        if (contentGroup(*model, 1)) occurrence(*model);
    }
    if (!ok()) return;
    t.skipWhitespace();
    if (!t.expect(XK_GT)) return;
    elementModel_ = std::move(model);
    if (elementDecl_ != nullptr) elementDecl_(user_, name, nameLength, elementModel_.get());
}

void XmlParser::attlistDecl() {
    XmlTokenizer& t = *tok_;
    t.requireWhitespace();
    if (!t.name()) return;
    const void* element = t.tokenStart();
    int elementLength = t.tokenLength();
    t.skipWhitespace();
    while (ok() && t.isNameStart()) {
        t.name();
        const void* attribute = t.tokenStart();
        int attributeLength = t.tokenLength();
        t.requireWhitespace();
        t.recognise(XCTX_ATTRIBUTE_TYPE);
        const void* type = t.tokenStart();
        int typeLength = t.tokenLength();
        t.requireWhitespace();
        int def = t.recognise(XCTX_DEFAULT_DECL);
        const void* value = nullptr;
        int valueLength = 0;
        int required = def == XT_REQUIRED || def == XT_FIXED ? 1 : 0;
        if (def == XT_FIXED) t.requireWhitespace();
        if (def == XT_FIXED || def == XT_QUOTE) {
            t.attributeValue();
            value = t.tokenStart();
            valueLength = t.tokenLength();
        }
        if (!ok()) return;
        if (attlistDecl_ != nullptr)
            attlistDecl_(user_, element, elementLength, attribute, attributeLength, type, typeLength, value,
                         valueLength, required);
        t.skipWhitespace();
    }
    t.expect(XK_GT);
}

void XmlParser::entityDecl() {
    XmlTokenizer& t = *tok_;
    t.requireWhitespace();
    XmlEntity e;
    if (ok() && t.character() == '%') {
        t.advance();
        t.requireWhitespace();
        e.parameter = true;
    }
    if (!t.name()) return;
    e.name = entities_->copy(t.tokenStart(), t.tokenLength());
    e.nameLength = t.tokenLength();
    const void* name = t.tokenStart();
    t.requireWhitespace();
    if (!ok()) return;
    const void* value = nullptr;
    int valueLength = 0;
    if (t.character() == '"' || t.character() == '\'') {
        t.entityValue();
        value = t.tokenStart();
        valueLength = t.tokenLength();
        e.value = entities_->copy(value, valueLength);
        e.valueLength = valueLength;
        e.hasValue = true;
    } else {
        int type = t.recognise(XCTX_EXTERNAL_ID);
        if (!externalId(type, true, &e.systemId, &e.systemIdLength, &e.publicId, &e.publicIdLength)) return;
        if (!e.parameter) {
            t.skipWhitespace();
            if (ok() && t.character() == 'N') {
                t.keyword("NDATA", 1078);
                t.requireWhitespace();
                if (t.name()) {
                    e.notation = t.tokenStart();
                    e.notationLength = t.tokenLength();
                }
            }
        }
    }
    t.skipWhitespace();
    if (!t.expect(XK_GT)) return;
    XmlEntity copy = e;
    entities_->add(std::move(e));
    if (entityDecl_ != nullptr)
        entityDecl_(user_, name, copy.nameLength, copy.parameter ? 1 : 0, value, valueLength, copy.systemId,
                    copy.systemIdLength, copy.publicId, copy.publicIdLength, copy.notation, copy.notationLength);
}

void XmlParser::notationDecl() {
    XmlTokenizer& t = *tok_;
    t.requireWhitespace();
    if (!t.name()) return;
    const void* name = t.tokenStart();
    int nameLength = t.tokenLength();
    t.requireWhitespace();
    int type = t.recognise(XCTX_EXTERNAL_ID);
    const void* sys = nullptr;
    const void* pub = nullptr;
    int sysLength = 0;
    int pubLength = 0;
    if (!externalId(type, true, &sys, &sysLength, &pub, &pubLength)) return;
    t.skipWhitespace();
    if (!t.expect(XK_GT)) return;
    if (notationDecl_ != nullptr) notationDecl_(user_, name, nameLength, sys, sysLength, pub, pubLength);
}

void XmlParser::processingInstruction() {
    XmlTokenizer& t = *tok_;
    if (!t.piTarget()) return;
    const void* target = t.tokenStart();
    int targetLength = t.tokenLength();
    int type = t.recognise(XCTX_PI);
    const void* data = nullptr;
    int dataLength = 0;
    if (type == XT_WHITESPACE) {
        if (!t.piBody()) return;
        data = t.tokenStart();
        dataLength = t.tokenLength();
    } else if (type != XT_PI_END) {
        return;
    }
    if (pi_ != nullptr) pi_(user_, target, targetLength, data, dataLength);
}

bool XmlParser::startTag(bool root, OpenElement* open, bool* empty) {
    // After "<".
    XmlTokenizer& t = *tok_;
    if (!t.name()) return false;
    open->name = t.tokenStart();
    open->length = t.tokenLength();
    if (root && doctypeName_ != nullptr && !sameText(open->name, open->length, doctypeName_, doctypeNameLength_))
        return fail(XML_ERR_ROOT_NAME);
    attributes_.clear();
    while (ok()) {
        t.skipWhitespace();
        int type = t.recognise(XCTX_START_TAG);
        if (type == XT_ATTRIBUTE_NAME) {
            XmlAttribute a{t.tokenStart(), nullptr, t.tokenLength(), 0};
            eq();
            if (!t.attributeValue()) return false;
            a.value = t.tokenStart();
            a.valueLength = t.tokenLength();
            for (const XmlAttribute& b : attributes_) {
                if (sameText(a.name, a.nameLength, b.name, b.nameLength)) return fail(XML_ERR_DUPLICATE_ATTRIBUTE);
            }
            if (attributes_.size() >= static_cast<size_t>(XML_MAX_ATTRIBUTES)) return fail(XML_ERR_TOO_MANY_ATTRIBUTES);
            attributes_.push_back(a);
        } else if (type == XT_TAG_END || type == XT_EMPTY_TAG_END) {
            *empty = type == XT_EMPTY_TAG_END;
            int count = static_cast<int>(attributes_.size());
            if (start_ != nullptr) start_(user_, *empty ? 1 : 0, open->name, open->length, attributes_.data(), count);
            if (*empty && end_ != nullptr && ok()) end_(user_, open->name, open->length);
            return ok();
        } else {
            return false;
        }
    }
    return false;
}

void XmlParser::endTag(const OpenElement& open) {
    // After "</".
    XmlTokenizer& t = *tok_;
    if (!t.name()) return;
    const void* name = t.tokenStart();
    int nameLength = t.tokenLength();
    if (!sameText(name, nameLength, open.name, open.length)) {
        fail(XML_ERR_TAG_MISMATCH);
        return;
    }
    t.skipWhitespace();
    if (!t.expect(XK_GT)) return;
    if (end_ != nullptr) end_(user_, name, nameLength);
}

void XmlParser::element() {
    // Open elements are kept on an explicit stack, bounded by
    // XML_MAX_DEPTH, so nesting never costs call depth.
    XmlTokenizer& t = *tok_;
    std::vector<OpenElement> open;
    OpenElement top{};
    bool empty = false;
    if (!startTag(true, &top, &empty) || empty) return;
    open.push_back(top);
    while (ok() && !open.empty()) {
        if (!t.characterData()) return;
        reportCharacters();
        int type = t.recognise(XCTX_CONTENT);
        switch (type) {
        case XT_PI: processingInstruction(); break;
        case XT_COMMENT: reportComment(); break;
        case XT_LT:
            if (open.size() >= static_cast<size_t>(XML_MAX_DEPTH)) {
                fail(XML_ERR_NESTING_TOO_DEEP);
                return;
            }
            if (startTag(false, &top, &empty) && !empty) open.push_back(top);
            break;
        case XT_REFERENCE:
        case XT_CDATA: reportCharacters(); break;
        case XT_END_TAG:
            endTag(open.back());
            open.pop_back();
            break;
        default: return;
        }
    }
}

const char* xmlErrorText(int code) {
    switch (code) {
    case 0: return "No error occured";
    case 257: return "No memory";
    case 258: return "Too many attributes in start element declaration";
    case 513: return "Encoding is not supported";
    case 514: return "Too many codepages defined";
    case 1024: return "Syntax error";
    case 1025: return "EOF expected";
    case 1026: return "Expected name, wrong first character";
    case 1027: return "Expected hex number, wrong first character";
    case 1028: return "Expected number, wrong first character";
    case 1029: return "Expected nmtoken, wrong first character";
    case 1030: return "'<!--' token in comment";
    case 1031: return "Unexpeted EOF in comment";
    case 1032: return "versionNum expected";
    case 1033: return "Unexpeted EOF in versionNum";
    case 1034: return "Wrong character in versionNum";
    case 1035: return "encName expected";
    case 1036: return "Unexpeted EOF in encName";
    case 1037: return "Wrong character in encName";
    case 1038: return "systemLiteral expected";
    case 1039: return "Unexpeted EOF in systemLiteral";
    case 1040: return "PubidLiteral expected";
    case 1041: return "Unexpeted EOF in pubidLiteral";
    case 1042: return "Wrong character in pubidLiteral";
    case 1043: return "Expected 'yes' or 'no' token";
    case 1044: return "attValue expected";
    case 1045: return "Unexpeted EOF in attValue";
    case 1046: return "entityValue expected";
    case 1047: return "Unexpeted EOF in entityValue";
    case 1048: return "Unexpeted EOF in reference";
    case 1049: return "Syntax error in reference";
    case 1050: return "Missing ';' token in reference";
    case 1051: return "Unexpeted EOF in PEReference";
    case 1052: return "Syntax error in PEReference";
    case 1053: return "Missing ';' token in PEReference";
    case 1054: return "PITarget expected";
    case 1055: return "Unexpeted EOF in PI content";
    case 1056: return "']]>' token in charData";
    case 1057: return "Syntax error in CData";
    case 1058: return "Unexpeted EOF in CData";
    case 1059: return "Expected XMLDecl, docTypeDec, element or PI";
    case 1060: return "Expected 'DOCTYPE' token";
    case 1061: return "Expected 'xml' token";
    case 1062: return "Expected 'encoding', 'standalone' or '?>' token";
    case 1063: return "Expected docTypeDec or element";
    case 1064: return "Expected 'PUBLIC' or 'SYSTEM' token";
    case 1065: return "Expected 'PUBLIC', 'SYSTEM', '[' or '>' token";
    case 1066: return "Expected docTypeDec, element or PI";
    case 1067: return "Expected docTypeDec, element, S, comment or PI";
    case 1068: return "Expected element, S, comment or PI";
    case 1069: return "Expected S, comment or PI";
    case 1070: return "Expected S or '?>' token";
    case 1071: return "Expected name, '>' or '/>' token";
    case 1072: return "Expected reference, element, or '/>' token";
    case 1073: return "Expected '[' or '>' token";
    case 1074: return "Expected '<!ELEMENT', '<!ATTLIST', '<!ENTITY', '<!NOTATION' or '>' token";
    case 1075: return "Expected 'ANY', 'EMPTY' or '(' token";
    case 1076: return "Wrong token in attribute list declaration";
    case 1077: return "Expected '#REQUIRED', '#IMPLIED', '#FIXED' or '\"' token";
    case 1078: return "Expected 'NDATA' or '>' token";
    case 1079: return "Element nesting too deep";
    case 2048: return "Document is not well formed";
    case 2049: return "Dupplicate attribute name";
    case 2050: return "'--' token in comment";
    case 2051: return "PITarget contains 'XML' prefix";
    case 2052: return "Start element name doesn't match end element name";
    case 2053: return "'<' character in attValue";
    case 2054: return "Non-XML character";
    case 2055: return "Reference not found";
    case 4096: return "Document is not valid";
    case 4097: return "Root element name does not match DTD name";
    default: return "not assigned code";
    }
}

}  // namespace grammar
