/*
 * Turns the settings file into command-line arguments: it checks size and readability, then parses
 * the JSON while watching for repeated keys, then walks the settings and checks each against the
 * option table. The first problem found ends the run with an error. Names and JSON types are all
 * that is checked here; the values travel on as text.
 */
#include "server/ConfigFile.h"

#include "server/Options.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

namespace hf::server {

namespace {

// Leaves the arguments empty, so settings converted before the bad one are dropped; a non-empty
// error marks the failure.
ConfigArguments failure(const std::filesystem::path& file, const std::string& why) {
    return ConfigArguments{{}, file.string() + ": " + why};
}

} // namespace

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
    // A file that has a size but cannot be opened is caught here, before its empty text could be
    // called bad JSON.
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
            // Depth 1 means the keys of the outermost object, so equal keys in deeper objects do
            // not count. insert() gives false for a key already seen, and the first repeat is the
            // one kept for the message.
            if (depth == 1 && event == nlohmann::ordered_json::parse_event_t::key && parsed.is_string() &&
                !keys.insert(parsed.get<std::string>()).second && repeated.empty()) {
                repeated = parsed.get<std::string>();
            }
            // True keeps the element; false would drop it from the parsed result.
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
        const OptionEntry* key = nullptr;
        for (const auto& entry : optionTable()) {
            if (!entry.setting.empty() && name == entry.setting) key = &entry;
        }
        if (key == nullptr) {
            return failure(file, "unknown setting \"" + name.substr(0, 64) + "\"");
        }
        // is_number_unsigned takes 0 and 8080 but not -1, 2.5 or "8080", which the conversion to
        // uint64_t below relies on. The items of a list are checked later, one by one.
        const bool typeOk = key->settingType == SettingType::wholeNumber ? value.is_number_unsigned()
                            : key->settingType == SettingType::textList  ? value.is_array()
                            : key->settingType == SettingType::flag      ? value.is_boolean()
                                                                         : value.is_string();
        if (!typeOk) {
            const char* wanted = key->settingType == SettingType::wholeNumber ? "a whole number"
                                 : key->settingType == SettingType::textList  ? "a list of texts"
                                 : key->settingType == SettingType::flag      ? "true or false"
                                                                              : "a text";
            return failure(file, "\"" + name + "\" must be " + wanted);
        }
        const std::string option(key->name);
        if (value.is_array()) {
            for (const auto& item : value) {
                if (!item.is_string()) {
                    return failure(file, "\"" + name + "\" must be a list of texts");
                }
                // ["a", "b"] gives the option twice, with =a and then =b; an empty list gives no
                // argument.
                out.arguments.push_back(option + "=" + item.get<std::string>());
            }
        } else if (value.is_boolean()) {
            // A switch: given when true.
            if (value.get<bool>()) out.arguments.push_back(option);
        } else if (value.is_string()) {
            out.arguments.push_back(option + "=" + value.get<std::string>());
        } else {
            out.arguments.push_back(option + "=" + std::to_string(value.get<std::uint64_t>()));
        }
    }
    return out;
}

} // namespace hf::server
