/*
 * Adapts pairs of script functions to the Play Games client's completion callbacks. Each request
 * moves its functions into the callback given to the client, which keeps them alive until the
 * result arrives. Authenticate builds its own callback because it passes arguments to the script,
 * while the achievement and score requests share Outcome. The remaining calls go straight to the
 * client.
 */
#include "host/services/google_play_sdk.h"

#include "engine/log.h"
#include "host/services/script_callback.h"
#include "sdk/playgames/play_games_client.h"

namespace host {
namespace {

// Exactly one of the two functions is chosen, and it gets no arguments: the script learns the
// result from which one runs. The pointer what is stored, not its text, so it must outlive the
// request; string literals do.
sdk::PlayGamesClient::DoneCallback Outcome(const char* what, script::LuaFunction succeeded,
                                           script::LuaFunction failed) {
    return [what, succeeded = std::move(succeeded), failed = std::move(failed)](bool success) {
        CallScript(success ? succeeded : failed, what);
    };
}

} // namespace

void GooglePlaySDK::Init(const script::LuaFunction& initEnd) {
    sdk::PlayGamesConfiguration configuration;
    sdk::PlayGamesClient::SetDebugLogEnabled(true);
    sdk::PlayGamesClient::InitializeInstance(configuration);
    sdk::PlayGamesClient::Activate();
    // Runs before Init returns and tells only that the set-up calls were made; signing in is a
    // separate step, Authenticate.
    CallScript(initEnd, "GooglePlaySDK.Init's callback");
    engine::Log::Info("初始化google 完成");
}

void GooglePlaySDK::Authenticate(script::LuaFunction sucessCallBack,
                                 script::LuaFunction failCallBack) {
    engine::Log::Info("登录googleplay");
    sdk::PlayGamesClient::Authenticate(
        [sucessCallBack = std::move(sucessCallBack),
         failCallBack = std::move(failCallBack)](bool success, const std::string& result) {
            engine::Log::Info("gp log success = {}", success ? "True" : "False");
            engine::Log::Info("gp log result = {}", result);
            if (success) {
                engine::Log::Info("登录成功 {}", sdk::PlayGamesClient::Describe());
                // Name and id are read when the result arrives, not when the request is made, and
                // only after a success.
                CallScript(sucessCallBack, "GooglePlaySDK.Authenticate's success callback",
                           sdk::PlayGamesClient::UserName(), sdk::PlayGamesClient::UserId());
            } else {
                // The script gets this fixed text; the client's own result string goes only to the
                // log above.
                CallScript(failCallBack, "GooglePlaySDK.Authenticate's failure callback",
                           std::string(kLoginFailed));
            }
        });
}

void GooglePlaySDK::IncrementAchievement(const std::string& achieveName, int32_t addPoint,
                                         script::LuaFunction sucessCallBack,
                                         script::LuaFunction failCallBack) {
    sdk::PlayGamesClient::IncrementAchievement(
        achieveName, addPoint,
        Outcome("GooglePlaySDK.IncrementAchievement's callback", std::move(sucessCallBack),
                std::move(failCallBack)));
}

void GooglePlaySDK::ReportScore(const std::string& scoreName, int32_t score,
                                script::LuaFunction sucessCallBack,
                                script::LuaFunction failCallBack) {
    // The client takes the score before the board's name, the reverse of this method's order.
    sdk::PlayGamesClient::ReportScore(score, scoreName,
                                      Outcome("GooglePlaySDK.ReportScore's callback",
                                              std::move(sucessCallBack), std::move(failCallBack)));
}

void GooglePlaySDK::ShowAchievementUI() {
    sdk::PlayGamesClient::ShowAchievementsUI();
}

void GooglePlaySDK::ShowLeaderboardUI() {
    sdk::PlayGamesClient::ShowLeaderboardUI();
}

void GooglePlaySDK::ShowLeaderboardUI(const std::string& name) {
    sdk::PlayGamesClient::ShowLeaderboardUI(name);
}

bool GooglePlaySDK::Authenticated() {
    return sdk::PlayGamesClient::IsAuthenticated();
}

} // namespace host
