/*
 * Turns the engine's system report into the flags that platform() hands out, and gives the
 * installation a lasting id. install ties the steps together: flags first, because the choice of
 * id depends on whether the system is iOS, then the id, read from storage or newly settled, and
 * last the finished record is copied into the context's Platform. Code that reads platform() must
 * run after install.
 */
#include "vokLib/vokDevices.h"
#include "engine/Context.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vokDevices {

namespace {
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
} // namespace

bool isAndroidTablet(std::optional<double> w, std::optional<double> h) {
    double a = w.value_or(1), b = h.value_or(1);
    // A small tolerance: 4.2 × 5.6 is exactly 7 on paper.
    return std::sqrt(a * a + b * b) >= 7.0 - 1e-9;
}

bool shouldEnableHighP(const std::string& arch, bool android) {
    for (const char* prefix : {"iPhone", "iPod"}) {
        std::size_t at = arch.find(prefix);
        // A match with no digit behind it is passed over and the search goes on: "iPhone
        // Simulator" ends at the Android rule below, while "iPhone5,1" gives 5 > 4, true, and
        // "iPhone4,1" gives false.
        while (at != std::string::npos) {
            std::size_t d = at + std::char_traits<char>::length(prefix);
            if (d < arch.size() && std::isdigit(static_cast<unsigned char>(arch[d]))) return arch[d] - '0' > 4;
            at = arch.find(prefix, at + 1);
        }
    }
    return !android;
}

Platform computeFlags(const engine::SystemInfo& system) {
    Platform p;
    p.name = lower(system.platformName);
    p.android = p.name == "android";
    p.ios = p.name == "iphone os";
    p.win = p.name == "win";
    p.mac = p.name == "mac os x";
    p.winphone = p.name == "winphone";
    p.iPad = system.model == "iPad" || system.model == "iPad Simulator";
    p.kindle = system.model.rfind("KF", 0) == 0 || system.model == "Kindle Fire";
    p.tablet = p.android ? isAndroidTablet(system.displayWidthInches, system.displayHeightInches) : p.iPad;
    p.simulator = system.environment == "simulator";
    p.shouldEnableHighP = shouldEnableHighP(system.architecture, p.android);
    return p;
}

std::string makeDeviceId(double seconds, engine::Random& random) {
    long long whole = static_cast<long long>(std::floor(seconds));
    // Joined as text, not added: 1700000000.9 seconds and a draw of 537 give "1700000000537".
    return std::to_string(whole) + std::to_string(random.range(100, 1000));
}

std::optional<std::string> savedDeviceId(const engine::Storage& storage) {
    auto saved = storage.get("deviceId");
    if (!saved) return std::nullopt;
    if (auto s = std::get_if<std::string>(&*saved)) return *s;
    // The cast drops the fraction, so 1234567.0 reads as "1234567" and not as the "1234567.000000"
    // that to_string makes of a double.
    if (auto d = std::get_if<double>(&*saved)) return std::to_string(static_cast<long long>(*d));
    return std::nullopt;
}

std::string settleDeviceId(engine::Storage& storage, const Platform& flags, const engine::SystemInfo& system,
                           engine::Random& random, double seconds) {
    // A saved value that is neither text nor number reads as absent and is overwritten below.
    if (auto saved = savedDeviceId(storage)) return *saved;
    std::string id;
    if (!flags.ios && system.deviceIdentifier && !system.deviceIdentifier->empty()) id = *system.deviceIdentifier;
    else id = makeDeviceId(seconds, random);
    storage.set("deviceId", id);
    return id;
}

void install(const engine::SystemInfo& system, engine::Storage& storage) {
    Platform p = computeFlags(system);
    p.deviceId = settleDeviceId(storage, p, system, engine::random(), engine::wallClockSeconds());
    platform() = p;
}

} // namespace vokDevices

vokDevices::Platform& platform() { return engine::context().local<vokDevices::Platform>(); }
