#pragma once
// The Facebook client, as a local stand-in. Initialization completes, and login and Graph
// results arrive, on a later frame (sdk/services/local_services.h); what they bring comes from
// the scenario's "facebook" part. A successful login grants an access token, which the client
// holds with the user id until a logout. App events and purchases are only recorded. Main thread.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sdk {

struct FacebookAccessToken {
    std::string tokenString;
    std::string userId;
    std::vector<std::string> permissions;
};

// A login's or a Graph request's outcome, as the client hands it over.
struct FacebookResult {
    std::string error; // empty unless it failed
    bool cancelled = false;
    std::string rawResult; // the answer's text, as it came
    // Graph results: the answer as an object; null otherwise.
    nlohmann::json resultDictionary;
    // Logins: the token granted, when one was.
    std::optional<FacebookAccessToken> accessToken;
};

// Parameters of app events and purchases: text or number values by name, in the order given.
using FacebookParameters = std::vector<std::pair<std::string, nlohmann::ordered_json>>;

class FacebookClient {
public:
    using Callback = std::function<void()>;
    using ResultCallback = std::function<void(const FacebookResult& result)>;

    static bool IsInitialized();
    // Starts the initialization; onInitComplete runs once it completes. onHideUnity would run
    // when the client's own screens cover the game's (never, here).
    static void Init(Callback onInitComplete, std::function<void(bool shown)> onHideUnity);
    static void ActivateApp();

    static void LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                         ResultCallback callback);
    static void LogOut();
    static bool IsLoggedIn();
    // The token of the last successful login; nullopt while logged out.
    static std::optional<FacebookAccessToken> CurrentAccessToken();

    // A Graph API request ("/me/friends?limit=20", method "GET").
    static void API(const std::string& query, const std::string& method, ResultCallback callback);

    static void LogAppEvent(const std::string& logEvent, std::optional<float> valueToSum,
                            const FacebookParameters& parameters);
    static void LogPurchase(float logPurchase, const std::string& currency,
                            const FacebookParameters& parameters);

private:
    friend class LocalServices;
    // Back to a client that was never initialized, for a new installation.
    static void Reset();
};

} // namespace sdk
