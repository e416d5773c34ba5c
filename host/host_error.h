// The one exception the host throws: a one-line message for the user, printed as
// "mveq_host: error: <text>" with exit status 1.
#pragma once

#include <exception>
#include <string>

struct HostError : std::exception {
    std::string text;
    explicit HostError(std::string t) : text(std::move(t)) {}
    const char* what() const noexcept override { return text.c_str(); }
};
