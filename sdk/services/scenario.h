#pragma once
// How the outside services answer on this machine: a scenario, read from the JSON file that
// `vantrok-host --services FILE` names (docs/formats.md, "The services scenario"). Lists of
// outcomes are used one per request, in order, and their last entry keeps answering once the
// list is used up. Without a file every service answers as a working one would.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/status.h"
#include "sdk/android/device_facts.h"
#include "sdk/push/push_types.h"

namespace sdk {

struct FacebookLogin {
    enum class Result {
        Success,   // logged in: the raw result carries "user_id" and the access token
        Cancelled, // the player cancelled
        Error,     // refused, with `error`
        Raw,       // the raw result is `raw`, as it is (no token is granted)
    };
    Result result = Result::Success;
    std::string userId = "100000000000001";
    std::string accessToken = "local-facebook-access-token";
    std::string error = "Login refused";
    std::string raw;
};

struct FacebookScenario {
    int initFrames = 1;   // frames until an initialization completes
    int resultFrames = 1; // frames until a login or Graph result arrives
    std::vector<FacebookLogin> logins{FacebookLogin{}};
    // The Graph API's answer to every request: a result object, or a failure with this error.
    nlohmann::json graphResult = {{"data", nlohmann::json::array()}};
    std::string graphError;
};

// Something the messaging client delivers once `at` seconds of game time (unscaled, since the
// services were installed) have passed and a handler of its kind is registered.
struct PushEvent {
    double at = 0;
    std::optional<std::string> token;
    std::optional<PushMessage> message;
};

struct PushScenario {
    DependencyStatus dependencies = DependencyStatus::Available;
    // Delivered once a token handler is registered; empty for none.
    std::string token = "local-registration-token";
    std::vector<PushEvent> events; // in time order
};

struct PlayGamesSignIn {
    bool success = true;
    std::string userName = "Local Player";
    std::string userId = "g00000000000000000001";
    std::string error = "Authentication failed"; // the result text of a failed sign-in
};

struct PlayGamesScenario {
    int resultFrames = 1;
    std::vector<PlayGamesSignIn> signIns{PlayGamesSignIn{}};
    std::vector<bool> achievements{true};
    std::vector<bool> scores{true};
};

struct ServicesScenario {
    FacebookScenario facebook;
    PushScenario push;
    PlayGamesScenario playGames;
    DeviceFacts device;

    // Fails on a text that is no JSON object, a key the format does not have, a value of the
    // wrong kind; Load's reasons name the file ("Failed to read '<file>': field
    // 'push.token' is a number, expected a string.").
    static engine::Result<ServicesScenario> Parse(std::string_view json);
    static engine::Result<ServicesScenario> Load(const std::string& path);
};

// The entry of `list` for the request numbered `index` (from 0): the last entry once the list is
// used up. The list must not be empty.
template <class T>
T OutcomeAt(const std::vector<T>& list, size_t index) {
    return list[index < list.size() ? index : list.size() - 1];
}

} // namespace sdk
