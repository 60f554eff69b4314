-- The city view: a small town under a camera that a vertical drag moves
-- (MainCityCameraController), the level map beside it that a drag pans (Cstolua.LevelMapDrag),
-- and a quake that shakes the town's camera (CameraShake) at the press of a button.
--
-- CityView.build(parent) makes the world from meshes made on the spot; CityView.attach(panel)
-- puts the "City" button on the main panel, which opens the view with its buttons from
-- "prefabs/world" (the level map, the quake, back to the panel).

local Services = require "game.Services"
local Ui = require "game.Ui"

local CityView = {}

local kCityHeight = 10 -- the camera's starting height; its depth follows (height / 1.7692)
local kMapStart = Vector3.New(0, 22, -6)
local kMapOffset = Vector3.New(400, 0, 0) -- the map lies apart, out of the town camera's view

local material

local function child(parent, name, position)
    local object = GameObject.New(name)
    if parent ~= nil then
        object.transform:SetParent(parent.transform, false)
    end
    object.transform.localPosition = position or Vector3.New(0, 0, 0)
    return object
end

local function shade(rgb, factor)
    return Color.New(rgb[1] * factor, rgb[2] * factor, rgb[3] * factor, 1)
end

-- Adds a quad (corners in order) in one colour to the mesh being built.
local function quad(built, a, b, c, d, color)
    local base = #built.vertices
    for _, corner in ipairs({a, b, c, d}) do
        built.vertices[#built.vertices + 1] = corner
        built.colors[#built.colors + 1] = color
    end
    for _, index in ipairs({0, 1, 2, 0, 2, 3}) do
        built.triangles[#built.triangles + 1] = base + index
    end
end

local function renderer(object, built)
    local mesh = Mesh.New(object.name)
    mesh.vertices = built.vertices
    mesh.colors = built.colors
    mesh:SetTriangles(built.triangles, 0)
    object:AddComponent("MeshFilter").sharedMesh = mesh
    object:AddComponent("MeshRenderer").sharedMaterial = material
end

-- A box standing on (x, z): only the faces a camera above, in front and towards x = 0 sees (the
-- world draws each mesh in its own order, without a depth buffer).
local function box(parent, name, x, z, size, rgb)
    local object = child(parent, name, Vector3.New(x, 0, z))
    local w, h, d = size[1] / 2, size[2], size[3] / 2
    local built = {vertices = {}, colors = {}, triangles = {}}
    local side = x > 0 and -w or w
    quad(built, Vector3.New(side, 0, -d), Vector3.New(side, h, -d), Vector3.New(side, h, d),
         Vector3.New(side, 0, d), shade(rgb, 0.62))
    quad(built, Vector3.New(-w, 0, d), Vector3.New(-w, h, d), Vector3.New(w, h, d),
         Vector3.New(w, 0, d), shade(rgb, 0.8))
    quad(built, Vector3.New(-w, h, d), Vector3.New(-w, h, -d), Vector3.New(w, h, -d),
         Vector3.New(w, h, d), shade(rgb, 1))
    renderer(object, built)
    return object
end

-- Tiles of two colours over x0..x1, z0..z1, `tile` units each; grey where street(x, row) says.
local function ground(parent, name, x0, x1, z0, z1, tile, colors, street)
    local object = child(parent, name)
    local built = {vertices = {}, colors = {}, triangles = {}}
    local row = 0
    for z = z0, z1 - tile, tile do
        local column = 0
        for x = x0, x1 - tile, tile do
            local rgb = (street ~= nil and street(x + tile / 2, row)) and {0.45, 0.45, 0.48}
                or colors[(row + column) % 2 + 1]
            quad(built, Vector3.New(x, 0, z), Vector3.New(x, 0, z + tile),
                 Vector3.New(x + tile, 0, z + tile), Vector3.New(x + tile, 0, z), shade(rgb, 1))
            column = column + 1
        end
        row = row + 1
    end
    renderer(object, built)
    return object
end

local function camera(parent, name, position, euler)
    local object = child(parent, name, position)
    object.transform.localEulerAngles = euler
    local cam = object:AddComponent("Camera")
    cam.fieldOfView = 60
    cam.farClipPlane = 200
    cam.backgroundColor = Color.New(0.55, 0.74, 0.93, 1)
    return cam
end

local kRoofs = {{0.85, 0.42, 0.32}, {0.92, 0.82, 0.55}, {0.55, 0.62, 0.82}, {0.8, 0.8, 0.78}}

-- The town: blocks of houses along a main street, seen from a camera that looks back and down.
local function buildTown(root)
    local town = child(root, "Town")
    ground(town, "Ground", -16, 16, -64, 14, 2, {{0.42, 0.66, 0.36}, {0.38, 0.6, 0.33}},
           function(x, row) return math.abs(x) < 1.5 or row % 5 == 0 end)
    local n = 0
    for z = -58, 8, 10 do
        for _, x in ipairs({-11, -6.5, 6.5, 11}) do
            for _, dz in ipairs({-2, 2.5}) do
                n = n + 1
                local height = 1.5 + (n * 7) % 5
                box(town, "House" .. n, x, z + dz, {3.4, height, 3}, kRoofs[n % #kRoofs + 1])
            end
        end
    end

    -- The shake moves a rig, so that it adds to the drag's moves of the camera inside it.
    local rig = child(town, "Quake")
    local quake = rig:AddComponent("CameraShake")
    quake.positionShake = Vector3.New(0.6, 0.3, 0)
    quake.angleShake = Vector3.New(0, 0, 1.5)
    quake.cycleTime = 0.12
    quake.enabled = false
    local cam = camera(rig, "CityCamera", Vector3.New(0, kCityHeight, kCityHeight / 1.7692),
                       Vector3.New(45, 180, 0))
    local controller = town:AddComponent("MainCityCameraController")
    controller.mainCamera = cam
    return town, quake
end

-- The level map: a trail of level stones across a sandy field, panned in both directions.
local function buildMap(root)
    local map = child(root, "LevelMap", kMapOffset)
    ground(map, "Field", -40, 44, -16, 48, 4, {{0.86, 0.78, 0.55}, {0.82, 0.73, 0.5}})
    for level = 1, 12 do
        local x = -30 + (level - 1) * 5.5
        local z = 4 + math.sin(level * 0.9) * 10
        box(map, "Level" .. level, x, z, {2.4, 0.6, 2.4}, kRoofs[level % #kRoofs + 1])
    end
    camera(map, "MapCamera", kMapStart, Vector3.New(55, 0, 0))
    local drag = map:AddComponent("Cstolua.LevelMapDrag")
    drag.mainCamera = map.transform:Find("MapCamera").gameObject:GetComponent("Camera")
    drag:setTargetPostion(kMapStart)
    map:SetActive(false)
    return map
end

-- The world under parent (nil: the scene's root), showing the town. Returns the view's table.
function CityView.build(parent)
    material = material or Material.New("Unlit/Color")
    local root = child(parent, "CityView")
    -- The camera controllers skip touches that began on the view's buttons.
    root:AddComponent("Cstolua.UITouchDetect")
    local town, quake = buildTown(root)
    local view = {root = root, town = town, map = buildMap(root), quake = quake}
    function view.showMap(on)
        view.town:SetActive(not on)
        view.map:SetActive(on)
    end
    function view.shake()
        quake:Restart()
    end
    return view
end

-- Opens the view over the main panel's place; its Back button closes it again.
local function open(panel)
    local launch = GameObject.Find("Launch")
    local view = CityView.build(nil)
    panel:SetActive(false)
    if launch ~= nil then
        launch:SetActive(false)
    end
    local resources = LuaHelper.GetResManager()
    resources:LoadPrefab("prefabs/world", {"CityHud"}, function(template)
        local hud = Ui.instantiate(template, view.root)
        local onMap = false
        Ui.onClick(hud, "MapButton", function()
            onMap = not onMap
            view.showMap(onMap)
            Ui.setText(hud, "MapButton/Text", onMap and "City" or "Level map")
        end)
        Ui.onClick(hud, "QuakeButton", function()
            if not onMap then
                view.shake()
            end
        end)
        Ui.onClick(hud, "BackButton", function()
            view.closed = true
            Object.Destroy(view.root)
            panel:SetActive(true)
            if launch ~= nil then
                launch:SetActive(true)
            end
        end)
        -- Tells a drag from a tap, as the game's scripts do.
        coroutine.start(function()
            while not view.closed do
                Ui.setText(hud, "Drag", Cstolua.DragEvent.getIsDraged() and "dragging" or "")
                coroutine.wait(0.1)
            end
        end)
        Util.Log("demo: city view open")
        Services.milestone("city")
    end)
end

function CityView.attach(panel)
    LuaHelper.GetResManager():LoadPrefab("prefabs/world", {"CityButton"}, function(template)
        local button = Ui.instantiate(template, panel)
        Ui.onClick(button, "", function()
            open(panel)
        end)
    end)
end

return CityView
