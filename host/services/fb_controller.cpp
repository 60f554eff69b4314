/*
 * Connects scripts to the Facebook client, whose answers arrive through callbacks. FBController
 * holds one MyFacebookSDK and passes each script request through init, so the request runs at once
 * when the client is ready and otherwise waits in a queue until InitComplete. Login and friend
 * results are parsed leniently from JSON, and both go to the callback stored last. The client's
 * callbacks capture the MyFacebookSDK object, so it has to outlive pending requests.
 */
#include "host/services/fb_controller.h"

#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "host/services/script_callback.h"
#include "sdk/facebook/facebook_client.h"

namespace host {
namespace {

using nlohmann::json;

// Asks for one page of up to 20 friends; further pages are not fetched here, but their links and
// cursors are passed on in the result.
constexpr const char* kFriendsQuery = "/me/friends?limit=20&fields=id,name,picture";

// A key's value when it has the field's kind; the default otherwise.
void Read(const json& object, const char* key, std::string& out) {
    if (auto found = object.find(key); found != object.end() && found->is_string()) {
        out = found->get<std::string>();
    }
}
// A number written as 50.0 is a float in JSON terms and leaves the default in place.
void Read(const json& object, const char* key, int32_t& out) {
    if (auto found = object.find(key); found != object.end() && found->is_number_integer()) {
        out = found->get<int32_t>();
    }
}
void Read(const json& object, const char* key, bool& out) {
    if (auto found = object.find(key); found != object.end() && found->is_boolean()) {
        out = found->get<bool>();
    }
}
// Returns a shared empty object for a missing or differently typed key, so nested lookups can be
// chained without checks. A found object is a reference into the parsed document, which has to
// stay alive while it is used.
const json& Object(const json& object, const char* key) {
    static const json kEmpty = json::object();
    auto found = object.find(key);
    return found != object.end() && found->is_object() ? *found : kEmpty;
}

} // namespace

void MyFacebookSDK::init(InitSucceDelegate cb) {
    if (sdk::FacebookClient::IsInitialized()) {
        sdk::FacebookClient::ActivateApp();
        if (cb) {
            cb();
        }
        return;
    }
    // Empty actions are queued too: each entry also stands for one ActivateApp call.
    initCallBacks.push_back(std::move(cb));
    // The first caller starts the initialization; those arriving before it ends only join the
    // queue.
    if (m_initializing) {
        return;
    }
    // Set before Init, because a client that answers at once runs InitComplete inside the call;
    // set afterwards, the flag would stay true and block later attempts.
    m_initializing = true;
    sdk::FacebookClient::Init([this] { InitComplete(); }, [](bool) {});
}

void MyFacebookSDK::InitComplete() {
    m_initializing = false;
    // Actions asked for by the ones that run now wait for their own turn.
    std::vector<InitSucceDelegate> waiting = std::move(initCallBacks);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before the
    // actions can queue new ones.
    initCallBacks.clear();
    for (InitSucceDelegate& action : waiting) {
        sdk::FacebookClient::ActivateApp();
        if (action) {
            action();
        }
    }
}

void MyFacebookSDK::login(LoginDelegate cb) {
    // There is one slot: a second login replaces the callback of one still pending. It is filled
    // before the request so that an immediate answer finds it.
    loginCallBack = std::move(cb);
    sdk::FacebookClient::LogInWithReadPermissions(
        {"public_profile", "email"},
        [this](const sdk::FacebookResult& result) { HandleResult(&result); });
}

void MyFacebookSDK::logout() {
    sdk::FacebookClient::LogOut();
}

bool MyFacebookSDK::isLoggedIn() {
    return sdk::FacebookClient::IsLoggedIn();
}

// The callback hears of success only; an error or a cancelled login ends here silently. A result
// without raw text still counts as success and passes an empty id.
void MyFacebookSDK::HandleResult(const sdk::FacebookResult* result) {
    if (result == nullptr || !result->error.empty() || result->cancelled) {
        return;
    }
    std::string id;
    if (!result->rawResult.empty()) {
        // With exceptions off, bad JSON gives a discarded value, which is not an object. It then
        // takes the end() branch and is caught by the same test as a missing user_id.
        json raw = json::parse(result->rawResult, nullptr, false);
        auto userId = raw.is_object() ? raw.find("user_id") : raw.end();
        if (userId == raw.end() || !(userId->is_string() || userId->is_number())) {
            engine::Log::Error(
                "Failed to read the Facebook login result: it has no \"user_id\": {}",
                result->rawResult);
            return;
        }
        // A numeric id becomes its digits, 12345 to "12345". dump() would put quotes around a
        // string, so strings are taken directly.
        id = userId->is_string() ? userId->get<std::string>() : userId->dump();
    }
    if (loginCallBack) {
        loginCallBack(id);
    }
}

void MyFacebookSDK::LogAppEvent(const std::string& logEventName, float valueToSum) {
    sdk::FacebookClient::LogAppEvent(logEventName, valueToSum, {});
}

void MyFacebookSDK::LogPurchase(float logPurchase, const std::string& currency,
                                const std::string& productKey) {
    sdk::FacebookClient::LogPurchase(logPurchase, currency, {{"product", productKey}});
}

void MyFacebookSDK::loadFriends(fbFriendDelegate cb) {
    fbFriendCallBack = std::move(cb);
    sdk::FacebookClient::API(kFriendsQuery, "GET", [this](const sdk::FacebookResult& result) {
        if (!result.error.empty() || result.cancelled || result.rawResult.empty()) {
            return;
        }
        // Prefers the dictionary the client has already parsed, written back as text, so that
        // ReadFriends has a single kind of input.
        std::string text =
            result.resultDictionary.is_object() ? result.resultDictionary.dump() : result.rawResult;
        engine::Log::Info("FriendsCallback : {}", text);
        FBFriendsCallBack page = ReadFriends(text);
        if (fbFriendCallBack) {
            fbFriendCallBack(page);
        }
    });
}

// Tolerates partial answers: text that isn't a JSON object gives an empty page, entries that
// aren't objects are skipped, and missing fields keep their defaults.
MyFacebookSDK::FBFriendsCallBack MyFacebookSDK::ReadFriends(const std::string& text) {
    FBFriendsCallBack page;
    json root = json::parse(text, nullptr, false);
    if (!root.is_object()) {
        return page;
    }
    if (auto data = root.find("data"); data != root.end() && data->is_array()) {
        for (const json& entry : *data) {
            if (!entry.is_object()) {
                continue;
            }
            FBFriend& added = page.data.emplace_back();
            Read(entry, "id", added.id);
            Read(entry, "name", added.name);
            // The picture's fields sit one level deeper, as in {"picture": {"data": {"width":
            // 50}}}.
            const json& picture = Object(Object(entry, "picture"), "data");
            Read(picture, "height", added.picture.data.height);
            Read(picture, "is_silhouette", added.picture.data.is_silhouette);
            Read(picture, "url", added.picture.data.url);
            Read(picture, "width", added.picture.data.width);
        }
    }
    const json& paging = Object(root, "paging");
    Read(paging, "previous", page.paging.previous);
    Read(paging, "next", page.paging.next);
    const json& cursors = Object(paging, "cursors");
    Read(cursors, "before", page.paging.cursors.before);
    Read(cursors, "after", page.paging.cursors.after);
    return page;
}

// Only logs the friends of a page already received; the request itself is made by loadFriends,
// which differs in the first letter's case.
void MyFacebookSDK::LoadFriends(const FBFriendsCallBack& cb) {
    for (const FBFriend& friendOf : cb.data) {
        engine::Log::Info("friend id = {} name = {}", friendOf.id, friendOf.name);
    }
}

// Created on first use and then reused, so the queue and the stored callbacks are common to all
// requests.
MyFacebookSDK& FBController::SDK() {
    if (!fbSDK) {
        fbSDK = std::make_unique<MyFacebookSDK>();
    }
    return *fbSDK;
}

// Two waits in a row: the client's initialization, then the user's login. Each step's lambda holds
// its own copy of the script function, which keeps it available until the answer comes.
void FBController::login(script::LuaFunction func) {
    SDK().init([func = std::move(func)] {
        SDK().login([func](const std::string& id) {
            engine::Log::Info("fb_id = {}", id);
            CallScript(func, "the Facebook login callback", id);
        });
    });
}

void FBController::logAppEvent(const std::string& logEventName, float valueToSum) {
    // Captured by value, because the action may run long after this call has returned and the
    // caller's string is gone.
    SDK().init([logEventName, valueToSum] { SDK().LogAppEvent(logEventName, valueToSum); });
}

void FBController::LogPurchase(float logPurchase, const std::string& currency,
                               const std::string& productKey) {
    // The strings are copied for the same reason as in logAppEvent.
    SDK().init([logPurchase, currency, productKey] {
        SDK().LogPurchase(logPurchase, currency, productKey);
    });
}

} // namespace host
