// What the compiler needs from the pool cloud: the labeler block it is
// bound to, which carries the log tables of the weight arithmetic.
#pragma once

#include <cstddef>

namespace grammar {

class PoolCloud;

// The bound labeler block and its size in bytes; null when the cloud has
// none.
const void* poolCloudLabelerBlock(const PoolCloud* cloud, size_t* bytes);

}  // namespace grammar
