// Time and date fields: digit runs get their unit kanji in Japanese order.
#include "textanalysis/sayasconverter.h"

namespace dic {

namespace {

constexpr Keyword kTimeSeparators[] = {{u":", 1}, {u"\uFF1A", 1}};
constexpr Keyword kDateSeparators[] = {{u"/", 1}, {u"\uFF0F", 1}, {u"-", 2}, {u"\uFF0D", 2}};
constexpr Keyword kParentheses[] = {{u"(", 1}, {u"\uFF08", 1}, {u")", 2}, {u"\uFF09", 2}};
constexpr Keyword kWeekdays[] = {{u"月", 1}, {u"火", 2}, {u"水", 3}, {u"木", 4}, {u"金", 5}, {u"土", 6}, {u"日", 7}};
constexpr std::u16string_view kWeekdayWords[8] = {u"",       u"月曜日", u"火曜日", u"水曜日",
                                                  u"木曜日", u"金曜日", u"土曜日", u"日曜日"};
constexpr std::u16string_view kTimeUnits[4] = {u"", u"時", u"分", u"秒"};

template <size_t N> int match(const FieldText& f, size_t i, const Keyword (&table)[N], size_t* bytes) {
    return matchKeyword(f, i, table, N, bytes);
}

// A time separator at `i` with a digit run after it: the separator's bytes, else 0.
size_t separatorBeforeRun(const FieldText& f, size_t i) {
    size_t n = 0;
    return match(f, i, kTimeSeparators, &n) != 0 && f.digitAt(i + n) >= 0 ? n : 0;
}

// Four ASCII digits and a/p/h: 午前 or 午後 (nothing for h), then hours and
// minutes. The bytes consumed, or 0 when the form does not stand at `i`.
size_t twelveHourTime(const FieldText& f, size_t i, SayAsBuffer& out) {
    if (f.length - i < 5) return 0;
    for (size_t k = 0; k < 4; ++k) {
        if (!(f.text[i + k] >= '0' && f.text[i + k] <= '9')) return 0;
    }
    const uint8_t mark = f.text[i + 4];
    if (mark != 'a' && mark != 'p' && mark != 'h') return 0;
    if (mark != 'h') out.putWord(mark == 'a' ? u"午前" : u"午後");
    putWithoutLeadingZeros(f, i, i + 2, out);
    out.putWord(kTimeUnits[1]);
    putWithoutLeadingZeros(f, i + 2, i + 4, out);
    out.putWord(kTimeUnits[2]);
    return 5;
}

struct DateOrder {
    int32_t type;
    int count;
    char roles[3];  // the numbers of the text in order: y, m or d
};

constexpr DateOrder kDateOrders[] = {
    {0x20100, 3, {'y', 'm', 'd'}}, {0x20200, 3, {'y', 'd', 'm'}}, {0x20300, 3, {'m', 'd', 'y'}},
    {0x20400, 3, {'d', 'm', 'y'}}, {0x20600, 2, {'m', 'd'}},      {0x20700, 2, {'d', 'm'}},
    {0x20800, 2, {'m', 'y'}},      {0x20900, 2, {'y', 'm'}},      {0x20A00, 1, {'y'}},
    {0x20B00, 1, {'m'}},
};

struct Run {
    size_t from = 0;
    size_t to = 0;
};

// Writes a date group of `count` runs in Japanese order; false when the
// type wants another count.
bool putDate(const FieldText& f, const Run* runs, int count, int32_t type, SayAsBuffer& out) {
    for (const DateOrder& order : kDateOrders) {
        if (order.type != type) continue;
        if (order.count != count) return false;
        const char units[3] = {'y', 'm', 'd'};
        const std::u16string_view words[3] = {u"年", u"月", u"日"};
        for (int u = 0; u < 3; ++u) {
            for (int k = 0; k < count; ++k) {
                if (order.roles[k] != units[u]) continue;
                // The year is read as written; month and day lose their zeros.
                if (u == 0) {
                    out.put(f.text + runs[k].from, runs[k].to - runs[k].from);
                } else {
                    putWithoutLeadingZeros(f, runs[k].from, runs[k].to, out);
                }
                out.putWord(words[u]);
            }
        }
        return true;
    }
    return false;
}

// A weekday in parentheses at `i`: its bytes, or 0.
size_t weekday(const FieldText& f, size_t i, SayAsBuffer& out) {
    size_t open = 0;
    size_t day = 0;
    size_t close = 0;
    if (match(f, i, kParentheses, &open) != 1) return 0;
    const int value = match(f, i + open, kWeekdays, &day);
    if (value == 0 || match(f, i + open + day, kParentheses, &close) != 2) return 0;
    out.putWord(u",");
    out.putWord(kWeekdayWords[value]);
    out.putWord(u",");
    return open + day + close;
}

}  // namespace

int SayAsConverter::time(const uint8_t* text, size_t length, SayAsBuffer& out, int32_t) {
    const FieldText f{text, length};
    int runs = 0;  // runs of the current time so far, joined by separators
    for (size_t i = 0; i < length;) {
        if (f.digitAt(i) < 0) {
            out.put(text + i, f.charBytes(i));
            i += f.charBytes(i);
            runs = 0;
            continue;
        }
        if (runs == 0) {
            if (const size_t n = twelveHourTime(f, i, out)) {
                i += n;
                continue;
            }
        }
        const size_t end = f.digitRunEnd(i);
        const size_t separator = separatorBeforeRun(f, end);
        putWithoutLeadingZeros(f, i, end, out);
        i = end;
        if (runs > 0 || separator > 0) {
            ++runs;
            out.putWord(kTimeUnits[runs]);
        }
        if (separator > 0 && runs < 3) {
            i += separator;  // the colon between two runs is not written
        } else {
            runs = 0;
        }
    }
    return 0;
}

int SayAsConverter::date(const uint8_t* text, size_t length, SayAsBuffer& out, int32_t type) {
    const FieldText f{text, length};
    for (size_t i = 0; i < length;) {
        if (f.digitAt(i) < 0) {
            if (const size_t n = weekday(f, i, out)) {
                i += n;
            } else {
                out.put(text + i, f.charBytes(i));
                i += f.charBytes(i);
            }
            continue;
        }
        Run runs[3];
        int count = 0;
        size_t j = i;
        while (true) {
            const size_t end = f.digitRunEnd(j);
            if (count < 3) runs[count] = {j, end};
            ++count;
            size_t n = 0;
            j = end;
            if (match(f, end, kDateSeparators, &n) == 0 || f.digitAt(end + n) < 0) break;
            j = end + n;
        }
        // A group of another count than the type's is copied as it stands.
        if (count > 3 || !putDate(f, runs, count, type, out)) out.put(text + i, j - i);
        i = j;
    }
    return 0;
}

}  // namespace dic
