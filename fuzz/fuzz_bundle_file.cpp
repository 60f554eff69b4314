// Bundle files from the network, the cache or a damaged disk: opening, reading every entry and
// parsing a manifest must fail cleanly, never crash or read out of bounds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/bundle_file.h"
#include "engine/assets/manifest_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<const std::vector<uint8_t>>(data, data + size);
    if (auto bundle = engine::BundleFile::OpenBytes(bytes)) {
        for (const engine::BundleEntryInfo& entry : (*bundle)->Entries()) {
            if (auto read = (*bundle)->Read(entry); read && entry.kind == "AssetBundleManifest") {
                (void)engine::ManifestData::Parse(std::string(read->begin(), read->end()));
            }
        }
    }
    (void)engine::ManifestData::Parse(std::string(data, data + size));
    return 0;
}
