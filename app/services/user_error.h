#pragma once

#include <exception>
#include <string>

namespace lumivane {

// One Russian sentence for any failure the user's action ran into: messages that are ready to
// show pass through, raw subscription content and technical texts never do.
std::string userError(const std::exception_ptr& failure);

} // namespace lumivane
