// Text-mode files, paths and file times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Reads a whole file in text mode (CR LF becomes LF; a lone CR stays).
// false when it cannot be opened or read (out is then empty).
bool pkReadTextFile(const std::string& path, std::string& out);

// Turns every CR LF in data[0..length) into LF in place; returns the new
// length. A CR as the very last byte stays.
size_t pkCrLfToLf(char* data, size_t length);

// fopen with text-mode reading: for a mode starting with 'r' the stream
// delivers CR LF as LF (fgets, fread, getc, feof work as usual; no
// seeking). Other modes open plainly. A 't' in mode is ignored. Returns
// null with errno set on failure; close with fclose.
FILE* pkFopenText(const char* path, const char* mode);

// dir + "/" + name, with "\\" in either taken as a separator and written
// as "/"; no doubled separator at the joint; an empty dir gives name.
std::string pkJoinPath(const std::string& dir, const std::string& name);
// The path with every "\\" written as "/".
std::string pkNormalizePath(const std::string& path);

// Modification time in seconds since 1970 (UTC); false when the file
// cannot be examined.
bool pkFileModTime(const std::string& path, int64_t* seconds);
