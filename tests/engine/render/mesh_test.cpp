// Meshes: their arrays and checks, the ".mesh.json" form, and CombineMeshes with and without
// merged submeshes and matrices, bone weights and bind poses included.

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "engine/render/mesh.h"

namespace vantrok::test {
namespace {

using engine::BoneWeight;
using engine::CombineInstance;
using engine::Mesh;

// A quad (four vertices) with two submeshes of one triangle each, moved by `bone` (one bind
// pose a bone, `bones` of them) and shifted along x by `x`.
std::unique_ptr<Mesh> Quad(float x, int bones, int submeshes) {
    auto mesh = std::make_unique<Mesh>();
    mesh->SetVertices({{x, 0, 0}, {x, 1, 0}, {x + 1, 1, 0}, {x + 1, 0, 0}});
    mesh->SetUV({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    std::vector<BoneWeight> weights(4);
    for (int v = 0; v < 4; ++v) {
        // Each vertex hangs on one bone, taken in turn: two bones give 0, 1, 0, 1 and three give
        // 0, 1, 2, 0. The tests work out their expected indices from this.
        weights[size_t(v)] = {.boneIndex0 = v % bones, .weight0 = 1};
    }
    mesh->SetBoneWeights(weights);
    mesh->SetBindposes(std::vector<glm::mat4>(size_t(bones), glm::mat4(1)));
    if (submeshes == 1) {
        // The same two triangles either way; only their split into submeshes differs.
        mesh->SetTriangles({0, 1, 2, 0, 2, 3}, 0);
    } else {
        mesh->SetTriangles({0, 1, 2}, 0);
        mesh->SetTriangles({0, 2, 3}, 1);
    }
    return mesh;
}

TEST(Mesh, CombiningPerSubmeshKeepsEachPartsVerticesAndBindPosesOnce) {
    // What merging the skinned parts of a model does: every submesh of each part, in order.
    auto a = Quad(0, 2, 2), b = Quad(5, 3, 1);
    // `a` is named twice, once for each submesh, yet its four vertices and two bind poses must be
    // taken only once.
    const CombineInstance parts[] = {{a.get(), 0}, {a.get(), 1}, {b.get(), 0}};
    struct Case {
        bool merge;
        std::vector<std::vector<int>> submeshes;
    };
    // Indices of `b` move up by the four vertices of `a`: 0, 1, 2 become 4, 5, 6. Merging joins
    // the lists in order without changing a number.
    const Case cases[] = {
        {true, {{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}}},
        {false, {{0, 1, 2}, {0, 2, 3}, {4, 5, 6, 4, 6, 7}}},
    };
    for (const Case& c : cases) {
        Mesh combined;
        combined.CombineMeshes(parts, c.merge, false);
        EXPECT_EQ(combined.vertexCount(), 8);
        ASSERT_EQ(combined.subMeshCount(), int(c.submeshes.size()));
        for (int i = 0; i < combined.subMeshCount(); ++i) {
            EXPECT_EQ(combined.GetTriangles(i), c.submeshes[size_t(i)]) << "submesh " << i;
        }
        // The bind poses of a then b; b's bone indices follow a's two bones.
        EXPECT_EQ(combined.bindposes().size(), 5u);
        EXPECT_EQ(combined.boneWeights()[1].boneIndex0, 1);
        EXPECT_EQ(combined.boneWeights()[4].boneIndex0, 2);
        // Vertex 6 is vertex 2 of `b`, on its bone 2, which follows the two bones of `a` and so
        // becomes 4.
        EXPECT_EQ(combined.boneWeights()[6].boneIndex0, 2 + 2);
        EXPECT_EQ(combined.vertices()[4], glm::vec3(5, 0, 0));
        EXPECT_EQ(combined.uv()[6], glm::vec2(1, 1));
    }
}

TEST(Mesh, MatricesMovePositionsOnlyWhenAskedAndSplitSharedCopies) {
    auto part = Quad(0, 1, 1);
    const glm::mat4 up = glm::translate(glm::mat4(1), glm::vec3(0, 10, 0));
    // The same mesh and submesh twice, told apart only by the matrix.
    const CombineInstance twice[] = {{part.get(), 0, glm::mat4(1)}, {part.get(), 0, up}};

    Mesh placed;
    placed.CombineMeshes(twice, true, true);
    // Different matrices: two copies, the second moved.
    EXPECT_EQ(placed.vertexCount(), 8);
    // Vertex 5 is vertex 1 of the second copy: (0, 1, 0) moved up by 10.
    EXPECT_EQ(placed.vertices()[5], glm::vec3(0, 11, 0));
    EXPECT_EQ(placed.bounds().max(), glm::vec3(1, 11, 0));

    Mesh unplaced;
    unplaced.CombineMeshes(twice, true, false);
    // Without matrices both entries are the same part: one copy, its triangles twice.
    EXPECT_EQ(unplaced.vertexCount(), 4);
    // Two entries of six indices each, all pointing at the one set of vertices.
    EXPECT_EQ(unplaced.GetTriangles(0).size(), 12u);
    EXPECT_EQ(unplaced.bounds().max(), glm::vec3(1, 1, 0));

    // A mesh may take part in its own combine.
    Mesh self;
    self.CopyFrom(*part);
    // The target is also a source, so its old arrays have to be read before they are replaced:
    // four vertices of its own and four from `part` make 8.
    const CombineInstance itself[] = {{&self, 0}, {part.get(), 0, up}};
    self.CombineMeshes(itself, false, true);
    EXPECT_EQ(self.vertexCount(), 8);
    EXPECT_EQ(self.subMeshCount(), 2);
}

TEST(Mesh, BadPartsAndArraysAreRefused) {
    auto part = Quad(0, 1, 2);
    Mesh target;
    const CombineInstance noMesh[] = {{nullptr, 0}};
    EXPECT_THROW(target.CombineMeshes(noMesh), std::invalid_argument);
    // `part` has submeshes 0 and 1, so 2 is the first that doesn't exist.
    const CombineInstance noSubmesh[] = {{part.get(), 2}};
    EXPECT_THROW(target.CombineMeshes(noSubmesh), std::invalid_argument);

    Mesh mesh;
    mesh.SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // Three vertices allow indices 0 to 2. The next two calls fail on a count: two indices are no
    // whole triangle, and one UV can't serve three vertices.
    EXPECT_THROW(mesh.SetTriangles({0, 1, 3}), std::invalid_argument);
    EXPECT_THROW(mesh.SetTriangles({0, 1}), std::invalid_argument);
    EXPECT_THROW(mesh.SetUV({{0, 0}}), std::invalid_argument);
    // The refused triangles left nothing behind, so there is not even a submesh 0.
    EXPECT_THROW(mesh.GetTriangles(0), std::out_of_range);
    mesh.SetTriangles({0, 1, 2}, 2);
    EXPECT_EQ(mesh.subMeshCount(), 3) << "a later submesh adds the ones before it";
    // Fewer positions drop the triangles that no longer fit, and arrays of the old length.
    mesh.SetUV({{0, 0}, {1, 0}, {0, 1}});
    // With two positions left, index 2 has nothing to point at, so the triangle goes, but its
    // submesh stays and can still be asked for.
    mesh.SetVertices({{0, 0, 0}, {1, 0, 0}});
    EXPECT_TRUE(mesh.uv().empty());
    EXPECT_TRUE(mesh.GetTriangles(2).empty());
}

TEST(Mesh, JsonFormRoundTripsAndNamesItsFaults) {
    // A boneWeights row is four bone indices followed by their four weights; a bindposes row is a
    // 4 x 4 matrix in 16 numbers.
    const char* text = R"({"vertices": [[0, 0, 0], [0, 1, 0], [1, 1, 0]],
        "uv": [[0, 0], [0, 1], [1, 1]], "colors": [[1, 0, 0, 1], [0, 1, 0, 1], [0, 0, 1, 1]],
        "submeshes": [[0, 1, 2], [2, 1, 0]],
        "boneWeights": [[0, 1, 0, 0, 0.5, 0.5, 0, 0], [1, 0, 0, 0, 1, 0, 0, 0],
                        [1, 0, 0, 0, 1, 0, 0, 0]],
        "bindposes": [[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1], [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,-1,0,1]]})";
    auto read = Mesh::FromJson(text, "tri");
    ASSERT_TRUE(read) << read.error();
    std::unique_ptr<Mesh> mesh = *std::move(read);
    EXPECT_EQ(mesh->GetName(), "tri");
    EXPECT_EQ(mesh->subMeshCount(), 2);
    EXPECT_EQ(mesh->GetTriangles(1), (std::vector<int>{2, 1, 0}));
    EXPECT_FLOAT_EQ(mesh->boneWeights()[0].weight1, 0.5f);
    // Pose 1, column 3, row 1: the 14th of the 16 numbers, in the column that holds the
    // translation.
    EXPECT_FLOAT_EQ(mesh->bindposes()[1][3][1], -1.0f) << "bind poses are column by column";
    // Written out and read again, then compared as meshes, so the layout of the text is free to
    // change.
    auto reread = Mesh::FromJson(mesh->ToJson(), "tri");
    ASSERT_TRUE(reread) << reread.error();
    std::unique_ptr<Mesh> again = *std::move(reread);
    EXPECT_EQ(again->vertices(), mesh->vertices());
    EXPECT_EQ(again->colors(), mesh->colors());
    EXPECT_EQ(again->boneWeights(), mesh->boneWeights());
    EXPECT_EQ(again->bindposes(), mesh->bindposes());
    EXPECT_EQ(again->triangles(), mesh->triangles());

    struct Case {
        const char* text;
        const char* says;
    };
    // `says` needs to be only a part of the message. Vertex and index faults give the numbers
    // involved: index 1 in a mesh of one vertex is "vertex 1 of 1".
    const Case cases[] = {
        {"[1, 2]", "it is an array, expected an object"},
        {R"({"vertex": []})", "field 'vertex' is unknown"},
        {R"({"vertices": [[0, 0]]})", "field 'vertices[0]' is not a row of 3 numbers"},
        {R"({"vertices": [[0, 0, 0]], "triangles": [0, 0, 1]})", "submesh 0 names vertex 1 of 1"},
        {R"({"vertices": [[0, 0, 0]], "triangles": [0, 0]})", "submesh 0 has 2 indices"},
        {R"({"vertices": [[0, 0, 0]], "uv": [[0, 0], [1, 1]]})",
         "field 'uv' has 2 values for 1 vertices"},
        {R"({"triangles": [], "submeshes": []})", "a mesh has one or the other"},
        {R"({"submeshes": [[0.5]]})", "field 'submeshes[0]' is not an array of vertex indices"},
        {R"({"boneWeights": [[0, 0, 0, -1, 1, 0, 0, 0]]})", "field 'boneWeights[0]'"},
        {R"({"bindposes": [[1, 0]]})", "field 'bindposes[0]' is not a row of 16 numbers"},
    };
    for (const Case& c : cases) {
        auto refused = Mesh::FromJson(c.text, "bad");
        ASSERT_FALSE(refused) << c.text;
        EXPECT_NE(refused.error().find(c.says), std::string::npos)
            << c.text << ": " << refused.error();
    }
}

} // namespace
} // namespace vantrok::test
