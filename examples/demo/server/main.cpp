// vantrok-demo-server: the demo game's server on 127.0.0.1, for scripts/demo.sh.

#include <cstdio>
#include <fstream>
#include <iostream>

#include <CLI/CLI.hpp>

#include "game_server.h"

// Returns 2 for a malformed --product, 1 when the log cannot be opened or the server throws, and 0
// after a normal stop; a parse error or --help returns through CLI11_PARSE.
int main(int argc, char** argv) {
    demo_server::ServerOptions options;
    std::string portFile;
    std::string logFile;
    std::vector<std::string> products;
    double idleSeconds = 0;
    CLI::App cli{"vantrok-demo-server: the demo game's chat and purchase-check server"};
    cli.add_option("--port", options.port, "Port on 127.0.0.1 (0: any free one)");
    cli.add_option("--port-file", portFile, "Write the port here once listening");
    cli.add_option("--log", logFile, "Append one line per event here (default: standard output)");
    cli.add_option("--product", products, "A product and the gems it grants: ID=GEMS (repeatable)");
    cli.add_option("--orders", options.ordersFile, "Orders granted so far, kept across runs");
    cli.add_option("--idle-exit", idleSeconds, "Stop after this many seconds with nobody online")
        ->check(CLI::NonNegativeNumber);
    CLI11_PARSE(cli, argc, argv);

    for (const std::string& product : products) {
        const size_t equals = product.find('=');
        try {
            if (equals == std::string::npos || equals == 0) {
                throw std::invalid_argument(product);
            }
            // "small=50" maps small to 50, and a repeated ID keeps its last value. std::stoi
            // throws when no number starts there or when it does not fit an int, and the catch
            // reports both alike.
            options.productGems[product.substr(0, equals)] = std::stoi(product.substr(equals + 1));
        } catch (const std::exception&) {
            std::fprintf(stderr, "vantrok-demo-server: --product '%s' is not ID=GEMS\n",
                         product.c_str());
            return 2;
        }
    }
    // The cast drops fractions of a millisecond: 1.5 gives 1500, while 0.0005 gives 0, which turns
    // the idle exit off.
    options.idleExit = std::chrono::milliseconds(static_cast<int64_t>(idleSeconds * 1000));

    std::ofstream log;
    if (!logFile.empty()) {
        log.open(logFile, std::ios::app);
        if (!log) {
            std::fprintf(stderr, "vantrok-demo-server: cannot open the log %s\n", logFile.c_str());
            return 1;
        }
    }
    std::ostream& out = logFile.empty() ? std::cout : log;
    options.log = [&out](const std::string& line) { out << line << std::endl; };

    try {
        asio::io_context io;
        asio::signal_set signals(io, SIGINT, SIGTERM);
        // A pending signal wait would keep io.run from returning once the server stops, so
        // stopping cancels it; the wait's handler then calls Stop again, which does nothing. This
        // must be set before the server takes its copy of the options, and signals must outlive
        // the server, whose destructor may call onStop.
        options.onStop = [&signals] { signals.cancel(); };
        demo_server::GameServer server(io, options);
        signals.async_wait([&](asio::error_code, int) { server.Stop(); });
        if (!portFile.empty()) {
            // Written whole under another name first: a reader never sees half a port.
            const std::string temporary = portFile + ".tmp";
            std::ofstream(temporary) << server.Port() << '\n';
            std::filesystem::rename(temporary, portFile);
        }
        out << "listening on 127.0.0.1:" << server.Port() << std::endl;
        io.run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantrok-demo-server: %s\n", error.what());
        return 1;
    }
    return 0;
}
