/*
 * Turns JSON text into detached trees of game objects, and such trees back into JSON. Reading
 * makes two passes over the parsed document: the first creates the objects and components and
 * notes their ids, the second converts and sets the queued field values, so a reference may point
 * at something further down in the text. Helpers report trouble by throwing, and one place turns
 * the throw into a Status; the caller's list grows only after both passes succeed. Writing also
 * walks the trees twice, first to number them and then to emit entries that refer to those
 * numbers.
 */
#include "engine/core/scene_file.h"

#include <map>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "engine/core/game_object.h"
#include "engine/core/layers.h"
#include "engine/json_fields.h"
#include "engine/log.h"

namespace engine {
namespace {

using nlohmann::json;

// Trees are built and walked recursively; a file nested past this is refused, not a crash.
constexpr int kMaxDepth = 1000;

// Thrown inside the reader only, turned into one Status at its edge.
struct ReadError {
    // Slash-joined names from the root down, such as "Car/Wheel". Code that converts values does
    // not know the object and leaves this empty for Apply to fill in. A path still empty when Read
    // catches the error gives a message that names only the file.
    std::string objectPath;
    std::string what;
};

// Takes exactly N numbers. A shorter or longer array is refused rather than padded or cut, so a
// Color needs all four of its parts.
template <int N>
glm::vec<N, float> ReadVector(const json& value, FieldKind kind) {
    if (!value.is_array() || value.size() != N) {
        throw ReadError{{},
                        fmt::format("expects a {} as an array of {} numbers", ToString(kind), N)};
    }
    glm::vec<N, float> result;
    for (int i = 0; i < N; ++i) {
        std::optional<double> number = FloatOfJson(value[i]);
        if (!number) {
            throw ReadError{
                {}, fmt::format("expects a {} as an array of {} numbers", ToString(kind), N)};
        }
        result[i] = float(*number);
    }
    return result;
}

// A key of an object entry as JsonFields read it, or a ReadError naming the object at `path`.
template <typename T>
T Take(Result<T> read, const std::string& path) {
    if (!read) {
        throw ReadError{path, read.error()};
    }
    return *std::move(read);
}

// Serves a single Read call: the id table and the pending list fill up as it runs and are not
// cleared afterwards.
class Reader {
public:
    Reader(std::string_view fileName, const SceneFileOptions& options)
        : m_fileName(fileName), m_options(options) {}

    Status Read(std::string_view text, std::vector<std::unique_ptr<GameObject>>& roots) {
        // Has to stay alive and unmodified until the Apply loop ends, because the entries in
        // m_pending point into it.
        Result<json> document = JsonFields::ParseObject(text, {});
        if (!document) {
            return Fail({}, document.error());
        }
        Result<const json*> objects = JsonFields(*document).Array("objects");
        if (!objects) {
            return Fail({}, objects.error());
        }
        // Owns the new trees until everything has worked. When a ReadError is thrown, returning
        // from here destroys whatever was built, and `roots` has not been touched.
        std::vector<std::unique_ptr<GameObject>> built;
        try {
            for (const json& entry : **objects) {
                built.push_back(Create(entry, {}, 1));
            }
            // Starts only after the last root is created, since Reference needs the complete id
            // table.
            for (Pending& pending : m_pending) {
                Apply(pending);
            }
        } catch (const ReadError& error) {
            return Fail(error.objectPath, error.what);
        }
        // Appends, so objects the caller already had in `roots` stay in front.
        for (auto& root : built) {
            roots.push_back(std::move(root));
        }
        return Status::Success();
    }

private:
    // A component whose field values wait for the second pass. `target` is owned by the tree being
    // built and `fields` lies inside the parsed document; neither pointer owns anything.
    struct Pending {
        Object* target;
        const json* fields;
        std::string objectPath;
    };

    // Adds the closing period itself, so `what` texts carry none. A path of "Car/Wheel" and the
    // text "id 3 is used twice" give "...: object 'Car/Wheel': id 3 is used twice."
    Status Fail(const std::string& objectPath, const std::string& what) const {
        if (objectPath.empty()) {
            return Status::Failure(
                fmt::format("Failed to load scene file '{}': {}.", m_fileName, what));
        }
        return Status::Failure(fmt::format("Failed to load scene file '{}': object '{}': {}.",
                                           m_fileName, objectPath, what));
    }

    // Objects and components share one id space, so a component may not reuse the id of a game
    // object either. An entry without an id is accepted; nothing can refer to it then.
    void Remember(const json& entry, Object& object, const std::string& path) {
        JsonFields fields(entry);
        if (!fields.Has("id")) {
            return;
        }
        int64_t id = Take(fields.Integer("id"), path);
        // emplace keeps the existing entry and reports false when the id is taken, so one lookup
        // both checks and stores.
        if (!m_ids.emplace(id, &object).second) {
            throw ReadError{path, fmt::format("id {} is used twice", id)};
        }
    }

    // `parentPath` is empty for roots, else the parent's path and a slash.
    std::unique_ptr<GameObject> Create(const json& entry, const std::string& parentPath,
                                       int depth) {
        // The name is not known yet, so the path ends in "?", as in "Car/?" for a bad child of
        // Car.
        if (!entry.is_object()) {
            throw ReadError{parentPath + "?", "an object entry must be a JSON object"};
        }
        // Roots count as depth 1, so a chain of 1000 objects loads and the 1001st is refused. The
        // path is left out of this error, as it would hold a thousand names.
        if (depth > kMaxDepth) {
            throw ReadError{{}, fmt::format("objects are nested deeper than {}", kMaxDepth)};
        }
        JsonFields fields(entry);
        std::string name = Take(fields.String("name", "GameObject"), parentPath + "?");
        std::string path = parentPath + name;
        auto object = GameObject::CreateDetached(name);
        object->SetActive(Take(fields.Boolean("active", true), path));
        int64_t layer = Take(fields.Integer("layer", 0), path);
        // Checked while still 64 bits wide: 4294967296 would turn into layer 0 if it were narrowed
        // to int first.
        if (layer < 0 || layer >= ObjectLayers::kLayerCount) {
            throw ReadError{path, fmt::format("\"layer\" {} is not a layer from 0 to 31", layer)};
        }
        object->SetLayer(static_cast<int>(layer));
        object->SetTag(Take(fields.String("tag", "Untagged"), path));
        Remember(entry, *object, path);
        if (fields.Has("components")) {
            for (const json& componentEntry : *Take(fields.Array("components"), path)) {
                if (!componentEntry.is_object()) {
                    throw ReadError{path, "a component entry must be a JSON object"};
                }
                std::string typeName = Take(JsonFields(componentEntry).String("type", ""), path);
                const TypeInfo* type = TypeRegistry::Instance().Find(typeName);
                // The name must belong to a registered type that is a Component and has a factory
                // to create it with. A type known to the registry for another purpose gets the
                // same error as an unknown name.
                if (type == nullptr || !type->IsA(Component::StaticType()) || !type->factory) {
                    throw ReadError{path, fmt::format("unknown component type '{}'", typeName)};
                }
                Component* component = nullptr;
                if (type->IsA(Transform::StaticType())) {
                    // The object already has a transform, so an entry of exactly that type
                    // describes the existing one instead of adding a second. Types are compared by
                    // address, which needs one TypeInfo per type. An entry for a different kind of
                    // Transform goes through AddComponent.
                    component = type == &object->transform()->GetType()
                                    ? object->transform()
                                    : object->AddComponent(*type);
                } else {
                    component = object->AddComponent(*type);
                }
                Remember(componentEntry, *component, path);
                if (componentEntry.contains("fields")) {
                    if (!componentEntry["fields"].is_object()) {
                        throw ReadError{
                            path, fmt::format("the fields of '{}' must be an object", typeName)};
                    }
                    // Only queued here, because a field may refer to an object that has not been
                    // created yet. A component is queued before those of the object's children, so
                    // parents get their fields first.
                    m_pending.push_back({component, &componentEntry["fields"], path});
                }
            }
        }
        if (fields.Has("children")) {
            for (const json& childEntry : *Take(fields.Array("children"), path)) {
                // Children are linked in directly: the tree is detached, so no hooks run.
                GameObject::Attach(Create(childEntry, path + "/", depth + 1), *object);
            }
        }
        return object;
    }

    // Turns null, {"ref": id} or {"asset": name} into a handle; null gives an empty one. When a
    // value has both keys, an integer "ref" wins and "asset" is ignored. `where` is the
    // "Type.field" text for messages.
    ObjectHandle Reference(const json& value, const FieldInfo& field, const std::string& where) {
        if (value.is_null()) {
            return {};
        }
        if (value.is_object() && value.contains("ref") && value["ref"].is_number_integer()) {
            auto it = m_ids.find(value["ref"].get<int64_t>());
            if (it == m_ids.end()) {
                throw ReadError{{},
                                fmt::format("field '{}': reference {} names nothing in the file",
                                            where, value["ref"].dump())};
            }
            // A field without a refType accepts any object. Otherwise a derived type passes too,
            // since IsA is asked about the target's own type.
            if (field.refType != nullptr && !it->second->IsA(*field.refType)) {
                throw ReadError{{},
                                fmt::format("field '{}': reference {} is a {}, not a {}", where,
                                            value["ref"].dump(), it->second->GetType().name,
                                            field.refType->name)};
            }
            return it->second->Handle();
        }
        if (value.is_object() && value.contains("asset") && value["asset"].is_string()) {
            std::string name = value["asset"].get<std::string>();
            // The resolver is handed the wanted type because no type check follows here. When it
            // reports success it must deliver a non-null object, which is dereferenced below.
            Result<Object*> asset = m_options.resolveAsset
                                        ? m_options.resolveAsset(name, field.refType)
                                        : Status::Failure("no asset resolver is set");
            if (!asset) {
                throw ReadError{
                    {}, fmt::format("field '{}': asset '{}': {}", where, name, asset.error())};
            }
            return (*asset)->Handle();
        }
        throw ReadError{
            {},
            fmt::format("field '{}' expects {{\"ref\": id}}, {{\"asset\": name}} or null", where)};
    }

    // Produces the variant alternative that the field's kind calls for; Value is its counterpart
    // for writing, so a new kind needs a case in both. Bool, Int and String take only the matching
    // JSON type: 3.0 is a floating-point number in JSON terms here and is refused for an Int
    // field.
    FieldValue Convert(const json& value, const FieldInfo& field, const std::string& where) {
        auto expect = [&](bool ok) {
            if (!ok) {
                throw ReadError{
                    {}, fmt::format("field '{}' expects a {}", where, ToString(field.kind))};
            }
        };
        switch (field.kind) {
        case FieldKind::Bool:
            expect(value.is_boolean());
            return value.get<bool>();
        case FieldKind::Int: {
            expect(value.is_number_integer());
            // JSON integers above the int64 maximum arrive as unsigned, and get<int64_t> would
            // wrap them. 18446744073709551615 would become -1 and could pass the range check, so
            // such a value is marked and replaced by 0 before the limits are compared.
            const bool huge = value.is_number_unsigned() &&
                              value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max());
            const int64_t number = huge ? 0 : value.get<int64_t>();
            if (huge || number < field.minInt || number > field.maxInt) {
                throw ReadError{{},
                                fmt::format("field '{}' holds {}, outside its range {} to {}",
                                            where, value.dump(), field.minInt, field.maxInt)};
            }
            return number;
        }
        case FieldKind::Float: {
            std::optional<double> number = FloatOfJson(value);
            expect(number.has_value());
            return *number;
        }
        case FieldKind::String:
            expect(value.is_string());
            return value.get<std::string>();
        case FieldKind::Vector2:
            return ReadVector<2>(value, field.kind);
        case FieldKind::Vector3:
            return ReadVector<3>(value, field.kind);
        case FieldKind::Vector4:
        case FieldKind::Color:
            return ReadVector<4>(value, field.kind);
        case FieldKind::Quaternion: {
            glm::vec4 v = ReadVector<4>(value, field.kind);
            return glm::quat(v.w, v.x, v.y, v.z); // stored as x, y, z, w
        }
        case FieldKind::Object:
            return Reference(value, field, where);
        case FieldKind::ObjectList: {
            expect(value.is_array());
            std::vector<ObjectHandle> handles;
            for (const json& item : value) {
                // A null item stays in the list as an empty handle, so the positions of the others
                // are kept.
                handles.push_back(Reference(item, field, where));
            }
            return handles;
        }
        case FieldKind::StringList: {
            expect(value.is_array());
            std::vector<std::string> strings;
            for (const json& item : value) {
                expect(item.is_string());
                strings.push_back(item.get<std::string>());
            }
            return strings;
        }
        case FieldKind::Vector4List: {
            expect(value.is_array());
            std::vector<glm::vec4> rows;
            for (size_t i = 0; i < value.size(); ++i) {
                const json& item = value[i];
                bool ok = item.is_array() && item.size() == 4;
                // `ok` guards the indexing: elements are looked at only after the item is known to
                // be an array of 4. The row number in the message counts from 0.
                for (size_t k = 0; ok && k < 4; ++k) {
                    ok = item[k].is_number();
                }
                if (!ok) {
                    throw ReadError{
                        {},
                        fmt::format("field '{}' expects rows of 4 numbers; row {} is not", where,
                                    i)};
                }
                rows.emplace_back(item[0].get<float>(), item[1].get<float>(), item[2].get<float>(),
                                  item[3].get<float>());
            }
            return rows;
        }
        }
        // Reached only when `kind` matches none of the cases above.
        throw ReadError{{}, "unknown field kind"};
    }

    void Apply(const Pending& pending) {
        const TypeInfo& type = pending.target->GetType();
        // nlohmann::json keeps object keys sorted, so the setters of a component run in
        // alphabetical order of their fields and not in the order of the text. Setters must not
        // depend on the file's order.
        for (const auto& [key, value] : pending.fields->items()) {
            std::string where = type.name + "." + key;
            const FieldInfo* field = type.FindField(key);
            if (field == nullptr) {
                throw ReadError{pending.objectPath,
                                fmt::format("field '{}': no such field", where)};
            }
            try {
                field->set(*pending.target, Convert(value, *field, where));
            } catch (ReadError& error) {
                // ReadError does not derive from std::exception and so needs a handler of its own.
                // It is caught by non-const reference so that the path can be added before the
                // same error is passed on.
                error.objectPath = pending.objectPath;
                throw;
            } catch (const std::exception& error) {
                // A setter that refuses the value.
                throw ReadError{pending.objectPath,
                                fmt::format("field '{}': {}", where, error.what())};
            }
        }
    }

    std::string m_fileName;
    // Held by reference, so the options must outlive the reader; ReadSceneFile uses both within
    // one statement.
    const SceneFileOptions& m_options;
    // Ids as given in the file. The objects belong to the trees under construction.
    std::map<int64_t, Object*> m_ids;
    std::vector<Pending> m_pending;
};

// Like Reader, made for one call, as the numbering in m_ids is never reset.
class Writer {
public:
    explicit Writer(const SceneFileOptions& options) : m_options(options) {}

    std::string Write(const std::vector<const GameObject*>& roots) {
        // The whole forest is numbered before any entry is written, so a field in the first root
        // can refer to an object in the last. Roots must be non-null and must not contain one
        // another, or an object would be written twice with the same id.
        for (const GameObject* root : roots) {
            Number(*root);
        }
        json objects = json::array();
        for (const GameObject* root : roots) {
            objects.push_back(WriteObject(*root));
        }
        json document;
        document["objects"] = std::move(objects);
        // Indents by 2. The strings have to be valid UTF-8, since dump throws on anything else.
        return document.dump(2);
    }

private:
    void Number(const GameObject& object) {
        // Numbers run from 1: an object, then its components, then its children. A root with two
        // components and one child gives 1 for the root, 2 and 3 for the components and 4 for the
        // child.
        m_ids.emplace(object.Handle(), m_ids.size() + 1);
        for (const auto& component : object.components()) {
            m_ids.emplace(component->Handle(), m_ids.size() + 1);
        }
        for (const auto& child : object.children()) {
            Number(*child);
        }
    }

    // Something inside the written trees becomes a "ref", even if it could also be named as an
    // asset. Anything else is offered to assetName. A handle that resolves to nothing, or a target
    // without an asset name, is written as null and reported nowhere.
    json Reference(ObjectHandle handle) {
        if (auto it = m_ids.find(handle); it != m_ids.end()) {
            return json{{"ref", it->second}};
        }
        const engine::Object* target = ResolveObject(handle);
        if (target != nullptr && m_options.assetName) {
            if (std::optional<std::string> name = m_options.assetName(*target)) {
                return json{{"asset", *name}};
            }
        }
        return nullptr;
    }

    // `kind` must agree with the alternative that `value` holds, otherwise std::get throws.
    json Value(const FieldValue& value, FieldKind kind) {
        switch (kind) {
        case FieldKind::Bool:
            return std::get<bool>(value);
        case FieldKind::Int:
            return std::get<int64_t>(value);
        case FieldKind::Float:
            return FloatJson(std::get<double>(value));
        case FieldKind::String:
            return std::get<std::string>(value);
        case FieldKind::Vector2: {
            auto v = std::get<glm::vec2>(value);
            return json::array({FloatJson(v.x), FloatJson(v.y)});
        }
        case FieldKind::Vector3: {
            auto v = std::get<glm::vec3>(value);
            return json::array({FloatJson(v.x), FloatJson(v.y), FloatJson(v.z)});
        }
        case FieldKind::Vector4:
        case FieldKind::Color: {
            auto v = std::get<glm::vec4>(value);
            return json::array({FloatJson(v.x), FloatJson(v.y), FloatJson(v.z), FloatJson(v.w)});
        }
        case FieldKind::Quaternion: {
            auto q = std::get<glm::quat>(value);
            // The order x, y, z, w has to match Convert, which puts w first again for the glm
            // constructor.
            return json::array({FloatJson(q.x), FloatJson(q.y), FloatJson(q.z), FloatJson(q.w)});
        }
        case FieldKind::Object:
            return Reference(std::get<ObjectHandle>(value));
        case FieldKind::ObjectList: {
            json list = json::array();
            for (ObjectHandle handle : std::get<std::vector<ObjectHandle>>(value)) {
                list.push_back(Reference(handle));
            }
            return list;
        }
        case FieldKind::StringList:
            return std::get<std::vector<std::string>>(value);
        case FieldKind::Vector4List: {
            json rows = json::array();
            for (const glm::vec4& v : std::get<std::vector<glm::vec4>>(value)) {
                // Plain numbers without FloatJson, because Convert checks these rows with
                // is_number and does not use FloatOfJson.
                rows.push_back(json::array({v.x, v.y, v.z, v.w}));
            }
            return rows;
        }
        }
        return nullptr;
    }

    json WriteObject(const GameObject& object) {
        json entry;
        entry["name"] = object.GetName();
        entry["id"] = m_ids.at(object.Handle());
        // Active, layer and tag are left out when they equal the defaults that Create assumes:
        // true, 0 and "Untagged". Changing a default on one side only would alter objects on a
        // round trip.
        if (!object.activeSelf()) {
            entry["active"] = false;
        }
        if (object.layer() != 0) {
            entry["layer"] = object.layer();
        }
        if (object.tag() != "Untagged") {
            entry["tag"] = object.tag();
        }
        json components = json::array();
        for (const auto& component : object.components()) {
            json fields = json::object();
            for (const FieldInfo* field : component->GetType().AllFields()) {
                if (field->name == "name") {
                    continue; // a component's name is its object's
                }
                // Values are written even when they equal the type's defaults, so a later change
                // of a default does not affect files already saved.
                fields[field->name] = Value(field->get(*component), field->kind);
            }
            // Two pairs that each start with a string make nlohmann build an object here, not an
            // array.
            json c{{"type", component->GetType().name}, {"id", m_ids.at(component->Handle())}};
            if (!fields.empty()) {
                c["fields"] = std::move(fields);
            }
            components.push_back(std::move(c));
        }
        entry["components"] = std::move(components);
        if (!object.children().empty()) {
            json children = json::array();
            for (const auto& child : object.children()) {
                children.push_back(WriteObject(*child));
            }
            entry["children"] = std::move(children);
        }
        return entry;
    }

    const SceneFileOptions& m_options;
    // Handle to file id, complete before WriteObject starts, which is why at() finds each entry.
    std::unordered_map<ObjectHandle, size_t> m_ids;
};

} // namespace

// On failure `roots` is left as it was. A new Reader per call keeps the ids of one file apart from
// those of another.
Status ReadSceneFile(std::string_view text, std::string_view fileName,
                     std::vector<std::unique_ptr<GameObject>>& roots,
                     const SceneFileOptions& options) {
    return Reader(fileName, options).Read(text, roots);
}

// Without an assetName callback, references that leave the given trees are written as null.
std::string WriteSceneFile(const std::vector<const GameObject*>& roots,
                           const SceneFileOptions& options) {
    return Writer(options).Write(roots);
}

} // namespace engine
