-- Value types and the modules beside the suite.
local lu = require("luaunit")

TestValues = {}

function TestValues:testVectorArithmetic()
    local v = Vector3.New(1, 2, 3) + Vector3.one
    lu.assertEquals({v.x, v.y, v.z}, {2, 3, 4})
end

function TestValues:testHostErrorsAreScriptErrors()
    lu.assertErrorMsgContains("bad argument #1 to 'GameObject.SetActive'", function()
        GameObject.New("probe"):SetActive("yes")
    end)
end
