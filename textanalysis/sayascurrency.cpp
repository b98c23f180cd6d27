// Money fields: sign, currency and amount, and ranges of amounts.
#include "textanalysis/sayasconverter.h"

namespace dic {

namespace {

constexpr Keyword kCurrencies[] = {
    {u"\\", 1},     {u"\uFFE5", 1}, {u"JPY", 1},    {u"ＪＰＹ", 1}, {u"$", 2},    {u"\uFF04", 2}, {u"USD", 2},
    {u"ＵＳＤ", 2}, {u"EUR", 3},    {u"ＥＵＲ", 3}, {u"ARS", 4},    {u"AUD", 5},  {u"CAD", 6},    {u"CHF", 7},
    {u"CLP", 8},    {u"CNY", 9},    {u"COP", 10},   {u"GBP", 11},   {u"HKD", 12}, {u"KPW", 13},   {u"KRW", 14},
    {u"MXN", 15},   {u"NOK", 16},   {u"NZD", 17},   {u"RUR", 18},   {u"SEK", 19}, {u"SGD", 20},   {u"TRL", 21},
    {u"TWD", 22},   {u"XAG", 23},   {u"XAU", 24},   {u"XPT", 25},
};
constexpr std::u16string_view kCurrencyWords[26] = {
    u"",
    u"円",
    u"ドル",
    u"ユーロ",
    u"アルゼンチンペソ",
    u"オーストラリアドル",
    u"カナダドル",
    u"スイスフラン",
    u"チリペソ",
    u"ゲン",
    u"コロンビアペソ",
    u"ポンド",
    u"ホンコンドル",
    u"ウォン",
    u"ウォン",
    u"メキシコペソ",
    u"ノルウェークローネ",
    u"ニュージーランドドル",
    u"ルーブル",
    u"スウェーデンクローナ",
    u"シンガポールドル",
    u"トルコリラ",
    u"タイワンドル",
    u"オンス",
    u"オンス",
    u"オンス",
};
constexpr Keyword kThousands[] = {{u",", 1}, {u"\uFF0C", 1}};
constexpr Keyword kDecimalPoint[] = {{u".", 1}, {u"\uFF0E", 1}};
// ～ is U+301C and － U+FF0D in the Shift-JIS tables.
constexpr Keyword kRanges[] = {{u"\u301C", 1}, {u"\uFF0D", 3}, {u"-", 3}};

template <size_t N> int match(const FieldText& f, size_t i, const Keyword (&table)[N], size_t* bytes) {
    return matchKeyword(f, i, table, N, bytes);
}

struct Amount {
    int sign = 0;
    int currency = 0;
    size_t from = 0;
    size_t end = 0;
    size_t point = 0;  // the decimal point, when fraction
    size_t pointBytes = 0;
    bool fraction = false;  // one or two digits after the point
};

// Digits with thousands marks and at most one decimal point; a mark counts
// only between two digits. Fills the number's end and point of `a`.
void scanNumber(const FieldText& f, size_t from, Amount* a) {
    size_t k = from;
    bool sawPoint = false;
    while (k < f.length) {
        size_t n = 0;
        if (f.digitAt(k) >= 0) {
            k += f.charBytes(k);
        } else if (!sawPoint && match(f, k, kThousands, &n) != 0 && f.digitAt(k + n) >= 0) {
            k += n;
        } else if (!sawPoint && match(f, k, kDecimalPoint, &n) != 0 && f.digitAt(k + n) >= 0) {
            sawPoint = true;
            a->point = k;
            a->pointBytes = n;
            k += n;
        } else {
            break;
        }
    }
    a->end = k;
    if (!sawPoint) return;
    int digits = 0;
    for (size_t d = a->point + a->pointBytes; d < k; d += f.charBytes(d)) ++digits;
    a->fraction = digits <= 2;
}

// Sign, currency (or the sign after it), then the number; false when no
// number follows.
bool parseAmount(const FieldText& f, size_t i, Amount* a) {
    size_t n = 0;
    size_t j = i;
    a->sign = matchSign(f, j, &n);
    if (a->sign != 0) j += n;
    a->currency = match(f, j, kCurrencies, &n);
    if (a->currency != 0) j += n;
    if (a->sign == 0) {
        a->sign = matchSign(f, j, &n);
        if (a->sign != 0) j += n;
    }
    if (f.digitAt(j) < 0) return false;
    a->from = j;
    scanNumber(f, j, a);
    return true;
}

void putAmount(const FieldText& f, const Amount& a, SayAsBuffer& out) {
    out.putWord(signWord(a.sign));
    // Without a currency there is no word to stand between the parts, so the
    // number keeps its point (5.25 must not read as 525).
    if (!a.fraction || a.currency == 0) {
        putWithoutLeadingZeros(f, a.from, a.end, out);
        out.putWord(kCurrencyWords[a.currency]);
        return;
    }
    putWithoutLeadingZeros(f, a.from, a.point, out);
    out.putWord(kCurrencyWords[a.currency]);
    putWithoutLeadingZeros(f, a.point + a.pointBytes, a.end, out);
    if (a.currency == 1) out.putWord(u"銭");
    if (a.currency == 2 || a.currency == 3) out.putWord(u"セント");
}

}  // namespace

int SayAsConverter::currency(const uint8_t* text, size_t length, SayAsBuffer& out, int32_t) {
    const FieldText f{text, length};
    for (size_t i = 0; i < length;) {
        Amount a;
        if (!parseAmount(f, i, &a)) {
            out.put(text + i, f.charBytes(i));
            i += f.charBytes(i);
            continue;
        }
        putAmount(f, a, out);
        i = a.end;
        // A range goes on with the next amount, in the same currency unless
        // that one names its own.
        size_t n = 0;
        Amount next;
        while (match(f, i, kRanges, &n) != 0 && parseAmount(f, i + n, &next)) {
            if (next.currency == 0) next.currency = a.currency;
            out.putWord(u"から");
            putAmount(f, next, out);
            i = next.end;
            a = next;
            next = Amount{};
        }
    }
    return 0;
}

}  // namespace dic
