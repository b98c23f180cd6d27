// The XML 1.0 parser: handler traces, error codes and hostile documents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grammar/src/xml/xmlp.h"

namespace grammar {

namespace {

std::string text8(const void* p, int n) {
    return p == nullptr ? std::string("<none>") : std::string(static_cast<const char*>(p), n);
}

// Counterpart of text8 for UTF-16, with n in units rather than bytes. Units from 0x80 up become
// '?', so traces show that such a character was there but not which one.
std::string text16(const void* p, int n) {
    if (p == nullptr) return "<none>";
    std::string out;
    const char16_t* s = static_cast<const char16_t*>(p);
    for (int i = 0; i < n; ++i) out.push_back(s[i] < 0x80 ? static_cast<char>(s[i]) : '?');
    return out;
}

// Records every handler call as one line.
struct Trace {
    // Must equal the first argument given to the XmlParser, as it decides whether the handler
    // pointers are read as bytes or as 16-bit units.
    int mode = 0;
    std::vector<std::string> events;
    std::string t(const void* p, int n) const { return mode == 1 ? text16(p, n) : text8(p, n); }

    // The handlers are plain static functions, so the trace they write to travels through the
    // parser's user data pointer.
    static Trace* of(void* u) { return static_cast<Trace*>(u); }
    // sa is 1 for standalone='yes' and 0 both for 'no' and for a declaration that does not mention
    // it.
    static void decl(void* u, const void* v, int vn, const void* e, int en, int sa) {
        Trace* t = of(u);
        t->events.push_back("decl " + t->t(v, vn) + " " + t->t(e, en) + " " + std::to_string(sa));
    }
    // empty is 1 for the form <a/>. The parser still calls end afterwards, so start and end calls
    // pair up in either form.
    static void start(void* u, int empty, const void* n, int nn, const XmlAttribute* a, int count) {
        Trace* t = of(u);
        std::string s = "start " + std::to_string(empty) + " " + t->t(n, nn);
        for (int i = 0; i < count; ++i)
            s += " " + t->t(a[i].name, a[i].nameLength) + "=" + t->t(a[i].value, a[i].valueLength);
        t->events.push_back(s);
    }
    static void end(void* u, const void* n, int nn) { of(u)->events.push_back("end " + of(u)->t(n, nn)); }
    // One run of text may arrive in several calls: a reference and a CDATA section each come as
    // their own piece, so "x&#65;y" gives x, A and y.
    static void chars(void* u, const void* p, int n) { of(u)->events.push_back("chars " + of(u)->t(p, n)); }
    static void pi(void* u, const void* tg, int tn, const void* d, int dn) {
        of(u)->events.push_back("pi " + of(u)->t(tg, tn) + " " + of(u)->t(d, dn));
    }
    static void comment(void* u, const void* p, int n) { of(u)->events.push_back("comment " + of(u)->t(p, n)); }
    // The system identifier comes before the public one, the reverse of the order in a PUBLIC
    // declaration. sub is 1 when an internal subset follows.
    static void doctype(void* u, const void* n, int nn, const void* s, int sn, const void* p, int pn, int sub) {
        Trace* t = of(u);
        t->events.push_back("doctype " + t->t(n, nn) + " " + t->t(s, sn) + " " + t->t(p, pn) + " " +
                            std::to_string(sub));
    }
    // pe is 1 for a parameter entity. An internal entity has a value v and no identifiers; an
    // external one has a null v, and its notation name is set only when NDATA is given.
    static void entity(void* u, const void* n, int nn, int pe, const void* v, int vn, const void* s, int sn,
                       const void* p, int pn, const void* no, int non) {
        Trace* t = of(u);
        t->events.push_back("entity " + t->t(n, nn) + " " + std::to_string(pe) + " " + t->t(v, vn) + " " + t->t(s, sn) +
                            " " + t->t(p, pn) + " " + t->t(no, non));
    }
    // d and req together tell the default kinds apart: #REQUIRED is no value with 1, #IMPLIED no
    // value with 0, #FIXED a value with 1, and a plain default a value with 0.
    static void attlist(void* u, const void* e, int en, const void* a, int an, const void* ty, int tn, const void* d,
                        int dn, int req) {
        Trace* t = of(u);
        t->events.push_back("attlist " + t->t(e, en) + " " + t->t(a, an) + " " + t->t(ty, tn) + " " + t->t(d, dn) +
                            " " + std::to_string(req));
    }
    // Prints a content model as kind/occurrence with its children in brackets. Kinds are 0 EMPTY,
    // 1 ANY, 2 mixed, 3 name, 4 choice and 5 sequence; occurrence is 0 for once, 1 for '?', 2 for
    // '*' and 3 for '+'. So (a,(b|c)*,a?)+ prints as 5/3(3/0:a 4/2(3/0:b 3/0:c) 3/1:a).
    static std::string model(const Trace* t, const XmlContentParticle& p) {
        std::string s = std::to_string(p.kind) + "/" + std::to_string(p.occurrence);
        if (p.kind == 3) s += ":" + t->t(p.name, p.nameLength);
        if (!p.children.empty()) {
            s += "(";
            for (size_t i = 0; i < p.children.size(); ++i) s += (i ? " " : "") + model(t, p.children[i]);
            s += ")";
        }
        return s;
    }
    static void element(void* u, const void* n, int nn, const XmlContentParticle* m) {
        Trace* t = of(u);
        t->events.push_back("element " + t->t(n, nn) + " " + model(t, *m));
    }
    static void notation(void* u, const void* n, int nn, const void* s, int sn, const void* p, int pn) {
        Trace* t = of(u);
        t->events.push_back("notation " + t->t(n, nn) + " " + t->t(s, sn) + " " + t->t(p, pn));
    }

    // The parser keeps only the address of this trace, so the object must stay alive and in place
    // until parse has returned.
    void install(XmlParser& p) {
        p.setUserData(this);
        p.setXmlDeclHandler(decl);
        p.setElementHandlers(start, end);
        p.setCharacterDataHandler(chars);
        p.setProcessingInstructionHandler(pi);
        p.setCommentHandler(comment);
        p.setDoctypeHandler(doctype);
        p.setEntityDeclHandler(entity);
        p.setAttlistDeclHandler(attlist);
        p.setElementDeclHandler(element);
        p.setNotationDeclHandler(notation);
    }
};

struct Result {
    int code;
    std::vector<std::string> events;
    int line;
    int column;
};

// Parses a byte document with all handlers recording. The position is read after parse, so it
// tells where the parser stopped, which on failure is near the error.
Result run(const std::string& doc) {
    XmlParser p(0, doc.data(), doc.size());
    Trace t;
    t.install(p);
    Result r{p.parse(), {}, 0, 0};
    r.events = t.events;
    p.position(&r.line, &r.column);
    return r;
}

Result run16(const std::u16string& doc) {
    // The parser takes its length in bytes, hence twice the number of units.
    XmlParser p(1, doc.data(), doc.size() * 2);
    Trace t;
    // Has to be set before parse, since the handlers consult it while the parser runs.
    t.mode = 1;
    t.install(p);
    Result r{p.parse(), {}, 0, 0};
    r.events = t.events;
    p.position(&r.line, &r.column);
    return r;
}

using Events = std::vector<std::string>;

TEST(XmlParserTrace, Documents) {
    struct Case {
        std::string doc;
        // References are treated differently by place: in content &lt; arrives as "chars <", but
        // in an attribute value it is passed on unexpanded as v=&lt;. An empty CDATA section gives
        // no call at all, and a group with one member, ( a ), counts as a choice.
        Events events;
    } cases[] = {
        {"<a/>", {"start 1 a", "end a"}},
        {"<a></a>", {"start 0 a", "end a"}},
        {"<a x='1' y=\"2\">t</a >", {"start 0 a x=1 y=2", "chars t", "end a"}},
        {"<a>&lt;</a>", {"start 0 a", "chars <", "end a"}},
        {"<a v='&lt;'/>", {"start 1 a v=&lt;", "end a"}},
        {"<a v='a&amp;b'/>", {"start 1 a v=a&amp;b", "end a"}},
        {"<a>x&#65;&#x42;y</a>", {"start 0 a", "chars x", "chars A", "chars B", "chars y", "end a"}},
        {"<a>one <![CDATA[<two>]]> three</a>", {"start 0 a", "chars one ", "chars <two>", "chars  three", "end a"}},
        {"<a><![CDATA[]]></a>", {"start 0 a", "end a"}},
        {"<a>a]<b/></a>", {"start 0 a", "chars a]", "start 1 b", "end b", "end a"}},
        {"<a>x<!-- c -->y<?t d ?></a>", {"start 0 a", "chars x", "comment  c ", "chars y", "pi t d ", "end a"}},
        {"<?t?><a/>", {"pi t <none>", "start 1 a", "end a"}},
        {"<a><?target ?"
         "?></a>",
         {"start 0 a", "pi target ?", "end a"}},
        {"<?xml version=\"1.0\"?><a/>", {"decl 1.0 <none> 0", "start 1 a", "end a"}},
        {"<?xml version='1.0' standalone='yes'?><a/>", {"decl 1.0 <none> 1", "start 1 a", "end a"}},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"no\" ?>\n<!-- c --><a/>\n",
         {"decl 1.0 ISO-8859-1 0", "comment  c ", "start 1 a", "end a"}},
        {"<!DOCTYPE a><a/>", {"doctype a <none> <none> 0", "start 1 a", "end a"}},
        {"<!DOCTYPE a SYSTEM \"a.dtd\"><a/>", {"doctype a a.dtd <none> 0", "start 1 a", "end a"}},
        {"<!DOCTYPE a PUBLIC \"-//X//Y 1.0//EN\" 's'><a/>", {"doctype a s -//X//Y 1.0//EN 0", "start 1 a", "end a"}},
        {"<!DOCTYPE a [<!ENTITY e \"v\">]><a>&e;</a>",
         {"doctype a <none> <none> 1", "entity e 0 v <none> <none> <none>", "start 0 a", "chars v", "end a"}},
        // The first declaration of a name wins; predefined ones stay.
        {"<!DOCTYPE a [<!ENTITY e 'one'><!ENTITY e 'two'><!ENTITY lt 'x'>]><a>&e;&lt;</a>",
         {"doctype a <none> <none> 1", "entity e 0 one <none> <none> <none>", "entity e 0 two <none> <none> <none>",
          "entity lt 0 x <none> <none> <none>", "start 0 a", "chars one", "chars <", "end a"}},
        {"<!DOCTYPE a [<!ENTITY % p 'x'><!ENTITY u SYSTEM 'u.x' NDATA n>"
         "<!NOTATION n PUBLIC 'pub' 'sys'><!-- c --><?pi x?>]><a/>",
         {"doctype a <none> <none> 1", "entity p 1 x <none> <none> <none>", "entity u 0 <none> u.x <none> n",
          "notation n sys pub", "comment  c ", "pi pi x", "start 1 a", "end a"}},
        {"<!DOCTYPE a [<!ELEMENT a (#PCDATA|b)*><!ELEMENT b EMPTY><!ELEMENT c ANY>"
         "<!ELEMENT d (a,(b|c)*,a?)+><!ELEMENT e (#PCDATA)><!ELEMENT f ( a )>]><a/>",
         {"doctype a <none> <none> 1", "element a 2/2(3/0:b)", "element b 0/0", "element c 1/0",
          "element d 5/3(3/0:a 4/2(3/0:b 3/0:c) 3/1:a)", "element e 2/0", "element f 4/0(3/0:a)", "start 1 a",
          "end a"}},
        {"<!DOCTYPE a [<!ATTLIST a x CDATA #REQUIRED y (p|q) 'p' z NOTATION (n) #IMPLIED"
         " w IDREFS #FIXED 'k'>]><a/>",
         {"doctype a <none> <none> 1", "attlist a x CDATA <none> 1", "attlist a y (p|q) p 0",
          "attlist a z NOTATION (n) <none> 0", "attlist a w IDREFS k 1", "start 1 a", "end a"}},
    };
    for (const Case& c : cases) {
        Result r = run(c.doc);
        EXPECT_EQ(r.code, 0) << c.doc;
        EXPECT_EQ(r.events, c.events) << c.doc;
    }
}

TEST(XmlParserTrace, AttributeTypesAndKeywordPrefixes) {
    // Several keywords are prefixes of others, as ID is of IDREF and IDREF of IDREFS. A parser
    // that settled for the shorter match would trip over the remaining letters.
    const char* types[] = {"CDATA", "ID", "IDREF", "IDREFS", "ENTITY", "ENTITIES", "NMTOKEN", "NMTOKENS"};
    for (const char* type : types) {
        std::string doc = std::string("<!DOCTYPE a [<!ATTLIST a x ") + type + " #IMPLIED>]><a/>";
        Result r = run(doc);
        ASSERT_EQ(r.code, 0) << doc;
        // Event 0 is the doctype call, so the attribute declaration is event 1.
        EXPECT_EQ(r.events[1], std::string("attlist a x ") + type + " <none> 0");
    }
}

TEST(XmlParserErrors, FirstErrorCodes) {
    // Each document is judged by the first error alone. Some neighbours are easy to confuse: an
    // empty document gives 1024 but a blank one 1067, and "<?xml" after a leading space is 2051,
    // as the declaration must come first. Encoding names are case sensitive: 'windows-1252' gives
    // 513, while 'Windows-1252' is accepted. The bytes of a UTF-8 byte order mark are not skipped
    // and count as ordinary characters, giving 1059.
    struct Case {
        std::string doc;
        int code;
    } cases[] = {
        {"", 1024},
        {"   ", 1067},
        {"x", 1059},
        {"<a></b>", 2052},
        {"<a>text", 1058},
        {"<a>", 1058},
        {"<a", 1071},
        {"<a x='1' x='2'/>", 2049},
        {"<a x=1/>", 1044},
        {"<a x='1/>", 1045},
        {"<a x='<'/>", 2053},
        {"<a x='&u;'/>", 2055},
        {"<a>&u;</a>", 2055},
        {"<a>&#x;</a>", 1027},
        {"<a>&#;</a>", 1028},
        {"<a>&#65</a>", 1050},
        {"<a>&</a>", 1049},
        {"<a>&", 1048},
        {"<a>a]]>b</a>", 1056},
        {"<a>]]]></a>", 1056},
        {"<a><![CDAT[x]]></a>", 1057},
        {"<a><![CDATA[x</a>", 1058},
        {"<a><!x></a>", 1072},
        {"<a><!-- a -- b --></a>", 2050},
        {"<a><!-- a </a>", 1031},
        {"<!-x--><a/>", 1030},
        {"<!x><a/>", 1060},
        {"<?xyz?><a/>", 1061},
        {"<?myxml ?><a/>", 2051},
        {"<a/><?XmL?>", 2051},
        {" <?xml version='1.0'?><a/>", 2051},
        {"<?"
         "?><a/>",
         1054},
        {"<a><?t x</a>", 1055},
        {"<?t x?>", 1067},
        {"<?xml?><a/>", 1024},
        {"<?xml version=1.0?><a/>", 1032},
        {"<?xml version='1.0?><a/>", 1034},
        {"<?xml version='1.0", 1033},
        {"<?xml version='1.0' foo='x'?><a/>", 1062},
        {"<?xml version='1.0' encoding=x?><a/>", 1035},
        {"<?xml version='1.0' encoding='IS O'?><a/>", 1037},
        {"<?xml version='1.0' encoding='windows-1252'?><a/>", 513},
        {"<?xml version='1.0' encoding='UTF-8'?><a/>", 513},
        {"<?xml version='1.0' standalone='maybe'?><a/>", 1043},
        {"<?xml version='1.0'?><a/><b/>", 1069},
        {"<a/>x", 1069},
        {"<a/><!DOCTYPE a>", 1030},
        {"<!DOCTYPE x><y/>", 4097},
        {"<!DOCTYPE a FOO><a/>", 1065},
        {"<!DOCTYPE a SYSTEM><a/>", 1024},
        {"<!DOCTYPE a PUBLIC 'p'><a/>", 1024},
        {"<!DOCTYPE a PUBLIC 'p{' 's'><a/>", 1042},
        {"<!DOCTYPE a SYSTEM 's' x><a/>", 1073},
        {"<!DOCTYPE a [%p;]><a/>", 1074},
        {"<!DOCTYPE a [<!FOO>]><a/>", 1074},
        {"<!DOCTYPE a [<a>]><a/>", 1074},
        {"<!DOCTYPE a [<!ELEMENT a (b|c,d)>]><a/>", 1024},
        {"<!DOCTYPE a [<!ELEMENT a FOO>]><a/>", 1075},
        {"<!DOCTYPE a [<!ELEMENT a (#PCDATA|b)>]><a/>", 1024},
        {"<!DOCTYPE a [<!ATTLIST a x FOO #IMPLIED>]><a/>", 1076},
        {"<!DOCTYPE a [<!ATTLIST a x (a|) #IMPLIED>]><a/>", 1029},
        {"<!DOCTYPE a [<!ATTLIST a x NOTATION (1) #IMPLIED>]><a/>", 1026},
        {"<!DOCTYPE a [<!ATTLIST a x CDATA #FOO>]><a/>", 1077},
        {"<!DOCTYPE a [<!ENTITY e SYSTEM 's' NDATE n>]><a/>", 1078},
        {"<!DOCTYPE a [<!ENTITY e 'v>]><a/>", 1047},
        {"<!DOCTYPE a [<!ENTITY e '&#;'>]><a/>", 1028},
        {"<!DOCTYPE a [<!ENTITY e '%;'>]><a/>", 1052},
        {"<!DOCTYPE a [<!ENTITY e '%p'>]><a/>", 1053},
        {"<!DOCTYPE a [<!NOTATION n FOO>]><a/>", 1064},
        {"<a>\x01</a>", 2054},
        {"<a><!-- \x01 --></a>", 2054},
        {"<a><?p \x02?></a>", 2054},
        {"<a><![CDATA[\x03]]></a>", 2054},
        {"<a>\x80</a>", 2054},
        {"\xEF\xBB\xBF<a/>", 1059},
    };
    for (const Case& c : cases) {
        Result r = run(c.doc);
        EXPECT_EQ(r.code, c.code) << c.doc;
    }
}

TEST(XmlParserErrors, HandlersBeforeTheErrorStayCalled) {
    Result r = run("<a><b>x</c></a>");
    EXPECT_EQ(r.code, 2052);
    // The mismatched </c> ends parsing before an end call is made, so b and a stay open in the
    // trace. A handler must not rely on matching end calls after an error.
    EXPECT_EQ(r.events, (Events{"start 0 a", "start 0 b", "chars x"}));
    EXPECT_EQ(r.line, 1);
    Result two = run("<a>\n\n<b x='1' x='2'/></a>");
    EXPECT_EQ(two.code, 2049);
    EXPECT_EQ(two.line, 3);
}

TEST(XmlParserErrors, AttributeBufferHolds128) {
    // Builds one element with n differently numbered attributes; repeated names would fail with
    // 2049 before the buffer limit could be seen.
    auto tag = [](int n) {
        std::string s = "<a";
        for (int i = 0; i < n; ++i) s += " a" + std::to_string(i) + "='v'";
        return s + "/>";
    };
    EXPECT_EQ(run(tag(128)).code, 0);
    // 128 attributes fit, and the next one gives 258, whose 0x100 bit sets it apart from the
    // syntax errors.
    EXPECT_EQ(run(tag(129)).code, 258);
}

TEST(XmlParserErrors, CharacterReferencesAreBounded) {
    struct Case {
        std::string doc;
        int code;
        // In byte mode a reference must resolve to a single byte. &#8364; becomes 0x80 when the
        // declaration selects Windows-1252, but has no byte in Latin-1 and fails. The very long
        // numbers check that the value does not wrap round into a valid character.
        std::string chars;
    } cases[] = {
        {"<a>&#8364;</a>", 2054, ""},  // no map: the euro sign has no byte
        {"<?xml version='1.0'?><a>&#8364;</a>", 0, "\x80"},
        {"<?xml version='1.0' encoding='ISO-8859-1'?><a>&#233;</a>", 0, "\xE9"},
        {"<a>&#256;</a>", 2054, ""},
        {"<a>&#0;</a>", 2054, ""},
        {"<a>&#1;</a>", 2054, ""},
        {"<a>&#x1F600;</a>", 2054, ""},
        {"<a>&#99999999999999999999;</a>", 2054, ""},
        {"<a>&#xFFFFFFFFFFFFFFFF;</a>", 2054, ""},
        {"<a>&#xD800;</a>", 2054, ""},
        {"<a>&#x9;</a>", 0, "\t"},
    };
    for (const Case& c : cases) {
        Result r = run(c.doc);
        EXPECT_EQ(r.code, c.code) << c.doc;
        if (c.code == 0) {
            ASSERT_GE(r.events.size(), 3u) << c.doc;
            // The last event is the end call, so the text stands just before it, whether or not a
            // declaration event comes first.
            EXPECT_EQ(r.events[r.events.size() - 2], "chars " + c.chars) << c.doc;
        }
    }
}

TEST(XmlParserMaps, XmlDeclarationSelectsTheMap) {
    // Without a declaration bytes are Latin-1 and 0x80 is no XML character;
    // a declaration without encoding selects Windows-1252.
    EXPECT_EQ(run("<a>\x80</a>").code, 2054);
    // Byte 0x81 is undefined in Windows-1252, yet it is accepted as content once that map is
    // active.
    EXPECT_EQ(run("<?xml version='1.0'?><a>\x80\x81</a>").code, 0);
    EXPECT_EQ(run("<?xml version='1.0' encoding='Windows-1252'?><a>\x80</a>").code, 0);
    // Naming ISO-8859-1 keeps the plain Latin-1 reading, in which 0x80 is refused.
    EXPECT_EQ(run("<?xml version='1.0' encoding='ISO-8859-1'?><a>\x80</a>").code, 2054);
    // The character right after the declaration is decoded with the new map.
    EXPECT_EQ(run("<?xml version='1.0'?>\x80<a/>").code, 1067);
}

TEST(XmlParserUtf16, EncodingsAndEvents) {
    Result ok = run16(u"<?xml version='1.0' encoding='UTF-16LE'?><a b='c'>x&#x4E00;</a>");
    EXPECT_EQ(ok.code, 0);
    // text16 prints U+4E00 as '?', so the last chars event shows that the reference produced a
    // single unit.
    EXPECT_EQ(ok.events, (Events{"decl 1.0 UTF-16LE 0", "start 0 a b=c", "chars x", "chars ?", "end a"}));
    EXPECT_EQ(run16(u"<?xml version='1.0' encoding='UCS-2'?><a/>").code, 0);
    // An encoding for bytes contradicts 16-bit input and is refused; the lower-case 'utf-16' on
    // the next line is refused as well.
    EXPECT_EQ(run16(u"<?xml version='1.0' encoding='ISO-8859-1'?><a/>").code, 513);
    EXPECT_EQ(run16(u"<?xml version='1.0' encoding='utf-16'?><a/>").code, 513);
    EXPECT_EQ(run16(u"\uFEFF<a/>").code, 0);
    // A byte order mark inside content is an ordinary character; only the one at the very start of
    // the input is dropped.
    EXPECT_EQ(run16(u"<a>\uFEFF</a>").code, 0);
    // The value needs more than 16 bits and is refused rather than split into a surrogate pair.
    EXPECT_EQ(run16(u"<a>&#x10000;</a>").code, 2054);
    EXPECT_EQ(run16(u"<a>\xD800</a>").code, 2054);
    EXPECT_EQ(run16(u"<\u4E00\u00B7/>").code, 0);
    // U+00B7 may continue a name, as the line above shows, but may not start one.
    EXPECT_EQ(run16(u"<\u00B7/>").code, 1026);
}

TEST(XmlParserHostile, DeepNestingFailsCleanly) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<item>";
    // None of the elements is closed, so without a depth limit the parser would reach the end of
    // the text and answer 1058 instead.
    EXPECT_EQ(run(deep).code, XML_ERR_NESTING_TOO_DEEP);
    std::string fits;
    // Exactly XML_MAX_DEPTH open elements are still accepted, which makes the limit inclusive.
    for (int i = 0; i < XML_MAX_DEPTH; ++i) fits += "<i>";
    for (int i = 0; i < XML_MAX_DEPTH; ++i) fits += "</i>";
    EXPECT_EQ(run(fits).code, 0);

    std::string model = "<!DOCTYPE a [<!ELEMENT a ";
    for (int i = 0; i < 100000; ++i) model += "(";
    // Groups in a content model are limited too and report the same code as nested elements.
    EXPECT_EQ(run(model).code, XML_ERR_NESTING_TOO_DEEP);
}

TEST(XmlParserHostile, ManyEntitiesResolveToTheirOwnValues) {
    std::string doc = "<!DOCTYPE a [";
    const int n = 20000;
    for (int i = 0; i < n; ++i) doc += "<!ENTITY e" + std::to_string(i) + " 'v" + std::to_string(i) + "'>";
    // A second declaration of e7 after all the others: it still produces an entity call but must
    // not replace the value v7.
    doc += "<!ENTITY e7 'second'>]><a>";
    // The references run backwards from e19999 to e0, so the order of declaration cannot help in
    // finding them.
    for (int i = 0; i < n; ++i) doc += "&e" + std::to_string(n - 1 - i) + ";";
    doc += "</a>";
    Result r = run(doc);
    ASSERT_EQ(r.code, 0);
    // One doctype call, n + 1 entity calls, one start, n pieces of text and one end make 40004
    // events.
    ASSERT_EQ(r.events.size(), static_cast<size_t>(1 + (n + 1) + 1 + n + 1));
    // Event 0 is the doctype, 1 to n + 1 are the entities and n + 2 is the start, so the first
    // text is event n + 3.
    EXPECT_EQ(r.events[n + 3], "chars v" + std::to_string(n - 1));
    // The final event is the end call and the one before it is v0; counting back seven more gives
    // the text of e7.
    EXPECT_EQ(r.events[r.events.size() - 2 - 7], "chars v7");  // the first declaration wins
}

TEST(XmlParserHostile, TruncationsNeverSucceedOrCrash) {
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
        "<!DOCTYPE g PUBLIC \"-//P//D G 1.0//EN\" \"g.dtd\" [<!ENTITY e 'v'>"
        "<!ELEMENT g (r)*><!ATTLIST g v CDATA #REQUIRED>]>\n"
        "<g v='1.0'><r id=\"a\">x &amp; y<![CDATA[z]]><!-- c --><?p d?>&e;&#65;</r></g>";
    // The whole document has to parse first, or the failures of its shortened forms would prove
    // nothing.
    ASSERT_EQ(run(doc).code, 0);
    // The document ends with the '>' of its root's end tag, so every shorter prefix is incomplete
    // and must give an error. At n = 0 the vector is empty and data() may be null.
    for (size_t n = 0; n < doc.size(); ++n) {
        // A copy of exactly n bytes, so reading past it is caught.
        std::vector<char> cut(doc.begin(), doc.begin() + static_cast<long>(n));
        XmlParser p(0, cut.data(), cut.size());
        EXPECT_NE(p.parse(), 0) << n;
    }
}

// The generator is seeded with a constant, so a failing round can be repeated. A result of 0 is
// accepted as well; what counts is that each returned code is one with a text.
TEST(XmlParserHostile, RandomBytes) {
    uint32_t seed = 12345;
    const char alphabet[] = "<>/?!-[]&#;='\"abcxml DOCTYPE ELEMENT(|,)*+%\x80\x01";
    for (int round = 0; round < 3000; ++round) {
        std::vector<char> doc;
        // Between 0 and 59 bytes. The first round takes 45, the remainder of 12345 divided by 60.
        int n = static_cast<int>(seed % 60);
        for (int i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The upper bits are used because the low bits of this kind of generator repeat
            // quickly. The - 1 leaves out the terminating null of the literal.
            doc.push_back(alphabet[(seed >> 16) % (sizeof alphabet - 1)]);
        }
        // Steps the seed once more outside the inner loop. Without this a round of length 0 would
        // leave it unchanged, and all later rounds would be empty too.
        seed = seed * 1103515245u + 12345u;
        // Rounds alternate between byte and UTF-16 input. The length stays in bytes, so UTF-16
        // rounds can have an odd length.
        XmlParser p(round % 2, doc.data(), doc.size());
        Trace t;
        t.mode = round % 2;
        t.install(p);
        int code = p.parse();
        EXPECT_NE(std::string(xmlErrorText(code)), "not assigned code") << code;
    }
}

TEST(XmlParserTexts, CodesAndClasses) {
    // The texts are compared in full, so any change of wording shows up here.
    EXPECT_STREQ(xmlErrorText(0), "No error occured");
    EXPECT_STREQ(xmlErrorText(1031), "Unexpeted EOF in comment");
    EXPECT_STREQ(xmlErrorText(2049), "Dupplicate attribute name");
    EXPECT_STREQ(xmlErrorText(513), "Encoding is not supported");
    EXPECT_STREQ(xmlErrorText(2052), "Start element name doesn't match end element name");
    EXPECT_STREQ(xmlErrorText(1077), "Expected '#REQUIRED', '#IMPLIED', '#FIXED' or '\"' token");
    // The text for a code without an entry of its own, which the random test relies on to spot
    // unlisted codes.
    EXPECT_STREQ(xmlErrorText(3), "not assigned code");
    EXPECT_NE(XML_ERR_NESTING_TOO_DEEP & XML_CLASS_SYNTAX, 0);
    int codes[] = {257, 258, 513, 514, 1024, 1078, 2048, 2055, 4096, 4097};
    int classes[] = {0x100, 0x100, 0x200, 0x200, 0x400, 0x400, 0x800, 0x800, 0x1000, 0x1000};
    // The bits in 0x1F00 name the class of a code: 1078 is 0x436, so its class is 0x400.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(codes[i] & 0x1F00, classes[i]) << codes[i];
}

TEST(XmlParserLifecycle, ParsesOnceAndSurvivesNoHandlers) {
    std::string doc = "<a><b/>t<!--c--><?p?></a>";
    // No handlers are set, so the parser has to get past each kind of construct in the text
    // without a function to call.
    XmlParser p(0, doc.data(), doc.size());
    EXPECT_EQ(p.parse(), 0);
    // A second call returns the first result again instead of reading further, and the position
    // below still points at the end of the text.
    EXPECT_EQ(p.parse(), 0);
    int line = 0, column = 0;
    p.position(&line, &column);
    EXPECT_EQ(line, 1);
    // The text has no line break, so the column equals the number of characters read.
    EXPECT_EQ(column, static_cast<int>(doc.size()));
}

}  // namespace

}  // namespace grammar
