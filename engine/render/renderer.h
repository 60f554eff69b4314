#pragma once
// Renderers: components that draw something of the world for the cameras. Every renderer has a
// sorting layer and order (what draws over what, engine/render/world_renderer.h), one material
// per submesh slot, and an optional block of property overrides.
//
// Materials: sharedMaterials are the assets the renderer was given and that other renderers may
// use too. The per-object forms (material(), materials()) copy, on first access, every slot that
// is not yet the renderer's own copy, so that changes reach this renderer alone; the copies are
// loose assets of the current AssetSystem (UnloadUnusedAssets frees them once nothing uses them).
//
// Kinds: MeshRenderer draws the mesh of the MeshFilter on its object, submesh i with slot i
// (submeshes beyond the last slot are not drawn; an empty slot draws plain white);
// SkinnedMeshRenderer likewise a mesh moved by bones (skinned on the CPU every time it is drawn);
// SpriteRenderer a sprite, with slot 0 or plain alpha blending; ParticleSystemRenderer and
// TrailRenderer have headers of their own.

#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/assets/asset_types.h"
#include "engine/core/component.h"
#include "engine/core/transform.h"
#include "engine/render/material_property_block.h"
#include "engine/render/mesh.h"

namespace engine {

class Camera;
class Texture;

// A vertex on its way to the screen, in world space.
struct WorldVertex {
    glm::vec3 position{0};
    glm::vec2 uv{0};
    glm::vec4 color{1};
};

// Triangles of one material, as a renderer hands them to the drawing of one camera.
struct RenderBatch {
    std::vector<WorldVertex> vertices;
    std::vector<int> indices;           // three a triangle
    const Material* material = nullptr; // null: plain white, alpha-blended
    // When set, drawn instead of the material's main texture (a sprite's texture).
    const Texture* texture = nullptr;
    int submesh = 0;
};

class Renderer : public Behaviour {
    VANTROK_OBJECT(Renderer, Behaviour)

    int sortingLayerID = 0;
    int sortingOrder = 0;
    // The name of sortingLayerID ("" for an id no layer has); setting a name that no layer has
    // keeps the id.
    std::string sortingLayerName() const;
    void SetSortingLayerName(const std::string& name);

    const std::vector<Ref<Material>>& sharedMaterials() const { return m_materials; }
    void SetSharedMaterials(std::vector<Ref<Material>> materials);
    // Slot 0; null when there is none.
    Material* sharedMaterial() const;
    // Replaces slot 0, adding it when the renderer has no slot.
    void SetSharedMaterial(Material* material);

    // Slot 0 as this renderer's own copy (made now when it is not yet); null when the slot is
    // empty, or when no AssetSystem runs to own a copy (logged; the shared material is returned).
    Material* material();
    // Every slot as this renderer's own copy.
    std::vector<Material*> materials();
    // Puts a material into slot 0 as this renderer's own: later accesses do not copy it.
    void SetMaterial(Material* material);
    void SetMaterials(const std::vector<Material*>& materials);
    // Whether the material in that slot is a copy this renderer made or was given as its own.
    bool OwnsMaterial(const Material* material) const;

    // Overrides applied on top of every material when drawing.
    void SetPropertyBlock(const MaterialPropertyBlock& block);
    // Copies the renderer's overrides into block (empty when it has none).
    void GetPropertyBlock(MaterialPropertyBlock& block) const;
    bool HasPropertyBlock() const { return !m_block.isEmpty(); }
    const MaterialPropertyBlock& propertyBlock() const { return m_block; }

    // The world-space box around what it draws (nothing: a zero box at its position).
    virtual Bounds bounds() const;
    // Appends what the renderer draws for camera (in world space), one batch per slot.
    virtual void CollectBatches(const Camera& camera, std::vector<RenderBatch>& out) const;

    // Enabled renderers on active objects, in the order they were enabled.
    static std::vector<Renderer*> ActiveRenderers();

    void OnEnable() override;
    void OnDisable() override;

protected:
    Renderer() = default;

private:
    std::vector<Ref<Material>> m_materials;
    std::vector<ObjectHandle> m_own;
    MaterialPropertyBlock m_block;
};

// The mesh a MeshRenderer on the same object draws.
class MeshFilter : public Component {
    VANTROK_OBJECT(MeshFilter, Component)
    MeshFilter() = default;

    Ref<Mesh> sharedMesh;
    // This filter's own copy of sharedMesh, made on first access (null without a mesh, or
    // without an AssetSystem to own the copy: logged, the shared mesh is returned).
    Mesh* mesh();
    // Makes mesh this filter's own: later accesses do not copy it.
    void SetMesh(Mesh* mesh);

private:
    ObjectHandle m_own;
};

class MeshRenderer : public Renderer {
    VANTROK_OBJECT(MeshRenderer, Renderer)
    MeshRenderer() = default;

    Bounds bounds() const override;
    void CollectBatches(const Camera& camera, std::vector<RenderBatch>& out) const override;
};

// A mesh whose vertices follow bones: each vertex is the weighted sum of its bones' matrices
// (bone local-to-world times the mesh's bind pose of that bone) applied to it. Weights naming a
// bone that the list does not have, or with no bind pose, are left out; a vertex with none left,
// and every vertex of a mesh without bone weights, moves with the renderer's transform.
class SkinnedMeshRenderer : public Renderer {
    VANTROK_OBJECT(SkinnedMeshRenderer, Renderer)
    SkinnedMeshRenderer() = default;

    Ref<Mesh> sharedMesh;
    std::vector<Ref<Transform>> bones;
    Ref<Transform> rootBone;

    // The skinned positions in world space, one per vertex of sharedMesh.
    std::vector<glm::vec3> SkinnedVertices() const;
    // Writes the current pose into mesh, in the renderer's local space.
    void BakeMesh(Mesh& mesh) const;

    Bounds bounds() const override;
    void CollectBatches(const Camera& camera, std::vector<RenderBatch>& out) const override;
};

// A sprite on a quad in the object's xy plane: sprite.rect / pixelsPerUnit units large, placed by
// the sprite's pivot at the object's position, tinted by color.
class SpriteRenderer : public Renderer {
    VANTROK_OBJECT(SpriteRenderer, Renderer)
    SpriteRenderer() = default;

    Ref<SpriteAsset> sprite;
    glm::vec4 color{1, 1, 1, 1};
    bool flipX = false;
    bool flipY = false;

    // Local-space size of the quad (zero without a sprite).
    glm::vec2 size() const;
    Bounds bounds() const override;
    void CollectBatches(const Camera& camera, std::vector<RenderBatch>& out) const override;
};

} // namespace engine
