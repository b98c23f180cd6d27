// Temporary folders under the build's test folder that no parallel test
// shares, removed with everything in them when they go.
#pragma once

#include <string>

namespace testsupport {

class TempDir {
public:
    // Named after the running test (when there is one), tag and process.
    explicit TempDir(const std::string& tag = "");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Leaves the folder in place when this goes (for a look after a failure).
    void keep() { keep_ = true; }

private:
    std::string path_;
    bool keep_ = false;
};

// The running test's own folder: made on the first call, the same for the
// rest of the test, removed when the test ends unless it failed.
const std::string& testDir();
// testDir() emptied of what earlier steps of the test left in it.
const std::string& freshTestDir();

}  // namespace testsupport
