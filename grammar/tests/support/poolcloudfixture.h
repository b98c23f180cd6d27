// A pronunciation pool cloud over one pool collection, bound to a labeler,
// as the vocabulary builders look words up in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "grammar/src/vocabulary/labeler.h"
#include "grammar/src/vocabulary/poolcloud.h"
#include "grammar/tests/support/vocfixture.h"

namespace grammar {

struct PoolCloudOptions {
    LabelerSpec labeler = standardLabelerSpec();
    bool widePool = false;    // spellings as 16-bit units
    bool bindLabeler = true;  // false: the cloud has no labeler
};

// The cloud keeps pointers to the labeler and the collection, so the
// fixture stays where it was made.
struct PoolCloudFixture {
    std::vector<uint8_t> block;
    std::vector<uint8_t> pool;
    EduCollection collection;
    Labeler labeler;
    PoolCloud cloud;

    explicit PoolCloudFixture(const std::vector<PoolEntry>& entries, const PoolCloudOptions& options = {})
        : block(makeLabelerBlockFrom(options.labeler)), pool(makePool(entries, options.widePool)) {
        collection.pBuffer = pool.data();
        collection.ulLoadedSize = uint32_t(pool.size());
        if (options.bindLabeler) {
            EXPECT_EQ(labeler.bind(block.data(), block.size()), 0);
            cloud.setLabeler(&labeler);
        }
        EXPECT_EQ(cloud.addPool(&collection), 0);
    }
    PoolCloudFixture(const PoolCloudFixture&) = delete;
    PoolCloudFixture& operator=(const PoolCloudFixture&) = delete;
};

}  // namespace grammar
