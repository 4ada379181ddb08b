#pragma once
// Device flags and the device id, filled once at start-up.
#include <optional>
#include <string>

#include "engine/Random.h"
#include "engine/Storage.h"
#include "engine/SystemInfo.h"

namespace vokDevices {

struct Platform {
    std::string name; // the system's platform name, lower-cased
    bool android = false, ios = false, win = false, mac = false, winphone = false;
    bool iPad = false, kindle = false, tablet = false, simulator = false;
    bool shouldEnableHighP = false;
    std::string deviceId;
};

// The flags for a system (everything but the device id).
Platform computeFlags(const engine::SystemInfo& system);
// The screen-diagonal rule: each side missing counts as 1 inch; at least 7 is a tablet.
bool isAndroidTablet(std::optional<double> widthInches, std::optional<double> heightInches);
// "iPhone" or "iPod" directly followed by a digit decides; otherwise every system but Android.
bool shouldEnableHighP(const std::string& architecture, bool android);
// Seconds since the epoch followed by a random whole number from 100 to 1000.
std::string makeDeviceId(double secondsSinceEpoch, engine::Random& random);
// The saved "deviceId" as text (a number saved by an older build reads as its
// digits), or nullopt when none is saved.
std::optional<std::string> savedDeviceId(const engine::Storage& storage);
// Reads "deviceId"; when absent makes one (iOS, or no system identifier) or takes
// the system's, and saves it at once. Returns the id.
std::string settleDeviceId(engine::Storage& storage, const Platform& flags, const engine::SystemInfo& system,
                           engine::Random& random, double secondsSinceEpoch);

// Fills platform() from the system and settles the device id.
void install(const engine::SystemInfo& system, engine::Storage& storage);

} // namespace vokDevices

vokDevices::Platform& platform();
