// The selected code page. Only the selection is recorded: the locale stays as
// it is, so number parsing never changes with the page.
#include "syslayer/ralcodepage.h"

#include <atomic>

namespace {

std::atomic<int> selectedCodePage{0};

bool isDoubleByte(int page) { return page == 932 || page == 936 || page == 949 || page == 950; }

}  // namespace

int ralSetCodePage(int codePage) {
    if (!isDoubleByte(codePage) && codePage != 1252) return -1;
    selectedCodePage.store(codePage);
    return 0;
}

int ralGetCodePage() {
    const int page = selectedCodePage.load();
    return isDoubleByte(page) ? page : 0;
}

int ralCurrentMbcp() { return ralGetCodePage(); }
