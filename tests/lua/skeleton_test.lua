-- vantrok-host: --fixed-dt 0.1
-- Cstolua.SpineController and SpineUIController as scripts use them, with the runtime's skeleton
-- component, track entries and events; every frame exactly 0.1 s.

local function check(condition, message)
    if not condition then
        error(message, 2)
    end
end

local function near(a, b, message)
    check(math.abs(a - b) < 1e-4, (message or "value") .. ": " .. tostring(a) .. " ~= " .. tostring(b))
end

-- A one-bone rig: "walk" loops over one second with events at 0.2 and 0.6, "attack" once over
-- half a second.
local RIG = [[{
  "bones": [{"name": "root"}],
  "slots": [{"name": "body", "bone": "root"}],
  "events": {"step": {"int": 3, "float": 1.5, "string": "left"}, "hit": {}},
  "animations": {
    "walk": {"duration": 1, "bones": {"root": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 360}]}},
             "events": [{"time": 0.2, "name": "step"}, {"time": 0.6, "name": "step", "string": "right"}]},
    "attack": {"duration": 0.5, "events": [{"time": 0.25, "name": "hit", "int": 9}]}
  }
}]]

local data = SkeletonData.FromJson(RIG, "hero")
local bad = pcall(SkeletonData.FromJson, "{}", "broken")
check(not bad, "a broken skeleton is a script error")

-- The model: a parent with the controller, the skeleton object as its first child with an arm.
local function model(name)
    local parent = GameObject.New(name)
    local controller = parent:AddComponent("SpineController")
    local body = GameObject.New("body")
    body.transform:SetParent(parent.transform, false)
    body:AddComponent("MeshFilter")
    local renderer = body:AddComponent("MeshRenderer")
    local rig = body:AddComponent("SkeletonRig")
    rig.skeletonData = data
    local arm = GameObject.New("arm")
    arm.transform:SetParent(body.transform, false)
    arm:AddComponent("MeshFilter")
    local armRenderer = arm:AddComponent("MeshRenderer")
    armRenderer.sortingOrder = 2
    return parent, controller, body, rig, renderer, armRenderer
end

local sections = {}
local function section(name, f)
    sections[#sections + 1] = {name = name, f = f}
end

section("inert before init", function()
    local parent, c = model("Inert")
    check(c:getSkeletonAnimation() == nil, "no skeleton component yet")
    check(c:getAnimationTime("walk") == 0, "animation time")
    check(c:getEventTime("walk", "step") == 0.5, "event time")
    check(c:checkEventExist("walk", "step") == false, "event check")
    check(c:checkAnimationExist("walk") == false, "animation check")
    check(c:checkSpineResources() == false, "resources")
    c:setAnimation(0, "walk", true)
    c:addAnimation(0, "attack", false, 0)
    c:setGray(true)
    c:setAlpha(0.5)
    c:setPause(true)
    c:changeColor(Color.New(1, 0, 0, 1))
    c:setBlackColor(Color.New(1, 0, 0, 1))
    c:create("x", parent)
    c:loadTexture("x")
    Object.Destroy(parent)
end)

section("queries and not-found values", function()
    local parent, c, body, rig = model("Queries")
    c:init()
    check(c:getSkeletonAnimation() == rig, "the skeleton component of the first child")
    near(c:getAnimationTime("walk"), 1, "walk's length")
    near(c:getAnimationTime("attack"), 0.5, "attack's length")
    check(c:getAnimationTime("fly") == 0, "no such animation: 0")
    near(c:getEventTime("walk", "step"), 0.2, "the first step key")
    check(c:getEventTime("walk", "hit") == 0.5, "no such event: 0.5")
    check(c:getEventTime("fly", "step") == 0.5, "no such animation: 0.5")
    check(c:checkEventExist("attack", "hit") and not c:checkEventExist("attack", "step"), "events")
    check(not c:checkEventExist("fly", "hit"), "no such animation: false")
    check(c:checkAnimationExist("attack") and not c:checkAnimationExist("fly"), "animations")
    check(c:checkSpineResources(), "the data is there")
    local ok, err = pcall(function() c:setAnimation(0, "fly", true) end)
    check(not ok and tostring(err):find("Animation not found", 1, true), "missing animation: " .. tostring(err))
    ok, err = pcall(function() c:addAnimation(0, "fly", true, 0) end)
    check(not ok, "missing queued animation")
    Object.Destroy(parent)
end)

section("receivers' arguments", function()
    local parent, c = model("Receivers")
    c:init()
    c:init() -- a second init subscribes once
    local events, ends = {}, {}
    c:setEventCallBack(function(entry, e)
        events[#events + 1] = {entry = entry, e = e}
    end)
    c:setAnimationEndCallBack(function(entry) ends[#ends + 1] = entry end)
    c:setAnimation(0, "walk", true)
    coroutine.step(3) -- 0.3 s
    check(#events == 1, "one step so far, once: " .. #events)
    local first = events[1]
    check(first.e.name == "step" and first.e.intValue == 3 and first.e.stringValue == "left", "payloads")
    near(first.e.floatValue, 1.5, "float payload")
    near(first.e.time, 0.2, "event time")
    check(first.entry.trackIndex == 0 and first.entry.animationName == "walk" and first.entry.loop,
          "the entry")
    near(first.entry.duration, 1, "entry duration")
    coroutine.step(10) -- 1.3 s: the second step, the loop's end and the next loop's first step
    check(#events == 3 and events[2].e.stringValue == "right", "steps: " .. #events)
    check(#ends == 1 and ends[1].animationName == "walk", "completed at the end of the loop")
    c:addAnimation(1, "attack", false, 0)
    coroutine.step(6)
    check(#ends == 2 and ends[2].trackIndex == 1 and ends[2].animationName == "attack", "attack ended")
    local hits = 0
    for _, r in ipairs(events) do
        if r.e.name == "hit" then
            hits = hits + 1
            check(r.e.intValue == 9 and r.entry.trackIndex == 1, "the hit on track 1")
        end
    end
    check(hits == 1, "one hit")

    -- Completions stop, events go on.
    c:removeAnimationEndCallBack()
    local before, endsBefore = #events, #ends
    coroutine.step(10)
    check(#ends == endsBefore and #events > before, "no completions, still events")

    Object.Destroy(parent)
end)

section("grey, colours, alpha and pause", function()
    local parent, c, body, rig, renderer = model("Grey")
    local own = Material.New("Skeleton")
    local gray = Material.New("SkeletonGray")
    renderer.sharedMaterial = own
    c.originalMaterial = own
    c.grayMaterial = gray
    c:init()
    coroutine.step() -- the skeleton's first frame draws from the next on
    c:setGray(true)
    coroutine.step()
    check(renderer.sharedMaterial == gray, "grey material drawn")
    local block = MaterialPropertyBlock.New()
    renderer:GetPropertyBlock(block)
    check(block:GetFloat("_GrayPhase") == 1, "grey phase")
    c:setGray(false)
    coroutine.step()
    check(renderer.sharedMaterial == own, "own material again")
    renderer:GetPropertyBlock(block)
    check(block:GetFloat("_GrayPhase") == 0, "no grey phase drawn")

    c:setGray(true)
    c:changeColor(Color.New(0.5, 0, 0, 1)) -- turns grey off first
    coroutine.step()
    renderer:GetPropertyBlock(block)
    check(renderer.sharedMaterial == own and block:GetColor("_Black").r == 0.5, "changeColor")
    c:setBlackColor(Color.New(0, 0.25, 0, 1))
    renderer:GetPropertyBlock(block)
    check(block:GetColor("_Color").g == 0.25 and block:GetColor("_Black").r == 0.5, "setBlackColor")

    c:setAlpha(0.5)
    near(rig.color.a, 0.5, "alpha")
    rig.timeScale = 2
    c:setPause(true)
    check(rig.timeScale == 0, "paused")
    c:setPause(false)
    check(rig.timeScale == 1, "time scale 1, not 2")
    Object.Destroy(parent)
end)

section("order with effects", function()
    local parent, c, body, rig, renderer, armRenderer = model("Order")
    c:setOrder(5) -- before init: the first child's renderer
    check(renderer.sortingOrder == 5 and armRenderer.sortingOrder == 2, "no effect objects")
    c:init()
    local fx = GameObject.New("fx_glow")
    fx.transform:SetParent(body.transform, false)
    local fxRenderer = fx:AddComponent("SpriteRenderer")
    local hidden = GameObject.New("hidden")
    hidden.transform:SetParent(body.transform, false)
    local hiddenRenderer = hidden:AddComponent("MeshRenderer")
    hidden:SetActive(false)
    c:setOrder(5)
    check(renderer.sortingOrder == 6 and armRenderer.sortingOrder == 6 and fxRenderer.sortingOrder == 6,
          "every active renderer at 6: " .. renderer.sortingOrder .. " " .. armRenderer.sortingOrder)
    check(hiddenRenderer.sortingOrder == 0, "inactive ones keep theirs")
    Object.Destroy(parent)
end)

section("bone root", function()
    local go = GameObject.New("Pet")
    go:AddComponent("MeshFilter")
    go:AddComponent("MeshRenderer")
    local rig = go:AddComponent("SkeletonRig")
    rig.skeletonData = data
    local root = rig:GetBoneRoot(true)
    check(root.name == "[RigBones]" and go.transform:GetChild(0).gameObject == root, "bone root first")
    local c = go:AddComponent("SpineController")
    c:init()
    check(c:getSkeletonAnimation() == rig, "the controller's own object, not the bone root")
    Object.Destroy(go)
end)

section("unloadTexture", function()
    local parent, c, body, rig = model("Unload")
    c:init()
    c:setAnimation(0, "walk", true)
    c:unloadTexture()
    check(c:checkSpineResources() == false, "no data after unloading")
    coroutine.step()
    check(body == nil, "the skeleton object is gone")
    check(c:getAnimationTime("walk") == 0 and c:getEventTime("walk", "step") == 0.5, "queries inert")
    c:setAnimation(0, "walk", true)
    c:setGray(true)
    c:setOrder(3)
    Object.Destroy(parent)
    data = SkeletonData.FromJson(RIG, "hero") -- the shared data went with it
end)

section("UI skeleton grey", function()
    local go = GameObject.New("Badge")
    go:AddComponent("RectTransform")
    local graphic = go:AddComponent("SkeletonRigGraphic")
    graphic.skeletonData = data
    local ui = go:AddComponent("SpineUIController")
    local own = Material.New("UI/Skeleton")
    local gray = Material.New("UI/SkeletonGray")
    ui.originalMaterial = own
    ui.grayMaterial = gray
    ui:setGray(true)
    check(graphic.material == gray, "grey")
    ui:setGray(false)
    check(graphic.material == own, "own")
    check(graphic:SetAnimation(0, "walk", true).animationName == "walk", "the graphic plays")
    coroutine.step()
    local started = graphic:GetCurrent(0).trackTime
    coroutine.step(2)
    near(graphic:GetCurrent(0).trackTime, started + 0.2, "moved with the frames")
    Object.Destroy(go)
end)

coroutine.start(function()
    coroutine.step()
    for _, s in ipairs(sections) do
        local ok, err = pcall(s.f)
        if not ok then
            error(s.name .. ": " .. tostring(err), 0)
        end
        coroutine.step()
    end
end)
