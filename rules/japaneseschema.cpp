/*
 * Describes the record layout of the ten Japanese streams and gathers it in StreamTable. For each
 * stream a field list, a getter list and a setter list run in parallel by field number, beside a
 * default record; inp and phone also have a feature table with one row per name code. Value names
 * are stored as their position in a name list, and the static_asserts tie nearly all of those
 * positions to the JP_ constants. The inp features are computed from rules, the phone features are
 * written out. initStreamKeyOffsets must run to put the feature sizes into the table.
 */
#include "rules/japaneseschema.h"

#include <array>
#include <cstring>
#include <iterator>

namespace jp {

namespace {

// --- Accessors ----------------------------------------------------------------

template <int Offset> void* fieldAt(void* record) { return static_cast<unsigned char*>(record) + Offset; }

// Copies exactly Width bytes, so the value passed in must have the width of the field. Using
// memcpy leaves the record free of alignment demands.
template <int Offset, int Width> void storeAt(void* record, const void* value) {
    std::memcpy(static_cast<unsigned char*>(record) + Offset, value, Width);
}

// --- Value names ----------------------------------------------------------------

constexpr const char* kLetcase[] = {"undefined", "lower", "upper"};
// Code 0 is "yes", so a zeroed inp record would count as following a backslash. That is why the
// inp default sets this byte to 1.
constexpr const char* kAfterslash[] = {"yes", "~yes"};
// The positions must agree with kLetter to kPunct, which the inp feature rules below use as
// numbers.
constexpr const char* kCharacterType[] = {"undefined", "letter", "digit", "fraction", "punct"};
// The feature rules give out codes up to "glid". "acute_acc" is set by the input reader when it
// turns an acute into an apostrophe.
constexpr const char* kLetterType[] = {"undefined", "vow", "con", "glid", "acute_acc"};

// The codes of this list and the next four, up to backness, appear as plain numbers in
// kJpPhoneFeatures, so a change of order has to be carried over there.
constexpr const char* kClass[] = {"undefined", "con", "vow"};
// Here 0 means voiced and 1 voiceless, the reverse of a usual flag; kSonority works the same way.
constexpr const char* kVoicing[] = {"voic", "~voic"};
constexpr const char* kSonority[] = {"son", "~son"};
constexpr const char* kManner[] = {"undefined", "stop", "fric", "nas", "glid", "vowel", "AP", "VC"};
// Consonant places and vowel heights share one list: "b" has place 1, "lab", and "i" has place 5,
// "high".
constexpr const char* kPlace[] = {"undefined", "lab", "dent", "pal", "vel", "high", "mid", "low"};
constexpr const char* kBackness[] = {"undefined", "front", "back"};
// 0 is "long", so the phone default has to carry a 1 to be "~long".
constexpr const char* kLength[] = {"long", "~long"};
constexpr const char* kTransition[] = {"undefined", "asp", "tvoic"};
constexpr const char* kAfter[] = {"undefined", "h", "glot"};

// As 0 is "GAP", the zeroed morph default is a gap.
constexpr const char* kMorphName[] = {"GAP", "pre", "root", "suf"};
constexpr const char* kMorphType[] = {"undef", "clitic", "ed", "ing", "s", "final"};
constexpr const char* kPhonesAssigned[] = {"undef", "no", "dict", "spr", "worddict", "rootdict", "userdict"};

// The positions in this list and in kSubcat are not covered by the static_asserts below, so a
// reordering here would still build.
constexpr const char* kCategory[] = {"undef",   "adj",       "adv",      "aux",     "comp",  "conj",    "dem",
                                     "det",     "interj",    "not",      "noun",    "other", "postpos", "prep",
                                     "pro",     "pro2",      "quant",    "there",   "verb",  "wh",      "disambigDict",
                                     "adj_adv", "noun_verb", "noun_adj", "verb_adj"};
constexpr const char* kSubcat[] = {
    "non",     "any",         "as",       "be",       "coord",    "def",    "does",   "ed",      "hav",  "foreign",
    "get",     "indef",       "inf",      "ing",      "lik",      "ly",     "of",     "modal",   "neg",  "nomposs",
    "num",     "obj",         "one",      "only",     "ord",      "poss",   "proper", "quantif", "refl", "so",
    "some",    "subj",        "subord",   "such",     "than",     "that",   "tim",    "too",     "very", "hav_modal",
    "be_poss", "be_poss_nom", "obj_poss", "poss_nom", "subj_obj", "letname"};
constexpr const char* kContrac[] = {"no", "contr", "auxil", "negat"};
constexpr const char* kNumber[] = {"nonapp", "sg", "pl", "ambig"};
// "undefined" comes last here and not first, so a zero byte means "h".
constexpr const char* kAccValu[] = {"h", "l", "lsh", "lhs", "hsl", "hls", "undefined"};
// The word default sets this field to 1, "down", and not to the zero value.
constexpr const char* kDStep[] = {"~down", "down"};
constexpr const char* kAnnot[] = {"none", "str", "acc", "str_acc"};

constexpr const char* kPhraseType[] = {".", ",", ";", ":", "?", "??", "!", "!!", "alt?", "wh?", "acc"};
// "none" and "noneZero" are separate codes, 6 and 7, and 0 is a real tone, "H".
constexpr const char* kNucTone[] = {"H", "L", "LSH", "LHS", "HSL", "HLS", "none", "noneZero"};
constexpr const char* kPhrTone[] = {"l", "h"};
constexpr const char* kBoundTone[] = {"lb", "hb"};

// The length is taken from the array type, so a symbol field's value count follows its list by
// itself. A plain pointer would not compile here.
template <size_t N> constexpr int16_t countOf(const char* const (&)[N]) { return static_cast<int16_t>(N); }

// Builds the FieldDesc of a symbol field: a one-byte code with its list of names. The list is
// evaluated twice, once as pointer and once for its length, so it must be an array.
#define JP_SYMBOL(name, names, key) \
    { name, "%d", names, countOf(names), PLX_TAG_SYMBOL, key }
// A short field has no names, hence the null list and the count 0; its value is a two-byte number.
#define JP_SHORT(name, key) \
    { name, "%d", nullptr, 0, PLX_TAG_SHORT, key }

// --- Fields, accessors and default records, stream by stream ----------------

constexpr FieldDesc kCharCountFields[] = {JP_SHORT("name", 1), JP_SHORT("orig", 0), JP_SHORT("usr_indx", 0)};
// Entry i of the getters and of the setters must serve field i of the descriptor list. The
// static_asserts check the names in the list, not these offsets.
const FieldGetter kCharCountGet[] = {fieldAt<0>, fieldAt<2>, fieldAt<4>};
const FieldSetter kCharCountSet[] = {storeAt<0, 2>, storeAt<2, 2>, storeAt<4, 2>};
// Zero in orig and usr_indx is what text_pos_of_token reads as "nothing recorded here".
const unsigned char kCharCountDefault[6] = {};

// The fields are listed by field number, not by place in the record. The name sits at byte 4,
// behind the four feature bytes letcase, character_type, letter_type and phon_form, which stand in
// the order of a kJpInpFeatures row.
constexpr FieldDesc kInpFields[] = {
    JP_SYMBOL("name", kJpInpNames, 1),        JP_SYMBOL("letcase", kLetcase, 0),
    JP_SYMBOL("afterslash", kAfterslash, 0),  JP_SYMBOL("character_type", kCharacterType, 0),
    JP_SYMBOL("letter_type", kLetterType, 0), JP_SYMBOL("phon_form", kJpPhoneNames, 1)};
const FieldGetter kInpGet[] = {fieldAt<4>, fieldAt<0>, fieldAt<5>, fieldAt<1>, fieldAt<2>, fieldAt<3>};
// The same offsets as the getters, each one byte wide because every inp field is a symbol.
const FieldSetter kInpSet[] = {storeAt<4, 1>, storeAt<0, 1>, storeAt<5, 1>,
                               storeAt<1, 1>, storeAt<2, 1>, storeAt<3, 1>};
// The 1 in byte 5 is afterslash "~yes"; the rest is code 0, so the name is GAP.
const unsigned char kInpDefault[6] = {0, 0, 0, 0, 0, 1};

// In the record the six feature bytes come first, from class to backness, then the name at byte 6.
// Stress at 8 and duration at 12 are shorts, which brings the record to 14 bytes.
constexpr FieldDesc kPhoneFields[] = {JP_SYMBOL("name", kJpPhoneNames, 1),
                                      JP_SYMBOL("class", kClass, 0),
                                      JP_SYMBOL("voicing", kVoicing, 0),
                                      JP_SYMBOL("sonority", kSonority, 0),
                                      JP_SYMBOL("manner_of_artic", kManner, 0),
                                      JP_SYMBOL("place_of_artic", kPlace, 0),
                                      JP_SYMBOL("backness", kBackness, 0),
                                      JP_SYMBOL("length", kLength, 0),
                                      JP_SHORT("stress", 0),
                                      JP_SYMBOL("transition", kTransition, 0),
                                      JP_SYMBOL("after", kAfter, 0),
                                      JP_SHORT("duration", 0)};
const FieldGetter kPhoneGet[] = {fieldAt<6>, fieldAt<0>, fieldAt<1>, fieldAt<2>,  fieldAt<3>,  fieldAt<4>,
                                 fieldAt<5>, fieldAt<7>, fieldAt<8>, fieldAt<10>, fieldAt<11>, fieldAt<12>};
// The two entries of width 2 are stress and duration; their offsets are even.
const FieldSetter kPhoneSet[] = {storeAt<6, 1>, storeAt<0, 1>,  storeAt<1, 1>,  storeAt<2, 1>,
                                 storeAt<3, 1>, storeAt<4, 1>,  storeAt<5, 1>,  storeAt<7, 1>,
                                 storeAt<8, 2>, storeAt<10, 1>, storeAt<11, 1>, storeAt<12, 2>};
// The first six bytes equal the GAP row of kJpPhoneFeatures: undefined class, voiceless, not
// sonorant. Byte 7 is length "~long".
const unsigned char kPhoneDefault[14] = {0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};

// Three one-byte symbols in a row, so field number and offset are the same.
constexpr FieldDesc kMorphFields[] = {JP_SYMBOL("name", kMorphName, 1), JP_SYMBOL("type", kMorphType, 0),
                                      JP_SYMBOL("phonesAssigned", kPhonesAssigned, 0)};
const FieldGetter kMorphGet[] = {fieldAt<0>, fieldAt<1>, fieldAt<2>};
const FieldSetter kMorphSet[] = {storeAt<0, 1>, storeAt<1, 1>, storeAt<2, 1>};
const unsigned char kMorphDefault[3] = {};

// The name is a short at 0, four symbols fill bytes 2 to 5, the two levels are shorts at 6 and 8,
// and three symbols follow at 10 to 12. brk_priority starts at 14, leaving byte 13 unused so that
// it lies on an even offset.
constexpr FieldDesc kWordFields[] = {JP_SHORT("name", 1),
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
const FieldGetter kWordGet[] = {fieldAt<0>, fieldAt<2>,  fieldAt<3>,  fieldAt<4>,  fieldAt<5>, fieldAt<6>,
                                fieldAt<8>, fieldAt<10>, fieldAt<11>, fieldAt<12>, fieldAt<14>};
// The offsets must stay in step with kWordGet, or a value would be written to one place and read
// from another.
const FieldSetter kWordSet[] = {storeAt<0, 2>,  storeAt<2, 1>,  storeAt<3, 1>, storeAt<4, 1>,
                                storeAt<5, 1>,  storeAt<6, 2>,  storeAt<8, 2>, storeAt<10, 1>,
                                storeAt<11, 1>, storeAt<12, 1>, storeAt<14, 2>};
// d_step `down`; the byte after annot is spare.
const unsigned char kWordDefault[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};

// A short name, four symbol bytes at 2 to 5, then two shorts at 6 and 8, ten bytes in all.
constexpr FieldDesc kIntonFields[] = {JP_SHORT("name", 1),
                                      JP_SYMBOL("type", kPhraseType, 0),
                                      JP_SYMBOL("nuc_tone", kNucTone, 0),
                                      JP_SYMBOL("phr_tone", kPhrTone, 0),
                                      JP_SYMBOL("bound_tone", kBoundTone, 0),
                                      JP_SHORT("bk_index", 0),
                                      JP_SHORT("wind_size", 0)};
const FieldGetter kIntonGet[] = {fieldAt<0>, fieldAt<2>, fieldAt<3>, fieldAt<4>, fieldAt<5>, fieldAt<6>, fieldAt<8>};
const FieldSetter kIntonSet[] = {storeAt<0, 2>, storeAt<2, 1>, storeAt<3, 1>, storeAt<4, 1>,
                                 storeAt<5, 1>, storeAt<6, 2>, storeAt<8, 2>};
// All zero means type ".", nucleus tone "H", phrase tone "l" and boundary tone "lb", since those
// names stand first in their lists.
const unsigned char kIntonDefault[10] = {};

// Fourteen shorts and one long. Midline takes bytes 20 to 23, so the field after it starts at 24.
constexpr FieldDesc kKlattFields[] = {JP_SHORT("name", 1),
                                      JP_SHORT("gain_fac", 0),
                                      JP_SHORT("stretch_fac", 0),
                                      JP_SHORT("sr", 0),
                                      JP_SHORT("vocal_tract", 0),
                                      JP_SHORT("hed_size", 0),
                                      JP_SHORT("breathi", 0),
                                      JP_SHORT("diplo", 0),
                                      JP_SHORT("PSgain", 0),
                                      JP_SHORT("Rangeval", 0),
                                      {"Midline", "%ld", nullptr, 0, PLX_TAG_LONG, 0},
                                      JP_SHORT("BDeclnLevel", 0),
                                      JP_SHORT("BDeclnScale", 0),
                                      JP_SHORT("ADeclnLevel", 0),
                                      JP_SHORT("ADeclnScale", 0)};
const FieldGetter kKlattGet[] = {fieldAt<0>,  fieldAt<2>,  fieldAt<4>,  fieldAt<6>,  fieldAt<8>,
                                 fieldAt<10>, fieldAt<12>, fieldAt<14>, fieldAt<16>, fieldAt<18>,
                                 fieldAt<20>, fieldAt<24>, fieldAt<26>, fieldAt<28>, fieldAt<30>};
// Midline has the only width of 4. A width of 2 there would leave the upper half of the long as it
// was.
const FieldSetter kKlattSet[] = {storeAt<0, 2>,  storeAt<2, 2>,  storeAt<4, 2>,  storeAt<6, 2>,  storeAt<8, 2>,
                                 storeAt<10, 2>, storeAt<12, 2>, storeAt<14, 2>, storeAt<16, 2>, storeAt<18, 2>,
                                 storeAt<20, 4>, storeAt<24, 2>, storeAt<26, 2>, storeAt<28, 2>, storeAt<30, 2>};

// Little-endian words of the klatt default record.
constexpr std::array<unsigned char, 32> klattDefault() {
    // In field order from name to Rangeval: gain_fac and stretch_fac 100, sr 11025, hed_size 50,
    // PSgain 202 and Rangeval 35, the others 0.
    constexpr int16_t shorts[] = {0, 100, 100, 11025, 0, 50, 0, 0, 202, 35};
    // BDeclnLevel, BDeclnScale, ADeclnLevel and ADeclnScale, which follow Midline in the record.
    constexpr int16_t tail[] = {-1, 250, -1, 250};
    std::array<unsigned char, 32> r{};
    // The low byte goes first. For sr, 11025 is 0x2B11, so byte 6 gets 0x11 and byte 7 gets 0x2B.
    for (int i = 0; i < 10; ++i) {
        r[2 * i] = static_cast<unsigned char>(shorts[i] & 0xFF);
        r[2 * i + 1] = static_cast<unsigned char>((shorts[i] >> 8) & 0xFF);
    }
    constexpr int32_t midline = 1700;
    // 1700 is 0x06A4, which gives the bytes A4 06 00 00 from offset 20.
    for (int i = 0; i < 4; ++i) r[20 + i] = static_cast<unsigned char>((midline >> (8 * i)) & 0xFF);
    // The tail starts at 24, right behind the long. A level of -1 becomes two bytes FF, and a
    // scale of 250 becomes FA 00.
    for (int i = 0; i < 4; ++i) {
        r[24 + 2 * i] = static_cast<unsigned char>(tail[i] & 0xFF);
        r[24 + 2 * i + 1] = static_cast<unsigned char>((tail[i] >> 8) & 0xFF);
    }
    return r;
}
// Being constexpr, the record is finished at compile time, and StreamTable can point straight at
// its bytes.
constexpr std::array<unsigned char, 32> kKlattDefault = klattDefault();

// Serves three streams, syllable, F0 and Ms, whose records are a single short. A change here
// changes all three.
constexpr FieldDesc kShortKeyFields[] = {JP_SHORT("name", 1)};
const FieldGetter kShortKeyGet[] = {fieldAt<0>};
const FieldSetter kShortKeySet[] = {storeAt<0, 2>};
const unsigned char kShortKeyDefault[2] = {};

// --- Field numbers and value codes against the lists -----------------------

template <size_t N> constexpr bool codeIs(const char* const (&names)[N], size_t code, const char* text) {
    // The range test comes first, so a code past the end gives false and a failed assertion
    // instead of a read outside the list.
    return code < N && jpSameText(names[code], text);
}

// Does for field numbers what codeIs does for value codes.
template <size_t N> constexpr bool fieldIs(const FieldDesc (&fields)[N], size_t field, const char* name) {
    return field < N && jpSameText(fields[field].name, name);
}

// Each assertion of this kind pins the length to the last constant plus one and then every name to
// its number. Adding, dropping or moving a field without changing the constants stops the build.
static_assert(std::size(kCharCountFields) == JP_CC_USR_INDX + 1 && fieldIs(kCharCountFields, JP_CC_NAME, "name") &&
              fieldIs(kCharCountFields, JP_CC_ORIG, "orig") && fieldIs(kCharCountFields, JP_CC_USR_INDX, "usr_indx"));
// phon_form must stay the last inp field, because its number fixes the expected length.
static_assert(std::size(kInpFields) == JP_INP_PHON_FORM + 1 && fieldIs(kInpFields, JP_INP_NAME, "name") &&
              fieldIs(kInpFields, JP_INP_LETCASE, "letcase") && fieldIs(kInpFields, JP_INP_AFTERSLASH, "afterslash") &&
              fieldIs(kInpFields, JP_INP_CHARACTER_TYPE, "character_type") &&
              fieldIs(kInpFields, JP_INP_LETTER_TYPE, "letter_type") &&
              fieldIs(kInpFields, JP_INP_PHON_FORM, "phon_form"));
// Getters and setters are reached by these same numbers, so a new phone field needs an entry in
// all three lists as well as a constant.
static_assert(std::size(kPhoneFields) == JP_PH_DURATION + 1 && fieldIs(kPhoneFields, JP_PH_NAME, "name") &&
              fieldIs(kPhoneFields, JP_PH_CLASS, "class") && fieldIs(kPhoneFields, JP_PH_VOICING, "voicing") &&
              fieldIs(kPhoneFields, JP_PH_SONORITY, "sonority") &&
              fieldIs(kPhoneFields, JP_PH_MANNER_OF_ARTIC, "manner_of_artic") &&
              fieldIs(kPhoneFields, JP_PH_PLACE_OF_ARTIC, "place_of_artic") &&
              fieldIs(kPhoneFields, JP_PH_BACKNESS, "backness") && fieldIs(kPhoneFields, JP_PH_LENGTH, "length") &&
              fieldIs(kPhoneFields, JP_PH_STRESS, "stress") && fieldIs(kPhoneFields, JP_PH_TRANSITION, "transition") &&
              fieldIs(kPhoneFields, JP_PH_AFTER, "after") && fieldIs(kPhoneFields, JP_PH_DURATION, "duration"));
static_assert(std::size(kMorphFields) == JP_MORPH_PHONES_ASSIGNED + 1 && fieldIs(kMorphFields, JP_MORPH_NAME, "name") &&
              fieldIs(kMorphFields, JP_MORPH_TYPE, "type") &&
              fieldIs(kMorphFields, JP_MORPH_PHONES_ASSIGNED, "phonesAssigned"));
// Covers the field names of a word; the value codes of its symbol fields are checked separately
// further down.
static_assert(std::size(kWordFields) == JP_WORD_BRK_PRIORITY + 1 && fieldIs(kWordFields, JP_WORD_NAME, "name") &&
              fieldIs(kWordFields, JP_WORD_CATEGORY, "category") && fieldIs(kWordFields, JP_WORD_SUBCAT, "subcat") &&
              fieldIs(kWordFields, JP_WORD_CONTRAC, "contrac") && fieldIs(kWordFields, JP_WORD_NUMBER, "number") &&
              fieldIs(kWordFields, JP_WORD_STRESS_LEVEL, "stress_level") &&
              fieldIs(kWordFields, JP_WORD_ACCENT_LEVEL, "accent_level") &&
              fieldIs(kWordFields, JP_WORD_ACC_VALU, "acc_valu") && fieldIs(kWordFields, JP_WORD_D_STEP, "d_step") &&
              fieldIs(kWordFields, JP_WORD_ANNOT, "annot") &&
              fieldIs(kWordFields, JP_WORD_BRK_PRIORITY, "brk_priority"));
static_assert(std::size(kIntonFields) == JP_IP_WIND_SIZE + 1 && fieldIs(kIntonFields, JP_IP_NAME, "name") &&
              fieldIs(kIntonFields, JP_IP_TYPE, "type") && fieldIs(kIntonFields, JP_IP_NUC_TONE, "nuc_tone") &&
              fieldIs(kIntonFields, JP_IP_PHR_TONE, "phr_tone") &&
              fieldIs(kIntonFields, JP_IP_BOUND_TONE, "bound_tone") &&
              fieldIs(kIntonFields, JP_IP_BK_INDEX, "bk_index") && fieldIs(kIntonFields, JP_IP_WIND_SIZE, "wind_size"));
// These numbers count fields, not bytes: Midline is field 10 but lies at offset 20, and the field
// after it is number 11 at offset 24.
static_assert(std::size(kKlattFields) == JP_KL_ADECLN_SCALE + 1 && fieldIs(kKlattFields, JP_KL_NAME, "name") &&
              fieldIs(kKlattFields, JP_KL_GAIN_FAC, "gain_fac") &&
              fieldIs(kKlattFields, JP_KL_STRETCH_FAC, "stretch_fac") && fieldIs(kKlattFields, JP_KL_SR, "sr") &&
              fieldIs(kKlattFields, JP_KL_VOCAL_TRACT, "vocal_tract") &&
              fieldIs(kKlattFields, JP_KL_HED_SIZE, "hed_size") && fieldIs(kKlattFields, JP_KL_BREATHI, "breathi") &&
              fieldIs(kKlattFields, JP_KL_DIPLO, "diplo") && fieldIs(kKlattFields, JP_KL_PSGAIN, "PSgain") &&
              fieldIs(kKlattFields, JP_KL_RANGEVAL, "Rangeval") && fieldIs(kKlattFields, JP_KL_MIDLINE, "Midline") &&
              fieldIs(kKlattFields, JP_KL_BDECLN_LEVEL, "BDeclnLevel") &&
              fieldIs(kKlattFields, JP_KL_BDECLN_SCALE, "BDeclnScale") &&
              fieldIs(kKlattFields, JP_KL_ADECLN_LEVEL, "ADeclnLevel") &&
              fieldIs(kKlattFields, JP_KL_ADECLN_SCALE, "ADeclnScale"));
// One constant, JP_KEY_FIELD, stands for the name field of the three streams that share this list.
static_assert(std::size(kShortKeyFields) == 1 && fieldIs(kShortKeyFields, JP_KEY_FIELD, "name"));

static_assert(std::size(kJpPhoneNames) == JP_PN_PAUSE + 1);
// The same order is repeated in the string inside phoneCode and in the rows of kJpPhoneFeatures.
// Those two are not checked here, so a new phone has to be added to them by hand.
static_assert(codeIs(kJpPhoneNames, JP_PN_GAP, "GAP") && codeIs(kJpPhoneNames, JP_PN_B, "b") &&
              codeIs(kJpPhoneNames, JP_PN_D, "d") && codeIs(kJpPhoneNames, JP_PN_G, "g") &&
              codeIs(kJpPhoneNames, JP_PN_P, "p") && codeIs(kJpPhoneNames, JP_PN_T, "t") &&
              codeIs(kJpPhoneNames, JP_PN_K, "k") && codeIs(kJpPhoneNames, JP_PN_Z, "z") &&
              codeIs(kJpPhoneNames, JP_PN_S, "s") && codeIs(kJpPhoneNames, JP_PN_H, "h") &&
              codeIs(kJpPhoneNames, JP_PN_F, "f") && codeIs(kJpPhoneNames, JP_PN_C, "c") &&
              codeIs(kJpPhoneNames, JP_PN_SH, "S") && codeIs(kJpPhoneNames, JP_PN_ZH, "Z") &&
              codeIs(kJpPhoneNames, JP_PN_M, "m") && codeIs(kJpPhoneNames, JP_PN_N, "n") &&
              codeIs(kJpPhoneNames, JP_PN_NN, "N") && codeIs(kJpPhoneNames, JP_PN_R, "r") &&
              codeIs(kJpPhoneNames, JP_PN_Y, "y") && codeIs(kJpPhoneNames, JP_PN_W, "w") &&
              codeIs(kJpPhoneNames, JP_PN_I, "i") && codeIs(kJpPhoneNames, JP_PN_E, "e") &&
              codeIs(kJpPhoneNames, JP_PN_U, "u") && codeIs(kJpPhoneNames, JP_PN_O, "o") &&
              codeIs(kJpPhoneNames, JP_PN_A, "a") && codeIs(kJpPhoneNames, JP_PN_PAUSE, "#"));

// kLower and kUpper in the feature rules repeat these codes as 1 and 2.
static_assert(std::size(kLetcase) == JP_LETCASE_UPPER + 1 && codeIs(kLetcase, JP_LETCASE_UNDEFINED, "undefined") &&
              codeIs(kLetcase, JP_LETCASE_LOWER, "lower") && codeIs(kLetcase, JP_LETCASE_UPPER, "upper"));
static_assert(std::size(kAfterslash) == JP_AFTERSLASH_NO + 1 && codeIs(kAfterslash, JP_AFTERSLASH_YES, "yes") &&
              codeIs(kAfterslash, JP_AFTERSLASH_NO, "~yes"));
// kLetter, kDigit, kFraction and kPunct must match these positions.
static_assert(std::size(kCharacterType) == JP_CT_PUNCT + 1 && codeIs(kCharacterType, JP_CT_UNDEFINED, "undefined") &&
              codeIs(kCharacterType, JP_CT_LETTER, "letter") && codeIs(kCharacterType, JP_CT_DIGIT, "digit") &&
              codeIs(kCharacterType, JP_CT_FRACTION, "fraction") && codeIs(kCharacterType, JP_CT_PUNCT, "punct"));
static_assert(std::size(kLetterType) == JP_LT_ACUTE_ACC + 1 && codeIs(kLetterType, JP_LT_UNDEFINED, "undefined") &&
              codeIs(kLetterType, JP_LT_VOW, "vow") && codeIs(kLetterType, JP_LT_CON, "con") &&
              codeIs(kLetterType, JP_LT_GLID, "glid") && codeIs(kLetterType, JP_LT_ACUTE_ACC, "acute_acc"));

static_assert(std::size(kClass) == JP_CLASS_VOW + 1 && codeIs(kClass, JP_CLASS_UNDEFINED, "undefined") &&
              codeIs(kClass, JP_CLASS_CON, "con") && codeIs(kClass, JP_CLASS_VOW, "vow"));
static_assert(std::size(kVoicing) == JP_NOT_VOIC + 1 && codeIs(kVoicing, JP_VOIC, "voic") &&
              codeIs(kVoicing, JP_NOT_VOIC, "~voic"));
static_assert(std::size(kSonority) == JP_NOT_SON + 1 && codeIs(kSonority, JP_SON, "son") &&
              codeIs(kSonority, JP_NOT_SON, "~son"));
// The phone feature rows use the codes 0 to 5, up to "vowel"; "AP" and "VC" do not occur in them.
static_assert(std::size(kManner) == JP_MANNER_VC + 1 && codeIs(kManner, JP_MANNER_UNDEFINED, "undefined") &&
              codeIs(kManner, JP_MANNER_STOP, "stop") && codeIs(kManner, JP_MANNER_FRIC, "fric") &&
              codeIs(kManner, JP_MANNER_NAS, "nas") && codeIs(kManner, JP_MANNER_GLID, "glid") &&
              codeIs(kManner, JP_MANNER_VOWEL, "vowel") && codeIs(kManner, JP_MANNER_AP, "AP") &&
              codeIs(kManner, JP_MANNER_VC, "VC"));
// In the feature rows the codes 1 to 4 go to consonants and 5 to 7 to vowels.
static_assert(std::size(kPlace) == JP_PLACE_LOW + 1 && codeIs(kPlace, JP_PLACE_UNDEFINED, "undefined") &&
              codeIs(kPlace, JP_PLACE_LAB, "lab") && codeIs(kPlace, JP_PLACE_DENT, "dent") &&
              codeIs(kPlace, JP_PLACE_PAL, "pal") && codeIs(kPlace, JP_PLACE_VEL, "vel") &&
              codeIs(kPlace, JP_PLACE_HIGH, "high") && codeIs(kPlace, JP_PLACE_MID, "mid") &&
              codeIs(kPlace, JP_PLACE_LOW, "low"));
static_assert(std::size(kBackness) == JP_BACK_BACK + 1 && codeIs(kBackness, JP_BACK_UNDEFINED, "undefined") &&
              codeIs(kBackness, JP_BACK_FRONT, "front") && codeIs(kBackness, JP_BACK_BACK, "back"));
static_assert(std::size(kLength) == JP_NOT_LONG + 1 && codeIs(kLength, JP_LONG, "long") &&
              codeIs(kLength, JP_NOT_LONG, "~long"));
static_assert(std::size(kTransition) == JP_TRANS_TVOIC + 1 && codeIs(kTransition, JP_TRANS_UNDEFINED, "undefined") &&
              codeIs(kTransition, JP_TRANS_ASP, "asp") && codeIs(kTransition, JP_TRANS_TVOIC, "tvoic"));
static_assert(std::size(kAfter) == JP_AFTER_GLOT + 1 && codeIs(kAfter, JP_AFTER_UNDEFINED, "undefined") &&
              codeIs(kAfter, JP_AFTER_H, "h") && codeIs(kAfter, JP_AFTER_GLOT, "glot"));

static_assert(std::size(kMorphName) == JP_MORPH_SUF + 1 && codeIs(kMorphName, JP_MORPH_GAP, "GAP") &&
              codeIs(kMorphName, JP_MORPH_PRE, "pre") && codeIs(kMorphName, JP_MORPH_ROOT, "root") &&
              codeIs(kMorphName, JP_MORPH_SUF, "suf"));
static_assert(std::size(kMorphType) == JP_MT_FINAL + 1 && codeIs(kMorphType, JP_MT_UNDEF, "undef") &&
              codeIs(kMorphType, JP_MT_CLITIC, "clitic") && codeIs(kMorphType, JP_MT_ED, "ed") &&
              codeIs(kMorphType, JP_MT_ING, "ing") && codeIs(kMorphType, JP_MT_S, "s") &&
              codeIs(kMorphType, JP_MT_FINAL, "final"));
static_assert(std::size(kPhonesAssigned) == JP_PA_USERDICT + 1 && codeIs(kPhonesAssigned, JP_PA_UNDEF, "undef") &&
              codeIs(kPhonesAssigned, JP_PA_NO, "no") && codeIs(kPhonesAssigned, JP_PA_DICT, "dict") &&
              codeIs(kPhonesAssigned, JP_PA_SPR, "spr") && codeIs(kPhonesAssigned, JP_PA_WORDDICT, "worddict") &&
              codeIs(kPhonesAssigned, JP_PA_ROOTDICT, "rootdict") &&
              codeIs(kPhonesAssigned, JP_PA_USERDICT, "userdict"));

static_assert(std::size(kContrac) == JP_CONTRAC_NEGAT + 1 && codeIs(kContrac, JP_CONTRAC_NO, "no") &&
              codeIs(kContrac, JP_CONTRAC_CONTR, "contr") && codeIs(kContrac, JP_CONTRAC_AUXIL, "auxil") &&
              codeIs(kContrac, JP_CONTRAC_NEGAT, "negat"));
static_assert(std::size(kNumber) == JP_NUMBER_AMBIG + 1 && codeIs(kNumber, JP_NUMBER_NONAPP, "nonapp") &&
              codeIs(kNumber, JP_NUMBER_SG, "sg") && codeIs(kNumber, JP_NUMBER_PL, "pl") &&
              codeIs(kNumber, JP_NUMBER_AMBIG, "ambig"));
// JP_ACC_UNDEFINED must stay last, since the length of the list is measured by it.
static_assert(std::size(kAccValu) == JP_ACC_UNDEFINED + 1 && codeIs(kAccValu, JP_ACC_H, "h") &&
              codeIs(kAccValu, JP_ACC_L, "l") && codeIs(kAccValu, JP_ACC_LSH, "lsh") &&
              codeIs(kAccValu, JP_ACC_LHS, "lhs") && codeIs(kAccValu, JP_ACC_HSL, "hsl") &&
              codeIs(kAccValu, JP_ACC_HLS, "hls") && codeIs(kAccValu, JP_ACC_UNDEFINED, "undefined"));
static_assert(std::size(kDStep) == JP_DSTEP_DOWN + 1 && codeIs(kDStep, JP_DSTEP_NOT_DOWN, "~down") &&
              codeIs(kDStep, JP_DSTEP_DOWN, "down"));
static_assert(std::size(kAnnot) == JP_ANNOT_STR_ACC + 1 && codeIs(kAnnot, JP_ANNOT_NONE, "none") &&
              codeIs(kAnnot, JP_ANNOT_STR, "str") && codeIs(kAnnot, JP_ANNOT_ACC, "acc") &&
              codeIs(kAnnot, JP_ANNOT_STR_ACC, "str_acc"));

static_assert(std::size(kPhraseType) == JP_PT_ACC + 1 && codeIs(kPhraseType, JP_PT_PERIOD, ".") &&
              codeIs(kPhraseType, JP_PT_COMMA, ",") && codeIs(kPhraseType, JP_PT_SEMICOLON, ";") &&
              codeIs(kPhraseType, JP_PT_COLON, ":") && codeIs(kPhraseType, JP_PT_QUESTION, "?") &&
              codeIs(kPhraseType, JP_PT_QUESTION2, "??") && codeIs(kPhraseType, JP_PT_EXCLAIM, "!") &&
              codeIs(kPhraseType, JP_PT_EXCLAIM2, "!!") && codeIs(kPhraseType, JP_PT_ALT_QUESTION, "alt?") &&
              codeIs(kPhraseType, JP_PT_WH_QUESTION, "wh?") && codeIs(kPhraseType, JP_PT_ACC, "acc"));
static_assert(std::size(kNucTone) == JP_NT_NONE_ZERO + 1 && codeIs(kNucTone, JP_NT_H, "H") &&
              codeIs(kNucTone, JP_NT_L, "L") && codeIs(kNucTone, JP_NT_LSH, "LSH") &&
              codeIs(kNucTone, JP_NT_LHS, "LHS") && codeIs(kNucTone, JP_NT_HSL, "HSL") &&
              codeIs(kNucTone, JP_NT_HLS, "HLS") && codeIs(kNucTone, JP_NT_NONE, "none") &&
              codeIs(kNucTone, JP_NT_NONE_ZERO, "noneZero"));
static_assert(std::size(kPhrTone) == JP_PHR_H + 1 && codeIs(kPhrTone, JP_PHR_L, "l") &&
              codeIs(kPhrTone, JP_PHR_H, "h"));
static_assert(std::size(kBoundTone) == JP_BOUND_HB + 1 && codeIs(kBoundTone, JP_BOUND_LB, "lb") &&
              codeIs(kBoundTone, JP_BOUND_HB, "hb"));

// Pins a few codes of the inp name list. The accented ranges below are written as bare codes and
// inpRow takes 0 to be GAP, so a shifted name list would give wrong features; this stops the build
// when one of these four moves.
static_assert(jpInp("`") == 76 && jpInp(" ") == 72 && jpInp("\xB4") == 190 && jpInp("GAP") == 0);

#undef JP_SYMBOL
#undef JP_SHORT

// --- The inp feature table, built from its rules ------------------------------

enum : unsigned char { kUndef = 0, kLower = 1, kUpper = 2 };
// These repeat positions of kCharacterType and kLetterType as bytes ready for the table; kUndef
// serves as 0 for every column.
enum : unsigned char { kLetter = 1, kDigit = 2, kFraction = 3, kPunct = 4 };
enum : unsigned char { kVow = 1, kCon = 2, kGlid = 3 };

// Both sides are compared as unsigned char, since a plain char may be signed and bytes such as
// 0xE7 would then not match. The byte 0 is never found, because it ends the set.
constexpr bool contains(const char* set, unsigned char c) {
    for (; *set != '\0'; ++set) {
        if (static_cast<unsigned char>(*set) == c) return true;
    }
    return false;
}

// Phone code of a letter, GAP (0) for a letter without one.
constexpr unsigned char phoneCode(unsigned char c) {
    // The position in this string is the phone code: "b" is 1, "S" is 12, "N" is 16 and "a" is 24.
    // The leading NUL holds the place of GAP, and the search starts behind it.
    constexpr char phones[] = "\0bdgptkzshfcSZmnNrywieuoa#";
    for (int i = 1; i < JP_PHONE_NAME_COUNT; ++i) {
        if (static_cast<unsigned char>(phones[i]) == c) return static_cast<unsigned char>(i);
    }
    return 0;
}

// Both ends of a range belong to it. n must not exceed the number of pairs, as the pointer carries
// no length.
constexpr bool inRanges(int code, const int (*ranges)[2], int n) {
    for (int i = 0; i < n; ++i) {
        if (code >= ranges[i][0] && code <= ranges[i][1]) return true;
    }
    return false;
}

// The numbers are inp name codes, not character values. Both lists hold ten pairs, the count
// passed by inpRow, so a pair added here needs that count raised too.
constexpr int kLowerAccented[][2] = {{97, 101},  {107, 111}, {117, 121}, {127, 128}, {131, 135},
                                     {141, 141}, {143, 143}, {145, 145}, {147, 147}, {149, 149}};
constexpr int kUpperAccented[][2] = {{102, 106}, {112, 116}, {122, 126}, {129, 130}, {136, 140},
                                     {142, 142}, {144, 144}, {146, 146}, {148, 148}, {150, 150}};

// The members stand in the byte order of the inp record, and inpRow fills them by position.
struct FeatureRow {
    unsigned char letcase, characterType, letterType, phonForm;
};

// Gives the features of one name from its code and first character. The first matching rule wins,
// so the special letters have to stand before the broad ranges that include them.
constexpr FeatureRow inpRow(int code, unsigned char c) {
    // Code 0 is GAP. Without this line its first letter would make it an upper-case consonant.
    if (code == 0) return {};
    if (contains("aeiou", c)) return {kLower, kLetter, kVow, phoneCode(c)};
    // Adding 32 turns an ASCII capital into its small letter, so "A" (65) finds the phone of "a"
    // (97), code 24.
    if (contains("AEIOU", c)) return {kUpper, kLetter, kVow, phoneCode(static_cast<unsigned char>(c + 32))};
    // Each letter in this set has a phone of the same letter; small consonants without one are
    // handled two lines further on.
    if (contains("bcdfghkmnprstwz", c)) return {kLower, kLetter, kCon, phoneCode(c)};
    if (c == 'y') return {kLower, kLetter, kGlid, phoneCode('y')};
    if (contains("jlqvx\xE7\xF0\xF1\x9A", c)) return {kLower, kLetter, kCon, 0};
    // These three capitals are phones in their own right: "N" gives 16 while "n" gives 15. Other
    // capital consonants get phone 0.
    if (contains("NSZ", c)) return {kUpper, kLetter, kCon, phoneCode(c)};
    // Unlike "y", the capital has no phone code, because phoneCode has no "Y".
    if (c == 'Y') return {kUpper, kLetter, kGlid, 0};
    // The range also spans E, I, O, U, N and S, but those have returned above.
    if ((c >= 'B' && c <= 'X') || contains("\xC7\xD0\xD1\x8A", c)) return {kUpper, kLetter, kCon, 0};
    if (c >= '0' && c <= '9') return {kUndef, kDigit, kUndef, 0};
    if (contains(",.?:;!", c)) return {kUndef, kPunct, kUndef, 0};
    // The apostrophe counts as a letter with no case or letter type, not as punctuation. An acute
    // rewritten by the input reader arrives as this character too.
    if (c == '\'') return {kUndef, kLetter, kUndef, 0};
    // Accented vowels are found by code; they are vowels with a case but get no phone.
    if (inRanges(code, kLowerAccented, 10)) return {kLower, kLetter, kVow, 0};
    if (inRanges(code, kUpperAccented, 10)) return {kUpper, kLetter, kVow, 0};
    // In Latin-1 this is the sharp s: a small letter, but neither vowel nor consonant here.
    if (c == 0xDF) return {kLower, kLetter, kUndef, 0};
    // The thorn gets a case but no character type, and so does its capital on the next line.
    if (c == 0xFE) return {kLower, kUndef, kUndef, 0};
    if (c == 0xDE) return {kUpper, kUndef, kUndef, 0};
    // The Latin-1 signs for one quarter, one half and three quarters.
    if (contains("\xBC\xBD\xBE", c)) return {kUndef, kFraction, kUndef, 0};
    // Whatever is left, the blank among it, has all features undefined.
    return {};
}

constexpr std::array<unsigned char, JP_INP_NAME_COUNT * JP_INP_FEATURE_BYTES> buildInpFeatures() {
    std::array<unsigned char, JP_INP_NAME_COUNT * JP_INP_FEATURE_BYTES> table{};
    for (int code = 0; code < JP_INP_NAME_COUNT; ++code) {
        // Only the first character of a name is looked at, so longer names are classed by their
        // first letter, apart from GAP.
        FeatureRow row = inpRow(code, static_cast<unsigned char>(kJpInpNames[code][0]));
        // A row starts at 4 times the code, which relies on JP_INP_FEATURE_BYTES being 4. The row
        // for "a" is 1, 1, 1, 24: lower, letter, vowel, phone "a".
        table[4 * code + 0] = row.letcase;
        table[4 * code + 1] = row.characterType;
        table[4 * code + 2] = row.letterType;
        table[4 * code + 3] = row.phonForm;
    }
    return table;
}

}  // namespace

// A const object at namespace scope is local to its file by default; extern makes this table
// visible to others.
extern const std::array<unsigned char, JP_INP_NAME_COUNT* JP_INP_FEATURE_BYTES> kJpInpFeatures = buildInpFeatures();

// class, voicing, sonority, manner_of_artic, place_of_artic, backness.
extern const std::array<unsigned char, JP_PHONE_NAME_COUNT* JP_PHONE_FEATURE_BYTES> kJpPhoneFeatures = {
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

// Builds one stream row from its lists. The quote character fills two places, and the feature byte
// counts are not among the arguments: setFeatureBytes puts them in later.
#define JP_ROW(name, fields, get, set, features, defaults, count, size, text, quote, time)                            \
    {                                                                                                                 \
        name, fields, get, set, features, defaults, nullptr, 0, static_cast<int32_t>(count), size, 0, 0, text, quote, \
            quote, time                                                                                               \
    }

// The rows must follow the order of the JP_ stream numbers, because the table is indexed with
// them, as in StreamTable[JP_INP]. It is not const, since the set-up below writes to it. Streams
// without features pass a null table, and Ms is the one row whose last argument is 1.
StreamDesc StreamTable[JP_STREAM_COUNT] = {
    JP_ROW("char_count", kCharCountFields, kCharCountGet, kCharCountSet, nullptr, kCharCountDefault,
           std::size(kCharCountFields), kJpRecordSize[JP_CHAR_COUNT], 0, '\'', 0),
    JP_ROW("inp", kInpFields, kInpGet, kInpSet, kJpInpFeatures.data(), kInpDefault, std::size(kInpFields),
           kJpRecordSize[JP_INP], 1, '|', 0),
    JP_ROW("phone", kPhoneFields, kPhoneGet, kPhoneSet, kJpPhoneFeatures.data(), kPhoneDefault, std::size(kPhoneFields),
           kJpRecordSize[JP_PHONE], 1, '\'', 0),
    JP_ROW("morph", kMorphFields, kMorphGet, kMorphSet, nullptr, kMorphDefault, std::size(kMorphFields),
           kJpRecordSize[JP_MORPH], 0, '\'', 0),
    JP_ROW("word", kWordFields, kWordGet, kWordSet, nullptr, kWordDefault, std::size(kWordFields),
           kJpRecordSize[JP_WORD], 0, '\'', 0),
    JP_ROW("inton_phr", kIntonFields, kIntonGet, kIntonSet, nullptr, kIntonDefault, std::size(kIntonFields),
           kJpRecordSize[JP_INTON_PHR], 0, '\'', 0),
    JP_ROW("klatt", kKlattFields, kKlattGet, kKlattSet, nullptr, kKlattDefault.data(), std::size(kKlattFields),
           kJpRecordSize[JP_KLATT], 0, '\'', 0),
    JP_ROW("syllable", kShortKeyFields, kShortKeyGet, kShortKeySet, nullptr, kShortKeyDefault,
           std::size(kShortKeyFields), kJpRecordSize[JP_SYLLABLE], 0, '\'', 0),
    JP_ROW("F0", kShortKeyFields, kShortKeyGet, kShortKeySet, nullptr, kShortKeyDefault, std::size(kShortKeyFields),
           kJpRecordSize[JP_F0], 0, '\'', 0),
    JP_ROW("Ms", kShortKeyFields, kShortKeyGet, kShortKeySet, nullptr, kShortKeyDefault, std::size(kShortKeyFields),
           kJpRecordSize[JP_MS], 0, '\'', 1),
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

// Fills in the feature sizes for the two streams that have a feature table. Repeated calls change
// nothing, but it has to run before code relies on those sizes.
void initStreamKeyOffsets() {
    setFeatureBytes(StreamTable[JP_INP], JP_INP_FEATURE_BYTES);
    setFeatureBytes(StreamTable[JP_PHONE], JP_PHONE_FEATURE_BYTES);
}

}  // namespace jp
