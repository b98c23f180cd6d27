// Helpers shared by the toolkit tests: paths in the test's own folder,
// whole-file reads and writes, and captured standard output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testsupport/bytes.h"
#include "testsupport/tempdir.h"

namespace tktest {

using testsupport::readBytes;
using testsupport::writeBytes;

// A path in the running test's own folder.
inline std::string tempPath(const std::string& name) { return testsupport::testDir() + "/" + name; }

inline void writeFile(const std::string& path, const std::string& bytes) { testsupport::writeText(path, bytes); }

// Runs fn with stdout captured and returns what it printed.
template <typename Fn> std::string captureStdout(Fn fn) {
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace tktest
