// ADAPTER until the pool cloud unit exists: it supplies the real definition
// (this weak one reports no labeler, so init leaves the tables unchanged).
#include "grammar/src/poolcloudlabeler.h"

__attribute__((weak)) const void* poolCloudLabelerBlock(const PoolCloud*, size_t* bytes)
{
    if (bytes != nullptr)
        *bytes = 0;
    return nullptr;
}
