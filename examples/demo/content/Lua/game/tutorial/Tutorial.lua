-- The first-run tutorial: a step darkens the screen around one button (the guide's GuideMask
-- keeps its four strips around the hole) and says what to do; a tap on the button ends the step,
-- and the player's settings remember it, so that it never shows again. The guide takes no touch
-- itself: the rest of the screen stays playable under it.

local Ui = require "game.Ui"

local Tutorial = {}

local kPadding = 16 -- around the button, in the panel's units
local kHintGap = 70 -- between the hole and the hint's centre
local kHalfWidth = 360 -- half the width the panel's canvas scaler lays it out for

local function prefKey(step)
    return "demo_tutorial_" .. step
end

function Tutorial.done(step)
    return PlayerPrefs.GetInt(prefKey(step), 0) == 1
end

-- Forgets a finished step (tests and a fresh game).
function Tutorial.reset(step)
    PlayerPrefs.DeleteKey(prefKey(step))
end

-- Puts the guide's hole over button (both under the same canvas scale); returns the hole's
-- centre and size.
function Tutorial.place(guide, button)
    local target = guide.transform:Find("Target")
    local centre = guide.transform:InverseTransformPoint(button.transform.position)
    local size = button.transform.sizeDelta
    target.anchoredPosition = Vector2.New(centre.x, centre.y)
    target.sizeDelta = Vector2.New(size.x + 2 * kPadding, size.y + 2 * kPadding)
    return centre, target.sizeDelta
end

-- The hint beside the hole: above a hole in the lower half of the screen, below one in the upper
-- half, kept inside the screen's width.
function Tutorial.placeHint(guide, centre, size)
    local bubble = guide.transform:Find("Bubble")
    if bubble == nil then
        return
    end
    local room = math.max(0, kHalfWidth - bubble.sizeDelta.x / 2)
    local x = math.max(-room, math.min(room, centre.x))
    local side = centre.y > 0 and -1 or 1
    bubble.anchoredPosition = Vector2.New(x, centre.y + side * (size.y / 2 + kHintGap))
end

-- Shows step `step` over button with guide (an instance of the "Guide" template), unless it is
-- done. onDone() follows the tap that ends it. Returns the running step's table, or nil.
function Tutorial.start(step, guide, button, onDone)
    if Tutorial.done(step) then
        Object.Destroy(guide)
        return nil
    end
    local running = {step = step, guide = guide, button = button}
    Tutorial.placeHint(guide, Tutorial.place(guide, button))
    -- The hint bobs a little to draw the eye; the hole stays put.
    local bubble = guide.transform:Find("Bubble")
    if bubble ~= nil then
        local home = bubble.anchoredPosition
        GameTween.DOAnchorPosY(bubble, home.y + 12, 0.6, false)
            :SetEase(XEase.InOutSine):SetLoops(-1, XLoopType.Yoyo)
    end
    -- The button may move (a tween, its press feedback): the hole follows it.
    coroutine.start(function()
        while not running.finished and guide ~= nil and button ~= nil do
            Tutorial.place(guide, button)
            coroutine.step()
        end
    end)
    button:GetComponent("Button").onClick:AddListener(function()
        if running.finished then
            return
        end
        running.finished = true
        PlayerPrefs.SetInt(prefKey(step), 1)
        PlayerPrefs.Save()
        if guide ~= nil then
            GameTween.Kill(guide.transform:Find("Bubble"))
            Object.Destroy(guide)
        end
        Cstolua.AppsflyerController.tutorialCompletion()
        Util.Log("demo: tutorial step '" .. step .. "' done")
        if onDone ~= nil then
            onDone()
        end
    end)
    Util.Log("demo: tutorial step '" .. step .. "' shows")
    return running
end

-- Shows the step over button with the guide of "prefabs/tutorial" under parent, in this frame.
function Tutorial.show(step, parent, button, onDone)
    if Tutorial.done(step) then
        return nil
    end
    local template = LuaHelper.GetResManager():LoadPrefabSync("prefabs/tutorial", "Guide")
    if template == nil then
        Util.LogError("demo: no tutorial guide")
        return nil
    end
    return Tutorial.start(step, Ui.instantiate(template, parent), button, onDone)
end

return Tutorial
