#pragma once
// The Facebook bridge. Scripts call the static class Cstolua.FBController; it keeps one
// MyFacebookSDK, which wraps the Facebook client (sdk/facebook/facebook_client.h). Every script
// call first has the client initialized and then does its action, and every one logs one app
// activation with Facebook.
//
// Actions asked for while the client is still initializing wait for it, in the order asked, and
// each runs (after its activation) once the initialization completes; none replaces another.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "script/lua_ref.h"

namespace sdk {
struct FacebookResult;
}

namespace host {

class MyFacebookSDK {
public:
    using InitSucceDelegate = std::function<void()>;
    using LoginDelegate = std::function<void(const std::string& id)>;

    // A page of friends, read from the Graph API's answer by key name; what the answer lacks
    // keeps these defaults.
    struct FBPictureData {
        int32_t height = 0;
        bool is_silhouette = false;
        std::string url;
        int32_t width = 0;
    };
    struct FBPicture {
        FBPictureData data;
    };
    struct FBFriend {
        std::string id;
        std::string name;
        FBPicture picture;
    };
    struct FBPagingCursors {
        std::string before;
        std::string after;
    };
    struct FBPaging {
        FBPagingCursors cursors;
        std::string previous;
        std::string next;
    };
    struct FBFriendsCallBack {
        std::vector<FBFriend> data;
        FBPaging paging;
    };
    using fbFriendDelegate = std::function<void(const FBFriendsCallBack& id)>;

    // The actions waiting for the initialization, oldest first.
    std::vector<InitSucceDelegate> initCallBacks;
    // Each replaced by the next request of its kind.
    LoginDelegate loginCallBack;
    fbFriendDelegate fbFriendCallBack;

    // Runs cb once the client is initialized: at once when it is, else when it completes.
    void init(InitSucceDelegate cb);
    // Logs in with the read permissions "public_profile" and "email"; the user id goes to cb.
    void login(LoginDelegate cb);
    void logout();
    bool isLoggedIn();
    void LogAppEvent(const std::string& logEventName, float valueToSum);
    // One parameter: "product" = productKey.
    void LogPurchase(float logPurchase, const std::string& currency, const std::string& productKey);
    // The first page of at most 20 friends with id, name and picture; the paging links are not
    // followed.
    void loadFriends(fbFriendDelegate cb);
    // Logs each friend of the page.
    static void LoadFriends(const FBFriendsCallBack& cb);

    // A login's outcome: the user id to loginCallBack, unless it failed, was cancelled or names
    // no user (logged as an error: the login fails).
    void HandleResult(const sdk::FacebookResult* result);
    // The Graph answer as a friends page.
    static FBFriendsCallBack ReadFriends(const std::string& json);

private:
    void InitComplete();
    bool m_initializing = false;
};

// Script-facing: Cstolua.FBController.
class FBController {
public:
    // Created on the first call and kept for the process.
    static inline std::unique_ptr<MyFacebookSDK> fbSDK;

    // Logs in with read permissions, then calls func (when set) with the Facebook user id.
    static void login(script::LuaFunction func);
    // An app event with valueToSum as its value to sum and no parameters.
    static void logAppEvent(const std::string& logEventName, float valueToSum);
    static void LogPurchase(float logPurchase, const std::string& currency,
                            const std::string& productKey);

    static MyFacebookSDK& SDK();
    // Forgets the SDK, as a new process would start; for tests, once no client result is
    // pending (the local services are gone).
    static void ResetForTests() { fbSDK.reset(); }
};

} // namespace host
