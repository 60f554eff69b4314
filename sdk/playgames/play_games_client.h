#pragma once
// The Play Games client, as a local stand-in: configuration, sign-in of the local user,
// achievements, leaderboards and the client's two screens. Results arrive on a later frame
// (sdk/services/local_services.h) and come from the scenario's "playGames" part; the screens
// are only recorded. Main thread.

#include <functional>
#include <optional>
#include <string>

namespace sdk {

// The client's configuration; the game builds it with no options.
struct PlayGamesConfiguration {
    bool enableSavedGames = false;
    bool requestEmail = false;
    bool requestServerAuthCode = false;
};

class PlayGamesClient {
public:
    using AuthenticateCallback = std::function<void(bool success, const std::string& result)>;
    using DoneCallback = std::function<void(bool success)>;

    static void InitializeInstance(const PlayGamesConfiguration& configuration);
    static void SetDebugLogEnabled(bool enabled);
    // Makes the client the social platform the game's calls go to.
    static void Activate();

    // The local user: sign-in, and who it is once signed in ("" before).
    static void Authenticate(AuthenticateCallback callback);
    static bool IsAuthenticated();
    static std::string UserName();
    static std::string UserId();
    // One line about the local user, for logs.
    static std::string Describe();

    static void IncrementAchievement(const std::string& achievementId, int steps,
                                     DoneCallback callback);
    static void ReportScore(int64_t score, const std::string& leaderboardId, DoneCallback callback);
    static void ShowAchievementsUI();
    // Every leaderboard's screen, or one leaderboard's.
    static void ShowLeaderboardUI(const std::optional<std::string>& leaderboardId = std::nullopt);

private:
    friend class LocalServices;
    static void Reset();
};

} // namespace sdk
