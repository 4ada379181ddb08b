#include "server/ConfigFile.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

namespace hf::server {

namespace {

struct Key {
    const char* name;
    const char* option;
    nlohmann::json::value_t type;
};

constexpr Key kKeys[] = {
    {"bind", "--bind", nlohmann::json::value_t::string},
    {"port", "--port", nlohmann::json::value_t::number_unsigned},
    {"db", "--db", nlohmann::json::value_t::string},
    {"store", "--store", nlohmann::json::value_t::string},
    {"redisPasswordFile", "--redis-password-file", nlohmann::json::value_t::string},
    {"appIds", "--app-id", nlohmann::json::value_t::array},
    {"pseudonymKeyFile", "--pseudonym-key-file", nlohmann::json::value_t::string},
    {"promoFile", "--promo-file", nlohmann::json::value_t::string},
    {"promoDir", "--promo-dir", nlohmann::json::value_t::string},
    {"web", "--web", nlohmann::json::value_t::string},
    {"threads", "--threads", nlohmann::json::value_t::number_unsigned},
    {"maxConnections", "--max-connections", nlohmann::json::value_t::number_unsigned},
    {"maxPerAddress", "--max-per-address", nlohmann::json::value_t::number_unsigned},
    {"requestDeadline", "--request-deadline", nlohmann::json::value_t::number_unsigned},
    {"idleTimeout", "--idle-timeout", nlohmann::json::value_t::number_unsigned},
    {"postRate", "--post-rate", nlohmann::json::value_t::number_unsigned},
    {"requireVerified", "--require-verified", nlohmann::json::value_t::boolean},
    {"replayQueue", "--replay-queue", nlohmann::json::value_t::number_unsigned},
    {"replayCpuMs", "--replay-cpu-ms", nlohmann::json::value_t::number_unsigned},
};

ConfigArguments failure(const std::filesystem::path& file, const std::string& why) {
    return ConfigArguments{{}, file.string() + ": " + why};
}

}  // namespace

ConfigArguments readConfigFile(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        return failure(file, "cannot read: " + ec.message());
    }
    if (size > kMaxConfigBytes) {
        return failure(file, "larger than " + std::to_string(kMaxConfigBytes) + " bytes");
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) {
        return failure(file, "cannot read");
    }
    // The file's own order, so that an error names the first bad key. A key
    // given twice would silently lose one value: it is refused instead.
    std::set<std::string> keys;
    std::string repeated;
    auto json = nlohmann::ordered_json::parse(
        text.str(),
        [&](int depth, nlohmann::ordered_json::parse_event_t event, nlohmann::ordered_json& parsed) {
            if (depth == 1 && event == nlohmann::ordered_json::parse_event_t::key && parsed.is_string() &&
                !keys.insert(parsed.get<std::string>()).second && repeated.empty()) {
                repeated = parsed.get<std::string>();
            }
            return true;
        },
        false);
    if (json.is_discarded()) {
        return failure(file, "not valid JSON");
    }
    if (!repeated.empty()) {
        return failure(file, "\"" + repeated.substr(0, 64) + "\" given twice");
    }
    if (!json.is_object()) {
        return failure(file, "must hold one JSON object");
    }
    ConfigArguments out;
    for (const auto& [name, value] : json.items()) {
        const Key* key = nullptr;
        for (const auto& k : kKeys) {
            if (name == k.name) key = &k;
        }
        if (key == nullptr) {
            return failure(file, "unknown setting \"" + name.substr(0, 64) + "\"");
        }
        const bool typeOk = key->type == nlohmann::json::value_t::number_unsigned ? value.is_number_unsigned()
                                                                                   : value.type() == key->type;
        if (!typeOk) {
            const char* wanted = key->type == nlohmann::json::value_t::string  ? "a text"
                                 : key->type == nlohmann::json::value_t::array ? "a list of texts"
                                 : key->type == nlohmann::json::value_t::boolean ? "true or false"
                                                                               : "a whole number";
            return failure(file, "\"" + name + "\" must be " + wanted);
        }
        if (value.is_array()) {
            for (const auto& item : value) {
                if (!item.is_string()) {
                    return failure(file, "\"" + name + "\" must be a list of texts");
                }
                out.arguments.push_back(std::string(key->option) + "=" + item.get<std::string>());
            }
        } else if (value.is_boolean()) {
            // A switch: given when true.
            if (value.get<bool>()) out.arguments.push_back(key->option);
        } else if (value.is_string()) {
            out.arguments.push_back(std::string(key->option) + "=" + value.get<std::string>());
        } else {
            out.arguments.push_back(std::string(key->option) + "=" + std::to_string(value.get<std::uint64_t>()));
        }
    }
    return out;
}

}  // namespace hf::server
