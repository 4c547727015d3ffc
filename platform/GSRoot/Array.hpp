/*
 * A thin wrapper over std::vector whose element access, Insert and Delete all pass through
 * Checked, so a bad index throws std::out_of_range instead of reading past the end.
 */
#pragma once

#include "GSRoot/Definitions.hpp"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace GS {

// The host's dynamic array: order is kept, indexes are checked.
template <typename T>
class Array {
public:
    Array() = default;
    Array(std::initializer_list<T> items) : items_(items) {}

    void Push(const T& item) { items_.push_back(item); }
    void Push(T&& item) { items_.push_back(std::move(item)); }
    // Insert accepts index == size and appends: on three items, Insert(3, x) adds a fourth while
    // Delete(3) throws.
    void Insert(USize index, const T& item) { items_.insert(items_.begin() + Checked(index, true), item); }
    void Delete(USize index) { items_.erase(items_.begin() + Checked(index, false)); }
    void Clear() { items_.clear(); }
    // Room for that many items, so that pushing up to them never moves the array.
    void SetCapacity(USize capacity) { items_.reserve(capacity); }

    USize GetSize() const { return static_cast<USize>(items_.size()); }
    bool IsEmpty() const { return items_.empty(); }

    T& operator[](USize index) { return items_[Checked(index, false)]; }
    const T& operator[](USize index) const { return items_[Checked(index, false)]; }
    T& GetFirst() { return (*this)[0]; }
    const T& GetFirst() const { return (*this)[0]; }
    // On an empty array, GetSize() - 1 is no valid index, so GetFirst and GetLast throw through
    // Checked.
    T& GetLast() { return (*this)[GetSize() - 1]; }
    const T& GetLast() const { return (*this)[GetSize() - 1]; }

    // Linear search using T's operator==.
    bool Contains(const T& item) const { return std::find(items_.begin(), items_.end(), item) != items_.end(); }

    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    bool operator==(const Array& other) const { return items_ == other.items_; }

private:
    std::size_t Checked(USize index, bool endAllowed) const {
        // endAllowed only lets an index equal to size through; any index above size is refused for
        // every caller.
        if (index > items_.size() || (!endAllowed && index == items_.size()))
            throw std::out_of_range("GS::Array index out of range");
        return index;
    }

    std::vector<T> items_;
};

} // namespace GS
