#pragma once
// What the system tells about the device the game runs on.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/Settings.h"

namespace engine {

struct SystemInfo {
    std::string platformName; // as the system names itself, e.g. "Linux"
    std::string model;        // device model, e.g. the machine's product name
    std::optional<double> displayWidthInches;
    std::optional<double> displayHeightInches;
    std::string environment = "device"; // "device" or "simulator"
    std::string architecture;           // e.g. "x86_64"
    // Stable per device and per app; absent when the system has none. In a
    // browser, which has none, 32 hex digits of its cryptographic random source
    // (new at every start; the game keeps the first as its device id).
    std::optional<std::string> deviceIdentifier;
    std::string androidPackageName; // empty off Android
};

// Where readSystemInfo looks; tests point these at their own files.
struct SystemInfoSources {
    std::string machineIdPath = "/etc/machine-id";
    std::string productNamePath = "/sys/devices/virtual/dmi/id/product_name";
};

// Reads the running system, then applies the settings' overrides (platform
// name, device model, display size).
SystemInfo readSystemInfo(const Settings& settings, const SystemInfoSources& sources = {});

// Bytes as lower-case hex digits, two a byte.
std::string hexOf(std::span<const unsigned char> bytes);

// An app-specific id derived from a machine id, as systemd's
// sd_id128_get_machine_app_specific does: HMAC-SHA256 keyed with the machine
// id over the app id, cut to 128 bits and marked as a version 4 UUID. Both ids
// are 32 hex digits (the machine id file's newline is allowed). Returns 32
// lower-case hex digits, or nothing when either id is malformed or all zero.
std::optional<std::string> appSpecificId(std::string_view machineId, std::string_view appId);

// The game's device identifier for a machine id: appSpecificId with the
// game's own app id. The machine id itself never leaves this function.
std::optional<std::string> deviceIdentifierFromMachineId(std::string_view machineId);

} // namespace engine
