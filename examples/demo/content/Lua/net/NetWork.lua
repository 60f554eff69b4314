-- The socket channel's script side. The host calls Network.Start and Network.Unload by name,
-- and this module's dispatch for every socket event it drains each frame.

local NetWork = {}

function NetWork.Start()
    Util.Log("demo: network manager ready")
end

function NetWork.Unload()
    Util.Log("demo: network manager unloaded")
end

-- key: 101 connected, 102 error, 103 closed, 0 a frame; buffer: the host's ByteBuffer.
function NetWork.dispatch(key, buffer)
    Util.Log("demo: socket event " .. tostring(key))
end

-- The application is back in the foreground.
function NetWork.focusNotify()
    Util.Log("demo: back in the foreground")
end

return NetWork
