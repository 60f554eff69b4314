/*
 * Reads and writes the JSON list of bundles with their hashes and dependencies, and answers
 * lookups by name. Parse first reads each item, then builds the object and checks the list as a
 * whole: unique names, paths, known dependencies, no cycle. The cycle search comes last because it
 * relies on unique names and listed dependencies. After that, lookups by name go through m_byName,
 * which maps a name to its place in m_bundles.
 */
#include "engine/assets/manifest_data.h"

#include <nlohmann/json.hpp>

#include "engine/json_fields.h"

namespace engine {

namespace {

// A bundle name opens the file of that name below the data directory, so it must stay there.
bool IsInsideDataDirectory(std::string_view name) {
    if (name.empty() || name.starts_with('/')) {
        return false;
    }
    // Looks at each part between slashes: 'ui/../x' stops at '..', and 'a//b' or 'a/' fail on an
    // empty part. For the last part slash is npos, and substr then runs to the end of the name.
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
    // The maps here hold views into the names in bundles, which must stay unchanged meanwhile.
    // Names must be unique and each dependency listed: a missing one would leave its user waiting,
    // and at() below could throw.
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
        // A dependency named in both lists counts twice here and is also entered twice in
        // neededBy, so the count still comes down to zero.
        waiting[bundle.name] = names.size();
        for (std::string_view dependency : names) {
            neededBy[dependency].push_back(bundle.name);
        }
        if (names.empty()) {
            ready.push_back(bundle.name);
        }
    }
    // If a needs b and b needs nothing, b is peeled first; that brings the count of a from 1 to 0,
    // so a follows and waiting ends empty.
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
    // With a needing b, b needing c and c needing b, the walk goes a, b, c and meets b again,
    // giving the pair c and b. A start that is itself on the cycle is passed once more before
    // that, as it enters cameFrom only when it is reached.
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
        // emplace keeps the first of two equal names, so a repeat leaves the map smaller than the
        // list; Parse tells duplicates by that. Positions are stored instead of pointers, so they
        // also hold for a copy of the list.
        m_byName.emplace(m_bundles[i].name, i);
    }
}

Result<ManifestData> ManifestData::Parse(std::string_view json) {
    auto fail = [](std::string reason) { return Status::Failure(std::move(reason)); };
    // Faults of the document itself are the manifest's; those of one bundle name the bundle.
    auto failRead = [&](const Status& read) { return fail("manifest: " + read.error()); };
    Result<nlohmann::json> doc = JsonFields::ParseObject(json, {});
    if (!doc) {
        return failRead(doc.status());
    }
    Result<std::vector<JsonFields>> items = JsonFields(*doc).Objects("bundles");
    if (!items) {
        return failRead(items.status());
    }
    std::vector<ManifestBundle> bundles;
    for (const JsonFields& item : *items) {
        Result<std::string> name = item.String("name");
        if (!name) {
            return failRead(name.status());
        }
        ManifestBundle bundle;
        bundle.name = *name;
        JsonFields fields(item.Json());
        auto failField = [&](const Status& read) {
            return fail("manifest bundle '" + bundle.name + "': " + read.error());
        };
        Result<std::string> hashText = fields.String("hash", "");
        if (!hashText) {
            return failField(hashText.status());
        }
        auto hash = Hash128::Parse(*hashText);
        if (!hash) {
            return fail("manifest bundle '" + bundle.name + "' has no valid hash");
        }
        bundle.hash = *hash;
        Result<std::string> variant = fields.String("variant", "");
        Result<std::vector<std::string>> dependencies = fields.Strings("dependencies", {});
        Result<std::vector<std::string>> allDependencies = fields.Strings("allDependencies", {});
        // The three reads are tested before they are dereferenced below, in this order, so the
        // first failing field gives the message.
        for (const Status& read :
             {variant.status(), dependencies.status(), allDependencies.status()}) {
            if (!read) {
                return failField(read);
            }
        }
        bundle.variant = *variant;
        bundle.dependencies = *std::move(dependencies);
        bundle.allDependencies = *std::move(allDependencies);
        bundles.push_back(std::move(bundle));
    }
    ManifestData data(std::move(bundles));
    if (data.m_byName.size() != data.m_bundles.size()) {
        return fail("manifest lists a bundle twice");
    }
    // A second pass, because a bundle may depend on one that stands later in the list.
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
    // Set even for no bundles, so that the text has an empty array, not a missing field, for Parse
    // to read.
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

// An unknown name gives the same empty list as a bundle without dependencies; use Find to tell
// them apart. The list comes from the manifest as written and is not worked out from the direct
// ones.
std::vector<std::string> ManifestData::AllDependencies(std::string_view name) const {
    const ManifestBundle* b = Find(name);
    return b ? b->allDependencies : std::vector<std::string>{};
}

std::vector<std::string> ManifestData::DirectDependencies(std::string_view name) const {
    const ManifestBundle* b = Find(name);
    return b ? b->dependencies : std::vector<std::string>{};
}

// An unknown name gives a zero hash, with which BundleCache neither finds nor stores a file.
Hash128 ManifestData::BundleHash(std::string_view name) const {
    const ManifestBundle* b = Find(name);
    return b ? b->hash : Hash128{};
}

} // namespace engine
