#pragma once
// What the bundle manifest says about the bundles of one content build: each bundle's name, its
// 128-bit hash, its variant, its direct dependencies and all of them (indirect ones included, each
// bundle after the bundles it needs). Stored as JSON in the manifest bundle's "AssetBundleManifest"
// entry.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/hash128.h"
#include "engine/status.h"

namespace engine {

struct ManifestBundle {
    std::string name; // relative path, lower case, ending in ".vantrok"
    Hash128 hash;
    std::string variant; // "" for a bundle without one
    std::vector<std::string> dependencies;
    std::vector<std::string> allDependencies;
};

class ManifestData {
public:
    ManifestData() = default;
    explicit ManifestData(std::vector<ManifestBundle> bundles);

    // Fails on malformed JSON or a dependency on an unlisted bundle.
    static Result<ManifestData> Parse(std::string_view json);
    // Deterministic: bundles in the order given, keys in a fixed order.
    std::string Serialize() const;

    const std::vector<ManifestBundle>& Bundles() const { return m_bundles; }
    const ManifestBundle* Find(std::string_view name) const;
    std::vector<std::string> AllBundleNames() const;
    std::vector<std::string> BundleNamesWithVariant() const;
    // Empty for an unknown name.
    std::vector<std::string> AllDependencies(std::string_view name) const;
    std::vector<std::string> DirectDependencies(std::string_view name) const;
    // All zero for an unknown name.
    Hash128 BundleHash(std::string_view name) const;

private:
    std::vector<ManifestBundle> m_bundles;
    std::map<std::string, size_t, std::less<>> m_byName;
};

} // namespace engine
