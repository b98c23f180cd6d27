// The names a shared library exports, as the dynamic linker sees them.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The defined dynamic symbols of the library, sorted; empty with a failure
// added to the running test when they cannot be listed.
std::vector<std::string> exportedSymbols(const std::string& library);

}  // namespace testsupport
