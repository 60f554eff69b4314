#pragma once
// A small installed package for tests of the Android layer and the launch: package.json, and
// the shipped content archive in the package content directory, in either package form. Archives
// are written with libzip directly, so a test may put names in them that our writer refuses.

#include <string>
#include <utility>
#include <vector>

#include "tests/common/temp_dir.h"

namespace vantrok::test {

// name -> content; a name ending in "/" is a folder entry. Entries are stored uncompressed so
// that a test can find and damage an entry's bytes in place.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// Fails the running test when the archive cannot be written.
void WriteZip(const std::string& path, const ZipEntries& entries);

class AndroidPackage {
public:
    enum class Form { Directory, Archive };

    static constexpr const char* kIdentifier = "com.quorvane.demo";
    static constexpr int kVersionCode = 42;

    explicit AndroidPackage(const ZipEntries& content, Form form = Form::Directory);

    const std::string& PackagePath() const { return m_packagePath; }
    // Where an extraction belongs: a data directory below the fixture's folder.
    std::string DataPath() const { return m_dir / "persistent/StreamingAssets/"; }
    // The fixture's folder; everything the tests write stays below it.
    const std::string& Root() const { return m_dir.Path(); }
    // The shipped archive's file in the directory form.
    std::string ShippedArchivePath() const;

private:
    TempDir m_dir{"vantrok-package"};
    std::string m_packagePath;
};

} // namespace vantrok::test
