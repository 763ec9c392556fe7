#pragma once

#include "common/json.h"

#include <stdexcept>
#include <string>

namespace lumivane {

// The value cannot be written as a property list (it holds a null).
class PropertyListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes `value` as a binary property list ("bplist00"): maps become dictionaries in their key
// order, lists arrays, texts ASCII or UTF-16 strings, integers and doubles numbers, booleans
// booleans. Equal values are not shared, so the same value always gives the same bytes; its size
// is what the tunnel profile's limit is measured on.
std::string encodeBinaryPropertyList(const Json& value);

} // namespace lumivane
