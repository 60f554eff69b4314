#pragma once
// Builds small zip archives for the Android stand-in's tests, and packages around them.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "tests/common/temp_dir.h"

namespace vantrok::test {

// name -> content; a name ending in "/" is a folder entry. Entries are stored uncompressed so
// that a test can find and damage an entry's bytes in place.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;

inline void WriteZip(const std::string& path, const ZipEntries& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr) << "zip_open " << path << " failed: " << error;
    for (const auto& [name, content] : entries) {
        zip_int64_t index = -1;
        if (name.ends_with("/")) {
            index = zip_dir_add(archive, name.substr(0, name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
            index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                zip_source_free(source);
            } else {
                zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE,
                                         0);
            }
        }
        ASSERT_GE(index, 0) << "adding " << name << ": " << zip_strerror(archive);
    }
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

inline std::string PackageJson(const std::string& identifier, int versionCode) {
    return "{\"identifier\": \"" + identifier +
           "\", \"version\": \"1.0.0\", \"versionCode\": " + std::to_string(versionCode) +
           ", \"startScene\": \"launch\", \"scenes\": [\"launch\"]}";
}

} // namespace vantrok::test
