/*
 * Checks a stream of start, end and character events against a compiled DTD, an array of two-byte
 * words. start() must succeed first: it indexes the attribute records and sets up the root state.
 * event() then stores the position for messages and passes the event on. A stack of states, with
 * the root state beneath it, holds the open elements, and the state on top remembers how far its
 * list of content particles has been used. Starting a child advances that position, checks the
 * child's attributes and pushes a state for it; an end event pops it.
 */
#include "grammar/src/xml/xmlvalidate.h"

#include <new>

#include "grammar/src/support/compilerstate.h"

namespace grammar {

// A failed layout is only remembered here; start() reports it.
XmlValidator::XmlValidator(XmlCompiledDtd dtd, const StringSet* names, int requiredIndex, int impliedIndex)
    : dtd_(dtd), names_(names), required_(requiredIndex), implied_(impliedIndex) {
    layoutOk_ = xmlDtdLayout(dtd_, &layout_);
}

// Offsets count words, hence the factor 2. Outside the element area the result is 0, so a bad
// offset reads as an empty count and not as foreign memory.
int XmlValidator::word(int offset) const {
    if (offset < 0 || static_cast<uint32_t>(offset) >= layout_.elementWords) return 0;
    return xmlDtdWord(dtd_.data + layout_.elementOffset + 2 * static_cast<size_t>(offset));
}

// The record argument is an ordinal into attributeRecords_, not an offset. Word 0 of a record is
// its own length in words and bounds i.
int XmlValidator::attributeWord(int record, int i) const {
    if (record < 0 || static_cast<size_t>(record) >= attributeRecords_.size()) return 0;
    size_t p = attributeRecords_[record];
    int length = xmlDtdWord(dtd_.data + p);
    if (i < 0 || i >= length) return 0;
    return xmlDtdWord(dtd_.data + p + 2 * static_cast<size_t>(i));
}

// An element record is a name, an attribute count, that many attribute ordinals, a particle count,
// a kind and the particles. With record 10 and two attributes, the ordinals are at 12 and 13, the
// count at 14, the kind at 15 and the first particle at 16. A particle takes two words plus its
// children, so three children move p by 5.
bool XmlValidator::makeState(int record, State* state) const {
    state->record = record;
    state->position = 0;
    state->attributeCount = word(record + 1);
    state->attributeStart = record + 2;
    int p = record + 2 + state->attributeCount;
    state->particleCount = word(p);
    state->kind = word(p + 1);
    p += 2;
    state->particleStart.clear();
    for (int i = 0; i < state->particleCount; ++i) {
        state->particleStart.push_back(p);
        p += 2 + word(p);
    }
    return true;
}

bool XmlValidator::start() {
    if (!layoutOk_) return false;
    try {
        attributeRecords_.clear();
        size_t p = layout_.attributeOffset;
        for (uint32_t r = 0; r < layout_.attributeRecords; ++r) {
            // Records differ in length, so their byte positions are collected once here;
            // attributeWord() can then go straight to a record by ordinal.
            attributeRecords_.push_back(p);
            p += 2 * static_cast<size_t>(xmlDtdWord(dtd_.data + p));
        }
        stack_.clear();
        makeState(0, &root_);
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        return false;
    }
    result_ = 0;
    return true;
}

void XmlValidator::prefix(SString& message) const {
    message.appendSbcs("Line ");
    message.appendInt(line_);
    message.appendSbcs(", Pos ");
    message.appendInt(column_);
    message.appendSbcs(": ");
}

void XmlValidator::appendName(SString& message, int index) const {
    const void* text = names_ != nullptr ? names_->get(index) : nullptr;
    if (text != nullptr) message.append(text);
}

void XmlValidator::reportNames(SString& message, const char* before, int first, const char* between, int second,
                               const char* after) const {
    prefix(message);
    message.appendSbcs(before);
    appendName(message, first);
    message.appendSbcs(between);
    appendName(message, second);
    message.appendSbcs(after);
}

int XmlValidator::event(int kind, int nameIndex, std::vector<XmlAttributePair>& pairs, int line, int column,
                        SString& message) {
    line_ = line;
    column_ = column;
    int rc = 0;
    try {
        switch (kind) {
        case XV_START_ELEMENT: rc = startElement(nameIndex, pairs, message); break;
        case XV_END_ELEMENT:
            // An end event with no open element is ignored, and the root state stays current.
            if (!stack_.empty()) stack_.pop_back();
            break;
        case XV_CHARACTERS: rc = characters(message); break;
        default:
            prefix(message);
            message.appendSbcs("Illegal token '");
            message.appendInt(kind);
            rc = 2;
            break;
        }
    } catch (const std::bad_alloc&) {
        compilerSetOutOfMemory();
        rc = -1;
    }
    // The first failure sticks: after a 1, a later 2 is returned to the caller but result() still
    // gives 1.
    if (rc != 0 && result_ == 0) result_ = rc;
    return rc;
}

// Occurrence codes 0 and 3 use a particle up on a match, while 1 and 2 leave it current so that it
// can match again. Codes 2 and 3 may be passed over without a match. With particles a (3) and b
// (0), a first <b> skips a, matches b and leaves position at 2.
int XmlValidator::startElement(int nameIndex, std::vector<XmlAttributePair>& pairs, SString& message) {
    State& s = current();
    while (s.position < s.particleCount) {
        int p = s.particleStart[s.position];
        int children = word(p);
        int occurrence = word(p + 1);
        int child = -1;
        for (int c = 0; c < children; ++c) {
            int ref = word(p + 2 + c);
            // Negative entries stand for content that is not an element, such as character data,
            // and must not be used as record offsets.
            if (ref >= 0 && recordName(ref) == nameIndex) {
                child = ref;
                break;
            }
        }
        if (child >= 0) {
            if (occurrence == 0 || occurrence == 3) ++s.position;
            // Kinds 1 and 2 start over once their particles are used up; with other kinds the next
            // child falls through to the "Unexpected tag" message.
            if (s.position >= s.particleCount && (s.kind == 1 || s.kind == 2)) s.position = 0;
            State next;
            makeState(child, &next);
            int rc = checkAttributes(next, pairs, message);
            if (rc != 0) return rc;
            // s may refer into stack_, and this push can move the vector, so s must not be used
            // after it.
            stack_.push_back(std::move(next));
            return 0;
        }
        if (occurrence != 2 && occurrence != 3) {
            reportNames(message, "<", nameIndex, "> is unexpected in <", recordName(s.record), ">");
            return 2;
        }
        ++s.position;
    }
    reportNames(message, "Unexpected tag '", nameIndex, ">' in context '", recordName(s.record), "'");
    return 2;
}

int XmlValidator::characters(SString& message) {
    State& s = current();
    while (s.position < s.particleCount) {
        int p = s.particleStart[s.position];
        int children = word(p);
        int occurrence = word(p + 1);
        for (int c = 0; c < children; ++c) {
            // Character data is stored negated among the children. A match leaves position alone,
            // so text may arrive in several pieces.
            if (word(p + 2 + c) == -XML_DTD_PCDATA) return 0;
        }
        if (occurrence == 0 || occurrence == 1) {
            prefix(message);
            message.appendSbcs("#PCDATA not expected in '");
            appendName(message, recordName(s.record));
            message.appendSbcs("'");
            return 2;
        }
        ++s.position;
    }
    prefix(message);
    message.appendSbcs("Unexpected #PCDATA in '");
    appendName(message, recordName(s.record));
    message.appendSbcs("'");
    return 2;
}

int XmlValidator::checkAttributes(const State& state, std::vector<XmlAttributePair>& pairs, SString& message) {
    bool failed = false;
    const int element = recordName(state.record);
    auto recordOf = [&](int i) { return word(state.attributeStart + i); };
    for (const XmlAttributePair& pair : pairs) {
        int found = -1;
        for (int i = 0; i < state.attributeCount; ++i) {
            if (attributeWord(recordOf(i), 1) == pair.name) {
                found = recordOf(i);
                break;
            }
        }
        if (found < 0) {
            reportNames(message, "Illegal attribute '", pair.name, "' of '<", element, ">'");
            failed = true;
            continue;
        }
        if (attributeWord(found, 3) != 0) continue;
        int length = attributeWord(found, 0);
        bool allowed = false;
        // Allowed values begin at word 5 and are stored negated: a record of length 7 has two, at
        // words 5 and 6. A nonzero word 3 skips this test.
        for (int v = 5; v < length; ++v) allowed = allowed || -attributeWord(found, v) == pair.value;
        if (!allowed) {
            reportNames(message, "Illegal value '", pair.value, "' of '", pair.name, "'");
            failed = true;
        }
    }
    int defaulted = 0;
    // The size is taken before defaults are appended, so the presence test below looks at the
    // caller's own pairs.
    const size_t given = pairs.size();
    for (int i = 0; i < state.attributeCount; ++i) {
        int record = recordOf(i);
        int name = attributeWord(record, 1);
        // Word 2 is either the required or implied marker or the name index of the default value,
        // which is then appended as the pair's value.
        int def = attributeWord(record, 2);
        bool present = false;
        for (size_t k = 0; k < given; ++k) present = present || pairs[k].name == name;
        if (present || def == implied_) continue;
        if (def == required_) {
            reportNames(message, "Required attribute '", name, "' of element '<", element, ">' not found");
            failed = true;
        } else if (defaulted == XML_MAX_DEFAULTED) {
            prefix(message);
            message.appendSbcs("Too many attributes to be filled in by default value. Maximum ");
            message.appendInt(XML_MAX_DEFAULTED);
            failed = true;
        } else {
            pairs.push_back({name, def});
            ++defaulted;
        }
    }
    return failed ? 1 : 0;
}

}  // namespace grammar
