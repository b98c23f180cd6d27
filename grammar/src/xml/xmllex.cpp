#include "grammar/src/xml/xmllex.h"

#include <cstring>
#include <new>
#include <vector>

#include "grammar/src/model/cfggen.h"
#include "grammar/src/support/compilercodes.h"
#include "grammar/src/support/compilerstate.h"
#include "toolkit/ralstring.h"

namespace grammar {

namespace {

XmllexLexer* self(void* user) { return static_cast<XmllexLexer*>(user); }

// Character i of a text of the mode (UTF-16 in mode 1, bytes otherwise).
uint32_t charAt(int mode, const void* text, int i) {
    if (mode != 1) return static_cast<const unsigned char*>(text)[i];
    uint16_t u;
    std::memcpy(&u, static_cast<const unsigned char*>(text) + 2 * i, 2);
    return u;
}

bool equalsAscii(int mode, const void* text, int length, const char* ascii) {
    int n = static_cast<int>(std::strlen(ascii));
    if (text == nullptr || length != n) return false;
    for (int i = 0; i < n; ++i)
        if (charAt(mode, text, i) != static_cast<unsigned char>(ascii[i])) return false;
    return true;
}

// Scanned from the end, as trimming trailing white space would.
bool blankText(int mode, const void* text, int length) {
    for (int i = length; i > 0; --i)
        if (ralIsSpace(mode, charAt(mode, text, i - 1)) == 0) return false;
    return true;
}

}  // namespace

XmllexLexer::XmllexLexer(XmlParserService* service, int stringMode, const void* text, uint32_t length,
                         XmlValidator* validator, StringSet* names, XmlContentHandler* generator,
                         const CfgGrammar* reporter)
    : GrammarLexer(text, length, nullptr, nullptr, nullptr, nullptr), service_(service), mode_(stringMode == 1 ? 1 : 0),
      validator_(validator), names_(names), generator_(generator), reporter_(reporter) {}

int XmllexLexer::nextToken(TokenValue&) { return 0; }

void XmllexLexer::position(int* line, int* column, int*) const {
    if (line != nullptr) *line = errorLine_;
    if (column != nullptr) *column = errorColumn_;
}

void XmllexLexer::report(const SString& text) const {
    if (reporter_ != nullptr) reporter_->report(text);
}

SString XmllexLexer::textOf(const void* text, int length) const {
    SString s = SString::fromSbcs("");
    if (text == nullptr || length <= 0) return s;
    const size_t unit = mode_ == 1 ? 2 : 1;
    auto* d = static_cast<unsigned char*>(s.resize(static_cast<uint32_t>((length + 1) * unit)));
    if (d == nullptr) return SString::fromSbcs("");
    std::memcpy(d, text, length * unit);
    std::memset(d + length * unit, 0, unit);
    return s;
}

int XmllexLexer::intern(const void* text, int length) { return names_->add(textOf(text, length)); }

bool XmllexLexer::proceed() {
    if (validatorResult_ != 0 || generatorResult_ != 0) return false;
    service_->position(&errorLine_, &errorColumn_);
    return true;
}

bool XmllexLexer::generating() const { return finalResult_ == 0; }

void XmllexLexer::onXmlDecl(void* user, const void*, int, const void* encoding, int encodingLength, int) {
    XmllexLexer* l = self(user);
    if (!l->proceed()) return;
    l->encoding = l->textOf(encoding, encodingLength);
}

void XmllexLexer::onDoctype(void* user, const void*, int, const void*, int, const void* publicId, int publicIdLength,
                            int hasSubset) {
    XmllexLexer* l = self(user);
    if (!l->proceed()) return;
    if (hasSubset == 0 && equalsAscii(l->mode_, publicId, publicIdLength, kGrammarPublicId)) return;
    SString m = SString::fromSbcs("External DTD parsing is not supported, grammar must have public DOCTYPE \"");
    m.appendSbcs(kGrammarPublicId);
    m.appendSbcs("\" and no internal subset");
    l->report(m);
    l->finalResult_ = -103;
}

void XmllexLexer::onStart(void* user, int, const void* name, int nameLength, const XmlAttribute* attributes,
                          int count) {
    XmllexLexer* l = self(user);
    if (!l->proceed()) return;
    std::vector<XmlAttributePair> pairs;
    int element = l->intern(name, nameLength);
    try {
        pairs.reserve(static_cast<size_t>(count) + 1 + XML_MAX_DEFAULTED);
        for (int i = 0; i < count && element >= 0; ++i) {
            XmlAttributePair p{l->intern(attributes[i].name, attributes[i].nameLength),
                               l->intern(attributes[i].value, attributes[i].valueLength)};
            if (p.name < 0 || p.value < 0) element = -1;
            pairs.push_back(p);
        }
        if (l->firstElement_ && element >= 0) {
            XmlAttributePair p{l->names_->add(SString::fromSbcs("xmlns")),
                               l->names_->add(SString::fromSbcs("-dummy-"))};
            if (p.name < 0 || p.value < 0) element = -1;
            pairs.push_back(p);
        }
    } catch (const std::bad_alloc&) {
        element = -1;
    }
    l->firstElement_ = false;
    if (element < 0 || compilerOutOfMemory()) {
        compilerSetOutOfMemory();
        l->validatorResult_ = -1;
        return;
    }
    int rc =
        l->validator_->event(XV_START_ELEMENT, element, pairs, l->errorLine_, l->errorColumn_, l->validatorMessage_);
    if (rc != 0) {
        l->validatorResult_ = rc;
        return;
    }
    if (!l->generating()) return;
    rc = l->generator_->startElement(element, pairs.data(), static_cast<int>(pairs.size()), l->errorLine_,
                                     l->errorColumn_);
    if (rc != 0) l->generatorResult_ = rc;
}

void XmllexLexer::onEnd(void* user, const void* name, int nameLength) {
    XmllexLexer* l = self(user);
    if (!l->proceed()) return;
    int element = l->intern(name, nameLength);
    if (element < 0) {
        l->validatorResult_ = -1;
        return;
    }
    std::vector<XmlAttributePair> none;
    l->validator_->event(XV_END_ELEMENT, element, none, l->errorLine_, l->errorColumn_, l->validatorMessage_);
    if (!l->generating()) return;
    int rc = l->generator_->endElement(element, l->errorLine_, l->errorColumn_);
    if (rc != 0) l->generatorResult_ = rc;
}

void XmllexLexer::onCharacters(void* user, const void* text, int length) {
    XmllexLexer* l = self(user);
    if (!l->proceed()) return;
    // Whitespace-only text is no character data for the validator, but it
    // still separates words, so the generator gets every chunk untrimmed.
    if (!blankText(l->mode_, text, length)) {
        std::vector<XmlAttributePair> none;
        int rc = l->validator_->event(XV_CHARACTERS, -1, none, l->errorLine_, l->errorColumn_, l->validatorMessage_);
        if (rc != 0) {
            l->validatorResult_ = rc;
            return;
        }
    }
    if (!l->generating()) return;
    SString chunk = l->textOf(text, length);
    if (compilerOutOfMemory()) {
        l->validatorResult_ = -1;
        return;
    }
    int rc = l->generator_->characters(chunk, l->errorLine_, l->errorColumn_);
    if (rc != 0) l->generatorResult_ = rc;
}

void XmllexLexer::onProcessingInstruction(void* user, const void*, int, const void*, int) { self(user)->proceed(); }

void XmllexLexer::onComment(void*, const void*, int) {}

void XmllexLexer::reportParserError() {
    service_->position(&errorLine_, &errorColumn_);
    SString m = SString::fromSbcs("XML parser reports error: ");
    m.appendSbcs(service_->errorText(parserResult_));
    m.appendSbcs(" (");
    m.appendInt(parserResult_);
    m.appendSbcs(") at line ");
    m.appendInt(errorLine_);
    m.appendSbcs(", ");
    m.appendInt(errorColumn_);
    report(m);
    message_ = m;
    if (parserResult_ == XML_ERR_ENCODING)
        finalResult_ = -55;
    else if ((parserResult_ & XML_CLASS_WELL_FORMED) != 0)
        finalResult_ = CMP_XML_NOT_WELL_FORMED;
    else if ((parserResult_ & XML_CLASS_VALIDITY) != 0)
        finalResult_ = CMP_XML_NOT_VALID;
    else if (parserResult_ == XML_ERR_NO_MEMORY)
        finalResult_ = CMP_OUT_OF_MEMORY;
    else
        finalResult_ = CMP_SYNTAX_ERROR;
}

int XmllexLexer::run() {
    service_->create(mode_, text_, length_);
    service_->setUserData(this);
    service_->setXmlDeclHandler(onXmlDecl);
    service_->setElementHandlers(onStart, onEnd);
    service_->setCharacterDataHandler(onCharacters);
    service_->setProcessingInstructionHandler(onProcessingInstruction);
    service_->setCommentHandler(onComment);
    service_->setDoctypeHandler(onDoctype);
    if (!validator_->start()) return CMP_OUT_OF_MEMORY;
    parserResult_ = service_->parse();
    if (parserResult_ != 0) {
        // A document that is not well formed is reported as such, whatever
        // the validator or generator met before the parser stopped.
        reportParserError();
    } else if (generatorResult_ != 0) {
        generator_->position(&errorLine_, &errorColumn_);
        finalResult_ = generatorResult_;
    } else if (validatorResult_ != 0) {
        if (validatorResult_ == -1) return CMP_OUT_OF_MEMORY;
        SString m = SString::fromSbcs("Grammar is not valid according to DTD: ");
        m.append(validatorMessage_);
        report(m);
        finalResult_ = CMP_XML_NOT_VALID;
    }
    service_->destroy();
    return finalResult_;
}

}  // namespace grammar
