-- One failed assertion and one error.
local lu = require("luaunit")

TestBroken = {}

function TestBroken:testAFailedAssertion()
    lu.assertEquals(1 + 1, 3)
end

function TestBroken:testAnError()
    GameObject.New("probe"):NoSuchMethod()
end
