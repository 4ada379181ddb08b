#pragma once
// The headless driver's command language.
#include <optional>
#include <string>

#include "engine/Input.h"

namespace engine::headless {

struct Command {
    enum class Kind { blank, frames, wait, touch, key, shot, dump, net, quit } kind = Kind::blank;
    double a = 0, b = 0;      // count / ms, or x and y
    TouchPhase phase = TouchPhase::began;
    std::string text;         // key name or file
};

// nullopt with error set for a bad line; a blank or comment line is Kind::blank.
std::optional<Command> parseCommand(const std::string& line, std::string& error);

} // namespace engine::headless
