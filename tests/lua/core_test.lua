-- The start-up's managers and ByteBuffer as scripts see them under --run-lua.

local function check(condition, message)
    if not condition then
        error(message, 2)
    end
end

-- ByteBuffer: every kind, written by the script and read back.
local w = ByteBuffer.New()
w:WriteShort(1001)
w:WriteString("hero")
w:WriteLong(-7)
w:WriteDouble(0.5)
local r = ByteBuffer.New(w:ToBytes())
check(r:ReadShort() == 1001, "short")
check(r:ReadString() == "hero", "string")
check(r:ReadLong() == -7, "long")
check(r:ReadDouble() == 0.5, "double")
check(not pcall(r.ReadByte, r), "a read past the end is a script error")

-- The managers scripts reach through LuaHelper; no socket is connected.
check(LuaHelper.GetNetManager() ~= nil, "network manager")
check(LuaHelper.GetSoundManager() ~= nil, "sound manager")
check(LuaHelper.GetPanelManager() ~= nil, "panel manager")
check(not LuaHelper.GetNetManager().IsConnected, "not connected")
local sound = LuaHelper.GetSoundManager()
sound:PlayBacksound("city")
check(sound.CurrentBacksound == "city", "background music")

check(AppConst.channel == "gp", "channel")
AppConst.SocketPort = 4100
check(AppConst.SocketPort == 4100, "writable setting")
check(PackageConfig.isBundleMode(), "bundle mode")
check(Util.md5("abc") == "900150983cd24fb0d6963f7d28e17f72", "md5")
check(Util.DataPath:sub(-#"/StreamingAssets/") == "/StreamingAssets/", "data path")

-- Routines wait frames and seconds before the run ends.
coroutine.start(function()
    coroutine.step(2)
    coroutine.wait(0.5)
    check(LuaHelper.GetNetManager() ~= nil, "managers stay")
end)
