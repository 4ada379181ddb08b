#pragma once
// The advertising stand-in: takes the place of the rewarded-video and interstitial
// services. A rewarded video is a full-screen overlay of our own ("Sponsored
// video", a 5 s countdown, a close button): closing it early is a view that was
// not complete, letting it run out a complete one. For tests the answer can be
// fixed (complete / abort at once, or none: never shows, reports nothing).
#include <functional>
#include <string>

namespace engine::ads {

struct AdEvent {
    enum class Type { cached, adStart, adEnd, adView } type = Type::cached;
    bool isCompletedView = false;
    bool isError = false;
    std::string provider;
};
using AdListener = std::function<void(const AdEvent&)>;

enum class Answer { interactive, complete, abort, none };
void setAnswer(Answer answer);
Answer answer();

// Rewarded video. init reports "cached" on the next frame (unless the answer is none).
void init(const std::string& provider, const std::string& appId, AdListener listener);
bool isInitialised();
// Shows a full-screen video; events follow through the listener given to init.
void show(bool backButtonDisabled = true);
// Whether the stand-in's video overlay is on screen.
bool isShowing();
inline constexpr double kVideoMs = 5000;

// Interstitial service: everything is logged on the console, never the signature.
void interstitialInit(const std::string& appId, const std::string& signature, AdListener listener);
void interstitialStartSession(const std::string& appId, const std::string& signature);
void interstitialCache(const std::string& location = "Default");
int interstitialSessionCount();

// What the wrappers asked of the stand-in so far (tests).
struct Requests {
    int videoInits = 0;
    std::string videoProvider, videoAppId; // of the latest init
    int shows = 0;
    bool backButtonDisabled = false;                      // of the latest show
    std::string interstitialAppId, interstitialSignature; // of the latest init
    int interstitialCaches = 0;
};
const Requests& requests();

void reset();

} // namespace engine::ads
