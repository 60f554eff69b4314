-- Host objects as a test sees them.
local lu = require("luaunit")

TestObjects = {}

function TestObjects:testADestroyedObjectEqualsNil()
    local go = GameObject.New("probe")
    lu.assertTrue(go ~= nil)
    GameObject.DestroyImmediate(go)
    lu.assertTrue(go == nil)
end

function TestObjects:testOneScriptValuePerObject()
    local go = GameObject.New("probe")
    lu.assertIs(go.transform.gameObject, go)
end
