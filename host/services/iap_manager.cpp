/*
 * Carries a purchase from the script's call to the store and the result back to the scripts.
 * IAPManager owns the current PaymentManager, whose busy flag keeps a second purchase from
 * starting; IAPAssitManager does the store work through the statics of IAPController. Results come
 * back through callbacks that hold only a weak reference, so they reach a manager only while it
 * lives. init has to come before buyItem and confirmBuyProduct, and a confirmation goes through
 * only for a product the controller lists as unconfirmed.
 */
#include "host/services/iap_manager.h"

#include "engine/log.h"
#include "script/lua_api.h"

namespace host {

namespace {

using engine::Log;

constexpr const char* kNotReady = "IAP not ready!";

// Turns a call made before init into a script error that names the member, instead of
// dereferencing a null pm. The reference is good only while pm holds this manager: init and Reset
// both let go of it.
PaymentManager& RequirePaymentManager(const char* member) {
    if (!IAPManager::pm) {
        throw script::ScriptError(fmt::format(
            "Failed to call Cstolua.IAPManager.{}: purchasing is not initialized (call init "
            "first).",
            member));
    }
    return *IAPManager::pm;
}

void LogPurchase(const std::string& id, const std::string& orderid, const std::string& data) {
    Log::Info("id = {}", id);
    Log::Info("orderid = {}", orderid);
    Log::Info("data = {}", data);
}

} // namespace

// The manager must already be owned by a shared_ptr, as in IAPManager::init. Otherwise
// weak_from_this gives an empty pointer and both callbacks drop every result.
void PaymentManager::initIAP(const std::string& allProducts) {
    IsInitPayment = false;
    HasPurchase = false;
    m_controller = std::make_shared<IAPController>();
    m_controller->SetAllProduct(allProducts);
    // Weak: a later init replaces this manager while the store may still call back.
    std::weak_ptr<PaymentManager> self = weak_from_this();
    m_controller->init(
        [self](bool result) {
            if (auto manager = self.lock()) {
                manager->OnInit(result);
            }
        },
        [self](bool result, const std::string& id, const std::string& orderid,
               const std::string& data) {
            // The lock keeps the manager alive for the whole call, so a script that calls init
            // from inside the callback cannot destroy it midway.
            if (auto manager = self.lock()) {
                manager->OnStartUpResult(result, id, orderid, data);
            }
        });
}

void PaymentManager::OnInit(bool result) {
    Log::Info("init result = {}", BoolText(result));
    if (result) {
        getProductsInfo();
        IsInitPayment = true;
    }
}

void PaymentManager::buyItem(const std::string& productId, const std::string& payLoad,
                             const std::string& orderId) {
    if (!IAPAssitManager::isIAPEnable() && !IsInitPayment) {
        Log::Info(kNotReady);
        return;
    }
    if (HasPurchase) {
        Log::Info("is purchasing!!");
        return;
    }
    // Set before buy, which can call back at once: for a product the store does not list,
    // OnBuyResult clears the flag within this call, and setting it afterwards would leave it
    // stuck.
    HasPurchase = true;
    // From now on every result of this process comes here, until the next init.
    std::weak_ptr<PaymentManager> self = weak_from_this();
    IAPAssitManager::buy(productId, payLoad, orderId,
                         [self](bool result, const std::string& id, const std::string& orderid,
                                const std::string& data) {
                             if (auto manager = self.lock()) {
                                 manager->OnBuyResult(result, id, orderid, data);
                             }
                         });
}

void PaymentManager::OnBuyResult(bool result, const std::string& id, const std::string& orderid,
                                 const std::string& data) {
    // Cleared for failures too, and ahead of the script call, so that serverCheck can itself start
    // the next purchase.
    HasPurchase = false;
    Log::Info("result = {}", BoolText(result));
    if (!result) {
        return;
    }
    LogPurchase(id, orderid, data);
    Log::Info("send result to server!");
    CallIapModule("serverCheck", true, id, orderid, data);
}

void PaymentManager::OnStartUpResult(bool result, const std::string& id, const std::string& orderid,
                                     const std::string& data) {
    Log::Info("pay result = {}", BoolText(result));
    if (!result) {
        return;
    }
    LogPurchase(id, orderid, data);
    Log::Info("set Processing Product!");
    // Set ahead of the script call: a script that confirms inside setProcessingProduct clears the
    // flag, and setting it later would block buying again.
    HasPurchase = true;
    CallIapModule("setProcessingProduct", id, orderid, data);
}

bool PaymentManager::confirmBuyProduct(const std::optional<std::string>& product_id) {
    if (!IAPAssitManager::isIAPEnable()) {
        Log::Info(kNotReady);
        return true;
    }
    return IAPAssitManager::confirmBuyProduct(product_id);
}

void PaymentManager::getProductsInfo() {
    if (!IAPAssitManager::isIAPEnable()) {
        Log::Info(kNotReady);
        return;
    }
    (void)IAPAssitManager::getProductsInfo();
}

void IAPManager::init(const std::string& allProducts) {
    pm = std::make_shared<PaymentManager>();
    pm->initIAP(allProducts);
}

void IAPManager::buyItem(const std::string& productId, const std::string& payLoad,
                         const std::string& orderId) {
    RequirePaymentManager("buyItem").buyItem(productId, payLoad, orderId);
}

void IAPManager::confirmBuyProduct(const std::optional<std::string>& product_id) {
    PaymentManager& manager = RequirePaymentManager("confirmBuyProduct");
    if (manager.confirmBuyProduct(product_id)) {
        manager.HasPurchase = false;
    }
}

bool IAPManager::isIapEnable() {
    return IAPAssitManager::isIAPEnable();
}

void IAPManager::Reset() {
    pm.reset();
    IAPController::ResetStatics();
}

bool IAPAssitManager::isIAPEnable() {
    return IAPController::m_Controller != nullptr;
}

void IAPAssitManager::buy(const std::string& id, const std::string& payload,
                          const std::string& /*orderId*/, IAPController::IAPResultDelegate cb) {
    // There is one callback slot for the whole process, so registering replaces the previous
    // callback. It has to be in place before StartPurchase can deliver a result.
    IAPController::IAPResultCallBack = cb;
    const std::shared_ptr<sdk::StoreController> controller = IAPController::m_Controller;
    const sdk::Product* product = controller ? controller->Find(id) : nullptr;
    if (product == nullptr) {
        // The store would start nothing and the busy flag would stay set: fail it here.
        Log::Error("Failed to buy '{}': the store lists no such product.", id);
        cb(false, id, "", "");
        return;
    }
    controller->StartPurchase(*product, payload);
}

bool IAPAssitManager::confirmBuyProduct(const std::optional<std::string>& id) {
    // The caller makes sure that the store controller exists, as PaymentManager::confirmBuyProduct
    // does through isIAPEnable, because a given id is looked up on it directly.
    const std::shared_ptr<sdk::StoreController> controller = IAPController::m_Controller;
    const sdk::Product* product = nullptr;
    if (id) {
        Log::Info("confirmBuyProduct : {}", *id);
        product = controller->Find(*id);
    } else if (IAPController::m_currentProcessProduct) {
        Log::Info("confirmBuyProduct : {}", IAPController::m_currentProcessProduct->id);
        product = &*IAPController::m_currentProcessProduct;
    } else {
        Log::Warning("Nothing to confirm: no purchase has been delivered.");
        return false;
    }
    if (product == nullptr || !IAPController::m_unconfirmedProducts.contains(product->id)) {
        // Without an id this point is reached only when m_currentProcessProduct is set, so its id
        // can be read.
        Log::Warning("Nothing to confirm for '{}': it has no pending purchase.",
                     id ? *id : IAPController::m_currentProcessProduct->id);
        return false;
    }
    // Removed first, so a repeated confirmation of the same purchase finds nothing pending and
    // returns false.
    IAPController::m_unconfirmedProducts.erase(product->id);
    controller->Confirm(*product);
    return true;
}

std::vector<sdk::Product> IAPAssitManager::getProductsInfo() {
    const std::shared_ptr<sdk::StoreController> controller = IAPController::m_Controller;
    return controller ? controller->Products() : std::vector<sdk::Product>{};
}

} // namespace host
