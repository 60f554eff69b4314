-- Host objects as a spec sees them.
local lu = require("luaunit")

TestObjects = {}

function TestObjects:testADestroyedObjectEqualsNil()
    local go = GameObject.New("spec")
    lu.assertTrue(go ~= nil)
    GameObject.DestroyImmediate(go)
    lu.assertTrue(go == nil)
end

function TestObjects:testOneScriptValuePerObject()
    local go = GameObject.New("spec")
    lu.assertIs(go.transform.gameObject, go)
end
