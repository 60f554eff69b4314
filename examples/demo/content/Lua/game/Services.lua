-- What the game tells the outside services: attribution and Facebook hear the start, purchases
-- and milestones; Play Games signs the player in, counts achievements and keeps the gem
-- leaderboard. Nothing here changes the game: a service that fails is only logged.

local Services = {}

local kAchievementCity = "achievement_town_visitor"
local kAchievementBag = "achievement_collector"
local kLeaderboardGems = "leaderboard_gems"

local signedIn = false
local reported = {} -- milestone name -> true once sent this run
local bought = 0 -- gems bought this run

function Services.start(version)
    Cstolua.AppsflyerController.addCustomEvent("demo_start", "package," .. tostring(version))
    Cstolua.FBController.logAppEvent("demo_start", 1)
    GooglePlaySDK.Init()
    GooglePlaySDK.Authenticate(function(name, id)
        signedIn = true
        Util.Log("demo: signed in to Play Games as " .. tostring(name))
    end, function(err)
        Util.LogWarning("demo: Play Games sign-in failed: " .. tostring(err))
    end)
end

-- A milestone reached once per run: an attribution event and, when signed in, an achievement
-- step.
function Services.milestone(name)
    if reported[name] then
        return
    end
    reported[name] = true
    Cstolua.AppsflyerController.addCustomEvent("demo_" .. name, "screen," .. name)
    local achievement = ({city = kAchievementCity, inventory = kAchievementBag})[name]
    if achievement ~= nil and signedIn then
        GooglePlaySDK.IncrementAchievement(achievement, 1, nil, function()
            Util.LogWarning("demo: Play Games did not count " .. achievement)
        end)
    end
end

-- A purchase the game server granted: revenue for attribution and Facebook (when the catalogue
-- gave its price), the gems bought this run for the leaderboard.
function Services.purchased(id, gems, price, currency)
    if price ~= nil and currency ~= nil then
        Cstolua.AppsflyerController.addPurchaseEvent(id, price, 1, currency)
        Cstolua.FBController.LogPurchase(price, currency, id)
    end
    bought = bought + gems
    if signedIn then
        GooglePlaySDK.ReportScore(kLeaderboardGems, bought)
    end
end

return Services
