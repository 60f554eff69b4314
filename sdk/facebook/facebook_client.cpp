/*
 * Plays the client from a scenario: each request is logged at once, its outcome is picked at the
 * time of the call, and the answer is posted to arrive a scenario-given number of frames later.
 * The initialized flag and the login token change only when that answer is delivered, before the
 * caller's callback runs. All of this shares one state object without a lock.
 */
#include "sdk/facebook/facebook_client.h"

#include "sdk/services/local_services.h"

namespace sdk {
namespace {

// logins counts the login attempts since the start or the last Reset and serves as the index of
// the next scripted outcome.
struct State {
    bool initialized = false;
    size_t logins = 0;
    std::optional<FacebookAccessToken> token;
};

State& Shared() {
    static State state;
    return state;
}

EventArgs ParameterArgs(const FacebookParameters& parameters) {
    EventArgs args = EventArgs::object();
    for (const auto& [name, value] : parameters) {
        args[name] = value;
    }
    return args;
}

// The access token and result dictionary have no field of their own here; a successful login or
// graph answer carries them inside rawResult.
EventArgs ResultArgs(const FacebookResult& result) {
    EventArgs args = EventArgs::object();
    args["error"] = result.error;
    args["cancelled"] = result.cancelled;
    args["rawResult"] = result.rawResult;
    return args;
}

// Success grants exactly the permissions asked for, so a request for "email" yields a token
// listing "email". The Raw kind fills in nothing but the raw text: no token, no error and no
// cancelled flag, which leaves the caller to cope with the text alone.
FacebookResult LoginResult(const FacebookLogin& login,
                           const std::vector<std::string>& permissions) {
    FacebookResult result;
    switch (login.result) {
    case FacebookLogin::Result::Success: {
        FacebookAccessToken token{login.accessToken, login.userId, permissions};
        // Built while token still holds its strings, as it is moved into the result below; the
        // ordered type keeps the keys in this order.
        nlohmann::ordered_json raw = {{"user_id", token.userId},
                                      {"access_token", token.tokenString},
                                      {"granted_permissions", permissions}};
        result.rawResult = raw.dump();
        result.accessToken = std::move(token);
        break;
    }
    case FacebookLogin::Result::Cancelled:
        result.cancelled = true;
        result.rawResult = R"({"cancelled":true})";
        break;
    case FacebookLogin::Result::Error:
        result.error = login.error;
        break;
    case FacebookLogin::Result::Raw:
        result.rawResult = login.raw;
        break;
    }
    return result;
}

} // namespace

// Answers already posted are not withdrawn, so a login delivered after this sets its token in the
// fresh state.
void FacebookClient::Reset() {
    Shared() = State{};
}

bool FacebookClient::IsInitialized() {
    return Shared().initialized;
}

void FacebookClient::Init(Callback onInitComplete, std::function<void(bool)> onHideUnity) {
    local::RecordCall(service::kFacebook, "Init");
    (void)onHideUnity;
    // IsInitialized stays false until this runs, and is already true when onInitComplete is
    // called.
    local::Post(service::kFacebook, local::Scenario().facebook.initFrames,
                [onInitComplete = std::move(onInitComplete)] {
                    Shared().initialized = true;
                    local::RecordCallback(service::kFacebook, "InitComplete");
                    if (onInitComplete) {
                        onInitComplete();
                    }
                });
}

void FacebookClient::ActivateApp() {
    local::RecordCall(service::kFacebook, "ActivateApp");
}

void FacebookClient::LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                              ResultCallback callback) {
    local::RecordCall(service::kFacebook, "LogInWithReadPermissions",
                      {{"permissions", permissions}});
    const FacebookScenario& scenario = local::Scenario().facebook;
    // The count rises with each attempt, failed or cancelled ones included: the first login takes
    // index 0, the next index 1. As the outcome is fixed here, overlapping logins get theirs in
    // call order.
    FacebookResult result = LoginResult(OutcomeAt(scenario.logins, Shared().logins++), permissions);
    local::Post(service::kFacebook, scenario.resultFrames,
                [result = std::move(result), callback = std::move(callback)] {
                    // Stored before the callback, so that it can already ask for the current
                    // token. A failed or cancelled login leaves an earlier token in place.
                    if (result.accessToken) {
                        Shared().token = result.accessToken;
                    }
                    local::RecordCallback(service::kFacebook, "LoginResult", ResultArgs(result));
                    if (callback) {
                        callback(result);
                    }
                });
}

// Takes effect at once, unlike a login; one still waiting for delivery will set its token
// afterwards.
void FacebookClient::LogOut() {
    local::RecordCall(service::kFacebook, "LogOut");
    Shared().token.reset();
}

bool FacebookClient::IsLoggedIn() {
    return Shared().token.has_value();
}

std::optional<FacebookAccessToken> FacebookClient::CurrentAccessToken() {
    return Shared().token;
}

void FacebookClient::API(const std::string& query, const std::string& method,
                         ResultCallback callback) {
    local::RecordCall(service::kFacebook, "API", {{"query", query}, {"method", method}});
    const FacebookScenario& scenario = local::Scenario().facebook;
    FacebookResult result;
    // A non-empty graphError wins over graphResult. Neither the query nor the login state affects
    // the answer.
    if (!scenario.graphError.empty()) {
        result.error = scenario.graphError;
    } else {
        result.resultDictionary = scenario.graphResult;
        result.rawResult = scenario.graphResult.dump();
    }
    local::Post(service::kFacebook, scenario.resultFrames,
                [result = std::move(result), callback = std::move(callback)] {
                    local::RecordCallback(service::kFacebook, "GraphResult", ResultArgs(result));
                    if (callback) {
                        callback(result);
                    }
                });
}

void FacebookClient::LogAppEvent(const std::string& logEvent, std::optional<float> valueToSum,
                                 const FacebookParameters& parameters) {
    EventArgs args = {{"logEvent", logEvent}};
    // A missing value is logged as null, which keeps it apart from a sum of 0.
    args["valueToSum"] = valueToSum ? EventArgs(local::ShortestValue(*valueToSum)) : EventArgs();
    args["parameters"] = ParameterArgs(parameters);
    local::RecordCall(service::kFacebook, "LogAppEvent", std::move(args));
}

void FacebookClient::LogPurchase(float logPurchase, const std::string& currency,
                                 const FacebookParameters& parameters) {
    EventArgs args = {{"logPurchase", local::ShortestValue(logPurchase)}, {"currency", currency}};
    // Nested under its own key, so a parameter named "currency" cannot overwrite the purchase's
    // currency.
    args["parameters"] = ParameterArgs(parameters);
    local::RecordCall(service::kFacebook, "LogPurchase", std::move(args));
}

} // namespace sdk
