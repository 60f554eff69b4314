-- vantrok-host: --fixed-dt 0.02 --press Canvas/Hold@0.1+1 --drag 540,660>540,900@1.3+0.2
-- Buttons and the pointer listener as scripts meet them, under the host's own scripted input: a
-- ButtonEx held for a second from 0.1 s, and a drag off a ButtonEvent with a listener from 1.3 s.

local function check(condition, message)
    if not condition then
        error(message, 2)
    end
end

local canvas = GameObject.New("Canvas")
canvas:AddComponent("RectTransform")
canvas:AddComponent("Canvas")
local function widget(name, y, ...)
    local go = GameObject.New(name)
    go.transform:SetParent(canvas.transform, false)
    local rect = go:AddComponent("RectTransform")
    rect.sizeDelta = Vector2.New(200, 100)
    rect.anchoredPosition = Vector2.New(0, y)
    go:AddComponent("Image")
    for _, component in ipairs({...}) do
        go:AddComponent(component)
    end
    return go
end

local counts = {}
local function counter(name)
    return function() counts[name] = (counts[name] or 0) + 1 end
end

local hold = widget("Hold", 300, "ButtonEx"):GetComponent("ButtonEx")
hold.onPress:AddListener(counter("press"))
hold.onPressUp:AddListener(counter("pressUp"))
hold.onClick:AddListener(counter("click"))

local events = widget("Events", -300, "ButtonEvent")
local buttonEvent = events:GetComponent("ButtonEvent")
buttonEvent.onPress:AddListener(counter("down"))
buttonEvent.onExit:AddListener(counter("exit"))
local Listener = Cstolua.EventTriggerListener
local owner = {drags = 0}
function owner:onDrag(go, data)
    check(go == events, "the listener's object")
    self.drags = self.drags + 1
    self.lastY = data.position.y
end
Listener.AddListener(events, "onDrag", owner.onDrag, owner)
local listener = Listener.init(events)
check(not pcall(function() listener.onDrag = nil end), "a field takes only += and -=")

coroutine.start(function()
    coroutine.wait(1.0)
    check((counts.press or 0) >= 8, "repeats while held: " .. tostring(counts.press))
    coroutine.wait(0.3)
    check((counts.press or 0) >= 9 and counts.press <= 11, "about ten repeats: " .. counts.press)
    check(counts.pressUp == 1 and counts.click == 1, "one release, one click")
    coroutine.wait(0.5)
    check(counts.down == 1 and counts.exit == 1, "one press, one exit")
    check(owner.drags > 0 and owner.lastY == 900, "drag callbacks with their self and data")
end)
