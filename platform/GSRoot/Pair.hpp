/*
 * A plain two-member pair: members are value-initialized by default, built by copy or move, and
 * compared member by member.
 */
#pragma once

#include <utility>

namespace GS {

template <typename A, typename B>
struct Pair {
    A first{};
    B second{};

    Pair() = default;
    Pair(const A& a, const B& b) : first(a), second(b) {}
    Pair(A&& a, B&& b) : first(std::move(a)), second(std::move(b)) {}
    bool operator==(const Pair& other) const = default;
};

} // namespace GS
