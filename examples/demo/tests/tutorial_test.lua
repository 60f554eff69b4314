-- vantrok-host: --fixed-dt 0.02 --tap Canvas/Other@0.3 --tap Canvas/Heroes@0.6
-- The first-run tutorial over a guide and two buttons built here: the hole over its button with
-- the hint above it, the strips around the hole, a tap elsewhere going through the guide, the tap
-- on the button ending the step once for good, and a finished step never showing again.

local t = require "lib.testing"
local Tutorial = require "game.tutorial.Tutorial"

Screen.SetResolution(360, 640)
local canvas = GameObject.New("Canvas")
canvas:AddComponent("RectTransform")
canvas:AddComponent("Canvas")

local function rect(name, parent, anchorMin, anchorMax, pivot, size, position)
    local go = GameObject.New(name)
    go.transform:SetParent(parent.transform, false)
    local r = go:AddComponent("RectTransform")
    r.anchorMin, r.anchorMax, r.pivot = anchorMin, anchorMax, pivot
    r.sizeDelta = size or Vector2.New(0, 0)
    r.anchoredPosition = position or Vector2.New(0, 0)
    return go
end

local function button(name, position)
    local go = rect(name, canvas, Vector2.New(0.5, 0.5), Vector2.New(0.5, 0.5),
                    Vector2.New(0.5, 0.5), Vector2.New(100, 40), position)
    go:AddComponent("Image")
    go:AddComponent("Button")
    local clicks = {count = 0}
    go:GetComponent("Button").onClick:AddListener(function() clicks.count = clicks.count + 1 end)
    return go, clicks
end

-- The guide template's layout: strips on the edges, the hole and the hint at the centre.
local function guide()
    local g = rect("Guide", canvas, Vector2.New(0, 0), Vector2.New(1, 1), Vector2.New(0.5, 0.5))
    local strips = {
        Left = {{0, 0}, {0, 1}, {0, 0.5}}, Right = {{1, 0}, {1, 1}, {1, 0.5}},
        Top = {{0.5, 1}, {0.5, 1}, {0.5, 1}}, Bottom = {{0.5, 0}, {0.5, 0}, {0.5, 0}},
    }
    for name, layout in pairs(strips) do
        local strip = rect(name, g, Vector2.New(unpack(layout[1])), Vector2.New(unpack(layout[2])),
                           Vector2.New(unpack(layout[3])))
        strip:AddComponent("Image").raycastTarget = false
    end
    local centre = Vector2.New(0.5, 0.5)
    rect("Target", g, centre, centre, centre, Vector2.New(10, 10))
    rect("Bubble", g, centre, centre, centre, Vector2.New(200, 60))
    g:AddComponent("GuideMask")
    return g
end

local heroes, heroClicks = button("Heroes", Vector2.New(100, -200))
local _, otherClicks = button("Other", Vector2.New(0, 200))
PlayerPrefs.DeleteAll()
t.equal(Tutorial.done("heroes"), false, "a fresh game has not done the step")
local doneCalls = 0
local g = guide()
local running = Tutorial.start("heroes", g, heroes, function() doneCalls = doneCalls + 1 end)
t.check(running ~= nil, "the step runs")

local target = g.transform:Find("Target")
t.equal(target.anchoredPosition.x, 100, "the hole over the button (x)")
t.equal(target.anchoredPosition.y, -200, "the hole over the button (y)")
t.equal(target.sizeDelta.x, 132, "the hole a padding wider than the button")
t.equal(target.sizeDelta.y, 72, "and a padding higher")
local bubble = g.transform:Find("Bubble")
t.check(bubble.anchoredPosition.y > -200 + 36, "the hint above a button in the lower half")

coroutine.start(function()
    coroutine.step()
    coroutine.step()
    local left = g.transform:Find("Left").sizeDelta.x
    local right = g.transform:Find("Right").sizeDelta.x
    t.equal(left + right + 132, Screen.width, "the side strips fill the width beside the hole")
    t.equal(left - right, 200, "the hole right of the centre")
    local top = g.transform:Find("Top").sizeDelta
    local bottom = g.transform:Find("Bottom").sizeDelta
    t.equal(top.x, 132, "the top strip as wide as the hole")
    t.equal(top.y + bottom.y + 72, Screen.height, "top and bottom strips fill the height")

    t.waitFor(function() return otherClicks.count > 0 end, 50, "the tap beside the hole")
    t.equal(otherClicks.count, 1, "the guide lets the tap through to the game")
    t.check(g ~= nil and not running.finished, "and the step still shows")

    t.waitFor(function() return heroClicks.count > 0 end, 50, "the tap in the hole")
    t.equal(running.finished, true, "the tap on the button ends the step")
    t.equal(doneCalls, 1, "onDone once")
    t.equal(PlayerPrefs.GetInt("demo_tutorial_heroes", 0), 1, "remembered in the settings")
    coroutine.step()
    t.check(g == nil, "the guide goes")
    t.equal(#t.matching("attribution", "af_tutorial_completion"), 1, "the completion reported")
    heroes:GetComponent("Button").onClick:Invoke()
    t.equal(doneCalls, 1, "a second tap ends nothing more")

    local again = guide()
    t.equal(Tutorial.start("heroes", again, heroes), nil, "a finished step does not show again")
    coroutine.step()
    t.check(again == nil, "its guide is dropped")
    Tutorial.reset("heroes")
    t.equal(Tutorial.done("heroes"), false, "until the step is forgotten")
end)
