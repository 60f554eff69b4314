-- vantrok-host: --platform osx-editor
-- Cstolua.Tools off Android: the Android calls answer "" without an Android class, the
-- clipboard is the engine's.

local t = require "lib.testing"
local Tools = Cstolua.Tools

for _, name in ipairs({"GetCountryStr", "GetMacAdessStr", "getImei", "getImsi", "getOsVersion",
                       "getModel", "getScreenRes"}) do
    t.equal(Tools[name](), "", name)
end
t.equal(Tools.getOs(), "PC", "getOs")
Tools.copyContent("invite A1B2")
t.equal(Tools.getPasteContent(), "invite A1B2", "the engine's clipboard")
t.check(not pcall(AndroidPlugins.getClipboardContent) or
        AndroidPlugins.getClipboardContent() ~= "invite A1B2", "not the Android layer's")
