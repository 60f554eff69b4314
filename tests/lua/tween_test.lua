-- vantrok-host: --fixed-dt 0.1
-- GameTween, XTween and XSequence as scripts use them, every frame exactly 0.1 s. A tween made
-- inside the routine has advanced k frames after coroutine.step(k).

local function check(condition, message)
    if not condition then
        error(message, 2)
    end
end

local function near(a, b, message)
    check(math.abs(a - b) < 1e-4, (message or "value") .. ": " .. tostring(a) .. " ~= " .. tostring(b))
end

local function fails(f, text, message)
    local ok, err = pcall(f)
    check(not ok, message .. ": no error")
    check(tostring(err):find(text, 1, true), message .. ": " .. tostring(err))
end

local function object(name)
    return GameObject.New(name)
end

local function ui(name)
    local go = GameObject.New(name)
    go:AddComponent("RectTransform")
    return go
end

local sections = {}
local function section(name, f)
    sections[#sections + 1] = {name = name, f = f}
end

section("enumerations keep their numbers", function()
    check(XEase.Unset == 0 and XEase.OutQuad == 6 and XEase.InOutBounce == 31, "XEase")
    check(XEase.INTERNAL_Zero == 32 and XEase.INTERNAL_Custom == 33, "XEase internal")
    check(XLoopType.Restart == 0 and XLoopType.Yoyo == 1 and XLoopType.Incremental == 2, "loops")
    check(XUpdateType.Normal == 0 and XUpdateType.Late == 1 and XUpdateType.Fixed == 2, "update")
    check(XRotateMode.Fast == 0 and XRotateMode.LocalAxisAdd == 3, "rotate")
    check(XAxisConstraint.None == 0 and XAxisConstraint.X == 2 and XAxisConstraint.Y == 4, "axes")
    check(XAxisConstraint.Z == 8 and XAxisConstraint.W == 16, "axes bits")
    check(XScrambleMode.Custom == 5 and XPathType.CatmullRom == 1, "scramble, path")
    check(XPathMode.Ignore == 0 and XPathMode.Sidescroller2D == 3, "path modes")
end)

section("objects of the wrong kind or none start nothing", function()
    local before = Tweening.ActiveCount()
    check(GameTween.DOMove(nil, Vector3.New(1, 0, 0), 1, false) == nil, "nil object")
    local plain = object("Plain")
    check(GameTween.DOAnchorPos(plain.transform, Vector2.New(1, 1), 1, false) == nil,
          "DOAnchorPos needs a rect transform")
    check(GameTween.DOColor(ui("Group"):AddComponent("CanvasGroup"), Color.New(1, 0, 0, 1), 1) == nil,
          "DOColor does not take canvas groups")
    check(GameTween.DOFillAmount(plain.transform, 1, 1) == nil, "DOFillAmount needs an image")
    check(Tweening.ActiveCount() == before, "no tween was made")
    fails(function() GameTween.DOMove(plain.transform, "up", 1, false) end,
          "bad argument #2 to 'GameTween.DOMove'", "a wrong kind of argument")
    fails(function() GameTween.DOMove(plain.transform, Vector3.New(1, 0, 0), 1) end,
          "invalid arguments to method: GameTween.DOMove", "a missing argument")
    local rect = ui("Rect")
    check(GameTween.DOMove(rect.transform, Vector3.New(1, 0, 0), 1, false) ~= nil,
          "DOMove takes a rect transform")
    GameTween.Kill(rect.transform)
end)

section("script errors for impossible shapes", function()
    local go = object("Shapes")
    fails(function()
        GameTween.ToArray(function() return Vector3.zero end, function() end,
                          {Vector3.New(1, 0, 0), Vector3.New(2, 0, 0)}, {1})
    end, "2 points and 1 durations", "ToArray lengths")
    fails(function() GameTween.DOJump(go.transform, Vector3.New(1, 0, 0), 1, 0, 1, false) end,
          "a jump takes at least one hop", "DOJump without a hop")
    fails(function()
        GameTween.DOPath(go.transform, {}, 1, XPathType.Linear, XPathMode.Full3D, 10, Color.white)
    end, "a path needs two points", "DOPath without a waypoint")
end)

section("handles are made empty, around a library tween, or not at all", function()
    fails(function() XTween.New(nil) end, "Tween is null", "XTween.New(nil)")
    fails(function() XTween.New(1, 2) end, "invalid arguments to ctor method: XTween.New",
          "two arguments")
    fails(function() XSequence.New(1) end, "invalid arguments to ctor method: XSequence.New",
          "a sequence takes none")
    local empty = XTween.New()
    check(empty.tween == nil, "an empty handle")
    fails(function() return empty:IsActive() end, "holds no tween", "IsActive on an empty handle")
    fails(function() return empty.fullPosition end, "holds no tween", "fullPosition")
    fails(function() empty:ChangeEndValue(1, 1, false) end, "holds no tween", "ChangeEndValue")
    check(empty:From(false) == empty, "From does nothing")
    empty:Play()
    empty:Kill()
    check(empty:SetEase(XEase.Linear) == empty, "settings hand the missing tween on")

    local value = 0
    local raw = Tweening.To(function() return value end, function(v) value = v end, 10, 1)
    local handle = XTween.New(raw)
    check(handle.tween == raw, "the handle wraps the script's tween")
    check(empty:SetEase(XEase.Linear) == empty, "same handle")
    empty.tween = raw
    check(empty:IsActive(), "a tween assigned to an empty handle")
    handle:SetEase(XEase.Linear)
    coroutine.step(5)
    near(value, 5, "halfway")
    handle:Kill(false)
    check(not handle:IsActive() and not empty:IsActive(), "killed for both handles")
    check(handle.tween == nil, "a killed tween reads as nil")
    handle:Play()
    check(handle:Duration(true) == 0, "queries of a killed tween")
end)

section("a chain returns its handle and Yoyo steps fire at every pass", function()
    local go = object("Yoyo")
    local steps = {}
    local tween = GameTween.DOLocalMoveX(go.transform, 1, 0.5, false)
    local chained = tween:SetEase(6):SetLoops(-1, 1):OnStepComplete(function()
        steps[#steps + 1] = go.transform.localPosition.x
    end)
    check(chained == tween, "the same handle at every step")
    coroutine.step(20)
    check(#steps == 4, "four passes: " .. #steps)
    near(steps[1], 1, "end of the forward pass")
    near(steps[2], 0, "end of the backward pass")
    near(steps[3], 1)
    near(steps[4], 0)
    check(tween:IsActive(), "for ever")
    check(tween:Duration(true) == math.huge, "infinite loops last for ever")
    tween:Kill(false)
end)

section("Kill completes first unless told not to", function()
    local go = object("Killed")
    local calls = {}
    local function record(tween, label)
        tween:OnComplete(function() calls[#calls + 1] = label .. ".complete" end)
        tween:OnKill(function() calls[#calls + 1] = label .. ".kill" end)
    end
    local a = GameTween.DOMoveX(go.transform, 5, 1, false)
    local b = GameTween.DOMoveY(go.transform, 5, 1, false)
    record(a, "a")
    record(b, "b")
    coroutine.step(2)
    a:Kill()
    b:Kill(false)
    check(table.concat(calls, " ") == "a.complete a.kill b.kill", table.concat(calls, " "))
    near(go.transform.position.x, 5, "a completed")
    check(go.transform.position.y < 5, "b did not")
end)

section("SetAS copies settings and callbacks but not the target", function()
    local first = object("First")
    local second = object("Second")
    local completions = 0
    local a = GameTween.DOScale(first.transform, 2, 0.3):SetEase(XEase.Linear)
    a:SetLoops(2, XLoopType.Yoyo):OnComplete(function() completions = completions + 1 end)
    local b = GameTween.DOScale(second.transform, 3, 0.3):SetAS(a)
    check(b:Loops() == 2, "loops copied")
    check(GameTween.Kill(first.transform) == 1, "only the first tween is on the first target")
    check(b:IsActive(), "the second lives on")
    coroutine.step(7)
    check(completions == 1, "the copied completion callback fired for the second")
    near(second.transform.localScale.x, 1, "two yoyo loops end at the start")
end)

section("a + b joined, an interval and a callback", function()
    local go = ui("Sequenced")
    local fired = {}
    local s = GameTween.Sequence()
    local a = GameTween.DOLocalMoveX(go.transform, 1, 1, false):SetEase(XEase.Linear)
    local b = GameTween.DOScaleX(go.transform, 2, 0.6):SetEase(XEase.Linear)
    check(s:Append(a):Join(b):AppendInterval(0.5):AppendCallback(function()
        fired[#fired + 1] = s.fullPosition
    end) == s, "building returns the sequence")
    check(math.abs(s:Duration(false) - 1.5) < 1e-6, "1.5 s")
    coroutine.step(3)
    near(go.transform.localPosition.x, 0.3, "a runs")
    near(go.transform.localScale.x, 1.5, "b beside it")
    s:Append(GameTween.DOScaleY(go.transform, 2, 1))
    check(math.abs(s:Duration(false) - 1.5) < 1e-6, "a started sequence takes no more")
    coroutine.step(11)
    check(#fired == 0, "not before 1.5 s")
    coroutine.step(1)
    check(#fired == 1, "the callback, once")
    coroutine.step(3)
    check(#fired == 1, "only once")
    check(not s:IsActive(), "completed and killed")
end)

section("Prepend makes a sequence longer, the prepended tween first", function()
    local go = object("Prepended")
    local s = XSequence.New()
    s:Append(GameTween.DOMoveX(go.transform, 2, 2, false):SetEase(XEase.Linear))
    s:Prepend(GameTween.DOMoveY(go.transform, 1, 1, false):SetEase(XEase.Linear))
    check(math.abs(s:Duration(false) - 3) < 1e-6, "3 s")
    fails(function() s:ChangeEndValue(1, 1, false) end, "holds a sequence", "no end value")
    coroutine.step(5)
    near(go.transform.position.y, 0.5, "the prepended tween plays first")
    check(go.transform.position.x == 0, "the other waits")
    coroutine.step(25)
    near(go.transform.position.x, 2)
end)

section("Kill by target, by id after SetId, with and without completing", function()
    local go = object("Target")
    check(GameTween.Kill("nobody") == 0, "no tween has that id")
    GameTween.DOMoveX(go.transform, 1, 1, false)
    GameTween.DOScale(go.transform, 2, 1)
    local completed = false
    GameTween.DORotate(go.transform, Vector3.New(0, 90, 0), 1, XRotateMode.Fast)
        :OnComplete(function() completed = true end)
    check(GameTween.Kill(go.transform) == 3, "every tween on the transform")
    check(not completed, "no completion without complete")

    local value = 0
    local t = GameTween.To(function(v) value = v end, 0, 1, 1)
    check(GameTween.Kill(go.transform) == 0, "To has no target")
    t:SetId("x")
    check(GameTween.Kill("x") == 1, "found by its id")
    local n = GameTween.To(function(v) value = v end, 0, 1, 1):SetId(3)
    local done = false
    n:OnComplete(function() done = true end)
    check(GameTween.Kill(3.0, true) == 1, "numbers compare by value")
    check(done and value == 1, "completed before it was killed")
    local key = {}
    GameTween.To(function() end, 0, 1, 1):SetId(key)
    check(GameTween.Kill({}) == 0, "another table is another id")
    check(GameTween.Kill(key) == 1, "the same table")
end)

section("DOComplete sends a target's tweens to their ends", function()
    local go = object("Completed")
    local callbacks = 0
    GameTween.DOMoveX(go.transform, 4, 1, false):OnComplete(function() callbacks = callbacks + 1 end)
    GameTween.DOScale(go.transform, 3, 1)
    check(GameTween.DOComplete(go.transform) == 2, "two completed")
    check(callbacks == 1, "their completion callbacks fire")
    near(go.transform.position.x, 4)
    near(go.transform.localScale.y, 3)
    check(GameTween.DOComplete(nil) == 0, "nothing for nil")
end)

section("the values each member animates", function()
    local go = ui("Widget")
    local rect = go.transform
    local image = go:AddComponent("Image")
    local text = ui("Label"):AddComponent("Text")
    text.text = ""
    local slider = ui("Slider"):AddComponent("Slider")
    local group = ui("Fader"):AddComponent("CanvasGroup")
    GameTween.DOScale(rect, 2, 0.5)
    GameTween.DOColor(image, Color.New(1, 0, 0, 1), 0.5)
    GameTween.DOColor(text, Color.New(0, 0, 1, 1), 0.5)
    GameTween.DOFade(group, 0.25, 0.5)
    GameTween.DOFillAmount(image, 0.5, 0.5)
    GameTween.DOValue(slider, 1, 0.5, false)
    GameTween.DOText(text, "Hello", 0.5, true, XScrambleMode.None, nil)
    GameTween.DOSizeDelta(rect, Vector2.New(300, 40), 0.5, false)
    GameTween.DOAnchorPosY(rect, 50, 0.5, true)
    coroutine.step(5)
    local scale = rect.localScale
    check(scale.x == 2 and scale.y == 2 and scale.z == 2, "DOScale 2 ends at (2, 2, 2)")
    check(image.color.g == 0 and image.color.r == 1, "image colour")
    check(text.color.b == 1 and text.color.r == 0, "text colour")
    near(group.alpha, 0.25, "canvas group alpha")
    near(image.fillAmount, 0.5, "fill amount")
    near(slider.value, 1, "slider value")
    check(text.text == "Hello", "text revealed: " .. text.text)
    check(rect.sizeDelta.x == 300 and rect.sizeDelta.y == 40, "size delta")
    check(rect.anchoredPosition.y == 50, "anchored y")
end)

section("shaking an anchored position stays in the plane, within x and y strength", function()
    local rect = ui("Shaken").transform
    local start = rect.anchoredPosition3D
    local worst = {x = 0, y = 0, z = 0}
    local tween = GameTween.DOShakeAnchorPos(rect, 1, Vector3.New(1, 2, 3), 10, 90, false)
    -- An error in a callback is the library's to log; the checks wait for the routine.
    tween:OnUpdate(function()
        local p = rect.anchoredPosition3D
        worst.x = math.max(worst.x, math.abs(p.x - start.x))
        worst.y = math.max(worst.y, math.abs(p.y - start.y))
        worst.z = math.max(worst.z, math.abs(p.z - start.z))
    end)
    coroutine.step(11)
    check(worst.x <= 1 + 1e-4 and worst.y <= 2 + 1e-4, "strength (1, 2)")
    check(worst.z == 0, "z is dropped")
    check(worst.x > 0 and worst.y > 0, "it shook")
    local number = GameTween.DOShakeAnchorPos(rect, 1, 5, 10, 90, false)
    check(number ~= nil, "a number strength is the other form")
    number:Kill(false)
end)

section("script-driven tweens call their functions; a wrong getter ends only its tween", function()
    local seen = {}
    local t = GameTween.To(function(v) seen[#seen + 1] = v end, 2, 4, 0.2):SetEase(XEase.Linear)
    coroutine.step(2)
    check(#seen == 2, "the callback on every update")
    near(seen[1], 3)
    near(seen[2], 4)

    local point = Vector3.New(1, 1, 1)
    local punched = GameTween.Punch(function() return point end, function(v) point = v end,
                                    Vector3.New(0, 2, 0), 0.5, 6, 1)
    local bad = GameTween.Punch(function() return "a string" end, function() end,
                                Vector3.New(0, 2, 0), 0.5, 6, 1):SetId("broken")
    local alpha = Color.New(1, 1, 1, 1)
    GameTween.ToAlpha(function() return alpha end, function(c) alpha = c end, 0, 0.3)
    local array = Vector3.New(0, 0, 0)
    GameTween.ToArray(function() return array end, function(v) array = v end,
                      {Vector3.New(1, 0, 0), Vector3.New(1, 1, 0)}, {0.1, 0.2})
    local shaken = Vector3.New(0, 0, 0)
    GameTween.Shake(function() return shaken end, function(v) shaken = v end, 0.5, 1, 10, 90, true)
    coroutine.step(1)
    check(not bad:IsActive(), "the wrong getter ended its tween")
    check(punched:IsActive(), "the others run on")
    coroutine.step(5)
    near(point.y, 1, "a punch ends where it began")
    near(alpha.a, 0, "alpha")
    check(alpha.r == 1, "the other channels stay")
    check(array.x == 1 and array.y == 1, "through the points")
    check(shaken.z == 0, "ignoreZAxis")
end)

section("ChangeEndValue from a script number on a number tween", function()
    local value = 0
    local t = XTween.New(Tweening.To(function() return value end, function(v) value = v end, 10, 1))
    t:SetEase(XEase.Linear):SetAutoKill(false)
    coroutine.step(5)
    check(t:ChangeEndValue(20, 1, true) == t, "a chain")
    coroutine.step(5)
    near(value, 12.5, "from the snapped start 5 halfway to 20")
    local go = object("Mover")
    local move = GameTween.DOMove(go.transform, Vector3.New(1, 0, 0), 1, false):SetEase(XEase.Linear)
    move:ChangeEndValue(Vector3.New(0, 4, 0), 1, false)
    move:ChangeEndValue(Vector2.New(9, 9), 1, false)
    coroutine.step(10)
    near(go.transform.position.y, 4, "a vector tween took the vector and refused the Vector2")
end)

section("From runs from the given value to the current one", function()
    local go = object("From")
    go.transform.position = Vector3.New(1, 0, 0)
    GameTween.DOMove(go.transform, Vector3.New(5, 0, 0), 0.4, false):From(false)
    near(go.transform.position.x, 5, "at the from value at once")
    coroutine.step(4)
    near(go.transform.position.x, 1, "back at the current value")
end)

section("loops and delays cross frames exactly on a fixed frame time", function()
    local go = object("Looped")
    local starts, steps = 0, 0
    local t = GameTween.DOMoveX(go.transform, 1, 0.25, false):SetEase(XEase.Linear)
    t:SetDelay(0.15):SetLoops(2, XLoopType.Yoyo)
    t:OnStart(function() starts = starts + 1 end):OnStepComplete(function() steps = steps + 1 end)
    local expected = {0, 0.2, 0.6, 1, 0.6, 0.2, 0}
    for i, x in ipairs(expected) do
        coroutine.step(1)
        near(go.transform.position.x, x, "frame " .. i)
    end
    check(starts == 1 and steps == 2, "one start, two passes")
    check(not t:IsActive(), "done after 0.65 s")
    check(t:Delay() == 0, "a killed tween's queries")
end)

section("a path tween passes its waypoints and reports them", function()
    local go = object("Walker")
    local reached = {}
    GameTween.DOPath(go.transform, {Vector3.New(2, 0, 0), Vector3.New(2, 2, 0)}, 0.4,
                     XPathType.Linear, XPathMode.Full3D, 10, Color.white)
        :SetEase(XEase.Linear)
        :OnWaypointChange(function(i) reached[#reached + 1] = i end)
    coroutine.step(4)
    check(table.concat(reached, ",") == "0,1,2", table.concat(reached, ","))
    near(go.transform.position.y, 2)
end)

section("callbacks may kill their own tween or every tween", function()
    local go = object("Busy")
    local self
    self = GameTween.DOMoveX(go.transform, 1, 1, false):OnUpdate(function() self:Kill() end)
    GameTween.DOMoveY(go.transform, 1, 0.2, false):OnComplete(function() GameTween.Kill(go.transform) end)
    GameTween.DOMoveZ(go.transform, 1, 1, false):OnStepComplete(function() Tweening.KillAll() end)
    coroutine.step(3)
    check(not self:IsActive(), "killed itself")
    near(go.transform.position.x, 1, "Kill() completes")
    check(GameTween.Kill(go.transform) == 0, "the completion callback killed the rest")
end)

section("lights, sprite renderers, audio sources and materials take colours and fades", function()
    local light = object("Lamp"):AddComponent("Light")
    local sprite = object("Sprite"):AddComponent("SpriteRenderer")
    local faded = object("Faded"):AddComponent("SpriteRenderer")
    local source = object("Speaker"):AddComponent("AudioSource")
    local material = Material.New("Unlit/Color")
    material.color = Color.New(1, 1, 1, 1)
    local red = Color.New(1, 0, 0, 1)
    check(GameTween.DOColor(light, red, 0.5) ~= nil, "DOColor takes lights")
    check(GameTween.DOColor(sprite, red, 0.5) ~= nil, "DOColor takes sprite renderers")
    check(GameTween.DOColor(material, Color.New(0, 1, 0, 1), 0.5) ~= nil, "DOColor takes materials")
    check(GameTween.DOFade(faded, 0.5, 0.5) ~= nil, "DOFade takes sprite renderers")
    check(GameTween.DOFade(source, 0.25, 0.5) ~= nil, "DOFade takes audio sources")
    check(GameTween.DOColor(source, red, 0.5) == nil, "DOColor does not take audio sources")
    check(GameTween.DOFade(light, 0, 0.5) == nil, "DOFade does not take lights")
    coroutine.step(5)
    check(light.color.r == 1 and light.color.g == 0, "light colour")
    check(sprite.color.r == 1 and sprite.color.b == 0, "sprite colour")
    check(material.color.g == 1 and material.color.r == 0, "material colour")
    near(faded.color.a, 0.5, "sprite alpha")
    check(faded.color.r == 1, "a fade keeps the colour")
    near(source.volume, 0.25, "DOFade on an audio source changes its volume")
    GameTween.DOFade(material, 0, 0.5)
    coroutine.step(5)
    near(material.color.a, 0, "material alpha")
    check(material.color.g == 1, "the material keeps its colour")
end)

section("a destroyed target stops its tweens without an error", function()
    local go = object("Doomed")
    local t = GameTween.DOMoveX(go.transform, 10, 1, false)
    local s = GameTween.DOJump(go.transform, Vector3.New(1, 0, 0), 2, 1, 1, false)
    check(s.tween ~= nil, "a jump is a handle around a sequence")
    coroutine.step(2)
    Object.Destroy(go)
    coroutine.step(2)
    check(not t:IsActive(), "stopped")
    check(not s:IsActive(), "the jump too")
end)

coroutine.start(function()
    coroutine.step()
    for _, s in ipairs(sections) do
        local ok, err = pcall(s.f)
        if not ok then
            error(s.name .. ": " .. tostring(err), 0)
        end
        Tweening.KillAll()
        coroutine.step()
    end
end)
