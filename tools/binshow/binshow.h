// BINSHOW: lists a collection file (header, blocks with a short hex dump)
// and optionally extracts every block to id_<id>.dat.
#pragma once

#include <cstdint>
#include <string>

namespace binshow {

inline constexpr int SHOW_EXIT_OK = 0;
inline constexpr int SHOW_EXIT_SYNTAX = 5;
inline constexpr int SHOW_EXIT_OPEN = 10;
inline constexpr int SHOW_EXIT_COLLECTION = 11;
inline constexpr int SHOW_EXIT_OLD_SYSTEM = 13;
inline constexpr int SHOW_EXIT_NO_MEMORY = 16;

inline constexpr size_t SHOW_NAME_MAX = 259;   // characters of the file name
inline constexpr uint32_t SHOW_DUMP_MAX = 48;  // bytes dumped per block

// The whole program; returns the exit code.
int binShowMain(int argc, const char* const* argv);

// Lists (and with extract, extracts) the collection; returns the exit code.
int showCollection(const std::string& path, bool extract);

// The hex dump of a block's first bytes, as printed after its block line.
std::string showDump(const uint8_t* data, uint32_t size);

// "Www Mmm DD HH:MM:SS YYYY" in local time, the day zero-padded.
std::string showDate(int64_t seconds);

}  // namespace binshow
