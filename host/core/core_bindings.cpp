/*
 * Exposes the application constants and settings to scripts as static tables. Entries with one
 * lambda can only be read, while those with a second one also write the host's variable. Each
 * getter reads when it is called, so scripts and host see each other's latest values.
 */
#include "host/core/core_bindings.h"

#include "host/core/app_const.h"
#include "script/binding.h"

namespace host {

void BindCore(script::Bindings& b) {
    // Limits such as MaxRecordBytes and SocketReceiveQueueBytes are not bound here, so this table
    // gives scripts no way to change them. FrameworkRoot is put together anew on each read.
    b.StaticClass("AppConst")
        .StaticProperty("AppName", [] { return std::string(AppConst::AppName); })
        .StaticProperty("LuaTempDir", [] { return std::string(AppConst::LuaTempDir); })
        .StaticProperty("LuaTempDir64", [] { return std::string(AppConst::LuaTempDir64); })
        .StaticProperty("AppPrefix", [] { return std::string(AppConst::AppPrefix); })
        .StaticProperty("ExtName", [] { return std::string(AppConst::ExtName); })
        .StaticProperty("AssetDir", [] { return std::string(AppConst::AssetDir); })
        .StaticProperty("WebUrl", [] { return std::string(AppConst::WebUrl); })
        .StaticProperty("updateCheckUrl", [] { return std::string(AppConst::updateCheckUrl); })
        .StaticProperty(
            "UserId", [] { return AppConst::UserId; },
            [](const std::string& v) { AppConst::UserId = v; })
        .StaticProperty(
            "SocketPort", [] { return AppConst::SocketPort; },
            [](int32_t v) { AppConst::SocketPort = v; })
        .StaticProperty(
            "SocketAddress", [] { return AppConst::SocketAddress; },
            [](const std::string& v) { AppConst::SocketAddress = v; })
        .StaticProperty(
            "channel", [] { return AppConst::channel; },
            [](const std::string& v) { AppConst::channel = v; })
        .StaticProperty(
            "version", [] { return AppConst::version; },
            [](const std::string& v) { AppConst::version = v; })
        .StaticProperty(
            "unzipOverFile", [] { return AppConst::unzipOverFile; },
            [](const std::string& v) { AppConst::unzipOverFile = v; })
        .StaticProperty("FrameworkRoot", [] { return AppConst::FrameworkRoot(); });

    // Bound as a method, so scripts call it instead of reading a field; the build switches beside
    // it are not exposed.
    b.StaticClass("PackageConfig").StaticMethod("isBundleMode", [] {
        return PackageConfig::isBundleMode();
    });
}

} // namespace host
