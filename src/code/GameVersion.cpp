// The game's version text, shown on the console at start-up.
namespace code {
const char* gameVersion() { return "Holdfast 1.0"; }
} // namespace code
