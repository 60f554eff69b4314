-- vantrok-host: --services play_games_test.json --fixed-dt 0.02
-- GooglePlaySDK against the Play Games stand-in: initialization, a failed and a successful
-- sign-in, achievements and scores calling exactly one of their callbacks, the two screens.

local t = require "lib.testing"
local G = GooglePlaySDK

local initEnded = false
G.Init(function() initEnded = true end)
t.check(initEnded, "Init calls its callback at once")
G.Init()
t.equal(t.join(t.names("playgames")),
        "call:SetDebugLogEnabled call:InitializeInstance call:Activate " ..
        "call:SetDebugLogEnabled call:InitializeInstance call:Activate",
        "debug log, configuration, activation, also without a callback")
t.equal(#t.matching("playgames", '"enableSavedGames":false,"requestEmail":false,' ..
                    '"requestServerAuthCode":false'), 2, "a configuration with no options")

coroutine.start(function()
    local signedIn, failed = {}, {}
    local function onSuccess(name, id) signedIn[#signedIn + 1] = name .. "|" .. id end
    local function onFailure(text) failed[#failed + 1] = text end

    G.Authenticate(onSuccess, onFailure)
    t.waitFor(function() return #failed == 1 end, 10, "the failed sign-in")
    t.equal(failed[1], "google login fail", "the same text whatever the cause")
    t.check(not G.Authenticated(), "not signed in")

    G.Authenticate(onSuccess, onFailure)
    t.waitFor(function() return #signedIn == 1 end, 10, "the sign-in")
    t.equal(signedIn[1], "Hero of Ormbay|g1234567890", "user name, then user id")
    t.check(G.Authenticated(), "signed in")
    -- Without callbacks a successful sign-in is no error.
    G.Authenticate()
    coroutine.step(3)
    t.equal(#signedIn + #failed, 2, "no callback was given")

    local outcomes = {}
    local function record(name) return function() outcomes[#outcomes + 1] = name end end
    G.IncrementAchievement("ach_first_win", 2, record("achieved"), record("not achieved"))
    G.IncrementAchievement("ach_first_win", 1, record("achieved"), record("not achieved"))
    G.ReportScore("lb_power", 1200, record("scored"), record("not scored"))
    G.ReportScore("lb_power", 1300, record("scored"), record("not scored"))
    G.ReportScore("lb_power", 1400)
    t.waitFor(function() return #outcomes == 4 end, 10, "the four results")
    coroutine.step(2)
    t.equal(t.join(outcomes), "achieved not achieved not scored scored",
            "exactly one callback each, in order")
    t.equal(#t.matching("playgames", '"achievementId":"ach_first_win","steps":2'), 1, "steps")
    t.equal(#t.matching("playgames", '"score":1300,"leaderboardId":"lb_power"'), 1, "score")

    G.ShowAchievementUI()
    G.ShowLeaderboardUI()
    G.ShowLeaderboardUI("lb_power")
    local names = t.names("playgames")
    t.equal(names[#names - 2] .. " " .. names[#names - 1] .. " " .. names[#names],
            "call:ShowAchievementsUI call:ShowLeaderboardUI call:ShowLeaderboardUI", "screens")
    t.equal(#t.matching("playgames", '"call":"ShowLeaderboardUI","args":{"leaderboardId":"lb_power"}'),
            1, "one leaderboard's screen")
    t.equal(#t.matching("playgames", '"call":"ShowLeaderboardUI","args":{}'), 1, "all of them")
end)
