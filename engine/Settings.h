#pragma once
// Settings of the build: service addresses, advertising ids, window scale and
// renderer, and optional overrides of what the system reports. They come from a JSON settings
// file whose keys are the member names below, e.g.
//   {"leaderboardUrl": "https://scores.example", "windowScale": 2}
// and from command-line options applied on top with applyOverride.
#include <optional>
#include <string>
#include <vector>

namespace engine {

struct Settings {
    // Base addresses (scheme, host, optional port and path); http or https only.
    // A trailing '/' is dropped so that request paths can be appended.
    std::string leaderboardUrl = "http://127.0.0.1:8787";
    std::string promoUrl = "http://127.0.0.1:8787";

    std::string adsVideoAppIdGoogle;
    std::string adsVideoAppIdApple;
    std::string adsInterstitialAppIdGoogle;
    std::string adsInterstitialSignatureGoogle;
    std::string adsInterstitialAppIdApple;
    std::string adsInterstitialSignatureApple;

    // Whole-number window scale, 0 to 16; 0 picks one that fits the screen.
    int windowScale = 0;
    // Which SDL renderer draws the window: "auto" (the software renderer where
    // OpenGL could only run on the CPU, else the accelerated one), "accelerated"
    // or "software" (engine/sdl/RendererChoice.h).
    std::string renderer = "auto";

    // Overrides of the system information (absent: what the system reports).
    std::optional<std::string> platformName;
    std::optional<std::string> deviceModel;
    std::optional<double> displayWidthInches;
    std::optional<double> displayHeightInches;
};

// Why a settings file or an override was refused. Reported as a value: the
// caller decides whether to stop (the game exits with code 2) or go on.
struct SettingsError {
    enum class Kind {
        unreadable,  // the file cannot be read
        notJson,     // the file is not valid JSON
        notAnObject, // the file holds something other than a JSON object
        unknownKey,  // an override names no setting (unknown keys in a file only warn)
        badValue,    // wrong type, an address that is not http(s), a number out of range
    } kind = Kind::badValue;
    std::string key;     // the setting at fault; empty when the file as a whole is
    std::string message; // one console line; never echoes the value (it may be a secret)
};

struct SettingsResult {
    Settings settings; // defaults where the file says nothing
    std::optional<SettingsError> error;
    std::vector<std::string> warnings; // also written to stderr, e.g. unknown keys
    bool ok() const { return !error; }
};

// Reads a settings file. An unknown key is ignored with a warning
// ("settings: unknown key 'x' ignored"); a value of the wrong type or an address
// that is not http or https is an error. A file that cannot be read or is not
// a JSON object is an error too.
SettingsResult loadSettings(const std::string& path);
// Same, from the text of a settings file; origin names it in messages.
SettingsResult parseSettings(const std::string& text, const std::string& origin = "settings");

// Sets one setting from command-line text. key is a member name
// ("leaderboardUrl") or its dashed form ("leaderboard-url"). Numbers are
// decimal; an empty value clears an optional override. Returns why the value
// was refused, or nothing when it was taken.
std::optional<SettingsError> applyOverride(Settings& settings, const std::string& key, const std::string& value);

// True for an absolute http:// or https:// address with a host and no
// whitespace, query or fragment.
bool isHttpBaseUrl(const std::string& url);

} // namespace engine
