// File and text helpers of the console tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Size of the file; 0, or -1 when it cannot be opened.
int toolFileSize(const char* path, uint32_t* size);

// Removes an output that failed part-way; only a regular file, as an output
// name may be a device.
void toolRemovePartial(const char* path);

// Splits a path (either separator) into drive, directory, name and
// extension; each output is optional and must hold strlen(path) + 1
// characters of the mode.
void toolSplitPath(int mode, const void* path, void* drive, void* directory, void* name, void* extension);

// Joins directory and name with "/" into a new heap string (*outPath) and
// opens it; null on failure (message logged, path freed).
FILE* toolOpenFile(const char* name, const char* directory, char** outPath, const char* mode);

// Reads the whole open file into a new buffer; closes the file and frees
// path in every case. 0, 9 or 16.
int toolReadFile(FILE* file, char* path, char** outBuffer, uint32_t* outSize);

// Cuts text at the first c; its index, or -1.
int toolCutAt(char* text, int c);

// Removes leading and trailing white space; with check, returns the first
// illegal character of what remains, else 0.
int toolTrim(char* text, bool check);
bool toolIsIllegalChar(int c);

// Index of the last '.', or -1 when there is none or it is the first character.
int toolLastDot(const char* text);

// Copies the next line (with its '\n') from *cursor into buffer, at most
// size - 1 characters; null when there is none.
char* toolReadLine(char* buffer, size_t size, const char** cursor, const char* end);

// True on NT 4 or later, and when the version query fails.
bool toolCheckOsVersion();

// Heap copy (malloc) of a string, or null.
char* toolStrDup(const char* text);
