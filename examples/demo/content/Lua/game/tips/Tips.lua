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
            -- Not thorough: the strip shares "textures/backgrounds" with the main panel, and a
            -- dependency opened by another bundle closes with this release; a thorough close
            -- would destroy the sky and the panel's frame under the panel.
            resources:UnloadAssetBundle("prefabs/tips", false)
        end)
    end)
end

return Tips
