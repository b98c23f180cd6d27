// Finding the files that the host names: user dictionaries here, and the
// dictionary module's data.
//
// A name with a directory part is used exactly as given. A bare name is
// looked up in the directory of the loaded module, then in the current
// directory; nothing else is searched. A full path longer than
// FS_PATH_MAX characters counts as not found.
#pragma once

#include <cstdint>

namespace synth {

constexpr int FS_PATH_MAX = 260;

// 1 when found; the full path goes to `path` (FS_PATH_MAX + 1 bytes) when it
// is not null. 0 for a null or empty name or when nothing is found.
int findOnSearchPath(const char* name, char* path);
// The file's size in bytes with its path in `path` (FS_PATH_MAX + 1 bytes),
// or -1 when it is not found or its status cannot be read.
int64_t fileSizeOnPath(const char* name, char* path);

}  // namespace synth
