#pragma once
// Every sound of both games, synthesised and written under the resource root.
#include <string>

namespace snd {

// Writes each sound file at the path its cue table names, below root.
void writeAllSounds(const std::string& root);

} // namespace snd
