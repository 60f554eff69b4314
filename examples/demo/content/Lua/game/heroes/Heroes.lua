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
local kCelebrateSeconds = 2.0 -- the button rests while the hero celebrates
local kLevelKey = "demo_hero_level"

function Heroes.level()
    return PlayerPrefs.GetInt(kLevelKey, 1)
end

-- The training of one screen: setFill(w) shows the bar filled w of its full width, onLevel(level)
-- follows a level up. down(now) is the press of the button, press(now, holdTime) one of its
-- repeats while held, release() its release, rested() the end of a level up's rest; progress
-- (0 to 1) and resting tell the state. The bar follows the time held, however few frames ran.
function Heroes.trainer(width, setFill, onLevel)
    local t = {progress = 0, resting = false}
    local start = nil
    local drain = nil
    function t.show(progress)
        t.progress = progress
        setFill(width * progress)
    end
    function t.down(now)
        if not t.resting then
            start = now
        end
    end
    -- Without a down, the hold began one hold time before its first repeat.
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
    Cstolua.EventTriggerListener.AddListener(buttonObject, "onPointerDown", function()
        trainer.down(Time.time)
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

-- A template of a bundle, opened at once (with what it needs) when it is not open yet: the screen
-- opens in the frame of the tap, and the button shows with the panel.
local function template(bundle, name)
    local found = LuaHelper.GetResManager():LoadPrefabSync(bundle, name)
    if found == nil then
        Util.LogError("demo: no template " .. name .. " in " .. bundle)
    end
    return found
end

-- Opens the screen in the panel's place (the panel and the launch screen under it rest meanwhile);
-- its Back button brings the panel back.
function Heroes.open(panel)
    if Heroes.screen ~= nil then
        return
    end
    local screenTemplate = template("prefabs/heroes", "HeroesScreen")
    local heroTemplate = template("skeletons", "Hero")
    local petTemplate = template("skeletons", "Pet")
    if screenTemplate == nil or heroTemplate == nil or petTemplate == nil then
        return
    end
    local screen = Ui.instantiate(screenTemplate, GameObject.Find("GameRoot"))
    Heroes.screen = screen
    local launch = GameObject.Find("Launch")
    panel:SetActive(false)
    if launch ~= nil then
        launch:SetActive(false)
    end
    showLevel(screen, Heroes.level())
    local heroRig = placeSkeleton(heroTemplate, screen, "Hero", -110)
    local petRig = placeSkeleton(petTemplate, screen, "Pet", 150)
    heroRig:SetAnimation(0, "walk", true)
    petRig:SetAnimation(0, "idle", true)
    Heroes.training = Heroes.bindTraining(screen, heroRig, petRig)
    Ui.onClick(screen, "BackButton", function()
        Heroes.screen = nil
        Object.Destroy(screen)
        panel:SetActive(true)
        if launch ~= nil then
            launch:SetActive(true)
        end
    end)
    Util.Log("demo: heroes screen open (level " .. Heroes.level() .. ")")
end

-- The panel's "Heroes" button; on the first run the tutorial points at it.
function Heroes.attach(panel)
    local buttonTemplate = template("prefabs/heroes", "HeroesButton")
    if buttonTemplate == nil then
        return
    end
    local button = Ui.instantiate(buttonTemplate, panel)
    button.name = "HeroesButton"
    Ui.onClick(button, "", function()
        Heroes.open(panel)
    end)
    Tutorial.show("heroes", panel, button)
end

return Heroes
