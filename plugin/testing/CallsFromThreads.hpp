#pragma once

#include <cstddef>
#include <thread>
#include <type_traits>
#include <vector>

namespace zvtest {

// Makes the same call on `count` threads, each started without waiting for the ones before, and gives what
// each returned in the order the threads were started. For creation that many first callers race for.
template <typename Call>
std::vector<std::invoke_result_t<Call&>> CallFromThreads(std::size_t count, Call call) {
    std::vector<std::invoke_result_t<Call&>> results(count);
    std::vector<std::thread> threads;
    for (auto& slot : results)
        threads.emplace_back([&slot, &call] { slot = call(); });
    for (auto& thread : threads)
        thread.join();
    return results;
}

} // namespace zvtest
