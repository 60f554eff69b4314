#pragma once
// The purchase flow as the scripts see it. Scripts call Cstolua.IAPManager (init, buyItem,
// confirmBuyProduct, isIapEnable); its PaymentManager holds the busy flag and forwards purchase
// results from the store controller (iap_controller.h) to the script module "iap.IAPManager":
//
//   setProductsInfo(catalogue)                 the store has initialized
//   setProcessingProduct(id, orderid, data)    a purchase is delivered before any buyItem of this
//                                              run (one left unconfirmed earlier): no new buy
//                                              starts until the scripts confirm it
//   serverCheck(true, id, orderid, data)       a purchase is delivered after a buyItem
//
// Granting is the scripts' and the game server's business: once the server has accepted a
// purchase, the scripts call confirmBuyProduct, which closes it at the store. Failed or cancelled
// purchases only clear the busy flag; the scripts are not told.
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/services/iap_controller.h"

namespace host {

class PaymentManager : public std::enable_shared_from_this<PaymentManager> {
public:
    // The store has initialized with at least one product available to purchase.
    bool IsInitPayment = false;
    // The busy flag: a purchase is under way, or one delivered at start-up awaits confirmation.
    bool HasPurchase = false;

    // Clears both flags, creates the controller and starts the store's initialization.
    void initIAP(const std::string& allProducts);
    void buyItem(const std::string& productId, const std::string& payLoad,
                 const std::string& orderId);
    // False when there was nothing to confirm and nothing changed.
    bool confirmBuyProduct(const std::optional<std::string>& product_id);
    void getProductsInfo();

private:
    void OnInit(bool result);
    void OnBuyResult(bool result, const std::string& id, const std::string& orderid,
                     const std::string& data);
    void OnStartUpResult(bool result, const std::string& id, const std::string& orderid,
                         const std::string& data);

    std::shared_ptr<IAPController> m_controller;
};

// What scripts call, as Cstolua.IAPManager.
class IAPManager {
public:
    // Null until the first init.
    static inline std::shared_ptr<PaymentManager> pm;

    // A new PaymentManager, initializing purchasing with the ","-separated product ids.
    static void init(const std::string& allProducts);
    // Before the first init these two throw script::ScriptError.
    static void buyItem(const std::string& productId, const std::string& payLoad,
                        const std::string& orderId);
    // nullopt: the most recently delivered product. Clears the busy flag unless there was
    // nothing to confirm.
    static void confirmBuyProduct(const std::optional<std::string>& product_id);
    static bool isIapEnable();

    // Back to a fresh process: no PaymentManager, the controller's statics cleared.
    static void Reset();
};

// Talks to the store controller through the statics of IAPController.
class IAPAssitManager {
public:
    // The store has reported that it has initialized in this process.
    static bool isIAPEnable();
    // Registers cb as the result callback and starts the purchase; orderId is not used. A
    // product the store does not list fails at once (cb gets false).
    static void buy(const std::string& id, const std::string& payload, const std::string& orderId,
                    IAPController::IAPResultDelegate cb);
    // Confirms the pending purchase of that product, or of the most recently delivered one for
    // nullopt. False, with a warning, when that product has no purchase to confirm.
    static bool confirmBuyProduct(const std::optional<std::string>& id);
    static std::vector<sdk::Product> getProductsInfo();
};

} // namespace host
