/*
 * Builds object trees in a stepped engine and checks the rules that hold between scenes, objects
 * and transforms. Scenes come from builders that push detached roots or from JSON text; a direct
 * load is finished on return, while an asynchronous one moves on when a frame is stepped. Copies
 * and file round trips are compared with their originals, above all for references, which must
 * point into the new tree where the old ones pointed into the old. World poses are worked out by
 * hand and compared with a small tolerance. Damaged input has to leave nothing behind: no roots,
 * no scene.
 */
#include <cmath>
#include <limits>

#include <glm/gtc/epsilon.hpp>
#include <gtest/gtest.h>

#include "engine/core/instantiate.h"
#include "engine/core/layers.h"
#include "engine/core/scene_file.h"
#include "engine/log.h"
#include "tests/common/engine_fixture.h"

namespace vantrok::test {
namespace {

using engine::GameObject;
using engine::LoadSceneMode;
using engine::Ref;

// Has one field of each sort the tests need: a reference to an object, a list of references to
// components, a float, a colour and an integer.
class Pointer : public engine::Behaviour {
    VANTROK_OBJECT(Pointer, engine::Behaviour)
    Ref<GameObject> target;
    std::vector<Ref<engine::Transform>> others;
    float speed = 1.0f;
    glm::vec4 tint{1.0f};
    int count = 0;
};
// These names are what a scene file uses and what its errors print, as in 'Pointer.speed';
// renaming one breaks the JSON texts below. tint is marked as a colour because its type alone is a
// plain vec4.
VANTROK_REGISTER_TYPE(Pointer) {
    type.Field("target", &Pointer::target)
        .Field("others", &Pointer::others)
        .Field("speed", &Pointer::speed)
        .Field("tint", &Pointer::tint, engine::FieldKind::Color)
        .Field("count", &Pointer::count);
}

// The names are captured by value, since the builder runs at load time, when the argument is gone.
// Each run makes fresh objects, so one registration serves several loads.
engine::SceneBuilder Named(std::vector<std::string> names) {
    return [names](std::vector<std::unique_ptr<GameObject>>& roots) {
        for (const std::string& name : names) {
            roots.push_back(GameObject::CreateDetached(name));
        }
        return engine::Status::Success();
    };
}

// Follows one engine through loads and unloads in order, so the counts build on one another: the
// fixture's own scene, then Menu, then Level. Services is marked to survive and must be the same
// object after everything else has been replaced.
TEST(Scenes, AdditiveLoadUnloadAndKeptObjects) {
    SteppedEngine fixture;
    auto& scenes = fixture.engine.Scenes();
    scenes.RegisterBuiltIn("Menu", Named({"MenuRoot"}));
    scenes.RegisterBuiltIn("Level", Named({"LevelRoot"}));
    GameObject* kept = GameObject::Create("Services");
    scenes.DontDestroyOnLoad(kept);

    auto load = scenes.LoadSceneAsync("Menu", LoadSceneMode::Additive);
    EXPECT_FALSE(load->IsDone());
    EXPECT_EQ(GameObject::Find("MenuRoot"), nullptr);
    fixture.Frames(1);
    EXPECT_TRUE(load->IsDone());
    EXPECT_FLOAT_EQ(load->Progress(), 1.0f);
    EXPECT_NE(GameObject::Find("MenuRoot"), nullptr);
    EXPECT_EQ(scenes.sceneCount(), 2);

    auto held = scenes.LoadSceneAsync("Level", LoadSceneMode::Additive);
    held->allowSceneActivation = false;
    fixture.Frames(2);
    EXPECT_FALSE(held->IsDone());
    // A load held back from activation stays at 0.9; the rest comes when activation is allowed.
    EXPECT_FLOAT_EQ(held->Progress(), 0.9f);
    held->allowSceneActivation = true;
    fixture.Frames(1);
    EXPECT_NE(GameObject::Find("LevelRoot"), nullptr);

    // An unload asked for while the scene's load waits for activation stops that load: the scene
    // never appears, and the unload is done.
    auto waiting = scenes.LoadSceneAsync("Level", LoadSceneMode::Additive);
    waiting->allowSceneActivation = false;
    fixture.Frames(1);
    ASSERT_FALSE(waiting->IsDone());
    // Three scenes here, as the waiting load is not counted. Later the count is two: the loaded
    // Level went and the waiting one never arrived.
    const int before = scenes.sceneCount();
    (void)scenes.UnloadSceneAsync("Level");       // the loaded copy
    auto stop = scenes.UnloadSceneAsync("Level"); // the waiting one
    fixture.Frames(1);
    EXPECT_TRUE(stop->IsDone());
    EXPECT_TRUE(waiting->IsDone());
    // The stopped load counts as done, so code waiting for it can go on, and the error text tells
    // it from a load that succeeded.
    EXPECT_FALSE(waiting->Error().empty());
    // Allowing activation after the stop must not bring the scene back.
    waiting->allowSceneActivation = true;
    fixture.Frames(2);
    EXPECT_EQ(GameObject::Find("LevelRoot"), nullptr);
    EXPECT_EQ(scenes.sceneCount(), before - 1);

    Ref<GameObject> menuRoot(GameObject::Find("MenuRoot"));
    auto unload = scenes.UnloadSceneAsync("Menu");
    fixture.Frames(1);
    EXPECT_TRUE(unload->IsDone());
    EXPECT_FALSE(menuRoot);

    // A single load replaces every scene but keeps the kept objects.
    ASSERT_TRUE(scenes.LoadScene("Menu", LoadSceneMode::Single));
    EXPECT_EQ(scenes.sceneCount(), 1);
    EXPECT_EQ(GameObject::Find("LevelRoot"), nullptr);
    EXPECT_EQ(GameObject::Find("Services"), kept);

    auto missing = scenes.LoadSceneAsync("Nowhere");
    fixture.Frames(1);
    // An unknown scene ends the operation with an error that names it; it does not stay pending.
    EXPECT_TRUE(missing->IsDone());
    EXPECT_NE(missing->Error().find("Nowhere"), std::string::npos);
}

// A name without a slash matches at any depth, a path is followed from a root, and Transform::Find
// starts at the transform it is called on. The lookup on GameObject passes over inactive objects,
// so switching off B hides C as well, though C itself is still set active.
TEST(Scenes, LookupByPath) {
    SteppedEngine fixture;
    GameObject* a = GameObject::Create("A");
    GameObject* b = GameObject::Create("B");
    b->SetParent(a);
    GameObject* c = GameObject::Create("C");
    c->SetParent(b);
    EXPECT_EQ(GameObject::Find("A/B/C"), c);
    EXPECT_EQ(GameObject::Find("/A/B"), b);
    EXPECT_EQ(GameObject::Find("C"), c);
    EXPECT_EQ(GameObject::Find("B/C"), nullptr); // paths start at a root
    EXPECT_EQ(a->transform()->Find("B/C"), c->transform());
    b->SetActive(false);
    EXPECT_EQ(GameObject::Find("A/B/C"), nullptr);
    EXPECT_EQ(a->transform()->Find("B/C"), c->transform()); // child lookup sees inactive ones
    EXPECT_EQ(c->Path(), "A/B/C");
}

// A copy that keeps the original's place in the world keeps its size in the world too.
TEST(Scenes, InstantiateKeepingTheWorldPoseKeepsTheWorldScale) {
    SteppedEngine fixture;
    GameObject* big = GameObject::Create("Big");
    big->transform()->SetLocalScale({2, 2, 2});
    GameObject* original = GameObject::Create("Original");
    original->SetParent(big);
    // Set after the parenting, so it stays as the local scale; in the world it is (1.5, 1, 1)
    // times 2, that is (3, 2, 2).
    original->transform()->SetLocalScale({1.5f, 1, 1});
    GameObject* small = GameObject::Create("Small");
    // An uneven scale, so that the two modes differ. Keeping the local pose gives (1.5 * 0.5, 1 *
    // 0.25, 1 * 1). Keeping the world pose needs a local scale of (6, 8, 2) in the copy to end at
    // (3, 2, 2).
    small->transform()->SetLocalScale({0.5f, 0.25f, 1});
    struct Case {
        const char* label;
        GameObject* parent;
        bool worldPositionStays;
        glm::vec3 worldScale;
    };
    const Case cases[] = {
        {"no parent", nullptr, false, {3, 2, 2}},
        {"world pose kept", small, true, {3, 2, 2}},
        {"local pose kept", small, false, {0.75f, 0.25f, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // With no parent the last argument is false, and the copy still gets the world scale, not
        // the local (1.5, 1, 1).
        GameObject* copy = engine::Instantiate(*original, c.parent, c.worldPositionStays);
        ASSERT_NE(copy, nullptr);
        const glm::vec3 scale = copy->transform()->lossyScale();
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(scale[axis], c.worldScale[axis], 1e-5f) << axis;
        }
    }
}

// A reference into the copied tree must lead to the matching object of the copy, while one that
// points outside keeps its target. The second half covers where a copy is placed and how the name
// is shared between an object and its components.
TEST(Scenes, InstantiateRemapsReferencesInsideTheCopy) {
    SteppedEngine fixture;
    GameObject* outside = GameObject::Create("Outside");
    GameObject* root = GameObject::Create("Root");
    GameObject* child = GameObject::Create("Child");
    child->SetParent(root);
    child->transform()->SetLocalPosition({1, 2, 3});
    auto* pointer = root->AddComponent<Pointer>();
    pointer->target = child;
    // One reference inside the tree and one outside it in the same list, so the remapping has to
    // be decided per element.
    pointer->others = {child->transform(), outside->transform()};
    pointer->speed = 4.5f;

    GameObject* copy = engine::Instantiate(*root);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetName(), "Root(Clone)");
    auto* copied = copy->GetComponent<Pointer>();
    GameObject* copiedChild = copy->transform()->Find("Child")->gameObject();
    EXPECT_NE(copiedChild, child);
    EXPECT_EQ(copied->target.Get(), copiedChild);
    EXPECT_EQ(copied->others[0].Get(), copiedChild->transform());
    EXPECT_EQ(copied->others[1].Get(), outside->transform());
    EXPECT_FLOAT_EQ(copied->speed, 4.5f);
    EXPECT_EQ(copiedChild->transform()->localPosition(), glm::vec3(1, 2, 3));
    EXPECT_EQ(copy->transform()->GetName(), "Root(Clone)"); // components share the name
    EXPECT_EQ(child->transform()->GetName(), "Child");      // from the object's creation on

    // A copy of a nested object starts at the original's world pose, unless it goes under a
    // parent keeping its local one.
    root->transform()->SetLocalPosition({10, 0, 0});
    root->transform()->SetLocalEulerAngles({0, 0, 90});
    // The root's turn takes (1, 2, 3) to (-2, 1, 3) and its position moves that to (8, 1, 3),
    // which is where the loose copy has to be, turned by the same 90 degrees.
    GameObject* loose = engine::Instantiate(*child);
    EXPECT_TRUE(glm::all(
        glm::epsilonEqual(loose->transform()->position(), child->transform()->position(), 1e-4f)));
    EXPECT_NEAR(loose->transform()->eulerAngles().z, 90.0f, 1e-3f);
    GameObject* local = engine::Instantiate(*child, outside, false);
    EXPECT_EQ(local->transform()->localPosition(), glm::vec3(1, 2, 3));
    GameObject* world = engine::Instantiate(*child, outside, true);
    EXPECT_TRUE(glm::all(
        glm::epsilonEqual(world->transform()->position(), child->transform()->position(), 1e-4f)));
    outside->SetName("Renamed");
    EXPECT_EQ(outside->transform()->GetName(), "Renamed");
    pointer->SetName("FromComponent");
    EXPECT_EQ(root->GetName(), "FromComponent");
}

// Writes a detached tree to text, reads it back and compares. The child is named both by its place
// in the tree and by the pointer's reference, so the file must carry enough identity to join the
// two again.
TEST(SceneFiles, RoundTripKeepsTreesFieldsAndReferences) {
    SteppedEngine fixture;
    auto root = GameObject::CreateDetached("Root");
    root->SetLayer(5);
    auto child = GameObject::CreateDetached("Child");
    child->SetActive(false);
    GameObject* childPtr = GameObject::Attach(std::move(child), *root);
    auto* pointer = root->AddComponent<Pointer>();
    pointer->target = childPtr;
    pointer->tint = {0.5f, 0.25f, 1.0f, 0.75f};
    root->transform()->SetLocalEulerAngles({0, 90, 0});

    std::string text = engine::WriteSceneFile({root.get()});
    std::vector<std::unique_ptr<GameObject>> read;
    ASSERT_TRUE(engine::ReadSceneFile(text, "round.scene.json", read));
    ASSERT_EQ(read.size(), 1u);
    GameObject& copy = *read[0];
    EXPECT_EQ(copy.layer(), 5);
    auto* readPointer = copy.GetComponent<Pointer>();
    ASSERT_NE(readPointer, nullptr);
    ASSERT_EQ(copy.children().size(), 1u);
    // Must be the child that was read, not the one that was written, which is still alive in root.
    EXPECT_EQ(readPointer->target.Get(), copy.children()[0].get());
    EXPECT_FALSE(copy.children()[0]->activeSelf());
    EXPECT_EQ(readPointer->tint, glm::vec4(0.5f, 0.25f, 1.0f, 0.75f));
    EXPECT_NEAR(copy.transform()->localEulerAngles().y, 90.0f, 1e-3f);

    // Floats JSON cannot hold as numbers survive as named strings.
    const float inf = std::numeric_limits<float>::infinity();
    pointer->speed = std::numeric_limits<float>::quiet_NaN();
    pointer->tint = {inf, -inf, 0.0f, 1.0f};
    text = engine::WriteSceneFile({root.get()});
    // Frees the first copy, so readPointer is dead until it is looked up again below.
    read.clear();
    ASSERT_TRUE(engine::ReadSceneFile(text, "round.scene.json", read)) << text;
    readPointer = read[0]->GetComponent<Pointer>();
    ASSERT_NE(readPointer, nullptr);
    // NaN is not equal to itself, so it is tested with isnan; the infinities compare as usual.
    EXPECT_TRUE(std::isnan(readPointer->speed));
    EXPECT_EQ(readPointer->tint, glm::vec4(inf, -inf, 0.0f, 1.0f));
}

// Each text has one defect, and the error has to name the file and, where there is one, the
// object's path and the field. The test then goes on to the depth limit and to a scene load that
// meets such a file.
TEST(SceneFiles, BadFilesAreRefusedWholeWithOneMessage) {
    SteppedEngine fixture;
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {R"({"objects": [ {"name": "A", )",
         "Failed to load scene file 'bad.scene.json': not valid JSON"},
        {R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Nope"}]}]}]})",
         "Failed to load scene file 'bad.scene.json': object 'A/B': unknown component type "
         "'Nope'."},
        {R"({"objects": [{"name": "A", "components": [{"type": "Pointer", "fields": {"speedy": 1}}]}]})",
         "Failed to load scene file 'bad.scene.json': object 'A': field 'Pointer.speedy': no such "
         "field."},
        {R"({"objects": [{"name": "A", "components": [{"type": "Pointer", "fields": {"target": {"ref": 9}}}]}]})",
         "Failed to load scene file 'bad.scene.json': object 'A': field 'Pointer.target': "
         "reference 9 "
         "names nothing in the file."},
        {R"({"objects": [{"name": "A", "components": [{"type": "Pointer", "fields": {"speed": "fast"}}]}]})",
         "Failed to load scene file 'bad.scene.json': object 'A': field 'Pointer.speed' expects a "
         "number."},
        // Object keys of the wrong kind are refused, not thrown out of the reader.
        // An integer the member cannot hold is refused, not cut to 32 bits.
        {R"({"objects": [{"name": "A", "components": [{"type": "Pointer", "fields": {"count": 4294967296}}]}]})",
         "Failed to load scene file 'bad.scene.json': object 'A': field 'Pointer.count' holds "
         "4294967296, outside its range -2147483648 to 2147483647."},
        {R"({"objects": [{"name": 5}]})",
         "Failed to load scene file 'bad.scene.json': object '?': field 'name' is a number, "
         "expected a string."},
        {R"({"objects": [{"name": "A", "children": [{"name": "B", "active": "yes"}]}]})",
         "Failed to load scene file 'bad.scene.json': object 'A/B': field 'active' is a string, "
         "expected true or false."},
        {R"({"objects": [{"name": "A", "layer": "UI"}]})",
         "Failed to load scene file 'bad.scene.json': object 'A': field 'layer' is a string, "
         "expected an integer."},
        {R"({"objects": [{"name": "A", "layer": 40}]})",
         "Failed to load scene file 'bad.scene.json': object 'A': \"layer\" 40 is not a layer "
         "from 0 to 31."},
        {R"({"objects": [{"name": "A", "tag": ["x"]}]})",
         "Failed to load scene file 'bad.scene.json': object 'A': field 'tag' is an array, "
         "expected a string."},
        {R"({"objects": [{"name": "A", "components": ["Pointer"]}]})",
         "Failed to load scene file 'bad.scene.json': object 'A': a component entry must be a "
         "JSON object."},
        {R"({"objects": [{"name": "A", "components": [{"type": 7}]}]})",
         "Failed to load scene file 'bad.scene.json': object 'A': field 'type' is a number, "
         "expected a string."},
        {R"({"objects": {}})",
         "Failed to load scene file 'bad.scene.json': field 'objects' is an object, expected an "
         "array."},
        {R"({"objects": [{"name": "A", "children": 3}]})",
         "Failed to load scene file 'bad.scene.json': object 'A': field 'children' is a number, "
         "expected an array."},
        {R"({"objects": [{"name": "A", "id": "1"}]})",
         "Failed to load scene file 'bad.scene.json': object 'A': field 'id' is a string, "
         "expected an integer."},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<GameObject>> roots;
        engine::Status status = engine::ReadSceneFile(c.text, "bad.scene.json", roots);
        EXPECT_FALSE(status);
        // Compared up to the length of the expected message, because the JSON case gives just the
        // start and leaves out the parser's own details. The real text is printed on failure.
        EXPECT_EQ(status.error().substr(0, std::string(c.message).size()), c.message)
            << status.error();
        // Objects read before the defect may not be left in the caller's list.
        EXPECT_TRUE(roots.empty());
    }
    // A tree nested past what the reader walks is refused; one nested deep but within it loads.
    auto nested = [](int depth) {
        // Depth 1 gives {"objects": [{"children": []}]}. Every opening is closed again, so the
        // text is valid JSON and the depth is what the reader has to judge.
        std::string text = "{\"objects\": [";
        for (int i = 0; i < depth; ++i) {
            text += "{\"children\": [";
        }
        for (int i = 0; i < depth; ++i) {
            text += "]}";
        }
        return text + "]}";
    };
    // 1000 is the deepest that loads. 20000 is far past it: the reader has to notice the depth and
    // answer, not run out of stack.
    for (int depth : {1000, 20000}) {
        std::vector<std::unique_ptr<GameObject>> roots;
        engine::Status status = engine::ReadSceneFile(nested(depth), "deep.scene.json", roots);
        EXPECT_EQ(static_cast<bool>(status), depth == 1000) << status.error();
        if (depth != 1000) {
            EXPECT_EQ(status.error(), "Failed to load scene file 'deep.scene.json': objects are "
                                      "nested deeper than 1000.");
        }
    }
    // Loading such a file as a scene leaves no scene behind.
    auto& scenes = fixture.engine.Scenes();
    // Answers any name with the unknown-type text. Broken is not registered as a built-in, so the
    // load falls to this source.
    scenes.AddFileSource(
        [&](const std::string&) -> std::optional<std::string> { return cases[1].text; });
    int before = scenes.sceneCount();
    auto logs = std::make_shared<engine::MemoryLogSink>();
    engine::ScopedLogSink scope(logs);
    EXPECT_FALSE(scenes.LoadScene("Broken", LoadSceneMode::Additive));
    EXPECT_EQ(scenes.sceneCount(), before);
    EXPECT_TRUE(logs->ContainsSubstring("unknown component type 'Nope'"));
}

TEST(Transforms, WorldPoseAndReparenting) {
    SteppedEngine fixture;
    GameObject* parent = GameObject::Create("P");
    parent->transform()->SetLocalPosition({10, 0, 0});
    parent->transform()->SetLocalEulerAngles({0, 0, 90});
    parent->transform()->SetLocalScale({2, 2, 2});
    GameObject* child = GameObject::Create("C");
    child->transform()->SetLocalPosition({1, 0, 0});
    child->SetParent(parent, /*worldPositionStays=*/true);
    // Put under a parent that is shifted, turned and doubled, the child has not moved in the
    // world.
    EXPECT_TRUE(
        glm::all(glm::epsilonEqual(child->transform()->position(), glm::vec3(1, 0, 0), 1e-4f)));
    // At the root again, local and world are the same, so the child's local position is (1, 0, 0),
    // and the next call takes those numbers over as they are.
    child->SetParent(nullptr);
    child->SetParent(parent, /*worldPositionStays=*/false);
    // (1,0,0) scaled by 2, turned 90 degrees about Z, moved by 10 on X.
    EXPECT_TRUE(
        glm::all(glm::epsilonEqual(child->transform()->position(), glm::vec3(10, 2, 0), 1e-4f)));
    EXPECT_EQ(parent->transform()->GetChild(0), child->transform());
    GameObject* second = GameObject::Create("S");
    second->SetParent(parent, false);
    second->transform()->SetSiblingIndex(0);
    EXPECT_EQ(parent->transform()->GetChild(0), second->transform());
    EXPECT_EQ(child->transform()->GetSiblingIndex(), 1);
    // A mirrored parent (a flipped sprite): the child keeps its world scale, sign included.
    GameObject* mirror = GameObject::Create("M");
    mirror->transform()->SetLocalScale({-1, 2, 1});
    GameObject* kept = GameObject::Create("K");
    kept->transform()->SetLocalPosition({3, 0, 0});
    kept->SetParent(mirror, /*worldPositionStays=*/true);
    // 1 / -1, 1 / 2 and 1 / 1: the local scale that cancels the mirror's. Working from lengths
    // alone would lose the minus sign on X.
    EXPECT_TRUE(glm::all(
        glm::epsilonEqual(kept->transform()->localScale(), glm::vec3(-1, 0.5f, 1), 1e-4f)));
    EXPECT_TRUE(
        glm::all(glm::epsilonEqual(kept->transform()->lossyScale(), glm::vec3(1, 1, 1), 1e-4f)));
    EXPECT_TRUE(
        glm::all(glm::epsilonEqual(kept->transform()->position(), glm::vec3(3, 0, 0), 1e-4f)));
}

// Five children A to E; one is taken out and put back at the wanted index. Moving 1 to 3 takes B
// out of ABCDE, leaving ACDE, and puts it in at 3: ACDBE. Indices past either end are pulled in,
// so 99 means last and -5 means first.
TEST(Transforms, SiblingIndexMovesOneChildEitherWay) {
    SteppedEngine fixture;
    const struct {
        int from, to;
        const char* order;
    } cases[] = {
        {0, 4, "BCDEA"}, {4, 0, "EABCD"},  {1, 3, "ACDBE"},  {3, 1, "ADBCE"},
        {2, 2, "ABCDE"}, {0, 99, "BCDEA"}, {4, -5, "EABCD"},
    };
    for (const auto& c : cases) {
        GameObject* parent = GameObject::Create("P");
        for (const char* name : {"A", "B", "C", "D", "E"}) {
            GameObject::Create(name)->SetParent(parent, false);
        }
        GameObject* moved = parent->children()[size_t(c.from)].get();
        const glm::vec3 position = moved->transform()->position();
        moved->transform()->SetSiblingIndex(c.to);
        std::string order;
        for (const auto& child : parent->children()) {
            order += child->GetName();
        }
        EXPECT_EQ(order, c.order) << c.from << " to " << c.to;
        EXPECT_EQ(moved->transform()->position(), position);
        engine::Object::DestroyImmediate(parent);
    }
}

// Different triples of angles can describe one rotation, so the way back is judged by the rotation
// and not by the numbers. The last check takes an ordinary triple, where the angles themselves
// must return.
TEST(Transforms, EulerAnglesRoundTrip) {
    const glm::vec3 cases[] = {{0, 0, 0}, {30, 45, 60}, {350, 10, 200}, {90, 30, 0}, {270, 0, 0}};
    for (glm::vec3 degrees : cases) {
        glm::quat q = engine::Transform::EulerToQuaternion(degrees);
        glm::quat back =
            engine::Transform::EulerToQuaternion(engine::Transform::QuaternionToEuler(q));
        // q and -q are the same rotation, so the dot product may be 1 or -1.
        EXPECT_NEAR(std::abs(glm::dot(q, back)), 1.0f, 1e-4f) << degrees.x << " " << degrees.y;
    }
    glm::vec3 e =
        engine::Transform::QuaternionToEuler(engine::Transform::EulerToQuaternion({30, 45, 60}));
    EXPECT_TRUE(glm::all(glm::epsilonEqual(e, glm::vec3(30, 45, 60), 1e-3f)));
}

// Lookups in both directions through a small tree, by type and by name, first with the child
// active, then inactive itself, then inactive through its parent. Passing true asks for inactive
// objects too.
TEST(Components, LookupAndKindTests) {
    SteppedEngine fixture;
    GameObject* root = GameObject::Create("Root");
    GameObject* child = GameObject::Create("Child");
    child->SetParent(root);
    auto* pointer = child->AddComponent<Pointer>();
    EXPECT_EQ(root->GetComponentInChildren<Pointer>(), pointer);
    EXPECT_EQ(child->GetComponentInParent<engine::Transform>(), child->transform());
    EXPECT_EQ(root->GetComponent<engine::Behaviour>(), nullptr);
    EXPECT_EQ(child->GetComponent<engine::Behaviour>(), pointer); // a derived kind matches
    EXPECT_EQ(child->GetComponent("Pointer"), pointer);
    child->SetActive(false);
    EXPECT_EQ(root->GetComponentInChildren<Pointer>(), nullptr);
    EXPECT_EQ(root->GetComponentInChildren<Pointer>(true), pointer);
    EXPECT_EQ(root->GetComponentsInChildren<Pointer>(true).size(), 1u);
    EXPECT_TRUE(root->GetComponentsInChildren<Pointer>().empty());
    // Inactive through its parent: the one and the many forms agree.
    child->SetActive(true);
    root->SetActive(false);
    // The child's own flag is on but its parent's is off, and the search goes by the effective
    // state.
    EXPECT_EQ(child->GetComponentInChildren<Pointer>(), nullptr);
    EXPECT_TRUE(child->GetComponentsInChildren<Pointer>().empty());
    EXPECT_EQ(child->GetComponentsInChildren<Pointer>(true).size(), 1u);
    EXPECT_TRUE(pointer->IsA<engine::Component>());
    EXPECT_FALSE(pointer->IsA<engine::Transform>());
}

TEST(Components, LayersByNameAndApplicationNotices) {
    EXPECT_EQ(engine::ObjectLayers::NameToLayer("UI"), 5);
    EXPECT_EQ(engine::ObjectLayers::LayerToName(0), "Default");
    EXPECT_FALSE(engine::ObjectLayers::SetLayerName(5, "Mine")); // the engine's own stay
    EXPECT_TRUE(engine::ObjectLayers::SetLayerName(9, "Map"));
    EXPECT_EQ(engine::ObjectLayers::NameToLayer("Map"), 9);
    // Bit 5 and bit 9, 32 + 512 = 544; the unknown name adds no bit and does not spoil the rest.
    EXPECT_EQ(engine::ObjectLayers::GetMask({"UI", "Map", "Nothing"}), (1 << 5) | (1 << 9));
    {
        auto object = GameObject::CreateDetached("L");
        auto logs = std::make_shared<engine::MemoryLogSink>();
        engine::ScopedLogSink scope(logs);
        // 31 is the highest bit of a 32-bit mask and so the last valid layer; the two refused
        // calls after it must leave it in place.
        object->SetLayer(31);
        object->SetLayer(32); // a mask could not hold it
        object->SetLayer(-1);
        EXPECT_EQ(object->layer(), 31);
        EXPECT_TRUE(
            logs->Contains("Failed to set the layer of 'L': 32 is not a layer from 0 to 31."));
    }

    struct Notices : engine::Behaviour {
        std::vector<std::string> log;
        void OnApplicationPause(bool paused) override {
            log.push_back(paused ? "pause" : "resume");
        }
        void OnApplicationQuit() override { log.push_back("quit"); }
    };
    SteppedEngine fixture;
    auto* notices =
        static_cast<Notices*>(GameObject::Create("N")->AddComponent(std::make_unique<Notices>()));
    GameObject* inactive = GameObject::Create("Off");
    auto* silent = static_cast<Notices*>(inactive->AddComponent(std::make_unique<Notices>()));
    // Switched off before the notices go out, so its log must stay empty.
    inactive->SetActive(false);
    fixture.engine.NotifyPause(true);
    fixture.engine.NotifyPause(false);
    fixture.engine.NotifyQuit();
    fixture.engine.NotifyQuit(); // once only
    EXPECT_EQ(notices->log, (std::vector<std::string>{"pause", "resume", "quit"}));
    EXPECT_TRUE(silent->log.empty());
}

} // namespace
} // namespace vantrok::test
