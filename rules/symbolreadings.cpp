/*
 * Maps one code-page byte to the reading spoken for it. A constant table pairs a group of
 * characters with the reading they share, and the lookup walks the rows from the top until a group
 * contains the byte. Nothing is allocated or changed, so the pointer handed back is to a string
 * literal and the caller must not free it.
 */
#include "rules/symbolreadings.h"

#include <cstring>

namespace jp {

namespace {

struct Reading {
    // Zero-terminated, because the lookup searches it with strchr. A hex escape takes in whatever
    // hex digits follow it, so plain letters such as aA stand before the escapes in a row.
    const char* bytes;  // the characters that share the reading
    const char* text;
};

// Accented letters read as their base letter; capitals included.
constexpr Reading kReadings[] = {
    {"!", "bikkurimA'ku"},
    {"@", "attomA'ku"},
    {"#", "SA'pu"},
    {"$", "do'ru"},
    {"%", "pA'seNto"},
    {"^", "kara'tto"},
    {"&", "aNdo"},
    {"*", "asuteri'suku"},
    {"([{\xAB", "ka'kko"},
    {")\xBB", "ka'kko to'dZi"},
    {"]}", "ka'kkoto'dZi"},
    {"-\xAC", "ha'ifuN"},
    {"_", "kaseN"},
    {"=", "ikO'ru"},
    {"+", "purasu"},
    {"\\", "bakkusura'SSu"},
    {"|", "tatebO"},
    {"`", "bakkukuO'to"},
    {"~\x98", "ti'rude"},
    {";", "semiko'roN"},
    {":", "ko'roN"},
    {"'", "apo'sutorofi"},
    {"\"\x93", "kuO'to"},
    {"\x94", "kuO'toto'dZi"},
    {",", "ko'Nma"},
    {"<", "yo'ritSIsa'i"},
    {".\xB7", "dotto"},
    {">", "yo'riO'kI"},
    {"/", "sura'SSu"},
    {"?", "hatenamA'ku"},
    {"0", "ze'ro"},
    {"1", "itSi"},
    {"2", "ni'"},
    {"3", "saN"},
    {"4", "yo'N"},
    {"5", "go'"},
    {"6", "roku'"},
    {"7", "na'na"},
    {"8", "hatSi'"},
    {"9", "kyU'"},
    {"aA\xE0\xE1\xE2\xE3\xE4\xE5\xC0\xC1\xC2\xC3\xC4\xC5", "E'"},
    {"bB", "bI'"},
    {"cC\xE6\xE7\xC6\xC7", "SI'"},
    {"dD", "dI'"},
    {"eE\xE8\xE9\xEA\xEB\xC8\xC9\xCA\xCB", "I'"},
    {"fF", "e'fu"},
    {"gG", "dZI'"},
    {"hH", "e'itSi"},
    {"iI\xEC\xED\xEE\xEF\xCC\xCD\xCE\xCF", "a'i"},
    {"jJ", "dZe'i"},
    {"kK", "ke'i"},
    {"lL", "e'ru"},
    {"mM", "e'mu"},
    {"nN", "e'nu"},
    {"oO\xF2\xF3\xF4\xF5\xF6\xF8\xD2\xD3\xD4\xD5\xD6\xD8", "O'"},
    {"pP", "pI'"},
    {"qQ", "kyU'"},
    {"rR", "Aru"},
    {"sS", "e'su"},
    {"tT", "tI'"},
    {"uU\xF9\xFA\xFB\xFC\xD9\xDA\xDB\xDC", "yU'"},
    {"vV", "bu'i"},
    {"wW", "da'buryU"},
    {"xX", "e'kkusu"},
    {"yY\xFD\xDD", "wa'i"},
    {"zZ", "ze'tto"},
    {"\xF1\xD1", "e'nya"},
    {"\xDF", "bE'ta"},
    {"\x80", "yU'ro"},
    {"\x85", "SOryaku"},
    {"\x9A\x8A", "e'ssu"},
    {"\x9C\x8C", "O' E'"},
    {"\x95", "bu'retto"},
    {"\x96\x97\xAD", "da'SSu"},
    {"\x99", "SOhyO"},
    {"\xA1", "sakasamano bikkurimA'ku"},
    {"\xA2", "se'Nto"},
    {"\xA3", "po'Ndo"},
    {"\xA5", "e'N"},
    {"\xA7", "se'tsuno i'N"},
    {"\xA8", "buNo'Npu"},
    {"\xA9", "kopIra'ito"},
    {"\xAA", "ueni' kaka'reta a'i"},
    {"\xAE", "tOroku"},
    {"\xAF", "tSOo'Npu"},
    {"\xB0\xBA", "do"},
    {"\xB1", "purasu mainasu"},
    {"\xB2", "ueni' kaka'reta ni'"},
    {"\xB3", "ueni' kaka'reta saN"},
    {"\xB5", "myU"},
    {"\xB6", "buNsetsuno i'N"},
    {"\xB9", "ueni' kaka'reta itSi"},
    {"\xBC", "yoNbuNno itSi"},
    {"\xBD", "nibuNno itSi"},
    {"\xBE", "yoNbuNno saN"},
    {"\xBF", "sakasamano hatenmA'ku"},
    {"\xD7", "kake'ru"},
    {"\xF7", "waru"},
    {"\xF0\xD0\xA4\xA6\xB8\xFE\xDE", "kigO"},
};

}  // namespace

const char* jpSymbolReading(uint8_t byte) {
    // strchr also finds the terminator, so a zero byte would match the first row and come back as
    // the reading of the exclamation mark.
    if (byte == 0) return nullptr;
    for (const Reading& r : kReadings) {
        // The cast gives the same char value that the literals hold, also from 0x80 up: 0xE9 is
        // found in the eE row and gives I'.
        if (std::strchr(r.bytes, static_cast<char>(byte)) != nullptr) return r.text;
    }
    // A blank (0x20), for example, stands in no row and ends here.
    return nullptr;
}

}  // namespace jp
