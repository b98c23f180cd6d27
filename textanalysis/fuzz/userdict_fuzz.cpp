// Arbitrary bytes as a user-dictionary file image: an image the loader
// accepts must be a dictionary that saves back to the same bytes, and a
// refused one must leave the dictionary empty.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "textanalysis/userdict.h"
#include "textanalysis/userdictfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<dic::RomUserDictionary> dict = dic::RomUserDictionary::create(1);
    if (!dict) return 0;
    const int32_t result = dic::parseUserDictionary(data, size, *dict);
    if (result != dic::kUserFileOk) {
        if (result != dic::kUserFileBad || dict->nodeCount() != 1) __builtin_trap();
        return 0;
    }
    int count = 0;
    for (const dic::SkipListNode* n = dict->firstNode(); n != nullptr; n = dict->nextNode()) {
        if (++count > dict->nodeCount() || dict->find(n->key(), n->keyLength()) != &n->entry()) __builtin_trap();
    }
    if (count + 1 != dict->nodeCount()) __builtin_trap();
    dic::UserDictImage image;
    if (!dic::serialiseUserDictionary(*dict, &image)) return 0;
    // Only an empty dictionary may come from an image other than its own
    // (a count of 1 or less ignores what follows).
    if (count > 0 && (image.size != size || std::memcmp(image.bytes.get(), data, size) != 0)) __builtin_trap();
    return 0;
}
