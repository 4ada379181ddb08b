#pragma once
// The headless backend: a virtual clock, a software renderer on a surface, and
// the driver's command language, read one command per line.
#include <functional>
#include <optional>
#include <string>

#include "engine/App.h"

#include "engine/Input.h"

namespace engine::headless {

struct Command {
    enum class Kind { blank, frames, wait, touch, key, shot, dump, net, bot, quit } kind = Kind::blank;
    double a = 0, b = 0; // count / ms, or x and y
    TouchPhase phase = TouchPhase::began;
    std::string text; // key name or file
};

// nullopt with error set for a bad line; a blank or comment line is Kind::blank.
std::optional<Command> parseCommand(const std::string& line, std::string& error);

// Runs the driver on the current context: calls start, then reads commands
// (the script file, or standard input) until quit or the end. Returns the exit
// code: 2 for a bad line or a file that cannot be written.
int run(const AppConfig& config, const std::function<void()>& start);

} // namespace engine::headless
