-- The demo's skeletons on the main screen: the hero walks beside its pet, which hops now and
-- then. A tap on the hero greys it out (or back) and makes it swing its sword, then walk on;
-- the hero's footsteps and hits and the pet's landings go to the log.

local Ui = require "game.Ui"

local Skeletons = {}

local function onHeroEvent(entry, event)
    Util.Log(string.format("demo: hero %s %s at %.2f of %s", event.name, event.stringValue,
                           event.time, entry.animationName))
end

local function heroTapped(hero, rig, ui)
    Skeletons.gray = not Skeletons.gray
    ui:setGray(Skeletons.gray)
    rig:SetAnimation(0, "attack", false)
    rig:AddAnimation(0, "walk", true, 0)
    Util.Log("demo: hero tapped, grey " .. tostring(Skeletons.gray))
end

-- Loads both templates from "skeletons" and places them under the panel.
function Skeletons.show(panel)
    local resources = LuaHelper.GetResManager()
    resources:LoadPrefab("skeletons", {"Hero"}, function(template)
        local hero = Ui.instantiate(template, panel)
        hero.name = "Hero"
        local rig = hero:GetComponent("SkeletonRigGraphic")
        local ui = hero:GetComponent("SpineUIController")
        rig:SetAnimation(0, "walk", true)
        rig:OnEvent(onHeroEvent)
        Skeletons.gray = false
        Ui.onClick(panel, "Hero", function() heroTapped(hero, rig, ui) end)
        Skeletons.hero = hero
    end)
    resources:LoadPrefab("skeletons", {"Pet"}, function(template)
        local pet = Ui.instantiate(template, panel)
        pet.name = "Pet"
        local rig = pet:GetComponent("SkeletonRigGraphic")
        -- Every idle loop ends in a hop now and then: two loops of idle, one hop.
        local loops = 0
        rig:OnComplete(function(entry)
            if entry.animationName == "idle" then
                loops = loops + 1
                if loops % 2 == 0 then
                    rig:SetAnimation(0, "hop", false)
                    rig:AddAnimation(0, "idle", true, 0)
                end
            end
        end)
        rig:OnEvent(function(_, event) Util.Log("demo: pet " .. event.name) end)
        Skeletons.pet = pet
    end)
end

return Skeletons
