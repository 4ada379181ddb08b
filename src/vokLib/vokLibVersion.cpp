// The framework's version text, shown on the console at start-up.
namespace vokLib {
const char* version() { return "vokLib 1.0"; }
} // namespace vokLib
