-- The player's items: 100,000 of them, each made up from its id (a material and a kind give the
-- name, the kind the icon's shape, the material its colour), so that no table of them is kept.

local Items = {}

Items.total = 100000
Items.shapes = {"Circle", "Diamond", "Square", "Triangle"}

local kKinds = {
    {name = "Potion", shape = "Circle"},
    {name = "Gem", shape = "Diamond"},
    {name = "Crate", shape = "Square"},
    {name = "Arrow", shape = "Triangle"},
    {name = "Orb", shape = "Circle"},
    {name = "Shard", shape = "Diamond"},
    {name = "Rune", shape = "Square"},
    {name = "Fang", shape = "Triangle"},
}

local kMaterials = {
    {name = "Ruby", rgb = {0.92, 0.26, 0.24}},
    {name = "Emerald", rgb = {0.3, 0.8, 0.42}},
    {name = "Sapphire", rgb = {0.32, 0.52, 0.96}},
    {name = "Amber", rgb = {0.98, 0.62, 0.18}},
    {name = "Silver", rgb = {0.8, 0.82, 0.86}},
    {name = "Violet", rgb = {0.68, 0.42, 0.92}},
    {name = "Golden", rgb = {0.98, 0.84, 0.3}},
    {name = "Frost", rgb = {0.62, 0.9, 0.98}},
}

-- The item with id (1 ... Items.total): id, name, shape, rgb ({r, g, b}) and count.
function Items.get(id)
    local kind = kKinds[(id - 1) % #kKinds + 1]
    local material = kMaterials[math.floor((id - 1) / #kKinds) % #kMaterials + 1]
    return {
        id = id,
        name = material.name .. " " .. kind.name,
        shape = kind.shape,
        rgb = material.rgb,
        count = (id * 37) % 99 + 1,
    }
end

return Items
