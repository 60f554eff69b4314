/*
 * Turns enabled components into batches of world-space triangles for a camera, and keeps
 * per-object copies of materials and meshes. OnEnable and OnDisable maintain one process-wide
 * list, which ActiveRenderers hands out as a snapshot; CollectBatches then appends to the caller's
 * vector. Mesh and skinned renderers compute world positions first and share MeshBatches, while a
 * sprite builds its quad directly. Ownership is kept as handles beside the references: an asset
 * whose handle is not recorded as the component's own is copied when a per-object accessor is
 * called. Drawing and bounds read the shared references, so they cause no copies.
 */
#include "engine/render/renderer.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/render/sorting_layer.h"
#include "engine/render/texture.h"

namespace engine {

// The constructor is protected, so the type is registered without a factory. Materials go through
// getter and setter because the slot list is private.
VANTROK_REGISTER_TYPE(Renderer) {
    type.NoFactory()
        .Field("sortingLayerID", &Renderer::sortingLayerID)
        .Property("sortingLayerName", &Renderer::sortingLayerName, &Renderer::SetSortingLayerName)
        .Field("sortingOrder", &Renderer::sortingOrder)
        .Property("sharedMaterials", &Renderer::sharedMaterials, &Renderer::SetSharedMaterials);
}

VANTROK_REGISTER_TYPE(MeshFilter) {
    type.Field("sharedMesh", &MeshFilter::sharedMesh);
}

VANTROK_REGISTER_TYPE(MeshRenderer) {}

VANTROK_REGISTER_TYPE(SkinnedMeshRenderer) {
    type.Field("sharedMesh", &SkinnedMeshRenderer::sharedMesh)
        .Field("bones", &SkinnedMeshRenderer::bones)
        .Field("rootBone", &SkinnedMeshRenderer::rootBone);
}

VANTROK_REGISTER_TYPE(SpriteRenderer) {
    type.Field("sprite", &SpriteRenderer::sprite)
        .Field("color", &SpriteRenderer::color, FieldKind::Color)
        .Field("flipX", &SpriteRenderer::flipX)
        .Field("flipY", &SpriteRenderer::flipY);
}

namespace {
// Append order is the order ActiveRenderers reports. An entry's renderer may be gone, so readers
// test it before use.
std::vector<Ref<Renderer>>& Enabled() {
    static std::vector<Ref<Renderer>> renderers;
    return renderers;
}
} // namespace

// --- Renderer ---

std::string Renderer::sortingLayerName() const {
    return SortingLayer::IDToName(sortingLayerID);
}

void Renderer::SetSortingLayerName(const std::string& name) {
    for (const SortingLayer::Layer& layer : SortingLayer::layers()) {
        if (layer.name == name) {
            sortingLayerID = layer.id;
            return;
        }
    }
}

void Renderer::SetSharedMaterials(std::vector<Ref<Material>> materials) {
    m_materials = std::move(materials);
}

Material* Renderer::sharedMaterial() const {
    return m_materials.empty() ? nullptr : m_materials.front().Get();
}

// Does not record ownership: a later materials() call replaces the material with a copy unless its
// handle is already in m_own.
void Renderer::SetSharedMaterial(Material* material) {
    if (m_materials.empty()) {
        m_materials.emplace_back(material);
    } else {
        m_materials.front() = material;
    }
}

bool Renderer::OwnsMaterial(const Material* material) const {
    return material != nullptr &&
           std::find(m_own.begin(), m_own.end(), material->Handle()) != m_own.end();
}

Material* Renderer::material() {
    std::vector<Material*> all = materials();
    return all.empty() ? nullptr : all.front();
}

std::vector<Material*> Renderer::materials() {
    // Forget destroyed copies first, so that the list does not keep growing as materials are
    // replaced.
    std::erase_if(m_own, [](ObjectHandle handle) { return ResolveObject(handle) == nullptr; });
    std::vector<Material*> out;
    for (Ref<Material>& slot : m_materials) {
        Material* shared = slot.Get();
        // Each slot is judged by itself: if slots 0 and 1 both hold shared material A, they get
        // two separate copies, since A never enters m_own here. A second call finds both copies
        // recorded and makes none.
        if (shared != nullptr && !OwnsMaterial(shared)) {
            if (Material* copy = Material::Instantiate(*shared)) {
                slot = copy;
                m_own.push_back(copy->Handle());
                shared = copy;
            }
        }
        // An empty slot yields null and a failed copy the shared material, so out[i] always
        // matches slot i.
        out.push_back(shared);
    }
    return out;
}

void Renderer::SetMaterial(Material* material) {
    SetSharedMaterial(material);
    if (material != nullptr && !OwnsMaterial(material)) {
        m_own.push_back(material->Handle());
    }
}

// The slot count becomes the list's length, with nulls kept as empty slots. A material given twice
// is recorded once, because the first push makes the second ownership test succeed.
void Renderer::SetMaterials(const std::vector<Material*>& materials) {
    m_materials.assign(materials.begin(), materials.end());
    for (Material* material : materials) {
        if (material != nullptr && !OwnsMaterial(material)) {
            m_own.push_back(material->Handle());
        }
    }
}

void Renderer::SetPropertyBlock(const MaterialPropertyBlock& block) {
    m_block = block;
}

void Renderer::GetPropertyBlock(MaterialPropertyBlock& block) const {
    block = m_block;
}

Bounds Renderer::bounds() const {
    return {transform()->position(), glm::vec3(0)};
}

void Renderer::CollectBatches(const Camera&, std::vector<RenderBatch>&) const {}

// The result is a new vector, so renderers may be enabled or disabled while a caller walks it. The
// pointers keep nothing alive.
std::vector<Renderer*> Renderer::ActiveRenderers() {
    std::vector<Renderer*> out;
    for (const Ref<Renderer>& r : Enabled()) {
        if (r) {
            out.push_back(r.Get());
        }
    }
    return out;
}

void Renderer::OnEnable() {
    Enabled().push_back(this);
}

void Renderer::OnDisable() {
    // Also sweeps out entries whose renderer is gone; ActiveRenderers skips those but leaves them
    // in the list.
    std::erase_if(Enabled(), [this](const Ref<Renderer>& r) { return !r || r.Get() == this; });
}

// --- MeshFilter ---

Mesh* MeshFilter::mesh() {
    Mesh* shared = sharedMesh.Get();
    // Assigning a different mesh to sharedMesh makes the handles differ, so the next call copies
    // that one.
    if (shared == nullptr || shared->Handle() == m_own) {
        return shared;
    }
    Mesh* copy = Mesh::Instantiate(*shared);
    if (copy == nullptr) {
        // m_own stays as it was, so the next call tries to copy again.
        return shared;
    }
    SetMesh(copy);
    return copy;
}

void MeshFilter::SetMesh(Mesh* mesh) {
    sharedMesh = mesh;
    m_own = mesh != nullptr ? mesh->Handle() : ObjectHandle{};
}

// --- Mesh drawing shared by the mesh renderers ---

namespace {

// One batch per submesh that has a slot, vertices already in world space.
void MeshBatches(const Mesh& mesh, const std::vector<glm::vec3>& world,
                 const std::vector<Ref<Material>>& slots, std::vector<RenderBatch>& out) {
    // Preconditions: world has one entry per mesh vertex, uv and colors are either empty or
    // equally long, and triangle indices lie below n.
    const size_t n = mesh.vertices().size();
    const auto& uv = mesh.uv();
    const auto& colors = mesh.colors();
    for (int submesh = 0; submesh < mesh.subMeshCount() && size_t(submesh) < slots.size();
         ++submesh) {
        const std::vector<int>& triangles = mesh.GetTriangles(submesh);
        if (triangles.empty()) {
            continue;
        }
        RenderBatch batch;
        batch.material = slots[size_t(submesh)].Get();
        // Empty submeshes add no batch, so a batch's place in out does not tell its slot; this
        // index does.
        batch.submesh = submesh;
        // Only the vertices the submesh uses, renumbered.
        std::vector<int> remap(n, -1);
        batch.indices.reserve(triangles.size());
        for (int index : triangles) {
            // Triangles {5, 7, 9, 5, 9, 11} give vertices 5, 7, 9, 11 and indices {0, 1, 2, 0, 2,
            // 3}: a vertex is numbered at first use and shared corners stay shared. remap never
            // changes size here, so the reference stays valid.
            int& mapped = remap[size_t(index)];
            if (mapped < 0) {
                mapped = int(batch.vertices.size());
                WorldVertex v;
                v.position = world[size_t(index)];
                v.uv = uv.empty() ? glm::vec2(0) : uv[size_t(index)];
                v.color = colors.empty() ? glm::vec4(1) : colors[size_t(index)];
                batch.vertices.push_back(v);
            }
            batch.indices.push_back(mapped);
        }
        out.push_back(std::move(batch));
    }
}

std::vector<glm::vec3> ToWorld(const Mesh& mesh, const glm::mat4& localToWorld) {
    std::vector<glm::vec3> world;
    world.reserve(mesh.vertices().size());
    for (const glm::vec3& v : mesh.vertices()) {
        world.push_back(glm::vec3(localToWorld * glm::vec4(v, 1)));
    }
    return world;
}

Bounds WorldBoundsOf(const std::vector<glm::vec3>& points, glm::vec3 fallback) {
    if (points.empty()) {
        return {fallback, glm::vec3(0)};
    }
    // Starting from a real point keeps the origin out of the box: x values 5 and 9 span 5 to 9,
    // not 0 to 9.
    glm::vec3 lo = points.front(), hi = points.front();
    for (const glm::vec3& p : points) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    return Bounds::MinMax(lo, hi);
}

} // namespace

// --- MeshRenderer ---

Bounds MeshRenderer::bounds() const {
    auto* filter = GetComponent<MeshFilter>();
    const Mesh* mesh = filter != nullptr ? filter->sharedMesh.Get() : nullptr;
    if (mesh == nullptr) {
        return Renderer::bounds();
    }
    return mesh->bounds().Transformed(transform()->localToWorldMatrix());
}

void MeshRenderer::CollectBatches(const Camera&, std::vector<RenderBatch>& out) const {
    auto* filter = GetComponent<MeshFilter>();
    const Mesh* mesh = filter != nullptr ? filter->sharedMesh.Get() : nullptr;
    if (mesh == nullptr) {
        return;
    }
    MeshBatches(*mesh, ToWorld(*mesh, transform()->localToWorldMatrix()), sharedMaterials(), out);
}

// --- SkinnedMeshRenderer ---

std::vector<glm::vec3> SkinnedMeshRenderer::SkinnedVertices() const {
    const Mesh* mesh = sharedMesh.Get();
    if (mesh == nullptr) {
        return {};
    }
    const glm::mat4 rigid = transform()->localToWorldMatrix();
    const auto& weights = mesh->boneWeights();
    // From here on the renderer's own transform is just the fallback for vertices that no usable
    // bone moves.
    if (weights.empty()) {
        return ToWorld(*mesh, rigid);
    }
    // One matrix a bone; a bone that is missing or has no bind pose moves nothing.
    const auto& bindposes = mesh->bindposes();
    std::vector<glm::mat4> matrices(bones.size());
    std::vector<bool> valid(bones.size(), false);
    for (size_t i = 0; i < bones.size(); ++i) {
        if (const Transform* bone = bones[i].Get(); bone != nullptr && i < bindposes.size()) {
            // Applied right to left: the bind pose takes a vertex from mesh space to the bone's
            // space, then the bone's current matrix takes it to the world.
            matrices[i] = bone->localToWorldMatrix() * bindposes[i];
            valid[i] = true;
        }
    }
    std::vector<glm::vec3> world;
    world.reserve(mesh->vertices().size());
    for (size_t v = 0; v < mesh->vertices().size(); ++v) {
        const glm::vec4 p(mesh->vertices()[v], 1);
        const BoneWeight& w = weights[v];
        const int index[4] = {w.boneIndex0, w.boneIndex1, w.boneIndex2, w.boneIndex3};
        const float weight[4] = {w.weight0, w.weight1, w.weight2, w.weight3};
        glm::vec3 sum(0);
        float total = 0;
        for (int k = 0; k < 4; ++k) {
            if (weight[k] != 0 && index[k] >= 0 && size_t(index[k]) < valid.size() &&
                valid[size_t(index[k])]) {
                sum += weight[k] * glm::vec3(matrices[size_t(index[k])] * p);
                total += weight[k];
            }
        }
        // Dividing by the weight actually used makes up for skipped bones. With 0.6 on a valid
        // bone and 0.4 on a missing one, sum is 0.6 of the valid bone's position and total is 0.6,
        // so the vertex lands on that position instead of being pulled toward the world origin. A
        // zero total takes the rigid path and is never divided by.
        world.push_back(total > 0 ? sum / total : glm::vec3(rigid * p));
    }
    return world;
}

// Takes the world-space pose back through the inverse of the renderer's transform, so that drawing
// the result under the same transform shows the pose. Without a source mesh the target is emptied.
void SkinnedMeshRenderer::BakeMesh(Mesh& mesh) const {
    const Mesh* source = sharedMesh.Get();
    if (source == nullptr) {
        mesh.Clear();
        return;
    }
    std::vector<glm::vec3> world = SkinnedVertices();
    const glm::mat4 toLocal = transform()->worldToLocalMatrix();
    for (glm::vec3& p : world) {
        p = glm::vec3(toLocal * glm::vec4(p, 1));
    }
    // The target may be the source itself, which needs no copy. The pose was computed above,
    // before anything is overwritten.
    if (&mesh != source) {
        mesh.CopyFrom(*source);
    }
    mesh.SetVertices(std::move(world));
    // The pose is now in the vertices; weights left in place would let a skinned renderer apply
    // the bones a second time.
    mesh.SetBoneWeights({});
    mesh.SetBindposes({});
}

// Measures the current pose, so each call costs a full skinning pass. Without vertices it is a
// zero box at the renderer's position.
Bounds SkinnedMeshRenderer::bounds() const {
    return WorldBoundsOf(SkinnedVertices(), transform()->position());
}

void SkinnedMeshRenderer::CollectBatches(const Camera&, std::vector<RenderBatch>& out) const {
    if (const Mesh* mesh = sharedMesh.Get()) {
        MeshBatches(*mesh, SkinnedVertices(), sharedMaterials(), out);
    }
}

// --- SpriteRenderer ---

glm::vec2 SpriteRenderer::size() const {
    const SpriteAsset* asset = sprite.Get();
    std::shared_ptr<Sprite> s = asset != nullptr ? asset->sprite() : nullptr;
    // Guards the division below. With a valid scale, 64 by 32 pixels at 16 pixels per unit give 4
    // by 2 units.
    if (!s || s->pixelsPerUnit <= 0) {
        return glm::vec2(0);
    }
    return s->Size() / s->pixelsPerUnit;
}

Bounds SpriteRenderer::bounds() const {
    const SpriteAsset* asset = sprite.Get();
    std::shared_ptr<Sprite> s = asset != nullptr ? asset->sprite() : nullptr;
    if (!s) {
        return Renderer::bounds();
    }
    glm::vec2 extent = size();
    // The pivot is a fraction of the size and lands on the local origin: (0.5, 0.5) on a 4 by 2
    // quad gives corners (-2, -1) and (2, 1).
    glm::vec2 lo = -s->pivot * extent;
    return Bounds::MinMax(glm::vec3(lo, 0), glm::vec3(lo + extent, 0))
        .Transformed(transform()->localToWorldMatrix());
}

void SpriteRenderer::CollectBatches(const Camera&, std::vector<RenderBatch>& out) const {
    const SpriteAsset* asset = sprite.Get();
    std::shared_ptr<Sprite> s = asset != nullptr ? asset->sprite() : nullptr;
    if (!s || !s->texture || s->pixelsPerUnit <= 0) {
        return;
    }
    const glm::vec2 extent = size();
    const glm::vec2 lo = -s->pivot * extent;
    const float tw = float(s->texture->Width()), th = float(s->texture->Height());
    // The rectangle is in texture pixels: x 32 and width 32 in a texture 128 wide give u from 0.25
    // to 0.5.
    glm::vec2 uv0(s->rect.x / tw, s->rect.y / th);
    glm::vec2 uv1((s->rect.x + s->rect.width) / tw, (s->rect.y + s->rect.height) / th);
    // Flipping exchanges texture coordinates, not corners, so the quad, its pivot and its winding
    // stay put, and bounds() need not know about it.
    if (flipX) {
        std::swap(uv0.x, uv1.x);
    }
    if (flipY) {
        std::swap(uv0.y, uv1.y);
    }
    const glm::mat4 m = transform()->localToWorldMatrix();
    auto corner = [&](float fx, float fy) {
        WorldVertex v;
        v.position = glm::vec3(m * glm::vec4(lo.x + fx * extent.x, lo.y + fy * extent.y, 0, 1));
        v.uv = {fx > 0 ? uv1.x : uv0.x, fy > 0 ? uv1.y : uv0.y};
        v.color = color;
        return v;
    };
    RenderBatch batch;
    // Corners run from lower left through upper left; the two triangles share the diagonal from
    // corner 0 to corner 2.
    batch.vertices = {corner(0, 0), corner(0, 1), corner(1, 1), corner(1, 0)};
    batch.indices = {0, 1, 2, 0, 2, 3};
    batch.material = sharedMaterial();
    // A bare pointer: the batch does not keep the texture alive, so something else must hold it
    // until the batch is drawn.
    batch.texture = s->texture.get();
    out.push_back(std::move(batch));
}

} // namespace engine
