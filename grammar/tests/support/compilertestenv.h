// The process-wide compiler state every grammar test starts from.
#pragma once

namespace grammar {

// Single-byte strings, no out-of-memory flag, messages off and the formula
// log tables in the weight arithmetic, whatever ran before in the process.
void compilerTestReset();

}  // namespace grammar
