-- Script behaviours and the UI helpers as a game script uses them under --run-lua: a bound
-- table driven across frames, a click, a LuaComponent's life, parts merged into one renderer,
-- and the helpers' script surface.

local function check(condition, message)
    if not condition then
        error(message, 2)
    end
end

-- A card bound to a table: its events reach the table from the next frame on.
local Card = {}
Card.__index = Card
function Card:Start() self.started = (self.started or 0) + 1 end
function Card:Update() self.updates = (self.updates or 0) + 1 end
function Card:OnClick() self.clicks = (self.clicks or 0) + 1 end

local cardObject = GameObject.New("Card")
local title = GameObject.New("Title")
title.transform:SetParent(cardObject.transform, false)
cardObject:AddComponent("Button")
local behaviour = cardObject:AddComponent("MyLuaBehaviour")
behaviour.objs = {MyLuaBehaviour.NodePair.New("title", title)}
local card = setmetatable({}, Card)
behaviour:Initiate(card)
check(card.title == title, "objs published by Initiate")
behaviour:AddClick(cardObject, function(go) card.named = go end)

-- A LuaComponent with its hooks.
local Item = {}
function Item:Start() self.alive = true end
function Item:OnDestroy() destroyedItem = self end
local itemObject = GameObject.New("Item")
local item = {Start = Item.Start, OnDestroy = Item.OnDestroy}
LuaComponent.Bind(itemObject, item)

coroutine.start(function()
    coroutine.step(3)
    check(card.started == 1 and card.updates >= 2, "Start once, then every frame: " .. tostring(card.updates))
    cardObject:GetComponent("Button").onClick:Invoke()
    check(card.named == cardObject, "the named click gets its object")
    check(card.clicks == nil, "OnClick is for scene files' listeners, not for code's")
    check(item.alive and LuaComponent.GetLuaComponent(itemObject) == item, "the component's table")

    Object.Destroy(itemObject)
    coroutine.step(1)
    check(destroyedItem == item, "the destroy hook with its table")

    -- Two skinned parts merged into one renderer on the character.
    local hero = GameObject.New("Hero")
    local function part(name, submeshes, shader)
        local go = GameObject.New(name)
        go.transform:SetParent(hero.transform, false)
        local bone = GameObject.New(name .. "Bone")
        bone.transform:SetParent(hero.transform, false)
        local mesh = Mesh.New(name)
        local vertices = {}
        for i = 1, submeshes * 3 do vertices[i] = Vector3.New(i, 0, 0) end
        mesh.vertices = vertices
        for s = 0, submeshes - 1 do mesh:SetTriangles({s * 3, s * 3 + 1, s * 3 + 2}, s) end
        local renderer = go:AddComponent("SkinnedMeshRenderer")
        renderer.sharedMesh = mesh
        renderer.bones = {bone.transform}
        renderer.sharedMaterials = {Material.New(shader)}
    end
    part("Body", 2, "Skin")
    part("Hat", 1, "Felt")
    hero:AddComponent("MyLuaBehaviour"):CombineToMesh(hero)
    local merged = hero:GetComponent("SkinnedMeshRenderer")
    check(merged.sharedMesh.subMeshCount == 1 and #merged.bones == 2, "one submesh, both bones")
    check(merged.bones[1].gameObject.name == "BodyBone", "bones in order")
    check(merged.sharedMaterials[1].shader == "Skin", "the first material")
    coroutine.step(1)
    check(GameObject.Find("Hero/Body") == nil and GameObject.Find("Hero/Hat") == nil,
          "the parts are gone after the frame")
    local ok = pcall(function() hero:GetComponent("MyLuaBehaviour"):CombineToMesh(hero) end)
    check(not ok, "nothing left to merge")

    -- The helpers' script surface.
    Cstolua.ChangeLayer.change(hero.transform, "UI")
    check(hero.layer == 5 and hero.transform:GetChild(0).gameObject.layer == 5, "layers")
    Cstolua.ChangeLayer.change(hero.transform, "NoSuchLayer")
    check(hero.layer == 5, "an unknown layer changes nothing")
    local pointer = GameObject.New("Pointer"):AddComponent("PointAni")
    check(pointer.m_RotateSpeed == 100, "the default speed")
    pointer.m_RotateSpeed = 0
    check(Screen.width > 0 and Input.touchCount == 0, "screen and input")
end)
