-- A tip strip that stays for a few seconds and then goes, releasing its bundle.

local Ui = require "game.Ui"

local Tips = {}

local kShowSeconds = 4

function Tips.show(parent, text)
    local resources = LuaHelper.GetResManager()
    resources:LoadPrefab("prefabs/tips", {"TipsPanel"}, function(template)
        local tip = Ui.instantiate(template, parent)
        Ui.setText(tip, "Text", text)
        coroutine.start(function()
            coroutine.wait(kShowSeconds)
            Object.Destroy(tip)
            resources:UnloadAssetBundle("prefabs/tips", true)
        end)
    end)
end

return Tips
