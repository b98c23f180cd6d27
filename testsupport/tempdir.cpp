// Per-test folders: a listener of the test run removes each when its test
// ends.
#include "testsupport/tempdir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <system_error>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Outside a running test there is no test info, so the tag falls back to "x" and a folder can
// still be made.
std::string runningTestTag() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string tag = info != nullptr ? std::string(info->test_suite_name()) + "_" + info->name() : "x";
    // Parameterised tests have '/' in their names; left in, it would split the tag into nested
    // folders.
    for (char& c : tag)
        if (c == '/' || c == ' ' || c == '#') c = '_';
    return tag;
}

// The current test's folder; the listener drops it at the test's end.
std::unique_ptr<TempDir>& currentTestDir() {
    static std::unique_ptr<TempDir> dir;
    return dir;
}

class TestDirListener : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override {
        auto& dir = currentTestDir();
        // keep() has to come before reset(), because the destructor that reset() runs reads the
        // flag to decide about removal.
        if (dir && info.result() != nullptr && info.result()->Failed()) dir->keep();
        dir.reset();
    }
};

}  // namespace

TempDir::TempDir(const std::string& tag) {
    static std::atomic<int> serial{0};
    path_ = std::string(SK_TEST_TMP) + "/" + runningTestTag() + (tag.empty() ? "" : "_" + tag) + "_" +
            std::to_string(::getpid());
    // The process's first folder has the plain name and later ones add the counter, so "x_1234" is
    // followed by "x_1234.1". Two folders with equal tags therefore never meet in one process.
    if (int n = serial++; n > 0) path_ += "." + std::to_string(n);
    std::error_code ignored;
    fs::remove_all(path_, ignored);  // left by an earlier process of the same id
    fs::create_directories(path_, ignored);
}

TempDir::~TempDir() {
    if (keep_) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

const std::string& testDir() {
    // The static's initialiser runs once per process, so later calls append no second listener.
    // The listener list takes ownership of the object.
    static const bool listening = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new TestDirListener);
        return true;
    }();
    (void)listening;
    auto& dir = currentTestDir();
    if (!dir) dir = std::make_unique<TempDir>();
    return dir->path();
}

const std::string& freshTestDir() {
    const std::string& dir = testDir();
    std::error_code ignored;
    // Only the entries go; the folder itself stays, and so does the path string that earlier
    // callers hold by reference.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ignored)) fs::remove_all(entry.path(), ignored);
    return dir;
}

}  // namespace testsupport
