#include "textanalysis/lexiconword.h"

namespace dic {

namespace {

constexpr int kNodeHead = 7;  // character, child, sibling, entry count

// The node of page `p` where `key` ends as a word, or -1; *earlier when
// words with its first character may also lie on the page before.
int wordNode(const uint8_t* p, const SjisChar* key, int n, bool* earlier) {
    *earlier = false;
    int node = 0;
    int depth = 0;
    for (bool first = true; node >= 0 && node + kNodeHead <= kMainPageBytes; first = false) {
        const SjisChar c = readBe16(p + node);
        if (c == key[depth]) {
            if (first) *earlier = true;
            if (depth + 1 == n) return (p[node + 2] & 0x80) ? node : -1;
            const int child = (p[node + 2] & 0x7F) * 16 + p[node + 3];
            if (child == 0) return -1;
            node += child;
            ++depth;
            continue;
        }
        if (c > key[depth]) {
            if (first) *earlier = true;
            return -1;
        }
        const int sibling = readBe16(p + node + 4);
        if (sibling == 0) return -1;
        node += sibling;
    }
    return -1;
}

}  // namespace

MainLexiconWord findMainLexiconWord(const LexiconTables& tables, const SjisChar* key, int n) {
    MainLexiconWord word;
    if (key == nullptr || n <= 0 || tables.mainIndex == nullptr) return word;
    const int page = findMainPage(tables, key[0], n > 1 ? key[1] : 0);
    if (page >= kMainPages) return word;
    // Words of one prefix may begin on earlier pages and run on to the next.
    for (int k = page + 1; k >= 0; --k) {
        const uint8_t* p = k < kMainPages ? tables.mainPages[k] : nullptr;
        if (p == nullptr) {
            if (k <= page) break;
            continue;
        }
        bool earlier = false;
        const int node = wordNode(p, key, n, &earlier);
        if (node >= 0) {
            word.first = p + node + kNodeHead;
            word.end = p + kMainPageBytes;
            word.count = p[node + 6];
            return word;
        }
        if (k <= page && !earlier) break;
    }
    return word;
}

}  // namespace dic
