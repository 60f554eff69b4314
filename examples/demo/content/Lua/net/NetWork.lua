-- The socket channel's script side. The host calls Network.Start and Network.Unload by name,
-- and this module's dispatch for every socket event it drains each frame.
--
-- The game server (examples/demo/server) speaks frames of a 16-bit big-endian length and a
-- payload: a 16-bit message id and the message's fields, in the byte buffer's encoding. Its
-- address comes from "gameserver.txt" in the persistent directory ("host:port"); without that
-- file the demo plays offline.

local NetWork = {}

NetWork.ids = {Hello = 1, Chat = 2, OrderCheck = 3, Ping = 4}

local kRetrySeconds = 2
local kMaxRetries = 5

local handlers = {} -- message id -> function(buffer)
local waiting = {} -- functions to run once connected
local connected = false
local connecting = false
local retries = 0
local player = "player"

function NetWork.Start()
    Util.Log("demo: network manager ready")
end

function NetWork.Unload()
    Util.Log("demo: network manager unloaded")
end

-- "host", port of the game server, or nil when the demo has none.
function NetWork.serverAddress()
    local file = io.open(Application.persistentDataPath .. "/gameserver.txt", "r")
    if file == nil then
        return nil
    end
    local text = file:read("*a") or ""
    file:close()
    local host, port = text:match("^%s*([%w%.:%-]+):(%d+)%s*$")
    if host == nil then
        Util.LogWarning("demo: gameserver.txt is not host:port")
        return nil
    end
    return host, tonumber(port)
end

function NetWork.isConnected()
    return connected
end

function NetWork.on(id, handler)
    handlers[id] = handler
end

-- Runs fn now when connected, else once the connection is up.
function NetWork.whenConnected(fn)
    if connected then
        fn()
    else
        waiting[#waiting + 1] = fn
    end
end

-- Sends message id with the fields write(buffer) adds.
function NetWork.send(id, write)
    local body = ByteBuffer.New()
    body:WriteShort(id)
    if write ~= nil then
        write(body)
    end
    local payload = body:ToBytes()
    body:Close()
    local length = #payload
    LuaHelper.GetNetManager():SendBytesMessage(string.char(math.floor(length / 256), length % 256)
                                                   .. payload)
end

local function connect()
    local host, port = NetWork.serverAddress()
    if host == nil or connecting or connected then
        return
    end
    connecting = true
    AppConst.SocketAddress = host
    AppConst.SocketPort = port
    Util.Log("demo: connecting to the game server at " .. host .. ":" .. port)
    LuaHelper.GetNetManager():SendConnect()
end

-- Connects as `name` when the demo has a game server; true when it has one.
function NetWork.connect(name)
    player = name
    if NetWork.serverAddress() == nil then
        Util.Log("demo: no game server, playing offline")
        return false
    end
    connect()
    return true
end

local function retryLater()
    if retries >= kMaxRetries then
        Util.LogWarning("demo: the game server stays unreachable")
        return
    end
    retries = retries + 1
    coroutine.start(function()
        coroutine.wait(kRetrySeconds)
        connect()
    end)
end

-- key: 101 connected, 102 error, 103 closed, 0 a frame; buffer: the host's ByteBuffer.
function NetWork.dispatch(key, buffer)
    if key == 101 then
        connected, connecting, retries = true, false, 0
        Util.Log("demo: connected to the game server")
        NetWork.send(NetWork.ids.Hello, function(b) b:WriteString(player) end)
        local queued = waiting
        waiting = {}
        for _, fn in ipairs(queued) do
            fn()
        end
    elseif key == 102 or key == 103 then
        local wasConnected = connected
        connected, connecting = false, false
        Util.LogWarning("demo: game server connection " .. (key == 102 and "failed" or "closed"))
        if NetWork.onStatus ~= nil then
            NetWork.onStatus("offline")
        end
        if wasConnected or key == 102 then
            retryLater()
        end
    elseif key == 0 then
        buffer:ReadInt() -- the frame's size
        buffer:ReadByte() -- its 16-bit big-endian length
        buffer:ReadByte()
        local id = buffer:ReadShort()
        local handler = handlers[id]
        if handler ~= nil then
            handler(buffer)
        else
            Util.LogWarning("demo: no handler for message " .. tostring(id))
        end
    end
end

-- The application is back in the foreground.
function NetWork.focusNotify()
    Util.Log("demo: back in the foreground")
end

return NetWork
