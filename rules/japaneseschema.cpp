#include "rules/japaneseschema.h"

#include <array>
#include <cstring>

namespace {

// --- Accessors ----------------------------------------------------------------

template <int Offset>
void* fieldAt(void* record) {
  return static_cast<unsigned char*>(record) + Offset;
}

template <int Offset, int Width>
void storeAt(void* record, const void* value) {
  std::memcpy(static_cast<unsigned char*>(record) + Offset, value, Width);
}

// --- Value names ----------------------------------------------------------------

constexpr const char* kInpNames[JP_INP_NAME_COUNT] = {
    "GAP", "a", "e", "i", "o", "u", "A", "E", "I", "O", "U", "b", "c", "d", "f", "g", "h", "j", "k", "l", "m",
    "n", "p", "q", "r", "s", "t", "v", "w", "x", "y", "z", "B", "C", "D", "F", "G", "H", "J", "K", "L", "M",
    "N", "P", "Q", "R", "S", "T", "V", "W", "X", "Y", "Z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "-", ",", ".", "?", ":", ";", "!", "(", ")", " ", "'", "#", "_", "`", "~", "*", "@", "[", "]", "{", "}",
    "`", "$", "+", "%", "/", "=", "^", "&", "|", "\\", "<", ">", "\"",
    "\xE0", "\xE8", "\xEC", "\xF2", "\xF9", "\xC0", "\xC8", "\xCC", "\xD2", "\xD9",  // 97-106
    "\xE1", "\xE9", "\xED", "\xF3", "\xFA", "\xC1", "\xC9", "\xCD", "\xD3", "\xDA",  // 107-116
    "\xE2", "\xEA", "\xEE", "\xF4", "\xFB", "\xC2", "\xCA", "\xCE", "\xD4", "\xDB",  // 117-126
    "\xE3", "\xF5", "\xC3", "\xD5", "\xE4", "\xEB", "\xEF", "\xF6", "\xFC", "\xC4",  // 127-136
    "\xCB", "\xCF", "\xD6", "\xDC", "\xE5", "\xC5", "\xE6", "\xC6", "\x9C", "\x8C",  // 137-146
    "\xF8", "\xD8", "\xFD", "\xDD", "\xE7", "\xC7", "\xF0", "\xD0", "\xF1", "\xD1",  // 147-156
    "\x9A", "\x8A", "\xDF", "\xFE", "\xDE", "\x80", "\xA2", "\xA3", "\xA5", "\x85",  // 157-166
    "\x93", "\x94", "\xA1", "\xBF", "\xAB", "\xBB", "\x96", "\x97", "\xBC", "\xBD",  // 167-176
    "\xBE", "\xF7", "\xD7", "\xB1", "\xB0", "\xB7", "\xB9", "\xB2", "\xB3", "\xAA",  // 177-186
    "\xBA", "\x98", "\xA8", "\xB4", "\xB8", "\x81", "\x95", "\x99", "\x9D", "\xA0",  // 187-196
    "\xA4", "\xA6", "\xA7", "\xA9", "\xAC", "\xAD", "\xAE", "\xAF", "\xB5", "\xB6",  // 197-206
};

const char* const kPhoneNames[JP_PHONE_NAME_COUNT] = {"GAP", "b", "d", "g", "p", "t", "k", "z", "s",
                                                      "h",   "f", "c", "S", "Z", "m", "n", "N", "r",
                                                      "y",   "w", "i", "e", "u", "o", "a", "#"};

const char* const kLetcase[] = {"undefined", "lower", "upper"};
const char* const kAfterslash[] = {"yes", "~yes"};
const char* const kCharacterType[] = {"undefined", "letter", "digit", "fraction", "punct"};
const char* const kLetterType[] = {"undefined", "vow", "con", "glid", "acute_acc"};

const char* const kClass[] = {"undefined", "con", "vow"};
const char* const kVoicing[] = {"voic", "~voic"};
const char* const kSonority[] = {"son", "~son"};
const char* const kManner[] = {"undefined", "stop", "fric", "nas", "glid", "vowel", "AP", "VC"};
const char* const kPlace[] = {"undefined", "lab", "dent", "pal", "vel", "high", "mid", "low"};
const char* const kBackness[] = {"undefined", "front", "back"};
const char* const kLength[] = {"long", "~long"};
const char* const kTransition[] = {"undefined", "asp", "tvoic"};
const char* const kAfter[] = {"undefined", "h", "glot"};

const char* const kMorphName[] = {"GAP", "pre", "root", "suf"};
const char* const kMorphType[] = {"undef", "clitic", "ed", "ing", "s", "final"};
const char* const kPhonesAssigned[] = {"undef", "no", "dict", "spr", "worddict", "rootdict", "userdict"};

const char* const kCategory[] = {"undef", "adj",  "adv",          "aux",     "comp",     "conj",     "dem",
                                 "det",   "interj", "not",        "noun",    "other",    "postpos",  "prep",
                                 "pro",   "pro2", "quant",        "there",   "verb",     "wh",       "disambigDict",
                                 "adj_adv", "noun_verb", "noun_adj", "verb_adj"};
const char* const kSubcat[] = {"non",     "any",    "as",       "be",          "coord",    "def",      "does",
                               "ed",      "hav",    "foreign",  "get",         "indef",    "inf",      "ing",
                               "lik",     "ly",     "of",       "modal",       "neg",      "nomposs",  "num",
                               "obj",     "one",    "only",     "ord",         "poss",     "proper",   "quantif",
                               "refl",    "so",     "some",     "subj",        "subord",   "such",     "than",
                               "that",    "tim",    "too",      "very",        "hav_modal", "be_poss", "be_poss_nom",
                               "obj_poss", "poss_nom", "subj_obj", "letname"};
const char* const kContrac[] = {"no", "contr", "auxil", "negat"};
const char* const kNumber[] = {"nonapp", "sg", "pl", "ambig"};
const char* const kAccValu[] = {"h", "l", "lsh", "lhs", "hsl", "hls", "undefined"};
const char* const kDStep[] = {"~down", "down"};
const char* const kAnnot[] = {"none", "str", "acc", "str_acc"};

const char* const kPhraseType[] = {".", ",", ";", ":", "?", "??", "!", "!!", "alt?", "wh?", "acc"};
const char* const kNucTone[] = {"H", "L", "LSH", "LHS", "HSL", "HLS", "none", "noneZero"};
const char* const kPhrTone[] = {"l", "h"};
const char* const kBoundTone[] = {"lb", "hb"};

template <size_t N>
constexpr int16_t countOf(const char* const (&)[N]) {
  return static_cast<int16_t>(N);
}

#define JP_SYMBOL(name, names, key) {name, "%d", names, countOf(names), PLX_TAG_SYMBOL, key}
#define JP_SHORT(name, key) {name, "%d", nullptr, 0, PLX_TAG_SHORT, key}

// --- Fields, accessors and default records, stream by stream ----------------

const FieldDesc kCharCountFields[] = {JP_SHORT("name", 1), JP_SHORT("orig", 0), JP_SHORT("usr_indx", 0)};
const FieldGetter kCharCountGet[] = {fieldAt<0>, fieldAt<2>, fieldAt<4>};
const FieldSetter kCharCountSet[] = {storeAt<0, 2>, storeAt<2, 2>, storeAt<4, 2>};
const unsigned char kCharCountDefault[6] = {};

const FieldDesc kInpFields[] = {JP_SYMBOL("name", kInpNames, 1),
                                JP_SYMBOL("letcase", kLetcase, 0),
                                JP_SYMBOL("afterslash", kAfterslash, 0),
                                JP_SYMBOL("character_type", kCharacterType, 0),
                                JP_SYMBOL("letter_type", kLetterType, 0),
                                JP_SYMBOL("phon_form", kPhoneNames, 1)};
const FieldGetter kInpGet[] = {fieldAt<4>, fieldAt<0>, fieldAt<5>, fieldAt<1>, fieldAt<2>, fieldAt<3>};
const FieldSetter kInpSet[] = {storeAt<4, 1>, storeAt<0, 1>, storeAt<5, 1>, storeAt<1, 1>, storeAt<2, 1>, storeAt<3, 1>};
const unsigned char kInpDefault[6] = {0, 0, 0, 0, 0, 1};

const FieldDesc kPhoneFields[] = {
    JP_SYMBOL("name", kPhoneNames, 1),        JP_SYMBOL("class", kClass, 0),
    JP_SYMBOL("voicing", kVoicing, 0),        JP_SYMBOL("sonority", kSonority, 0),
    JP_SYMBOL("manner_of_artic", kManner, 0), JP_SYMBOL("place_of_artic", kPlace, 0),
    JP_SYMBOL("backness", kBackness, 0),      JP_SYMBOL("length", kLength, 0),
    JP_SHORT("stress", 0),                    JP_SYMBOL("transition", kTransition, 0),
    JP_SYMBOL("after", kAfter, 0),            JP_SHORT("duration", 0)};
const FieldGetter kPhoneGet[] = {fieldAt<6>, fieldAt<0>, fieldAt<1>, fieldAt<2>,  fieldAt<3>,  fieldAt<4>,
                                 fieldAt<5>, fieldAt<7>, fieldAt<8>, fieldAt<10>, fieldAt<11>, fieldAt<12>};
const FieldSetter kPhoneSet[] = {storeAt<6, 1>, storeAt<0, 1>, storeAt<1, 1>, storeAt<2, 1>,
                                 storeAt<3, 1>, storeAt<4, 1>, storeAt<5, 1>, storeAt<7, 1>,
                                 storeAt<8, 2>, storeAt<10, 1>, storeAt<11, 1>, storeAt<12, 2>};
const unsigned char kPhoneDefault[14] = {0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};

const FieldDesc kMorphFields[] = {JP_SYMBOL("name", kMorphName, 1), JP_SYMBOL("type", kMorphType, 0),
                                  JP_SYMBOL("phonesAssigned", kPhonesAssigned, 0)};
const FieldGetter kMorphGet[] = {fieldAt<0>, fieldAt<1>, fieldAt<2>};
const FieldSetter kMorphSet[] = {storeAt<0, 1>, storeAt<1, 1>, storeAt<2, 1>};
const unsigned char kMorphDefault[3] = {};

const FieldDesc kWordFields[] = {JP_SHORT("name", 1),
                                 JP_SYMBOL("category", kCategory, 0),
                                 JP_SYMBOL("subcat", kSubcat, 0),
                                 JP_SYMBOL("contrac", kContrac, 0),
                                 JP_SYMBOL("number", kNumber, 0),
                                 JP_SHORT("stress_level", 0),
                                 JP_SHORT("accent_level", 0),
                                 JP_SYMBOL("acc_valu", kAccValu, 0),
                                 JP_SYMBOL("d_step", kDStep, 0),
                                 JP_SYMBOL("annot", kAnnot, 0),
                                 JP_SHORT("brk_priority", 0)};
const FieldGetter kWordGet[] = {fieldAt<0>, fieldAt<2>, fieldAt<3>,  fieldAt<4>,  fieldAt<5>, fieldAt<6>,
                                fieldAt<8>, fieldAt<10>, fieldAt<11>, fieldAt<12>, fieldAt<14>};
const FieldSetter kWordSet[] = {storeAt<0, 2>, storeAt<2, 1>,  storeAt<3, 1>,  storeAt<4, 1>,
                                storeAt<5, 1>, storeAt<6, 2>,  storeAt<8, 2>,  storeAt<10, 1>,
                                storeAt<11, 1>, storeAt<12, 1>, storeAt<14, 2>};
// d_step `down`; the byte after annot is spare.
const unsigned char kWordDefault[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};

const FieldDesc kIntonFields[] = {JP_SHORT("name", 1),
                                  JP_SYMBOL("type", kPhraseType, 0),
                                  JP_SYMBOL("nuc_tone", kNucTone, 0),
                                  JP_SYMBOL("phr_tone", kPhrTone, 0),
                                  JP_SYMBOL("bound_tone", kBoundTone, 0),
                                  JP_SHORT("bk_index", 0),
                                  JP_SHORT("wind_size", 0)};
const FieldGetter kIntonGet[] = {fieldAt<0>, fieldAt<2>, fieldAt<3>, fieldAt<4>, fieldAt<5>, fieldAt<6>, fieldAt<8>};
const FieldSetter kIntonSet[] = {storeAt<0, 2>, storeAt<2, 1>, storeAt<3, 1>, storeAt<4, 1>,
                                 storeAt<5, 1>, storeAt<6, 2>, storeAt<8, 2>};
const unsigned char kIntonDefault[10] = {};

const FieldDesc kKlattFields[] = {JP_SHORT("name", 1),        JP_SHORT("gain_fac", 0),    JP_SHORT("stretch_fac", 0),
                                  JP_SHORT("sr", 0),          JP_SHORT("vocal_tract", 0), JP_SHORT("hed_size", 0),
                                  JP_SHORT("breathi", 0),     JP_SHORT("diplo", 0),       JP_SHORT("PSgain", 0),
                                  JP_SHORT("Rangeval", 0),    {"Midline", "%ld", nullptr, 0, PLX_TAG_LONG, 0},
                                  JP_SHORT("BDeclnLevel", 0), JP_SHORT("BDeclnScale", 0), JP_SHORT("ADeclnLevel", 0),
                                  JP_SHORT("ADeclnScale", 0)};
const FieldGetter kKlattGet[] = {fieldAt<0>,  fieldAt<2>,  fieldAt<4>,  fieldAt<6>,  fieldAt<8>,
                                 fieldAt<10>, fieldAt<12>, fieldAt<14>, fieldAt<16>, fieldAt<18>,
                                 fieldAt<20>, fieldAt<24>, fieldAt<26>, fieldAt<28>, fieldAt<30>};
const FieldSetter kKlattSet[] = {storeAt<0, 2>,  storeAt<2, 2>,  storeAt<4, 2>,  storeAt<6, 2>,  storeAt<8, 2>,
                                 storeAt<10, 2>, storeAt<12, 2>, storeAt<14, 2>, storeAt<16, 2>, storeAt<18, 2>,
                                 storeAt<20, 4>, storeAt<24, 2>, storeAt<26, 2>, storeAt<28, 2>, storeAt<30, 2>};

// Little-endian words of the klatt default record.
constexpr std::array<unsigned char, 32> klattDefault() {
  constexpr int16_t shorts[] = {0, 100, 100, 11025, 0, 50, 0, 0, 202, 35};
  constexpr int16_t tail[] = {-1, 250, -1, 250};
  std::array<unsigned char, 32> r{};
  for (int i = 0; i < 10; ++i) {
    r[2 * i] = static_cast<unsigned char>(shorts[i] & 0xFF);
    r[2 * i + 1] = static_cast<unsigned char>((shorts[i] >> 8) & 0xFF);
  }
  constexpr int32_t midline = 1700;
  for (int i = 0; i < 4; ++i) r[20 + i] = static_cast<unsigned char>((midline >> (8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i) {
    r[24 + 2 * i] = static_cast<unsigned char>(tail[i] & 0xFF);
    r[24 + 2 * i + 1] = static_cast<unsigned char>((tail[i] >> 8) & 0xFF);
  }
  return r;
}
constexpr std::array<unsigned char, 32> kKlattDefault = klattDefault();

const FieldDesc kShortKeyFields[] = {JP_SHORT("name", 1)};
const FieldGetter kShortKeyGet[] = {fieldAt<0>};
const FieldSetter kShortKeySet[] = {storeAt<0, 2>};
const unsigned char kShortKeyDefault[2] = {};

#undef JP_SYMBOL
#undef JP_SHORT

// --- The inp feature table, built from its rules ------------------------------

enum : unsigned char { kUndef = 0, kLower = 1, kUpper = 2 };
enum : unsigned char { kLetter = 1, kDigit = 2, kFraction = 3, kPunct = 4 };
enum : unsigned char { kVow = 1, kCon = 2, kGlid = 3 };

constexpr bool contains(const char* set, unsigned char c) {
  for (; *set != '\0'; ++set) {
    if (static_cast<unsigned char>(*set) == c) return true;
  }
  return false;
}

// Phone code of a letter, GAP (0) for a letter without one.
constexpr unsigned char phoneCode(unsigned char c) {
  constexpr char phones[] = "\0bdgptkzshfcSZmnNrywieuoa#";
  for (int i = 1; i < JP_PHONE_NAME_COUNT; ++i) {
    if (static_cast<unsigned char>(phones[i]) == c) return static_cast<unsigned char>(i);
  }
  return 0;
}

constexpr bool inRanges(int code, const int (*ranges)[2], int n) {
  for (int i = 0; i < n; ++i) {
    if (code >= ranges[i][0] && code <= ranges[i][1]) return true;
  }
  return false;
}

constexpr int kLowerAccented[][2] = {{97, 101}, {107, 111}, {117, 121}, {127, 128}, {131, 135},
                                     {141, 141}, {143, 143}, {145, 145}, {147, 147}, {149, 149}};
constexpr int kUpperAccented[][2] = {{102, 106}, {112, 116}, {122, 126}, {129, 130}, {136, 140},
                                     {142, 142}, {144, 144}, {146, 146}, {148, 148}, {150, 150}};

struct FeatureRow {
  unsigned char letcase, characterType, letterType, phonForm;
};

constexpr FeatureRow inpRow(int code, unsigned char c) {
  if (code == 0) return {};
  if (contains("aeiou", c)) return {kLower, kLetter, kVow, phoneCode(c)};
  if (contains("AEIOU", c)) return {kUpper, kLetter, kVow, phoneCode(static_cast<unsigned char>(c + 32))};
  if (contains("bcdfghkmnprstwz", c)) return {kLower, kLetter, kCon, phoneCode(c)};
  if (c == 'y') return {kLower, kLetter, kGlid, phoneCode('y')};
  if (contains("jlqvx\xE7\xF0\xF1\x9A", c)) return {kLower, kLetter, kCon, 0};
  if (contains("NSZ", c)) return {kUpper, kLetter, kCon, phoneCode(c)};
  if (c == 'Y') return {kUpper, kLetter, kGlid, 0};
  if ((c >= 'B' && c <= 'X') || contains("\xC7\xD0\xD1\x8A", c)) return {kUpper, kLetter, kCon, 0};
  if (c >= '0' && c <= '9') return {kUndef, kDigit, kUndef, 0};
  if (contains(",.?:;!", c)) return {kUndef, kPunct, kUndef, 0};
  if (c == '\'') return {kUndef, kLetter, kUndef, 0};
  if (inRanges(code, kLowerAccented, 10)) return {kLower, kLetter, kVow, 0};
  if (inRanges(code, kUpperAccented, 10)) return {kUpper, kLetter, kVow, 0};
  if (c == 0xDF) return {kLower, kLetter, kUndef, 0};
  if (c == 0xFE) return {kLower, kUndef, kUndef, 0};
  if (c == 0xDE) return {kUpper, kUndef, kUndef, 0};
  if (contains("\xBC\xBD\xBE", c)) return {kUndef, kFraction, kUndef, 0};
  return {};
}

constexpr std::array<unsigned char, JP_INP_NAME_COUNT * JP_INP_FEATURE_BYTES> buildInpFeatures() {
  std::array<unsigned char, JP_INP_NAME_COUNT * JP_INP_FEATURE_BYTES> table{};
  for (int code = 0; code < JP_INP_NAME_COUNT; ++code) {
    FeatureRow row = inpRow(code, static_cast<unsigned char>(kInpNames[code][0]));
    table[4 * code + 0] = row.letcase;
    table[4 * code + 1] = row.characterType;
    table[4 * code + 2] = row.letterType;
    table[4 * code + 3] = row.phonForm;
  }
  return table;
}

}  // namespace

extern const std::array<unsigned char, JP_INP_NAME_COUNT * JP_INP_FEATURE_BYTES> kJpInpFeatures = buildInpFeatures();

// class, voicing, sonority, manner_of_artic, place_of_artic, backness.
extern const std::array<unsigned char, JP_PHONE_NAME_COUNT * JP_PHONE_FEATURE_BYTES> kJpPhoneFeatures = {
    0, 1, 1, 0, 0, 0,  // GAP
    1, 0, 1, 1, 1, 0,  // b
    1, 0, 1, 1, 2, 0,  // d
    1, 0, 1, 1, 4, 0,  // g
    1, 1, 1, 1, 1, 0,  // p
    1, 1, 1, 1, 2, 0,  // t
    1, 1, 1, 1, 4, 0,  // k
    1, 0, 1, 2, 2, 0,  // z
    1, 1, 1, 2, 2, 0,  // s
    1, 1, 1, 0, 0, 0,  // h
    1, 1, 1, 0, 1, 0,  // f
    1, 1, 1, 2, 3, 0,  // c
    1, 1, 1, 2, 3, 0,  // S
    1, 0, 1, 2, 3, 0,  // Z
    1, 0, 1, 3, 1, 0,  // m
    1, 0, 1, 3, 2, 0,  // n
    1, 0, 1, 3, 0, 0,  // N
    1, 0, 0, 0, 2, 0,  // r
    1, 0, 0, 4, 3, 0,  // y
    1, 0, 0, 4, 1, 0,  // w
    2, 0, 0, 5, 5, 1,  // i
    2, 0, 0, 5, 6, 1,  // e
    2, 0, 0, 5, 5, 2,  // u
    2, 0, 0, 5, 6, 2,  // o
    2, 0, 0, 5, 7, 2,  // a
    0, 1, 1, 0, 0, 0,  // #
};

#define JP_ROW(name, fields, get, set, features, defaults, count, size, text, quote, time)                       \
  {name, fields, get, set, features, defaults, nullptr, 0, count, size, 0, 0, text, quote, quote, time}

StreamDesc StreamTable[JP_STREAM_COUNT] = {
    JP_ROW("char_count", kCharCountFields, kCharCountGet, kCharCountSet, nullptr, kCharCountDefault, 3, 6, 0, '\'', 0),
    JP_ROW("inp", kInpFields, kInpGet, kInpSet, kJpInpFeatures.data(), kInpDefault, 6, 6, 1, '|', 0),
    JP_ROW("phone", kPhoneFields, kPhoneGet, kPhoneSet, kJpPhoneFeatures.data(), kPhoneDefault, 12, 14, 1, '\'', 0),
    JP_ROW("morph", kMorphFields, kMorphGet, kMorphSet, nullptr, kMorphDefault, 3, 3, 0, '\'', 0),
    JP_ROW("word", kWordFields, kWordGet, kWordSet, nullptr, kWordDefault, 11, 16, 0, '\'', 0),
    JP_ROW("inton_phr", kIntonFields, kIntonGet, kIntonSet, nullptr, kIntonDefault, 7, 10, 0, '\'', 0),
    JP_ROW("klatt", kKlattFields, kKlattGet, kKlattSet, nullptr, kKlattDefault.data(), 15, 32, 0, '\'', 0),
    JP_ROW("syllable", kShortKeyFields, kShortKeyGet, kShortKeySet, nullptr, kShortKeyDefault, 1, 2, 0, '\'', 0),
    JP_ROW("F0", kShortKeyFields, kShortKeyGet, kShortKeySet, nullptr, kShortKeyDefault, 1, 2, 0, '\'', 0),
    JP_ROW("Ms", kShortKeyFields, kShortKeyGet, kShortKeySet, nullptr, kShortKeyDefault, 1, 2, 0, '\'', 1),
};

#undef JP_ROW

namespace {

// Every instance runs the set-up; later ones find the sizes in place and
// leave the shared table untouched.
void setFeatureBytes(StreamDesc& row, int32_t bytes) {
  if (row.featureRowSize != bytes) row.featureRowSize = bytes;
  if (row.featureLength != bytes) row.featureLength = bytes;
}

}  // namespace

void initStreamKeyOffsets() {
  setFeatureBytes(StreamTable[JP_INP], JP_INP_FEATURE_BYTES);
  setFeatureBytes(StreamTable[JP_PHONE], JP_PHONE_FEATURE_BYTES);
}
