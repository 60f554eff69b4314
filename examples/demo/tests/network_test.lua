-- vantrok-host: --fixed-dt 0.02 --seconds 30
-- The demo's socket module: the game server's address, frames routed by message id, and what the
-- chat strip makes of the server's messages.

local t = require "lib.testing"
local frames = require "frames"
local NetWork = require "net.NetWork"
local Chat = require "game.chat.Chat"

-- The address file: absent, well formed, or not host:port.
local cases = {
    {nil, nil, nil},
    {"127.0.0.1:4100", "127.0.0.1", 4100},
    {"  game.example:7000\n", "game.example", 7000},
    {"127.0.0.1", nil, nil},
    {"127.0.0.1:port", nil, nil},
    {"a b:1", nil, nil},
}
for _, case in ipairs(cases) do
    frames.writeServerFile(case[1])
    local host, port = NetWork.serverAddress()
    t.equal(host, case[2], "host of " .. tostring(case[1]))
    t.equal(port, case[3], "port of " .. tostring(case[1]))
end
frames.writeServerFile(nil)
t.equal(NetWork.connect("Ada"), false, "no server file: offline")

-- A frame reaches the handler of its id with its fields in order; others are left alone.
local seen = {}
NetWork.on(NetWork.ids.Ping, function(buffer)
    seen[#seen + 1] = buffer:ReadInt()
end)
NetWork.dispatch(0, frames.event(NetWork.ids.Ping, {{"int", 41}}))
NetWork.dispatch(0, frames.event(NetWork.ids.Ping, {{"int", -2}}))
NetWork.dispatch(0, frames.event(99, {{"int", 7}}))
t.equal(table.concat(seen, ","), "41,-2", "pings in order, the unknown id to nobody")

-- The chat strip keeps the last four lines, oldest first, from the server's chat messages.
for i = 1, 6 do
    NetWork.dispatch(0, frames.event(NetWork.ids.Chat, {{"string", "P" .. i}, {"string", "line " .. i}}))
end
t.equal(table.concat(Chat.lines(), "|"), "P3: line 3|P4: line 4|P5: line 5|P6: line 6",
        "the last four lines")
-- Non-ASCII text arrives whole.
NetWork.dispatch(0, frames.event(NetWork.ids.Chat, {{"string", "Mira"}, {"string", "欢迎, Ada!"}}))
t.equal(Chat.lines()[4], "Mira: 欢迎, Ada!", "UTF-8 kept")

-- Offline, saying something sends nothing and raises nothing.
Chat.say("anyone?")
t.equal(NetWork.isConnected(), false, "still offline")

