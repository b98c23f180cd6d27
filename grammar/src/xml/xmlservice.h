// The XML parser as the grammar compiler sees it: an abstract service that
// the program creates over the system's own XML parser and hands to the
// compiler.
#pragma once

#include <cstddef>
#include <memory>

#include "grammar/src/xml/xmlp.h"

namespace grammar {

class XmlParserService {
public:
    virtual ~XmlParserService();
    // Parses the document of the last create; the parser's code.
    virtual int parse() = 0;
    virtual void setUserData(void* user) = 0;
    // Discards any parser held and creates one over the text.
    virtual void create(int stringMode, const void* text, size_t byteLength) = 0;
    virtual void destroy() = 0;
    virtual void position(int* line, int* column) = 0;
    virtual const char* errorText(int code) = 0;
    virtual void setCharacterDataHandler(XmlCharacterDataHandler handler) = 0;
    virtual void setCommentHandler(XmlCommentHandler handler) = 0;
    virtual void setReservedHandlerA(XmlReservedHandler handler) = 0;
    virtual void setElementHandlers(XmlStartElementHandler start, XmlEndElementHandler end) = 0;
    virtual void setProcessingInstructionHandler(XmlProcessingInstructionHandler handler) = 0;
    virtual void setDoctypeHandler(XmlDoctypeHandler handler) = 0;
    virtual void setReservedHandlerB(XmlReservedHandler handler) = 0;
    virtual void setXmlDeclHandler(XmlDeclHandler handler) = 0;
};

// The service over XmlParser; one adapter serves one document after the
// other. Without a parser every operation does nothing (parse: 257).
class XmlParserAdapter : public XmlParserService {
public:
    XmlParserAdapter() = default;
    ~XmlParserAdapter() override;

    int parse() override;
    void setUserData(void* user) override;
    void create(int stringMode, const void* text, size_t byteLength) override;
    void destroy() override;
    void position(int* line, int* column) override;
    const char* errorText(int code) override;
    void setCharacterDataHandler(XmlCharacterDataHandler handler) override;
    void setCommentHandler(XmlCommentHandler handler) override;
    void setReservedHandlerA(XmlReservedHandler handler) override;
    void setElementHandlers(XmlStartElementHandler start, XmlEndElementHandler end) override;
    void setProcessingInstructionHandler(XmlProcessingInstructionHandler handler) override;
    void setDoctypeHandler(XmlDoctypeHandler handler) override;
    void setReservedHandlerB(XmlReservedHandler handler) override;
    void setXmlDeclHandler(XmlDeclHandler handler) override;

private:
    std::unique_ptr<XmlParser> parser_;
};

}  // namespace grammar
