// The helpers that place particle effects, meshes and animated texts among the UI: the sorting
// orders they take, the clip area their materials get, and the text animation scripts start.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/render/particle_system.h"
#include "engine/render/renderer.h"
#include "engine/render/sorting_layer.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text_animation.h"
#include "host/ui/effect_clip.h"
#include "host/ui/effect_sorting.h"
#include "tests/host/script_scene_fixture.h"

namespace {

using engine::GameObject;
using engine::Renderer;
using engine::SortingLayer;

class EffectHelpers : public vantrok::test::ScriptScene {
protected:
    ~EffectHelpers() override { SortingLayer::Reset(); }
    // "<layer name>/<order>" of every renderer below the object, in hierarchy order.
    std::string Sorting(const std::string& path) {
        std::string out;
        for (auto* r : Find(path)->GetComponentsInChildren<Renderer>()) {
            out += fmt::format("{}{}/{}", out.empty() ? "" : " ", r->sortingLayerName(),
                               r->sortingOrder);
        }
        return out;
    }
};

// An effect of a particle system and a mesh on a panel whose canvas sorts on "Panels" at 40, a
// second one inside a nested canvas at 100, and one outside any canvas.
std::string SortingScene(int panels, int inner, int front, bool inherit) {
    return fmt::format(R"({{"objects": [
        {{"name": "Canvas", "components": [{{"type": "RectTransform"}},
            {{"type": "Canvas", "fields": {{"sortingLayerID": {0}, "sortingOrder": 40}}}}],
         "children": [
            {{"name": "Panel", "components": [{{"type": "RectTransform"}}], "children": [
                {{"name": "Effect", "components": [{{"type": "UIEffectSort", "fields": {{
                    "inheritParent": {3}, "sortingLayerId": {2}, "sortingOrder": 3}}}}],
                 "children": [
                    {{"name": "Sparks", "components": [{{"type": "ParticleSystem"}},
                        {{"type": "ParticleSystemRenderer"}}]}},
                    {{"name": "Glow", "components": [{{"type": "MeshFilter"}},
                        {{"type": "MeshRenderer"}}]}}]}}]}},
            {{"name": "Popup", "components": [{{"type": "RectTransform"}},
                {{"type": "Canvas", "fields": {{"overrideSorting": true,
                    "sortingLayerID": {1}, "sortingOrder": 100}}}}], "children": [
                {{"name": "Star", "components": [{{"type": "UIEffectSort", "fields": {{
                    "inheritParent": {3}, "sortingLayerId": {2}, "sortingOrder": 5}}}},
                    {{"type": "MeshFilter"}}, {{"type": "MeshRenderer"}}]}}]}}]}},
        {{"name": "World", "components": [{{"type": "UIEffectSort", "fields": {{
            "sortingLayerId": {2}, "sortingOrder": 7}}}}, {{"type": "ParticleSystem"}},
            {{"type": "ParticleSystemRenderer"}}]}},
        {{"name": "Prop", "components": [{{"type": "MeshFilter"}}, {{"type": "MeshRenderer"}},
            {{"type": "MeshRendererSort", "fields": {{"sortingLayerId": {2},
                "sortingOrder": 9}}}}]}},
        {{"name": "Bare", "components": [{{"type": "MeshRendererSort", "fields": {{
            "sortingLayerId": {2}, "sortingOrder": 9}}}}]}}]}})",
                       panels, inner, front, inherit);
}

TEST_F(EffectHelpers, EffectsSortAboveTheirCanvasOrAsTheyAreSet) {
    int panels = SortingLayer::Add("Panels");
    int popups = SortingLayer::Add("Popups");
    int front = SortingLayer::Add("Front");
    const struct {
        bool inherit;
        const char* effect;
        const char* star;
    } cases[] = {
        // Above the nearest canvas: its layer, its order plus the effect's.
        {true, "Panels/43 Panels/43", "Popups/105"},
        // As set: the effect's own layer and order.
        {false, "Front/3 Front/3", "Front/5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inherit ? "inherit" : "own");
        LoadSceneFile(c.inherit ? "inherit" : "own",
                      SortingScene(panels, popups, front, c.inherit));
        Frames(); // the starts
        EXPECT_EQ(Sorting("Canvas/Panel/Effect"), c.effect);
        EXPECT_EQ(Sorting("Canvas/Popup/Star"), c.star);
        // The component keeps the layer it gave.
        EXPECT_EQ(Find("Canvas/Panel/Effect")->GetComponent<host::UIEffectSort>()->sortingLayerId,
                  c.inherit ? panels : front);
        // No canvas above: the order counts from 0 and the layer stays.
        EXPECT_EQ(Sorting("World"), "Front/7");
        // MeshRendererSort sorts the mesh renderer on its own object; without one, nothing.
        EXPECT_EQ(Sorting("Prop"), "Front/9");
        EXPECT_EQ(Find("Bare")->GetComponent<host::MeshRendererSort>()->render.Get(), nullptr);
        ASSERT_TRUE(engine.Scenes().UnloadSceneAsync(c.inherit ? "inherit" : "own"));
        Frames();
    }
}

// A world-space canvas at half scale; a clip rectangle of 400 x 200 at (200, 100) in canvas units,
// so (100, 50) in the world and half sizes of 100 and 50; an effect of a particle system and a
// mesh with two materials under it.
constexpr const char* kClipScene = R"({"objects": [
    {"name": "Canvas", "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": [1080, 1920]}},
        {"type": "Canvas", "fields": {"renderMode": 2}}],
     "children": [
        {"name": "Clip", "components": [{"type": "RectTransform", "id": 1, "fields": {
            "anchoredPosition": [200, 100], "sizeDelta": [400, 200]}}]},
        {"name": "Effect", "components": [{"type": "UI.EffectClip", "fields": {
            "m_rectTrans": {"ref": 1}}}], "children": [
            {"name": "Glow", "components": [{"type": "MeshFilter"}, {"type": "MeshRenderer"}]},
            {"name": "Sparks", "components": [{"type": "ParticleSystem"},
                {"type": "ParticleSystemRenderer"}]}]}]}]})";

TEST_F(EffectHelpers, EffectClipGivesEveryMaterialTheClipArea) {
    LoadSceneFile("clip", kClipScene);
    Lua(R"(
        GameObject.Find("Canvas").transform.localScale = Vector3.New(0.5, 0.5, 1)
        shared = Material.New("FX/Clipped")
        GameObject.Find("Glow"):GetComponent("MeshRenderer").sharedMaterials =
            {shared, Material.New("FX/Clipped")}
        GameObject.Find("Sparks"):GetComponent("ParticleSystemRenderer").sharedMaterials = {shared}
    )");
    Frames(); // the start
    auto* clip = Find("Canvas/Effect")->GetComponent<host::EffectClip>();
    EXPECT_FLOAT_EQ(clip->m_canvasScale, 0.5f);
    EXPECT_FLOAT_EQ(clip->m_halfWidth, 100);
    EXPECT_FLOAT_EQ(clip->m_halfHeight, 50);
    EXPECT_EQ(clip->m_canvas.Get(), Find("Canvas")->transform());
    // The particle system's material first, then the mesh's two: this effect's own instances.
    auto* sparks = Find("Canvas/Effect/Sparks")->GetComponent<engine::ParticleSystemRenderer>();
    auto* glow = Find("Canvas/Effect/Glow")->GetComponent<engine::MeshRenderer>();
    std::vector<const engine::Material*> expected = {sparks->sharedMaterials()[0].Get(),
                                                     glow->sharedMaterials()[0].Get(),
                                                     glow->sharedMaterials()[1].Get()};
    ASSERT_EQ(clip->m_materialList.size(), 3u);
    for (size_t i = 0; i < expected.size(); ++i) {
        const engine::Material* material = clip->m_materialList[i].Get();
        EXPECT_EQ(material, expected[i]) << i;
        EXPECT_EQ(material->GetVector("_Area"), glm::vec4(0, 0, 200, 100)) << i;
    }
    EXPECT_FALSE(Lua("return shared:HasProperty('_Area')").at(0).AsBoolean());

    // Set once: a later move of the rectangle changes nothing.
    Lua("GameObject.Find('Canvas/Clip'):GetComponent('RectTransform').anchoredPosition = "
        "Vector2.New(0, 0)");
    Frames();
    EXPECT_EQ(clip->m_materialList[0].Get()->GetVector("_Area"), glm::vec4(0, 0, 200, 100));
    EXPECT_EQ(clip->CalculateArea({10, 20, 0}), glm::vec4(-90, -30, 110, 70));
}

// A label whose animation types the text in and fades it out, and tells TextAnimationEx when it
// ends.
constexpr const char* kLabelScene = R"({"objects": [{"name": "Reward", "components": [
    {"type": "RectTransform"}, {"type": "Text", "fields": {"text": "?"}},
    {"type": "TextAnimation", "fields": {
        "animations": ["typewriter 1.5; fade 0.4 from 1 to 0"],
        "onAnimationEndTargets": [{"ref": 1}], "onAnimationEndMethods": ["OnAnimPlayEnd"]}},
    {"type": "TextAnimationEx", "id": 1}]}]})";

TEST_F(EffectHelpers, TextAnimationExPlaysTheFirstSlotForTheTimeAsked) {
    LoadSceneFile("label", kLabelScene);
    Lua("ex = GameObject.Find('Reward'):GetComponent('TextAnimationEx') ended = 0");
    EXPECT_EQ(ErrorOf("ex:StarAnim('x', 1, nil)"),
              "test.lua:1: Failed to start the text animation on 'Reward': InitComponent found no "
              "TextAnimation.");
    Lua(R"(
        ex:InitComponent()
        ex:StarAnim("Gold +100", 0.5, function() ended = ended + 1 end)
    )");
    auto* reward = Find("Reward");
    auto* animation = reward->GetComponent<engine::TextAnimation>();
    EXPECT_EQ(reward->GetComponent<engine::Text>()->text, "Gold +100");
    EXPECT_FLOAT_EQ(animation->animations[0].sequences[0].duration, 0.5f);
    EXPECT_EQ(animation->playingIndex(), 0);
    // 0.5 s of typing and 0.4 s of fading, 0.02 s a frame: the end calls the script once.
    Frames(44);
    EXPECT_EQ(Lua("return ended").at(0).AsNumber(), 0);
    Frames(2);
    EXPECT_EQ(Lua("return ended").at(0).AsNumber(), 1);
    Frames(10);
    EXPECT_EQ(Lua("return ended").at(0).AsNumber(), 1);

    // A stop ends without the callback; scripts may call the end themselves.
    Lua("ex:StarAnim('Gold +200', 0.5, function() ended = ended + 10 end) ex:StopAnim()");
    EXPECT_FALSE(animation->isPlaying());
    Frames(50);
    EXPECT_EQ(Lua("ex:OnAnimPlayEnd() return ended").at(0).AsNumber(), 11);
    Lua("ex:PlayAnim()");
    EXPECT_EQ(animation->playingIndex(), 0);
}

} // namespace
