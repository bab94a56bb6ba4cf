// Failures of the serial layer as results: the handlers and the poll turn them into a closed
// port and a message instead of letting them end the program.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "core/link/serial.h"

// Runs `action`. Returns the serial layer's text when it threw one of the serial exceptions, or
// std::invalid_argument (an open without a port name); nothing when it returned. Any other
// exception passes through.
template <typename Action>
std::optional<std::string> serialFailureOf(Action&& action) {
    try {
        action();
        return std::nullopt;
    } catch (const serial::Error& e) {
        return std::string(e.what());
    } catch (const std::invalid_argument& e) {
        return std::string(e.what());
    }
}
