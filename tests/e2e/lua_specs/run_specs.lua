-- Runs every *_spec.lua in a folder with LuaUnit and exits with the number of tests that did not
-- pass:
--   vantrok-host --run-lua run_specs.lua --lua-path /usr/share/lua/5.1 -- FOLDER
local lu = require("luaunit")

local folder = assert(arg[1], "usage: run_specs.lua FOLDER")
local listing = assert(io.popen("ls '" .. folder .. "'"))
local specs = {}
for name in listing:lines() do
    if name:match("_spec%.lua$") then
        specs[#specs + 1] = name
    end
end
listing:close()
table.sort(specs)
for _, name in ipairs(specs) do
    dofile(folder .. "/" .. name)
end
-- The options are given here, so that LuaUnit does not read the folder in `arg` as a test name.
os.exit(lu.LuaUnit.run("--output", "text"))
