-- Shared helpers of the Lua tests: checks, bounded waits, and the outside services' event logs
-- (one JSON object per line, in service-events/<service>.jsonl of the persistent directory).

local testing = {}

function testing.check(condition, message)
    if not condition then
        error(message, 2)
    end
end

function testing.equal(actual, expected, message)
    if actual ~= expected then
        error(string.format("%s: expected %s, got %s", message, tostring(expected),
                            tostring(actual)), 2)
    end
end

-- Steps frames until condition() holds; fails after `frames` frames. Inside a routine.
function testing.waitFor(condition, frames, message)
    for _ = 1, frames do
        if condition() then
            return
        end
        coroutine.step()
    end
    if not condition() then
        error("timed out: " .. message, 2)
    end
end

-- Every line of the service's event log so far.
function testing.events(service)
    local path = Application.persistentDataPath .. "/service-events/" .. service .. ".jsonl"
    local lines = {}
    local file = io.open(path, "r")
    if file == nil then
        return lines
    end
    for line in file:lines() do
        lines[#lines + 1] = line
    end
    file:close()
    return lines
end

-- The lines of the service's log that contain every fragment given, in order of the log.
function testing.matching(service, ...)
    local found = {}
    local fragments = {...}
    for _, line in ipairs(testing.events(service)) do
        local all = true
        for _, fragment in ipairs(fragments) do
            if not line:find(fragment, 1, true) then
                all = false
                break
            end
        end
        if all then
            found[#found + 1] = line
        end
    end
    return found
end

-- The names of the calls and callbacks of the service's log, in order: "call:Init",
-- "callback:InitComplete", ...
function testing.names(service)
    local names = {}
    for _, line in ipairs(testing.events(service)) do
        local kind, name = line:match('"(c[a-z]+)":"([^"]*)"')
        names[#names + 1] = kind .. ":" .. name
    end
    return names
end

function testing.join(list)
    return table.concat(list, " ")
end

return testing
