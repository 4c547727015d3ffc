#pragma once

#include "GSRoot/Definitions.hpp"

#include <functional>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace GS {

// The host's hash table. Enumeration follows insertion order, so that everything written from a table
// (request headers, project data) comes out in a fixed order.
template <typename K, typename V>
class HashTable {
public:
    // Adds the entry when the key is absent; returns false (and changes nothing) when it is present.
    bool Add(const K& key, const V& value) {
        if (index_.contains(key))
            return false;
        index_.emplace(key, entries_.size());
        entries_.emplace_back(key, value);
        return true;
    }

    // Adds the entry, or replaces the value of an existing key in its place.
    void Put(const K& key, const V& value) {
        if (auto found = index_.find(key); found != index_.end())
            entries_[found->second].second = value;
        else
            Add(key, value);
    }

    bool ContainsKey(const K& key) const { return index_.contains(key); }

    V& Get(const K& key) { return entries_.at(IndexOf(key)).second; }
    const V& Get(const K& key) const { return entries_.at(IndexOf(key)).second; }

    V* GetPtr(const K& key) {
        auto found = index_.find(key);
        return found == index_.end() ? nullptr : &entries_[found->second].second;
    }
    const V* GetPtr(const K& key) const {
        auto found = index_.find(key);
        return found == index_.end() ? nullptr : &entries_[found->second].second;
    }

    bool Delete(const K& key) {
        auto found = index_.find(key);
        if (found == index_.end())
            return false;
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(found->second));
        index_.clear();
        for (std::size_t i = 0; i < entries_.size(); ++i)
            index_.emplace(entries_[i].first, i);
        return true;
    }

    void Clear() {
        entries_.clear();
        index_.clear();
    }

    USize GetSize() const { return static_cast<USize>(entries_.size()); }
    bool IsEmpty() const { return entries_.empty(); }

    void EnumerateKeys(const std::function<void(const K&)>& visit) const {
        for (const auto& entry : entries_)
            visit(entry.first);
    }
    void Enumerate(const std::function<void(const K&, const V&)>& visit) const {
        for (const auto& entry : entries_)
            visit(entry.first, entry.second);
    }

    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::size_t IndexOf(const K& key) const {
        auto found = index_.find(key);
        if (found == index_.end())
            throw std::out_of_range("GS::HashTable key not found");
        return found->second;
    }

    std::vector<std::pair<K, V>> entries_;
    std::unordered_map<K, std::size_t> index_;
};

} // namespace GS
