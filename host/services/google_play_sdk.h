#pragma once
// Google Play Games for scripts (the static class GooglePlaySDK): sign-in of the player,
// achievement progress, leaderboard scores and the client's two screens, over the Play Games
// client (sdk/playgames/play_games_client.h). Results come back on a later frame through the
// script functions passed in; an absent one is skipped.

#include <cstdint>
#include <string>

#include "script/lua_ref.h"

namespace host {

class GooglePlaySDK {
public:
    // Configures and activates the client, then calls initEnd at once.
    static void Init(const script::LuaFunction& initEnd);
    // sucessCallBack(userName, userId) or failCallBack("google login fail").
    static void Authenticate(script::LuaFunction sucessCallBack, script::LuaFunction failCallBack);
    static void IncrementAchievement(const std::string& achieveName, int32_t addPoint,
                                     script::LuaFunction sucessCallBack,
                                     script::LuaFunction failCallBack);
    static void ReportScore(const std::string& scoreName, int32_t score,
                            script::LuaFunction sucessCallBack, script::LuaFunction failCallBack);
    static void ShowAchievementUI();
    static void ShowLeaderboardUI();
    static void ShowLeaderboardUI(const std::string& name);
    static bool Authenticated();

    static constexpr const char* kLoginFailed = "google login fail";
};

} // namespace host
