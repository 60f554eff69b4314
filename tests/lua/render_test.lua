-- The world's render data as scripts drive it: meshes, renderers and their materials, property
-- blocks, particle systems, lights, audio sources, animators and text animations.

local function check(condition, message)
    if not condition then
        error(message, 2)
    end
end

-- A mesh built by the script, drawn by a mesh renderer.
local rock = GameObject.New("Rock")
local mesh = Mesh.New("triangle")
mesh.vertices = {Vector3.New(0, 0, 0), Vector3.New(1, 0, 0), Vector3.New(0, 1, 0)}
mesh.uv = {Vector2.New(0, 0), Vector2.New(1, 0), Vector2.New(0, 1)}
mesh.colors = {Color.New(1, 0, 0, 1), Color.New(0, 1, 0, 1), Color.New(0, 0, 1, 1)}
mesh:SetTriangles({0, 1, 2}, 0)
check(mesh.vertexCount == 3 and mesh.subMeshCount == 1, "mesh arrays")
check(mesh.colors[2].g == 1, "mesh colours")
local ok, err = pcall(function() mesh:SetTriangles({0, 1, 5}, 0) end)
check(not ok and tostring(err):find("index 5 is outside its 3 vertices", 1, true),
      "a bad index is a script error: " .. tostring(err))
rock:AddComponent("MeshFilter").sharedMesh = mesh

local renderer = rock:AddComponent("MeshRenderer")
local stone = Material.New("Unlit/Texture")
stone.color = Color.New(1, 0.5, 0, 1)
stone:SetVector("_ClipRect", Vector4.New(-1, -2, 3, 4))
stone:SetFloat("_UseClipRect", 1)
check(stone:GetVector("_ClipRect").w == 4 and stone:GetFloat("_UseClipRect") == 1,
      "material properties")
check(stone.renderQueue == 3000, "the default queue")
renderer.sharedMaterial = stone
renderer.sortingOrder = 5
renderer.sortingLayerName = "Default"
check(renderer.sortingOrder == 5 and renderer.sortingLayerID == 0, "sorting")
local own = renderer.material
check(own ~= stone and own.color.g == 0.5, "a per-object copy")
check(renderer.sharedMaterial == own and renderer.material == own, "copied once")
own.color = Color.New(0, 0, 1, 1)
check(stone.color.b == 0, "the shared material is untouched")
check(#renderer.materials == 1, "one slot")

local block = MaterialPropertyBlock.New()
block:SetFloat("_GrayPhase", 1)
block:SetColor("_Black", Color.New(0.5, 0, 0, 1))
renderer:SetPropertyBlock(block)
local read = MaterialPropertyBlock.New()
renderer:GetPropertyBlock(read)
check(renderer:HasPropertyBlock() and read:GetFloat("_GrayPhase") == 1 and
      read:GetColor("_Black").r == 0.5, "property blocks")
check(Shader.Find("UI/UIAdditiveClip") == "UI/UIAdditiveClip", "shaders by name")

-- Two entries of the same mesh in one place share its vertices.
local both = Mesh.New("both")
both:CombineMeshes({CombineInstance.New(mesh, 0), CombineInstance.New(mesh, 0)}, true, false)
check(both.vertexCount == 3 and #both:GetTriangles(0) == 6, "combined")

-- A burst on the first frame, and a light and a sound source.
local sparks = GameObject.New("Sparks")
local particles = sparks:AddComponent("ParticleSystem")
particles.rateOverTime = 0
particles.startLifetime = 10
particles.startColor = Color.New(1, 1, 0, 1)
particles:AddBurst(0, 12)
sparks:AddComponent("ParticleSystemRenderer").sharedMaterial = stone
check(particles.isPlaying, "plays on awake")

local sun = GameObject.New("Sun"):AddComponent("Light")
sun.color = Color.New(1, 0.9, 0.5, 1)
sun.intensity = 2
check(sun.color.b == 0.5 and sun.intensity == 2, "light")

local speaker = GameObject.New("Speaker"):AddComponent("AudioSource")
speaker.volume = 0.25
speaker:Play()
check(speaker.volume == 0.25 and not speaker.isPlaying, "nothing plays without a clip")

local door = GameObject.New("Door"):AddComponent("Animator")
check(door.layerCount == 0 and door:GetCurrentStateInfo(0).name == "", "an animator without a controller")
door.speed = 0.5
door:StartPlayback()
check(door.speed == 0.5 and door.isInPlayback, "animator settings")

-- A text animation that ends while the routine waits.
local caption = GameObject.New("Caption")
caption:AddComponent("Text").text = "Hello"
local typing = caption:AddComponent("TextAnimation")
typing:SetAnimation(0, "typewriter 0.5; fade 0.1")
check(typing:GetAnimation(0) == "typewriter 0.5; fade 0.1", "slots in their written form")
typing:SetSequenceDuration(0, 0, 0.1)
ok, err = pcall(function() typing:SetSequenceDuration(0, 2, 1) end)
check(not ok and tostring(err):find("it has 2", 1, true), "no such sequence: " .. tostring(err))
local ended = 0
typing.onAnimationEnd:AddListener(function() ended = ended + 1 end)
check(typing:Play(0) and typing.isPlaying, "playing")

coroutine.start(function()
    coroutine.step(2)
    check(particles.particleCount == 12, "the burst: " .. particles.particleCount)
    coroutine.wait(0.4)
    check(ended == 1 and not typing.isPlaying, "the end event")

    -- Once the rock is gone, its copy of the material and the meshes that only the script held
    -- are freed by the clean-up.
    Object.Destroy(rock)
    coroutine.step(1)
    check(Resources.UnloadUnusedAssets() >= 3, "unused assets freed")
    check(own == nil and mesh == nil and stone ~= nil, "what is in use stays")
end)
