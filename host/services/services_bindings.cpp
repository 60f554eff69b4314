// Script bindings of host/services. AndroidPlugins for scripts: every member under its own name, as
// static members of the table "AndroidPlugins". An Android-call error reaches the calling script as
// a script error. Cstolua.IAPManager: the purchase flow's four members; nil stands for an empty
// payload or order id, and confirmBuyProduct(nil) for the most recently delivered product.

#include "host/services/services_bindings.h"

#include <optional>

#include "host/services/android_plugins.h"
#include "host/services/iap_manager.h"
#include "host/services/sound_manager.h"
#include "script/binding.h"

namespace host {

void BindServices(script::Bindings& bindings) {
    using P = AndroidPlugins;
    bindings.StaticClass("AndroidPlugins")
        .StaticProperty(
            "obbFileCorrect", [] { return P::obbFileCorrect; },
            [](bool value) { P::obbFileCorrect = value; })
        .StaticMethod("checkObbFile", &P::checkObbFile)
        .StaticMethod("unZipFile", &P::unZipFile, {"fileName"})
        .StaticMethod("getZipedFileNum", &P::getZipedFileNum)
        .StaticMethod("getVersionCode", &P::getVersionCode)
        .StaticMethod("copyString", &P::copyString, {"content"})
        .StaticMethod("getClipboardContent", &P::getClipboardContent)
        .StaticMethod("getMacAddress", &P::getMacAddress)
        .StaticMethod("detectNotchScreen", &P::detectNotchScreen)
        .StaticMethod("getNotchHeight", &P::getNotchHeight)
        .StaticMethod("showNewVersionDialog", &P::showNewVersionDialog,
                      {"url", "title", "content", "confirmBtn", "cancelBtn"})
        .StaticMethod("showObbCheckErrorDialog", &P::showObbCheckErrorDialog,
                      {"url", "title", "content", "confirmBtn"})
        .StaticMethod("notificationMessage", &P::notificationMessage,
                      {"id", "delayTime", "title", "message", "sound"})
        .StaticMethod("clearNotification", &P::clearNotification, {"id"});

    bindings.StaticClass("Cstolua.IAPManager")
        .StaticMethod("init", [](const std::string& allProducts) { IAPManager::init(allProducts); },
                      {"allProducts"})
        .StaticMethod("buyItem",
                      [](const std::string& productId, std::optional<std::string> payLoad,
                         std::optional<std::string> orderId) {
                          IAPManager::buyItem(productId, payLoad.value_or(""),
                                              orderId.value_or(""));
                      },
                      {"productId", "payLoad", "orderId"})
        .StaticMethod("confirmBuyProduct",
                      [](std::optional<std::string> product_id) {
                          IAPManager::confirmBuyProduct(product_id);
                      },
                      {"productId"})
        .StaticMethod("isIapEnable", [] { return IAPManager::isIapEnable(); });
    // What the purchase flow calls in the scripts.
    bindings.HostCallsModule("iap.IAPManager", "setProductsInfo", {{"catalogue", "string"}},
                             "the store has initialized: every available product as "
                             "id-currency-price text-price, in the order of init");
    bindings.HostCallsModule(
        "iap.IAPManager", "serverCheck",
        {{"ok", "boolean"}, {"id", "string"}, {"orderid", "string"}, {"data", "string"}},
        "a purchase has been paid: the order id and the Base64 of the "
        "purchase token, for the game server to check");
    bindings.HostCallsModule("iap.IAPManager", "setProcessingProduct",
                             {{"id", "string"}, {"orderid", "string"}, {"data", "string"}},
                             "a purchase paid in an earlier run is delivered again");

    bindings.Class<SoundManager>("SoundManager")
        .Base<engine::Behaviour>()
        .Field("musicVolume", &SoundManager::musicVolume)
        .Field("soundVolume", &SoundManager::soundVolume)
        .Field("mute", &SoundManager::mute)
        .Method("PlayBacksound",
                [](SoundManager& self, const std::string& name, std::optional<bool> loop) {
                    self.PlayBacksound(name, loop.value_or(true));
                },
                {"name", "loop"})
        .Method("StopBacksound", [](SoundManager& self) { self.StopBacksound(); })
        .Method("PlaySound",
                [](SoundManager& self, const std::string& name) { self.PlaySound(name); }, {"name"})
        .Property("CurrentBacksound", [](SoundManager& self) { return self.CurrentBacksound(); })
        .Method("Played", [](SoundManager& self) { return self.Played(); });
}

} // namespace host
