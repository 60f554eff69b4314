-- Cstolua.AppsflyerController against the attribution stand-in: the fixed events with their
-- names and keys, the two generic entries, and the bad calls that fail the script and send
-- nothing.

local t = require "lib.testing"
local AF = Cstolua.AppsflyerController

local function sent(eventName, values)
    return #t.matching("attribution", '"call":"TrackRichEvent","args":{"eventName":"' ..
                       eventName .. '","eventValues":' .. values .. '}}')
end

AF.tutorialCompletion()
AF.roleLevelAchieved(12)
AF.getHero(5, 2)
AF.achievePubTask(3, 7)
AF.gainMonthCard(1)
AF.addPurchaseEvent("com.quorvane.gems_100", 4.99, 2, "USD")
AF.addPurchaseEvent("com.quorvane.pass", 10, 1, "EUR")
AF.addEvent("chapter_done", {"chapter", "stars"}, {"4", "3", "ignored"})
AF.addCustomEvent("shop_open", "entry,,tab,gems")

local cases = {
    {"af_tutorial_completion", '{"af_success":"1"}'},
    {"af_level_achieved", '{"af_level":"12"}'},
    {"get_hero", '{"star":"5","num":"2"}'},
    {"achieve_pub_task", '{"level":"3","times":"7"}'},
    {"gain_month_card", '{"type":"1"}'},
    {"af_purchase", '{"af_content_id":"com.quorvane.gems_100","af_currency":"USD",' ..
                    '"af_revenue":"4.99","af_quantity":"2"}'},
    {"af_purchase", '{"af_content_id":"com.quorvane.pass","af_currency":"EUR",' ..
                    '"af_revenue":"10","af_quantity":"1"}'},
    {"chapter_done", '{"chapter":"4","stars":"3"}'},
    {"shop_open", '{"entry":"","tab":"gems"}'},
}
for _, case in ipairs(cases) do
    t.equal(sent(case[1], case[2]), 1, case[1] .. " " .. case[2])
end
local before = #t.matching("attribution", "TrackRichEvent")
t.equal(before, #cases, "one send per event")

-- Bad calls: a script error each, and nothing sent.
local bad = {
    {"fewer values than keys", function() AF.addEvent("e", {"a", "b"}, {"1"}) end,
     "the key 'b' has no value"},
    {"a key twice", function() AF.addEvent("e", {"a", "a"}, {"1", "2"}) end,
     "the key 'a' is given twice"},
    {"an odd number of pieces", function() AF.addCustomEvent("e", "a,1,b") end,
     "the key 'b' has no value"},
    {"the empty content", function() AF.addCustomEvent("e", "") end, "1 pieces"},
    {"a packed key twice", function() AF.addCustomEvent("e", "k,1,k,2") end,
     "the key 'k' is given twice"},
}
for _, case in ipairs(bad) do
    local ok, message = pcall(case[2])
    t.check(not ok, case[1] .. ": no error")
    t.check(tostring(message):find(case[3], 1, true), case[1] .. ": " .. tostring(message))
    t.check(tostring(message):find("attribution_test.lua", 1, true),
            case[1] .. ": the error names the script's line")
end
t.equal(#t.matching("attribution", "TrackRichEvent"), before, "bad calls send nothing")
