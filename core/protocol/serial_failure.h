// Failures of the serial layer as results: the handlers and the poll turn them into a closed
// port and a message instead of letting them end the program.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/link/outcome.h"

// Runs `action`. Returns the serial layer's text when it threw one of the serial exceptions, or
// std::invalid_argument (an open without a port name); nothing when it returned. Any other
// exception passes through.
template <typename Action>
std::optional<std::string> serialFailureOf(Action&& action) {
    if (auto failure = portFailureOf(std::forward<Action>(action))) return failure->text;
    return std::nullopt;
}
