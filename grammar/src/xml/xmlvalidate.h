// Validation of SRGS XML element events against the compiled grammar DTD:
// element nesting, undeclared, required and enumerated attributes, and the
// filling in of defaulted attributes.
#pragma once

#include <cstdint>
#include <vector>

#include "grammar/src/support/sstring.h"
#include "grammar/src/support/stringset.h"
#include "grammar/src/xml/xmlcontent.h"
#include "grammar/src/xml/xmldtd.h"

namespace grammar {

enum XmlValidatorEvent : int {
    XV_START_ELEMENT = 1,
    XV_END_ELEMENT = 4,
    XV_CHARACTERS = 9,
};

// Defaulted attributes filled in per element at most.
inline constexpr int XML_MAX_DEFAULTED = 20;

class XmlValidator {
public:
    // names is the DTD name set, whose first entries are the DTD's names.
    XmlValidator(XmlCompiledDtd dtd, const StringSet* names, int requiredIndex, int impliedIndex);

    // Makes the virtual root current; false when memory runs out or the
    // DTD is malformed.
    bool start();
    // 0 valid, 1 attribute errors, 2 structure errors, -1 out of memory.
    // Messages are appended to message; defaulted attributes to pairs.
    int event(int kind, int nameIndex, std::vector<XmlAttributePair>& pairs, int line, int column, SString& message);
    int result() const { return result_; }

private:
    struct State {
        int record;
        int position;
        int particleCount;
        int kind;
        int attributeCount;
        int attributeStart;
        std::vector<int> particleStart;
    };

    int word(int offset) const;
    int recordName(int record) const { return word(record); }
    bool makeState(int record, State* state) const;
    State& current() { return stack_.empty() ? root_ : stack_.back(); }
    int startElement(int nameIndex, std::vector<XmlAttributePair>& pairs, SString& message);
    int characters(SString& message);
    int checkAttributes(const State& state, std::vector<XmlAttributePair>& pairs, SString& message);
    void prefix(SString& message) const;
    void appendName(SString& message, int index) const;
    // The position prefix, then before, the first name, between, the second
    // name and after.
    void reportNames(SString& message, const char* before, int first, const char* between, int second,
                     const char* after) const;
    int attributeWord(int record, int i) const;

    XmlCompiledDtd dtd_;
    XmlDtdLayout layout_{};
    bool layoutOk_ = false;
    std::vector<size_t> attributeRecords_;
    const StringSet* names_;
    int required_;
    int implied_;
    State root_{};
    std::vector<State> stack_;
    int result_ = 0;
    int line_ = 0;
    int column_ = 0;
};

}  // namespace grammar
