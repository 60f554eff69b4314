// A level list of 1,000 items built and scrolled by a script in the host, headless: the
// screenshot after the script has scrolled it screen by screen to its end shows the last rows.

#include <gtest/gtest.h>

#include "engine/render/render_target.h"
#include "engine/render/texture.h"
#include "tests/common/process.h"
#include "tests/common/temp_dir.h"

namespace vantrok::test {
namespace {

// Viewport 800 x 1400 in the middle of the 1080 x 1920 screen (x 140..940, y 260..1660), cards
// 700 x 120 with 20 between them. Levels 1000, 999 and 998 are red, green and blue, the others
// grey; each card names its level.
constexpr const char* kLevels = R"(
local function check(condition, message)
    if not condition then error(message, 2) end
end
local function ui(name, parent)
    local go = GameObject.New(name)
    local rect = go:AddComponent("RectTransform")
    if parent then rect:SetParent(parent.transform, false) end
    return go, rect
end

local canvas = ui("Canvas")
canvas:AddComponent("Canvas")
local view, viewRect = ui("Levels", canvas)
viewRect.sizeDelta = Vector2.New(800, 1400)
view:AddComponent("RectMask2D")
view:AddComponent("Image").color = Color.New(0.1, 0.1, 0.1, 1)
local list, listRect = ui("List", view)
listRect.anchorMin = Vector2.New(0, 1)
listRect.anchorMax = Vector2.New(1, 1)
listRect.pivot = Vector2.New(0.5, 1)
listRect.sizeDelta = Vector2.New(0, 0)
local scroll = view:AddComponent("ScrollRect")
scroll.content = listRect
scroll.horizontal = false
scroll.movementType = 2 -- clamped

local card, cardRect = ui("Card", list)
cardRect.sizeDelta = Vector2.New(700, 120)
card:AddComponent("Image")
local label, labelRect = ui("Label", card)
labelRect.anchorMin = Vector2.New(0, 0)
labelRect.anchorMax = Vector2.New(0.5, 1)
labelRect.sizeDelta = Vector2.New(0, 0)
local text = label:AddComponent("Text")
text.fontSize = 48
text.color = Color.New(1, 1, 1, 1)

local colours = {[1000] = Color.New(1, 0, 0, 1), [999] = Color.New(0, 1, 0, 1),
                 [998] = Color.New(0, 0, 1, 1)}
local grey = Color.New(0.5, 0.5, 0.5, 1)
local filled = 0
local levels = view:AddComponent("ScrollPoolVertical")
levels.scrollRect = view
levels.scrollList = list
levels.cardTemplate = card
levels.spacing = 20
levels:InitPool(1000, function(index, c)
    filled = filled + 1
    c:GetComponent("Image").color = colours[index] or grey
    c.transform:Find("Label"):GetComponent("Text").text = "Level " .. index
end)

coroutine.start(function()
    coroutine.step(2)
    check(filled == levels:GetMaxPoolSize(), "one fill per card first: " .. filled)
    -- One screen a frame, as a long drag moves it, until the view stops at the end.
    local last = -1
    for frame = 1, 200 do
        local y = listRect.anchoredPosition.y
        if y == last then break end
        last = y
        listRect.anchoredPosition = Vector2.New(0, y + 1400)
        coroutine.step(1)
    end
    local view = levels:GetCurView()
    check(view[#view] == 1000, "the last level shows: " .. tostring(view[#view]))
    check(list.transform:Find("obj[1000]") ~= nil, "its card is named")
    check(list.transform.childCount <= levels:GetMaxPoolSize() + 1, "no more cards than a pool")
end)
)";

TEST(ScrollListScreen, AThousandLevelsScrolledToTheEndShowTheLastRows) {
    TempDir dir;
    std::string script = dir.Write("levels.lua", kLevels);
    ProcessResult run =
        RunProcess({BuiltProgram("app/vantrok-host"), "--run-lua", script, "--headless",
                    "--fixed-dt", "0.0333", "--screenshot", dir / "levels.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    auto shot = engine::Texture::Load(dir / "levels.png").value();
    engine::RenderTarget picture(shot->Width(), shot->Height());
    picture.DrawQuad(shot.get(), {0, 0, float(shot->Width()), float(shot->Height())},
                     engine::Color::White());
    // Bottom up from the viewport's lower edge (y 260): level 1000, then 999, then 998.
    const engine::Color last = picture.ReadPixel(700, 320);
    const engine::Color second = picture.ReadPixel(700, 460);
    const engine::Color third = picture.ReadPixel(700, 600);
    EXPECT_GT(last.r, 0.9f);
    EXPECT_LT(last.g, 0.1f);
    EXPECT_GT(second.g, 0.9f);
    EXPECT_LT(second.r, 0.1f);
    EXPECT_GT(third.b, 0.9f);
    EXPECT_LT(third.g, 0.1f);
    // The gap between the last two cards shows the viewport's dark background.
    EXPECT_LT(picture.ReadPixel(700, 390).r, 0.2f);
}

} // namespace
} // namespace vantrok::test
