// Lists the dynamic symbol table through nm.
#include "testsupport/exports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "testsupport/process.h"

namespace testsupport {

// Takes the last blank-separated field of each line nm prints as the name and sorts the names, so
// the result does not depend on nm's order.
std::vector<std::string> exportedSymbols(const std::string& library) {
    const RunResult r = runProgram("nm", {"-D", "--defined-only", library});
    std::vector<std::string> names;
    if (r.code != 0) {
        ADD_FAILURE() << "nm " << library << " exited with " << r.code << ": " << r.err;
        return names;
    }
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // A line `1139 T foo` gives `foo`; one without a blank is kept whole.
        const size_t space = line.rfind(' ');
        names.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testsupport
