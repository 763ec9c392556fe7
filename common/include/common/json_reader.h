#pragma once

#include "common/json.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane {

// Builds a Json document from the events of nlohmann's SAX parser in time linear in the input.
//
// A Json object keeps its members in a vector, so adding one member the usual way searches all
// members before it: one object of many keys costs quadratic time, minutes for a text of a few
// megabytes. Here the members of an object are collected first and joined when the object
// ends, with duplicates found by sorting. A key given twice keeps its first place and takes its
// last value, exactly as Json::parse has it.
class JsonBuilder {
public:
    using string_t = Json::string_t;

    // Without exceptions a malformed text stops the parse and the result is a discarded value.
    explicit JsonBuilder(bool exceptions = true) : exceptions_(exceptions) {}

    bool null() { return value(Json(nullptr)); }
    bool boolean(bool v) { return value(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return value(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return value(Json(v)); }
    bool number_float(Json::number_float_t v, const string_t&) { return value(Json(v)); }
    bool string(string_t& v) { return value(Json(std::move(v))); }
    bool binary(Json::binary_t& v) { return value(Json::binary(std::move(v))); }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name) {
        key_ = std::move(name);
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        failed_ = true;
        if (exceptions_)
            throw error;
        return false;
    }

    // The document once the parser is done.
    Json take();

private:
    struct Item {
        string_t key; // empty for array elements
        Json value;
    };
    struct Open {
        std::size_t first; // its first item in items_
        bool object;
    };

    bool value(Json&& v);
    bool open(bool object);
    bool close();
    Json joinObject(std::size_t first);

    bool exceptions_;
    bool failed_ = false;
    Json root_;
    // The members and elements of every open container, the innermost last. A container that
    // is still open sits in its parent's items as null until it is closed.
    std::vector<Item> items_;
    std::vector<Open> open_;
    string_t key_;
    std::vector<std::size_t> order_; // scratch for finding duplicate keys
};

// The whole of `text` as one JSON value, like Json::parse(text) but linear in the size of the
// text for any shape. Throws Json::parse_error.
Json readJson(std::string_view text);
// The same, or a discarded value (is_discarded()) when `text` is not one JSON value.
Json readJsonOrDiscarded(std::string_view text);

} // namespace lumivane
