#include "engine/assets/manifest_data.h"

#include <nlohmann/json.hpp>

namespace engine {

namespace {

// A bundle name opens the file of that name below the data directory, so it must stay there.
bool IsInsideDataDirectory(std::string_view name) {
    if (name.empty() || name.starts_with('/')) {
        return false;
    }
    size_t start = 0;
    for (;;) {
        size_t slash = name.find('/', start);
        std::string_view segment = name.substr(start, slash - start);
        if (segment.empty() || segment == "." || segment == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

// Two bundles on a dependency cycle (a bundle that needs itself gives itself twice), or none.
// Without recursion: a manifest may list thousands of bundles in one chain.
std::optional<std::pair<std::string, std::string>>
FindCycle(const std::vector<ManifestBundle>& bundles) {
    std::map<std::string_view, const ManifestBundle*> byName;
    for (const auto& bundle : bundles) {
        byName.emplace(bundle.name, &bundle);
    }
    auto needs = [](const ManifestBundle& bundle) {
        std::vector<std::string_view> names(bundle.dependencies.begin(), bundle.dependencies.end());
        names.insert(names.end(), bundle.allDependencies.begin(), bundle.allDependencies.end());
        return names;
    };
    // Peel off bundles whose dependencies are all peeled; what stays is on a cycle or needs one.
    std::map<std::string_view, size_t> waiting;
    std::map<std::string_view, std::vector<std::string_view>> neededBy;
    std::vector<std::string_view> ready;
    for (const auto& bundle : bundles) {
        auto names = needs(bundle);
        waiting[bundle.name] = names.size();
        for (std::string_view dependency : names) {
            neededBy[dependency].push_back(bundle.name);
        }
        if (names.empty()) {
            ready.push_back(bundle.name);
        }
    }
    while (!ready.empty()) {
        std::string_view done = ready.back();
        ready.pop_back();
        waiting.erase(done);
        for (std::string_view user : neededBy[done]) {
            if (auto it = waiting.find(user); it != waiting.end() && --it->second == 0) {
                ready.push_back(user);
            }
        }
    }
    if (waiting.empty()) {
        return std::nullopt;
    }
    // Every bundle left needs another one left; walking those needs must come round.
    std::map<std::string_view, std::string_view> cameFrom;
    std::string_view at = waiting.begin()->first;
    for (;;) {
        std::string_view next;
        for (std::string_view dependency : needs(*byName.at(at))) {
            if (waiting.contains(dependency)) {
                next = dependency;
                break;
            }
        }
        if (cameFrom.contains(next)) {
            return std::pair{std::string(at), std::string(next)};
        }
        cameFrom[next] = at;
        at = next;
    }
}

} // namespace

ManifestData::ManifestData(std::vector<ManifestBundle> bundles) : m_bundles(std::move(bundles)) {
    for (size_t i = 0; i < m_bundles.size(); ++i) {
        m_byName.emplace(m_bundles[i].name, i);
    }
}

std::optional<ManifestData> ManifestData::Parse(std::string_view json, std::string* error) {
    auto fail = [&](std::string reason) -> std::optional<ManifestData> {
        if (error) {
            *error = std::move(reason);
        }
        return std::nullopt;
    };
    nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("bundles") ||
        !doc["bundles"].is_array()) {
        return fail("manifest is not a JSON object with a \"bundles\" array");
    }
    std::vector<ManifestBundle> bundles;
    auto strings = [](const nlohmann::json& value, std::vector<std::string>& out) {
        if (!value.is_array()) {
            return false;
        }
        for (const auto& item : value) {
            if (!item.is_string()) {
                return false;
            }
            out.push_back(item.get<std::string>());
        }
        return true;
    };
    for (const auto& item : doc["bundles"]) {
        ManifestBundle bundle;
        if (!item.is_object() || !item.contains("name") || !item["name"].is_string()) {
            return fail("manifest bundle without a name");
        }
        bundle.name = item["name"].get<std::string>();
        // value() throws on a field of another type; a downloaded manifest is refused instead.
        auto text = [&](const char* key) -> std::optional<std::string> {
            auto it = item.find(key);
            if (it == item.end()) {
                return std::string();
            }
            return it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
        };
        auto hashText = text("hash");
        auto hash = hashText ? Hash128::Parse(*hashText) : std::nullopt;
        if (!hash) {
            return fail("manifest bundle '" + bundle.name + "' has no valid hash");
        }
        bundle.hash = *hash;
        auto variant = text("variant");
        if (!variant) {
            return fail("manifest bundle '" + bundle.name + "' has a variant that is not a string");
        }
        bundle.variant = *variant;
        if (!strings(item.value("dependencies", nlohmann::json::array()), bundle.dependencies) ||
            !strings(item.value("allDependencies", nlohmann::json::array()),
                     bundle.allDependencies)) {
            return fail("manifest bundle '" + bundle.name + "' has malformed dependencies");
        }
        bundles.push_back(std::move(bundle));
    }
    ManifestData data(std::move(bundles));
    if (data.m_byName.size() != data.m_bundles.size()) {
        return fail("manifest lists a bundle twice");
    }
    for (const auto& bundle : data.m_bundles) {
        if (!IsInsideDataDirectory(bundle.name)) {
            return fail("manifest bundle '" + bundle.name +
                        "' is not a relative path inside the data directory");
        }
        for (const auto* list : {&bundle.dependencies, &bundle.allDependencies}) {
            for (const auto& dependency : *list) {
                if (!data.Find(dependency)) {
                    return fail("manifest bundle '" + bundle.name + "' depends on '" + dependency +
                                "', which it does not list");
                }
            }
        }
    }
    // Bundle loaders open dependencies before the bundle; on a cycle they would wait on each
    // other for ever.
    if (auto cycle = FindCycle(data.m_bundles)) {
        return fail("manifest bundles '" + cycle->first + "' and '" + cycle->second +
                    "' depend on each other");
    }
    return data;
}

std::string ManifestData::Serialize() const {
    // ordered_json keeps keys in insertion order, so the text is stable.
    nlohmann::ordered_json doc;
    doc["bundles"] = nlohmann::ordered_json::array();
    for (const auto& b : m_bundles) {
        nlohmann::ordered_json item;
        item["name"] = b.name;
        item["hash"] = b.hash.ToString();
        item["variant"] = b.variant;
        item["dependencies"] = b.dependencies;
        item["allDependencies"] = b.allDependencies;
        doc["bundles"].push_back(std::move(item));
    }
    return doc.dump(1) + "\n";
}

const ManifestBundle* ManifestData::Find(std::string_view name) const {
    auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : &m_bundles[it->second];
}

std::vector<std::string> ManifestData::AllBundleNames() const {
    std::vector<std::string> names;
    for (const auto& b : m_bundles) {
        names.push_back(b.name);
    }
    return names;
}

std::vector<std::string> ManifestData::BundleNamesWithVariant() const {
    std::vector<std::string> names;
    for (const auto& b : m_bundles) {
        if (!b.variant.empty()) {
            names.push_back(b.name);
        }
    }
    return names;
}

std::vector<std::string> ManifestData::AllDependencies(std::string_view name) const {
    const ManifestBundle* b = Find(name);
    return b ? b->allDependencies : std::vector<std::string>{};
}

std::vector<std::string> ManifestData::DirectDependencies(std::string_view name) const {
    const ManifestBundle* b = Find(name);
    return b ? b->dependencies : std::vector<std::string>{};
}

Hash128 ManifestData::BundleHash(std::string_view name) const {
    const ManifestBundle* b = Find(name);
    return b ? b->hash : Hash128{};
}

} // namespace engine
