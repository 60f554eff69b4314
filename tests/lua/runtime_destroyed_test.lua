-- A script may destroy the GameManager at once, and with it the runtime that runs it: the rest of
-- the script runs on, the state closes when the frame's call into it returns, the run ends.

local function check(condition, message)
    if not condition then
        error(message, 2)
    end
end

coroutine.start(function()
    coroutine.step()
    local gameManager = GameObject.Find("GameManager")
    Object.DestroyImmediate(gameManager)
    check(gameManager == nil, "the GameManager is destroyed")
    check(LuaHelper.GetNetManager() == nil, "the managers went with it")
    local ok, message = pcall(require, "anything")
    check(not ok and message:find("the script state is closed", 1, true), "no loader")
    coroutine.step()
    error("a closed runtime resumed its routine")
end)
