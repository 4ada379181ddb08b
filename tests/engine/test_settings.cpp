// Settings file and command-line overrides.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/Settings.h"

namespace {

std::string message(const engine::SettingsResult& r) { return r.error ? r.error->message : std::string(); }

TEST(Settings, DefaultsPointAtALocalServer) {
    engine::Settings s;
    EXPECT_EQ(s.leaderboardUrl, "http://127.0.0.1:8787");
    EXPECT_EQ(s.promoUrl, "http://127.0.0.1:8787");
    EXPECT_EQ(s.windowScale, 0);
    EXPECT_TRUE(s.adsInterstitialSignatureGoogle.empty());
    EXPECT_FALSE(s.platformName.has_value());
    EXPECT_FALSE(s.displayWidthInches.has_value());
}

TEST(Settings, ReadsEveryKey) {
    auto r = engine::parseSettings(R"({
        "leaderboardUrl": "https://scores.example.org:8443/hf",
        "promoUrl": "http://promo.example.org",
        "adsVideoAppIdGoogle": "vg", "adsVideoAppIdApple": "va",
        "adsInterstitialAppIdGoogle": "ig", "adsInterstitialSignatureGoogle": "sg",
        "adsInterstitialAppIdApple": "ia", "adsInterstitialSignatureApple": "sa",
        "windowScale": 2, "platformName": "Android", "deviceModel": "KFTHWI",
        "displayWidthInches": 4.2, "displayHeightInches": 5.6
    })");
    ASSERT_TRUE(r.ok()) << message(r);
    EXPECT_TRUE(r.warnings.empty());
    const auto& s = r.settings;
    EXPECT_EQ(s.leaderboardUrl, "https://scores.example.org:8443/hf");
    EXPECT_EQ(s.promoUrl, "http://promo.example.org");
    EXPECT_EQ(s.adsVideoAppIdGoogle, "vg");
    EXPECT_EQ(s.adsVideoAppIdApple, "va");
    EXPECT_EQ(s.adsInterstitialAppIdGoogle, "ig");
    EXPECT_EQ(s.adsInterstitialSignatureGoogle, "sg");
    EXPECT_EQ(s.adsInterstitialAppIdApple, "ia");
    EXPECT_EQ(s.adsInterstitialSignatureApple, "sa");
    EXPECT_EQ(s.windowScale, 2);
    EXPECT_EQ(s.platformName, "Android");
    EXPECT_EQ(s.deviceModel, "KFTHWI");
    EXPECT_EQ(s.displayWidthInches, 4.2);
    EXPECT_EQ(s.displayHeightInches, 5.6);
}

TEST(Settings, UnknownKeyIsReportedAndIgnored) {
    testing::internal::CaptureStderr();
    auto r = engine::parseSettings(R"({"promoUrl": "http://p.example", "leaderbordUrl": "http://typo"})");
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok()) << message(r);
    EXPECT_EQ(r.settings.promoUrl, "http://p.example");
    EXPECT_EQ(r.settings.leaderboardUrl, "http://127.0.0.1:8787");
    EXPECT_NE(err.find("settings: unknown key 'leaderbordUrl' ignored"), std::string::npos) << err;
    ASSERT_EQ(r.warnings.size(), 1u);
}

TEST(Settings, BadValuesAreErrorsNamingTheKey) {
    struct Case {
        const char* json;
        const char* key; // expected in the message
    };
    const Case cases[] = {
        {R"({"leaderboardUrl": 8787})", "leaderboardUrl"},
        {R"({"leaderboardUrl": "ftp://scores.example"})", "leaderboardUrl"},
        {R"({"promoUrl": "file:///etc/passwd"})", "promoUrl"},
        {R"({"promoUrl": "127.0.0.1:8787"})", "promoUrl"},
        {R"({"promoUrl": "http://"})", "promoUrl"},
        {R"({"promoUrl": "http://:8787"})", "promoUrl"},
        {R"({"promoUrl": "http://user:secret@host"})", "promoUrl"},
        {R"({"promoUrl": "http://host/a?b=1"})", "promoUrl"},
        {R"({"promoUrl": "http://ho st"})", "promoUrl"},
        {R"({"adsVideoAppIdApple": null})", "adsVideoAppIdApple"},
        {R"({"windowScale": -1})", "windowScale"},
        {R"({"windowScale": 1.5})", "windowScale"},
        {R"({"windowScale": 17})", "windowScale"},
        {R"({"windowScale": "2"})", "windowScale"},
        {R"({"renderer": "opengl"})", "renderer"},
        {R"({"renderer": 1})", "renderer"},
        {R"({"platformName": 3})", "platformName"},
        {R"({"displayWidthInches": 0})", "displayWidthInches"},
        {R"({"displayHeightInches": "5"})", "displayHeightInches"},
    };
    for (const auto& c : cases) {
        auto r = engine::parseSettings(c.json);
        ASSERT_FALSE(r.ok()) << c.json << ": accepted";
        EXPECT_EQ(r.error->kind, engine::SettingsError::Kind::badValue) << c.json;
        EXPECT_EQ(r.error->key, c.key) << c.json;
        EXPECT_NE(r.error->message.find(c.key), std::string::npos) << c.json << ": error was '" << message(r) << "'";
    }
}

TEST(Settings, SecretsNeverAppearInErrors) {
    auto r = engine::parseSettings(R"({"adsInterstitialSignatureGoogle": ["s3cr3t-value"]})");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(message(r).find("s3cr3t"), std::string::npos) << message(r);
}

TEST(Settings, FilesThatAreNotASettingsObjectAreErrors) {
    using Kind = engine::SettingsError::Kind;
    const std::pair<const char*, Kind> cases[] = {
        {"", Kind::notJson},          {"{", Kind::notJson},
        {"[1,2]", Kind::notAnObject}, {"\"http://x\"", Kind::notAnObject},
        {"null", Kind::notAnObject},
    };
    for (const auto& [text, kind] : cases) {
        auto r = engine::parseSettings(text, "test.json");
        ASSERT_FALSE(r.ok()) << "'" << text << "' accepted";
        EXPECT_EQ(r.error->kind, kind) << "'" << text << "'";
        EXPECT_NE(message(r).find("test.json"), std::string::npos) << message(r);
    }
}

TEST(Settings, AddressesLoseTrailingSlashes) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"http://h.example/", "http://h.example"},
        {"https://h.example:8443//", "https://h.example:8443"},
        {"HTTPS://h.example/api/", "HTTPS://h.example/api"},
        {"http://[::1]:8787", "http://[::1]:8787"},
    };
    for (const auto& c : cases) {
        auto r = engine::parseSettings(std::string(R"({"leaderboardUrl": ")") + c.in + "\"}");
        ASSERT_TRUE(r.ok()) << c.in << ": " << message(r);
        EXPECT_EQ(r.settings.leaderboardUrl, c.out) << "input " << c.in;
    }
}

TEST(Settings, NullClearsAnOptionalOverride) {
    auto r = engine::parseSettings(R"({"deviceModel": null, "displayWidthInches": null})");
    ASSERT_TRUE(r.ok()) << message(r);
    EXPECT_FALSE(r.settings.deviceModel.has_value());
    EXPECT_FALSE(r.settings.displayWidthInches.has_value());
}

TEST(Settings, LoadsFromAFile) {
    const auto path = std::filesystem::temp_directory_path() / ("hf-settings-" + std::to_string(::getpid()) + ".json");
    std::ofstream(path) << R"({"promoUrl": "https://promo.example", "windowScale": 3})";
    auto r = engine::loadSettings(path.string());
    std::filesystem::remove(path);
    ASSERT_TRUE(r.ok()) << message(r);
    EXPECT_EQ(r.settings.promoUrl, "https://promo.example");
    EXPECT_EQ(r.settings.windowScale, 3);

    auto missing = engine::loadSettings(path.string());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error->kind, engine::SettingsError::Kind::unreadable);
    EXPECT_NE(message(missing).find(path.string()), std::string::npos) << message(missing);
}

// A FIFO or a folder named as the settings file is unreadable, and opening it
// does not wait for a writer.
TEST(Settings, OnlyARegularFileIsReadAndOpeningNeverWaits) {
    const auto base = std::filesystem::temp_directory_path() / ("hf-settings-odd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(base);
    ASSERT_EQ(::mkfifo((base / "fifo.json").c_str(), 0600), 0);
    std::filesystem::create_directory(base / "folder.json");
    for (const char* name : {"fifo.json", "folder.json"}) {
        const std::string path = (base / name).string();
        auto loaded = std::async(std::launch::async, [path] { return engine::loadSettings(path); });
        // A safety limit, not a measured time: before, the FIFO waited forever.
        const bool returned = loaded.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!returned) {
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        auto r = loaded.get();
        EXPECT_TRUE(returned) << name << ": opening waited";
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error->kind, engine::SettingsError::Kind::unreadable) << name;
    }
    std::filesystem::remove_all(base);
}

TEST(SettingsOverride, AppliesCommandLineText) {
    struct Case {
        const char* key;
        const char* value;
        bool ok;
    };
    const Case cases[] = {
        {"leaderboard-url", "http://10.0.0.1:9000/", true},
        {"leaderboardUrl", "gopher://x", false},
        {"promo-url", "https://p.example", true},
        {"window-scale", "4", true},
        {"window-scale", "4x", false},
        {"window-scale", "", false},
        {"renderer", "software", true},
        {"renderer", "accelerated", true},
        {"renderer", "auto", true},
        {"renderer", "gpu", false},
        {"display-width-inches", "4.5", true},
        {"display-width-inches", "wide", false},
        {"display-width-inches", "nan", false},
        {"platform-name", "iPhone OS", true},
        {"device-model", "iPad", true},
        {"ads-video-app-id-google", "abc", true},
        {"no-such-setting", "1", false},
    };
    for (const auto& c : cases) {
        engine::Settings s;
        auto err = engine::applyOverride(s, c.key, c.value);
        EXPECT_EQ(!err, c.ok) << c.key << "=" << c.value << ": error '" << (err ? err->message : "") << "'";
        if (err) {
            const bool known = std::string(c.key) != "no-such-setting";
            EXPECT_EQ(err->kind,
                      known ? engine::SettingsError::Kind::badValue : engine::SettingsError::Kind::unknownKey)
                << c.key;
        }
    }

    engine::Settings s;
    EXPECT_FALSE(engine::applyOverride(s, "leaderboard-url", "http://10.0.0.1:9000/"));
    EXPECT_EQ(s.leaderboardUrl, "http://10.0.0.1:9000");
    EXPECT_FALSE(engine::applyOverride(s, "windowScale", "4"));
    EXPECT_EQ(s.windowScale, 4);
    EXPECT_FALSE(engine::applyOverride(s, "display-width-inches", "4.5"));
    EXPECT_EQ(s.displayWidthInches, 4.5);
    EXPECT_FALSE(engine::applyOverride(s, "platform-name", "iPhone OS"));
    EXPECT_EQ(s.platformName, "iPhone OS");
    EXPECT_EQ(s.renderer, "auto");
    EXPECT_FALSE(engine::applyOverride(s, "renderer", "software"));
    EXPECT_EQ(s.renderer, "software");

    // A failed override leaves the setting as it was.
    EXPECT_TRUE(engine::applyOverride(s, "window-scale", "99"));
    EXPECT_EQ(s.windowScale, 4);

    // Empty text clears an optional override.
    EXPECT_FALSE(engine::applyOverride(s, "platform-name", ""));
    EXPECT_FALSE(s.platformName.has_value());
    EXPECT_FALSE(engine::applyOverride(s, "display-width-inches", ""));
    EXPECT_FALSE(s.displayWidthInches.has_value());
}

} // namespace
