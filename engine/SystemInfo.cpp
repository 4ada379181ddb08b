#include "engine/SystemInfo.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <span>

#include <nettle/hmac.h>
#include <string.h>
#include <sys/utsname.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// The browser's cryptographic random source (into a buffer of its own: it
// refuses the shared memory of a build with threads).
EM_JS(void, hf_crypto_random, (unsigned char* out, int n), {
    var bytes = new Uint8Array(n);
    crypto.getRandomValues(bytes);
    HEAPU8.set(bytes, out);
});
#endif

namespace engine {
namespace {

// The game's app id: a fixed, public 128-bit value that keeps its device
// identifier apart from every other app's hash of the same machine id.
constexpr std::string_view kAppId = "191e624ab43342aaa96d856c8a99b8f0";

using Id128 = std::array<unsigned char, 16>;

std::optional<Id128> parseId128(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (text.size() != 32) return std::nullopt;
    Id128 id{};
    bool allZero = true;
    for (std::size_t i = 0; i < 32; ++i) {
        char c = text[i];
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return std::nullopt;
        id[i / 2] = static_cast<unsigned char>((id[i / 2] << 4) | v);
    }
    for (auto b : id) allZero = allZero && b == 0;
    if (allZero) return std::nullopt;
    return id;
}

std::optional<std::string> readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    char buf[256];
    // These files are a line long; never read more than a little.
    in.read(buf, sizeof buf);
    text.assign(buf, static_cast<std::size_t>(in.gcount()));
    return text;
}

std::string trim(std::string s) {
    const char* space = " \t\r\n";
    auto b = s.find_first_not_of(space);
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(space);
    return s.substr(b, e - b + 1);
}

} // namespace

std::string hexOf(std::span<const unsigned char> bytes) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 0x0f];
    }
    return out;
}

std::optional<std::string> appSpecificId(std::string_view machineId, std::string_view appId) {
    auto key = parseId128(machineId);
    auto app = parseId128(appId);
    if (!key || !app) return std::nullopt;
    hmac_sha256_ctx ctx;
    hmac_sha256_set_key(&ctx, key->size(), key->data());
    hmac_sha256_update(&ctx, app->size(), app->data());
    unsigned char mac[SHA256_DIGEST_SIZE];
    hmac_sha256_digest(&ctx, sizeof mac, mac);
    // The keyed state holds the machine id too.
    explicit_bzero(&ctx, sizeof ctx);
    explicit_bzero(key->data(), key->size());
    // Version 4, variant 1, as systemd marks its derived ids.
    mac[6] = static_cast<unsigned char>((mac[6] & 0x0f) | 0x40);
    mac[8] = static_cast<unsigned char>((mac[8] & 0x3f) | 0x80);
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (int i = 0; i < 16; ++i) {
        out += hex[mac[i] >> 4];
        out += hex[mac[i] & 0x0f];
    }
    explicit_bzero(mac, sizeof mac);
    return out;
}

std::optional<std::string> deviceIdentifierFromMachineId(std::string_view machineId) {
    return appSpecificId(machineId, kAppId);
}

SystemInfo readSystemInfo(const Settings& settings, const SystemInfoSources& sources) {
    SystemInfo info;
    struct utsname uts {};
    if (::uname(&uts) == 0) {
        info.platformName = uts.sysname;
        info.architecture = uts.machine;
    }
    if (auto product = readSmallFile(sources.productNamePath)) info.model = trim(*product);
    if (info.model.empty()) info.model = "PC";

    if (auto machineId = readSmallFile(sources.machineIdPath)) {
        info.deviceIdentifier = deviceIdentifierFromMachineId(*machineId);
        explicit_bzero(machineId->data(), machineId->size());
    }
#ifdef __EMSCRIPTEN__
    // A browser has no machine id: 128 random bits, which the game keeps as its
    // device id from the first start on (a guessable one would let anyone post
    // as this player).
    if (!info.deviceIdentifier) {
        std::array<unsigned char, 16> bytes{};
        hf_crypto_random(bytes.data(), static_cast<int>(bytes.size()));
        info.deviceIdentifier = hexOf(bytes);
    }
#endif

    if (settings.platformName) info.platformName = *settings.platformName;
    if (settings.deviceModel) info.model = *settings.deviceModel;
    if (settings.displayWidthInches) info.displayWidthInches = settings.displayWidthInches;
    if (settings.displayHeightInches) info.displayHeightInches = settings.displayHeightInches;
    return info;
}

} // namespace engine
