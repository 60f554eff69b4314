// vantrok-publish: writes one content version step into the static tree the host updates from.
// Exit status 0 on success; otherwise the error on stderr and status 1 (2 for bad arguments).

#include <exception>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "tools/publish/publisher.h"

// CLI11 fills the variables bound below during app.parse, so they must stay alive until it
// returns. Nothing is published unless the whole command line parses.
int main(int argc, char** argv) {
    CLI::App app{"Publishes the patch from one content version to the next, appends the version "
                 "manifest and, on request, writes the package version record. Output:\n"
                 "  OUT/patch/PLATFORM/vPACKAGE/{PREV}-{NEXT}.zip and version.manifest\n"
                 "  OUT/patch/PLATFORM/appversion.json (with --store-url)"};
    tools::PublishOptions options;
    // Bound to a local string rather than to options.storeUrl, which keeps its default unless the
    // option is really given.
    std::string storeUrl;
    app.add_option("--previous-tree", options.previousTree, "Content of the previous version")
        ->required();
    app.add_option("--next-tree", options.nextTree, "Content of the next version")->required();
    app.add_option("--platform", options.platform, "Platform name, such as android")->required();
    app.add_option("--package-version", options.packageVersion, "Package version")->required();
    app.add_option("--from", options.previousVersion, "Previous content version")->required();
    app.add_option("--to", options.nextVersion, "Next content version")->required();
    app.add_option("--out", options.outputRoot, "Root of the static tree")->required();
    auto* store =
        app.add_option("--store-url", storeUrl, "Write appversion.json with this store page URL");
    // Without --store-url this flag is a parse error, so it ends with status 2 rather than being
    // ignored.
    app.add_flag("--force-update", options.forceUpdate,
                 "In appversion.json, forbid older packages to continue")
        ->needs(store);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // A request for help also arrives as a ParseError, but app.exit prints the text and
        // returns 0 for it. The library's various nonzero codes are all folded into 2.
        return app.exit(error) == 0 ? 0 : 2;
    }
    // Tests whether the option was present, not whether the text is empty, so an empty URL given
    // explicitly is still passed on.
    if (store->count() > 0) {
        options.storeUrl = storeUrl;
    }

    tools::PublishSummary summary;
    try {
        // Expected failures come back as a Status and exceptions are caught below; both end with
        // status 1.
        if (engine::Status status = tools::Publish(options, &summary); !status) {
            std::cerr << status.error() << '\n';
            return 1;
        }
    } catch (const std::exception& error) {
        // JSON output refuses text that is not UTF-8, such as a store URL in another encoding.
        std::cerr << fmt::format("Failed to publish '{}-{}': {}.\n", options.previousVersion,
                                 options.nextVersion, error.what());
        return 1;
    }
    // Reached only after success, so a script reading stdout never gets a summary of a failed run.
    std::cout << fmt::format("{}: {} deleted, {} new, {} modified, {} bytes\n", summary.archivePath,
                             summary.deleted, summary.added, summary.modified,
                             summary.archiveBytes);
    return 0;
}
