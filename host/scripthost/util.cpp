/*
 * Stateless helpers for scripts, mostly thin forwards to the engine and to the host's path
 * functions. Lookups hand back null, and failed file reads an empty string, so a script tests the
 * result instead of catching; Int is the one that throws, for a number it can't hold. The two
 * Random overloads share one generator. Peer builds on Child, and ClearMemory reaches the script
 * runtime through the application's manager registry.
 */
#include "host/scripthost/util.h"

#include <chrono>
#include <cmath>
#include <random>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/assets/asset_system.h"
#include "engine/core/engine.h"
#include "engine/core/scene.h"
#include "engine/files/file_util.h"
#include "engine/files/hash.h"
#include "engine/log.h"
#include "engine/net/reachability.h"

namespace host {

const engine::ApplicationInfo& Util::Paths() {
    return ApplicationPaths();
}

std::string Util::DataPath() {
    return host::DataPath();
}

std::string Util::AppContentPath() {
    return host::AppContentPath();
}

std::string Util::GetRelativePath() {
    return RelativePath();
}

namespace {

// Seeded from the random device on first use and then kept, so both overloads draw from one
// continuing sequence.
std::mt19937& Generator() {
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

} // namespace

int Util::Random(int min, int max) {
    if (max <= min) {
        return min;
    }
    // The distribution includes both of its ends, hence max - 1: Random(0, 3) gives 0, 1 or 2. The
    // check above keeps its range from being reversed.
    return std::uniform_int_distribution<int>(min, max - 1)(Generator());
}

float Util::Random(float min, float max) {
    if (max <= min) {
        return min;
    }
    // This distribution leaves its upper end out, so the end is moved to the next float above max,
    // which lets max itself be drawn.
    return std::uniform_real_distribution<float>(min, std::nextafter(max, max + 1))(Generator());
}

engine::GameObject* Util::Child(engine::GameObject* parent, std::string_view path) {
    if (parent == nullptr) {
        return nullptr;
    }
    engine::Transform* found = parent->transform()->Find(path);
    return found != nullptr ? found->gameObject() : nullptr;
}

// With a parent, the search is Child's from that parent, so the result can be the object itself.
// The scene's roots are tried only for an object without a parent.
engine::GameObject* Util::Peer(engine::GameObject* object, std::string_view path) {
    if (object == nullptr) {
        return nullptr;
    }
    if (engine::GameObject* parent = object->parentObject()) {
        return Child(parent, path);
    }
    if (engine::Scene* scene = object->scene()) {
        for (engine::GameObject* root : scene->GetRootGameObjects()) {
            if (root->GetName() == path) {
                return root;
            }
            // For "Panel/Button" the root must be named "Panel", and "Button" is looked up below
            // it. If that finds nothing the loop goes on, since another root may bear the same
            // name.
            auto slash = path.find('/');
            if (slash != std::string_view::npos && root->GetName() == path.substr(0, slash)) {
                if (engine::GameObject* below = Child(root, path.substr(slash + 1))) {
                    return below;
                }
            }
        }
    }
    return nullptr;
}

void Util::ClearChild(engine::Transform* transform) {
    if (transform == nullptr) {
        return;
    }
    for (const auto& child : transform->gameObject()->children()) {
        engine::Object::Destroy(child.get());
    }
}

void Util::ClearMemory() {
    // The engine's collection and unloading first, then the scripts' full cycle: what the
    // scripts still hold of the unloaded assets becomes garbage of that same cycle.
    engine::CleanUpMemory();
    // Without the manager, or with its runtime closed, only the engine's part of the cleaning is
    // done.
    if (auto* lua = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua)) {
        if (lua->IsOpen()) {
            lua->Runtime().CollectGarbage();
        }
    }
}

bool Util::NetAvailable() {
    return engine::Reachability::Current() != engine::NetworkReachability::NotReachable;
}

bool Util::IsWifi() {
    return engine::Reachability::Current() == engine::NetworkReachability::ViaLocalAreaNetwork;
}

void Util::QuitGame() {
    engine::Application::Quit();
}

// The bounds are exclusive and one beyond the integer limits because the cast truncates toward
// zero: 2147483647.9 still becomes 2147483647, while 2147483648.0 is refused.
int32_t Util::Int(double value) {
    // Written so that NaN fails too: converting it, or anything outside the range, is undefined.
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        throw std::out_of_range(
            fmt::format("Failed to convert '{}' to a 32-bit integer: it is out of range.", value));
    }
    return static_cast<int32_t>(value);
}

// Rounds as a double and narrows last; halves go away from zero, so 0.125 becomes 12.5, then 13,
// then 0.13.
float Util::Float(double value) {
    return static_cast<float>(std::round(value * 100.0) / 100.0);
}

// "hero_12_345" gives "345"; a text ending in "_" gives an empty string.
std::string Util::Uid(std::string_view text) {
    auto pos = text.rfind('_');
    return std::string(pos == std::string_view::npos ? text : text.substr(pos + 1));
}

// Wall-clock time, which can jump when the device's clock is set, so differences are not a
// reliable measure of elapsed time.
int64_t Util::GetTime() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string Util::md5(std::string_view text) {
    return engine::Md5Hex(text);
}

std::string Util::md5file(const std::string& path) {
    auto digest = engine::Md5FileHex(path);
    if (!digest) {
        engine::Log::Error("Failed to hash '{}': cannot read the file.", path);
        return {};
    }
    return *digest;
}

// An empty file gives the same result as a failed read; only the log tells them apart.
std::string Util::GetFileText(const std::string& path) {
    auto text = engine::ReadFileText(path);
    if (!text) {
        engine::Log::Error(text.error());
        return {};
    }
    return *text;
}

void Util::Log(std::string_view text) {
    engine::Log::Info(text);
}
void Util::LogWarning(std::string_view text) {
    engine::Log::Warning(text);
}
void Util::LogError(std::string_view text) {
    engine::Log::Error(text);
}

} // namespace host
