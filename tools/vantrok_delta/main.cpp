// vantrok-delta: makes, applies and lists delta files.
//   vantrok-delta make BASIS NEW DELTA
//   vantrok-delta apply BASIS DELTA OUT
//   vantrok-delta print DELTA
// Exit status 0 on success; otherwise the error on stderr and status 1 (2 for bad arguments).

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <unistd.h>

#include "host/patch/patcher.h"
#include "tools/delta/delta_encoder.h"
#include "tools/delta/delta_printer.h"

namespace {

// OUT is replaced only by a verified result: the patch goes to a temporary name beside it.
void Apply(const std::string& basis, const std::string& delta, const std::string& out) {
    // The result is renamed over OUT, so OUT naming an input would replace that input.
    for (const std::string* input : {&basis, &delta}) {
        std::error_code ignored;
        if (std::filesystem::equivalent(out, *input, ignored)) {
            throw std::runtime_error(fmt::format(
                "Failed to patch into '{}': it is the basis file or the delta file itself.", out));
        }
    }
    std::filesystem::path target(out);
    std::filesystem::path temporary =
        target.parent_path() / fmt::format(".{}.{}.partial", target.filename().string(), getpid());
    try {
        host::Patcher::PatchDeltaFile(basis, delta, temporary.string());
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw std::runtime_error(fmt::format("Failed to write '{}': {}.", out, error.message()));
    }
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Makes, applies and lists delta files."};
    app.require_subcommand(1);
    std::string basis, next, delta, out;

    auto* make = app.add_subcommand("make", "Write the delta that rebuilds NEW from BASIS");
    make->add_option("BASIS", basis)->required();
    make->add_option("NEW", next)->required();
    make->add_option("DELTA", delta)->required();

    auto* apply =
        app.add_subcommand("apply", "Rebuild OUT from BASIS and DELTA, verified by SHA-1");
    apply->add_option("BASIS", basis)->required();
    apply->add_option("DELTA", delta)->required();
    apply->add_option("OUT", out)->required();

    auto* print = app.add_subcommand("print", "List the header and commands of DELTA");
    print->add_option("DELTA", delta)->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? 0 : 2;
    }
    try {
        if (make->parsed()) {
            auto stats = tools::MakeDeltaFile(basis, next, delta);
            std::cout << fmt::format("{}: {} bytes, {} copies ({} bytes), {} data ({} bytes)\n",
                                     delta, stats.deltaBytes, stats.copyCommands, stats.copiedBytes,
                                     stats.dataCommands, stats.dataBytes);
        } else if (apply->parsed()) {
            Apply(basis, delta, out);
        } else {
            tools::PrintDeltaFile(delta, std::cout);
        }
    } catch (const std::exception& error) {
        std::cout.flush();
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
