#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace lumivane {

// Invalid input. The message is a Russian sentence that the screen shows as it is.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const std::string& message) : std::runtime_error(message) {}
};

// A failure of a backend call or of tunnel coordination; `message` is ready to show.
class ApiError : public std::runtime_error {
public:
    ApiError(const std::string& message, int status, std::optional<std::string> error = {},
             std::optional<std::string> sessionState = {})
        : std::runtime_error(message), status(status), error(std::move(error)),
          sessionState(std::move(sessionState)) {}

    int status;
    std::optional<std::string> error;
    std::optional<std::string> sessionState;
};

// An error reply of a method channel: a code and a message, as the peer sent them.
class ChannelError : public std::runtime_error {
public:
    ChannelError(std::string code, const std::string& message)
        : std::runtime_error(message), code(std::move(code)) {}

    std::string code;
};

// The peer has no handler for the channel or does not know the method.
class NotImplementedError : public std::runtime_error {
public:
    explicit NotImplementedError(const std::string& method)
        : std::runtime_error("not implemented: " + method), method(method) {}

    std::string method;
};

// A wait that ran past its time limit.
class TimeoutError : public std::runtime_error {
public:
    explicit TimeoutError(const std::string& what = "time limit exceeded")
        : std::runtime_error(what) {}
};

// A transport failure: no connection, reset, TLS failure.
class NetworkError : public std::runtime_error {
public:
    explicit NetworkError(const std::string& what) : std::runtime_error(what) {}
};

} // namespace lumivane
