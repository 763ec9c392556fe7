/*
 * Builds a Json value from the callbacks that Json::sax_parse makes on a JsonBuilder, keeping
 * every member of every unfinished container in one flat items_ list instead of nesting as it
 * goes. open pushes a frame that records where its members start, value appends members, and close
 * folds the frame's slice into an array or object and puts the result in its parent or root_.
 * Objects keep one member per key. take hands the finished tree over once parsing ends.
 */
#include "common/json_reader.h"

#include <algorithm>
#include <numeric>

namespace lumivane {
namespace {

// Up to this many members, looking each key up among those before it is cheaper than sorting.
constexpr std::size_t searchedMembers = 16;

} // namespace

// When failed_ is set, the partial tree is replaced by a discarded value, which callers can test
// with is_discarded.
Json JsonBuilder::take() {
    if (failed_)
        return Json(Json::value_t::discarded);
    return std::move(root_);
}

bool JsonBuilder::value(Json&& v) {
    if (open_.empty()) {
        root_ = std::move(v);
        return true;
    }
    // With no open container the value is the whole document. Inside an object it pairs with the
    // pending key_; array elements get an empty key that close ignores.
    items_.push_back({open_.back().object ? std::move(key_) : string_t(), std::move(v)});
    return true;
}

bool JsonBuilder::open(bool object) {
    // The placeholder is pushed before the frame records items_.size(), so it sits just below the
    // frame's first member; close relies on this to find it as items_.back() once the slice is
    // erased.
    if (!open_.empty())
        items_.push_back({open_.back().object ? std::move(key_) : string_t(), Json()});
    open_.push_back({items_.size(), object});
    return true;
}

bool JsonBuilder::close() {
    const Open done = open_.back();
    open_.pop_back();
    Json container;
    if (done.object) {
        container = joinObject(done.first);
    } else {
        container = Json::array();
        auto& elements = container.get_ref<Json::array_t&>();
        elements.reserve(items_.size() - done.first);
        for (std::size_t i = done.first; i < items_.size(); ++i)
            elements.push_back(std::move(items_[i].value));
    }
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(done.first), items_.end());
    if (open_.empty())
        root_ = std::move(container);
    else
        items_.back().value = std::move(container);
    return true;
}

Json JsonBuilder::joinObject(std::size_t first) {
    const std::size_t count = items_.size() - first;
    Json object = Json::object();
    auto& members = object.get_ref<Json::object_t&>();
    members.reserve(count);
    // Both paths let the last value of a repeated key win while the member stays where the key
    // first appeared: keys a, b, a with values 1, 2, 3 give {a: 3, b: 2}.
    if (count <= searchedMembers) {
        for (std::size_t i = first; i < items_.size(); ++i) {
            auto& item = items_[i];
            const auto known = std::find_if(members.begin(), members.end(),
                                            [&](const auto& m) { return m.first == item.key; });
            if (known != members.end())
                known->second = std::move(item.value);
            else
                members.emplace_back(std::move(item.key), std::move(item.value));
        }
        return object;
    }

    // Sorted by key, equal keys stay in text order: in each run of equal keys the first one
    // keeps its place and takes the value of the last, and the others are dropped.
    order_.resize(count);
    // order_ is a reused buffer of item indices. Stable sorting keeps equal keys in text order, so
    // the first index of each run is the earliest occurrence.
    std::iota(order_.begin(), order_.end(), first);
    std::stable_sort(order_.begin(), order_.end(), [this](std::size_t a, std::size_t b) {
        return items_[a].key < items_[b].key;
    });
    for (std::size_t run = 0; run < count;) {
        std::size_t end = run + 1;
        while (end < count && items_[order_[end]].key == items_[order_[run]].key)
            ++end;
        if (end - run > 1) {
            items_[order_[run]].value = std::move(items_[order_[end - 1]].value);
            // A parsed value is never discarded, so this marks the dropped ones.
            for (std::size_t k = run + 1; k < end; ++k)
                items_[order_[k]].value = Json(Json::value_t::discarded);
        }
        run = end;
    }
    // Walking items_ rather than order_ puts the surviving members back in text order.
    for (std::size_t i = first; i < items_.size(); ++i) {
        auto& item = items_[i];
        if (!item.value.is_discarded())
            members.emplace_back(std::move(item.key), std::move(item.value));
    }
    return object;
}

Json readJson(std::string_view text) {
    JsonBuilder builder;
    Json::sax_parse(text, &builder);
    return builder.take();
}

Json readJsonOrDiscarded(std::string_view text) {
    JsonBuilder builder(false);
    Json::sax_parse(text, &builder);
    return builder.take();
}

} // namespace lumivane
