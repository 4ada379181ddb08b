#pragma once
// Toasts: a short text in a black rounded box that fades out and is removed.
// Each call makes its own toast; several can be on screen at once.
#include <memory>
#include <string>

#include "engine/Display.h"

namespace Toast {

// time: the fade in ms; x, y: the toast's centre. Returns the toast's group.
engine::GroupPtr show(const std::string& text, double time = 3000, float x = 160, float y = 400);

} // namespace Toast
