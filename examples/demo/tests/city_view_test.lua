-- vantrok-host: --fixed-dt 0.02 --seconds 10
-- The demo's city view as its scripts build it: the controllers on the town and the map with
-- their cameras, the level map armed where its camera starts, the quake giving the rig back,
-- and the map and the town taking turns.

local t = require "lib.testing"
local CityView = require "game.world.CityView"

-- A small screen: nothing here reads the frames, and the software drawing stays quick.
Screen.SetResolution(90, 160)
local view = CityView.build(nil)
local controller = view.town:GetComponent("MainCityCameraController")
t.check(controller ~= nil, "the town's camera controller")
local camera = controller.mainCamera
t.equal(camera.gameObject.name, "CityCamera", "the controller's camera")
t.equal(camera.transform.localPosition.y, 10, "the town's camera starts at height 10")
t.check(math.abs(camera.transform.localPosition.z - 10 / 1.7692) < 1e-5, "its depth follows")
local drag = view.map:GetComponent("Cstolua.LevelMapDrag")
t.equal(drag.mainCamera.gameObject.name, "MapCamera", "the map's camera")
t.equal(view.map.activeSelf, false, "the map waits hidden")
t.check(view.root:GetComponent("Cstolua.UITouchDetect") ~= nil, "the view's buttons are UI")
t.equal(view.quake.enabled, false, "no quake yet")

coroutine.start(function()
    local rig = view.quake.transform
    view.shake()
    coroutine.step()
    coroutine.step()
    t.check(rig.localPosition.x ~= 0, "the quake shakes the rig")
    t.waitFor(function() return not view.quake.enabled end, 200, "the quake's end")
    local p = rig.localPosition
    t.check(p.x == 0 and p.y == 0 and p.z == 0, "the rig back where it was")

    view.showMap(true)
    t.equal(view.town.activeSelf, false, "the town hidden under the map")
    t.equal(view.map.activeSelf, true, "the map shown")
    t.equal(Cstolua.DragEvent.getIsDraged(), false, "no drag without a touch")
    view.showMap(false)
    t.equal(view.town.activeSelf, true, "the town back")
end)
