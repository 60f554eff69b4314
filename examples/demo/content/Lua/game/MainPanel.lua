-- The first screen: title, wallet (with the gem store's button), the level list and the content
-- version.

local CityView = require "game.world.CityView"
local GemStore = require "game.store.GemStore"
local Heroes = require "game.heroes.Heroes"
local Inventory = require "game.inventory.Inventory"
local Skeletons = require "game.Skeletons"
local Ui = require "game.Ui"

local MainPanel = {}

local wallet = {coins = 120, gems = 5}

local function fill(panel, rowTemplate, levels)
    Ui.setText(panel, "Coins/Label", tostring(wallet.coins))
    Ui.setText(panel, "Gems/Label", tostring(wallet.gems))
    Ui.setText(panel, "Version", "Content " .. Ui.contentVersion())
    local list = Ui.find(panel, "Levels")
    for i, level in ipairs(levels) do
        local row = Ui.instantiate(rowTemplate, list)
        row.name = "Level" .. level.id
        row.transform.localPosition = Vector3.New(0, 90 - (i - 1) * 40, 0)
        Ui.setText(row, "", string.format("%d. %s - goal %d", level.id, level.name, level.goal))
    end
end

-- The level list slides in from the left and settles with a little overshoot; then the panel's
-- button (the shop's or the event's, whichever this content has) punches, and again every few
-- seconds, to invite a tap.
local function animate(panel)
    local list = panel.transform:Find("Levels")
    if list == nil then
        return
    end
    local home = list.anchoredPosition
    list.anchoredPosition = Vector2.New(home.x - 720, home.y)
    GameTween.DOAnchorPos(list, home, 0.8, false):SetEase(XEase.OutBack):OnComplete(function()
        local button = panel.transform:Find("EventButton") or panel.transform:Find("ShopButton")
        if button ~= nil then
            local punch = GameTween.DOPunchScale(button, Vector3.New(0.25, 0.25, 0), 0.5, 6, 0.5)
            GameTween.Sequence():Append(punch):AppendInterval(2.5):SetLoops(-1, XLoopType.Restart)
        end
    end)
end

-- Loads the panel's templates from "prefabs/ui" (its textures come along as dependencies),
-- builds the panel under GameRoot and calls onOpened(panel).
function MainPanel.open(levels, onOpened)
    local resources = LuaHelper.GetResManager()
    local rowTemplate
    resources:LoadPrefab("prefabs/ui", {"Label"}, function(template)
        rowTemplate = template
    end)
    -- Served after the request above, by the same queue.
    resources:LoadPrefab("prefabs/ui", {"MainPanel"}, function(template)
        local panel = Ui.instantiate(template, GameObject.Find("GameRoot"))
        fill(panel, rowTemplate, levels)
        GemStore.attach(panel, function(gems)
            wallet.gems = wallet.gems + gems
            Ui.setText(panel, "Gems/Label", tostring(wallet.gems))
        end)
        animate(panel)
        CityView.attach(panel)
        Inventory.attach(panel)
        Skeletons.show(panel)
        Heroes.attach(panel)
        Util.Log("demo: main panel open with " .. #levels .. " levels")
        MainPanel.panel = panel
        if onOpened ~= nil then
            onOpened(panel)
        end
    end)
end

return MainPanel
