-- The host runs this file once the content is current, calls Main(), and then runs "init".
-- Main sets up what the host calls back by name before any game module exists.

Network = require "net.NetWork"

function Main()
    Util.Log("demo: Main (package " .. tostring(AppConst.version) .. ")")
end
