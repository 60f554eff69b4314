// MyLuaBehaviour and LuaComponent driven by real scripts and scene files: the events each one
// forwards, the objects Initiate publishes, the click registry, and what destruction releases.

#include <gtest/gtest.h>

#include "engine/core/scene_file.h"
#include "engine/render/mesh.h"
#include "engine/render/renderer.h"
#include "engine/ui/selectable.h"
#include "host/scripthost/lua_behaviour.h"
#include "host/scripthost/lua_component.h"
#include "host/scripthost/my_lua_behaviour.h"
#include "tests/host/script_scene_fixture.h"

namespace {

using engine::GameObject;
using host::MyLuaBehaviour;

// Every call a handler receives lands in `calls` as "name:arg,arg", the bound table shown as
// "t" (or "u" for a second table), objects by name.
constexpr const char* kRecorder = R"(
    calls = {}
    function show(v)
        if v == t then return "t" end
        if v == u then return "u" end
        if type(v) == "userdata" then return v.name end
        return tostring(v)
    end
    function recorder(name)
        return function(...)
            local parts = {}
            for i = 1, select("#", ...) do parts[i] = show(select(i, ...)) end
            calls[#calls + 1] = name .. ":" .. table.concat(parts, ",")
        end
    end
    function take()
        local taken = table.concat(calls, " ")
        calls = {}
        return taken
    end
)";

// Loads the recorder into the new Lua state before each test body, so `calls`, `recorder` and
// `take` are globals there. Take joins the recorded calls with spaces and empties the list, so a
// check sees just what happened since the previous one.
class ScriptBehaviours : public vantrok::test::ScriptScene {
protected:
    ScriptBehaviours() { Lua(kRecorder); }
    // Lua returns an empty list after a script error, and at(0) then throws instead of reading
    // past the end.
    std::string Take() { return Lua("return take()").at(0).AsString(); }
};

// Takes one behaviour through its events while the script edits the bound table between frames. A
// handler is looked up when its event comes, so a change to the table counts from the next event
// on and needs no new Initiate.
TEST_F(ScriptBehaviours, EventsLookTheirHandlerUpAfreshEveryTime) {
    Lua(R"(
        go = GameObject.New("Hero")
        b = go:AddComponent("MyLuaBehaviour")   -- its creation and enable find no table
        t = {Awake = recorder("Awake")}
        b:Initiate(t)
        t.Start = recorder("Start")             -- added after Initiate: still runs
        t.Update = recorder("Update")
        t.FixedUpdate = recorder("FixedUpdate")
    )");
    // Initiate calls Awake itself, before any frame has run; Start and the per-frame events wait
    // for the engine's next step.
    EXPECT_EQ(Take(), "Awake:t");
    Frames();
    // FixedUpdate comes before Update, and once, because the fixture's frames hold one physics
    // step each. Start does not show up again in the later checks.
    EXPECT_EQ(Take(), "Start:t FixedUpdate:t Update:t");

    // Replaced, removed and non-function handlers.
    Lua("t.Update = recorder('Update2') t.FixedUpdate = 42");
    Frames();
    // A value that is not a function, here the 42 under FixedUpdate, is passed over without a call
    // or an error.
    EXPECT_EQ(Take(), "Update2:t");
    Lua("t.Update = nil t.FixedUpdate = nil");
    Frames();
    EXPECT_EQ(Take(), "");

    Lua(R"(
        t.OnDisable = recorder("OnDisable")
        t.OnEnable = recorder("OnEnable")
        t.SetActive = recorder("SetActive")
        go:SetActive(false)
        go:SetActive(true)
        b:SetObjActive(true)
        b.enabled = false
    )");
    // The SetActive handler gets the flag first and the table second, unlike the other events. The
    // object is already active when SetObjActive(true) runs, so the handler is called but no
    // further OnEnable follows. The last OnDisable comes from clearing `enabled`.
    EXPECT_EQ(Take(), "OnDisable:t OnEnable:t SetActive:true,t OnDisable:t");
    // Disabled: no per-frame events.
    Lua("t.Update = recorder('Update')");
    Frames();
    EXPECT_EQ(Take(), "");

    // A later Initiate rebinds without a call on the old table.
    Lua(R"(
        b.enabled = true
        u = {Update = recorder("UpdateU"), Awake = recorder("AwakeU")}
        b:Initiate(u)
    )");
    Frames();
    // OnEnable still goes to t, which is bound at the moment `enabled` turns true. Binding u then
    // calls its own Awake, although this behaviour has already been through an Awake with t.
    EXPECT_EQ(Take(), "OnEnable:t AwakeU:u UpdateU:u");
}

// The bound table is empty and inherits its handlers: "Update" is looked for in t, then in
// Derived, then in Base. A lookup that ignored metatables would find nothing, and one that kept
// its first result would miss the Derived.Update added after the first frame.
TEST_F(ScriptBehaviours, HandlersAreFoundThroughTheClassChain) {
    Lua(R"(
        Base = {Update = recorder("Base.Update")}
        Base.__index = Base
        Derived = setmetatable({}, Base)
        Derived.__index = Derived
        t = setmetatable({}, Derived)
        b = GameObject.New("Hero"):AddComponent("MyLuaBehaviour")
        b:Initiate(t)
    )");
    Frames();
    EXPECT_EQ(Take(), "Base.Update:t");
    Lua("Derived.Update = recorder('Derived.Update')");
    Frames();
    EXPECT_EQ(Take(), "Derived.Update:t");
    // An __index function is asked too, every frame.
    Lua(R"(
        t = setmetatable({}, {__index = function(_, key)
            calls[#calls + 1] = "index " .. key
        end})
        b:Initiate(t)
    )");
    Frames();
    // The function returns nothing, so no handler runs and the list shows the bare lookups: Awake
    // during Initiate, then one for each event of the frame. Start is not among them, because this
    // behaviour had its first frame long before and a new Initiate does not bring Start back.
    EXPECT_EQ(Take(), "index Awake index FixedUpdate index Update");
}

// The handler records its call before it raises, so two frames must give two records and two log
// entries. An error therefore neither disables the behaviour nor unbinds its table.
TEST_F(ScriptBehaviours, AScriptErrorLeavesTheEventToTheEngineAndTheNextOneRuns) {
    Lua(R"(
        t = {Update = function() calls[#calls + 1] = "Update" error("broken") end}
        GameObject.New("Hero"):AddComponent("MyLuaBehaviour"):Initiate(t)
    )");
    Frames(2);
    EXPECT_EQ(Take(), "Update Update");
    EXPECT_EQ(Logged("MyLuaBehaviour failed in a frame hook on 'Hero': test.lua:2: broken"), 2u);
}

// A template with `objs` filled in: "Icon" is published under its own name by an unnamed pair
// and again, later, by a pair that names another object "Icon".
constexpr const char* kTemplate = R"({"objects": [
    {"name": "Card", "components": [
        {"type": "MyLuaBehaviour", "fields": {
            "objs.name": ["", "title", "Icon"],
            "objs.obj": [{"ref": 2}, {"ref": 3}, {"ref": 4}]}}],
     "children": [
        {"name": "Icon", "id": 2},
        {"name": "Label", "id": 3},
        {"name": "Badge", "id": 4}]}]})";

// Initiate calls Awake first and writes the named objects into the table afterwards. Both fields
// are therefore nil when Awake copies them, which leaves `seen` with length 0. Code that moved the
// publishing ahead of Awake would give 2 here.
TEST_F(ScriptBehaviours, AwakeRunsBeforeTheObjectsArePublished) {
    LoadSceneFile("cards", kTemplate);
    Lua(R"(
        local card = Object.Instantiate(GameObject.Find("Card"))
        t = {Awake = function(self) seen = {self.Icon, self.title} end}
        card:GetComponent("MyLuaBehaviour"):Initiate(t)
    )");
    // Pairs are published in list order, so "Icon" first holds the Icon object and is then
    // overwritten with Badge. A pair with a name uses that name alone: Badge does not also appear
    // under "Badge". rawget keeps a metatable out of that last answer.
    auto r = Lua(R"(
        return #seen, t.Icon.name, t.title.name,
               t.Icon.transform.parent.gameObject.name, rawget(t, "Badge")
    )");
    EXPECT_EQ(r.at(0).AsNumber(), 0);
    EXPECT_EQ(r.at(1).AsString(), "Badge"); // the later pair wins the key
    EXPECT_EQ(r.at(2).AsString(), "Label");
    EXPECT_EQ(r.at(3).AsString(), "Card(Clone)"); // the copy's own children
    EXPECT_TRUE(r.at(4).IsNil());
}

// A script that reads `objs` gets copies of the pairs, so a change to one of them stays in the
// script. To change the behaviour, the script assigns a whole new list, and nil empties it.
TEST_F(ScriptBehaviours, ScriptsReadAndReplaceTheNamedObjects) {
    LoadSceneFile("cards", kTemplate);
    auto r = Lua(R"(
        local b = GameObject.Find("Card"):GetComponent("MyLuaBehaviour")
        local pairs = b.objs
        local names = {}
        for i, p in ipairs(pairs) do names[i] = p.name .. "=" .. p.obj.name end
        pairs[1].name = "changed"                 -- a copy: the behaviour keeps its own
        local before = b.objs[1].name
        b.objs = {MyLuaBehaviour.NodePair.New("hero", GameObject.Find("Card/Label")),
                  MyLuaBehaviour.NodePair.New("", GameObject.Find("Card/Badge"))}
        t = {}
        b:Initiate(t)
        local published = t.hero.name .. " " .. t.Badge.name .. " " .. tostring(t.Icon)
        b.objs = nil
        return table.concat(names, " "), before, published, #b.objs
    )");
    EXPECT_EQ(r.at(0).AsString(), "=Icon title=Label Icon=Badge");
    EXPECT_EQ(r.at(1).AsString(), "");
    // "hero" comes from the pair's name and "Badge" from the object's, as that pair is unnamed.
    // Icon is nil because the assigned list replaces the one from the scene file instead of adding
    // to it.
    EXPECT_EQ(r.at(2).AsString(), "Label Badge nil");
    EXPECT_EQ(r.at(3).AsNumber(), 0);
}

// The names and the objects arrive as two separate fields, and either may be read first. The
// shorter column does not cut the longer one: one name against two objects gives two pairs, the
// second with an empty name.
TEST_F(ScriptBehaviours, SceneFileObjsColumnsPairUpInEitherOrder) {
    for (const char* fields : {R"("objs.name": ["a"], "objs.obj": [{"ref": 2}, {"ref": 3}])",
                               R"("objs.obj": [{"ref": 2}, {"ref": 3}], "objs.name": ["a"])"}) {
        SCOPED_TRACE(fields);
        // Each order of the fields gets its own objects. They have to live until the end of the
        // pass, because `objs` below is a reference into a component they own.
        std::vector<std::unique_ptr<GameObject>> roots;
        std::string file = std::string(R"({"objects": [{"name": "Root", "components": [
            {"type": "MyLuaBehaviour", "fields": {)") +
                           fields + R"(}}], "children": [{"name": "A", "id": 2},
            {"name": "B", "id": 3}]}]})";
        ASSERT_TRUE(engine::ReadSceneFile(file, "pairs.scene.json", roots));
        const auto& objs = roots[0]->GetComponent<MyLuaBehaviour>()->objs;
        ASSERT_EQ(objs.size(), 2u);
        EXPECT_EQ(objs[0].name, "a");
        EXPECT_EQ(objs[0].obj.Get()->GetName(), "A");
        EXPECT_EQ(objs[1].name, "");
        EXPECT_EQ(objs[1].obj.Get()->GetName(), "B");
    }
}

// Two buttons and a plain object: enough for every registry case.
constexpr const char* kButtons = R"(
    local function button(name, parent)
        local go = GameObject.New(name)
        if parent then go.transform:SetParent(parent.transform, false) end
        go:AddComponent("Button")
        return go
    end
    host = button("Host")
    b = host:AddComponent("MyLuaBehaviour")
    t = {}
    b:Initiate(t)
    left = button("Twin", host)
    right = button("Twin", host)
    plain = GameObject.New("Plain")
    function click(go) go:GetComponent("Button").onClick:Invoke() end
)";

// The registry is keyed by the object's name, not by the object. `left` and `right` are different
// buttons, but both are called "Twin", so the second is refused. The refusals reach the script as
// errors that carry the line of its own call.
TEST_F(ScriptBehaviours, TheClickRegistryRefusesWhatItCannotHold) {
    Lua(kButtons);
    const struct {
        const char* code;
        const char* error;
    } failures[] = {
        {"plain:AddComponent('MyLuaBehaviour'):AddClick(recorder('f'))",
         "test.lua:1: Failed to add a click on 'Plain': the object has no Button."},
        {"b:AddClick(plain, recorder('f'))",
         "test.lua:1: Failed to add a click for 'Plain': the object has no Button."},
        {"b:AddClick(left, recorder('first')) b:AddClick(right, recorder('second'))",
         "test.lua:1: Failed to add a click for 'Twin': a click is already registered under that "
         "name."},
    };
    // The third chunk fails at its second call, so its first one has already taken effect: `left`
    // stays registered for the checks after the loop.
    for (const auto& failure : failures) {
        EXPECT_EQ(ErrorOf(failure.code), failure.error);
    }
    // Null arguments do nothing; the first of the twins kept its function, the second got no
    // listener.
    Lua("b:AddClick(nil, recorder('f')) b:AddClick(right, nil) click(left) click(right)");
    EXPECT_EQ(Take(), "first:Twin");
    auto* bh = Find("Host")->GetComponent<MyLuaBehaviour>();
    // The one entry is "Twin" for `left`. The refused calls for Plain and for the second twin left
    // nothing behind in this behaviour's registry.
    EXPECT_EQ(bh->ClickCount(), 1u);
    EXPECT_FALSE(bh->HasClick("Plain"));
    // Both twins have this path; the lookup gives the first, `left`, which has the one listener.
    EXPECT_EQ(Find("Host/Twin")->GetComponent<engine::Button>()->onClick.ListenerCount(), 1u);
}

// Without an object, AddClick listens on the behaviour's own button and passes the table; with an
// object, it passes that object and takes its name in the registry. RemoveClick() empties the
// button but leaves the name taken, and RemoveClick(host) is what frees it.
TEST_F(ScriptBehaviours, RemoveClickSilencesTheButtonButKeepsTheRegistry) {
    Lua(kButtons);
    Lua("b:AddClick(recorder('own')) b:AddClick(host, recorder('named')) click(host)");
    // Both listeners sit on the same button, because `host` is the behaviour's own object, and
    // they run in the order they were added.
    EXPECT_EQ(Take(), "own:t named:Host");
    Lua("b:RemoveClick() click(host)");
    EXPECT_EQ(Take(), "");
    auto* behaviour = Find("Host")->GetComponent<MyLuaBehaviour>();
    EXPECT_TRUE(behaviour->HasClick("Host"));
    Lua("b:RemoveClick(host)");
    EXPECT_FALSE(behaviour->HasClick("Host"));
    // The name is free again.
    Lua("b:AddClick(host, recorder('again')) click(host)");
    EXPECT_EQ(Take(), "again:Host");
}

// Releasing a function has to take its listener off the button as well. The listener counts are
// checked beside the silence, since a listener left on the button without a function would be just
// as quiet.
TEST_F(ScriptBehaviours, AReleasedFunctionIsNeverCalledAgain) {
    Lua(kButtons);
    auto* twin = Find("Host/Twin")->GetComponent<engine::Button>();
    // RemoveClick(go) and ClearClick detach the listeners they release.
    Lua("b:AddClick(left, recorder('left')) b:RemoveClick(left) click(left)");
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(twin->onClick.ListenerCount(), 0u);
    // Adding `left` again works because RemoveClick(left) has freed the name "Twin"; otherwise
    // this would be refused as a duplicate.
    Lua("b:AddClick(left, recorder('left')) b:AddClick(host, recorder('host')) b:ClearClick()");
    Lua("click(left) click(host)");
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(twin->onClick.ListenerCount(), 0u);
    // A click under way whose first listener clears the registry: the second, released on the
    // way, is not called.
    Lua(R"(
        b:AddClick(function() calls[#calls + 1] = "clear" b:ClearClick() end)
        b:AddClick(host, recorder("late"))
        click(host)
    )");
    // "late" is on the button when the click begins, and "clear" runs first because it was added
    // first. The name "Host" could be registered again because the ClearClick above had emptied
    // the registry.
    EXPECT_EQ(Take(), "clear");
}

// Four behaviours are destroyed in one frame, `b` and one on each of three other objects, yet the
// memory clean-up must run once, not four times. The marker tells in which frame the garbage was
// really collected.
TEST_F(ScriptBehaviours, DestructionReleasesTheClicksAndCleansUpOnceAtTheEndOfTheFrame) {
    Lua(kButtons);
    // newproxy(true) makes a userdata with a metatable of its own, whose __gc notes the frame in
    // which it is collected. The marker hangs on the table bound to `b`. Once the global `t` is
    // cleared, the behaviour's binding is what keeps both alive, so the collection shows that the
    // binding was let go.
    Lua(R"(
        b:AddClick(left, recorder("left"))
        others = {}
        for i = 1, 3 do
            local go = GameObject.New("Other" .. i)
            go:AddComponent("MyLuaBehaviour"):Initiate({})
            others[i] = go
        end
        -- Collected by the clean-up once nothing holds the table that holds it.
        local marker = newproxy(true)
        getmetatable(marker).__gc = function() collected = Time.frameCount end
        t.marker = marker
        t = nil
    )");
    auto* twin = Find("Host/Twin")->GetComponent<engine::Button>();
    // The counter is read here and compared as a difference, so clean-ups from before this point
    // do not matter.
    int64_t before = host::MemoryCleanUpsRun();
    Frames();
    EXPECT_EQ(host::MemoryCleanUpsRun(), before); // nothing destroyed, nothing cleaned
    Lua("Object.Destroy(b) for _, go in ipairs(others) do Object.Destroy(go) end");
    Frames();
    EXPECT_EQ(host::MemoryCleanUpsRun(), before + 1);
    // The button belongs to another object and outlives the behaviour, so its listener has to be
    // taken off when the behaviour goes.
    EXPECT_EQ(twin->onClick.ListenerCount(), 0u);
    Lua("click(left)");
    EXPECT_EQ(Take(), "");
    // No frame has run since the destruction, so equal numbers mean that the table was released
    // and collected within that same frame.
    EXPECT_EQ(Lua("return collected").at(0).AsNumber(),
              static_cast<double>(engine.clock().frameCount));
    Frames();
    // A frame in which nothing is destroyed adds no clean-up, so the request from the frame before
    // has been used up.
    EXPECT_EQ(host::MemoryCleanUpsRun(), before + 1);
}

// A canvas with two buttons whose clicks the scene file binds to the behaviour on "Panel".
constexpr const char* kClickScene = R"({"objects": [{"name": "Canvas", "components": [
    {"type": "RectTransform"}, {"type": "Canvas"}], "children": [
    {"name": "Panel", "components": [{"type": "RectTransform"},
        {"type": "MyLuaBehaviour", "id": 1}], "children": [
        {"name": "Play", "id": 2, "components": [
            {"type": "RectTransform", "fields": {"anchoredPosition": [0, 300],
                "sizeDelta": [200, 100]}},
            {"type": "Image"},
            {"type": "Button", "fields": {"onClickTargets": [{"ref": 1}],
                "onClickMethods": ["OnClick"]}}]},
        {"name": "Shop", "id": 3, "components": [
            {"type": "RectTransform", "fields": {"anchoredPosition": [0, -300],
                "sizeDelta": [200, 100]}},
            {"type": "Image"},
            {"type": "Button", "fields": {"onClickTargets": [{"ref": 1}, {"ref": 1}],
                "onClickMethods": ["OnClickEvent", "OnClickEvent"],
                "onClickArguments": [{"ref": 3}, {"ref": 2}]}}]}]}]}]})";

// Play binds one call without an argument, so OnClick gets the table alone. Shop binds two calls
// to the same behaviour, which run in the file's order: the first passes object 3, Shop itself,
// and the second object 2, Play. The sender is thus the argument from the file, not always the
// button that was tapped.
TEST_F(ScriptBehaviours, SceneFileClicksCallOnClickAndOnClickEventWithTheSender) {
    LoadSceneFile("ui", kClickScene);
    Lua(R"(
        t = {OnClick = recorder("OnClick"), OnClickEvent = recorder("OnClickEvent")}
        GameObject.Find("Canvas/Panel"):GetComponent("MyLuaBehaviour"):Initiate(t)
    )");
    Frames(); // the canvas lays out its first frame
    Tap("ui/Canvas/Panel/Play");
    Tap("ui/Canvas/Panel/Shop");
    EXPECT_EQ(Take(), "OnClick:t OnClickEvent:t,Shop OnClickEvent:t,Play");

    // A copy of the panel, as a template's copy: its listeners name the copy's behaviour and the
    // copy's objects. It lies over the original, so the tap finds it.
    Lua(R"(
        local canvas = GameObject.Find("Canvas")
        copy = Object.Instantiate(GameObject.Find("Canvas/Panel"), canvas.transform)
        copyShop = copy.transform:Find("Shop").gameObject
        u = {OnClickEvent = function(self, sender)
            calls[#calls + 1] = tostring(self == u) .. "," .. tostring(sender == copyShop)
        end}
        copy:GetComponent("MyLuaBehaviour"):Initiate(u)
    )");
    Frames();
    Tap("ui/Canvas/Panel(Clone)/Shop");
    // The first value shows that the copied listener reaches the copy's behaviour and its table u,
    // not the original with t. The second compares the sender with the copy's Shop: true for the
    // first call, false for the second, which passes Play.
    EXPECT_EQ(Take(), "true,true true,false");
    Lua("Object.Destroy(copy)");
    // Destruction waits for the end of the frame, and until then the copy would lie over the
    // original and take its taps.
    Frames();

    // A failing handler is reported; the next click is forwarded as usual.
    Lua("t.OnClick = function() calls[#calls + 1] = 'boom' error('boom') end");
    Tap("ui/Canvas/Panel/Play");
    Tap("ui/Canvas/Panel/Play");
    EXPECT_EQ(Take(), "boom boom");
    EXPECT_EQ(Logged("Button.OnPointerClick failed on 'Canvas/Panel/Play': test.lua:1: boom"), 2u);
}

// A character of skinned parts: "Body" (two submeshes, bones A and B), "Hat" (one submesh, bone C)
// and "Cape", whose object is inactive.
constexpr const char* kCharacter = R"({"objects": [
    {"name": "Hero", "components": [{"type": "MyLuaBehaviour"}], "children": [
        {"name": "Armature", "children": [
            {"name": "A", "components": [{"type": "Transform", "id": 11}]},
            {"name": "B", "components": [{"type": "Transform", "id": 12}]},
            {"name": "C", "components": [{"type": "Transform", "id": 13}]}]},
        {"name": "Body", "components": [{"type": "SkinnedMeshRenderer",
            "fields": {"bones": [{"ref": 11}, {"ref": 12}]}}]},
        {"name": "Hat", "components": [{"type": "SkinnedMeshRenderer",
            "fields": {"bones": [{"ref": 13}]}}]},
        {"name": "Cape", "active": false, "components": [{"type": "SkinnedMeshRenderer",
            "fields": {"bones": [{"ref": 11}]}}]}]}]})";

// Meshes and materials for the parts, made by the script.
constexpr const char* kCharacterParts = R"(
    hero = GameObject.Find("Hero")
    b = hero:GetComponent("MyLuaBehaviour")
    local function quad(x)
        return {Vector3.New(x, 0, 0), Vector3.New(x + 1, 0, 0), Vector3.New(x + 1, 1, 0),
                Vector3.New(x, 1, 0)}
    end
    local function part(path, name, submeshes, materials)
        local mesh = Mesh.New(name)
        local vertices = {}
        for i = 1, submeshes do
            for _, v in ipairs(quad(i * 2)) do vertices[#vertices + 1] = v end
        end
        mesh.vertices = vertices
        for i = 1, submeshes do
            local o = (i - 1) * 4
            mesh:SetTriangles({o, o + 1, o + 2, o, o + 2, o + 3}, i - 1)
        end
        local renderer = GameObject.Find(path):GetComponent("SkinnedMeshRenderer")
        renderer.sharedMesh = mesh
        local shared = {}
        for i, shader in ipairs(materials) do
            shared[i] = Material.New(shader)
            shared[i].name = name .. i
        end
        renderer.sharedMaterials = shared
    end
    part("Hero/Body", "body", 2, {"Skin", "Cloth"})
    part("Hero/Hat", "hat", 1, {"Felt"})
)";

// Body and Hat become one skinned renderer on the root. The checks follow what a merge can get
// wrong: the indices, vertices that submeshes share, the order of the bones, the choice of
// material, and the moment the source objects go.
TEST_F(ScriptBehaviours, CombineToMeshMergesThePartsIntoOneRenderer) {
    LoadSceneFile("hero", kCharacter);
    Lua(kCharacterParts);
    // Held from before the merge, so the check at the end can tell that the same object is still
    // there and not one of the same name.
    engine::GameObject* cape = Find("Hero")->transform()->Find("Cape")->gameObject();
    Lua("b:CombineToMesh(hero)");
    auto* hero = Find("Hero");
    auto* combined = hero->GetComponent<engine::SkinnedMeshRenderer>();
    ASSERT_NE(combined, nullptr);
    const engine::Mesh* mesh = combined->sharedMesh.Get();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->subMeshCount(), 1);           // three entries merged into one
    // A quad is two triangles, or 6 indices, and 3 times 6 is 18. Copying Body's vertices once for
    // each of its submeshes would give 8 + 8 + 4 = 20 vertices where 12 are expected below.
    EXPECT_EQ(mesh->GetTriangles(0).size(), 18u); // three quads
    EXPECT_EQ(mesh->vertexCount(), 12);           // the body's eight once, the hat's four
    std::vector<std::string> bones;
    for (const auto& bone : combined->bones) {
        bones.push_back(bone.Get()->gameObject()->GetName());
    }
    // The bones follow the order of the parts: A and B from Body, then C from Hat.
    EXPECT_EQ(bones, (std::vector<std::string>{"A", "B", "C"}));
    // One submesh takes one material, so of Skin, Cloth and Felt the first part's first is kept
    // and the other two are dropped.
    ASSERT_EQ(combined->sharedMaterials().size(), 1u);
    const engine::Material* first = combined->sharedMaterials()[0].Get();
    EXPECT_EQ(first->shader(), "Skin"); // the body's own instance of its first material
    EXPECT_TRUE(combined->OwnsMaterial(first));
    EXPECT_EQ(combined->rootBone.Get(), hero->transform());

    // The sources go at the end of the frame; the inactive cape was no source and stays.
    EXPECT_NE(hero->transform()->Find("Body"), nullptr);
    Frames();
    EXPECT_EQ(hero->transform()->Find("Body"), nullptr);
    EXPECT_EQ(hero->transform()->Find("Hat"), nullptr);
    EXPECT_EQ(hero->transform()->Find("Cape"), cape->transform());
    EXPECT_NE(hero->transform()->Find("Armature"), nullptr);
}

// The root already has a renderer here, which must be reused as the target and not be treated as a
// source. It would otherwise add its old mesh to the result or be destroyed with the parts.
TEST_F(ScriptBehaviours, CombineToMeshKeepsARootThatIsItsOwnTarget) {
    LoadSceneFile("hero", kCharacter);
    Lua(kCharacterParts);
    // One part only this time, and a renderer of the root's own, with a mesh that is replaced.
    Lua(R"(
        Object.DestroyImmediate(GameObject.Find("Hero/Body"))
        own = hero:AddComponent("SkinnedMeshRenderer")
        own.sharedMesh = Mesh.New("old")
        b:CombineToMesh(hero)
    )");
    // The sources go at the end of the frame, so the root's renderer is checked after it, when a
    // wrongly scheduled removal would have happened.
    Frames();
    auto* hero = Find("Hero");
    auto renderers = hero->GetComponents(engine::SkinnedMeshRenderer::StaticType());
    ASSERT_EQ(renderers.size(), 1u);
    auto* combined = static_cast<engine::SkinnedMeshRenderer*>(renderers[0]);
    EXPECT_EQ(combined->sharedMesh.Get()->GetName(), "Hero (Combined)");
    EXPECT_EQ(combined->sharedMesh.Get()->subMeshCount(), 1);
    // The single bone is the hat's C; the root's previous renderer contributed none.
    EXPECT_EQ(combined->bones.size(), 1u);
    EXPECT_EQ(combined->sharedMaterials()[0].Get()->shader(), "Felt");
    EXPECT_EQ(hero->transform()->Find("Hat"), nullptr);
}

// With Body and Hat gone, the inactive Cape is the one part left, and it does not count as a
// source. The error has to come before a renderer is added to the root, so a failed call leaves
// the character as it was, also after the next frame.
TEST_F(ScriptBehaviours, CombineToMeshWithNothingToMergeFailsBeforeChangingTheRoot) {
    LoadSceneFile("hero", kCharacter);
    Lua(R"(
        hero = GameObject.Find("Hero")
        b = hero:GetComponent("MyLuaBehaviour")
        Object.DestroyImmediate(GameObject.Find("Hero/Body"))
        Object.DestroyImmediate(GameObject.Find("Hero/Hat"))
    )");
    EXPECT_EQ(ErrorOf("b:CombineToMesh(hero)"),
              "test.lua:1: Failed to combine the meshes under 'Hero': it holds no active skinned "
              "renderer.");
    EXPECT_EQ(Find("Hero")->GetComponent<engine::SkinnedMeshRenderer>(), nullptr);
    Frames();
    EXPECT_NE(Find("Hero")->transform()->Find("Cape"), nullptr);
}

// An object holds one LuaComponent: binding a second table returns the same component and swaps
// the table in it. The old table's OnDestroy runs at the swap, and the new table's when the object
// is destroyed.
TEST_F(ScriptBehaviours, LuaComponentBindsRebindsAndCleansUp) {
    Lua(R"(
        go = GameObject.New("Item")
        t = {Start = recorder("Start"), OnDestroy = recorder("OnDestroy")}
        c = LuaComponent.Bind(go, t)
    )");
    Frames();
    EXPECT_EQ(Take(), "Start:t");
    auto r = Lua(R"(
        u = {OnDestroy = recorder("OnDestroyU")}
        local again = LuaComponent.Bind(go, u)
        return again == c, LuaComponent.GetLuaComponent(go) == u, c.LuaModule == u,
               #go:GetComponents("LuaComponent"), LuaComponent.GetLuaComponent(GameObject.New("x"))
    )");
    EXPECT_EQ(Take(), "OnDestroy:t"); // the old table's hook, once, before the new binding
    EXPECT_TRUE(r.at(0).AsBoolean());
    EXPECT_TRUE(r.at(1).AsBoolean());
    EXPECT_TRUE(r.at(2).AsBoolean());
    EXPECT_EQ(r.at(3).AsNumber(), 1);
    // An object that was never bound gives nil, not an error.
    EXPECT_TRUE(r.at(4).IsNil());

    // A nil table changes nothing.
    r = Lua("LuaComponent.Bind(go, nil) return LuaComponent.GetLuaComponent(go) == u");
    // The earlier table stays bound, and the refused call leaves a message in the log.
    EXPECT_TRUE(r.at(0).AsBoolean());
    EXPECT_TRUE(log->Contains("LuaComponent.Initilize: initilize with nil lua table"));

    // Cleanup keeps the captured hook, which destruction then calls with nil.
    r = Lua("c:Cleanup() local m = c.LuaModule Object.Destroy(go) return m");
    EXPECT_TRUE(r.at(0).IsNil());
    Frames();
    // Cleanup clears LuaModule, so there is no table left to pass, but the hook of u was captured
    // when it was bound. It is called with one nil argument; a call without arguments would be
    // recorded as "OnDestroyU:".
    EXPECT_EQ(Take(), "OnDestroyU:nil");
}

} // namespace
