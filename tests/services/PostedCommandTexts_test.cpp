#include "services/PostedCommandTexts.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The texts' store lives in the add-on module and is never destroyed. Once the host unloads the module,
// nothing of it may remain on the heap: with the module's statics unmapped, it could never be freed.
TEST(PostedCommandTextsTest, NothingOfTheStoreOutlivesTheModule) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs the leak checker of the address sanitizer build";
#else
    void* module = dlopen(COMMANDTEXTSMODULE_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto holdAndDrop = reinterpret_cast<int (*)()>(dlsym(module, "HoldAndDropOneText"));
    ASSERT_NE(holdAndDrop, nullptr) << dlerror();
    EXPECT_EQ(holdAndDrop(), 1);
    ASSERT_EQ(dlclose(module), 0) << dlerror();
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

} // namespace
