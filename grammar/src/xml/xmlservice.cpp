/*
 * Forwards the service calls to the one XmlParser the adapter owns. Handlers and user data live in
 * that parser and not in the adapter, so create() has to come first: what is set before it is
 * dropped. A second create() starts with empty slots, and everything must be set again before
 * parse().
 */
#include "grammar/src/xml/xmlservice.h"

#include <new>

#include "grammar/src/support/compilerstate.h"

namespace grammar {

XmlParserService::~XmlParserService() = default;

XmlParserAdapter::~XmlParserAdapter() = default;

int XmlParserAdapter::parse() { return parser_ ? parser_->parse() : XML_ERR_NO_MEMORY; }

void XmlParserAdapter::setUserData(void* user) {
    if (parser_) parser_->setUserData(user);
}

void XmlParserAdapter::create(int stringMode, const void* text, size_t byteLength) {
    // The old parser is released before the new one is allocated, so the two do not exist side by
    // side, and a failed allocation leaves no parser of the previous document behind.
    parser_.reset();
    parser_.reset(grammarNew<XmlParser>(stringMode, text, byteLength));
    if (!parser_) compilerSetOutOfMemory();
}

void XmlParserAdapter::destroy() { parser_.reset(); }

void XmlParserAdapter::position(int* line, int* column) {
    if (parser_) {
        parser_->position(line, column);
        return;
    }
    // Without a parser the position is reported as 0, 0, and null outputs are skipped.
    if (line != nullptr) *line = 0;
    if (column != nullptr) *column = 0;
}

// Needs no parser, so a code can still be turned into text after destroy().
const char* XmlParserAdapter::errorText(int code) { return xmlErrorText(code); }

void XmlParserAdapter::setCharacterDataHandler(XmlCharacterDataHandler handler) {
    if (parser_) parser_->setCharacterDataHandler(handler);
}

void XmlParserAdapter::setCommentHandler(XmlCommentHandler handler) {
    if (parser_) parser_->setCommentHandler(handler);
}

void XmlParserAdapter::setReservedHandlerA(XmlReservedHandler handler) {
    if (parser_) parser_->setReservedHandlerA(handler);
}

void XmlParserAdapter::setElementHandlers(XmlStartElementHandler start, XmlEndElementHandler end) {
    if (parser_) parser_->setElementHandlers(start, end);
}

void XmlParserAdapter::setProcessingInstructionHandler(XmlProcessingInstructionHandler handler) {
    if (parser_) parser_->setProcessingInstructionHandler(handler);
}

void XmlParserAdapter::setDoctypeHandler(XmlDoctypeHandler handler) {
    if (parser_) parser_->setDoctypeHandler(handler);
}

void XmlParserAdapter::setReservedHandlerB(XmlReservedHandler handler) {
    if (parser_) parser_->setReservedHandlerB(handler);
}

void XmlParserAdapter::setXmlDeclHandler(XmlDeclHandler handler) {
    if (parser_) parser_->setXmlDeclHandler(handler);
}

}  // namespace grammar
