/*
 * Stores and edits triangle meshes: vertices, optional per-vertex arrays, submeshes of vertex
 * indices, bind poses and bounds. The vertex array governs the rest: a per-vertex array is either
 * empty or as long as it, and submesh indices lie inside it, so vertices have to be set first.
 * SetVertices discards what no longer fits, while the setters that check their input throw before
 * changing anything. FromJson tests a file against the same rules and then goes through those
 * setters, and ToJson writes the form FromJson reads.
 */
#include "engine/render/mesh.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>
#include <glm/gtc/type_ptr.hpp>
#include <nlohmann/json.hpp>

#include "engine/assets/asset_system.h"
#include "engine/assets/asset_types.h"
#include "engine/json_fields.h"

namespace engine {

VANTROK_REGISTER_TYPE(Mesh) {}

// Moves the box's eight corners and takes the box around them, so the result encloses the moved
// box but can be larger than a tight fit around the contents. The w component is dropped, so the
// matrix should be affine.
Bounds Bounds::Transformed(const glm::mat4& matrix) const {
    // Starts inverted so that the first corner replaces both ends. It has to be lowest(), because
    // min() is the smallest positive float.
    glm::vec3 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
    for (int corner = 0; corner < 8; ++corner) {
        // Each bit of corner picks a sign for one axis: corner 5, binary 101, is +x, -y, +z.
        glm::vec3 p = center + extents * glm::vec3(corner & 1 ? 1 : -1, corner & 2 ? 1 : -1,
                                                   corner & 4 ? 1 : -1);
        glm::vec3 moved = glm::vec3(matrix * glm::vec4(p, 1));
        lo = glm::min(lo, moved);
        hi = glm::max(hi, moved);
    }
    return MinMax(lo, hi);
}

// Ownership passes to KeepAsset; the returned pointer does not own the mesh.
Mesh* Mesh::Create(std::string name) {
    auto mesh = std::make_unique<Mesh>();
    mesh->SetName(std::move(name));
    return KeepAsset(std::move(mesh));
}

Mesh* Mesh::Instantiate(const Mesh& original) {
    auto mesh = std::make_unique<Mesh>();
    mesh->CopyFrom(original);
    mesh->SetName(original.GetName() + " (Instance)");
    return KeepAsset(std::move(mesh));
}

// Copies the geometry but not the name, so Instantiate names its copy itself and CombineMeshes
// leaves the target's name alone.
void Mesh::CopyFrom(const Mesh& other) {
    m_vertices = other.m_vertices;
    m_normals = other.m_normals;
    m_uv = other.m_uv;
    m_colors = other.m_colors;
    m_boneWeights = other.m_boneWeights;
    m_bindposes = other.m_bindposes;
    m_submeshes = other.m_submeshes;
    m_bounds = other.m_bounds;
}

namespace {
template <typename T>
void CheckLength(const std::vector<T>& values, size_t vertexCount, const char* what) {
    // An empty array is accepted for any vertex count and means that the mesh lacks that
    // attribute.
    if (!values.empty() && values.size() != vertexCount) {
        throw std::invalid_argument(
            fmt::format("Failed to set the mesh's {}: {} values for {} vertices.", what,
                        values.size(), vertexCount));
    }
}
} // namespace

// Replacing the vertices with the same number of others, as when animating a shape, keeps the
// other arrays and the triangles. A different count empties every per-vertex array, since its
// values no longer match up. Bind poses belong to bones, not vertices, and stay.
void Mesh::SetVertices(std::vector<glm::vec3> vertices) {
    m_vertices = std::move(vertices);
    const size_t n = m_vertices.size();
    auto keep = [n](auto& values) {
        if (values.size() != n) {
            values.clear();
        }
    };
    keep(m_normals);
    keep(m_uv);
    keep(m_colors);
    keep(m_boneWeights);
    // A submesh that names a missing vertex is emptied but not removed, so the others keep their
    // numbers. Going from 8 vertices to 4 clears a submesh that uses index 5 and leaves one that
    // uses only 0 to 3.
    for (auto& triangles : m_submeshes) {
        if (std::any_of(triangles.begin(), triangles.end(),
                        [n](int index) { return size_t(index) >= n; })) {
            triangles.clear();
        }
    }
    RecalculateBounds();
}

// The length is checked before the move, so a throw leaves the old normals in place. The next
// three setters work the same way.
void Mesh::SetNormals(std::vector<glm::vec3> normals) {
    CheckLength(normals, m_vertices.size(), "normals");
    m_normals = std::move(normals);
}

void Mesh::SetUV(std::vector<glm::vec2> uv) {
    CheckLength(uv, m_vertices.size(), "uv");
    m_uv = std::move(uv);
}

void Mesh::SetColors(std::vector<glm::vec4> colors) {
    CheckLength(colors, m_vertices.size(), "colors");
    m_colors = std::move(colors);
}

void Mesh::SetBoneWeights(std::vector<BoneWeight> weights) {
    CheckLength(weights, m_vertices.size(), "bone weights");
    m_boneWeights = std::move(weights);
}

// Growing adds empty submeshes, shrinking drops the last ones with their triangles, and a negative
// count is treated as 0.
void Mesh::SetSubMeshCount(int count) {
    m_submeshes.resize(size_t(std::max(count, 0)));
}

// Returns a reference into the mesh, so it must not be kept across calls that resize or replace
// the submeshes.
const std::vector<int>& Mesh::GetTriangles(int submesh) const {
    if (submesh < 0 || submesh >= subMeshCount()) {
        throw std::out_of_range(fmt::format("Failed to read submesh {} of mesh '{}': it has {}.",
                                            submesh, GetName(), subMeshCount()));
    }
    return m_submeshes[size_t(submesh)];
}

// Replaces one submesh's indices, adding submeshes as needed: setting submesh 3 of a mesh that has
// one leaves 1 and 2 empty. The checks come before the resize, so a rejected list does not change
// the submesh count.
void Mesh::SetTriangles(std::vector<int> triangles, int submesh) {
    if (submesh < 0) {
        throw std::out_of_range(fmt::format("Failed to set submesh {}: no such submesh.", submesh));
    }
    if (triangles.size() % 3 != 0) {
        throw std::invalid_argument(fmt::format(
            "Failed to set submesh {} of mesh '{}': {} indices are not whole triangles.", submesh,
            GetName(), triangles.size()));
    }
    for (int index : triangles) {
        if (index < 0 || size_t(index) >= m_vertices.size()) {
            throw std::invalid_argument(fmt::format(
                "Failed to set submesh {} of mesh '{}': index {} is outside its {} vertices.",
                submesh, GetName(), index, m_vertices.size()));
        }
    }
    if (submesh >= subMeshCount()) {
        SetSubMeshCount(submesh + 1);
    }
    m_submeshes[size_t(submesh)] = std::move(triangles);
}

// Joins the submeshes in order into a new list; the boundaries between them are lost.
std::vector<int> Mesh::triangles() const {
    std::vector<int> all;
    for (const auto& triangles : m_submeshes) {
        all.insert(all.end(), triangles.begin(), triangles.end());
    }
    return all;
}

void Mesh::Clear() {
    m_vertices.clear();
    m_normals.clear();
    m_uv.clear();
    m_colors.clear();
    m_boneWeights.clear();
    m_bindposes.clear();
    m_submeshes.clear();
    m_bounds = {};
}

void Mesh::RecalculateBounds() {
    if (m_vertices.empty()) {
        m_bounds = {};
        return;
    }
    // Starting from a real vertex rather than zero keeps the origin out of the box when the mesh
    // lies away from it.
    glm::vec3 lo = m_vertices.front(), hi = m_vertices.front();
    for (const glm::vec3& v : m_vertices) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    m_bounds = Bounds::MinMax(lo, hi);
}

// Appends the chosen submesh of each part, transformed when useMatrices is set, and replaces this
// mesh's contents with the result. With mergeSubMeshes the triangles go into one submesh,
// otherwise each part gets its own in the order given. An empty list leaves an empty mesh.
void Mesh::CombineMeshes(std::span<const CombineInstance> parts, bool mergeSubMeshes,
                         bool useMatrices) {
    // Every part is checked before any work, so a bad one throws with this mesh unchanged.
    for (size_t i = 0; i < parts.size(); ++i) {
        const CombineInstance& part = parts[i];
        if (part.mesh == nullptr) {
            throw std::invalid_argument(
                fmt::format("Failed to combine meshes: part {} has no mesh.", i));
        }
        if (part.subMeshIndex < 0 || part.subMeshIndex >= part.mesh->subMeshCount()) {
            throw std::invalid_argument(fmt::format(
                "Failed to combine meshes: part {} names submesh {} of '{}', which has {}.", i,
                part.subMeshIndex, part.mesh->GetName(), part.mesh->subMeshCount()));
        }
    }
    // Parts may name this mesh itself: build aside, then move in.
    Mesh combined;
    // If one part has an attribute, the combined array needs a value for every vertex to keep its
    // length equal to the vertex count. Parts that lack it are filled in below with zero normals,
    // zero uv or white.
    bool anyNormals = false, anyUv = false, anyColors = false, anyWeights = false;
    for (const CombineInstance& part : parts) {
        anyNormals = anyNormals || !part.mesh->m_normals.empty();
        anyUv = anyUv || !part.mesh->m_uv.empty();
        anyColors = anyColors || !part.mesh->m_colors.empty();
        anyWeights = anyWeights || !part.mesh->m_boneWeights.empty();
    }
    if (mergeSubMeshes && !parts.empty()) {
        combined.m_submeshes.resize(1);
    }
    int base = 0; // first vertex of the current part's copy
    for (size_t i = 0; i < parts.size(); ++i) {
        const CombineInstance& part = parts[i];
        const Mesh& mesh = *part.mesh;
        // Consecutive parts with the same mesh and placement reuse the vertices already copied.
        // Three submeshes of a 100-vertex mesh listed in a row then cost 100 vertices, not 300.
        // Only the previous part is compared, so the same parts listed apart are copied again.
        const bool shared = i > 0 && parts[i - 1].mesh == part.mesh &&
                            (!useMatrices || parts[i - 1].transform == part.transform);
        if (!shared) {
            base = int(combined.m_vertices.size());
            const int boneBase = int(combined.m_bindposes.size());
            const glm::mat4 matrix = useMatrices ? part.transform : glm::mat4(1);
            // Normals need the inverse transpose to stay perpendicular to the surface under uneven
            // scaling. The result can change length, hence the division below, which is skipped
            // for a zero normal.
            const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(matrix)));
            const size_t n = mesh.m_vertices.size();
            for (size_t v = 0; v < n; ++v) {
                combined.m_vertices.push_back(glm::vec3(matrix * glm::vec4(mesh.m_vertices[v], 1)));
                if (anyNormals) {
                    glm::vec3 normal = v < mesh.m_normals.size() ? mesh.m_normals[v] : glm::vec3(0);
                    float length = glm::length(normalMatrix * normal);
                    combined.m_normals.push_back(length > 0 ? normalMatrix * normal / length
                                                            : glm::vec3(0));
                }
                if (anyUv) {
                    combined.m_uv.push_back(v < mesh.m_uv.size() ? mesh.m_uv[v] : glm::vec2(0));
                }
                if (anyColors) {
                    combined.m_colors.push_back(v < mesh.m_colors.size() ? mesh.m_colors[v]
                                                                         : glm::vec4(1));
                }
                if (anyWeights) {
                    BoneWeight w = v < mesh.m_boneWeights.size() ? mesh.m_boneWeights[v]
                                                                 : BoneWeight{.weight0 = 1};
                    // Bone indices count within their own part's bind poses, which are appended
                    // after those of earlier parts. If earlier parts brought 20 poses, bone 3 of
                    // this part becomes 23.
                    w.boneIndex0 += boneBase;
                    w.boneIndex1 += boneBase;
                    w.boneIndex2 += boneBase;
                    w.boneIndex3 += boneBase;
                    combined.m_boneWeights.push_back(w);
                }
            }
            combined.m_bindposes.insert(combined.m_bindposes.end(), mesh.m_bindposes.begin(),
                                        mesh.m_bindposes.end());
        }
        if (!mergeSubMeshes) {
            combined.m_submeshes.emplace_back();
        }
        std::vector<int>& target = combined.m_submeshes.back();
        // Indices are relative to the source mesh: with base 100, the triangle 0, 1, 2 becomes
        // 100, 101, 102.
        for (int index : mesh.m_submeshes[size_t(part.subMeshIndex)]) {
            target.push_back(base + index);
        }
    }
    combined.RecalculateBounds();
    CopyFrom(combined);
}

namespace {

using Json = nlohmann::json;

// Reads an array of N-number rows into out. A missing key succeeds and leaves out empty, which is
// how optional attributes are told apart from malformed ones. On failure it writes the message to
// error and may leave out partly filled.
template <int N>
bool ReadRows(const Json& doc, const char* key, std::vector<glm::vec<N, float>>& out,
              std::string* error) {
    if (!doc.contains(key)) {
        return true;
    }
    const Json& rows = doc[key];
    if (!rows.is_array()) {
        *error = fmt::format("field '{}' is not an array of rows of {} numbers", key, N);
        return false;
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const Json& row = rows[i];
        if (!row.is_array() || row.size() != N ||
            !std::all_of(row.begin(), row.end(), [](const Json& v) { return v.is_number(); })) {
            *error = fmt::format("field '{}[{}]' is not a row of {} numbers", key, i, N);
            return false;
        }
        glm::vec<N, float> value;
        for (int k = 0; k < N; ++k) {
            value[k] = row[size_t(k)].get<float>();
        }
        out.push_back(value);
    }
    return true;
}

// Checks only that the entries are integers; FromJson tests their range and the multiple of three
// once the vertex count is known.
bool ReadIndices(const Json& row, std::vector<int>& out, const std::string& where,
                 std::string* error) {
    if (!row.is_array()) {
        *error = "field '" + where + "' is not an array of vertex indices";
        return false;
    }
    for (const Json& index : row) {
        if (!index.is_number_integer()) {
            *error = "field '" + where + "' is not an array of vertex indices";
            return false;
        }
        out.push_back(index.get<int>());
    }
    return true;
}

} // namespace

// Reads everything into local arrays, checks them and only then builds the mesh, so a failure
// returns a message and no mesh. The result is not passed to KeepAsset as Create does; the caller
// owns it.
Result<std::unique_ptr<Mesh>> Mesh::FromJson(std::string_view text, std::string name) {
    std::string failure;
    std::string* error = &failure;
    // Captures the message by reference, so it reports whatever was last written through error
    // before the call.
    auto fail = [&failure]() -> Result<std::unique_ptr<Mesh>> { return Status::Failure(failure); };
    Result<Json> parsed = JsonFields::ParseObject(text, {});
    if (!parsed) {
        return parsed.status();
    }
    const Json& doc = *parsed;
    for (const auto& item : doc.items()) {
        // Not a structured binding: clang 14 cannot capture one in a lambda.
        const std::string& key = item.key();
        static const char* kKeys[] = {"vertices",  "normals",   "uv",        "colors",
                                      "submeshes", "triangles", "bindposes", "boneWeights"};
        // Unknown fields are errors, so a misspelt name such as "normal" is reported instead of
        // the data being silently left out.
        if (std::none_of(std::begin(kKeys), std::end(kKeys),
                         [&key](const char* known) { return key == known; })) {
            *error = fmt::format("field '{}' is unknown", key);
            return fail();
        }
    }
    std::vector<glm::vec3> vertices, normals;
    std::vector<glm::vec2> uv;
    std::vector<glm::vec4> colors;
    if (!ReadRows<3>(doc, "vertices", vertices, error) ||
        !ReadRows<3>(doc, "normals", normals, error) || !ReadRows<2>(doc, "uv", uv, error) ||
        !ReadRows<4>(doc, "colors", colors, error)) {
        return fail();
    }
    std::vector<std::vector<int>> submeshes;
    if (doc.contains("triangles") && doc.contains("submeshes")) {
        *error = "fields 'triangles' and 'submeshes' are both given; a mesh has one or the other";
        return fail();
    }
    // A "triangles" list is the short form for a mesh with one submesh. With neither field the
    // mesh has vertices but no submeshes.
    if (doc.contains("triangles")) {
        submeshes.emplace_back();
        if (!ReadIndices(doc["triangles"], submeshes.back(), "triangles", error)) {
            return fail();
        }
    } else if (doc.contains("submeshes")) {
        if (!doc["submeshes"].is_array()) {
            *error = "field 'submeshes' is not an array of index arrays";
            return fail();
        }
        for (size_t i = 0; i < doc["submeshes"].size(); ++i) {
            submeshes.emplace_back();
            if (!ReadIndices(doc["submeshes"][i], submeshes.back(), fmt::format("submeshes[{}]", i),
                             error)) {
                return fail();
            }
        }
    }
    std::vector<glm::mat4> bindposes;
    if (doc.contains("bindposes")) {
        const Json& rows = doc["bindposes"];
        if (!rows.is_array()) {
            *error = "field 'bindposes' is not an array of rows of 16 numbers";
            return fail();
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            const Json& row = rows[i];
            if (!row.is_array() || row.size() != 16 ||
                !std::all_of(row.begin(), row.end(), [](const Json& v) { return v.is_number(); })) {
                *error = fmt::format("field 'bindposes[{}]' is not a row of 16 numbers", i);
                return fail();
            }
            glm::mat4 m;
            for (int k = 0; k < 16; ++k) {
                // The 16 numbers fill the matrix in glm's column-major order, so a translation
                // sits in numbers 12 to 14, counting from 0.
                glm::value_ptr(m)[k] = row[size_t(k)].get<float>();
            }
            bindposes.push_back(m);
        }
    }
    std::vector<BoneWeight> weights;
    if (doc.contains("boneWeights")) {
        const Json& rows = doc["boneWeights"];
        if (!rows.is_array()) {
            *error = "field 'boneWeights' is not an array of [bone0, bone1, bone2, bone3, "
                     "weight0, weight1, weight2, weight3]";
            return fail();
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            const Json& row = rows[i];
            bool ok = row.is_array() && row.size() == 8;
            // The test on ok stops the loop at the first bad value, and get<int> runs only after
            // the type test, since it would throw on a string.
            for (size_t k = 0; ok && k < 8; ++k) {
                ok = k < 4 ? row[k].is_number_integer() && row[k].get<int>() >= 0
                           : row[k].is_number();
            }
            if (!ok) {
                *error =
                    fmt::format("field 'boneWeights[{}]' is not four bone indices (0 or more) and "
                                "four weights",
                                i);
                return fail();
            }
            weights.push_back({row[0].get<int>(), row[1].get<int>(), row[2].get<int>(),
                               row[3].get<int>(), row[4].get<float>(), row[5].get<float>(),
                               row[6].get<float>(), row[7].get<float>()});
        }
    }
    // The setters' own checks, worded for a file.
    const size_t n = vertices.size();
    // Zero values pass because the attribute is optional. Checking here lets the message name the
    // file's field, which the setters' exceptions do not.
    auto length = [n, error](size_t count, const char* key) {
        if (count != 0 && count != n) {
            *error = fmt::format("field '{}' has {} values for {} vertices", key, count, n);
            return false;
        }
        return true;
    };
    if (!length(normals.size(), "normals") || !length(uv.size(), "uv") ||
        !length(colors.size(), "colors") || !length(weights.size(), "boneWeights")) {
        return fail();
    }
    for (size_t i = 0; i < submeshes.size(); ++i) {
        if (submeshes[i].size() % 3 != 0) {
            *error = fmt::format("submesh {} has {} indices, not whole triangles", i,
                                 submeshes[i].size());
            return fail();
        }
        // An index equal to n is already out of range: with 4 vertices the valid ones are 0 to 3.
        // Without a "vertices" field n is 0 and any index fails.
        for (int index : submeshes[i]) {
            if (index < 0 || size_t(index) >= n) {
                *error = fmt::format("submesh {} names vertex {} of {}", i, index, n);
                return fail();
            }
        }
    }
    auto mesh = std::make_unique<Mesh>();
    mesh->SetName(std::move(name));
    try {
        // Vertices go first because the following setters compare with their count, and this call
        // also computes the bounds.
        mesh->SetVertices(std::move(vertices));
        mesh->SetNormals(std::move(normals));
        mesh->SetUV(std::move(uv));
        mesh->SetColors(std::move(colors));
        mesh->SetBoneWeights(std::move(weights));
        mesh->SetBindposes(std::move(bindposes));
        // Setting the submeshes in ascending order grows the mesh by one each time, and an empty
        // list still takes its place, so the numbering matches the file.
        for (size_t i = 0; i < submeshes.size(); ++i) {
            mesh->SetTriangles(std::move(submeshes[i]), int(i));
        }
    } catch (const std::exception& e) {
        *error = e.what();
        return fail();
    }
    return mesh;
}

// Optional attributes are written only when present, matching how FromJson treats a missing field.
// The name and bounds are left out: the name is passed to FromJson separately and the bounds are
// recomputed from the vertices.
std::string Mesh::ToJson() const {
    Json doc = Json::object();
    // Works for vectors of any size, since length() gives the component count: a uv becomes a row
    // of two numbers and a colour a row of four.
    auto rows = [](const auto& values) {
        Json out = Json::array();
        for (const auto& v : values) {
            Json row = Json::array();
            for (int k = 0; k < v.length(); ++k) {
                row.push_back(v[k]);
            }
            out.push_back(std::move(row));
        }
        return out;
    };
    doc["vertices"] = rows(m_vertices);
    if (!m_normals.empty()) {
        doc["normals"] = rows(m_normals);
    }
    if (!m_uv.empty()) {
        doc["uv"] = rows(m_uv);
    }
    if (!m_colors.empty()) {
        doc["colors"] = rows(m_colors);
    }
    // Written even when empty, and in this form even for a mesh read from "triangles", which comes
    // back as one entry in "submeshes".
    doc["submeshes"] = m_submeshes;
    if (!m_boneWeights.empty()) {
        Json weights = Json::array();
        for (const BoneWeight& w : m_boneWeights) {
            // The order has to match FromJson, which takes the first four numbers as bone indices
            // and the last four as weights.
            weights.push_back({w.boneIndex0, w.boneIndex1, w.boneIndex2, w.boneIndex3, w.weight0,
                               w.weight1, w.weight2, w.weight3});
        }
        doc["boneWeights"] = std::move(weights);
    }
    if (!m_bindposes.empty()) {
        Json poses = Json::array();
        for (const glm::mat4& m : m_bindposes) {
            poses.push_back(Json(std::vector<float>(glm::value_ptr(m), glm::value_ptr(m) + 16)));
        }
        doc["bindposes"] = std::move(poses);
    }
    return doc.dump();
}

// Create and Instantiate gave the mesh to KeepAsset, so its release is requested from the owner
// instead of deleting it here.
void Mesh::OnDestroyRequested() {
    FreeAssetThroughOwner(this);
}

} // namespace engine
