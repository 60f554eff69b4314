-- The chat strip: the last lines said on the game server, and a button that waves to everyone.
-- Offline (no game server) it says so and the button does nothing.

local NetWork = require "net.NetWork"
local Ui = require "game.Ui"

local Chat = {}

local kLines = 4
local lines = {}
local strip = nil

local function show()
    if strip == nil then
        return
    end
    for i = 1, kLines do
        Ui.setText(strip, "Lines/Line" .. i, lines[i] or "")
    end
end

local function status(text)
    if strip ~= nil then
        Ui.setText(strip, "Status", text)
    end
end

function Chat.add(from, text)
    lines[#lines + 1] = from .. ": " .. text
    while #lines > kLines do
        table.remove(lines, 1)
    end
    show()
end

-- The lines shown, oldest first.
function Chat.lines()
    return {unpack(lines)}
end

function Chat.say(text)
    if not NetWork.isConnected() then
        Util.LogWarning("demo: offline, nobody hears '" .. text .. "'")
        return
    end
    NetWork.send(NetWork.ids.Chat, function(b) b:WriteString(text) end)
end

NetWork.on(NetWork.ids.Hello, function(buffer)
    local motd = buffer:ReadString()
    local online = buffer:ReadInt()
    Util.Log("demo: the game server says '" .. motd .. "' (" .. online .. " online)")
    status(online .. " online")
    Chat.add("server", motd)
    Chat.say("Hi all! Playing content " .. Ui.contentVersion())
end)

NetWork.on(NetWork.ids.Chat, function(buffer)
    local from = buffer:ReadString()
    local text = buffer:ReadString()
    Util.Log("demo: chat " .. from .. ": " .. text)
    Chat.add(from, text)
end)

NetWork.onStatus = status

-- Builds the strip under parent and connects as `player`.
function Chat.open(parent, player)
    LuaHelper.GetResManager():LoadPrefab("prefabs/chat", {"ChatStrip"}, function(template)
        strip = Ui.instantiate(template, parent)
        show()
        Ui.onClick(strip, "WaveButton", function()
            Chat.say("*waves*")
        end)
        if NetWork.connect(player) then
            status("connecting")
        end
        Util.Log("demo: chat strip open")
    end)
end

return Chat
