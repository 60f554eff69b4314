#pragma once
// Scene files: object trees in JSON (docs/formats.md, "Scene files"). The same format holds the
// templates inside bundles. Reading builds detached trees and either returns them whole or
// returns an error and nothing.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/status.h"

namespace engine {

class GameObject;
class Object;
struct TypeInfo;

struct SceneFileOptions {
    // Resolves {"asset": "name"} values of object fields; fails when there is no such asset.
    std::function<Result<Object*>(std::string_view name, const TypeInfo* wanted)> resolveAsset;
    // Names an object outside the written tree as an asset; nullopt writes null.
    std::function<std::optional<std::string>(const Object& object)> assetName;
};

// `fileName` names the file in error messages.
Status ReadSceneFile(std::string_view text, std::string_view fileName,
                     std::vector<std::unique_ptr<GameObject>>& roots,
                     const SceneFileOptions& options = {});

std::string WriteSceneFile(const std::vector<const GameObject*>& roots,
                           const SceneFileOptions& options = {});

} // namespace engine
