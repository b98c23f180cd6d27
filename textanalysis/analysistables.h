// The ending tables, their rows and the unit table of a packed lexicon
// image, and the compiled-in ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textanalysis/inflection.h"
#include "textanalysis/morphlattice.h"

namespace dic {

// Fills `endings` and `units` from the image's sections; false (both left
// empty) when a section is missing, or a table is empty or not a whole
// number of rows.
bool registerAnalysisTables(const uint8_t* image, size_t size, EndingTables* endings, UnitTable* units);

// Registers the compiled-in tables once per process; the caller holds the
// engine mutex.
bool registerBuiltinAnalysisTables();
const EndingTables& builtinEndings();
const UnitTable& builtinUnits();

}  // namespace dic
