-- vantrok-host: --fixed-dt 0.02 --press Canvas/Screen/TrainButton@0.2+2 --press Canvas/Screen/TrainButton@4.2+0.4
-- The heroes screen's training: a hold long enough trains a level (kept in the settings) and
-- rests the button while the hero celebrates; a short hold fills part of the bar and drains it
-- again. First the trainer alone at chosen times, then held through the real button.

local t = require "lib.testing"
local Heroes = require "game.heroes.Heroes"
local Lang = require "game.Lang"

Lang.use({demo_hero_level = "Level %d", demo_train = "Hold to train",
          demo_training = "Training...", demo_trained = "Level up!"})
PlayerPrefs.DeleteAll()
t.equal(Heroes.level(), 1, "a new hero is level 1")

-- The trainer at chosen times: repeats about every hold time, and repeats that came late (slow
-- frames) still fill the bar by the time held since the press.
local fill, levels = nil, {}
local trainer = Heroes.trainer(400, function(w) fill = w end, function(l) levels[#levels + 1] = l end)
local cases = { -- what happens at which time, the progress after it, whether it levels up
    {"down", 0}, {"press", 0.1, 0.1 / 1.5}, {"press", 0.7, 0.7 / 1.5}, {"press", 1.6, 1, true},
    {"press", 1.7, 1}, {"release", 1.8, 1},
    {"rested", 3.6, 0}, {"down", 4.0, 0}, {"press", 4.9, 0.9 / 1.5}, {"release", 5.0},
}
for _, case in ipairs(cases) do
    local action, now, progress, levelUp = unpack(case)
    local levelled = trainer[action](now, 0.1)
    local what = action .. " at " .. now
    if progress ~= nil then
        t.check(math.abs(trainer.progress - progress) < 1e-9,
                what .. ": progress " .. progress .. ", got " .. trainer.progress)
    end
    if action == "press" then
        t.equal(levelled, levelUp == true, what .. ": a level up")
    end
    if action == "press" and progress == 1 then
        t.equal(fill, 400, what .. ": the bar full")
    end
end
t.equal(#levels, 1, "one level up, none while resting")
t.equal(levels[1], 2, "to level 2")
t.equal(Heroes.level(), 2, "kept in the settings")
local without = Heroes.trainer(400, function() end, function() end)
without.press(7.1, 0.1)
t.check(math.abs(without.progress - 0.1 / 1.5) < 1e-9, "without a down, one hold time in")

-- The screen's parts, built here as the template lays them out.
Screen.SetResolution(360, 640)
local canvas = GameObject.New("Canvas")
canvas:AddComponent("RectTransform")
canvas:AddComponent("Canvas")
local function node(name, parent, size, position, ...)
    local go = GameObject.New(name)
    go.transform:SetParent(parent.transform, false)
    local r = go:AddComponent("RectTransform")
    r.sizeDelta = size
    r.anchoredPosition = position or Vector2.New(0, 0)
    for _, component in ipairs({...}) do
        go:AddComponent(component)
    end
    return go
end
local screen = node("Screen", canvas, Vector2.New(360, 640))
node("Level", screen, Vector2.New(200, 30), Vector2.New(0, 200), "Text")
local bar = node("Bar", screen, Vector2.New(300, 20), Vector2.New(0, -100), "Image")
local barFill = node("Fill", bar, Vector2.New(0, 0), nil, "Image")
local train = node("TrainButton", screen, Vector2.New(200, 60), Vector2.New(0, -200), "Image",
                   "ButtonEx", "ButtonScale")
node("Text", train, Vector2.New(200, 60), nil, "Text")
local button = train:GetComponent("ButtonEx")
local label = train.transform:Find("Text").gameObject:GetComponent("Text")
local training = Heroes.bindTraining(screen, nil, nil)
t.equal(barFill.transform.sizeDelta.x, 0, "the bar starts empty")

coroutine.start(function()
    t.waitFor(function() return Time.time > 0.9 end, 100, "the hold under way")
    t.check(training.progress > 0.3 and training.progress < 0.8,
            "half trained after 0.7 s of holding: " .. training.progress)
    t.equal(label.text, "Training...", "the button says so")
    t.check(barFill.transform.sizeDelta.x > 90, "the bar fills")
    t.check(math.abs(train.transform.localScale.x - 0.95) < 1e-6, "the held button shrinks")
    t.waitFor(function() return Heroes.level() == 3 end, 100, "the level up")
    t.equal(button.interactable, false, "the button rests")
    t.equal(label.text, "Level up!", "and cheers")
    local levelText = screen.transform:Find("Level").gameObject:GetComponent("Text").text
    t.equal(levelText, "Level 3", "the level shown")
    t.waitFor(function() return button.interactable end, 100, "the end of the rest")
    t.equal(Heroes.level(), 3, "a hold trains one level however long it lasts")
    t.equal(label.text, "Hold to train", "the button asks again")
    t.equal(barFill.transform.sizeDelta.x, 0, "with the bar empty")
    coroutine.wait(0.1)
    t.check(math.abs(train.transform.localScale.x - 1) < 1e-6,
            "and its full size back, though it was released while resting")

    t.waitFor(function() return Time.time > 4.55 end, 200, "the short hold")
    local part = training.progress
    t.check(part > 0 and part < 1, "a short hold fills a part: " .. part)
    t.waitFor(function() return Time.time > 5.0 end, 100, "its release")
    t.equal(training.progress, 0, "which drains again")
    t.equal(Heroes.level(), 3, "without a level")
end)
