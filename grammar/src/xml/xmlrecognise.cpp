// The token recogniser of XmlTokenizer: given the parser's context, the next
// markup token and its keywords.
#include "grammar/src/xml/xmll.h"

namespace grammar {

namespace {

// Code for "<!" followed by something the context does not know.
int bangError(int context) {
    switch (context) {
    case XCTX_SUBSET: return 1074;
    case XCTX_MISC_DOCTYPE:
    case XCTX_MISC_END: return 1030;
    case XCTX_CONTENT: return 1072;
    // The remaining contexts, among them the document start and the place before the doctype,
    // expect a DOCTYPE, and 1060 is also the code for a misspelt one.
    default: return 1060;
    }
}

// Code for "<!-" not followed by "-".
int dashError(int context) { return context == XCTX_CONTENT ? 1072 : (context == XCTX_BEFORE_DOCTYPE ? 1060 : 1030); }

// XCTX_BEFORE_DOCTYPE is left out, so "<!--" there ends in bangError with 1060.
bool allowsComment(int context) {
    return context == XCTX_DOCUMENT || context == XCTX_SUBSET || context == XCTX_MISC_DECL ||
           context == XCTX_MISC_DOCTYPE || context == XCTX_MISC_END || context == XCTX_CONTENT;
}

// Contexts after the doctype are excluded. A second "<!DOCTYPE" under XCTX_MISC_DOCTYPE therefore
// fails with 1030 from bangError.
bool allowsDoctype(int context) {
    return context == XCTX_DOCUMENT || context == XCTX_BEFORE_DOCTYPE || context == XCTX_MISC_DECL;
}

}  // namespace

// Matches from the look-ahead on and consumes as it goes, without backing up: on a mismatch the
// offending character stays in the look-ahead. Callers that have already consumed the first
// letters pass the rest of the word. What follows the word is not checked here. The closing test
// catches an error raised by the last advance().
bool XmlTokenizer::keyword(const char* rest, int code) {
    for (const char* p = rest; *p != 0; ++p) {
        if (error_ != 0) return false;
        if (character() != static_cast<unsigned char>(*p)) return fail(code);
        advance();
    }
    return error_ == 0;
}

int XmlTokenizer::recogniseDeclKeyword(int context) {
    // After "<!" with a letter in the look-ahead.
    uint32_t c = character();
    if (allowsDoctype(context)) {
        if (c == 'D' && keyword("DOCTYPE", 1060)) return XT_DOCTYPE;
        return fail(1060), XT_NONE;
    }
    if (context != XCTX_SUBSET) return fail(bangError(context)), XT_NONE;
    // ELEMENT and ENTITY share their first letter, so it is consumed and the second one decides.
    // "<!EX" goes on to the "NTITY" match and fails at the X with 1074.
    if (c == 'E') {
        advance();
        if (character() == 'L') return keyword("LEMENT", 1074) ? XT_ELEMENT_DECL : XT_NONE;
        return keyword("NTITY", 1074) ? XT_ENTITY_DECL : XT_NONE;
    }
    if (c == 'A') return keyword("ATTLIST", 1074) ? XT_ATTLIST_DECL : XT_NONE;
    if (c == 'N') return keyword("NOTATION", 1074) ? XT_NOTATION_DECL : XT_NONE;
    return fail(1074), XT_NONE;
}

int XmlTokenizer::recogniseMarkup(int context) {
    // The look-ahead is "<".
    advance();
    uint32_t c = character();
    if (c == '?' && context != XCTX_BEFORE_DOCTYPE) {
        advance();
        // The XML declaration is recognised at the document start alone. In other contexts "<?x"
        // gives XT_PI with the x still unread, so the target can be read whole.
        if (context == XCTX_DOCUMENT && character() == 'x') {
            advance();
            return keyword("ml", 1061) ? XT_XML_DECL : XT_NONE;
        }
        return XT_PI;
    }
    if (c == '!') {
        advance();
        c = character();
        if (c == '-' && allowsComment(context)) {
            advance();
            if (character() != '-') return fail(dashError(context)), XT_NONE;
            advance();
            // Comments and CDATA sections have their bodies read as part of recognition, whereas
            // XT_PI is returned straight after "<?".
            return commentBody() ? XT_COMMENT : XT_NONE;
        }
        if (c == '[' && context == XCTX_CONTENT) {
            advance();
            if (!keyword("CDATA[", 1057)) return XT_NONE;
            return cdataBody() ? XT_CDATA : XT_NONE;
        }
        // Keywords are upper case. "<!doctype" misses this test and gets the context's bangError
        // code, 1060 at the document start.
        if (c >= 'A' && c <= 'Z') return recogniseDeclKeyword(context);
        return fail(bangError(context)), XT_NONE;
    }
    if (c == '/' && context == XCTX_CONTENT) {
        advance();
        return XT_END_TAG;
    }
    // After the root element just white space, comments and processing instructions may follow, so
    // a second root such as "<b>" fails with 1069.
    if (context == XCTX_MISC_END) return fail(1069), XT_NONE;
    // Nothing but "<" has been consumed; the look-ahead is the character after it, where the
    // element name should begin.
    return XT_LT;
}

bool XmlTokenizer::enumeration(bool names) {
    // After "(": items separated by "|", then ")".
    while (error_ == 0) {
        // Each round needs an item, so "()" and "(a|)" both fail with 1029 when names is false.
        // After an item, anything but ")" or "|" gives 1024, as in "(a b)". Repeated items are not
        // compared.
        skipWhitespace();
        // Notation names must begin like a name, while enumeration values may begin with any name
        // character: "(1|2)" passes as an enumeration but fails with 1026 as a notation list.
        if (names) {
            if (!isNameStart()) return fail(1026);
        } else if ((charClass() & XC_NAME) == 0) {
            return fail(1029);
        }
        while (error_ == 0 && (charClass() & XC_NAME) != 0) advance();
        skipWhitespace();
        if (error_ != 0) return false;
        if (character() == ')') return advance();
        if (character() != '|') return fail(1024);
        advance();
    }
    return false;
}

int XmlTokenizer::recogniseAttributeType() {
    switch (character()) {
    case 'C': return keyword("CDATA", 1076) ? XT_CDATA_TYPE : XT_NONE;
    case 'I':
        // ID, IDREF and IDREFS are prefixes of one another, so the look-ahead after each part
        // decides whether to go on. An R after "ID" commits to "REF": "IDRX" fails with 1076 and
        // does not fall back to XT_ID.
        if (!keyword("ID", 1076)) return XT_NONE;
        if (character() != 'R') return XT_ID;
        if (!keyword("REF", 1076)) return XT_NONE;
        if (character() != 'S') return XT_IDREF;
        advance();
        return XT_IDREFS;
    case 'E':
        // "ENTIT" is common to ENTITY and ENTITIES; a Y ends the first, and otherwise "IES" must
        // follow.
        if (!keyword("ENTIT", 1076)) return XT_NONE;
        if (character() == 'Y') return advance() ? XT_ENTITY_TYPE : XT_NONE;
        return keyword("IES", 1076) ? XT_ENTITIES : XT_NONE;
    case 'N':
        // NMTOKEN, NMTOKENS and NOTATION share the N, so the letter after it selects the branch.
        advance();
        if (character() == 'M') {
            if (!keyword("MTOKEN", 1076)) return XT_NONE;
            if (character() != 'S') return XT_NMTOKEN;
            advance();
            return XT_NMTOKENS;
        }
        // White space is required before the parenthesis, so "NOTATION(a)" is refused although
        // "NOTATION (a)" is accepted.
        if (!keyword("OTATION", 1076) || !requireWhitespace()) return XT_NONE;
        if (character() != '(') return fail(1024), XT_NONE;
        advance();
        return enumeration(true) ? XT_NOTATION_TYPE : XT_NONE;
    case '(': advance(); return enumeration(false) ? XT_ENUMERATION : XT_NONE;
    default: return fail(1076), XT_NONE;
    }
}

// Reads one token of the kinds the context allows and records its type in tokenType_ as well as
// returning it. XT_NONE means failure, with the reason in error_. An error is sticky: with error_
// set, further calls return at once and read nothing.
int XmlTokenizer::recognise(int context) {
    tokenType_ = XT_NONE;
    if (error_ != 0) return XT_NONE;
    mark();
    const uint32_t c = character();
    const bool ws = kind() == XK_WHITESPACE;
    int type = XT_NONE;
    switch (context) {
    case XCTX_DOCUMENT:
    case XCTX_MISC_DECL:
    case XCTX_MISC_DOCTYPE:
    case XCTX_MISC_END:
    case XCTX_BEFORE_DOCTYPE: {
        // Indexed by the number of the context. The zeros stand for contexts that other cases
        // handle, so the table must change along with any renumbering of the contexts.
        static const int otherwise[] = {1059, 0, 1063, 0, 0, 0, 0, 1067, 1068, 1069};
        // Directly before the doctype white space is not a token; it drops through to the table's
        // error code.
        if (ws && context != XCTX_BEFORE_DOCTYPE) {
            skipWhitespace();
            type = XT_WHITESPACE;
        } else if (c == '<') {
            type = recogniseMarkup(context);
        } else if (atEnd() && (context == XCTX_DOCUMENT || context == XCTX_MISC_END)) {
            type = XT_END;
        } else {
            fail(otherwise[context]);
        }
        break;
    }
    case XCTX_XML_DECL:
        if (c == '?') {
            advance();
            type = keyword(">", 1062) ? XT_DECL_END : XT_NONE;
        } else if (c == 'e') {
            type = keyword("encoding", 1062) ? XT_ENCODING : XT_NONE;
        } else if (c == 's') {
            type = keyword("standalone", 1062) ? XT_STANDALONE : XT_NONE;
        } else {
            fail(1062);
        }
        break;
    case XCTX_EXTERNAL_ID:
    case XCTX_DOCTYPE_NAME:
    case XCTX_DOCTYPE_ID: {
        // Three contexts share this branch and differ in what they admit: an external ID takes the
        // keywords, the place after the doctype name takes keywords, "[" or ">", and the place
        // after its ID takes "[" or ">". Thus "[" fails with 1064 in the first and "SYSTEM" with
        // 1073 in the last.
        int code = context == XCTX_EXTERNAL_ID ? 1064 : (context == XCTX_DOCTYPE_NAME ? 1065 : 1073);
        if (c == 'S' && context != XCTX_DOCTYPE_ID) {
            type = keyword("SYSTEM", code) ? XT_SYSTEM : XT_NONE;
        } else if (c == 'P' && context != XCTX_DOCTYPE_ID) {
            type = keyword("PUBLIC", code) ? XT_PUBLIC : XT_NONE;
        } else if (c == '[' && context != XCTX_EXTERNAL_ID) {
            advance();
            type = XT_LBRACKET;
        } else if (c == '>' && context != XCTX_EXTERNAL_ID) {
            advance();
            type = XT_GT_DECL;
        } else {
            fail(code);
        }
        break;
    }
    case XCTX_SUBSET:
        if (ws) {
            skipWhitespace();
            type = XT_WHITESPACE;
        } else if (c == ']') {
            advance();
            type = XT_RBRACKET;
        } else if (c == '%') {
            advance();
            type = parameterEntityReference() ? XT_REFERENCE : XT_NONE;
        } else if (c == '<') {
            type = recogniseMarkup(context);
        } else {
            fail(1074);
        }
        break;
    case XCTX_PI:
        if (ws) {
            skipWhitespace();
            type = XT_WHITESPACE;
        } else if (c == '?') {
            advance();
            type = keyword(">", 1070) ? XT_PI_END : XT_NONE;
        } else {
            fail(1070);
        }
        break;
    case XCTX_START_TAG:
        // White space is not accepted here, so the caller has to skip it between attributes or get
        // 1071.
        if (c == '>') {
            advance();
            type = XT_TAG_END;
        } else if (c == '/') {
            advance();
            type = keyword(">", 1071) ? XT_EMPTY_TAG_END : XT_NONE;
        } else if (isNameStart()) {
            type = name(false) ? XT_ATTRIBUTE_NAME : XT_NONE;
        } else {
            fail(1071);
        }
        break;
    case XCTX_CONTENT:
        if (c == '<') {
            type = recogniseMarkup(context);
        } else if (c == '&') {
            advance();
            type = reference() ? XT_REFERENCE : XT_NONE;
        } else {
            // Character data is not handled here. The caller must have consumed it first, so that
            // the look-ahead is "<" or "&".
            fail(1072);
        }
        break;
    case XCTX_CONTENT_SPEC:
        if (c == 'A') {
            type = keyword("ANY", 1075) ? XT_ANY : XT_NONE;
        } else if (c == 'E') {
            type = keyword("EMPTY", 1075) ? XT_EMPTY : XT_NONE;
        } else if (c == '(') {
            advance();
            skipWhitespace();
            // The "#" is looked at but not consumed. For "( #PCDATA)" the token is XT_MIXED_OPEN
            // and the look-ahead is still "#", which the caller has to read.
            type = character() == '#' ? XT_MIXED_OPEN : XT_GROUP_OPEN;
        } else {
            fail(1075);
        }
        break;
    case XCTX_ATTRIBUTE_TYPE: type = recogniseAttributeType(); break;
    case XCTX_DEFAULT_DECL:
        if (c == '"' || c == '\'') {
            // The quote stays in the look-ahead, so the caller can see which of the two characters
            // must close the value.
            type = XT_QUOTE;
        } else if (c == '#') {
            advance();
            uint32_t d = character();
            if (d == 'R')
                type = keyword("REQUIRED", 1077) ? XT_REQUIRED : XT_NONE;
            else if (d == 'I')
                type = keyword("IMPLIED", 1077) ? XT_IMPLIED : XT_NONE;
            else if (d == 'F')
                type = keyword("FIXED", 1077) ? XT_FIXED : XT_NONE;
            else
                fail(1077);
        } else {
            fail(1077);
        }
        break;
    default: fail(1024); break;
    }
    // Some branches ignore the result of advance() or skipWhitespace(). This test makes sure that
    // a token is not reported together with an error.
    if (error_ != 0) type = XT_NONE;
    tokenType_ = type;
    return type;
}

}  // namespace grammar
