/*
 * Connects engine events to functions of a bound script table, and merges skinned meshes on
 * request. Events go through Forward, and apart from the SetActive call they pass the table first,
 * so handlers written with Lua's colon syntax receive it as self. Initiate has to run before
 * events have any effect, because table_ is empty until then. Type registration also exposes
 * `objs` as two parallel columns and names the click methods that a scene's buttons can call.
 */
#include "host/scripthost/my_lua_behaviour.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "engine/render/mesh.h"
#include "engine/render/renderer.h"
#include "engine/ui/selectable.h"
#include "script/lua_api.h"

namespace host {

namespace {

using NodePair = MyLuaBehaviour::NodePair;

// One column of `objs` as a flat field. Setting a column gives every pair its entry (the pairs
// past the column's end an empty one) and keeps as many pairs as the longer column has, so the
// two columns may come in either order.
template <class M, class Value, class Read, class Write>
engine::FieldInfo ObjsColumn(const char* name, engine::FieldKind kind, Read read, Write write) {
    engine::FieldInfo field;
    field.name = name;
    field.kind = kind;
    if (kind == engine::FieldKind::ObjectList) {
        field.refType = &engine::GameObject::StaticType();
    }
    field.get = [read](const engine::Object& o) -> engine::FieldValue {
        std::vector<Value> column;
        for (const NodePair& pair : static_cast<const M&>(o).objs) {
            column.push_back(read(pair));
        }
        return column;
    };
    field.set = [write](engine::Object& o, const engine::FieldValue& v) {
        auto& pairs = static_cast<M&>(o).objs;
        const auto& column = std::get<std::vector<Value>>(v);
        // The list grows but does not shrink here. With two pairs present, a column of three adds
        // a third pair, while a column of one keeps both pairs and resets this value in the
        // second.
        pairs.resize(std::max(pairs.size(), column.size()));
        for (size_t i = 0; i < pairs.size(); ++i) {
            write(pairs[i], i < column.size() ? column[i] : Value{});
        }
    };
    return field;
}

} // namespace

VANTROK_REGISTER_TYPE(MyLuaBehaviour) {
    // The registry keeps this descriptor where it is: StaticType() is not ready yet.
    auto& info = type.Info();
    info.fields.push_back(ObjsColumn<MyLuaBehaviour, std::string>(
        "objs.name", engine::FieldKind::StringList, [](const NodePair& p) { return p.name; },
        [](NodePair& p, const std::string& name) { p.name = name; }));
    info.fields.push_back(ObjsColumn<MyLuaBehaviour, engine::ObjectHandle>(
        "objs.obj", engine::FieldKind::ObjectList, [](const NodePair& p) { return p.obj.Handle(); },
        [](NodePair& p, engine::ObjectHandle handle) {
            p.obj = engine::Ref<engine::GameObject>::FromHandle(handle);
        }));
    engine::RegisterUiMethod(info, "OnClick", [](engine::Object& target) {
        static_cast<MyLuaBehaviour&>(target).OnClick();
    });
    engine::RegisterUiMethod(info, "OnClickEvent",
                             [](engine::Object& target, engine::Object* argument) {
                                 static_cast<MyLuaBehaviour&>(target).OnClickEvent(
                                     engine::Cast<engine::GameObject>(argument));
                             });
}

namespace {
// The handlers' names, interned once in the scripts' state.
const script::LuaKey kAwake("Awake");
const script::LuaKey kStart("Start");
const script::LuaKey kUpdate("Update");
const script::LuaKey kFixedUpdate("FixedUpdate");
const script::LuaKey kOnEnable("OnEnable");
const script::LuaKey kOnDisable("OnDisable");
const script::LuaKey kOnClick("OnClick");
const script::LuaKey kOnClickEvent("OnClickEvent");
const script::LuaKey kSetActive("SetActive");
} // namespace

template <class... A>
void MyLuaBehaviour::Forward(const script::LuaKey& handler, const A&... args) {
    // The reference serves this one call and goes with it.
    if (script::LuaFunction function = table_.FindFunction(handler)) {
        function.Call(args...);
    }
}

void MyLuaBehaviour::Initiate(script::LuaTable table) {
    table_ = std::move(table);
    engine::Ref<MyLuaBehaviour> alive(this); // "Awake" may destroy this behaviour
    Forward(kAwake, table_);
    if (!alive || !table_) {
        return;
    }
    // The pairs as they were when publishing began: a setter in the table may replace them.
    const std::vector<NodePair> pairs = objs;
    // A local handle keeps the loop on the table it began with: a setter run by Set may bind
    // another table or destroy this behaviour, and table_ with it.
    const script::LuaTable target = table_;
    for (const NodePair& pair : pairs) {
        engine::GameObject* obj = pair.obj.Get();
        // Falling back to the object's own name needs an object, so a pair with neither is
        // skipped. A pair with a name is written even when its object is gone, with a null pointer
        // as the value.
        if (pair.name.empty()) {
            if (obj != nullptr) {
                target.Set(obj->GetName(), obj);
            }
        } else {
            target.Set(pair.name, obj);
        }
    }
}

void MyLuaBehaviour::AddClick(script::LuaFunction func) {
    // Looked up before func is tested, so a missing button throws even when func is null.
    auto* button = gameObject()->GetComponent<engine::Button>();
    if (button == nullptr) {
        throw script::ScriptError(fmt::format(
            "Failed to add a click on '{}': the object has no Button.", gameObject()->GetName()));
    }
    if (!func) {
        return;
    }
    engine::Ref<MyLuaBehaviour> self(this);
    // The button owns the listener and may keep it longer than this behaviour lives, hence the Ref
    // instead of a plain this. Once the behaviour is gone, func is still called, but with an empty
    // table handle.
    button->onClick.AddListener([self, func = std::move(func)] {
        MyLuaBehaviour* behaviour = self.Get();
        func.Call(behaviour != nullptr ? behaviour->table_ : script::LuaTable());
    });
}

void MyLuaBehaviour::RemoveClick() {
    if (auto* button = gameObject()->GetComponent<engine::Button>()) {
        button->onClick.RemoveAllListeners();
    }
}

void MyLuaBehaviour::SetObjActive(bool isAc) {
    Forward(kSetActive, isAc, table_);
}

void MyLuaBehaviour::CombineToMesh(engine::GameObject& _go) {
    auto* own = _go.GetComponent<engine::SkinnedMeshRenderer>();
    std::vector<engine::SkinnedMeshRenderer*> parts;
    for (auto* part : _go.GetComponentsInChildren<engine::SkinnedMeshRenderer>()) {
        // The search returns the renderer on _go as well. Taken as a part, it would have _go
        // itself destroyed in the loop below.
        if (part->gameObject() != &_go) {
            parts.push_back(part);
        }
    }
    if (parts.empty()) {
        throw script::ScriptError(fmt::format(
            "Failed to combine the meshes under '{}': it holds no active skinned renderer.",
            _go.GetName()));
    }
    engine::Mesh* combined = engine::Mesh::Create(_go.GetName() + " (Combined)");
    if (combined == nullptr) {
        throw script::ScriptError(fmt::format(
            "Failed to combine the meshes under '{}': no asset system runs to own the mesh.",
            _go.GetName()));
    }

    std::vector<engine::Material*> materials;
    std::vector<engine::Ref<engine::Transform>> bones;
    std::vector<engine::CombineInstance> entries;
    for (engine::SkinnedMeshRenderer* part : parts) {
        for (engine::Material* material : part->materials()) {
            materials.push_back(material);
        }
        // Each part's bones are appended behind those of the parts before it: after a part with 20
        // bones, the first bone of the next part sits at index 20 of the joined list.
        bones.insert(bones.end(), part->bones.begin(), part->bones.end());
        if (const engine::Mesh* mesh = part->sharedMesh.Get()) {
            for (int submesh = 0; submesh < mesh->subMeshCount(); ++submesh) {
                // The identity matrix only fills the field: CombineMeshes is called below with
                // useMatrices false, since bones, not the parts' own transforms, place skinned
                // vertices.
                entries.push_back({mesh, submesh, glm::mat4(1.0f)});
            }
        }
        // Destruction waits for the end of the frame, so the pointers gathered from the parts
        // still stand when they are used below.
        engine::Object::Destroy(part->gameObject());
    }

    engine::SkinnedMeshRenderer* target =
        own != nullptr ? own : _go.AddComponent<engine::SkinnedMeshRenderer>();
    target->sharedMesh = engine::Ref<engine::Mesh>(combined);
    target->bones = std::move(bones);
    // The submeshes are merged into one, which draws with one material, so only the first is
    // passed on. Without any material the renderer still gets one slot, holding null.
    target->SetMaterials({materials.empty() ? nullptr : materials.front()});
    target->rootBone = engine::Ref<engine::Transform>(_go.transform());
    combined->CombineMeshes(entries, /*mergeSubMeshes=*/true, /*useMatrices=*/false);
}

void MyLuaBehaviour::OnClick() {
    Forward(kOnClick, table_);
}

void MyLuaBehaviour::OnClickEvent(engine::GameObject* sender) {
    Forward(kOnClickEvent, table_, sender);
}

void MyLuaBehaviour::Start() {
    Forward(kStart, table_);
}

void MyLuaBehaviour::Update() {
    Forward(kUpdate, table_);
}

void MyLuaBehaviour::FixedUpdate() {
    Forward(kFixedUpdate, table_);
}

void MyLuaBehaviour::OnEnable() {
    Forward(kOnEnable, table_);
}

void MyLuaBehaviour::OnDisable() {
    Forward(kOnDisable, table_);
}

} // namespace host
