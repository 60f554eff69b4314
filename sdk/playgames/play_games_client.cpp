/*
 * Answers sign-in, achievement and score requests from the scenario and records them in the Play
 * Games event log. A request that takes a callback settles its outcome at once but hands it over
 * through local::Post on a later frame, where the result is recorded before the callback runs. The
 * signed-in user and the attempt counters live in one unlocked state, so all of it belongs to the
 * main thread. That state outlasts an installation of the services; Reset is what returns it to
 * signed out with the counters at zero.
 */
#include "sdk/playgames/play_games_client.h"

#include <fmt/format.h>

#include "sdk/services/local_services.h"

namespace sdk {
namespace {

// The three counts are positions in the scenario's separate outcome lists, so reporting scores
// does not use up achievement outcomes. They move when a request is made, not when its result
// arrives.
struct State {
    bool authenticated = false;
    std::string userName;
    std::string userId;
    size_t signIns = 0;
    size_t achievements = 0;
    size_t scores = 0;
};

State& Shared() {
    static State state;
    return state;
}

// Shared by the requests whose result is a plain success flag. The lambda keeps its own copy of
// the name, because the view could dangle by the time the frame comes.
void PostDone(std::string_view what, bool success, PlayGamesClient::DoneCallback callback) {
    local::Post(service::kPlayGames, local::Scenario().playGames.resultFrames,
                [what = std::string(what), success, callback = std::move(callback)] {
                    local::RecordCallback(service::kPlayGames, what, {{"success", success}});
                    if (callback) {
                        callback(success);
                    }
                });
}

} // namespace

void PlayGamesClient::Reset() {
    // Replacing the whole state also restarts the counters, so a new installation begins at the
    // first outcome of each list.
    Shared() = State{};
}

void PlayGamesClient::InitializeInstance(const PlayGamesConfiguration& configuration) {
    local::RecordCall(service::kPlayGames, "InitializeInstance",
                      {{"enableSavedGames", configuration.enableSavedGames},
                       {"requestEmail", configuration.requestEmail},
                       {"requestServerAuthCode", configuration.requestServerAuthCode}});
}

void PlayGamesClient::SetDebugLogEnabled(bool enabled) {
    local::RecordCall(service::kPlayGames, "SetDebugLogEnabled", {{"enabled", enabled}});
}

void PlayGamesClient::Activate() {
    local::RecordCall(service::kPlayGames, "Activate");
}

void PlayGamesClient::Authenticate(AuthenticateCallback callback) {
    local::RecordCall(service::kPlayGames, "Authenticate");
    const PlayGamesScenario& scenario = local::Scenario().playGames;
    // The outcome is taken now, with the count from before the increment: the first call asks for
    // index 0, the second for index 1. Two overlapping sign-ins therefore each keep their own
    // outcome.
    PlayGamesSignIn signIn = OutcomeAt(scenario.signIns, Shared().signIns++);
    local::Post(service::kPlayGames, scenario.resultFrames,
                [signIn = std::move(signIn), callback = std::move(callback)] {
                    // The user changes only on the result's frame; until then the queries still
                    // give the previous one. A failed sign-in clears a user who was signed in
                    // before.
                    State& state = Shared();
                    state.authenticated = signIn.success;
                    state.userName = signIn.success ? signIn.userName : "";
                    state.userId = signIn.success ? signIn.userId : "";
                    std::string result = signIn.success ? "Authenticated" : signIn.error;
                    local::RecordCallback(service::kPlayGames, "AuthenticateResult",
                                          {{"success", signIn.success}, {"result", result}});
                    if (callback) {
                        callback(signIn.success, result);
                    }
                });
}

bool PlayGamesClient::IsAuthenticated() {
    return Shared().authenticated;
}

std::string PlayGamesClient::UserName() {
    return Shared().userName;
}

std::string PlayGamesClient::UserId() {
    return Shared().userId;
}

std::string PlayGamesClient::Describe() {
    const State& state = Shared();
    return state.authenticated ? fmt::format("{} ({})", state.userName, state.userId)
                               : std::string("not signed in");
}

void PlayGamesClient::IncrementAchievement(const std::string& achievementId, int steps,
                                           DoneCallback callback) {
    local::RecordCall(service::kPlayGames, "IncrementAchievement",
                      {{"achievementId", achievementId}, {"steps", steps}});
    // Nothing here looks at whether a user is signed in; only the scenario decides.
    bool success = OutcomeAt(local::Scenario().playGames.achievements, Shared().achievements++);
    PostDone("IncrementAchievementResult", success, std::move(callback));
}

void PlayGamesClient::ReportScore(int64_t score, const std::string& leaderboardId,
                                  DoneCallback callback) {
    local::RecordCall(service::kPlayGames, "ReportScore",
                      {{"score", score}, {"leaderboardId", leaderboardId}});
    bool success = OutcomeAt(local::Scenario().playGames.scores, Shared().scores++);
    PostDone("ReportScoreResult", success, std::move(callback));
}

void PlayGamesClient::ShowAchievementsUI() {
    local::RecordCall(service::kPlayGames, "ShowAchievementsUI");
}

void PlayGamesClient::ShowLeaderboardUI(const std::optional<std::string>& leaderboardId) {
    // The key is left out when no leaderboard is given, so the log tells the list of all
    // leaderboards from the screen of one.
    EventArgs args = EventArgs::object();
    if (leaderboardId) {
        args["leaderboardId"] = *leaderboardId;
    }
    local::RecordCall(service::kPlayGames, "ShowLeaderboardUI", std::move(args));
}

} // namespace sdk
