#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zvtest {

// File systems of a test's own, to meet the faults users meet: a small disk that runs full, a folder that
// cannot be written. The calling thread first enters a mount namespace of its own, so that what is mounted
// there is seen by that thread, the threads and processes it starts afterwards, and nobody else; the mounts
// end with the object. Needs root (CAP_SYS_ADMIN); CI runs as root.
class PrivateMounts {
public:
    // Enters the namespace (once per thread); nothing when done, otherwise why it cannot be done.
    static std::optional<std::string> Enter();

    PrivateMounts() = default;
    ~PrivateMounts();
    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;

    // An empty tmpfs of `bytes` (rounded up to whole pages) on the folder, which is made when missing.
    // Throws std::runtime_error.
    void SmallDisk(const std::filesystem::path& folder, std::size_t bytes);
    // The folder as it is, read-only from now on (a read-only bind mount of itself): root cannot write it
    // either. Throws std::runtime_error.
    void ReadOnly(const std::filesystem::path& folder);

private:
    std::vector<std::filesystem::path> mounted_;
};

// Fills the file system that holds `folder` with one file ("filler" in it) until at most `leaveBytes` stay
// free. Throws std::runtime_error.
void FillDisk(const std::filesystem::path& folder, std::size_t leaveBytes);

} // namespace zvtest

// Enters the test's own mount namespace. Where that is not allowed (no root) the test is skipped on a
// developer's machine and fails under CI, which must never pass with these tests unrun.
#define ZV_ENTER_PRIVATE_MOUNTS()                                                                            \
    if (const std::optional<std::string> whyNot = zvtest::PrivateMounts::Enter()) {                          \
        if (std::getenv("CI") != nullptr)                                                                    \
            FAIL() << "a mount namespace of the test's own is needed, and under CI no test may skip: "       \
                   << *whyNot;                                                                               \
        GTEST_SKIP() << "a mount namespace of the test's own is needed: " << *whyNot;                        \
    }

namespace zvtest {

// The fixture Base in a mount namespace of the test's own, with `mounts` ready for the test's faults: the
// namespace is entered before Base sets up, and the mounts end before Base tears down.
template <class Base> class WithPrivateMounts : public Base {
protected:
    void SetUp() override {
        ZV_ENTER_PRIVATE_MOUNTS();
        Base::SetUp();
        mounts = std::make_unique<PrivateMounts>();
    }
    void TearDown() override {
        mounts.reset();
        Base::TearDown();
    }

    std::unique_ptr<PrivateMounts> mounts;
};

} // namespace zvtest
