-- Runs the LuaUnit suites given as arguments and exits with the number of tests that did not
-- pass (the shell lists the files, so no command is built from a name):
--   vantrok-host --run-lua run_suites.lua --lua-path /usr/share/lua/5.1 -- FOLDER/*_suite.lua
local lu = require("luaunit")

assert(arg[1], "usage: run_suites.lua SUITE.lua...")
local suites = {}
for i = 1, #arg do
    suites[i] = arg[i]
end
table.sort(suites)
for _, path in ipairs(suites) do
    dofile(path)
end
-- The options are given here, so that LuaUnit does not read the files in `arg` as test names.
os.exit(lu.LuaUnit.run("--output", "text"))
