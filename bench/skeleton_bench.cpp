// The skeletal animation runtime's frame, beside its baseline in one run (the repetitions
// interleaved at random, the median of each kept):
//   100 skeletons of 50 bones, each with one mesh of 500 vertices weighted to two bones, playing
//   an animation that rotates and translates every bone on Bézier keys: the player's update,
//   the pose, world transforms, skinning and the draw data, in us per skeleton (goal <= 20 us)
//     / a plain loop that composes the same 50 bone matrices from fixed local values and skins
//       the same vertices (no sampling, no buffers): the ratio is the runtime's overhead
//   with the heap allocations per frame in steady state counted (goal: 0)
// SKELETON_BENCH_COUNT sets the skeleton count.

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "allocation_count.h"
#include "bench/bench_util.h"
#include "bench/interleaved.h"
#include "skeleton/skeleton_rig.h"

namespace {

constexpr int kBones = 50;
constexpr int kVertices = 500;
constexpr float kFrame = 1.0f / 60;

long SkeletonCount() {
    return vantrok::bench::EnvNumber("SKELETON_BENCH_COUNT", 100);
}

std::string BoneName(int i) {
    return fmt::format("b{}", i);
}

// A tree of 50 bones (bone i hangs on bone (i - 1) / 2), one slot with a strip of 500 vertices
// each weighted to two neighbouring bones, and "wave": five Bézier keys of rotation and
// translation on every bone over two seconds.
std::shared_ptr<const skeleton::SkeletonData> MakeData() {
    using Json = nlohmann::json;
    Json doc;
    doc["atlas"]["width"] = 64;
    doc["atlas"]["height"] = 64;
    doc["atlas"]["regions"]["strip"] = {0, 0, 64, 64};
    Json bones = Json::array();
    Json timelines = Json::object();
    for (int i = 0; i < kBones; ++i) {
        Json bone = Json{{"name", BoneName(i)}, {"x", 10}, {"rotation", i % 7}};
        if (i > 0) {
            bone["parent"] = BoneName((i - 1) / 2);
        }
        bones.push_back(bone);
        Json rotate = Json::array(), translate = Json::array();
        for (int k = 0; k < 5; ++k) {
            rotate.push_back(Json{{"time", k * 0.5},
                                  {"angle", (k % 2 ? 20 : -20) + i},
                                  {"curve", Json::array({0.25, 0.1, 0.75, 0.9})}});
            translate.push_back(Json{
                {"time", k * 0.5}, {"x", k}, {"y", -k}, {"curve", Json::array({0.4, 0, 0.6, 1})}});
        }
        timelines[BoneName(i)]["rotate"] = rotate;
        timelines[BoneName(i)]["translate"] = translate;
    }
    doc["bones"] = bones;
    doc["slots"] = Json::array({Json{{"name", "skin"}, {"bone", "b0"}, {"attachment", "strip"}}});
    Json uvs = Json::array(), weights = Json::array(), triangles = Json::array();
    for (int v = 0; v < kVertices; ++v) {
        uvs.push_back(float(v / 2) / (kVertices / 2));
        uvs.push_back(float(v % 2));
        const int bone = (v / 2) % kBones;
        const int y = v % 2 ? 4 : -4;
        weights.push_back(Json::array({Json::array({BoneName(bone), 0, y, 0.7}),
                                       Json::array({BoneName((bone + 1) % kBones), -10, y, 0.3})}));
    }
    for (int q = 0; q + 3 < kVertices; q += 2) {
        triangles.insert(triangles.end(), {q, q + 1, q + 2, q + 1, q + 3, q + 2});
    }
    Json strip = {{"type", "mesh"}, {"uvs", uvs}, {"triangles", triangles}, {"weights", weights}};
    doc["skins"]["default"]["skin"]["strip"] = strip;
    doc["animations"]["wave"]["bones"] = timelines;
    auto data = skeleton::SkeletonData::FromJson(doc.dump(), "bench");
    if (!data) {
        fmt::print(stderr, "{}\n", data.error());
        std::abort();
    }
    return std::shared_ptr<const skeleton::SkeletonData>(*std::move(data));
}

double g_allocationsPerFrame = -1;

void BM_SkeletonFrame(benchmark::State& state) {
    auto data = MakeData();
    std::vector<std::unique_ptr<skeleton::RigInstance>> rigs;
    for (long i = 0; i < SkeletonCount(); ++i) {
        rigs.push_back(std::make_unique<skeleton::RigInstance>(data));
        rigs.back()->player().SetAnimation(0, "wave", true);
        rigs.back()->player().Update(float(i) * 0.013f); // not all in step
    }
    for (int warm = 0; warm < 200; ++warm) { // past every loop end once
        for (auto& rig : rigs) {
            rig->Step(kFrame);
        }
    }
    const uint64_t before = vantrok::bench::AllocationsInProcess();
    int64_t frames = 0;
    for (auto _ : state) {
        for (auto& rig : rigs) {
            rig->Step(kFrame);
        }
        ++frames;
    }
    g_allocationsPerFrame =
        double(vantrok::bench::AllocationsInProcess() - before) / double(frames);
    benchmark::DoNotOptimize(rigs.back()->drawData().positions.back());
}

// The least the frame has to do: 50 affine compositions from fixed locals and the weighted sum
// of every vertex, into a kept buffer.
void BM_PlainSkinning(benchmark::State& state) {
    auto data = MakeData();
    const skeleton::Attachment& mesh = data->skins.front().attachments.front();
    struct Skeleton {
        std::vector<skeleton::Bone> bones;
        std::vector<glm::vec2> out;
    };
    std::vector<Skeleton> skeletons(static_cast<size_t>(SkeletonCount()));
    for (Skeleton& s : skeletons) {
        s.bones.resize(kBones);
        s.out.resize(kVertices);
    }
    float phase = 0;
    for (auto _ : state) {
        phase += kFrame;
        for (Skeleton& s : skeletons) {
            for (int i = 0; i < kBones; ++i) {
                const skeleton::BoneData& setup = data->bones[size_t(i)];
                skeleton::Bone& bone = s.bones[size_t(i)];
                const float r = (setup.rotation + phase) * 0.0174533f;
                const float la = std::cos(r), lc = std::sin(r);
                const float lb = -lc, ld = la;
                if (setup.parent < 0) {
                    bone = {setup.x, setup.y, 0, 1, 1, 0, 0, la, lb, lc, ld, setup.x, setup.y};
                    continue;
                }
                const skeleton::Bone& p = s.bones[size_t(setup.parent)];
                bone.a = p.a * la + p.b * lc;
                bone.b = p.a * lb + p.b * ld;
                bone.c = p.c * la + p.d * lc;
                bone.d = p.c * lb + p.d * ld;
                bone.worldX = p.a * setup.x + p.b * setup.y + p.worldX;
                bone.worldY = p.c * setup.x + p.d * setup.y + p.worldY;
            }
            for (int v = 0; v < kVertices; ++v) {
                glm::vec2 sum{0};
                for (int k = mesh.weightStart[size_t(v)]; k < mesh.weightStart[size_t(v) + 1];
                     ++k) {
                    const auto& in = mesh.influences[size_t(k)];
                    const skeleton::Bone& b = s.bones[size_t(in.bone)];
                    sum += b.LocalToWorld({in.x, in.y}) * in.weight;
                }
                s.out[size_t(v)] = sum;
            }
        }
    }
    benchmark::DoNotOptimize(skeletons.back().out.back());
}

} // namespace

BENCHMARK(BM_SkeletonFrame)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_PlainSkinning)->Unit(benchmark::kMicrosecond)->MinTime(0.3);

int main(int argc, char** argv) {
    // The median repetition of each, out of nine unless the command line says otherwise.
    vantrok::bench::InitializeInterleaved(argc, argv, 9);
    vantrok::bench::RepetitionTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const long count = SkeletonCount();
    const double frame = reporter.Median("BM_SkeletonFrame");
    const double plain = reporter.Median("BM_PlainSkinning");
    if (frame > 0 && plain > 0) {
        fmt::print("{} skeletons of {} bones and {} weighted vertices: {:.2f} us a skeleton "
                   "(goal <= 20 us), plain bones and skinning {:.2f} us; ratio {:.2f}x; {} heap "
                   "allocations a frame (goal 0)\n",
                   count, kBones, kVertices, frame / double(count), plain / double(count),
                   frame / plain, g_allocationsPerFrame);
    }
    benchmark::Shutdown();
    return 0;
}
