// The labeler block of a pool cloud, kept in a unit of its own so that a
// program may supply a stand-in of it without the rest of the cloud.
#include "grammar/src/vocabulary/poolcloudlabeler.h"

#include "grammar/src/vocabulary/poolcloud.h"

namespace grammar {

const void* poolCloudLabelerBlock(const PoolCloud* cloud, size_t* bytes) {
    const Labeler* labeler = cloud != nullptr ? cloud->labeler() : nullptr;
    const bool bound = labeler != nullptr && labeler->bound();
    if (bytes != nullptr) *bytes = bound ? labeler->blockBytes() : 0;
    return bound ? labeler->block() : nullptr;
}

}  // namespace grammar
