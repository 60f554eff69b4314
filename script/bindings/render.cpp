// The world's render data for scripts: renderers with their sorting and materials, meshes and
// mesh filters, sprites, particle systems, trails, lights and property blocks. Colours travel as
// Color, vectors as Vector2/3/4.

#include <memory>
#include <optional>

#include "engine/render/light.h"
#include "engine/render/material_property_block.h"
#include "engine/render/mesh.h"
#include "engine/render/particle_system.h"
#include "engine/render/renderer.h"
#include "engine/render/sorting_layer.h"
#include "engine/render/trail_renderer.h"
#include "script/bindings/engine_bindings.h"
#include "script/value_types.h"

namespace script {
namespace {

using namespace engine;

// Copies the channels in r, g, b, a order with no scaling or clamping; FromScript is the exact
// reverse. Colours in this file pass through this pair, so a change to one needs the matching
// change in the other.
script::Color ToScript(const glm::vec4& c) {
    return {c.r, c.g, c.b, c.a};
}
glm::vec4 FromScript(const script::Color& c) {
    return {c.r, c.g, c.b, c.a};
}

// A colour field of a component, as a Color property.
template <class T>
void ColorProperty(ClassBuilder<T>& builder, std::string_view name, glm::vec4 T::*field) {
    // The member pointer is captured by value because the lambdas outlive this call. The getter
    // returns a converted copy, so changing a channel of the Color a script has read doesn't reach
    // the component; the script has to assign the whole colour back.
    builder.Property(
        name, [field](T& self) { return ToScript(self.*field); },
        [field](T& self, script::Color c) { self.*field = FromScript(c); });
}

// One part of a combine, as scripts build it: a submesh of a mesh, optionally placed by the
// local-to-world matrix of a transform.
struct ScriptCombineInstance {
    // May be null, both here and in the part that CombineMeshes builds from it.
    Ref<Mesh> mesh;
    int subMeshIndex = 0;
    // Optional: when empty, the part keeps the default transform of the engine's CombineInstance.
    Ref<Transform> transform;
};

// Registers Renderer first, then the types that name it as their base. MeshFilter sits among them
// but derives from Component, as it has no Renderer members.
void BindRenderers(Bindings& b) {
    // The sorting layer can be set by id, which writes the field directly, or by name, which goes
    // through SetSortingLayerName. The shared and plain material properties reach different engine
    // calls, so they are not interchangeable.
    b.Class<Renderer>("Renderer")
        .Base<Behaviour>()
        .Field("sortingLayerID", &Renderer::sortingLayerID)
        .Property("sortingLayerName", &Renderer::sortingLayerName,
                  [](Renderer& r, std::string name) { r.SetSortingLayerName(name); })
        .Field("sortingOrder", &Renderer::sortingOrder)
        .Property("sharedMaterial", &Renderer::sharedMaterial,
                  [](Renderer& r, Material* m) { r.SetSharedMaterial(m); })
        .Property(
            "sharedMaterials",
            [](Renderer& r) {
                // The renderer holds Ref handles while scripts are given plain pointers, so the
                // list is unwrapped one by one. Nothing is filtered out: entry i of the result is
                // slot i of the renderer, and the lengths match.
                std::vector<Material*> out;
                for (const Ref<Material>& m : r.sharedMaterials()) {
                    out.push_back(m.Get());
                }
                return out;
            },
            [](Renderer& r, std::vector<Material*> materials) {
                // Builds the engine's list of handles from the script's pointers and replaces the
                // whole set. To change one slot, a script reads the list, alters the entry and
                // assigns the list back.
                r.SetSharedMaterials({materials.begin(), materials.end()});
            })
        .Property(
            "material", [](Renderer& r) { return r.material(); },
            [](Renderer& r, Material* m) { r.SetMaterial(m); })
        .Property(
            "materials", [](Renderer& r) { return r.materials(); },
            [](Renderer& r, std::vector<Material*> materials) { r.SetMaterials(materials); })
        .Method("SetPropertyBlock",
                [](Renderer& r, MaterialPropertyBlock& block) { r.SetPropertyBlock(block); },
                {"block"})
        .Method("GetPropertyBlock",
                [](Renderer& r, MaterialPropertyBlock& block) { r.GetPropertyBlock(block); },
                {"block"})
        .Method("HasPropertyBlock", &Renderer::HasPropertyBlock);

    // Here sharedMesh is bound as a bare field, while mesh goes through the engine's getter and
    // SetMesh. Any work those accessors do is skipped when a script uses sharedMesh.
    b.Class<MeshFilter>("MeshFilter")
        .Base<Component>()
        .Field("sharedMesh", &MeshFilter::sharedMesh)
        .Property(
            "mesh", [](MeshFilter& f) { return f.mesh(); },
            [](MeshFilter& f, Mesh* m) { f.SetMesh(m); });
    // Adds no members of its own; registering it gives scripts the type, with what it inherits
    // from Renderer.
    b.Class<MeshRenderer>("MeshRenderer").Base<Renderer>();
    // BakeMesh returns nothing: the script supplies the Mesh and keeps its own reference to it for
    // the result.
    b.Class<SkinnedMeshRenderer>("SkinnedMeshRenderer")
        .Base<Renderer>()
        .Field("sharedMesh", &SkinnedMeshRenderer::sharedMesh)
        .Field("bones", &SkinnedMeshRenderer::bones)
        .Field("rootBone", &SkinnedMeshRenderer::rootBone)
        .Method("BakeMesh", [](SkinnedMeshRenderer& r, Mesh& mesh) { r.BakeMesh(mesh); }, {"mesh"});
    // The builder is kept in a variable because ColorProperty takes it by reference and can't be
    // written as a link in the member chain.
    auto sprite = b.Class<SpriteRenderer>("SpriteRenderer");
    sprite.Base<Renderer>()
        .Field("sprite", &SpriteRenderer::sprite)
        .Field("flipX", &SpriteRenderer::flipX)
        .Field("flipY", &SpriteRenderer::flipY);
    ColorProperty(sprite, "color", &SpriteRenderer::color);

    // The widths, time and flags are plain fields that scripts can write, while positionCount has
    // a getter alone. Recorded points are read one at a time with GetPosition.
    auto trail = b.Class<TrailRenderer>("TrailRenderer");
    trail.Base<Renderer>()
        .Field("time", &TrailRenderer::time)
        .Field("startWidth", &TrailRenderer::startWidth)
        .Field("endWidth", &TrailRenderer::endWidth)
        .Field("minVertexDistance", &TrailRenderer::minVertexDistance)
        .Field("emitting", &TrailRenderer::emitting)
        .Field("autodestruct", &TrailRenderer::autodestruct)
        .Property("positionCount", &TrailRenderer::positionCount)
        .Method("GetPosition", &TrailRenderer::GetPosition, {"index"})
        .Method("Clear", &TrailRenderer::Clear);
    // Start and end colours are separate properties, each bound to its own field.
    ColorProperty(trail, "startColor", &TrailRenderer::startColor);
    ColorProperty(trail, "endColor", &TrailRenderer::endColor);
}

void BindParticles(Bindings& b) {
    // The three enums come before ParticleSystem, whose fields and methods use them.
    b.Enum<ParticleShape>("ParticleShape", {{"Point", ParticleShape::Point},
                                            {"Sphere", ParticleShape::Sphere},
                                            {"Circle", ParticleShape::Circle},
                                            {"Cone", ParticleShape::Cone},
                                            {"Box", ParticleShape::Box}});
    b.Enum<ParticleSimulationSpace>(
        "ParticleSimulationSpace",
        {{"Local", ParticleSimulationSpace::Local}, {"World", ParticleSimulationSpace::World}});
    b.Enum<ParticleStopBehavior>(
        "ParticleStopBehavior",
        {{"StopEmittingAndClear", ParticleStopBehavior::StopEmittingAndClear},
         {"StopEmitting", ParticleStopBehavior::StopEmitting}});
    // The settings are bound as bare fields, so assigning one stores the value without calling a
    // setter. The playback state, from isPlaying to time, has getters only; scripts change it
    // through Play, Pause, Stop, Clear, Simulate and Emit.
    auto ps = b.Class<ParticleSystem>("ParticleSystem");
    ps.Base<Behaviour>()
        .Field("duration", &ParticleSystem::duration)
        .Field("loop", &ParticleSystem::loop)
        .Field("playOnAwake", &ParticleSystem::playOnAwake)
        .Field("startDelay", &ParticleSystem::startDelay)
        .Field("startLifetime", &ParticleSystem::startLifetime)
        .Field("startSpeed", &ParticleSystem::startSpeed)
        .Field("startSize", &ParticleSystem::startSize)
        .Field("startRotation", &ParticleSystem::startRotation)
        .Field("gravityModifier", &ParticleSystem::gravityModifier)
        .Field("simulationSpace", &ParticleSystem::simulationSpace)
        .Field("simulationSpeed", &ParticleSystem::simulationSpeed)
        .Field("useUnscaledTime", &ParticleSystem::useUnscaledTime)
        .Field("maxParticles", &ParticleSystem::maxParticles)
        .Field("randomSeed", &ParticleSystem::randomSeed)
        .Field("emissionEnabled", &ParticleSystem::emissionEnabled)
        .Field("rateOverTime", &ParticleSystem::rateOverTime)
        .Field("shape", &ParticleSystem::shape)
        .Field("radius", &ParticleSystem::radius)
        .Field("angle", &ParticleSystem::angle)
        .Field("colorOverLifetime", &ParticleSystem::colorOverLifetime)
        .Field("sizeOverLifetime", &ParticleSystem::sizeOverLifetime)
        .Field("endSize", &ParticleSystem::endSize)
        .Property("isPlaying", &ParticleSystem::isPlaying)
        .Property("isPaused", &ParticleSystem::isPaused)
        .Property("isStopped", &ParticleSystem::isStopped)
        .Property("isEmitting", &ParticleSystem::isEmitting)
        .Property("particleCount", &ParticleSystem::particleCount)
        .Property("time", &ParticleSystem::time)
        .Method("Play",
                [](ParticleSystem& p, std::optional<bool> withChildren) {
                    // Left out, withChildren is true for all the playback calls here, so a script
                    // that means this one system alone has to pass false.
                    p.Play(withChildren.value_or(true));
                },
                {"withChildren"})
        .Method("Pause",
                [](ParticleSystem& p, std::optional<bool> withChildren) {
                    p.Pause(withChildren.value_or(true));
                },
                {"withChildren"})
        .Method("Stop",
                [](ParticleSystem& p, std::optional<bool> withChildren,
                   std::optional<ParticleStopBehavior> behavior) {
                    // The default behaviour is StopEmitting, although StopEmittingAndClear is
                    // listed first in the enum. A plain Stop therefore doesn't ask for live
                    // particles to be cleared; a script passes StopEmittingAndClear for that, or
                    // calls Clear.
                    p.Stop(withChildren.value_or(true),
                           behavior.value_or(ParticleStopBehavior::StopEmitting));
                },
                {"withChildren", "behavior"})
        .Method("Clear",
                [](ParticleSystem& p, std::optional<bool> withChildren) {
                    p.Clear(withChildren.value_or(true));
                },
                {"withChildren"})
        .Method("Simulate",
                [](ParticleSystem& p, float t, std::optional<bool> withChildren,
                   std::optional<bool> restart) {
                    // Both flags default to true, so each plain call asks for a restart. A script
                    // that advances the system in several small steps passes false for restart on
                    // the later ones.
                    p.Simulate(t, withChildren.value_or(true), restart.value_or(true));
                },
                {"seconds", "withChildren", "restart"})
        .Method("Emit", &ParticleSystem::Emit, {"count"})
        .Method("AddBurst",
                [](ParticleSystem& p, float time, int count, std::optional<int> cycles,
                   std::optional<float> interval) {
                    // Appends to the list without sorting or merging, so two identical calls leave
                    // two bursts. AddBurst(0.5, 30) stores time 0.5, count 30, one cycle and an
                    // interval of 0.01. The braces fill the burst by position, so this order has
                    // to follow the order of its members.
                    p.bursts.push_back({time, count, cycles.value_or(1), interval.value_or(0.01f)});
                },
                {"time", "count", "cycles", "interval"})
        .Method("ClearBursts", [](ParticleSystem& p) { p.bursts.clear(); });
    // Added once the chain above is complete, through the same named builder.
    ColorProperty(ps, "startColor", &ParticleSystem::startColor);
    ColorProperty(ps, "endColor", &ParticleSystem::endColor);
    // Its base is Renderer, which BindRenderers registers, so that function has to run before this
    // one.
    b.Class<ParticleSystemRenderer>("ParticleSystemRenderer").Base<Renderer>();
}

void BindMeshes(Bindings& b) {
    // The list properties work on whole lists: the getter lambdas return by value and the setters
    // replace everything. Changing an element of a list read from a mesh leaves the mesh as it was
    // until the list is assigned back. Setters take their list by value and move it on, which
    // saves a second copy.
    b.Class<Mesh>("Mesh")
        .Base<Object>()
        .Constructor(
            [](std::optional<std::string> name) {
                // As with GameObject, only a missing name is replaced by the default; an empty one
                // is kept.
                Mesh* mesh = Mesh::Create(name.value_or("Mesh"));
                // A null from Create is reported as a script error, so a script never receives an
                // empty Mesh from the constructor.
                if (mesh == nullptr) {
                    throw ScriptError("Failed to create a Mesh: no asset system is running.");
                }
                return mesh;
            },
            {"name"})
        .Property("vertexCount", &Mesh::vertexCount)
        .Property("subMeshCount", &Mesh::subMeshCount,
                  [](Mesh& m, int count) { m.SetSubMeshCount(count); })
        .Property(
            "vertices", [](Mesh& m) { return m.vertices(); },
            [](Mesh& m, std::vector<glm::vec3> v) { m.SetVertices(std::move(v)); })
        .Property(
            "normals", [](Mesh& m) { return m.normals(); },
            [](Mesh& m, std::vector<glm::vec3> v) { m.SetNormals(std::move(v)); })
        .Property(
            "uv", [](Mesh& m) { return m.uv(); },
            [](Mesh& m, std::vector<glm::vec2> v) { m.SetUV(std::move(v)); })
        .Property(
            "colors",
            [](Mesh& m) {
                // Colours need converting element by element, unlike the vector lists, which pass
                // straight through. Order and length are kept, so entry i still belongs to the
                // same vertex.
                std::vector<script::Color> out;
                for (const glm::vec4& c : m.colors()) {
                    out.push_back(ToScript(c));
                }
                return out;
            },
            [](Mesh& m, std::vector<script::Color> colors) {
                // The reverse of the getter: the converted list is built first and then moved into
                // the mesh. An empty list from the script gives SetColors an empty list.
                std::vector<glm::vec4> in;
                for (const script::Color& c : colors) {
                    in.push_back(FromScript(c));
                }
                m.SetColors(std::move(in));
            })
        .Property(
            "triangles", [](Mesh& m) { return m.triangles(); },
            [](Mesh& m, std::vector<int> t) { m.SetAllTriangles(std::move(t)); })
        .Method("GetTriangles", [](Mesh& m, int submesh) { return m.GetTriangles(submesh); },
                {"submesh"})
        .Method("SetTriangles",
                [](Mesh& m, std::vector<int> triangles, std::optional<int> submesh) {
                    // A missing submesh means 0. This call addresses one submesh, whereas
                    // assigning the triangles property goes through SetAllTriangles.
                    m.SetTriangles(std::move(triangles), submesh.value_or(0));
                },
                {"triangles", "submesh"})
        .Method("Clear", &Mesh::Clear)
        .Method("RecalculateBounds", &Mesh::RecalculateBounds)
        .Method("CombineMeshes",
                [](Mesh& m, std::vector<std::shared_ptr<ScriptCombineInstance>> parts,
                   std::optional<bool> mergeSubMeshes, std::optional<bool> useMatrices) {
                    // Translates the script's parts into the engine's CombineInstance list, which
                    // lives only for this call. The script's objects are read but not changed, so
                    // they can be reused for another combine.
                    std::vector<CombineInstance> combine;
                    for (const auto& part : parts) {
                        CombineInstance c;
                        // A null entry is not skipped: it becomes a part with a null mesh and
                        // submesh 0, so the engine's list keeps the length and order of the
                        // script's.
                        c.mesh = part ? part->mesh.Get() : nullptr;
                        c.subMeshIndex = part ? part->subMeshIndex : 0;
                        // The matrix is read here, not when the part was constructed, so a
                        // transform moved in between contributes its latest placement. A part
                        // without a transform keeps the default one.
                        if (part && part->transform) {
                            c.transform = part->transform->localToWorldMatrix();
                        }
                        combine.push_back(c);
                    }
                    // Both flags default to true: the parts are merged into one submesh and their
                    // matrices are applied unless the script says otherwise.
                    m.CombineMeshes(combine, mergeSubMeshes.value_or(true),
                                    useMatrices.value_or(true));
                },
                {"parts", "mergeSubMeshes", "useMatrices"});
    // Scripts know this type as CombineInstance, but it is the local struct and not the engine's
    // type of that name. Its constructor gives a shared_ptr, the same form in which CombineMeshes
    // takes its parts.
    b.Class<ScriptCombineInstance>("CombineInstance")
        .Constructor(
            [](Mesh* mesh, std::optional<int> subMeshIndex, std::optional<Transform*> transform) {
                auto part = std::make_shared<ScriptCombineInstance>();
                part->mesh = mesh;
                // Index 0 is the default, so a mesh with a single submesh needs no index.
                part->subMeshIndex = subMeshIndex.value_or(0);
                // Leaving the transform out and passing null both store an empty reference, which
                // CombineMeshes treats as no placement.
                part->transform = transform.value_or(nullptr);
                return part;
            },
            {"mesh", "subMeshIndex", "transform"})
        .Field("mesh", &ScriptCombineInstance::mesh)
        .Field("subMeshIndex", &ScriptCombineInstance::subMeshIndex)
        .Field("transform", &ScriptCombineInstance::transform);
}

void BindMaterialsAndLights(Bindings& b) {
    // Blocks are created as shared_ptr, unlike Mesh, whose constructor returns a plain pointer
    // from Mesh::Create. Values are stored and read by property name. A script fills a block and
    // hands it to Renderer.SetPropertyBlock; GetPropertyBlock likewise takes a block the script
    // already has instead of returning a new one.
    b.Class<MaterialPropertyBlock>("MaterialPropertyBlock")
        .Constructor([] { return std::make_shared<MaterialPropertyBlock>(); })
        .Method("SetFloat",
                [](MaterialPropertyBlock& p, std::string name, float value) {
                    p.SetFloat(name, value);
                },
                {"name", "value"})
        .Method(
            "SetInt",
            [](MaterialPropertyBlock& p, std::string name, int value) { p.SetInt(name, value); },
            {"name", "value"})
        .Method("SetColor",
                [](MaterialPropertyBlock& p, std::string name, script::Color value) {
                    // Colours are converted on the way in and GetColor converts them back, while
                    // SetVector and GetVector pass a glm::vec4 as it is.
                    p.SetColor(name, FromScript(value));
                },
                {"name", "value"})
        .Method("SetVector",
                [](MaterialPropertyBlock& p, std::string name, glm::vec4 value) {
                    p.SetVector(name, value);
                },
                {"name", "value"})
        .Method("SetTexture",
                [](MaterialPropertyBlock& p, std::string name, Texture2D* texture) {
                    // A null texture is passed on to the block without a check here.
                    p.SetTexture(name, texture);
                },
                {"name", "texture"})
        .Method("GetFloat",
                [](MaterialPropertyBlock& p, std::string name) { return p.GetFloat(name); },
                {"name"})
        .Method("GetInt", [](MaterialPropertyBlock& p, std::string name) { return p.GetInt(name); },
                {"name"})
        .Method(
            "GetColor",
            [](MaterialPropertyBlock& p, std::string name) { return ToScript(p.GetColor(name)); },
            {"name"})
        .Method("GetVector",
                [](MaterialPropertyBlock& p, std::string name) { return p.GetVector(name); },
                {"name"})
        .Method("GetTexture",
                [](MaterialPropertyBlock& p, std::string name) { return p.GetTexture(name); },
                {"name"})
        .Method("HasProperty",
                [](MaterialPropertyBlock& p, std::string name) { return p.HasProperty(name); },
                {"name"})
        .Method("Clear", &MaterialPropertyBlock::Clear)
        .Property("isEmpty", &MaterialPropertyBlock::isEmpty);

    // Shaders are known by name: Find gives the name, which Material.shader takes.
    b.StaticClass("Shader").StaticMethod("Find", [](std::string name) { return name; }, {"name"});

    // Converts between layer names and integer ids. The value that GetLayerValueFromID gives is a
    // separate number from the id, so don't use one in place of the other.
    b.StaticClass("SortingLayer")
        .StaticMethod("NameToID", [](std::string name) { return SortingLayer::NameToID(name); },
                      {"name"})
        .StaticMethod("IDToName", [](int id) { return SortingLayer::IDToName(id); }, {"id"})
        .StaticMethod("GetLayerValueFromID",
                      [](int id) { return SortingLayer::GetLayerValueFromID(id); }, {"id"})
        .StaticMethod("IsValid", [](int id) { return SortingLayer::IsValid(id); }, {"id"});

    // Registered ahead of Light, whose type field uses it.
    b.Enum<LightType>("LightType", {{"Spot", LightType::Spot},
                                    {"Directional", LightType::Directional},
                                    {"Point", LightType::Point}});
    // Kept in a variable so that ColorProperty can add the colour after the chain, as for sprites
    // and trails.
    auto light = b.Class<Light>("Light");
    light.Base<Behaviour>()
        .Field("type", &Light::type)
        .Field("intensity", &Light::intensity)
        .Field("range", &Light::range)
        .Field("spotAngle", &Light::spotAngle);
    ColorProperty(light, "color", &Light::color);
}

} // namespace

// BindRenderers goes first because ParticleSystemRenderer, in BindParticles, names Renderer as its
// base. The bases Object, Component and Behaviour come from BindEngineCore, which BindEngine calls
// before this function.
void BindEngineRender(Bindings& bindings) {
    BindRenderers(bindings);
    BindParticles(bindings);
    BindMeshes(bindings);
    BindMaterialsAndLights(bindings);
}

} // namespace script
