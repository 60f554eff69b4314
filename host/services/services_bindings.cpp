// Script bindings of host/services. Every member under its own name, as static members of its
// class table: AndroidPlugins, Cstolua.IAPManager, Cstolua.FBController,
// Cstolua.AppsflyerController, Cstolua.ApplicationFocusNotify, GooglePlaySDK, Cstolua.Tools,
// Cstolua.FormatMoney, TestManager; and the SoundManager. An Android-call error reaches the
// calling script as a script error. Cstolua.IAPManager: the purchase flow's four members; nil
// stands for an empty payload or order id, and confirmBuyProduct(nil) for the most recently
// delivered product.

#include "host/services/services_bindings.h"

#include <optional>
#include <variant>

#include "host/services/android_plugins.h"
#include "host/services/application_focus_notify.h"
#include "host/services/appsflyer_controller.h"
#include "host/services/fb_controller.h"
#include "host/services/fire_base_controller.h"
#include "host/services/google_play_sdk.h"
#include "host/services/iap_manager.h"
#include "host/services/sound_manager.h"
#include "host/services/tools.h"
#include "script/binding.h"

namespace host {
namespace {

// FormatMoney.convert's argument: any value a 32-bit integer is read from, as a script passes
// it: a number, the text of a whole number, or a boolean (1 or 0).
struct MoneyInput {
    // The text alternative is a view that owns nothing, so a MoneyInput must not be kept beyond
    // the call whose argument it was read from.
    std::variant<double, std::string_view, bool> value;
};

} // namespace
} // namespace host

namespace script {

// Teaches the binding layer to check, read and name a MoneyInput argument. The specialization has
// to stand in namespace script and ahead of BindServices, whose convert lambda takes the type as
// its parameter.
template <>
struct Converter<host::MoneyInput> {
    // Goes by the exact Lua type, so nil and tables are refused while every string is accepted,
    // whether or not it holds a whole number. The text itself is judged later, by
    // FormatMoney::ToInt32.
    static bool Is(lua_State* L, int idx) {
        int type = lua_type(L, idx);
        return type == LUA_TNUMBER || type == LUA_TSTRING || type == LUA_TBOOLEAN;
    }
    // Switches on the type before reading, because lua_tonumber would also convert a numeric
    // string: the script's "12" has to arrive as text and 12 as a double. The type of each
    // returned value picks the variant's alternative, which is why the int from lua_toboolean is
    // first compared with 0. The default case covers a call made without a successful Is.
    static host::MoneyInput Get(lua_State* L, int idx) {
        switch (lua_type(L, idx)) {
        case LUA_TNUMBER:
            return {lua_tonumber(L, idx)};
        case LUA_TSTRING:
            return {Converter<std::string_view>::Get(L, idx)};
        case LUA_TBOOLEAN:
            return {lua_toboolean(L, idx) != 0};
        default:
            throw BadArgument{idx, Name()};
        }
    }
    static std::string Name() { return "number|string|boolean"; }
};

} // namespace script

namespace host {

using script::LuaFunction;
using OptionalFunction = std::optional<LuaFunction>;

// Puts the service classes into the script's world. The strings given here are the names scripts
// look up, so an odd spelling has to stay as it is, and each list of argument names follows the
// order of the C++ parameters. Members whose arguments may be nil go through lambdas that fill in
// a default; the others are bound straight by pointer. The chunk near the end wraps
// FormatMoney.convert, so it relies on the bound member being there first.
void BindServices(script::Bindings& bindings) {
    // Scene files create these by name.
    (void)FireBaseController::StaticType();
    (void)ApplicationFocusNotify::StaticType();

    using P = AndroidPlugins;
    // obbFileCorrect is a static variable, not a function, so it gets a getter and a setter: a
    // script's read sees the current C++ value and a script's assignment changes it for the host
    // too.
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

    // The lambdas keep std::optional at the script boundary only where nil has a meaning. The
    // product id of buyItem is a plain string and therefore required, and the script errors raised
    // before the first init come from RequirePaymentManager, not from here.
    bindings.StaticClass("Cstolua.IAPManager")
        .StaticMethod("init", [](const std::string& allProducts) { IAPManager::init(allProducts); },
                      {"allProducts"})
        .StaticMethod("buyItem",
                      [](const std::string& productId, std::optional<std::string> payLoad,
                         std::optional<std::string> orderId) {
                          // For example, buyItem("p1", nil, nil) arrives as buyItem("p1", "", ""),
                          // so nothing further down has to tell a missing payload from an empty
                          // one.
                          IAPManager::buyItem(productId, payLoad.value_or(""),
                                              orderId.value_or(""));
                      },
                      {"productId", "payLoad", "orderId"})
        .StaticMethod("confirmBuyProduct",
                      [](std::optional<std::string> product_id) {
                          // Passed on as an optional and not flattened to "": nullopt selects the
                          // most recently delivered product, whereas an empty string would be
                          // looked up as a product id.
                          IAPManager::confirmBuyProduct(product_id);
                      },
                      {"productId"})
        .StaticMethod("isIapEnable", [] { return IAPManager::isIapEnable(); });
    // What the purchase flow calls in the scripts.
    bindings.HostCallsModule("iap.IAPManager", "setProductsInfo", {{"catalogue", "string"}},
                             "the store has initialized: every available product as "
                             "id-currency-price text-price, in the order of init");
    // The parameters mirror the CallIapModule call in PaymentManager::OnBuyResult and have to
    // change together with it. ok is true in that call, since a failed result returns before
    // reaching it.
    bindings.HostCallsModule(
        "iap.IAPManager", "serverCheck",
        {{"ok", "boolean"}, {"id", "string"}, {"orderid", "string"}, {"data", "string"}},
        "a purchase has been paid: the order id and the Base64 of the "
        "purchase token, for the game server to check");
    // Matches the call in PaymentManager::OnStartUpResult. Unlike serverCheck it has no leading
    // ok, so id is the first argument; a script function shared between the two would read its
    // arguments shifted by one.
    bindings.HostCallsModule("iap.IAPManager", "setProcessingProduct",
                             {{"id", "string"}, {"orderid", "string"}, {"data", "string"}},
                             "a purchase paid in an earlier run is delivered again");

    // Bound as a class with instances, so the lambdas receive the component as self.
    // CurrentBacksound is a property with a getter only, read without a call, while Played is a
    // method and has to be called.
    bindings.Class<SoundManager>("SoundManager")
        .Base<engine::Behaviour>()
        .Field("musicVolume", &SoundManager::musicVolume)
        .Field("soundVolume", &SoundManager::soundVolume)
        .Field("mute", &SoundManager::mute)
        .Method("PlayBacksound",
                [](SoundManager& self, const std::string& name, std::optional<bool> loop) {
                    // A missing or nil loop means looping: PlayBacksound("a") passes true, and a
                    // script that wants the sound played once has to pass false explicitly.
                    self.PlayBacksound(name, loop.value_or(true));
                },
                {"name", "loop"})
        .Method("StopBacksound", [](SoundManager& self) { self.StopBacksound(); })
        .Method("PlaySound",
                [](SoundManager& self, const std::string& name) { self.PlaySound(name); }, {"name"})
        .Property("CurrentBacksound", [](SoundManager& self) { return self.CurrentBacksound(); })
        .Method("Played", [](SoundManager& self) { return self.Played(); });

    bindings.StaticClass("Cstolua.FBController")
        .StaticMethod("login",
                      [](OptionalFunction func) {
                          // A nil func becomes an empty LuaFunction, so login takes one plain type
                          // and has no optional to unpack. Moving the optional first lets value_or
                          // move the function out instead of copying it.
                          FBController::login(std::move(func).value_or(LuaFunction()));
                      },
                      {"func"})
        .StaticMethod("logAppEvent", &FBController::logAppEvent, {"logEventName", "valueToSum"})
        .StaticMethod("LogPurchase", &FBController::LogPurchase,
                      {"logPurchase", "currency", "productKey"});

    using A = AppsflyerController;
    // Bound directly by member pointer, with no lambda in between, so nothing here supplies a
    // default for an argument the script leaves out. Changing a C++ signature in
    // AppsflyerController changes what scripts must pass.
    bindings.StaticClass("Cstolua.AppsflyerController")
        .StaticMethod("addEvent", &A::addEvent, {"eventName", "key", "value"})
        .StaticMethod("addCustomEvent", &A::addCustomEvent, {"eventName", "content"})
        .StaticMethod("addPurchaseEvent", &A::addPurchaseEvent,
                      {"itemId", "revenue", "quantity", "currency"})
        .StaticMethod("tutorialCompletion", &A::tutorialCompletion)
        .StaticMethod("roleLevelAchieved", &A::roleLevelAchieved, {"level"})
        .StaticMethod("getHero", &A::getHero, {"star", "num"})
        .StaticMethod("achievePubTask", &A::achievePubTask, {"level", "times"})
        .StaticMethod("gainMonthCard", &A::gainMonthCard, {"type"});

    // A component type whose one member listed here is static: scripts call setInited on the class
    // table and need no instance. That call is what lets the focusNotify call declared below go
    // out.
    bindings.Class<ApplicationFocusNotify>("Cstolua.ApplicationFocusNotify")
        .Base<engine::Behaviour>()
        .StaticMethod("setInited", [](bool value) { ApplicationFocusNotify::setInited(value); },
                      {"value"});
    bindings.HostCallsModule("net.NetWork", "focusNotify", {},
                             "the application is back in the foreground, once the scripts "
                             "called Cstolua.ApplicationFocusNotify.setInited(true)");

    using G = GooglePlaySDK;
    // Callbacks are optional throughout and reach the SDK wrapper as empty LuaFunctions when left
    // out. ShowLeaderboardUI is registered twice as two overloads, one without arguments and one
    // that takes a name.
    bindings.StaticClass("GooglePlaySDK")
        .StaticMethod("Init",
                      [](OptionalFunction initEnd) { G::Init(initEnd.value_or(LuaFunction())); },
                      {"initEnd"})
        .StaticMethod("Authenticate",
                      [](OptionalFunction sucessCallBack, OptionalFunction failCallBack) {
                          // Each callback defaults on its own, but they go by position: a script
                          // that only wants to hear of failure writes Authenticate(nil, f), which
                          // passes an empty function and f.
                          G::Authenticate(std::move(sucessCallBack).value_or(LuaFunction()),
                                          std::move(failCallBack).value_or(LuaFunction()));
                      },
                      {"sucessCallBack", "failCallBack"})
        .StaticMethod("IncrementAchievement",
                      [](const std::string& achieveName, int32_t addPoint,
                         OptionalFunction sucessCallBack, OptionalFunction failCallBack) {
                          // The achievement's name and the points are required; only the two
                          // callbacks after them may be left out, so IncrementAchievement("a", 5)
                          // passes 5 and two empty functions.
                          G::IncrementAchievement(achieveName, addPoint,
                                                  std::move(sucessCallBack).value_or(LuaFunction()),
                                                  std::move(failCallBack).value_or(LuaFunction()));
                      },
                      {"achieveName", "addPoint", "sucessCallBack", "failCallBack"})
        .StaticMethod("ReportScore",
                      [](const std::string& scoreName, int32_t score,
                         OptionalFunction sucessCallBack, OptionalFunction failCallBack) {
                          G::ReportScore(scoreName, score,
                                         std::move(sucessCallBack).value_or(LuaFunction()),
                                         std::move(failCallBack).value_or(LuaFunction()));
                      },
                      {"scoreName", "score", "sucessCallBack", "failCallBack"})
        .StaticMethod("ShowAchievementUI", [] { G::ShowAchievementUI(); })
        .StaticMethod("ShowLeaderboardUI", [] { G::ShowLeaderboardUI(); })
        .StaticMethod("ShowLeaderboardUI",
                      [](const std::string& name) { G::ShowLeaderboardUI(name); }, {"name"})
        .StaticMethod("Authenticated", [] { return G::Authenticated(); });

    // GetMacAdress and GetMacAdessStr are two separate members despite their similar names, and
    // neither is the getMacAddress of AndroidPlugins. Merging or respelling them would break the
    // scripts that use the lost name.
    bindings.StaticClass("Cstolua.Tools")
        .StaticMethod("GetFontWidth", &Tools::GetFontWidth, {"fontName", "text", "fontSize"})
        .StaticMethod("GetMacAdress", &Tools::GetMacAdress)
        .StaticMethod("GetSystemLanguage", &Tools::GetSystemLanguage)
        .StaticMethod("GetCountryStr", &Tools::GetCountryStr)
        .StaticMethod("GetMacAdessStr", &Tools::GetMacAdessStr)
        .StaticMethod("getImei", &Tools::getImei)
        .StaticMethod("getImsi", &Tools::getImsi)
        .StaticMethod("getOsVersion", &Tools::getOsVersion)
        .StaticMethod("getModel", &Tools::getModel)
        .StaticMethod("getScreenRes", &Tools::getScreenRes)
        .StaticMethod("getOs", &Tools::getOs)
        .StaticMethod("getFCMId", &Tools::getFCMId)
        .StaticMethod("isPointerOverUIObject", &Tools::isPointerOverUIObject)
        .StaticMethod("copyContent", &Tools::copyContent, {"content"})
        .StaticMethod("getPasteContent", &Tools::getPasteContent)
        .StaticMethod("purcaseTest1", &Tools::purcaseTest1)
        .StaticMethod("purcaseTest2", &Tools::purcaseTest2)
        .StaticMethod("purcaseTest3", &Tools::purcaseTest3)
        .StaticMethod("purcaseTest", &Tools::purcaseTest, {"name", "orderID"})
        .StaticMethod("GetPrice", &Tools::GetPrice, {"id"});

    // The chunk below keeps this bound convert as its fallback and puts a faster function in its
    // place. A number goes straight to FormatMoney::Format, which writes into one reused buffer of
    // kFormatCapacity characters: a returned length of 4 yields the first 4 characters as a new
    // Lua string, while a negative length, like any input that is not a number, goes to the bound
    // member. The cast to int (*)(double, char *) is not checked against Format, so the two
    // signatures must change together. recover is left as bound.
    bindings.StaticClass("Cstolua.FormatMoney")
        .StaticMethod("convert",
                      [](const MoneyInput& input) {
                          return std::visit(
                              [](const auto& value) -> std::string {
                                  using V = std::decay_t<decltype(value)>;
                                  // decltype(value) is a const reference, so V has to be decayed
                                  // before it can equal bool. A boolean takes its number here:
                                  // true is formatted as 1 and false as 0.
                                  if constexpr (std::is_same_v<V, bool>) {
                                      return FormatMoney::convert(int32_t{value ? 1 : 0});
                                  } else {
                                      // Reached with a double or a text view, and the argument's
                                      // type picks the ToInt32 overload. Both end in the same
                                      // 32-bit convert, so 1500 and "1500" give the same result.
                                      return FormatMoney::convert(FormatMoney::ToInt32(value));
                                  }
                              },
                              input.value);
                      },
                      {"input"})
        .StaticMethod("recover", [](std::string_view input) { return FormatMoney::recover(input); },
                      {"input"});

    // Scripts format numbers in loops: the number case goes through the FFI, so that it is
    // compiled into the script's trace instead of costing a bound call; every other case and
    // every failure takes the bound member (a tail call: its error names the script's line).
    bindings.AddChunk("FormatMoney.convert",
                      R"lua(
        local format = ...
        local ffi = require("ffi")
        local class = Cstolua.FormatMoney
        local bound = class.convert
        local write = ffi.cast("int (*)(double, char *)", format)
        local text = ffi.new("char[)lua" +
                          std::to_string(FormatMoney::kFormatCapacity) + R"lua(]")
        local string_of, type = ffi.string, type
        rawset(class, "convert", function(input)
            if type(input) == "number" then
                local length = write(input, text)
                if length >= 0 then
                    return string_of(text, length)
                end
            end
            return bound(input)
        end)
    )lua",
                      {reinterpret_cast<void*>(&FormatMoney::Format)});

    bindings.StaticClass("TestManager").StaticMethod("callTest", &TestManager::callTest);
}

} // namespace host
