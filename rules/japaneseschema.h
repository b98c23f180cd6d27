// The stream schema of the Japanese rule program: ten streams with their
// fields, value names, accessors, default records and feature tables, and
// the field numbers and value codes that rule procedures name. The codes
// are positions in the value-name lists; japaneseschema.cpp checks every
// enumerator against its list at compile time.
#pragma once

#include <array>
#include <cstdint>

#include "rules/runtimenames.h"
#include "synth/runtime/program.h"

namespace jp {

enum JpStream : uint8_t {
    JP_CHAR_COUNT = 0,
    JP_INP = 1,
    JP_PHONE = 2,
    JP_MORPH = 3,
    JP_WORD = 4,
    JP_INTON_PHR = 5,
    JP_KLATT = 6,
    JP_SYLLABLE = 7,
    JP_F0 = 8,
    JP_MS = 9,
    JP_STREAM_COUNT = 10,
};

constexpr int JP_INP_NAME_COUNT = 207;
constexpr int JP_PHONE_NAME_COUNT = 26;
constexpr int JP_INP_FEATURE_BYTES = 4;
constexpr int JP_PHONE_FEATURE_BYTES = 6;

// Record size in bytes, by stream.
inline constexpr int32_t kJpRecordSize[JP_STREAM_COUNT] = {6, 6, 14, 3, 16, 10, 32, 2, 2, 2};

// The program's schema; the run-time writes only the rows' reset words.
extern StreamDesc StreamTable[JP_STREAM_COUNT];

// Stores the feature-row sizes of inp and phone; run once at control
// set-up, before the first token is made.
void initStreamKeyOffsets();

// The feature rows, by key code.
extern const std::array<unsigned char, JP_INP_NAME_COUNT * JP_INP_FEATURE_BYTES> kJpInpFeatures;
extern const std::array<unsigned char, JP_PHONE_NAME_COUNT * JP_PHONE_FEATURE_BYTES> kJpPhoneFeatures;

// --- Value names of the two character streams -------------------------------

// inp names by code (bytes of the single-byte code page above 0x7F). Code
// 84 is a second backquote; a lookup by name finds 76.
inline constexpr const char* kJpInpNames[JP_INP_NAME_COUNT] = {
    "GAP",  "a",    "e",    "i",    "o",    "u",    "A",    "E",    "I",    "O",    "U",    "b", "c", "d",  "f", "g",
    "h",    "j",    "k",    "l",    "m",    "n",    "p",    "q",    "r",    "s",    "t",    "v", "w", "x",  "y", "z",
    "B",    "C",    "D",    "F",    "G",    "H",    "J",    "K",    "L",    "M",    "N",    "P", "Q", "R",  "S", "T",
    "V",    "W",    "X",    "Y",    "Z",    "0",    "1",    "2",    "3",    "4",    "5",    "6", "7", "8",  "9", "-",
    ",",    ".",    "?",    ":",    ";",    "!",    "(",    ")",    " ",    "'",    "#",    "_", "`", "~",  "*", "@",
    "[",    "]",    "{",    "}",    "`",    "$",    "+",    "%",    "/",    "=",    "^",    "&", "|", "\\", "<", ">",
    "\"",   "\xE0", "\xE8", "\xEC", "\xF2", "\xF9", "\xC0", "\xC8", "\xCC", "\xD2", "\xD9",  // 97-106
    "\xE1", "\xE9", "\xED", "\xF3", "\xFA", "\xC1", "\xC9", "\xCD", "\xD3", "\xDA",          // 107-116
    "\xE2", "\xEA", "\xEE", "\xF4", "\xFB", "\xC2", "\xCA", "\xCE", "\xD4", "\xDB",          // 117-126
    "\xE3", "\xF5", "\xC3", "\xD5", "\xE4", "\xEB", "\xEF", "\xF6", "\xFC", "\xC4",          // 127-136
    "\xCB", "\xCF", "\xD6", "\xDC", "\xE5", "\xC5", "\xE6", "\xC6", "\x9C", "\x8C",          // 137-146
    "\xF8", "\xD8", "\xFD", "\xDD", "\xE7", "\xC7", "\xF0", "\xD0", "\xF1", "\xD1",          // 147-156
    "\x9A", "\x8A", "\xDF", "\xFE", "\xDE", "\x80", "\xA2", "\xA3", "\xA5", "\x85",          // 157-166
    "\x93", "\x94", "\xA1", "\xBF", "\xAB", "\xBB", "\x96", "\x97", "\xBC", "\xBD",          // 167-176
    "\xBE", "\xF7", "\xD7", "\xB1", "\xB0", "\xB7", "\xB9", "\xB2", "\xB3", "\xAA",          // 177-186
    "\xBA", "\x98", "\xA8", "\xB4", "\xB8", "\x81", "\x95", "\x99", "\x9D", "\xA0",          // 187-196
    "\xA4", "\xA6", "\xA7", "\xA9", "\xAC", "\xAD", "\xAE", "\xAF", "\xB5", "\xB6",          // 197-206
};

inline constexpr const char* kJpPhoneNames[JP_PHONE_NAME_COUNT] = {"GAP", "b", "d", "g", "p", "t", "k", "z", "s",
                                                                   "h",   "f", "c", "S", "Z", "m", "n", "N", "r",
                                                                   "y",   "w", "i", "e", "u", "o", "a", "#"};

constexpr bool jpSameText(const char* a, const char* b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {}
    return *a == *b;
}

// The inp code of a value name, resolved at compile time (the first of
// equal names); a name that is not in the list does not compile.
consteval uint8_t jpInp(const char* name) {
    for (int code = 0; code < JP_INP_NAME_COUNT; ++code) {
        if (jpSameText(kJpInpNames[code], name)) return static_cast<uint8_t>(code);
    }
    throw "not an inp value name";
}

// --- Field numbers, in schema order -------------------------------------------

enum JpCharCountField : uint8_t { JP_CC_NAME, JP_CC_ORIG, JP_CC_USR_INDX };
enum JpInpField : uint8_t {
    JP_INP_NAME,
    JP_INP_LETCASE,
    JP_INP_AFTERSLASH,
    JP_INP_CHARACTER_TYPE,
    JP_INP_LETTER_TYPE,
    JP_INP_PHON_FORM,
};
enum JpPhoneField : uint8_t {
    JP_PH_NAME,
    JP_PH_CLASS,
    JP_PH_VOICING,
    JP_PH_SONORITY,
    JP_PH_MANNER_OF_ARTIC,
    JP_PH_PLACE_OF_ARTIC,
    JP_PH_BACKNESS,
    JP_PH_LENGTH,
    JP_PH_STRESS,
    JP_PH_TRANSITION,
    JP_PH_AFTER,
    JP_PH_DURATION,
};
enum JpMorphField : uint8_t { JP_MORPH_NAME, JP_MORPH_TYPE, JP_MORPH_PHONES_ASSIGNED };
enum JpWordField : uint8_t {
    JP_WORD_NAME,
    JP_WORD_CATEGORY,
    JP_WORD_SUBCAT,
    JP_WORD_CONTRAC,
    JP_WORD_NUMBER,
    JP_WORD_STRESS_LEVEL,
    JP_WORD_ACCENT_LEVEL,
    JP_WORD_ACC_VALU,
    JP_WORD_D_STEP,
    JP_WORD_ANNOT,
    JP_WORD_BRK_PRIORITY,
};
enum JpIntonField : uint8_t {
    JP_IP_NAME,
    JP_IP_TYPE,
    JP_IP_NUC_TONE,
    JP_IP_PHR_TONE,
    JP_IP_BOUND_TONE,
    JP_IP_BK_INDEX,
    JP_IP_WIND_SIZE,
};
enum JpKlattField : uint8_t {
    JP_KL_NAME,
    JP_KL_GAIN_FAC,
    JP_KL_STRETCH_FAC,
    JP_KL_SR,
    JP_KL_VOCAL_TRACT,
    JP_KL_HED_SIZE,
    JP_KL_BREATHI,
    JP_KL_DIPLO,
    JP_KL_PSGAIN,
    JP_KL_RANGEVAL,
    JP_KL_MIDLINE,
    JP_KL_BDECLN_LEVEL,
    JP_KL_BDECLN_SCALE,
    JP_KL_ADECLN_LEVEL,
    JP_KL_ADECLN_SCALE,
};
// syllable, F0 and Ms have their key alone.
constexpr uint8_t JP_KEY_FIELD = 0;

// --- Value codes of the symbol fields -----------------------------------------

enum JpPhoneName : uint8_t {
    JP_PN_GAP,
    JP_PN_B,
    JP_PN_D,
    JP_PN_G,
    JP_PN_P,
    JP_PN_T,
    JP_PN_K,
    JP_PN_Z,
    JP_PN_S,
    JP_PN_H,
    JP_PN_F,
    JP_PN_C,
    JP_PN_SH,
    JP_PN_ZH,
    JP_PN_M,
    JP_PN_N,
    JP_PN_NN,
    JP_PN_R,
    JP_PN_Y,
    JP_PN_W,
    JP_PN_I,
    JP_PN_E,
    JP_PN_U,
    JP_PN_O,
    JP_PN_A,
    JP_PN_PAUSE,
};  // "S" is JP_PN_SH, "Z" JP_PN_ZH, "N" JP_PN_NN, "#" JP_PN_PAUSE

enum JpLetcase : uint8_t { JP_LETCASE_UNDEFINED, JP_LETCASE_LOWER, JP_LETCASE_UPPER };
enum JpAfterslash : uint8_t { JP_AFTERSLASH_YES, JP_AFTERSLASH_NO };
enum JpCharacterType : uint8_t { JP_CT_UNDEFINED, JP_CT_LETTER, JP_CT_DIGIT, JP_CT_FRACTION, JP_CT_PUNCT };
enum JpLetterType : uint8_t { JP_LT_UNDEFINED, JP_LT_VOW, JP_LT_CON, JP_LT_GLID, JP_LT_ACUTE_ACC };

enum JpPhoneClass : uint8_t { JP_CLASS_UNDEFINED, JP_CLASS_CON, JP_CLASS_VOW };
enum JpVoicing : uint8_t { JP_VOIC, JP_NOT_VOIC };
enum JpSonority : uint8_t { JP_SON, JP_NOT_SON };
enum JpManner : uint8_t {
    JP_MANNER_UNDEFINED,
    JP_MANNER_STOP,
    JP_MANNER_FRIC,
    JP_MANNER_NAS,
    JP_MANNER_GLID,
    JP_MANNER_VOWEL,
    JP_MANNER_AP,
    JP_MANNER_VC,
};
enum JpPlace : uint8_t {
    JP_PLACE_UNDEFINED,
    JP_PLACE_LAB,
    JP_PLACE_DENT,
    JP_PLACE_PAL,
    JP_PLACE_VEL,
    JP_PLACE_HIGH,
    JP_PLACE_MID,
    JP_PLACE_LOW,
};
enum JpBackness : uint8_t { JP_BACK_UNDEFINED, JP_BACK_FRONT, JP_BACK_BACK };
enum JpLength : uint8_t { JP_LONG, JP_NOT_LONG };
enum JpTransition : uint8_t { JP_TRANS_UNDEFINED, JP_TRANS_ASP, JP_TRANS_TVOIC };
enum JpAfter : uint8_t { JP_AFTER_UNDEFINED, JP_AFTER_H, JP_AFTER_GLOT };

enum JpMorphName : uint8_t { JP_MORPH_GAP, JP_MORPH_PRE, JP_MORPH_ROOT, JP_MORPH_SUF };
enum JpMorphType : uint8_t {
    JP_MT_UNDEF,
    JP_MT_CLITIC,
    JP_MT_ED,
    JP_MT_ING,
    JP_MT_S,
    JP_MT_FINAL,
};
enum JpPhonesAssigned : uint8_t {
    JP_PA_UNDEF,
    JP_PA_NO,
    JP_PA_DICT,
    JP_PA_SPR,
    JP_PA_WORDDICT,
    JP_PA_ROOTDICT,
    JP_PA_USERDICT,
};

enum JpContrac : uint8_t { JP_CONTRAC_NO, JP_CONTRAC_CONTR, JP_CONTRAC_AUXIL, JP_CONTRAC_NEGAT };
enum JpNumber : uint8_t { JP_NUMBER_NONAPP, JP_NUMBER_SG, JP_NUMBER_PL, JP_NUMBER_AMBIG };
enum JpAccValu : uint8_t {
    JP_ACC_H,
    JP_ACC_L,
    JP_ACC_LSH,
    JP_ACC_LHS,
    JP_ACC_HSL,
    JP_ACC_HLS,
    JP_ACC_UNDEFINED,
};
enum JpDStep : uint8_t { JP_DSTEP_NOT_DOWN, JP_DSTEP_DOWN };
enum JpAnnot : uint8_t { JP_ANNOT_NONE, JP_ANNOT_STR, JP_ANNOT_ACC, JP_ANNOT_STR_ACC };

enum JpPhraseType : uint8_t {
    JP_PT_PERIOD,        // "."
    JP_PT_COMMA,         // ","
    JP_PT_SEMICOLON,     // ";"
    JP_PT_COLON,         // ":"
    JP_PT_QUESTION,      // "?"
    JP_PT_QUESTION2,     // "??"
    JP_PT_EXCLAIM,       // "!"
    JP_PT_EXCLAIM2,      // "!!"
    JP_PT_ALT_QUESTION,  // "alt?"
    JP_PT_WH_QUESTION,   // "wh?"
    JP_PT_ACC,           // "acc"
};
enum JpNucTone : uint8_t {
    JP_NT_H,
    JP_NT_L,
    JP_NT_LSH,
    JP_NT_LHS,
    JP_NT_HSL,
    JP_NT_HLS,
    JP_NT_NONE,
    JP_NT_NONE_ZERO,
};
enum JpPhrTone : uint8_t { JP_PHR_L, JP_PHR_H };
enum JpBoundTone : uint8_t { JP_BOUND_LB, JP_BOUND_HB };

}  // namespace jp
