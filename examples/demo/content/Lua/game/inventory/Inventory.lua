-- The inventory: all the player's items in a recycling grid (ScrollPoolGrid) that a drag
-- scrolls, opened by the main panel's "Bag" button. New items carry a red dot on their card
-- until the player taps the card or closes the inventory; the bag's own dot shows while there
-- are new items that the player has not looked at, and goes when the inventory opens.
--
-- Its templates come from "prefabs/inventory": "InventoryButton" and "InventoryPanel" (a
-- viewport with its ScrollRect and the grid, and the card template whose layout fill() follows).

local Items = require "game.inventory.Items"
local RedDots = require "game.RedDots"
local Services = require "game.Services"
local Ui = require "game.Ui"

local Inventory = {}

Inventory.dotKey = "inventory"
-- The daily chest that the player has just opened.
local kChest = {2, 5, 7, 14}

local fresh = {} -- item id -> true while new
local received = false
local view = nil

local function itemKey(id)
    return "inventory.item." .. id
end

local function thousands(n)
    return Cstolua.FormatMoney.convert(n)
end

-- New items: their cards get a dot, and so does the bag until the inventory is opened.
function Inventory.receive(ids)
    for _, id in ipairs(ids) do
        fresh[id] = true
        RedDots.set(itemKey(id), true)
    end
    if #ids > 0 then
        RedDots.set(Inventory.dotKey, true)
    end
end

function Inventory.isNew(id)
    return fresh[id] == true
end

function Inventory.see(id)
    if fresh[id] then
        fresh[id] = nil
        RedDots.set(itemKey(id), false)
        Util.Log("demo: item #" .. id .. " seen")
    end
end

local function setText(card, path, text)
    card.transform:Find(path):GetComponent("Text").text = text
end

-- Shows item id on card (a card of the template, recycled across items).
local function fill(card, id)
    local item = Items.get(id)
    local slot = card.transform:Find("Slot")
    for _, shape in ipairs(Items.shapes) do
        local icon = slot:Find(shape).gameObject
        icon:SetActive(shape == item.shape)
        if shape == item.shape then
            icon:GetComponent("Image").color = Color.New(item.rgb[1], item.rgb[2], item.rgb[3], 1)
        end
    end
    setText(card, "Number", "#" .. thousands(id))
    setText(card, "Name", item.name)
    setText(card, "Count", "x" .. item.count)
    -- The card's dot follows its item: it leaves the old key and registers under the new one.
    local dot = card.transform:Find("Dot").gameObject
    local control = dot:GetComponent("RedDotControl")
    local key = itemKey(id)
    if control.dotKey ~= key then
        dot:SetActive(false)
        control.dotKey = key
        dot:SetActive(true)
    end
end

local function rangeText(shown)
    return string.format("Items %s-%s of %s", thousands(shown[1]), thousands(shown[#shown]),
                         thousands(Items.total))
end

-- Shows an inventory panel made from the "InventoryPanel" template: the bag's dot goes, the grid
-- fills with every item and the range line under it follows the scrolling.
function Inventory.show(panel)
    RedDots.set(Inventory.dotKey, false)
    local state = {panel = panel, cards = {}}
    Ui.setText(panel, "Header/Count", thousands(Items.total) .. " items")
    local grid = Ui.find(panel, "Viewport"):GetComponent("ScrollPoolGrid")
    state.grid = grid
    grid:InitPool(Items.total, function(index, card)
        if state.cards[card] == nil then
            -- A tap on a card (not a drag over it) marks its item as seen.
            Ui.onClick(card, "", function()
                Inventory.see(state.cards[card])
            end)
        end
        state.cards[card] = index
        fill(card, index)
    end)
    Ui.onClick(panel, "Header/Close", Inventory.close)
    -- The range line; the log notes where the grid has come to rest.
    coroutine.start(function()
        local logged, last
        while not state.closed do
            local shown = grid:GetCurView()
            if #shown > 0 then
                local text = rangeText(shown)
                Ui.setText(panel, "Range", text)
                if text == last and text ~= logged then
                    Util.Log("demo: inventory at " .. string.lower(text))
                    logged = text
                end
                last = text
            end
            coroutine.wait(0.2)
        end
    end)
    view = state
    return state
end

-- Opens the inventory over the panel.
function Inventory.open(parent)
    if view ~= nil then
        return
    end
    view = {opening = true}
    LuaHelper.GetResManager():LoadPrefab("prefabs/inventory", {"InventoryPanel"}, function(template)
        local panel = Ui.instantiate(template, parent)
        panel.name = "Inventory"
        Inventory.show(panel)
        Util.Log("demo: inventory open with " .. thousands(Items.total) .. " items")
        Services.milestone("inventory")
    end)
end

-- Closes the inventory: what was new has been seen.
function Inventory.close()
    if view == nil or view.panel == nil then
        return
    end
    for id in pairs(fresh) do
        RedDots.set(itemKey(id), false)
    end
    fresh = {}
    view.closed = true
    Object.Destroy(view.panel)
    view = nil
    Util.Log("demo: inventory closed")
end

function Inventory.isOpen()
    return view ~= nil
end

-- Puts the bag button on the panel; the day's chest comes in once per run.
function Inventory.attach(panel)
    if not received then
        received = true
        Inventory.receive(kChest)
    end
    LuaHelper.GetResManager():LoadPrefab("prefabs/inventory", {"InventoryButton"},
                                         function(template)
        local button = Ui.instantiate(template, panel)
        button.name = "InventoryButton"
        Ui.onClick(button, "", function()
            Inventory.open(panel)
        end)
    end)
end

return Inventory
