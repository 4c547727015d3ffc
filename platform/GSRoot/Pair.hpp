#pragma once

namespace GS {

template <typename A, typename B>
struct Pair {
    A first{};
    B second{};

    Pair() = default;
    Pair(const A& a, const B& b) : first(a), second(b) {}
    bool operator==(const Pair& other) const = default;
};

} // namespace GS
