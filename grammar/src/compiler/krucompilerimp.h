// The engine compiler's vocabulary stages that run over all its sources.
#pragma once

#include <cstdint>

namespace grammar {

class KruCompilerImp;
struct CompilerSource;

// Looks up the words of every grammar source in the compiler's pool cloud.
// 0; -1 with the words lacking a pronunciation stored as the missing-
// baseforms list; -50 without memory; another failure of building a
// grammar's automaton as it stands.
int kruCheckBaseforms(KruCompilerImp& compiler);

// The vocabulary image of every source (the compiler's buildVocabulary
// once its arguments are checked): the image goes to *buffer (grammarFree)
// and *size. 0, -2 with the missing externs listed, or the failure.
int kruBuildVocabulary(KruCompilerImp& compiler, const void* setName, void** buffer, uint32_t* size);

// The FSG-with-pools image of one grammar or FSG image source.
int kruGeneratePoolsImage(KruCompilerImp& compiler, CompilerSource* source, void** buffer, uint32_t* size);

// Reads an FSG-with-pools image source: its automaton becomes the finished
// one and its baseforms the source's leafeme automaton; the image's
// settings replace the source's copies. 0 or the reader's failure.
int kruReadPoolsSource(KruCompilerImp& compiler, CompilerSource& source);

}  // namespace grammar
