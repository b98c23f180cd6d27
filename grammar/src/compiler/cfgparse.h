// What the compiler implementation does with grammar sources through the
// grammar model: parsing a grammar text with its includes and checking it,
// reading a CFG image into a source, handing out a source's CFG image, and
// writing the CFGS container of all sources.
#pragma once

#include <cstdint>

namespace grammar {

class CompilerImp;
class SString;
struct CompilerSource;
struct CompilerSourceExtra;

// Parses a grammar text source (kinds 2, 4, 8, 16) into its grammar,
// resolves its includes among the compiler's sources and runs the checks.
// 0, -7 (includes missing: the source is pending) or a failure.
int cfgParseSource(CompilerImp& compiler, CompilerSource& source);

// Builds the grammar of a CFG image source from its text: 0, -102, -103,
// -104 or -50.
int cfgLoadImageSource(CompilerImp& compiler, CompilerSource& source);

// Adds every CFG image of a CFGS container (entries filtered by a list of
// ids ended by -1 when extra word 0 is 1) as a CFG image source named
// "name::entry name": 0, -3, -45, -48, -59, -104 or an image's failure.
int cfgAddContainer(CompilerImp& compiler, int32_t id, const SString& name, const void* text, uint32_t length,
                    const CompilerSourceExtra* extra);

// The CFG image of a source's grammar in a new heap buffer (the caller
// frees it with grammarFree): 0, -4 (no grammar), -102 or -50.
int cfgSourceImage(CompilerSource& source, void** buffer, uint32_t* size);

// The CFGS container of every source with a grammar and of the start-rule
// sources split off them, in a new heap buffer: 0, -4, -40 or -50.
int cfgWriteSources(CompilerImp& compiler, void** buffer, uint32_t* size);

}  // namespace grammar
