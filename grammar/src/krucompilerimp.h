// The engine compiler's vocabulary stages that run over all its sources.
#pragma once

class KruCompilerImp;

// Looks up the words of every grammar source in the compiler's pool cloud.
// 0; -1 with the words lacking a pronunciation stored as the missing-
// baseforms list; -50 without memory; another failure of building a
// grammar's automaton as it stands.
int kruCheckBaseforms(KruCompilerImp& compiler);
