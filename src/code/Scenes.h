#pragma once
// Registers every scene and overlay of the game with the composer by module name.
namespace code {
void registerScenes();
} // namespace code
