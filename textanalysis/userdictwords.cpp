/*
 * Carries out the host's requests to add, remove and look up words in a user dictionary. Adding
 * and looking up send the key through the same conversion to Shift-JIS and normalisation, so a
 * word is found again whichever supported encoding or character width the host used. A word to be
 * added is completed and checked before the dictionary is touched, so a refused reading leaves an
 * existing entry as it was.
 */
#include "textanalysis/userdictwords.h"

#include <cstring>
#include <new>

#include "textanalysis/jisconvert.h"
#include "textanalysis/romsettings.h"
#include "textanalysis/userdictaccess.h"

namespace dic {

bool toShiftJis(int32_t encoding, const char* text, size_t length, OwnedBytes* out) {
    // The converters are not told the buffer's size: their output has to fit in the input length
    // plus one byte. The extra byte also keeps the allocation above zero for empty text.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[length + 1]);
    if (!buffer) return false;
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    size_t converted;
    if (romEncodingIsEucJp(encoding)) {
        converted = eucJpToShiftJis(in, length, buffer.get());
    } else if (romEncodingIsIso2022Jp(encoding)) {
        converted = iso2022JpToShiftJis(in, length, buffer.get());
    } else if (romEncodingIsShiftJis(encoding)) {
        if (length > 0) std::memcpy(buffer.get(), text, length);
        converted = length;
    } else {
        return false;
    }
    return out->assign(buffer.get(), converted);
}

namespace {

// The host's key in Shift-JIS and normalised; a result code.
int32_t normalisedKey(const char* key, int32_t keyLength, int32_t encoding, uint8_t* out, int* outLength) {
    if (key == nullptr || keyLength < 0) return kUserRefused;
    OwnedBytes converted;
    if (!toShiftJis(encoding, key, static_cast<size_t>(keyLength), &converted)) {
        // toShiftJis reports both causes with the same false, so the encoding is tested again to
        // tell an unknown one from a lack of memory.
        return romEncodingIsShiftJis(encoding) || romEncodingIsEucJp(encoding) || romEncodingIsIso2022Jp(encoding)
                   ? kUserNoMemory
                   : kUserRefused;
    }
    // Measured after conversion but before widening: 32 ASCII characters are accepted and become
    // 64 bytes, 33 are too long.
    if (converted.length() > kUserMaxKeyBytes) return kUserKeyTooLong;
    *outLength = normaliseKey(converted.bytes(), converted.length(), out);
    return *outLength < 0 ? kUserRefused : kUserOk;
}

}  // namespace

int32_t userDictAddWord(RomUserDictionary& dict, const char* key, int32_t keyLength, const char* reading,
                        int32_t readingLength, int32_t kind, int32_t encoding) {
    uint8_t written[kUserMaxWrittenBytes];
    int writtenLength = 0;
    const int32_t status = normalisedKey(key, keyLength, encoding, written, &writtenLength);
    if (status != kUserOk) return status;
    const auto keyBytes = static_cast<size_t>(writtenLength);
    // A null reading asks for removal, which succeeds whether or not the word was there.
    if (reading == nullptr) {
        dict.remove(written, keyBytes);
        return kUserOk;
    }
    if (readingLength < 0) return kUserRefused;
    UserDictEntry entry;
    // The key has already been converted from the same encoding, so memory is the one cause of
    // failure left.
    if (!toShiftJis(encoding, reading, static_cast<size_t>(readingLength), &entry.reading)) return kUserNoMemory;
    if (!makeReadingRecord(entry.reading.bytes(), entry.reading.length(), kind, keyBytes, entry.record)) {
        return kUserRefused;
    }
    entry.recordLength = kUserRecordBytes;
    entry.kind = kind;
    entry.valid = true;
    if (!entry.written.assign(written, keyBytes)) return kUserNoMemory;
    return dict.insert(written, keyBytes, entry) == 0 ? kUserOk : kUserNoMemory;
}

int32_t userDictLookupWord(RomUserDictionary& dict, const char* key, int32_t keyLength, const char** reading,
                           int32_t* readingLength, int32_t* kind, int32_t encoding) {
    *reading = nullptr;
    *readingLength = 0;
    *kind = 0;
    uint8_t written[kUserMaxWrittenBytes];
    int writtenLength = 0;
    const int32_t status = normalisedKey(key, keyLength, encoding, written, &writtenLength);
    if (status != kUserOk) return status;
    // The reading handed out points to the entry's own bytes. It is Shift-JIS whatever encoding
    // the key had, and stays valid only as long as the entry does.
    const UserDictEntry* entry = dict.find(written, static_cast<size_t>(writtenLength));
    if (entry == nullptr) return kUserNotFound;
    *reading = entry->reading.data();
    *readingLength = static_cast<int32_t>(entry->reading.length());
    *kind = entry->kind;
    return kUserOk;
}

}  // namespace dic
