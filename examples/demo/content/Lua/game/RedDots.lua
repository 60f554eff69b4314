-- The red dots' registry that RedDotControl components talk to (the global RedDotManager): a
-- dot's canvas group is registered under its key while the dot is enabled, and shows (alpha 1)
-- while the scripts have that key on. Screens turn keys on and off; the dots follow.

local RedDots = {}

local on = {} -- key -> true while its dots show
local groups = {} -- key -> {canvas group -> true}

local function show(group, key)
    if group ~= nil then
        group.alpha = on[key] and 1 or 0
    end
end

local function apply(key)
    for group in pairs(groups[key] or {}) do
        show(group, key)
    end
end

-- Called by the host when a dot is enabled.
function RedDots.regist(key, group)
    if group == nil then
        return
    end
    groups[key] = groups[key] or {}
    groups[key][group] = true
    show(group, key)
end

-- Called by the host when a dot is disabled (or goes with its object).
function RedDots.remove(key, group)
    local list = groups[key]
    if list == nil then
        return
    end
    list[group] = nil
    if next(list) == nil then
        groups[key] = nil
    end
end

-- Called by the host when a script asks a dot to Check() its key.
function RedDots.call(key)
    apply(key)
end

function RedDots.set(key, shown)
    on[key] = shown and true or nil
    apply(key)
end

function RedDots.isOn(key)
    return on[key] == true
end

-- How many dots are registered under key.
function RedDots.registered(key)
    local n = 0
    for _ in pairs(groups[key] or {}) do
        n = n + 1
    end
    return n
end

RedDotManager = RedDots

return RedDots
