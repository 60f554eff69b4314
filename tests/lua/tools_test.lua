-- vantrok-host: --services tools_test.json --fixed-dt 0.02
-- Cstolua.FormatMoney, Cstolua.Tools and TestManager on the android profile: the Android calls
-- reach the device activity of the Android layer stand-in.

local t = require "lib.testing"
local M = Cstolua.FormatMoney
local Tools = Cstolua.Tools

local conversions = {
    {0, "0"}, {7, "7"}, {999, "999"}, {1000, "1,000"}, {-1234, "-1,234"}, {1234567, "1,234,567"},
    {-999999, "-999,999"}, {2147483647, "2,147,483,647"}, {-2147483648, "-2,147,483,648"},
    -- Halves go to the even integer, other fractions to the nearest one.
    {2.5, "2"}, {3.5, "4"}, {-2.5, "-2"}, {0.5, "0"}, {1.4999, "1"}, {999.5, "1,000"},
    {2147483647.4, "2,147,483,647"}, {-2147483648.5, "-2,147,483,648"},
    {"1234567", "1,234,567"}, {" -42 ", "-42"}, {true, "1"}, {false, "0"},
}
for _, case in ipairs(conversions) do
    t.equal(M.convert(case[1]), case[2], "convert(" .. tostring(case[1]) .. ")")
end

-- recover(convert(n)) == n over the 32-bit range, its limits included.
local samples = {-2147483648, -2147483647, -1000000, -1001, -1000, -999, -1, 0, 1, 9, 10, 999,
                 1000, 65535, 1000000, 123456789, 2147483646, 2147483647}
for i = 1, 200 do
    samples[#samples + 1] = math.floor((i * 2654435761) % 4294967296) - 2147483648
end
for _, n in ipairs(samples) do
    t.equal(M.recover(M.convert(n)), n, "recover(convert(" .. n .. "))")
end
t.equal(M.recover("1,234,567"), 1234567, "recover")
t.equal(M.recover("1,2,3"), 123, "every comma goes")
t.equal(M.recover("-2,147,483,648"), -2147483648, "the lowest")

for _, bad in ipairs({2147483647.5, 2147483648, -2147483649, 1 / 0, -1 / 0, 0 / 0, "12.5",
                      "1,000", "", {}}) do
    t.check(not pcall(M.convert, bad), "convert(" .. tostring(bad) .. ") fails")
end
-- The error names the script's line and the reason.
local ok, message = pcall(function()
    local text = M.convert(2147483648)
    return text
end)
t.check(not ok and message:find("tools_test.lua:%d+: ") and message:find("out of range", 1, true),
        tostring(message))
for _, bad in ipairs({"", ",", "12a", "2,147,483,648", "1.5", "--1"}) do
    local ok, message = pcall(M.recover, bad)
    t.check(not ok, "recover('" .. bad .. "') fails")
    t.check(tostring(message):find("32-bit integer", 1, true), tostring(message))
end

-- The Android calls, through the device activity.
local facts = {
    GetCountryStr = "86", GetMacAdessStr = "0a:1b:2c:3d:4e:5f", getImei = "356938035643809",
    getImsi = "460001234567890", getOsVersion = "12", getModel = "Quorvane Test Phone",
    getScreenRes = "1080*2340",
}
for name, expected in pairs(facts) do
    t.equal(Tools[name](), expected, name)
end
t.equal(Tools.getOs(), "android", "getOs")
t.equal(Tools.getFCMId(), "", "getFCMId")
t.equal(Tools.GetSystemLanguage(), Application.systemLanguage, "the engine's language name")
t.check(Tools.GetSystemLanguage():match("^%u%a+$"), "a language name")
local mac = Tools.GetMacAdress()
t.check(mac:match("^%x*$") and #mac % 2 == 0, "hexadecimal digits: " .. mac)
t.check(mac ~= "000000000000", "no loopback address")

-- The clipboard goes through the Android layer.
Tools.copyContent("好友码 7788")
t.equal(Tools.getPasteContent(), "好友码 7788", "clipboard")
t.equal(AndroidPlugins.getClipboardContent(), "好友码 7788", "the Android layer's clipboard")

t.check(Tools.isPointerOverUIObject() == false, "no touch, no hit")
for _, name in ipairs({"purcaseTest1", "purcaseTest2", "purcaseTest3"}) do
    Tools[name]()
end
Tools.purcaseTest("gems", "order-1")
Tools.GetPrice("gems")
TestManager.callTest()
t.check(not pcall(Tools.GetFontWidth, "NoSuchFont", "text", 20), "a missing font fails")
