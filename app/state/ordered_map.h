#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace lumivane {

// A small map that keeps insertion order, for state whose order shows on screen or in saved
// JSON. Linear lookup: these hold one entry per subscription.
template <typename K, typename V> class OrderedMap {
public:
    using Entry = std::pair<K, V>;

    const V* find(const K& key) const {
        const auto it = locate(key);
        return it == entries_.end() ? nullptr : &it->second;
    }
    bool contains(const K& key) const { return find(key) != nullptr; }

    // Replaces the value of an existing key in place, else appends.
    void put(const K& key, V value) {
        const auto it = locate(key);
        if (it != entries_.end())
            it->second = std::move(value);
        else
            entries_.emplace_back(key, std::move(value));
    }

    void remove(const K& key) {
        std::erase_if(entries_, [&](const Entry& e) { return e.first == key; });
    }
    template <typename Pred> void removeIf(Pred pred) {
        std::erase_if(entries_, [&](const Entry& e) { return pred(e.first); });
    }
    void clear() { entries_.clear(); }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    auto locate(const K& key) const {
        return std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry& e) { return e.first == key; });
    }
    auto locate(const K& key) {
        return std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry& e) { return e.first == key; });
    }

    std::vector<Entry> entries_;
};

// A set that keeps insertion order.
template <typename K> class OrderedSet {
public:
    bool contains(const K& key) const {
        return std::find(items_.begin(), items_.end(), key) != items_.end();
    }
    void insert(const K& key) {
        if (!contains(key))
            items_.push_back(key);
    }
    void remove(const K& key) { std::erase(items_, key); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<K> items_;
};

} // namespace lumivane
