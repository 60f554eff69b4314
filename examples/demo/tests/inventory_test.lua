-- vantrok-host: --fixed-dt 0.02 --seconds 20
-- The demo's inventory as its scripts drive it: the items made up from their ids, the red dots'
-- registry with real RedDotControl components, and the grid of 100,000 items on a panel laid out
-- as the "InventoryPanel" template is (cards recycled while it scrolls, each card's dot following
-- its item, the bag's dot gone once the inventory shows, the news seen at a tap or the close).

local t = require "lib.testing"
local Inventory = require "game.inventory.Inventory"
local Items = require "game.inventory.Items"
local RedDots = require "game.RedDots"

-- A small screen: nothing here reads the frames, and the software drawing stays quick.
Screen.SetResolution(90, 160)

-- Items: name, shape and colour follow the id; counts stay in 1 ... 99.
for _, case in ipairs({
    {1, "Ruby Potion", "Circle"},
    {2, "Ruby Gem", "Diamond"},
    {8, "Ruby Fang", "Triangle"},
    {9, "Emerald Potion", "Circle"},
    {67, "Ruby Crate", "Square"},
    {100000, "Amber Fang", "Triangle"},
}) do
    local item = Items.get(case[1])
    t.equal(item.name, case[2], "the name of item " .. case[1])
    t.equal(item.shape, case[3], "the shape of item " .. case[1])
end
local shapes = {}
for _, shape in ipairs(Items.shapes) do
    shapes[shape] = true
end
for id = 1, Items.total do
    local item = Items.get(id)
    t.check(shapes[item.shape] and item.count >= 1 and item.count <= 99, "item " .. id)
end
t.check(Items.get(1).rgb ~= Items.get(9).rgb, "materials differ in colour")

local function ui(name, parent, size)
    local object = GameObject.New(name)
    local rect = object:AddComponent("RectTransform")
    if parent ~= nil then
        rect:SetParent(parent.transform, false)
    end
    if size ~= nil then
        rect.sizeDelta = Vector2.New(size[1], size[2])
    end
    return object, rect
end

-- A red dot as the templates have it: a canvas group, then the control with its key.
local function dot(parent, key)
    local object = ui("Dot", parent, {22, 22})
    object:SetActive(false)
    object:AddComponent("Image")
    object:AddComponent("CanvasGroup")
    object:AddComponent("RedDotControl").dotKey = key
    object:SetActive(true)
    return object
end

t.check(RedDotControl.mainLua ~= nil, "the runtime hands itself to the red dots")
t.check(RedDotManager == RedDots, "the registry is the one the host calls")

-- The registry with two dots of one key: they show with the key, and leave it when disabled.
local canvas = ui("Canvas")
canvas:AddComponent("Canvas")
local mail = dot(canvas, "mail")
local mail2 = dot(canvas, "mail")
local group = mail:GetComponent("CanvasGroup")
t.equal(RedDots.registered("mail"), 2, "both dots registered while enabled")
t.equal(group.alpha, 0, "a dot starts hidden")
RedDots.set("mail", true)
t.equal(group.alpha, 1, "shown with its key")
t.equal(mail2:GetComponent("CanvasGroup").alpha, 1, "every dot of the key")
mail2:SetActive(false)
t.equal(RedDots.registered("mail"), 1, "a disabled dot leaves the registry")
t.equal(mail2:GetComponent("CanvasGroup").alpha, 0, "and is hidden by the host")
group.alpha = 0
mail:GetComponent("RedDotControl"):Check()
t.equal(group.alpha, 1, "Check asks the registry again")
RedDots.set("mail", false)
t.equal(group.alpha, 0, "hidden with the key off")
Object.Destroy(mail)
Object.Destroy(mail2)

-- The inventory panel as the template lays it out: 660 x 1020 of viewport, 145 x 170 cards.
local panel = ui("Inventory", canvas, {720, 1280})
local header = ui("Header", panel)
ui("Count", header):AddComponent("Text")
local close = ui("Close", header)
close:AddComponent("Image")
close:AddComponent("Button")
ui("Range", panel):AddComponent("Text")
local viewport = ui("Viewport", panel, {660, 1020})
viewport:AddComponent("Image")
viewport:AddComponent("RectMask2D")
local content, contentRect = ui("Content", viewport)
contentRect.anchorMin = Vector2.New(0, 1)
contentRect.anchorMax = Vector2.New(1, 1)
contentRect.pivot = Vector2.New(0.5, 1)
contentRect.sizeDelta = Vector2.New(0, 0)
local scroll = viewport:AddComponent("ScrollRect")
scroll.content = contentRect
scroll.horizontal = false
scroll.inertia = false
local card, cardRect = ui("Card", content, {145, 170})
cardRect.anchorMin = Vector2.New(0, 1)
cardRect.anchorMax = Vector2.New(0, 1)
card:AddComponent("Image")
card:AddComponent("CanvasGroup")
card:AddComponent("Button")
local slot = ui("Slot", card)
for _, shape in ipairs(Items.shapes) do
    ui(shape, slot):AddComponent("Image")
end
for _, name in ipairs({"Number", "Name", "Count"}) do
    ui(name, card):AddComponent("Text")
end
dot(card, "inventory.item")
local grid = viewport:AddComponent("ScrollPoolGrid")
grid.scrollRect = viewport
grid.scrollList = content
grid.cardTemplate = card
grid:SetPadding(16, 16, 16, 16)
grid.spacing = Vector2.New(16, 16)

local function cardOf(row, column)
    local found = content.transform:Find(string.format("obj[%d][%d]", row, column))
    t.check(found ~= nil, string.format("a card at row %d, column %d", row, column))
    return found.gameObject
end
local function text(object, path)
    return object.transform:Find(path):GetComponent("Text").text
end
local function dotAlpha(object)
    return object.transform:Find("Dot"):GetComponent("CanvasGroup").alpha
end
local function range()
    return text(panel, "Range")
end

Inventory.receive({2, 5})
t.check(RedDots.isOn(Inventory.dotKey), "new items put a dot on the bag")
Inventory.show(panel)
t.check(not RedDots.isOn(Inventory.dotKey), "the bag's dot goes as the inventory shows")

coroutine.start(function()
    t.waitFor(function() return #grid:GetCurView() > 0 end, 10, "the first fill")
    t.equal(text(panel, "Header/Count"), "100,000 items", "the item count")
    t.equal(grid:GetMaxPoolSize(), 28, "4 columns of 7 rows")
    t.check(content.transform.childCount <= 29, "no more cards than the pool and the template")
    local second = cardOf(1, 2)
    t.equal(text(second, "Number"), "#2", "item 2 in the first row's second column")
    t.equal(text(second, "Name"), "Ruby Gem", "its name")
    t.equal(text(second, "Count"), "x75", "its count")
    t.check(second.transform:Find("Slot/Diamond").gameObject.activeSelf, "a diamond")
    t.check(not second.transform:Find("Slot/Circle").gameObject.activeSelf, "and nothing else")
    local icon = second.transform:Find("Slot/Diamond"):GetComponent("Image").color
    t.check(icon.r > 0.9 and icon.g < 0.3, "a ruby's red")
    t.equal(dotAlpha(second), 1, "a new item's card has its dot")
    t.equal(dotAlpha(cardOf(1, 1)), 0, "an old one's has none")
    t.equal(RedDots.registered("inventory.item.2"), 1, "the card's dot is registered under its item")
    t.waitFor(function() return range() == "Items 1-28 of 100,000" end, 30, "the range line")

    -- 1,000 rows down: the cards there show items 4,001 on, their dots follow them.
    contentRect.anchoredPosition = Vector2.New(0, 1000 * 186)
    t.waitFor(function() return grid:GetCurView()[1] == 4001 end, 10, "the grid far down")
    local far = cardOf(1001, 1)
    t.equal(text(far, "Number"), "#4,001", "the far card's number")
    t.equal(text(far, "Name"), Items.get(4001).name, "and name")
    t.equal(dotAlpha(far), 0, "no dot for an old item")
    t.equal(RedDots.registered("inventory.item.2"), 0, "item 2's dot went with its card")
    t.check(content.transform.childCount <= 29, "no card made on the way")
    t.waitFor(function() return range() == "Items 4,001-4,028 of 100,000" end, 30, "the range")

    -- Back at the top, item 2's card has its dot again; a tap sees it.
    contentRect.anchoredPosition = Vector2.New(0, 0)
    t.waitFor(function() return grid:GetCurView()[1] == 1 end, 10, "the grid back at the top")
    second = cardOf(1, 2)
    t.equal(dotAlpha(second), 1, "item 2's dot is back")
    second:GetComponent("Button").onClick:Invoke()
    t.check(not Inventory.isNew(2), "a tap sees the item")
    t.equal(dotAlpha(second), 0, "and its dot goes")
    t.equal(dotAlpha(cardOf(2, 1)), 1, "item 5 is still new")

    close:GetComponent("Button").onClick:Invoke()
    t.check(not Inventory.isOpen(), "closed")
    t.check(not Inventory.isNew(5) and not RedDots.isOn("inventory.item.5"), "the rest seen")
    coroutine.step()
    t.check(panel == nil, "the panel goes")
end)
