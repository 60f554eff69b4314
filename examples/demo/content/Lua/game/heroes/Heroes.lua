-- The heroes screen: the hero and its pet on a stage, animating, with the hero's level. Holding
-- "Hold to train" fills the bar; a full bar levels the hero up (kept in the player's settings),
-- and the hero swings its sword while the pet hops. Letting go early drains the bar again.
--
-- Heroes.attach(panel) puts the "Heroes" button on the main panel; the first run's tutorial
-- points at it.

local Tutorial = require "game.tutorial.Tutorial"
local Ui = require "game.Ui"

local Heroes = {}

local kTrainSeconds = 1.5 -- a hold this long trains one level
local kCelebrateSeconds = 1.5 -- the button rests while the hero celebrates
local kLevelKey = "demo_hero_level"

function Heroes.level()
    return PlayerPrefs.GetInt(kLevelKey, 1)
end

-- The training of one screen: setFill(w) shows the bar filled w of its full width, onLevel(level)
-- follows a level up. press(now, holdTime) is one repeat of the held button, release() its
-- release, rested() the end of a level up's rest; progress (0 to 1) and resting tell the state.
function Heroes.trainer(width, setFill, onLevel)
    local t = {progress = 0, resting = false}
    local start = nil
    local drain = nil
    function t.show(progress)
        t.progress = progress
        setFill(width * progress)
    end
    -- The first repeat comes one hold time after the press: the hold began then.
    function t.press(now, holdTime)
        if t.resting then
            return false
        end
        if drain ~= nil then
            drain:Kill(false)
            drain = nil
        end
        start = start or (now - holdTime)
        t.show(math.min(1, (now - start) / kTrainSeconds))
        if t.progress >= 1 then
            start = nil
            t.resting = true
            local level = Heroes.level() + 1
            PlayerPrefs.SetInt(kLevelKey, level)
            PlayerPrefs.Save()
            onLevel(level)
            return true
        end
        return false
    end
    function t.release()
        start = nil
        if not t.resting and t.progress > 0 then
            drain = GameTween.To(t.show, t.progress, 0, 0.25)
        end
    end
    function t.rested()
        t.resting = false
        t.show(0)
    end
    return t
end

local function showLevel(screen, level)
    Ui.setText(screen, "Level", string.format(lang("demo_hero_level"), level))
end

local function placeSkeleton(template, screen, name, x)
    local object = Ui.instantiate(template, screen)
    object.name = name
    local rect = object.transform
    rect.anchorMin = Vector2.New(0.5, 0.5)
    rect.anchorMax = Vector2.New(0.5, 0.5)
    rect.anchoredPosition = Vector2.New(x, -22)
    rect.localScale = Vector3.New(1.6, 1.6, 1)
    return object:GetComponent("SkeletonRigGraphic")
end

-- Binds the screen's "TrainButton" (a ButtonEx) to a trainer over "Bar/Fill"; hero and pet (rigs,
-- or nil) celebrate a level up. Returns the trainer.
function Heroes.bindTraining(screen, hero, pet)
    local buttonObject = Ui.find(screen, "TrainButton")
    local button = buttonObject:GetComponent("ButtonEx")
    local label = Ui.find(buttonObject, "Text"):GetComponent("Text")
    local fill = Ui.find(screen, "Bar/Fill").transform
    local width = Ui.find(screen, "Bar").transform.sizeDelta.x
    local trainer
    trainer = Heroes.trainer(width, function(w)
        fill.sizeDelta = Vector2.New(w, 0)
    end, function(level)
        showLevel(screen, level)
        label.text = lang("demo_trained")
        -- The hold ends here, whether or not the finger is still down; the button rests (its
        -- style greys the label) while the hero celebrates.
        button:SetPressUp()
        button.interactable = false
        if hero ~= nil then
            hero:SetAnimation(0, "attack", false)
            hero:AddAnimation(0, "idle", true, 0)
        end
        if pet ~= nil then
            pet:SetAnimation(0, "hop", false)
            pet:AddAnimation(0, "idle", true, 0)
        end
        Util.Log("demo: the hero trained to level " .. level)
        coroutine.start(function()
            coroutine.wait(kCelebrateSeconds)
            if screen ~= nil then
                trainer.rested()
                button.interactable = true
                label.text = lang("demo_train")
                -- The press feedback springs back only on a release of an interactable button.
                GameTween.DOScale(buttonObject.transform, 1, 0.05)
            end
        end)
    end)
    button.onPress:AddListener(function()
        if trainer.progress == 0 then
            label.text = lang("demo_training")
        end
        trainer.press(Time.time, 0.1)
    end)
    button.onPressUp:AddListener(function()
        trainer.release()
        if not trainer.resting then
            label.text = lang("demo_train")
        end
    end)
    button.onDisableClick:AddListener(function()
        Util.Log("demo: the hero is still celebrating")
    end)
    trainer.show(0)
    return trainer
end

-- Opens the screen over the panel; its Back button closes it.
function Heroes.open(panel)
    if Heroes.screen ~= nil or Heroes.opening then
        return
    end
    Heroes.opening = true
    -- The screen and both skeletons, built once all three have come.
    local templates = {}
    local function build()
        if templates.screen == nil or templates.hero == nil or templates.pet == nil then
            return
        end
        Heroes.opening = false
        local screen = Ui.instantiate(templates.screen, panel)
        Heroes.screen = screen
        showLevel(screen, Heroes.level())
        local heroRig = placeSkeleton(templates.hero, screen, "Hero", -110)
        local petRig = placeSkeleton(templates.pet, screen, "Pet", 150)
        heroRig:SetAnimation(0, "walk", true)
        petRig:SetAnimation(0, "idle", true)
        Heroes.training = Heroes.bindTraining(screen, heroRig, petRig)
        Ui.onClick(screen, "BackButton", function()
            Heroes.screen = nil
            Object.Destroy(screen)
        end)
        Util.Log("demo: heroes screen open (level " .. Heroes.level() .. ")")
    end
    local resources = LuaHelper.GetResManager()
    for key, request in pairs({hero = {"skeletons", "Hero"}, pet = {"skeletons", "Pet"},
                               screen = {"prefabs/heroes", "HeroesScreen"}}) do
        resources:LoadPrefab(request[1], {request[2]}, function(template)
            templates[key] = template
            build()
        end)
    end
end

-- The panel's "Heroes" button; on the first run the tutorial points at it.
function Heroes.attach(panel)
    LuaHelper.GetResManager():LoadPrefab("prefabs/heroes", {"HeroesButton"}, function(template)
        local button = Ui.instantiate(template, panel)
        button.name = "HeroesButton"
        Ui.onClick(button, "", function()
            Heroes.open(panel)
        end)
        Tutorial.show("heroes", panel, button)
    end)
end

return Heroes
