/*
 * Writes zip archives and lays out an installed package on disk for tests. The AndroidPackage
 * constructor first writes the content archive with WriteZip, then either moves it into a package
 * folder or embeds its bytes as an entry of a second zip. Write errors are reported as gtest
 * failures, not return values, so callers carry on after them.
 */
#include "tests/common/android_package.h"

#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zip.h>

#include "engine/files/file_util.h"

namespace vantrok::test {

namespace {

// The sources made here borrow the strings in entries, so entries must outlive the caller's
// zip_close.
void AddEntries(zip_t* archive, const ZipEntries& entries) {
    for (const auto& [name, content] : entries) {
        zip_int64_t index = -1;
        if (name.ends_with("/")) {
            // libzip puts the trailing slash back itself: "a/" is passed as "a" and stored as
            // "a/".
            index = zip_dir_add(archive, name.substr(0, name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
            index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                // zip_file_add takes over the source when it succeeds; after a failure it still
                // belongs to us.
                zip_source_free(source);
            } else {
                zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE,
                                         0);
            }
        }
        ASSERT_GE(index, 0) << "adding " << name << ": " << zip_strerror(archive);
    }
}

} // namespace

void WriteZip(const std::string& path, const ZipEntries& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr) << "zip_open " << path << " failed: " << error;
    AddEntries(archive, entries);
    // The buffers stay alive until here: libzip reads them on close.
    if (zip_close(archive) != 0) {
        ADD_FAILURE() << "zip_close " << path << ": " << zip_strerror(archive);
        // A failed zip_close leaves the handle open, so it has to be released here.
        zip_discard(archive);
    }
}

AndroidPackage::AndroidPackage(const ZipEntries& content, Form form) {
    std::string archive = m_dir / "content.zip";
    WriteZip(archive, content);
    std::string json = fmt::format(
        R"({{"identifier": "{}", "version": "1.0.0", "versionCode": {}, "startScene": "launch", )"
        R"("scenes": ["launch"]}})",
        kIdentifier, kVersionCode);
    if (form == Form::Directory) {
        // Set before the move below, because ShippedArchivePath builds its result from it.
        m_packagePath = m_dir / "package";
        m_dir.Write("package/package.json", json);
        EXPECT_TRUE(engine::CreateDirectories(m_dir / "package/StreamingAssets").ok());
        EXPECT_TRUE(engine::MoveFile(archive, ShippedArchivePath()).ok());
    } else {
        m_packagePath = m_dir / "package.apk";
        auto bytes = engine::ReadFileBytes(archive).value();
        // Entries are stored uncompressed, so the content archive's bytes appear unchanged inside
        // the package file.
        WriteZip(m_packagePath,
                 {{"package.json", json},
                  {"assets/StreamingAssets.zip", std::string(bytes.begin(), bytes.end())}});
        EXPECT_TRUE(engine::RemoveAll(archive).ok());
    }
}

std::string AndroidPackage::ShippedArchivePath() const {
    return engine::JoinPath(m_packagePath, "StreamingAssets/StreamingAssets.zip");
}

} // namespace vantrok::test
