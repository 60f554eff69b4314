#pragma once
// Meshes: vertex data and one triangle list per submesh. Positions, normals, texture coordinates,
// colours and bone weights are parallel arrays (normals, uv, colours and bone weights may be
// empty, or as long as the positions); bind poses map mesh space to each bone's space. A renderer
// draws submesh i with its material i.
//
// Meshes are assets: loaded from ".mesh.json" files (docs/formats.md), or made at run time with
// Mesh::Create, which hands them to the current AssetSystem like any loose asset.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/core/object.h"
#include "engine/status.h"

namespace engine {

// An axis-aligned box: centre and half size.
struct Bounds {
    glm::vec3 center{0};
    glm::vec3 extents{0};

    glm::vec3 min() const { return center - extents; }
    glm::vec3 max() const { return center + extents; }
    glm::vec3 size() const { return extents * 2.0f; }
    static Bounds MinMax(glm::vec3 lo, glm::vec3 hi) {
        return {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
    }
    // The box around this one moved by a matrix.
    Bounds Transformed(const glm::mat4& matrix) const;
    bool operator==(const Bounds&) const = default;
};

// Up to four bones that move a vertex, with weights that add up to 1.
struct BoneWeight {
    int boneIndex0 = 0, boneIndex1 = 0, boneIndex2 = 0, boneIndex3 = 0;
    float weight0 = 0, weight1 = 0, weight2 = 0, weight3 = 0;
    bool operator==(const BoneWeight&) const = default;
};

class Mesh;

// One part of a combine: a submesh of a mesh, placed by transform when matrices are used.
struct CombineInstance {
    const Mesh* mesh = nullptr;
    int subMeshIndex = 0;
    glm::mat4 transform{1.0f};
};

class Mesh final : public Object {
    VANTROK_OBJECT(Mesh, Object)
    Mesh() = default;

    // A new empty mesh owned by the current AssetSystem; null (logged) when none runs.
    static Mesh* Create(std::string name = "Mesh");
    // A copy named "<name> (Instance)", owned likewise.
    static Mesh* Instantiate(const Mesh& original);
    void CopyFrom(const Mesh& other);

    const std::vector<glm::vec3>& vertices() const { return m_vertices; }
    const std::vector<glm::vec3>& normals() const { return m_normals; }
    const std::vector<glm::vec2>& uv() const { return m_uv; }
    const std::vector<glm::vec4>& colors() const { return m_colors; }
    const std::vector<BoneWeight>& boneWeights() const { return m_boneWeights; }
    const std::vector<glm::mat4>& bindposes() const { return m_bindposes; }
    int vertexCount() const { return int(m_vertices.size()); }

    // Setting the positions keeps the other arrays only when they still match in length, and the
    // triangles only when no index falls outside.
    void SetVertices(std::vector<glm::vec3> vertices);
    // The other arrays must be empty or as long as the positions (std::invalid_argument).
    void SetNormals(std::vector<glm::vec3> normals);
    void SetUV(std::vector<glm::vec2> uv);
    void SetColors(std::vector<glm::vec4> colors);
    void SetBoneWeights(std::vector<BoneWeight> weights);
    void SetBindposes(std::vector<glm::mat4> bindposes) { m_bindposes = std::move(bindposes); }

    int subMeshCount() const { return int(m_submeshes.size()); }
    // Adds empty submeshes or drops the last ones.
    void SetSubMeshCount(int count);
    // std::out_of_range for a submesh that does not exist.
    const std::vector<int>& GetTriangles(int submesh) const;
    // Three indices a triangle, each below vertexCount() (std::invalid_argument otherwise); a
    // submesh index at subMeshCount() or beyond adds submeshes up to it.
    void SetTriangles(std::vector<int> triangles, int submesh = 0);
    // Every submesh's triangles, in submesh order.
    std::vector<int> triangles() const;
    // One submesh holding these triangles.
    void SetAllTriangles(std::vector<int> triangles) {
        SetSubMeshCount(1);
        SetTriangles(std::move(triangles), 0);
    }

    // Empties every array and submesh.
    void Clear();
    const Bounds& bounds() const { return m_bounds; }
    void RecalculateBounds();

    // Replaces this mesh with the parts. With mergeSubMeshes every part's triangles go into one
    // submesh, else each part becomes a submesh of its own, in order. With useMatrices each part's
    // positions and normals go through its transform, else they are taken as they are. Parts that
    // follow each other and name the same mesh with the same transform share one copy of its
    // vertices, so a mesh combined once per submesh keeps its vertices and bind poses once. Bind
    // poses are appended part by part and bone indices moved by the bind poses before them, so
    // the combined mesh goes with its parts' bone lists joined in the same order. Throws
    // std::invalid_argument for a part with no mesh or a submesh it does not have.
    void CombineMeshes(std::span<const CombineInstance> parts, bool mergeSubMeshes = true,
                       bool useMatrices = true);

    // The mesh described by a ".mesh.json" document (docs/formats.md), named `name`.
    static Result<std::unique_ptr<Mesh>> FromJson(std::string_view text, std::string name);
    std::string ToJson() const;

protected:
    void OnDestroyRequested() override;

private:
    std::vector<glm::vec3> m_vertices;
    std::vector<glm::vec3> m_normals;
    std::vector<glm::vec2> m_uv;
    std::vector<glm::vec4> m_colors;
    std::vector<BoneWeight> m_boneWeights;
    std::vector<glm::mat4> m_bindposes;
    std::vector<std::vector<int>> m_submeshes;
    Bounds m_bounds;
};

} // namespace engine
